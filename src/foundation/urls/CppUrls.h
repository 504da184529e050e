// The built-in web addresses. Hosts come from the build settings (and their
// environment overrides); none of them end in "/". They sit below the
// stores (the system configuration falls back to the service base) and
// read none of them.
//
// Threading: any thread; no state of its own, no lock, nothing to outlive.
#pragma once

#include <string>

class CppUrls {
public:
    // The service base URL: scheme and host, no path.
    static std::string getUrlRelease();
    static std::string getBaseUrl();

    // Help manual and update log pages; the page depends on the platform.
    static std::string getUrlHelpDoc();
    static std::string getUrlLogUpdate();
    static std::string getUrlHelpDocFor(int platform);
    static std::string getUrlLogUpdateFor(int platform);

    // Password recovery on the passport host, returning to the service's view.
    static std::string getUrlModifyPaw();
    // Registration page with the build's channel code.
    static std::string getUrlRegister();
};
