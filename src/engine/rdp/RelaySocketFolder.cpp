/*
 * Picks the folder for the relay sockets: first the runtime folder's subfolder, tried without the
 * lock, then the temporary folder's, under mutex_. A folder made by mkdtemp is kept in
 * madeForThisProcess_ and reused while it stays private. Every candidate's length is checked with
 * fits before anything is made on disk.
 */
#include "engine/rdp/RelaySocketFolder.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/rdp/PrivateFolder.h"
#include "engine/rdp/RdpLog.h"

namespace rdp {
namespace {

constexpr char kRuntimeSubfolder[] = "qevremotedesk";

// The runtime folder as the XDG rules have it: the user's alone.
bool runtimeFolderIsOurs(const char* folder)
{
    struct stat facts {};
    // lstat, not stat: a link is reported as a link and so fails the directory check below.
    if (::lstat(folder, &facts) != 0) {
        WLog_INFO(RDP_CLIENT_TAG, "runtime folder %s not usable for relay sockets: %s", folder, std::strerror(errno));
        return false;
    }
    // The mode must be exactly 0700; 0750 or 0755 is refused here, never changed.
    if (!S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid() || (facts.st_mode & 0777) != 0700) {
        WLog_WARN(RDP_CLIENT_TAG,
                  "runtime folder %s is not a private folder of ours (owner %ld, mode %03o%s): not used for relay "
                  "sockets",
                  folder, static_cast<long>(facts.st_uid), static_cast<unsigned>(facts.st_mode & 0777),
                  S_ISLNK(facts.st_mode) ? ", a link" : "");
        return false;
    }
    return true;
}

} // namespace

RelaySocketFolder::RelaySocketFolder(std::string tempFolder) : tempFolder_(std::move(tempFolder)) {}

bool RelaySocketFolder::fits(const std::string& folder)
{
    // Example on Linux: the longest name is 40 bytes (10 for the pid, 20 for the handle) and
    // sun_path is 108. A folder then fits up to 66 characters, counting the slash and leaving the
    // closing NUL.
    return folder.size() + 1 + kLongestRelaySocketName < sizeof(sockaddr_un::sun_path);
}

std::string RelaySocketFolder::socketName(long long handle)
{
    // The pid keeps apart processes of one user sharing the temporary folder; the handle keeps
    // apart connections of one process.
    return "rdp-" + std::to_string(::getpid()) + "-" + std::to_string(handle) + ".sock";
}

std::string RelaySocketFolder::choose(const char* runtimeFolder)
{
    std::string folder = fromRuntimeFolder(runtimeFolder);
    if (!folder.empty()) {
        return folder;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    folder = ownTempFolder();
    if (folder.empty()) {
        WLog_ERR(RDP_CLIENT_TAG, "no private folder short enough for the relay sockets");
    }
    return folder;
}

std::string RelaySocketFolder::fromRuntimeFolder(const char* runtimeFolder) const
{
    if (!runtimeFolder || runtimeFolder[0] != '/') {
        return std::string();
    }
    const std::string folder = std::string(runtimeFolder) + "/" + kRuntimeSubfolder;
    if (!fits(folder)) {
        WLog_INFO(RDP_CLIENT_TAG, "runtime folder %s too long for relay sockets", runtimeFolder);
        return std::string();
    }
    // The parent itself must be this user's alone, not only the subfolder made in it.
    if (!runtimeFolderIsOurs(runtimeFolder) || !ensurePrivateFolder(folder)) {
        return std::string();
    }
    return folder;
}

// Under mutex_.
std::string RelaySocketFolder::ownTempFolder()
{
    // The kept folder is reused only while ensurePrivateFolder still accepts it; otherwise the
    // search starts over.
    if (!madeForThisProcess_.empty() && ensurePrivateFolder(madeForThisProcess_)) {
        return madeForThisProcess_;
    }
    const std::string usual = tempFolder_ + "/qev-rdp-" + std::to_string(::geteuid());
    // The length is checked with the suffix, the longer of the two names, so a failure here rules
    // out both.
    if (!fits(usual + "-XXXXXX")) {
        return std::string();
    }
    if (ensurePrivateFolder(usual)) {
        return usual;
    }
    std::string fresh = usual + "-XXXXXX";
    // mkdtemp writes the random suffix into fresh's own buffer and creates the folder.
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
