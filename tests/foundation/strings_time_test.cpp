#include "foundation/strings/TimeUtils.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// 2026-12-15 00:00:00 UTC and 16:00:00 UTC of the same day.
constexpr long long kMidnightUtcMs = 1797292800000LL;
constexpr long long kAfternoonUtcMs = kMidnightUtcMs + 16LL * 3600 * 1000;

// Sets the process's zone for the test and puts the old one back after it.
class TimeZoneGuard {
public:
    explicit TimeZoneGuard(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            saved_ = old;
            hadZone_ = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZoneGuard()
    {
        if (hadZone_) {
            ::setenv("TZ", saved_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string saved_;
    bool hadZone_ = false;
};

int localHourAt(long long ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local.tm_hour;
}

class ChinaTime : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(ChinaTime, IsUtcPlusEightWhateverTheLocalZone)
{
    TimeZoneGuard zone(GetParam());
    EXPECT_EQ(TimeUtils::formatChinaTime(kMidnightUtcMs), "2026-12-15 08:00:00");
    EXPECT_EQ(TimeUtils::formatChinaTime(kAfternoonUtcMs), "2026-12-16 00:00:00");
    EXPECT_EQ(TimeUtils::formatChinaTime(0), "1970-01-01 08:00:00");
    EXPECT_EQ(TimeUtils::formatChinaTime(kMidnightUtcMs + 59 * 1000 + 999), "2026-12-15 08:00:59");
}

TEST_P(ChinaTime, CurrentTextIsTheFormOfTheCurrentInstant)
{
    TimeZoneGuard zone(GetParam());
    // Straddling a second boundary can make one pair differ; one of three tries must agree.
    bool agreed = false;
    for (int attempt = 0; attempt < 3 && !agreed; ++attempt) {
        const long long before = TimeUtils::getCurrectTimeMils();
        const std::string text = TimeUtils::getCurrectUtfFormatString();
        const long long after = TimeUtils::getCurrectTimeMils();
        agreed = text == TimeUtils::formatChinaTime(before) && text == TimeUtils::formatChinaTime(after);
    }
    EXPECT_TRUE(agreed);
}

INSTANTIATE_TEST_SUITE_P(Zones, ChinaTime, ::testing::Values("UTC", "Asia/Tokyo", "America/New_York"));

TEST(ChinaTimeZones, LocalZonesReallyDifferHere)
{
    // Without zone data the cases above would all run as UTC and prove less.
    {
        TimeZoneGuard zone("Asia/Tokyo");
        EXPECT_EQ(localHourAt(kMidnightUtcMs), 9);
    }
    {
        TimeZoneGuard zone("America/New_York");
        EXPECT_EQ(localHourAt(kMidnightUtcMs), 19);
    }
}

TEST(CurrentTime, MillisecondsTrackTheSystemClock)
{
    const long long ours = TimeUtils::getCurrectTimeMils();
    const long long system = static_cast<long long>(std::time(nullptr)) * 1000;
    EXPECT_LT(std::llabs(ours - system), 2000);
}
