#pragma once

#include "foundation/device/TSize.h"

#include <QString>

#include <string>

// Facts about the machine the program runs on. Static helpers only.
class DeviceUtils {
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

    // Always "0.0.0.0": no hardware address is read.
    static std::string getLocalMac();
    // The first IPv4 address of a non-loopback interface, "0.0.0.0" when
    // there is none. Any thread.
    static std::string getLocalIp();
    // The first screen less the areas the window manager reserves (task
    // bars, menu bar), in logical pixels; 0 x 0 without a GUI application.
    static TSize screenAvailableSize();
    // Empties the system clipboard (not the selection).
    static void clearClipboard();
};
