#pragma once

// The first 32 bytes of a 7z archive: the signature, the format version
// (major, minor) and the start header, whose CRC covers where the archive's
// header is and how long it is. Pure functions, for any thread.

#include <cstddef>
#include <cstdint>

namespace SevenZipStartHeader {

constexpr std::size_t kSize = 32;

// CRC-32 as 7z uses it (the reflected 0xEDB88320 polynomial, as zlib's).
uint32_t crc32Of(const void* bytes, std::size_t length);

// A SevenZipResult code for the first kSize bytes of a file that begins with
// the 7z signature: kUnsupported for a major version other than 0, kCrcError
// when the start header does not match its CRC, kOk otherwise.
int check(const unsigned char (&bytes)[kSize]);

} // namespace SevenZipStartHeader
