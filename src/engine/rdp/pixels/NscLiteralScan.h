// How far a run-length coded NSCodec plane goes on with bytes that stand
// for themselves: in the coding a byte followed by the same byte starts a
// run, any other byte is a literal. Long stretches of literals (pictures,
// text) are copied at once instead of read a token at a time.
//
// Threads: pure functions over their arguments.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdp {

// The number of leading bytes of `bytes` that are not followed by the same
// byte, at most `limit`; `bytes[limit]` must be readable.
size_t literalBytes(const uint8_t* bytes, size_t limit);

} // namespace rdp
