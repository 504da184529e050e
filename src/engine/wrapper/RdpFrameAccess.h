// Reading a connection's frame buffer (32 bits per pixel, rows of
// width * 4 bytes, owned by the engine).
//
// Pixels: B, G, R and a fourth byte of 0xFF in memory. The frame is opaque
// whenever a reader holds the update lock and when the redraw event comes
// (the engine makes opaque what a paint left otherwise before it raises the
// event or lets the lock go), so a reader may wrap it as an opaque 32-bit
// image (QImage::Format_RGB32) with no pass of its own; the session window
// does.
//
// Lock and lifetime: the engine draws into the frame, replaces it on a
// desktop resize and frees it when the RDP client stops, all under its
// process-wide update lock. A reader takes that lock with
// apiLockRdpClientFrame, reads size and address, copies or paints, and
// releases it with apiUnlockRdpClientFrame (or uses RdpFrameReadLock). While
// the lock is held no connection draws, so hold it only for the copy: never
// wait for another thread while holding it. The address read under one lock
// holds the frame until that lock is released; a reader reads it again next
// time. Past the lock, a kept address stays readable until the second
// desktop resize from then (or the client's release), but a replaced frame
// reads zeros: its memory goes back to the system at the resize.
// Any thread may read; the lock is recursive on one thread.
#pragma once

#include <stdint.h>

extern "C" {
// 1 with width, height and bytes per pixel (4) when the connection has a
// frame buffer; 0 without writing otherwise.
int apiGetRdpClientGdiData(int64_t handle, int* width, int* height, int* bytesPerPixel);
// The frame buffer's address, or null.
uint8_t* apiGetRdpClientGdiBuffer(int64_t handle);
// Takes the engine's update lock for the connection's frame: 1 held, -1 for
// an unregistered handle (nothing held, do not unlock).
int apiLockRdpClientFrame(int64_t handle);
// Releases the lock taken by apiLockRdpClientFrame on the same thread.
int apiUnlockRdpClientFrame(int64_t handle);
}

// Holds the update lock for one scope: check held() before reading.
class RdpFrameReadLock {
public:
    explicit RdpFrameReadLock(int64_t handle) : handle_(handle), held_(apiLockRdpClientFrame(handle) == 1) {}
    ~RdpFrameReadLock()
    {
        if (held_) {
            apiUnlockRdpClientFrame(handle_);
        }
    }
    RdpFrameReadLock(const RdpFrameReadLock&) = delete;
    RdpFrameReadLock& operator=(const RdpFrameReadLock&) = delete;

    bool held() const { return held_; }

private:
    int64_t handle_;
    bool held_;
};
