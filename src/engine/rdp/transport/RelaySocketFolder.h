// Where the relay sockets of this process live. A socket's whole path must
// fit a socket address (sun_path, 108 bytes with its end), so the folder is
// never one whose length the user's home decides. In order:
// 1. "qevremotedesk" in the user's runtime folder (XDG_RUNTIME_DIR), when
//    that is a directory of this user, mode 0700, not a link. The runtime
//    folder is opened without following a link (trailing slashes dropped
//    first, a name holding a "." or ".." part refused: either would follow
//    one) and checked, and the subfolder made and checked, through
//    descriptors. The subfolder's descriptor is then held for the
//    process's life and the folder handed out is "/proc/self/fd/<n>": the
//    sockets are bound there
//    and FreeRDP connects there, so no link flipped or parent renamed by
//    another user, before or after the choice, can move a socket into a
//    folder of theirs or put theirs in its place. Its length is fixed, so
//    a runtime folder of any length serves;
// 2. "qev-rdp-<uid>" in the temporary folder (/tmp), a folder of this user
//    made or checked as every private folder of the engine is
//    (ensurePrivateFolder: a directory of ours, not a link, narrowed to 0700);
//    the sticky temporary folder keeps others from renaming it;
// 3. when another user has taken that name (a folder of theirs, a link, a
//    file), a fresh folder "qev-rdp-<uid>-XXXXXX" made for this process
//    (mkdtemp: created 0700, never through a link), kept for its later
//    connections.
// A candidate whose path leaves no room for the longest socket name is
// passed over. No abstract socket is ever used: any local user may connect
// to one. Each choice first removes the sockets of killed programs from the
// folder chosen (DeadRelaySockets.h).
//
// Any thread; one mutex guards the folders kept for the process, held for
// the file-system calls of a choice, never while calling out. The
// descriptors it holds close with it: a folder it handed out serves as long
// as the RelaySocketFolder lives (the engine's lives as long as the process).
#pragma once

#include <sys/types.h>

#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace rdp {

// The longest socket name the engine puts there (socketName):
// "rdp-<pid>-<handle>.sock".
inline constexpr size_t kLongestRelaySocketName =
    4 + (std::numeric_limits<pid_t>::digits10 + 1) + 1 + (std::numeric_limits<long long>::digits10 + 2) + 5;

class RelaySocketFolder {
public:
    explicit RelaySocketFolder(std::string tempFolder = "/tmp");
    ~RelaySocketFolder();
    RelaySocketFolder(const RelaySocketFolder&) = delete;
    RelaySocketFolder& operator=(const RelaySocketFolder&) = delete;

    // The folder, made private; empty (with a log line) when there is none
    // that is this user's alone and short enough. runtimeFolder may be null.
    std::string choose(const char* runtimeFolder);

    // Whether a socket of the longest name fits below folder.
    static bool fits(const std::string& folder);
    // The socket name of a connection of this process.
    static std::string socketName(long long handle);
    // Whether folder is the "/proc/self/fd/<n>" form of a descriptor of
    // this process that is a directory of this user's, mode 0700: such a
    // folder is checked through its descriptor, never made.
    static bool isHeldPrivateFolder(const std::string& folder);

private:
    struct HeldFolder {
        int fd;
        dev_t device;
        ino_t inode;
    };
    std::string fromRuntimeFolder(const char* runtimeFolder);
    std::string held(int subfolder);
    std::string ownTempFolder();

    const std::string tempFolder_;
    std::mutex mutex_;
    std::string madeForThisProcess_;
    // Kept open while this lives: a relay bound through one, and FreeRDP's
    // connects to it, must never find its number given to another file.
    std::vector<HeldFolder> held_;
};

} // namespace rdp
