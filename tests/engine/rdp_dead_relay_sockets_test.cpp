// What a start removes of the relay sockets killed programs left: the user's
// sockets named as the engine names them whose process has ended. A socket
// of a process that runs, of another user, or a file that only has the name,
// stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "engine/rdp/transport/DeadRelaySockets.h"
#include "engine/rdp/transport/RelaySocketFolder.h"
#include "ended_program_leftovers.h"
#include "rdp_test_folders.h"

namespace {

// A user id other than the test's own. The sweep sees a socket given to it with lchown as another
// user's, and only a privileged process can give one.
constexpr uid_t kAnotherUser = 65534;

// A name gives its maker only in the form rdp-<pid>-<handle>.sock. The pid runs from 1 to
// 2147483647, so rdp-2147483648-1.sock and rdp-0-1.sock give nothing. The handle is any long long,
// and a double dash marks one below zero. A missing part, a stray character, a suffix or a prefix
// also gives nothing.
TEST(RelaySocketMaker, OnlyTheEnginesSocketNamesNameAProcess)
{
    const struct {
        std::string name;
        std::optional<pid_t> maker;
    } cases[] = {
        {"rdp-123-4.sock", 123},
        {"rdp-123--4.sock", 123}, // a handle below zero
        {"rdp-2147483647-9223372036854775807.sock", 2147483647},
        {"rdp-0-1.sock", std::nullopt},
        {"rdp--1-1.sock", std::nullopt},
        {"rdp-2147483648-1.sock", std::nullopt},
        {"rdp-99999999999-1.sock", std::nullopt},
        {"rdp-123-.sock", std::nullopt},
        {"rdp-123.sock", std::nullopt},
        {"rdp-12a-1.sock", std::nullopt},
        {"rdp-12-1x.sock", std::nullopt},
        {"rdp-12-1.sock.old", std::nullopt},
        {"xrdp-12-1.sock", std::nullopt},
        {"rdp-.sock", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rdp::relaySocketMaker(c.name), c.maker) << c.name;
    }
    // Round trip at the ends of the handle range: every name socketName makes parses back to this
    // process's pid, so the naming and the parsing agree.
    for (const long long handle : {0LL, std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()}) {
        EXPECT_EQ(rdp::relaySocketMaker(rdp::RelaySocketFolder::socketName(handle)), ::getpid()) << handle;
    }
}

// lstat checks the entry itself, so a socket file with no listener still counts as present.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(DeadRelaySockets, OnlyTheSocketsOfEndedProcessesOfTheUsersGo)
{
    rdptest::ScratchFolder scratch("rdp-deadsock");
    ASSERT_FALSE(scratch.path().empty());
    // Each ended case names its socket after this pid, and the running cases use the parent,
    // process 1 and this process.
    const std::string ended = std::to_string(rdptest::endedProcess());
    enum class Kind { Socket, File, TheirSocket };
    const struct {
        const char* what;
        std::string name;
        Kind kind;
        bool removed;
    } cases[] = {
        {"an ended process's socket", "rdp-" + ended + "-1.sock", Kind::Socket, true},
        {"an ended process's socket, handle below zero", "rdp-" + ended + "--2.sock", Kind::Socket, true},
        {"a running process's socket", "rdp-" + std::to_string(::getppid()) + "-1.sock", Kind::Socket, false},
        {"the first process's socket", "rdp-1-1.sock", Kind::Socket, false},
        {"this process's socket", "rdp-" + std::to_string(::getpid()) + "-1.sock", Kind::Socket, false},
        {"a plain file with such a name", "rdp-" + ended + "-3.sock", Kind::File, false},
        {"an ended process's socket of another user", "rdp-" + ended + "-4.sock", Kind::TheirSocket, false},
        {"a socket of another name", "other-" + ended + "-1.sock", Kind::Socket, false},
    };
    for (const auto& c : cases) {
        const std::string path = scratch / c.name;
        // A plain file with the engine's name shows that only sockets are swept.
        if (c.kind == Kind::File) {
            std::ofstream(path).put('x');
        } else {
            rdptest::leaveSocketFile(path);
        }
        // Without the right to give the socket away it is unlinked, so it cannot be swept as this
        // user's own; its check is skipped below.
        if (c.kind == Kind::TheirSocket && ::lchown(path.c_str(), kAnotherUser, kAnotherUser) != 0) {
            ::unlink(path.c_str());
        }
    }
    // The sweep works inside the folder this descriptor opens.
    const int folder = ::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    rdp::removeDeadRelaySockets(folder);
    ::close(folder);
    for (const auto& c : cases) {
        // The unlinked socket would read as removed and fail the expectation, so the case is
        // skipped unless the test runs as root.
        if (c.kind == Kind::TheirSocket && ::geteuid() != 0) {
            std::printf("%s: skipped, this user cannot give a socket to another\n", c.what);
            continue;
        }
        // Each entry must be gone exactly when its case expects removal.
        EXPECT_EQ(exists(scratch / c.name), !c.removed) << c.what;
    }
}

} // namespace
