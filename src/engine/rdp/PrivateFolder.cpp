#include "engine/rdp/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rdp {

bool ensurePrivateFolder(const std::string& folder)
{
    if (folder.empty() || folder[0] != '/') {
        return false;
    }
    // Create each missing component; only the components we create get our
    // mode, existing parents are left as they are.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/') {
            continue;
        }
        const std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // Checked and narrowed through one descriptor of the folder itself: a
    // link put in its place is never followed, and what was checked is
    // what gets narrowed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    const bool narrow = ours && (st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ours && ((st.st_mode & 0777) == 0700 || narrow);
}

} // namespace rdp
