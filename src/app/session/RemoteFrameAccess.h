// How the session window reaches a connection's frame buffer: under the
// engine's update lock, so that it never reads a buffer the engine has
// replaced (desktop resize) or freed (connection stopped). The engine's own
// access is the default; tests give their own frames.
//
// Threads: any; lock and unlock pair on one thread. While the lock is held
// the engine draws nothing, so hold it only for a copy or a paint.
#pragma once

#include <cstdint>

struct RemoteFrame {
    unsigned char* buffer = nullptr; // 4 bytes per pixel, rows of width * 4 bytes
    int width = 0;
    int height = 0;
    bool isEmpty() const { return buffer == nullptr || width <= 0 || height <= 0; }
};

class RemoteFrameAccess {
public:
    virtual ~RemoteFrameAccess() = default;
    // True with the lock held and the connection's current frame (empty when
    // it has none yet); false with nothing held for an unknown connection.
    virtual bool lock(int64_t handle, RemoteFrame& frame) = 0;
    virtual void unlock(int64_t handle) = 0;

    // The RDP engine's frames.
    static RemoteFrameAccess& engine();
};

// Holds a frame's lock for one scope.
class RemoteFrameLock {
public:
    RemoteFrameLock(RemoteFrameAccess& access, int64_t handle)
        : access(access), handle(handle), held(access.lock(handle, current))
    {}
    ~RemoteFrameLock()
    {
        if (held) {
            access.unlock(handle);
        }
    }
    RemoteFrameLock(const RemoteFrameLock&) = delete;
    RemoteFrameLock& operator=(const RemoteFrameLock&) = delete;

    bool isHeld() const { return held; }
    const RemoteFrame& frame() const { return current; }

private:
    RemoteFrameAccess& access;
    int64_t handle;
    RemoteFrame current;
    bool held;
};
