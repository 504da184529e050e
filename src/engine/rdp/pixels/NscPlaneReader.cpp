#include "engine/rdp/pixels/NscPlaneReader.h"

#include "engine/core/LittleEndian.h"
#include "engine/rdp/pixels/NscLiteralScan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace rdp {
namespace {

// A run-length plane ends with its last four bytes as they are.
constexpr uint32_t kRawTail = 4;
// Short runs and stretches of literals (most of a busy picture's) are
// written as one 16-byte block where the request has room for it: the bytes
// past them are written again by the tokens that follow.
constexpr uint32_t kShortWrite = 16;

} // namespace

NscPlaneReader::NscPlaneReader(const uint8_t* bytes, uint32_t sentBytes, uint32_t planeBytes)
    : in_(bytes), end_(bytes + sentBytes), left_(planeBytes), kind_(sentBytes == 0            ? Kind::Absent
                                                                    : sentBytes >= planeBytes ? Kind::Raw
                                                                                              : Kind::RunLength)
{}

bool NscPlaneReader::next(uint8_t* out, uint32_t n)
{
    if (n > left_) {
        return false;
    }
    switch (kind_) {
    case Kind::Absent:
        std::memset(out, 0xFF, n);
        left_ -= n;
        return true;
    case Kind::Raw:
        std::memcpy(out, in_, n);
        in_ += n;
        left_ -= n;
        return true;
    case Kind::RunLength:
        return nextCoded(out, n);
    }
    return false;
}

bool NscPlaneReader::restIs(uint8_t value)
{
    while (left_ > 0) {
        switch (kind_) {
        case Kind::Absent:
            left_ = 0;
            return value == 0xFF;
        case Kind::Raw: {
            const bool same = std::all_of(in_, in_ + left_, [value](uint8_t b) { return b == value; });
            in_ += left_;
            left_ = 0;
            return same;
        }
        case Kind::RunLength:
            if (runLeft_ > 0) {
                if (runValue_ != value) {
                    return false;
                }
                left_ -= runLeft_;
                runLeft_ = 0;
            } else if (left_ <= kRawTail) {
                if (static_cast<size_t>(end_ - in_) < left_) {
                    return false;
                }
                kind_ = Kind::Raw;
            } else if (in_ == end_ || !readToken()) {
                return false;
            }
            break;
        }
    }
    return true;
}

bool NscPlaneReader::nextCoded(uint8_t* out, uint32_t n)
{
    while (n > 0) {
        if (runLeft_ > 0) {
            const uint32_t take = std::min(runLeft_, n);
            if (take <= kShortWrite && n >= kShortWrite) {
                std::memset(out, runValue_, kShortWrite);
            } else {
                std::memset(out, runValue_, take);
            }
            out += take;
            n -= take;
            runLeft_ -= take;
            left_ -= take;
            continue;
        }
        if (left_ <= kRawTail) {
            // Only the raw tail is left: the rest of the plane as it is.
            if (static_cast<size_t>(end_ - in_) < left_) {
                return false;
            }
            kind_ = Kind::Raw;
            return next(out, n);
        }
        if (in_ == end_) {
            return false;
        }
        // The literals up to the next run, the plane's last byte before
        // its raw tail or the message's last byte, at once.
        const size_t literals =
            literalBytes(in_, std::min({size_t{n}, size_t{left_ - kRawTail - 1}, static_cast<size_t>(end_ - in_) - 1}));
        if (literals > 0) {
            if (literals <= kShortWrite && n >= kShortWrite && end_ - in_ >= kShortWrite) {
                std::memcpy(out, in_, kShortWrite);
            } else {
                std::memcpy(out, in_, literals);
            }
            in_ += literals;
            out += literals;
            n -= static_cast<uint32_t>(literals);
            left_ -= static_cast<uint32_t>(literals);
            continue;
        }
        if (!readToken()) {
            return false;
        }
    }
    return true;
}

bool NscPlaneReader::readToken()
{
    const uint8_t value = *in_++;
    uint32_t length = 1;
    if (left_ > kRawTail + 1 && in_ != end_ && *in_ == value) {
        ++in_;
        if (!readRunLength(length)) {
            return false;
        }
    }
    // A run never reaches into the raw tail.
    if (length > left_ - kRawTail) {
        return false;
    }
    runValue_ = value;
    runLeft_ = length;
    return true;
}

bool NscPlaneReader::readRunLength(uint32_t& length)
{
    if (in_ == end_) {
        return false;
    }
    if (*in_ < 0xFF) {
        length = static_cast<uint32_t>(*in_++) + 2;
        return true;
    }
    if (end_ - in_ < 5) {
        return false;
    }
    length = get_le32(in_ + 1);
    in_ += 5;
    return true;
}

} // namespace rdp
