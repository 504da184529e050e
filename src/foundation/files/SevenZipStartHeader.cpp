#include "foundation/files/SevenZipStartHeader.h"

#include "foundation/files/SevenZipExtractor.h"

namespace SevenZipStartHeader {
namespace {

constexpr std::size_t kMajorVersionAt = 6;
constexpr std::size_t kCrcAt = 8;
// The next header's offset, size and CRC: what the start header's CRC covers.
constexpr std::size_t kCoveredAt = 12;

uint32_t readLe32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

uint32_t crc32Of(const void* bytes, std::size_t length)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

int check(const unsigned char (&bytes)[kSize])
{
    // The version first, as 7-Zip itself does: a later format may lay out
    // its start header otherwise.
    if (bytes[kMajorVersionAt] != 0) {
        return SevenZipResult::kUnsupported;
    }
    if (crc32Of(bytes + kCoveredAt, kSize - kCoveredAt) != readLe32(bytes + kCrcAt)) {
        return SevenZipResult::kCrcError;
    }
    return SevenZipResult::kOk;
}

} // namespace SevenZipStartHeader
