#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h> // newlocale and uselocale
#endif

// One 7z archive opened for walking its entries: the reader that both the
// extraction and the listing use, so that both judge an archive alike. The
// start header is checked first, then libarchive reads the archive's header.
//
// Every failure is logged under the caller's tag and becomes a
// SevenZipResult code; a damaged or truncated archive never reads past its
// bytes. Used on one thread (it switches that thread to a UTF-8 locale while
// it lives, which the entries' names need).
class SevenZipReader {
public:
    SevenZipReader(const char* archivePath, const char* tag);
    ~SevenZipReader();
    SevenZipReader(const SevenZipReader&) = delete;
    SevenZipReader& operator=(const SevenZipReader&) = delete;

    // 0 when the entries can be walked, else the SevenZipResult code.
    int result() const { return openResult; }
    // The next entry (its data unread until asked for): true with entry set;
    // false at the end (code 0) or on a failure (code set, logged).
    bool nextEntry(archive_entry*& entry, int& code);

    // libarchive's handle, for reading the current entry's data.
    archive* handle() const { return reader; }
    // The SevenZipResult code of libarchive's last failure: out of memory,
    // something it cannot decode, or `otherwise`.
    int errorCode(int otherwise) const;
    const char* errorText() const;

private:
    // libarchive turns the UTF-16 names of 7z through the thread's locale; in
    // the "C" locale every non-ASCII name would be lost. The change is
    // thread-local, so other threads keep their locale.
    void useUtf8Names();
    int open();
    int checkStart();

    const char* path;
    const char* tag;
    locale_t utf8 = static_cast<locale_t>(0);
    locale_t previous = static_cast<locale_t>(0);
    int fd = -1;
    archive* reader = nullptr;
    int openResult;
};
