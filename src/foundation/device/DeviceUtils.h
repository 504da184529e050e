#pragma once

#include <QString>

#include <string>

// Facts about the machine the program runs on. Static helpers only.
class DeviceUtils
{
public:
    // Values of the platform constant. Callers compare with single values.
    static constexpr int kPlatformLinux = 0;
    static constexpr int kPlatformMac = 1;
    static constexpr int kPlatformWindows = 2;

    // The platform this program was built for (fixed at compile time).
    static int getPlatform();

    // The kernel type as Qt reports it (for example "linux" or "darwin").
    static std::string kernelType();
    // The operating system's product name and version with every space
    // replaced by "_", so that it stays one token in log lines and headers.
    static std::string prettyProductName();
    // The rule of prettyProductName applied to any text.
    static std::string underscoreSpaces(const QString& productName);
};
