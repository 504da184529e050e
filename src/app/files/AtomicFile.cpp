/*
 * Implements the atomic-write helpers with plain POSIX calls. makeFolder walks the path prefix by
 * prefix, creating each one. write creates a uniquely named temporary file beside the target, then
 * sets its mode, writes, syncs and closes it before renaming it over the target. Each failure is
 * logged with errno's text and returns false.
 */
#include "app/files/AtomicFile.h"

#include "app/files/UniqueFd.h"
#include "foundation/log/CommonLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace atomic_file {

namespace {

void logFailure(const char* what, const std::string& path)
{
    CommonLog::instance()->log(ERROR, "writeToFile", "%s fail : %s (%s)", what, path.c_str(), std::strerror(errno));
}

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // write may store only part of the buffer, so the loop continues from where it stopped.
        // EINTR retries the same chunk, and a zero or other negative result ends the loop with
        // false.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool makeFolder(const std::string& folder, mode_t folderMode)
{
    if (folder.empty()) {
        return false;
    }
    std::string path;
    std::size_t from = 0;
    // For "/a/b" the prefixes are "", "/a" and "/a/b", and the empty one from the leading slash is
    // skipped. A trailing slash makes the full path come round twice, which EEXIST lets through.
    while (from <= folder.size()) {
        std::size_t slash = folder.find('/', from);
        if (slash == std::string::npos) {
            slash = folder.size();
        }
        path = folder.substr(0, slash);
        from = slash + 1;
        if (path.empty()) {
            continue;
        }
        // EEXIST is accepted for any existing entry, even a plain file, so the stat below is what
        // proves the result is a folder.
        if (::mkdir(path.c_str(), folderMode) != 0 && errno != EEXIST) {
            logFailure("mkdir", path);
            return false;
        }
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        logFailure("not a folder", folder);
        return false;
    }
    return true;
}

bool makePrivateFolder(const std::string& folder)
{
    if (!makeFolder(folder, 0700)) {
        return false;
    }
    // mkdir's mode is narrowed by the umask and leaves folders that already existed untouched, so
    // chmod sets 0700 on the final folder explicitly.
    if (::chmod(folder.c_str(), 0700) != 0) {
        logFailure("chmod", folder);
        return false;
    }
    return true;
}

bool write(const std::string& folder, const std::string& name, const std::string& data, mode_t fileMode)
{
    // Joins with exactly one slash: "dir" and "dir/" both give "dir/name". An empty folder leaves
    // the name relative to the working folder.
    const std::string target = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
    std::string pattern = target + ".tmp-XXXXXX";
    std::vector<char> tempName(pattern.begin(), pattern.end());
    tempName.push_back('\0');
    // mkostemp rewrites the six X's in place and opens the file exclusively, which is why it gets
    // a writable, zero-terminated copy of the name.
    UniqueFd file(::mkostemp(tempName.data(), O_CLOEXEC));
    if (!file.valid()) {
        logFailure("create", target);
        return false;
    }
    // fchmod is needed because mkostemp creates the file with mode 0600. fsync puts the bytes on
    // disk before the rename can make them visible.
    const bool written = ::fchmod(file.get(), fileMode) == 0 && writeAll(file.get(), data) && ::fsync(file.get()) == 0;
    // Closed here rather than by the owner: a failed close can lose the data.
    const bool closed = ::close(file.release()) == 0;
    // Short-circuit order means the rename runs only when both the write and the close worked.
    if (!written || !closed || ::rename(tempName.data(), target.c_str()) != 0) {
        logFailure("write", target);
        ::unlink(tempName.data());
        return false;
    }
    return true;
}

} // namespace atomic_file
