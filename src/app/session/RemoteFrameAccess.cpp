/*
 * Adapts the engine's frame API to RemoteFrameAccess through one function-local static object that
 * locks the frame, reads its size and buffer, and unlocks.
 */
#include "app/session/RemoteFrameAccess.h"

#include "engine/wrapper/RdpFrameAccess.h"

namespace {

class EngineFrameAccess : public RemoteFrameAccess {
public:
    bool lock(int64_t handle, RemoteFrame& frame) override
    {
        if (handle < 0 || apiLockRdpClientFrame(handle) != 1) {
            return false;
        }
        int width = 0;
        int height = 0;
        int bytesPerPixel = 0;
        // A failed query or a depth other than 4 still returns true with an empty frame, because
        // the lock is already held and the caller must unlock it.
        if (apiGetRdpClientGdiData(handle, &width, &height, &bytesPerPixel) == 1 && bytesPerPixel == 4) {
            frame = {apiGetRdpClientGdiBuffer(handle), width, height};
        } else {
            frame = {};
        }
        return true;
    }
    void unlock(int64_t handle) override { apiUnlockRdpClientFrame(handle); }
};

} // namespace

RemoteFrameAccess& RemoteFrameAccess::engine()
{
    static EngineFrameAccess access;
    return access;
}
