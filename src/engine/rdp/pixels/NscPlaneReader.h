// One plane of an NSCodec message, read in order: the one reader of the
// plane coding, shared by the decoder (NscDecoding) and the opacity check
// (NscOpacity), so both take the same bytes for the same plane.
//
// A plane the message sends no bytes for is all 0xFF; one sent in at least
// its own size is raw; a shorter one is run-length coded: a byte repeated
// right after itself starts a run, whose length follows (one byte plus 2,
// or 0xFF and four bytes), every other byte stands for itself, and the last
// four bytes are raw. A run that reaches into those four bytes, or a plane
// that runs out of sent bytes, is broken.
//
// Threads: none of its own; one reader belongs to one call. It reads only
// the `sentBytes` given, and the caller keeps them alive while it reads.
#pragma once

#include <cstdint>

namespace rdp {

class NscPlaneReader {
public:
    NscPlaneReader(const uint8_t* bytes, uint32_t sentBytes, uint32_t planeBytes);

    // The plane's next n bytes into out; false past its end or when its
    // coding is broken.
    bool next(uint8_t* out, uint32_t n);

    // Whether every byte the plane has left is `value`, read without
    // expanding a run; false when its coding is broken. Hands out the rest.
    bool restIs(uint8_t value);

private:
    enum class Kind { Absent, Raw, RunLength };

    bool nextCoded(uint8_t* out, uint32_t n);
    // The next run (a literal is a run of one) into runValue_ and runLeft_;
    // called with a sent byte left and more of the plane than its raw tail.
    bool readToken();
    bool readRunLength(uint32_t& length);

    const uint8_t* in_;
    const uint8_t* end_;
    uint32_t left_; // bytes of the plane not handed out yet
    Kind kind_;
    uint8_t runValue_ = 0;
    uint32_t runLeft_ = 0;
};

} // namespace rdp
