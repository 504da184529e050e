/*
 * Chooses the folder for this process's relay sockets under mutex_. choose tries fromRuntimeFolder
 * first; it opens the runtime folder and its subfolder through descriptors, and held() keeps the
 * subfolder open and returns its /proc/self/fd path. Otherwise choose uses ownTempFolder, which
 * reuses or makes a private folder under tempFolder_. Each successful branch clears sockets of
 * dead processes, and held_ keeps descriptors open until destruction so the handed-out paths stay
 * valid.
 */
#include "engine/rdp/transport/RelaySocketFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/rdp/PrivateFolder.h"
#include "engine/rdp/RdpLog.h"
#include "engine/rdp/transport/DeadRelaySockets.h"

namespace rdp {
namespace {

constexpr char kRuntimeSubfolder[] = "qevremotedesk";
// Paths built on this prefix are 14 characters plus the descriptor's digits, whatever the runtime
// folder's length.
constexpr char kDescriptorFolders[] = "/proc/self/fd/";

std::string descriptorPath(int fd)
{
    return kDescriptorFolders + std::to_string(fd);
}

bool privateFolderOfOurs(const struct stat& facts)
{
    // The mode must be exactly 0700, so a folder of ours with mode 0750 or 0600 is refused.
    return S_ISDIR(facts.st_mode) && facts.st_uid == ::geteuid() && (facts.st_mode & 0777) == 0700;
}

// A "." or ".." part would make the part before it be followed as a link
// whatever O_NOFOLLOW says of the last one.
bool hasDotPart(const std::string& folder)
{
    // Empty parts from doubled slashes are harmless; "/run/user/1000/../x" returns true at "..".
    size_t start = 0;
    while (start < folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos) {
            end = folder.size();
        }
        const std::string part = folder.substr(start, end - start);
        if (part == "." || part == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The runtime folder as the XDG rules have it, the user's alone; its
// descriptor, or -1 with a log line.
int openRuntimeFolder(const std::string& folder)
{
    // With O_NOFOLLOW, a last part that is a link fails with ELOOP; the log reports that case as
    // "not a directory".
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        WLog_INFO(RDP_CLIENT_TAG, "runtime folder %s not usable for relay sockets: %s", folder.c_str(),
                  errno == ELOOP || errno == ENOTDIR ? "not a directory (a link is not followed)"
                                                     : std::strerror(errno));
        return -1;
    }
    struct stat facts {};
    // facts is zeroed first, so a failed fstat logs owner 0 and mode 000.
    if (::fstat(fd, &facts) != 0 || !privateFolderOfOurs(facts)) {
        WLog_WARN(RDP_CLIENT_TAG,
                  "runtime folder %s is not a private folder of ours (owner %ld, mode %03o): not used for relay "
                  "sockets",
                  folder.c_str(), static_cast<long>(facts.st_uid), static_cast<unsigned>(facts.st_mode & 0777));
        ::close(fd);
        return -1;
    }
    return fd;
}

// Our subfolder of the runtime folder, made there if missing, a directory of
// ours narrowed to 0700; its descriptor, or -1.
int openRuntimeSubfolder(int runtime, const std::string& runtimeName)
{
    // EEXIST is accepted because the existing entry is checked after opening it, not trusted by
    // name.
    if (::mkdirat(runtime, kRuntimeSubfolder, 0700) != 0 && errno != EEXIST) {
        WLog_WARN(RDP_CLIENT_TAG, "relay socket folder %s/%s not made: %s", runtimeName.c_str(), kRuntimeSubfolder,
                  std::strerror(errno));
        return -1;
    }
    const int fd = ::openat(runtime, kRuntimeSubfolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat facts {};
    // A subfolder of ours with a looser mode is narrowed through its descriptor rather than
    // refused. A subfolder with another owner, or one that is a link, is refused.
    if (fd < 0 || ::fstat(fd, &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid() ||
        ((facts.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0)) {
        WLog_WARN(RDP_CLIENT_TAG, "%s/%s is not a private folder of ours: not used for relay sockets",
                  runtimeName.c_str(), kRuntimeSubfolder);
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

} // namespace

RelaySocketFolder::RelaySocketFolder(std::string tempFolder) : tempFolder_(std::move(tempFolder)) {}

RelaySocketFolder::~RelaySocketFolder()
{
    for (const HeldFolder& folder : held_) {
        ::close(folder.fd);
    }
}

bool RelaySocketFolder::fits(const std::string& folder)
{
    // kLongestRelaySocketName is 4+10+1+20+5 = 40, so with the slash a folder must be under 67
    // characters.
    return folder.size() + 1 + kLongestRelaySocketName < sizeof(sockaddr_un::sun_path);
}

std::string RelaySocketFolder::socketName(long long handle)
{
    // Example: pid 4321 and handle 7 give "rdp-4321-7.sock".
    return "rdp-" + std::to_string(::getpid()) + "-" + std::to_string(handle) + ".sock";
}

bool RelaySocketFolder::isHeldPrivateFolder(const std::string& folder)
{
    const size_t prefix = sizeof kDescriptorFolders - 1;
    // At most 9 digits keep atoi within int range, for example "/proc/self/fd/12".
    if (folder.size() <= prefix || folder.size() > prefix + 9 || folder.compare(0, prefix, kDescriptorFolders) != 0 ||
        folder.find_first_not_of("0123456789", prefix) != std::string::npos) {
        return false;
    }
    const int fd = std::atoi(folder.c_str() + prefix);
    struct stat held {};
    struct stat reached {};
    // stat follows the /proc link, and the path counts only if it reaches the very directory the
    // descriptor holds.
    return ::fstat(fd, &held) == 0 && privateFolderOfOurs(held) && ::stat(folder.c_str(), &reached) == 0 &&
           reached.st_dev == held.st_dev && reached.st_ino == held.st_ino;
}

std::string RelaySocketFolder::choose(const char* runtimeFolder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string folder = fromRuntimeFolder(runtimeFolder);
    if (!folder.empty()) {
        return folder;
    }
    // The runtime path cleans up inside held(), so only this fallback needs its own cleanup here.
    folder = ownTempFolder();
    if (folder.empty()) {
        WLog_ERR(RDP_CLIENT_TAG, "no private folder short enough for the relay sockets");
        return folder;
    }
    // If the folder cannot be opened for cleanup, it is still returned and simply not cleaned.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        removeDeadRelaySockets(fd);
        ::close(fd);
    }
    return folder;
}

// Under mutex_.
std::string RelaySocketFolder::fromRuntimeFolder(const char* runtimeFolder)
{
    // A relative or unset runtime folder is not used.
    if (!runtimeFolder || runtimeFolder[0] != '/') {
        return std::string();
    }
    // A trailing "/" would make the last part's link be followed whatever
    // O_NOFOLLOW says: the name is opened without it.
    std::string name = runtimeFolder;
    // "/run/user/1000//" becomes "/run/user/1000", while "/" keeps its single slash.
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    if (hasDotPart(name)) {
        WLog_WARN(RDP_CLIENT_TAG,
                  "runtime folder %s holds a \".\" or \"..\" part, which would follow a link: not used for relay "
                  "sockets",
                  runtimeFolder);
        return std::string();
    }
    const int runtime = openRuntimeFolder(name);
    if (runtime < 0) {
        return std::string();
    }
    const int subfolder = openRuntimeSubfolder(runtime, name);
    ::close(runtime);
    if (subfolder < 0) {
        return std::string();
    }
    const std::string folder = held(subfolder);
    if (folder.empty()) {
        WLog_WARN(RDP_CLIENT_TAG, "runtime folder %s: no %s to reach it through: not used for relay sockets",
                  name.c_str(), kDescriptorFolders);
    }
    return folder;
}

// The descriptor form of the checked subfolder, kept open from now on (the
// one held already when it is the same folder); empty when /proc does not
// reach it. Under mutex_; takes subfolder.
std::string RelaySocketFolder::held(int subfolder)
{
    struct stat facts {};
    ::fstat(subfolder, &facts);
    // When choose reaches the same directory again, the descriptor already held is reused, so
    // held_ does not grow and the path stays the same.
    for (const HeldFolder& folder : held_) {
        if (folder.device == facts.st_dev && folder.inode == facts.st_ino) {
            ::close(subfolder);
            removeDeadRelaySockets(folder.fd);
            return descriptorPath(folder.fd);
        }
    }
    const std::string path = descriptorPath(subfolder);
    if (!isHeldPrivateFolder(path)) {
        ::close(subfolder);
        return std::string();
    }
    held_.push_back({subfolder, facts.st_dev, facts.st_ino});
    removeDeadRelaySockets(subfolder);
    return path;
}

// Under mutex_.
std::string RelaySocketFolder::ownTempFolder()
{
    // The fresh folder from an earlier call is reused as long as it is still private.
    if (!madeForThisProcess_.empty() && ensurePrivateFolder(madeForThisProcess_)) {
        return madeForThisProcess_;
    }
    const std::string usual = tempFolder_ + "/qev-rdp-" + std::to_string(::geteuid());
    // Checking with the "-XXXXXX" form makes sure the fallback fits as well. For example, "/tmp"
    // with uid 1000 gives "/tmp/qev-rdp-1000".
    if (!fits(usual + "-XXXXXX")) {
        return std::string();
    }
    if (ensurePrivateFolder(usual)) {
        return usual;
    }
    std::string fresh = usual + "-XXXXXX";
    // mkdtemp replaces the X's in place within fresh's buffer.
    if (!::mkdtemp(fresh.data())) {
        WLog_ERR(RDP_CLIENT_TAG, "relay socket folder %s not made: %s", fresh.c_str(), std::strerror(errno));
        return std::string();
    }
    WLog_WARN(RDP_CLIENT_TAG, "%s is not a private folder of ours: relay sockets go to %s", usual.c_str(),
              fresh.c_str());
    madeForThisProcess_ = fresh;
    return fresh;
}

} // namespace rdp
