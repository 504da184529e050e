// Where the relay sockets of this process live. A socket's whole path must
// fit a socket address (sun_path, 108 bytes with its end), so the folder is
// never one whose length the user's home decides. In order:
// 1. "qevremotedesk" in the user's runtime folder (XDG_RUNTIME_DIR), when
//    that is a directory of this user, mode 0700, not a link;
// 2. "qev-rdp-<uid>" in the temporary folder (/tmp), a folder of this user
//    made or checked as every private folder of the engine is
//    (ensurePrivateFolder: a directory of ours, not a link, narrowed to 0700);
// 3. when another user has taken that name (a folder of theirs, a link, a
//    file), a fresh folder "qev-rdp-<uid>-XXXXXX" made for this process
//    (mkdtemp: created 0700, never through a link), kept for its later
//    connections.
// A candidate whose path leaves no room for the longest socket name is
// passed over. No abstract socket is ever used: any local user may connect
// to one.
//
// Any thread. One mutex guards the folder kept for the process: it is held
// for the file-system calls of the temporary folder's steps (2 and 3, which
// make that folder and keep it), never while calling out. The runtime
// folder's step (1) keeps nothing and runs without it: two choices at once
// may both check and make the same "qevremotedesk" folder, which ends the
// same for either.
#pragma once

#include <sys/types.h>

#include <limits>
#include <mutex>
#include <string>

namespace rdp {

// The longest socket name the engine puts there (socketName):
// "rdp-<pid>-<handle>.sock".
inline constexpr size_t kLongestRelaySocketName =
    4 + (std::numeric_limits<pid_t>::digits10 + 1) + 1 + (std::numeric_limits<long long>::digits10 + 2) + 5;

class RelaySocketFolder {
public:
    explicit RelaySocketFolder(std::string tempFolder = "/tmp");

    // The folder, made private; empty (with a log line) when there is none
    // that is this user's alone and short enough. runtimeFolder may be null.
    std::string choose(const char* runtimeFolder);

    // Whether a socket of the longest name fits below folder.
    static bool fits(const std::string& folder);
    // The socket name of a connection of this process.
    static std::string socketName(long long handle);

private:
    std::string fromRuntimeFolder(const char* runtimeFolder) const;
    std::string ownTempFolder();

    const std::string tempFolder_;
    std::mutex mutex_;
    std::string madeForThisProcess_;
};

} // namespace rdp
