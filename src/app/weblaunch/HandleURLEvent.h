// Stands in for the desktop's URL-scheme event (on macOS the get-URL Apple
// event, which this machine does not have): what the program does with a
// URL of its scheme once the handler is installed. Only
// AppInstaller::startUrlSchemeListener installs it, nothing calls that, and
// the program registers no URL scheme with the desktop, so no URL reaches
// the web launch; tests drive the handler directly.
// Main thread.
#pragma once

#include <functional>
#include <string>

class HandleURLEvent {
public:
    // The one handler of the process.
    static HandleURLEvent* share();

    // From now on URL events reach the handler; installing again is harmless.
    void install();
    bool isInstalled() const { return installed; }

    // One URL event: ignored until installed; otherwise the URL goes to the
    // web launch. Only its scheme is logged: the URL carries a one-time code.
    // True when a launch was started.
    bool handleURLEvent(const std::string& url);

    // Where URLs go; openRemoteDeskTopByWeb unless replaced.
    void setLaunch(std::function<bool(const std::string&)> launch);

private:
    bool installed = false;
    std::function<bool(const std::string&)> launchFunction;
};
