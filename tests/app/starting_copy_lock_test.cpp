// The start lock that orders copies started at the same moment: only the
// user can take it, a wait for it gives up, and the copies still end as one
// where it cannot be had. Copies of the program are this test program run
// again in a helper mode (main below), so that a test can stop one at a
// chosen system call (ptrace) or while it holds the lock (SIGSTOP).
#include "app/files/UniqueFd.h"
#include "app/startup/InstanceStart.h"
#include "app/startup/RunningCopyProbe.h"
#include "app/startup/SingleInstanceServer.h"
#include "app/startup/StartingCopyLock.h"
#include "app/support/startup_test_support.h"
#include "build_slowdown.h"
#include "machine_load.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <limits.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kGreeting = "QevRemoteDesk-instance1";
constexpr uid_t kNobody = 65534;
constexpr char kHoldLockMode[] = "--hold-start-lock";
// After the folder: the copy that holds the lock is not dumpable.
constexpr char kUndumpable[] = "undumpable";
constexpr char kStartCopyMode[] = "--start-copy";

// --- Helper modes: a copy of ours in a process of its own ----------------

void say(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) {
        ::_exit(3);
    }
}

// Until the test closes our input.
void awaitEndOfInput()
{
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
}

// Holds the start lock of the folder until its input ends.
int holdStartLock(const std::string& folder, bool undumpable)
{
    if (undumpable && ::prctl(PR_SET_DUMPABLE, 0) != 0) {
        return 4;
    }
    const StartingCopyLock lock(folder, 0ms);
    say(lock.held() ? "held" : "not held");
    awaitEndOfInput();
    return 0;
}

ProbeOptions answeredProbe()
{
    ProbeOptions o;
    o.greeting = kGreeting;
    o.deadline = build_slowdown::scaled(o.deadline);
    return o;
}

// Starts the service from the folder at the first port as the program
// does, and says what came of it: "handed over", "serving <port>" (then each
// command it is given, until its input ends) or "failed".
int startCopy(const std::string& folder, int firstPort)
{
    SingleInstanceServer::Options o;
    o.firstPort = firstPort;
    o.portFolder = folder;
    o.greeting = kGreeting;
    o.clientDeadline = build_slowdown::scaled(o.clientDeadline);
    o.startedAt = std::chrono::system_clock::now();
    o.startLockWait = 100ms;
    o.handOver = [](int port) { return probeRunningCopy(port, "helper copy", answeredProbe()); };
    SingleInstanceServer server(std::move(o), [](const std::string& argument) { say("command " + argument); });
    if (server.start()) {
        say("serving " + std::to_string(server.port()));
        awaitEndOfInput();
        server.stop();
        return 1;
    }
    say(server.handedOver() ? "handed over" : "failed");
    return server.handedOver() ? 0 : 2;
}

std::string selfPath()
{
    char path[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// --- A copy of ours, seen from the test ---------------------------------

// One helper of this program in a child process, its input and output
// through pipes. Traced: stopped at its exec, until the test runs it on
// (runToSyscallExit, detach). Ended (input closed, then killed) with the
// object.
class CopyProcess {
public:
    CopyProcess(const std::vector<std::string>& arguments, bool traced)
    {
        std::vector<std::string> all = {selfPath()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
                ::_exit(126);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        toChild = input[1];
        fromChild = output[0];
        if (pid > 0 && traced) {
            int status = 0;
            tracing = ::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status) &&
                      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0;
        }
    }
    ~CopyProcess()
    {
        endInput();
        if (pid > 0) {
            detach();
            if (!waitForExit(build_slowdown::scaled(2s))) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        if (fromChild >= 0) {
            ::close(fromChild);
        }
    }
    CopyProcess(const CopyProcess&) = delete;
    CopyProcess& operator=(const CopyProcess&) = delete;

    bool started() const { return pid > 0 && fromChild >= 0; }
    bool traced() const { return tracing; }
    pid_t id() const { return pid; }

    // Runs the traced copy until a system call of its returns with
    // matches(call, arguments, result) true, and leaves it stopped there.
    // False when it ended first, or was killed for not coming there in time.
    bool runToSyscallExit(const std::function<bool(long, const uint64_t*, long)>& matches)
    {
        std::atomic<bool> arrived{false};
        std::thread watchdog([this, &arrived] {
            const auto giveUpAt = Clock::now() + build_slowdown::scaled(10s);
            while (!arrived.load() && Clock::now() < giveUpAt) {
                std::this_thread::sleep_for(10ms);
            }
            if (!arrived.load()) {
                ::kill(pid, SIGKILL);
            }
        });
        const bool matched = runUntil(matches);
        arrived = true;
        watchdog.join();
        return matched;
    }
    // The IPv4 port of the address the stopped copy passes at that address.
    int portAt(uint64_t address) const
    {
        errno = 0;
        const long word = ::ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(address), nullptr);
        if (errno != 0) {
            return -1;
        }
        sockaddr_in peer{};
        std::memcpy(&peer, &word, sizeof word);
        return peer.sin_family == AF_INET ? ntohs(peer.sin_port) : -1;
    }
    // The traced copy runs on, untraced.
    void detach()
    {
        if (tracing) {
            ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            tracing = false;
        }
    }

    // Its next line of output, "" when none came in time.
    std::string nextLine(std::chrono::milliseconds timeout = build_slowdown::scaled(5s))
    {
        const auto giveUpAt = Clock::now() + timeout;
        for (;;) {
            const std::size_t end = buffered.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - Clock::now());
            pollfd wait{fromChild, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                return std::string();
            }
            char chunk[256];
            const ssize_t n = ::read(fromChild, chunk, sizeof chunk);
            if (n <= 0) {
                return std::string();
            }
            buffered.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void endInput()
    {
        if (toChild >= 0) {
            ::close(toChild);
            toChild = -1;
        }
    }
    // Its exit code, -1 when it did not end in time.
    int exitCode(std::chrono::milliseconds timeout = build_slowdown::scaled(5s))
    {
        if (!waitForExit(timeout)) {
            return -1;
        }
        return WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : 128 + WTERMSIG(exitStatus);
    }

private:
    bool runUntil(const std::function<bool(long, const uint64_t*, long)>& matches)
    {
        long call = -1;
        uint64_t arguments[6] = {};
        int signal = 0;
        while (tracing) {
            int status = 0;
            if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) != 0 ||
                ::waitpid(pid, &status, 0) != pid) {
                return false;
            }
            signal = 0;
            if (!WIFSTOPPED(status)) {
                tracing = false;
                exitStatus = status;
                return false;
            }
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
                continue;
            }
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) {
                return false;
            }
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                call = static_cast<long>(info.entry.nr);
                std::copy(std::begin(info.entry.args), std::end(info.entry.args), arguments);
            } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && matches(call, arguments, info.exit.rval)) {
                return true;
            }
        }
        return false;
    }

    bool waitForExit(std::chrono::milliseconds timeout)
    {
        if (exitStatus >= 0) {
            return true;
        }
        const bool ended = waitFor(
            [this] {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    exitStatus = status;
                }
                return exitStatus >= 0;
            },
            timeout);
        return ended;
    }

    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
    bool tracing = false;
    int exitStatus = -1;
    std::string buffered;
};

// --- Another user -------------------------------------------------------

// A process of the user nobody that holds what it can of the locks at the
// given paths (flock on the folders and files, made by it where missing when
// asked), then waits until its input ends. The locker may instead fork a
// child that keeps the descriptors and end, as a shell does: the kernel's
// list of locks then names a process that is gone. The child of this
// threaded process allocates nothing: every path is made before the fork.
class NobodysHold {
public:
    struct Target {
        std::string path;
        enum Kind { Existing, MakeFile, MakeFolder } kind;
    };
    enum class Locker { Stays, ForksAndEnds };

    explicit NobodysHold(std::vector<Target> targets, Locker locker = Locker::Stays)
        : targets(std::move(targets)), forksAndEnds(locker == Locker::ForksAndEnds)
    {
        // The locker's child, orphaned, becomes ours to end and reap.
        if (forksAndEnds && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
            return;
        }
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        pid = ::fork();
        lockerId = pid;
        if (pid == 0) {
            // Our own end of its input would keep it from ever seeing its end.
            ::close(input[1]);
            ::close(output[0]);
            ::_exit(hold(input[0], output[1]));
        }
        ::close(input[0]);
        ::close(output[1]);
        toChild = input[1];
        fromChild = output[0];
    }
    ~NobodysHold()
    {
        if (toChild >= 0) {
            ::close(toChild);
        }
        if (fromChild >= 0) {
            ::close(fromChild);
        }
        if (pid > 0) {
            ::waitpid(pid, nullptr, 0);
        }
        if (keeper > 0) {
            ::waitpid(keeper, nullptr, 0);
        }
        if (forksAndEnds) {
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        }
    }
    NobodysHold(const NobodysHold&) = delete;
    NobodysHold& operator=(const NobodysHold&) = delete;

    // How many of the targets it locked, once it has tried them all (and a
    // locker that forks has ended); -1 when it could not become nobody.
    int locked()
    {
        unsigned char count = 255;
        if (pid <= 0 || !readReport(&count, sizeof count) || count == 255) {
            return -1;
        }
        if (forksAndEnds) {
            if (!readReport(&keeper, sizeof keeper) || ::waitpid(pid, nullptr, 0) != pid) {
                return -1;
            }
            pid = -1;
        }
        return count;
    }
    // The process that took the locks.
    pid_t locker() const { return lockerId; }

private:
    bool readReport(void* data, std::size_t size)
    {
        pollfd wait{fromChild, POLLIN, 0};
        return ::poll(&wait, 1, build_slowdown::scaledMs(5000)) > 0 &&
               ::read(fromChild, data, size) == static_cast<ssize_t>(size);
    }

    int hold(int input, int output)
    {
        unsigned char count = 0;
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) {
            count = 255;
            return ::write(output, &count, 1) == 1 ? 100 : 101;
        }
        for (const Target& target : targets) {
            if (target.kind == Target::MakeFolder) {
                ::mkdir(target.path.c_str(), 0777);
                ::chmod(target.path.c_str(), 0777);
            }
            const int flags = target.kind == Target::MakeFile ? O_RDONLY | O_CREAT : O_RDONLY;
            // Left open on purpose: the locks last as long as this process.
            const int fd = ::open(target.path.c_str(), flags, 0666);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                ++count;
            }
        }
        if (forksAndEnds) {
            const pid_t child = ::fork();
            if (child != 0) {
                return child > 0 ? 0 : 103;
            }
        }
        const pid_t self = ::getpid();
        if (::write(output, &count, 1) != 1 || (forksAndEnds && ::write(output, &self, sizeof self) != sizeof self)) {
            return 102;
        }
        char byte = 0;
        while (::read(input, &byte, 1) > 0) {
        }
        return 0;
    }

    std::vector<Target> targets;
    bool forksAndEnds;
    pid_t pid = -1;
    pid_t lockerId = -1;
    // The locker's child that keeps its descriptors, once the locker ended.
    pid_t keeper = -1;
    int toChild = -1;
    int fromChild = -1;
};

// --- Fixture ------------------------------------------------------------

class StartingCopyLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/start_lock_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string at(const std::string& name) const { return folder + "/" + name; }
    std::string lockFile() const { return at(StartingCopyLock::kFileName); }
    std::string privateFolder() const { return at(StartingCopyLock::kPrivateFolderName); }
    std::string privateLockFile() const { return privateFolder() + "/" + StartingCopyLock::kFileName; }

    SingleInstanceServer::Options options(int firstPort) { return optionsIn(folder, firstPort); }
    SingleInstanceServer::Options optionsIn(const std::string& portFolder, int firstPort)
    {
        SingleInstanceServer::Options o;
        o.firstPort = firstPort;
        o.portFolder = portFolder;
        o.greeting = kGreeting;
        o.clientDeadline = build_slowdown::scaled(o.clientDeadline);
        o.startLockWait = kStartLockWait;
        return o;
    }
    // The time a start of the service takes from the folder, which serves.
    Clock::duration timedStart() { return timedStartIn(folder); }
    Clock::duration timedStartIn(const std::string& portFolder)
    {
        SingleInstanceServer server(optionsIn(portFolder, freeLoopbackPort()), commands());
        const auto begun = Clock::now();
        EXPECT_TRUE(server.start());
        const auto taken = Clock::now() - begun;
        server.stop();
        std::remove((portFolder + "/ptdata").c_str());
        return taken;
    }
    void expectNarrowedLockReplacedAfterTheWait(const std::string& lockFolder, NobodysHold::Locker locker);
    SingleInstanceServer::CommandHandler commands()
    {
        return [this](const std::string& argument) {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(argument);
        };
    }
    std::vector<std::string> receivedCommands()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    std::string folder;
    std::mutex mutex;
    std::vector<std::string> received;
};

struct stat factsOf(const std::string& path)
{
    struct stat facts {};
    facts.st_mode = 0;
    ::lstat(path.c_str(), &facts);
    return facts;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// --- Whose lock ---------------------------------------------------------

// The lock is a file of the user's that no one else may open; it lies in
// the data folder where only the user can write there, else in a folder of
// its own narrowed to the user (also one that was left wider).
TEST_F(StartingCopyLockTest, TheLockIsAFileOnlyTheUserCanOpen)
{
    const struct {
        const char* name;
        mode_t folderMode;
        mode_t privateFolderBefore; // 0: none
        bool inPrivateFolder;
    } cases[] = {
        {"a private data folder", 0700, 0, false},
        {"a data folder others can read (0755)", 0755, 0, false},
        {"a data folder its group can write to (0775)", 0775, 0, true},
        {"a data folder anyone can write to (0777)", 0777, 0, true},
        {"the lock's folder left wider (0755)", 0777, 0755, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(privateFolder());
        std::remove(lockFile().c_str());
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        if (c.privateFolderBefore != 0) {
            ASSERT_EQ(::mkdir(privateFolder().c_str(), c.privateFolderBefore), 0);
            ASSERT_EQ(::chmod(privateFolder().c_str(), c.privateFolderBefore), 0);
        }
        const StartingCopyLock lock(folder, 0ms);
        EXPECT_TRUE(lock.held());
        const std::string path = c.inPrivateFolder ? privateLockFile() : lockFile();
        const struct stat file = factsOf(path);
        EXPECT_TRUE(S_ISREG(file.st_mode)) << path;
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        EXPECT_EQ(file.st_uid, ::geteuid());
        if (c.inPrivateFolder) {
            const struct stat own = factsOf(privateFolder());
            EXPECT_TRUE(S_ISDIR(own.st_mode));
            EXPECT_EQ(own.st_mode & 07777, 0700u);
            EXPECT_EQ(own.st_uid, ::geteuid());
            EXPECT_FALSE(std::filesystem::exists(lockFile()));
        }
        // The data folder is left as the user has it.
        EXPECT_EQ(factsOf(folder).st_mode & 07777, c.folderMode);
    }
}

// Something at the lock's place that is not a regular file of the user's
// (a link to a file held by someone else, a folder, a FIFO) is not ours:
// the start goes on at once without the lock, and a linked file is left
// alone.
TEST_F(StartingCopyLockTest, WhatIsNotOursAtTheLocksPlaceIsNeitherWaitedOnNorTouched)
{
    const std::string elsewhere = at("elsewhere");
    writeTextFile(elsewhere, "kept");
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
    const int heldElsewhere = ::open(elsewhere.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(heldElsewhere, LOCK_EX | LOCK_NB), 0);
    const struct {
        const char* name;
        std::function<int()> place;
    } cases[] = {
        {"a link to a held file", [&] { return ::symlink(elsewhere.c_str(), lockFile().c_str()); }},
        {"a link to a missing file", [&] { return ::symlink(at("missing").c_str(), lockFile().c_str()); }},
        {"a folder", [&] { return ::mkdir(lockFile().c_str(), 0700); }},
        {"a FIFO", [&] { return ::mkfifo(lockFile().c_str(), 0600); }},
        {"a file of another user (as root)",
         [&] {
             writeTextFile(lockFile(), "");
             return ::chown(lockFile().c_str(), kNobody, kNobody);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (::geteuid() != 0 && std::strstr(c.name, "(as root)") != nullptr) {
            continue;
        }
        std::filesystem::remove_all(lockFile());
        ASSERT_EQ(c.place(), 0);
        const auto begun = Clock::now();
        const StartingCopyLock lock(folder, 10s);
        EXPECT_FALSE(lock.held());
        EXPECT_LT(Clock::now() - begun, build_slowdown::scaled(500ms));
    }
    EXPECT_EQ(readTextFile(elsewhere), "kept");
    EXPECT_EQ(factsOf(elsewhere).st_mode & 07777, 0644u);
    EXPECT_FALSE(std::filesystem::exists(at("missing")));
    ::close(heldElsewhere);
}

// --- Another user's hold ------------------------------------------------

// Another user holds whatever lock it can reach: the data folder itself, and
// where the data folder lets it write, a lock file and a lock folder of its
// own at the lock's places. A start goes on in the time it takes without
// them, not after the lock's wait.
TEST_F(StartingCopyLockTest, AnotherUsersHoldCostsAStartNothing)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to hold the lock as another user (nobody)";
    }
    using Target = NobodysHold::Target;
    const struct {
        const char* name;
        mode_t folderMode;
        std::vector<Target> holds;
        int lockedByNobody;
    } cases[] = {
        {"0755 data folder: the folder, and the lock file where it would be",
         0755,
         {{folder, Target::Existing}, {lockFile(), Target::MakeFile}},
         1},
        {"0755 data folder with our lock file in it",
         0755,
         {{folder, Target::Existing}, {lockFile(), Target::Existing}},
         1},
        {"0777 data folder: a lock file and a lock folder of nobody's",
         0777,
         {{folder, Target::Existing},
          {lockFile(), Target::MakeFile},
          {privateFolder(), Target::MakeFolder},
          {privateLockFile(), Target::MakeFile}},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        std::filesystem::remove_all(privateFolder());
        std::remove(lockFile().c_str());
        const Clock::duration control = timedStart();
        std::filesystem::remove_all(privateFolder());
        std::remove(lockFile().c_str());
        if (c.holds[1].kind == Target::Existing) {
            const StartingCopyLock ours(folder, 0ms);
            ASSERT_TRUE(ours.held());
        }
        NobodysHold nobody(c.holds);
        ASSERT_EQ(nobody.locked(), c.lockedByNobody);
        const Clock::duration held = timedStart();
        std::printf("start with nobody holding (%s): %.3f s, control %.3f s, load %.2f\n", c.name, seconds(held),
                    seconds(control), machine_load::lastMinute());
        EXPECT_LT(held, control + build_slowdown::scaled(250ms)) << "load " << machine_load::lastMinute();
    }
}

// A lock file the user widened (a chmod -R, a restored backup) let another
// user open it then; that descriptor outlives any chmod and its flock would
// hold every start for the lock's whole wait. The file is replaced by a fresh
// one of the user's, so the old descriptor locks a file no start uses.
TEST_F(StartingCopyLockTest, AWidenedLockFileIsReplacedSoAnOldDescriptorOfAnotherUserHoldsNothing)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to hold the lock as another user (nobody)";
    }
    const struct {
        const char* name;
        mode_t folderMode;
        mode_t privateFolderBefore; // 0: the lock lies in the data folder
        mode_t widened;
    } cases[] = {
        {"readable by others (0644) in a 0755 data folder", 0755, 0, 0644},
        {"writable by others (0666) in a 0755 data folder", 0755, 0, 0666},
        {"in a lock folder left wider (0755), the data folder 0777", 0777, 0755, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(privateFolder());
        std::remove(lockFile().c_str());
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const std::string path = c.privateFolderBefore != 0 ? privateLockFile() : lockFile();
        const Clock::duration control = timedStart();
        ASSERT_TRUE(std::filesystem::exists(path));
        if (c.privateFolderBefore != 0) {
            ASSERT_EQ(::chmod(privateFolder().c_str(), c.privateFolderBefore), 0);
        }
        ASSERT_EQ(::chmod(path.c_str(), c.widened), 0);
        const ino_t widenedFile = factsOf(path).st_ino;
        NobodysHold nobody({{path, NobodysHold::Target::Existing}});
        ASSERT_EQ(nobody.locked(), 1);

        Clock::duration held{};
        std::string logged;
        {
            StdoutCapture output;
            held = timedStart();
            logged = output.text();
        }
        std::printf("start with nobody holding a lock file widened to %o (%s): %.3f s, control %.3f s, load %.2f\n",
                    static_cast<unsigned>(c.widened), c.name, seconds(held), seconds(control),
                    machine_load::lastMinute());
        EXPECT_LT(held, control + build_slowdown::scaled(250ms)) << "load " << machine_load::lastMinute();
        const struct stat fresh = factsOf(path);
        EXPECT_TRUE(S_ISREG(fresh.st_mode));
        EXPECT_NE(fresh.st_ino, widenedFile);
        EXPECT_EQ(fresh.st_mode & 07777, 0600u);
        EXPECT_EQ(fresh.st_uid, ::geteuid());
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(c.widened));
        EXPECT_NE(logged.find("start lock " + path + " was open to others (mode " + mode + "): replaced"),
                  std::string::npos)
            << logged;
        // Nothing of the replacement is left beside it.
        const std::string lockPlace = c.privateFolderBefore != 0 ? privateFolder() : folder;
        for (const auto& entry : std::filesystem::directory_iterator(lockPlace)) {
            EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
        }
    }
}

// A lock file the version before narrowed in place (0600) while another user
// held a descriptor of it from when it was wider: that user's flock would
// hold every start for the lock's whole wait. Once the wait is over, a lock
// that no live process of ours holds is replaced as a widened one is, and
// the starts after hold the fresh one at once.
void StartingCopyLockTest::expectNarrowedLockReplacedAfterTheWait(const std::string& lockFolder,
                                                                  NobodysHold::Locker locker)
{
    const std::string lock = lockFolder + "/" + StartingCopyLock::kFileName;
    ASSERT_EQ(::chmod(lockFolder.c_str(), 0755), 0);
    {
        const StartingCopyLock first(lockFolder, 0ms);
        ASSERT_TRUE(first.held());
    }
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    const ino_t narrowedFile = factsOf(lock).st_ino;
    NobodysHold nobody({{lock, NobodysHold::Target::Existing}}, locker);
    ASSERT_EQ(nobody.locked(), 1);
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);

    std::string logged;
    const auto firstBegun = Clock::now();
    {
        StdoutCapture output;
        const StartingCopyLock first(lockFolder, 300ms);
        EXPECT_TRUE(first.held());
        logged = output.text();
    }
    const auto firstTaken = Clock::now() - firstBegun;
    const std::string replaced = "start lock " + lock + " was ";
    if (locker == NobodysHold::Locker::Stays) {
        EXPECT_NE(logged.find(replaced + "held by a process of another user (65534): replaced"), std::string::npos)
            << logged;
    } else {
        // Outside the first pid namespace the list names an ended locker 0.
        EXPECT_TRUE(logged.find(replaced + "locked by a process that has ended (" + std::to_string(nobody.locker()) +
                                "): replaced") != std::string::npos ||
                    logged.find(replaced + "locked by a process that has ended or lies outside our view (pid "
                                           "0): replaced") != std::string::npos)
            << logged;
    }
    const struct stat fresh = factsOf(lock);
    EXPECT_NE(fresh.st_ino, narrowedFile);
    EXPECT_EQ(fresh.st_mode & 07777, 0600u);
    EXPECT_EQ(fresh.st_uid, ::geteuid());
    // The starts after, with the program's wait.
    const Clock::duration second = timedStartIn(lockFolder);
    const Clock::duration third = timedStartIn(lockFolder);
    std::printf("starts after a lock narrowed while nobody held it: first %.3f s (its wait 0.3 s), then %.3f s and "
                "%.3f s (their wait %lld s), load %.2f\n",
                seconds(firstTaken), seconds(second), seconds(third), static_cast<long long>(kStartLockWait.count()),
                machine_load::lastMinute());
    EXPECT_LT(second, build_slowdown::scaled(500ms));
    EXPECT_LT(third, build_slowdown::scaled(500ms));
}

// The locker may still run, or have forked a child that keeps the
// descriptor and ended (as a shell does): the list of locks then names a
// process that is gone.
TEST_F(StartingCopyLockTest, ALockNarrowedInPlaceWhileAnotherUserHeldItIsReplacedAfterTheWait)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to hold the lock as another user (nobody)";
    }
    const struct {
        const char* name;
        NobodysHold::Locker locker;
    } cases[] = {
        {"the locker holds it", NobodysHold::Locker::Stays},
        {"the locker forked a child that keeps it and ended", NobodysHold::Locker::ForksAndEnds},
    };
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::printf("%s:\n", c.name);
        const std::string lockFolder = at(std::string("data-") + (c.locker == NobodysHold::Locker::Stays ? "a" : "b"));
        ASSERT_EQ(::mkdir(lockFolder.c_str(), 0755), 0);
        expectNarrowedLockReplacedAfterTheWait(lockFolder, c.locker);
    }
}

// A copy of ours that holds the lock past the wait is never taken for
// another user, even where it is not dumpable (its /proc files then show
// root): the start goes on without the lock and leaves the file in place.
void expectHeldByOursLeftInPlace(const std::string& lockFolder)
{
    CopyProcess copy({kHoldLockMode, lockFolder, kUndumpable}, false);
    ASSERT_TRUE(copy.started());
    ASSERT_EQ(copy.nextLine(), "held");
    const std::string lock = lockFolder + "/" + StartingCopyLock::kFileName;
    const ino_t heldFile = factsOf(lock).st_ino;
    std::string logged;
    {
        StdoutCapture output;
        const StartingCopyLock waiting(lockFolder, 300ms);
        EXPECT_FALSE(waiting.held());
        logged = output.text();
    }
    EXPECT_EQ(factsOf(lock).st_ino, heldFile);
    EXPECT_EQ(logged.find("replaced"), std::string::npos) << logged;
}

TEST_F(StartingCopyLockTest, ALockHeldPastTheWaitByACopyOfOursIsLeftInPlace)
{
    expectHeldByOursLeftInPlace(folder);
}

// --- On btrfs -------------------------------------------------------------

// Runs a command, its output dropped; true when it ran and exited with 0.
bool ranQuietly(std::vector<std::string> command)
{
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const bool spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A btrfs made in an image file and loop-mounted at the given folder, with a
// subvolume "home" (as /home is on Fedora), unmounted and removed with the
// object. stat gives each subvolume an anonymous device of its own, while
// the kernel's list of locks names the file system's.
class BtrfsMount {
public:
    explicit BtrfsMount(const std::string& at) : image(at + ".img"), mountPoint(at)
    {
        const UniqueFd file(::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!file.valid() || ::ftruncate(file.get(), 128 << 20) != 0 || ::mkdir(mountPoint.c_str(), 0755) != 0) {
            whyNot = "no image file for a btrfs";
        } else if (!ranQuietly({"mkfs.btrfs", "-q", image})) {
            whyNot = "mkfs.btrfs did not make a file system (is btrfs-progs installed?)";
        } else if (!ranQuietly({"mount", "-o", "loop", image, mountPoint})) {
            whyNot = "this machine does not loop-mount a btrfs";
        } else {
            mounted = true;
            if (!ranQuietly({"btrfs", "subvolume", "create", home()})) {
                whyNot = "no subvolume made on the btrfs";
            }
        }
    }
    ~BtrfsMount()
    {
        // Detached where something still holds it, so that the loop device
        // goes once that ends.
        if (mounted && ::umount2(mountPoint.c_str(), 0) != 0) {
            ::umount2(mountPoint.c_str(), MNT_DETACH);
        }
        ::rmdir(mountPoint.c_str());
        ::unlink(image.c_str());
    }
    BtrfsMount(const BtrfsMount&) = delete;
    BtrfsMount& operator=(const BtrfsMount&) = delete;

    std::string home() const { return mountPoint + "/home"; }

    // Empty where it is mounted, with its subvolume.
    std::string whyNot;

private:
    std::string image;
    std::string mountPoint;
    bool mounted = false;
};

// A HOME on btrfs: the lock's line in the list of locks is found through its
// mount's device, so a lock narrowed while another user held it is replaced
// after the wait, and one a copy of ours holds is left in place.
TEST_F(StartingCopyLockTest, OnBtrfsTheLocksHolderIsFoundThroughItsMount)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to mount a btrfs and to hold the lock as another user (nobody)";
    }
    const BtrfsMount btrfs(at("btrfs"));
    if (!btrfs.whyNot.empty()) {
        GTEST_SKIP() << btrfs.whyNot;
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const std::string ours = btrfs.home() + "/ours";
    const std::string narrowed = btrfs.home() + "/narrowed";
    ASSERT_EQ(::mkdir(ours.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(narrowed.c_str(), 0755), 0);
    ASSERT_NE(factsOf(ours).st_dev, factsOf(at("btrfs")).st_dev) << "the subvolume has no device of its own";
    {
        SCOPED_TRACE("held by a copy of ours");
        expectHeldByOursLeftInPlace(ours);
    }
    {
        SCOPED_TRACE("narrowed while nobody held it");
        std::printf("on btrfs:\n");
        expectNarrowedLockReplacedAfterTheWait(narrowed, NobodysHold::Locker::Stays);
    }
}

// A process id that no process has any more.
pid_t goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

// Where others could once write the lock's folder, they could leave
// something at the names a start makes its fresh lock file at: the names the
// version before counted up (its process id, then 0, 1, ...). A start still
// replaces a widened lock.
TEST_F(StartingCopyLockTest, NothingLeftAtAFreshLockFilesNameKeepsAWidenedLockFromBeingReplaced)
{
    {
        const StartingCopyLock first(folder, 0ms);
        ASSERT_TRUE(first.held());
    }
    const std::string ours = std::to_string(::getpid());
    for (int n = 0; n < 512; ++n) {
        ASSERT_EQ(::mkdir(at(".startlock." + ours + "-" + std::to_string(n) + ".new").c_str(), 0755), 0);
    }
    ASSERT_EQ(::chmod(lockFile().c_str(), 0644), 0);
    const ino_t widenedFile = factsOf(lockFile()).st_ino;
    const StartingCopyLock lock(folder, 0ms);
    EXPECT_TRUE(lock.held());
    EXPECT_NE(factsOf(lockFile()).st_ino, widenedFile);
    EXPECT_EQ(factsOf(lockFile()).st_mode & 07777, 0600u);
}

// A start killed in the exchange leaves its fresh file: the next start
// removes such files of the user's whose process is gone, and leaves the
// rest (a live start's, another user's, a folder, other names).
TEST_F(StartingCopyLockTest, FreshLockFilesOfStartsThatAreGoneAreCleared)
{
    const std::string gone = std::to_string(goneProcess());
    const std::string alive = std::to_string(::getpid());
    const struct {
        std::string name;
        bool folder;
        bool nobodys;
        bool cleared;
    } cases[] = {
        {".startlock." + gone + "-0123456789abcdef.new", false, false, true},
        {".startlock." + gone + "-3.new", false, false, true},
        {".startlock." + alive + "-0123456789abcdef.new", false, false, false},
        {".startlock." + gone + "-fedcba9876543210.new", false, true, false},
        {".startlock." + gone + "-00000000000000aa.new", true, false, false},
        {".startlock." + gone + "-not-hex.new", false, false, false},
        {".startlock." + gone + ".new", false, false, false},
    };
    for (const auto& c : cases) {
        if (c.folder) {
            ASSERT_EQ(::mkdir(at(c.name).c_str(), 0700), 0);
        } else {
            writeTextFile(at(c.name), "");
        }
        if (c.nobodys && ::geteuid() == 0) {
            ASSERT_EQ(::chown(at(c.name).c_str(), kNobody, kNobody), 0);
        }
    }
    const StartingCopyLock lock(folder, 0ms);
    EXPECT_TRUE(lock.held());
    for (const auto& c : cases) {
        if (c.nobodys && ::geteuid() != 0) {
            continue;
        }
        EXPECT_EQ(std::filesystem::exists(at(c.name)), !c.cleared) << c.name;
    }
}

// The fresh files beside the lock in the folder.
std::vector<std::string> freshFilesIn(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// A copy killed the moment its exchange has put its fresh file in place,
// before it removed the widened one it pushed out: the next start removes
// what it left.
TEST_F(StartingCopyLockTest, WhatACopyKilledInTheExchangeLeftIsClearedByTheNextStart)
{
    {
        const StartingCopyLock first(folder, 0ms);
        ASSERT_TRUE(first.held());
    }
    ASSERT_EQ(::chmod(lockFile().c_str(), 0644), 0);
    {
        CopyProcess copy({kHoldLockMode, folder}, true);
        ASSERT_TRUE(copy.started());
        if (!copy.traced()) {
            GTEST_SKIP() << "this machine does not let a test trace its child (ptrace)";
        }
        ASSERT_TRUE(copy.runToSyscallExit([](long call, const uint64_t*, long result) {
            return call == SYS_renameat2 && result == 0;
        })) << "the copy never exchanged the lock file";
        ASSERT_EQ(::kill(copy.id(), SIGKILL), 0);
        EXPECT_EQ(copy.exitCode(), 128 + SIGKILL);
    }
    ASSERT_EQ(freshFilesIn(folder).size(), 1u) << "the killed copy left nothing to clear";
    const StartingCopyLock lock(folder, 0ms);
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(freshFilesIn(folder), std::vector<std::string>{});
}

// --- Starts of ours that replace the lock at once -------------------------

// Starts that all find the lock file widened replace it at the same moment;
// each must end up on the one file its place names last, so that they still
// hold the lock one at a time.
TEST_F(StartingCopyLockTest, StartsReplacingAWidenedLockAtOnceStillHoldItOneAtATime)
{
    constexpr int kStarts = 6;
    constexpr int kRounds = 20;
    {
        const StartingCopyLock first(folder, 0ms);
        ASSERT_TRUE(first.held());
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(::chmod(lockFile().c_str(), 0644), 0);
        const ino_t widenedFile = factsOf(lockFile()).st_ino;
        std::atomic<int> ready{0};
        std::atomic<int> holders{0};
        std::atomic<int> mostHolders{0};
        std::atomic<int> held{0};
        std::vector<std::thread> starts;
        for (int i = 0; i < kStarts; ++i) {
            starts.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < kStarts) {
                    std::this_thread::yield();
                }
                const StartingCopyLock lock(folder, build_slowdown::scaled(5s));
                if (!lock.held()) {
                    return;
                }
                held.fetch_add(1);
                const int now = holders.fetch_add(1) + 1;
                int most = mostHolders.load();
                while (now > most && !mostHolders.compare_exchange_weak(most, now)) {
                }
                std::this_thread::sleep_for(1ms);
                holders.fetch_sub(1);
            });
        }
        for (std::thread& start : starts) {
            start.join();
        }
        EXPECT_EQ(held.load(), kStarts);
        EXPECT_EQ(mostHolders.load(), 1) << "starts held the lock at the same time";
        const struct stat fresh = factsOf(lockFile());
        EXPECT_NE(fresh.st_ino, widenedFile);
        EXPECT_EQ(fresh.st_mode & 07777, 0600u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
            << "a replacement was left beside the lock";
    }
}

// How many descriptors of this process are open on the file.
int descriptorsOn(const struct stat& file)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat facts {};
        if (::stat(entry.path().c_str(), &facts) == 0 && facts.st_dev == file.st_dev && facts.st_ino == file.st_ino) {
            ++count;
        }
    }
    return count;
}

// A start waiting on the lock file while another start of ours puts a fresh
// one at its place: once the old file is let go, the waiting start holds the
// lock of the file at the place, the one every later start opens.
TEST_F(StartingCopyLockTest, AStartWhoseLockFileWasReplacedWhileItWaitedLocksTheOneAtItsPlace)
{
    {
        const StartingCopyLock first(folder, 0ms);
        ASSERT_TRUE(first.held());
    }
    const struct stat old = factsOf(lockFile());
    UniqueFd holder(::open(lockFile().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    auto waiter = std::async(std::launch::async,
                             [&] { return std::make_unique<StartingCopyLock>(folder, build_slowdown::scaled(5s)); });
    ASSERT_TRUE(waitFor([&] { return descriptorsOn(old) == 2; }, build_slowdown::scaled(2s)))
        << "the start never opened the lock file";
    const std::string fresh = at("fresh");
    writeTextFile(fresh, "");
    ASSERT_EQ(::chmod(fresh.c_str(), 0600), 0);
    ASSERT_EQ(::rename(fresh.c_str(), lockFile().c_str()), 0);
    holder.reset();

    ASSERT_EQ(waiter.wait_for(build_slowdown::scaled(2s)), std::future_status::ready);
    const std::unique_ptr<StartingCopyLock> lock = waiter.get();
    EXPECT_TRUE(lock->held());
    UniqueFd later(::open(lockFile().c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_NE(::flock(later.get(), LOCK_EX | LOCK_NB), 0) << "the start holds a file no later start opens";
}

// --- A copy of ours that holds the lock ---------------------------------

// A wait for the lock gives up after its longest wait, and takes the lock
// as soon as the holder lets it go.
TEST_F(StartingCopyLockTest, TheWaitForTheLockEndsWhenTheHolderLetsGoOrAtItsBound)
{
    auto holder = std::make_unique<StartingCopyLock>(folder, 0ms);
    ASSERT_TRUE(holder->held());
    const auto longestWait = 300ms;
    auto begun = Clock::now();
    auto waiter = std::async(std::launch::async, [&] { return StartingCopyLock(folder, longestWait).held(); });
    if (waiter.wait_for(build_slowdown::scaled(2s)) != std::future_status::ready) {
        holder.reset(); // lets a wait that never gives up end
        waiter.wait();
        FAIL() << "the wait for the lock did not give up within its bound";
    }
    EXPECT_FALSE(waiter.get());
    EXPECT_GE(Clock::now() - begun, longestWait);

    begun = Clock::now();
    waiter = std::async(std::launch::async, [&] { return StartingCopyLock(folder, 60s).held(); });
    std::this_thread::sleep_for(100ms);
    holder.reset();
    ASSERT_EQ(waiter.wait_for(build_slowdown::scaled(2s)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
    EXPECT_LT(Clock::now() - begun, build_slowdown::scaled(1s));
}

// A copy of ours stopped (Ctrl-Z, a debugger) while it holds the lock costs
// the next start at most the program's bound, after which it serves.
TEST_F(StartingCopyLockTest, ACopyStoppedWhileItHoldsTheLockCostsTheNextStartAtMostTheBound)
{
    CopyProcess copy({kHoldLockMode, folder}, false);
    ASSERT_TRUE(copy.started());
    ASSERT_EQ(copy.nextLine(), "held");
    ASSERT_EQ(::kill(copy.id(), SIGSTOP), 0);
    SingleInstanceServer server(options(freeLoopbackPort()), commands());
    const auto begun = Clock::now();
    auto start = std::async(std::launch::async, [&] { return server.start(); });
    // The program promises no longer a wait than the hand-over's own.
    const auto bound = kStartingCopyDeadline + build_slowdown::scaled(1s);
    const bool inTime = start.wait_for(bound) == std::future_status::ready;
    ::kill(copy.id(), SIGCONT);
    copy.endInput();
    ASSERT_TRUE(inTime) << "the start waited longer than " << seconds(bound) << " s for a stopped copy";
    EXPECT_TRUE(start.get());
    const auto taken = Clock::now() - begun;
    std::printf("start behind a stopped copy: %.3f s (the lock's wait %lld s), load %.2f\n", seconds(taken),
                static_cast<long long>(kStartLockWait.count()), machine_load::lastMinute());
    EXPECT_NE(server.port(), 0);
}

// --- Copies that meet without the lock -------------------------------------

// The lock cannot be had: a folder at its place (as if the file system had
// no locks).
void makeLockUnavailable(const std::string& lockFile)
{
    ASSERT_EQ(::mkdir(lockFile.c_str(), 0700), 0);
}

// Two copies bound the same port (SO_REUSEADDR) before either listened; the
// other one listened first. Ours finds its listen in use and hands its
// argument to the other instead of moving on to a port of its own.
TEST_F(StartingCopyLockTest, WithoutTheLockACopyWhoseListenIsInUseHandsOver)
{
    makeLockUnavailable(lockFile());
    const int port = freeLoopbackPort();
    CopyProcess copy({kStartCopyMode, folder, std::to_string(port)}, true);
    ASSERT_TRUE(copy.started());
    if (!copy.traced()) {
        GTEST_SKIP() << "this machine does not let a test trace its child (ptrace)";
    }
    ASSERT_TRUE(copy.runToSyscallExit([&](long call, const uint64_t* arguments, long result) {
        return call == SYS_bind && result == 0 && copy.portAt(arguments[1]) == port;
    })) << "the copy never bound "
        << port;

    SingleInstanceServer::Options o = options(port);
    o.startLockWait = 100ms;
    SingleInstanceServer other(std::move(o), commands());
    ASSERT_TRUE(other.start());
    ASSERT_EQ(other.port(), port);
    copy.detach();

    ASSERT_EQ(copy.nextLine(), "handed over");
    EXPECT_EQ(copy.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return receivedCommands() == std::vector<std::string>{"helper copy"}; }));
    EXPECT_EQ(readTextFile(at("ptdata")), std::to_string(port));
}

// The port file names a port only once it listens: a copy stopped the
// moment its port file appears already listens there, and a copy started
// then (without the lock) hands its argument to it.
TEST_F(StartingCopyLockTest, WithoutTheLockThePortFileNamesAPortThatListens)
{
    makeLockUnavailable(lockFile());
    const int port = freeLoopbackPort();
    CopyProcess copy({kStartCopyMode, folder, std::to_string(port)}, true);
    ASSERT_TRUE(copy.started());
    if (!copy.traced()) {
        GTEST_SKIP() << "this machine does not let a test trace its child (ptrace)";
    }
    const std::string portFile = at("ptdata");
    ASSERT_TRUE(copy.runToSyscallExit([&](long call, const uint64_t*, long result) {
        const bool renamed = call == SYS_rename || call == SYS_renameat || call == SYS_renameat2;
        return renamed && result == 0 && !readTextFile(portFile).empty();
    })) << "the copy never published its port";
    ASSERT_EQ(readTextFile(portFile), std::to_string(port));

    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool listening = ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(client);
    EXPECT_TRUE(listening) << "the port file named " << port << " before it listened";
    copy.detach();
    ASSERT_EQ(copy.nextLine(), "serving " + std::to_string(port));

    SingleInstanceServer::Options o = options(port + 1);
    o.startLockWait = 100ms;
    o.startedAt = std::chrono::system_clock::now() - 1s;
    o.handOver = [](int at) { return probeRunningCopy(at, "later copy", answeredProbe()); };
    SingleInstanceServer later(std::move(o), commands());
    EXPECT_FALSE(later.start());
    EXPECT_TRUE(later.handedOver());
    EXPECT_EQ(copy.nextLine(), "command later copy");
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], kHoldLockMode) == 0) {
        ::_exit(holdStartLock(argv[2], argc == 4 && std::strcmp(argv[3], kUndumpable) == 0));
    }
    if (argc == 4 && std::strcmp(argv[1], kStartCopyMode) == 0) {
        ::_exit(startCopy(argv[2], std::atoi(argv[3])));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
