#pragma once

#include "build_slowdown.h"
#include "service/net/CppBaseNetRequest.h"

#include <functional>
#include <memory>
#include <string>

// Everything a service test needs once per process: a QCoreApplication on
// the test's thread, a throw-away HOME (the stores live there), libcurl's
// global state and the logger.
void ensureServiceTestApp();

// Runs the event loop until done() or the time is up; done()'s last answer.
// The default bound is for an event that is due: it only ends a wait that
// would never end, so it leaves room for this build on a loaded machine (a
// QR poll of several answers on two busy cores took over ten seconds).
bool waitUntil(const std::function<bool()>& done, int timeoutMs = build_slowdown::scaledMs(5000));
// Runs the event loop for a while, to show that nothing (more) arrives.
void runEventsFor(int ms);

// What a test's callback saw.
struct CallbackRecord {
    int calls = 0;
    std::string body;
    int status = 0;
    bool onMainThread = false;
};
// A callback that fills record (which must outlive the request).
NetCallback recordInto(CallbackRecord& record);

// Everything the process prints to standard output (the log console) while it lives.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    // Ends the capture and returns what was printed.
    std::string take();

private:
    bool active = true;
};

class FakeService;
// Starts the fake and makes it the service base of this process.
bool startAsTheService(FakeService& fake);

int countOf(const std::string& text, const std::string& part);
