// Captures the engine's events in a unit test (header-only: each test is
// one source file).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"

namespace rdptest {

// The text is copied as a C string up to its first zero, and length is kept as the engine passed
// it.
struct CapturedEvent {
    int64_t handle;
    int32_t type;
    int64_t wParam;
    int64_t lParam;
    std::string text;
    int64_t length;
    std::vector<int32_t> rect; // EVENT_HANDLE_REDRAW_ACTION only: view, then frame pixels
};

// The capture slot is process-wide, so a newer capture takes over the events, and destroying any
// capture clears both the callback and the slot.
class EventCapture {
public:
    EventCapture()
    {
        apiOnInitLib();
        current() = this;
        apiSetRdpClientEventCallback(&EventCapture::onEvent);
    }
    ~EventCapture()
    {
        apiSetRdpClientEventCallback(nullptr);
        current() = nullptr;
    }

    std::vector<CapturedEvent> of(int32_t type) const
    {
        // Matches are returned as copies, taken under the lock that onEvent also takes.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<CapturedEvent> found;
        for (const auto& e : events_) {
            if (e.type == type) {
                found.push_back(e);
            }
        }
        return found;
    }

private:
    static EventCapture*& current()
    {
        static EventCapture* capture = nullptr;
        return capture;
    }
    static int64_t onEvent(int64_t handle, int32_t type, int64_t wParam, int64_t lParam, const char* text,
                           int64_t length, void* data)
    {
        EventCapture* self = current();
        if (!self) {
            return 0;
        }
        CapturedEvent e{handle, type, wParam, lParam, text ? std::string(text) : "", length, {}};
        // A redraw carries eight ints, the view's four and then the frame's four.
        if (type == EVENT_HANDLE_REDRAW_ACTION && data) {
            const auto* r = static_cast<const int32_t*>(data);
            e.rect.assign(r, r + 8);
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->events_.push_back(e);
        return 0;
    }

    mutable std::mutex mutex_;
    std::vector<CapturedEvent> events_;
};

} // namespace rdptest
