// The count of request workers that may be inside libcurl, so that the
// program releases libcurl (curl_global_cleanup) only when none is.
//
// Any thread. Once shutDown has been called no new worker is admitted: a
// request started afterwards fails at once without touching libcurl.
#pragma once

#include <chrono>

namespace request_workers {

// Admits one worker; false after shutDown.
bool enter();
// The worker admitted by enter() has left libcurl.
void leave();

// Admits no further worker and waits up to the time given until every
// admitted one has left; true when none is left.
bool shutDown(std::chrono::milliseconds wait);

// Admitted workers that have not left yet.
int running();

// RAII form of enter/leave for a worker's body.
class Admission {
public:
    Admission() : admitted(enter()) {}
    ~Admission()
    {
        if (admitted) {
            leave();
        }
    }
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    explicit operator bool() const { return admitted; }

private:
    const bool admitted;
};

} // namespace request_workers
