#pragma once

// Extraction of 7z archives (LZMA, LZMA2, PPMd, BCJ, BCJ2, solid or not).
//
// The result codes are those of the LZMA SDK's 7z decoder, which the callers
// of this function were written against.
namespace SevenZipResult {
constexpr int kOk = 0;
// The archive cannot be opened, or an entry's data is damaged.
constexpr int kDataError = 1;
constexpr int kOutOfMemory = 2;
// An entry's data, or the archive's start header, does not match its checksum.
constexpr int kCrcError = 3;
// Something the decoder cannot unpack: an encrypted header or entry, a
// method it does not know, a later format version.
constexpr int kUnsupported = 4;
// An output file cannot be created, written in full or closed.
constexpr int kOutputFailure = 11;
// The archive's header is damaged or truncated.
constexpr int kDamagedArchive = 16;
// The file is not a 7z archive.
constexpr int kNoArchive = 17;
} // namespace SevenZipResult

// Extracts every entry of the archive below outputFolder (both UTF-8), which
// must exist. Returns 0 or one of the SevenZipResult codes; the walk stops at
// the first failure and leaves what it wrote so far.
//
// Archives come from the remote host, so entries are outside input: a name
// that begins with "/" or has a ".." part is skipped, links are written as
// plain files holding the link text, nothing below the output folder is
// reached through a symbolic link, and a file that fails half-way leaves any
// earlier file of that name untouched.
int a7zUncompress(const char* archivePath, const char* outputFolder);
