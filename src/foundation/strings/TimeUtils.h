#pragma once

#include <string>

class TimeUtils {
public:
    // Milliseconds since 1970-01-01 00:00:00 UTC.
    static long long getCurrectTimeMils();
    // The current time in China time (UTC + 8 h, whatever the machine's own
    // zone) as "yyyy-MM-dd HH:mm:ss"; the service signs requests with it.
    static std::string getCurrectUtfFormatString();
    // The China-time text of a given instant; the pure core of the above.
    static std::string formatChinaTime(long long msSinceEpoch);
};
