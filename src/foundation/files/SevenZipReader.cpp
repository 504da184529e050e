#include "foundation/files/SevenZipReader.h"

#include "foundation/files/SevenZipExtractor.h"
#include "foundation/files/SevenZipStartHeader.h"
#include "foundation/log/CommonLog.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Read granularity between the archive file and the decoder.
constexpr size_t kReadBlockSize = 262144;
// Every 7z archive begins with these six bytes.
constexpr char kSignature[6] = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C'};

} // namespace

SevenZipReader::SevenZipReader(const char* archivePath, const char* logTag)
    : path(archivePath), tag(logTag), openResult(SevenZipResult::kDataError)
{
    useUtf8Names();
    openResult = open();
}

SevenZipReader::~SevenZipReader()
{
    if (reader != nullptr) {
        archive_read_free(reader);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (utf8 != static_cast<locale_t>(0)) {
        uselocale(previous);
        freelocale(utf8);
    }
}

void SevenZipReader::useUtf8Names()
{
    for (const char* name : {"C.UTF-8", "en_US.UTF-8", "UTF-8"}) {
        utf8 = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
        if (utf8 != static_cast<locale_t>(0)) {
            previous = uselocale(utf8);
            return;
        }
    }
}

int SevenZipReader::open()
{
    if (path == nullptr) {
        return SevenZipResult::kDataError;
    }
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        CommonLog::instance()->log(ERROR, tag, "cannot open archive %s: %s", path, std::strerror(errno));
        return SevenZipResult::kDataError;
    }
    const int startResult = checkStart();
    if (startResult != SevenZipResult::kOk) {
        return startResult;
    }
    reader = archive_read_new();
    if (reader == nullptr) {
        return SevenZipResult::kOutOfMemory;
    }
    archive_read_support_format_7zip(reader);
    if (archive_read_open_fd(reader, fd, kReadBlockSize) != ARCHIVE_OK) {
        CommonLog::instance()->log(ERROR, tag, "damaged archive %s: %s", path, errorText());
        return errorCode(SevenZipResult::kDamagedArchive);
    }
    return SevenZipResult::kOk;
}

// Checked here rather than left to libarchive, which would also take
// self-extracting programs, reports "not an archive" differently on every
// platform, and reads past a start header that fails its CRC (then finding
// no entries: a damaged archive would pass as an empty one).
int SevenZipReader::checkStart()
{
    unsigned char start[SevenZipStartHeader::kSize] = {};
    const ssize_t startBytes = pread(fd, start, sizeof(start), 0);
    if (startBytes < 0) {
        CommonLog::instance()->log(ERROR, tag, "cannot read archive %s: %s", path, std::strerror(errno));
        return SevenZipResult::kDataError;
    }
    if (startBytes < static_cast<ssize_t>(sizeof(kSignature)) ||
        std::memcmp(start, kSignature, sizeof(kSignature)) != 0) {
        CommonLog::instance()->log(ERROR, tag, "not a 7z archive: %s", path);
        return SevenZipResult::kNoArchive;
    }
    if (startBytes < static_cast<ssize_t>(sizeof(start))) {
        CommonLog::instance()->log(ERROR, tag, "damaged archive %s: start header cut short", path);
        return SevenZipResult::kDamagedArchive;
    }
    const int result = SevenZipStartHeader::check(start);
    if (result == SevenZipResult::kUnsupported) {
        CommonLog::instance()->log(ERROR, tag, "unsupported 7z version %u.%u: %s", start[6], start[7], path);
    } else if (result != SevenZipResult::kOk) {
        CommonLog::instance()->log(ERROR, tag, "damaged archive %s: start header fails its CRC", path);
    }
    return result;
}

bool SevenZipReader::nextEntry(archive_entry*& entry, int& code)
{
    code = openResult;
    if (openResult != SevenZipResult::kOk) {
        return false;
    }
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) {
        return false;
    }
    if (status < ARCHIVE_WARN) {
        CommonLog::instance()->log(ERROR, tag, "damaged archive %s: %s", path, errorText());
        code = errorCode(SevenZipResult::kDamagedArchive);
        return false;
    }
    return true;
}

// libarchive tells what it cannot decode only in its message: an encrypted
// header or entry, or a codec it does not know or does not expect there.
int SevenZipReader::errorCode(int otherwise) const
{
    if (archive_errno(reader) == ENOMEM) {
        return SevenZipResult::kOutOfMemory;
    }
    const char* text = archive_error_string(reader);
    if (text != nullptr) {
        for (const char* mark : {"encrypted", "Encryption", "Crypto codec", "Unknown codec", "Unexpected codec"}) {
            if (std::strstr(text, mark) != nullptr) {
                return SevenZipResult::kUnsupported;
            }
        }
    }
    return otherwise;
}

const char* SevenZipReader::errorText() const
{
    const char* text = reader != nullptr ? archive_error_string(reader) : nullptr;
    return text != nullptr ? text : "unknown error";
}
