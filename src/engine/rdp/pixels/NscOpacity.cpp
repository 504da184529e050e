#include "engine/rdp/pixels/NscOpacity.h"

#include "engine/core/LittleEndian.h"
#include "engine/rdp/pixels/NscPlaneReader.h"

namespace rdp {
namespace {

// Four plane byte counts, the colour loss level, the subsampling flag and
// two reserved bytes.
constexpr size_t kHeaderBytes = 20;
constexpr int kAlphaPlane = 3;

} // namespace

bool nscAlphaIsOpaque(const uint8_t* message, size_t length, uint32_t width, uint32_t height)
{
    if (message == nullptr || length < kHeaderBytes) {
        return false;
    }
    uint64_t before = 0;
    for (int i = 0; i < kAlphaPlane; ++i) {
        before += get_le32(message + 4 * i);
    }
    const uint32_t sent = get_le32(message + 4 * kAlphaPlane);
    const uint64_t planeBytes = uint64_t{width} * height;
    if (before + sent > length - kHeaderBytes || planeBytes > UINT32_MAX) {
        return false;
    }
    NscPlaneReader alpha(message + kHeaderBytes + before, sent, static_cast<uint32_t>(planeBytes));
    return alpha.restIs(0xFF);
}

} // namespace rdp
