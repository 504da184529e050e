// Pauses the leak checker of the AddressSanitizer build for its lifetime on
// this thread: what is allocated meanwhile is never reported. For objects
// that live to the process's end and are held only by a library's statics,
// which are gone before the leak checker's exit scan. Nothing in other
// builds.
#pragma once

#include "build_slowdown.h"

#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

class LeakCheckPause {
public:
    explicit LeakCheckPause(bool pause = true) : paused_(pause)
    {
#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
        if (paused_) {
            __lsan_disable();
        }
#endif
    }
    ~LeakCheckPause()
    {
#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
        if (paused_) {
            __lsan_enable();
        }
#endif
    }
    LeakCheckPause(const LeakCheckPause&) = delete;
    LeakCheckPause& operator=(const LeakCheckPause&) = delete;

private:
    const bool paused_;
};
