#pragma once

#include <string>

// The operating system's names exactly as Qt reports them, in UTF-8.
class SystemInfo {
public:
    static std::string kernelType();
    static std::string prettyProductName();
};
