#pragma once

// Frames of the session window's tests: buffers owned by the test under a
// lock like the engine's, so a test can replace or free a connection's
// frame and see what the window then paints.

#include "app/session/RemoteFrameAccess.h"

#include <QColor>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class TestFrameAccess : public RemoteFrameAccess {
public:
    // A frame of one colour, opaque, as the engine draws its frames.
    unsigned char* makeFrame(int64_t handle, int width, int height, QColor colour)
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        auto bytes = std::make_unique<std::vector<unsigned char>>(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < bytes->size(); i += 4) {
            (*bytes)[i] = static_cast<unsigned char>(colour.blue());
            (*bytes)[i + 1] = static_cast<unsigned char>(colour.green());
            (*bytes)[i + 2] = static_cast<unsigned char>(colour.red());
            (*bytes)[i + 3] = 255;
        }
        unsigned char* address = bytes->data();
        frames[handle] = {std::move(bytes), width, height};
        return address;
    }
    // The connection ends: its frame is freed and it is unknown from now on.
    void forget(int64_t handle)
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        frames.erase(handle);
    }
    int locksTaken() const { return locks; }

    bool lock(int64_t handle, RemoteFrame& frame) override
    {
        mutex.lock();
        const auto found = frames.find(handle);
        if (found == frames.end()) {
            mutex.unlock();
            return false;
        }
        ++locks;
        frame = {found->second.bytes->data(), found->second.width, found->second.height};
        return true;
    }
    void unlock(int64_t) override { mutex.unlock(); }

private:
    struct Frame {
        std::unique_ptr<std::vector<unsigned char>> bytes;
        int width;
        int height;
    };
    std::recursive_mutex mutex;
    std::map<int64_t, Frame> frames;
    int locks = 0;
};
