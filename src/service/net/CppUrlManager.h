#pragma once

#include <string>

// The base address of the service, and the download of the domain list once
// per process start (started by the first instance() call; its reply is
// handled once the caller's event loop runs).
class CppUrlManager {
public:
    static CppUrlManager* instance();

    // The built-in service base: scheme and host, no trailing "/". The
    // downloaded domain list does not change it.
    static std::string getService();
    void init();

private:
    CppUrlManager();
};
