#include "foundation/files/SevenZipExtractor.h"

#include "foundation/files/SevenZipReader.h"
#include "foundation/log/CommonLog.h"

#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries for a free temporary name before giving up on an entry.
constexpr int kTemporaryNameTries = 100;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }
    void reset(int newFd = -1)
    {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = newFd;
    }
    // Closes and reports whether closing worked.
    bool close()
    {
        const int closing = fd;
        fd = -1;
        return ::close(closing) == 0;
    }

private:
    int fd;
};

// The folder parts of an entry name ("a/./b/" gives a, b). False for a name
// that must not be extracted: one that begins with "/" or has a ".." part,
// or that names nothing but the output folder itself.
bool splitSafeName(const std::string& name, std::vector<std::string>& parts)
{
    parts.clear();
    if (name.empty() || name[0] == '/') {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return !parts.empty();
}

// Opens the folder made of the first count parts below root, creating the
// missing ones, without following a symbolic link at any step (the S: folder
// is written by the remote host, which could plant one). -1 with errno set
// on failure.
int openFolderChain(int rootFd, const std::vector<std::string>& parts, size_t count)
{
    if (rootFd < 0) {
        errno = ENOENT;
        return -1;
    }
    int current = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; i < count && current >= 0; ++i) {
        // An existing folder (or anything else in the way) shows up in openat.
        mkdirat(current, parts[i].c_str(), 0777);
        const int next = openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        ::close(current);
        current = next;
        errno = openError;
    }
    return current;
}

bool writeAll(int fd, const char* data, size_t size, int64_t offset)
{
    while (size > 0) {
        const ssize_t written = pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

void printOpenFailure(int error, const std::string& outputPath)
{
    std::printf("==a7zList==OutFile_Open failed ===%d ===%s \r\n", error, outputPath.c_str());
    std::fflush(stdout);
}

void printWriteFailure(const std::string& outputPath, la_int64_t size)
{
    std::printf("==a7zList==File_Write failed ===%s size %lld ", outputPath.c_str(), static_cast<long long>(size));
    std::fflush(stdout);
}

// A temporary file beside the entry's final name: the entry only replaces an
// earlier file of that name once all of its data was written.
int createTemporaryFile(int folderFd, std::string& temporaryName)
{
    static std::atomic<unsigned> sequence{0};
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        temporaryName = ".7z-part-" + std::to_string(getpid()) + "-" + std::to_string(sequence++);
        const int fd =
            openat(folderFd, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Streams the entry's data (or, for a link, its target text: links are never
// created) into folderFd/leaf. Returns a SevenZipResult code.
int writeFileEntry(SevenZipReader& reader, archive_entry* entry, int folderFd, const std::string& leaf,
                   const std::string& outputPath)
{
    std::string temporaryName;
    FileDescriptor out(createTemporaryFile(folderFd, temporaryName));
    if (out.get() < 0) {
        printOpenFailure(errno, outputPath);
        return SevenZipResult::kOutputFailure;
    }
    auto discard = [&](int code) {
        out.reset();
        unlinkat(folderFd, temporaryName.c_str(), 0);
        return code;
    };

    if (archive_entry_filetype(entry) == AE_IFLNK) {
        const char* target = archive_entry_symlink_utf8(entry);
        const std::string text = target != nullptr ? target : "";
        if (!writeAll(out.get(), text.data(), text.size(), 0)) {
            printWriteFailure(outputPath, static_cast<la_int64_t>(text.size()));
            return discard(SevenZipResult::kOutputFailure);
        }
    } else {
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(reader.handle(), &block, &size, &offset);
            if (status == ARCHIVE_EOF) {
                break;
            }
            // libarchive reports a checksum mismatch as a warning on the
            // entry's last block; the data is damaged all the same.
            if (status != ARCHIVE_OK) {
                CommonLog::instance()->log(ERROR, "a7zUncompress", "damaged entry %s: %s", outputPath.c_str(),
                                           reader.errorText());
                return discard(status == ARCHIVE_WARN ? SevenZipResult::kCrcError
                                                      : reader.errorCode(SevenZipResult::kDataError));
            }
            if (!writeAll(out.get(), static_cast<const char*>(block), size, offset)) {
                printWriteFailure(outputPath, archive_entry_size(entry));
                return discard(SevenZipResult::kOutputFailure);
            }
        }
    }

    if (!out.close()) {
        printWriteFailure(outputPath, archive_entry_size(entry));
        unlinkat(folderFd, temporaryName.c_str(), 0);
        return SevenZipResult::kOutputFailure;
    }
    // renameat replaces a link planted at the final name instead of following it.
    if (renameat(folderFd, temporaryName.c_str(), folderFd, leaf.c_str()) != 0) {
        printOpenFailure(errno, outputPath);
        unlinkat(folderFd, temporaryName.c_str(), 0);
        return SevenZipResult::kOutputFailure;
    }
    return SevenZipResult::kOk;
}

// Walks the entries of an opened archive. Returns a SevenZipResult code.
int extractEntries(SevenZipReader& reader, const std::string& outputRoot)
{
    FileDescriptor rootFd(open(outputRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int rootError = errno;

    std::vector<std::string> parts;
    archive_entry* entry = nullptr;
    int code = SevenZipResult::kOk;
    while (reader.nextEntry(entry, code)) {
        const char* utf8Name = archive_entry_pathname_utf8(entry);
        if (utf8Name == nullptr) {
            CommonLog::instance()->log(WARN, "a7zUncompress", "skipped an entry whose name is not valid text");
            continue;
        }
        const std::string name(utf8Name);
        if (!splitSafeName(name, parts)) {
            CommonLog::instance()->log(WARN, "a7zUncompress", "skipped entry outside the output folder: %s",
                                       name.c_str());
            continue;
        }
        const std::string outputPath = outputRoot + "/" + name;
        if (outputPath.size() >= PATH_MAX) {
            CommonLog::instance()->log(WARN, "a7zUncompress", "skipped entry with too long a path: %s", name.c_str());
            continue;
        }

        if (archive_entry_filetype(entry) == AE_IFDIR) {
            // A folder that cannot be made shows up as a failure of the files below it.
            FileDescriptor folder(openFolderChain(rootFd.get(), parts, parts.size()));
            continue;
        }
        if (archive_entry_is_encrypted(entry)) {
            CommonLog::instance()->log(ERROR, "a7zUncompress", "encrypted entry not supported: %s", name.c_str());
            return SevenZipResult::kUnsupported;
        }
        FileDescriptor folder(openFolderChain(rootFd.get(), parts, parts.size() - 1));
        if (folder.get() < 0) {
            printOpenFailure(rootFd.get() < 0 ? rootError : errno, outputPath);
            return SevenZipResult::kOutputFailure;
        }
        const int result = writeFileEntry(reader, entry, folder.get(), parts.back(), outputPath);
        if (result != SevenZipResult::kOk) {
            return result;
        }
    }
    return code;
}

} // namespace

int a7zUncompress(const char* archivePath, const char* outputFolder)
{
    if (archivePath == nullptr || outputFolder == nullptr) {
        return SevenZipResult::kDataError;
    }
    SevenZipReader reader(archivePath, "a7zUncompress");
    if (reader.result() != SevenZipResult::kOk) {
        return reader.result();
    }
    return extractEntries(reader, outputFolder);
}
