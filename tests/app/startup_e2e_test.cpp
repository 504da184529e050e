// The program itself, twice, with one throw-away HOME: a second start hands
// its argument to the running copy and ends; a foreign program on the port
// of the port file makes the new start a running copy of its own; what a
// killed second start left is cleared by the next.
#include "app/support/foreign_peer.h"
#include "app/support/startup_test_support.h"
#include "build_slowdown.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A second start ends within two seconds of what loading the program costs
// (a sanitizer build alone spends a second or more loading and setting up
// the program's libraries, a loaded machine many more).
constexpr auto kSecondStartLimit = build_slowdown::scaled(2s);

// One run of the program, its output in a file; ended by its pid.
class Client {
public:
    // With a release descriptor, the program starts only once every writer
    // of that pipe has closed it (a barrier for copies started together).
    Client(const std::map<std::string, std::string>& environment, const std::vector<std::string>& arguments,
           const std::string& outputPath, int releaseFd = -1)
        : outputPath(outputPath)
    {
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!environment.count(entry.substr(0, entry.find('=')))) {
                envText.push_back(entry);
            }
        }
        for (const auto& [name, value] : environment) {
            envText.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (std::string& entry : envText) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argvText = {QEV_CLIENT_PROGRAM};
        if (releaseFd >= 0) {
            argvText = {"/bin/sh", "-c", "read _ <&3; exec \"$0\" \"$@\"", QEV_CLIENT_PROGRAM};
        }
        argvText.insert(argvText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& part : argvText) {
            argv.push_back(part.data());
        }
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (releaseFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, releaseFd, 3);
        }
        started = Clock::now();
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Client() { end(); }

    std::string output() const { return readTextFile(outputPath); }
    bool waitForOutput(const std::string& part, int count = 1, std::chrono::milliseconds timeout = 30s) const
    {
        return waitFor([&] { return countOf(output(), part) >= count; }, timeout);
    }
    // The exit code once the process has ended within the time, else none.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout)
    {
        const bool ended = waitFor(
            [this] {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) != pid) {
                    return false;
                }
                exitStatus = status;
                endedAt = Clock::now();
                return true;
            },
            timeout);
        if (!ended) {
            return std::nullopt;
        }
        pid = -1;
        return WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : 128 + WTERMSIG(exitStatus);
    }
    Clock::duration runTime() const { return endedAt - started; }
    Clock::duration timeSinceStart() const { return Clock::now() - started; }
    void end()
    {
        if (pid <= 0) {
            return;
        }
        ::kill(pid, SIGTERM);
        if (!waitForExit(5s)) {
            ::kill(pid, SIGKILL);
            waitForExit(5s);
        }
    }
    pid_t pid = -1;

private:
    std::string outputPath;
    Clock::time_point started;
    Clock::time_point endedAt;
    int exitStatus = 0;
};

class StartupE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/startup_e2e_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        firstPort = freeLoopbackPorts(4);
        environment = {
            {"HOME", home},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_RUNTIME_DIR", home},
            {"QEV_INSTANCE_FIRST_PORT", std::to_string(firstPort)},
            // Every request of the program goes to a closed port.
            {"QEV_SERVICE_BASE_URL", "http://127.0.0.1:9"},
            {"QEV_DOMAIN_LIST_URL", "http://127.0.0.1:9/qev/qevcloud/qevcloud_domain.txt"},
            {"QEV_LOG_UPLOAD_URL", "http://127.0.0.1:9/log/upload"},
        };
    }
    void TearDown() override
    {
        clients.clear();
        const std::string remove[] = {"/usr/bin/rm", "-rf", home};
        pid_t pid = 0;
        std::vector<char*> argv;
        for (const std::string& part : remove) {
            argv.push_back(const_cast<char*>(part.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
            ::waitpid(pid, nullptr, 0);
        }
    }

    Client& start(const std::vector<std::string>& arguments)
    {
        const std::string output = home + "/out" + std::to_string(clients.size()) + ".txt";
        clients.push_back(std::make_unique<Client>(environment, arguments, output));
        EXPECT_GT(clients.back()->pid, 0);
        return *clients.back();
    }
    // Starts the running copy and waits until its service listens.
    Client& startRunningCopy()
    {
        Client& copy = start({});
        EXPECT_TRUE(copy.waitForOutput("====onStartThread g_server_port ")) << copy.output();
        EXPECT_TRUE(waitFor([this] { return !portFile().empty(); }));
        return copy;
    }
    std::string portFile() const { return readTextFile(home + "/.QevremoteDesk/ptdata"); }

    std::string home;
    uint16_t firstPort = 0;
    std::map<std::string, std::string> environment;
    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(StartupE2e, ASecondStartHandsItsArgumentToTheRunningCopyAndEnds)
{
    Client& running = startRunningCopy();
    EXPECT_EQ(portFile(), std::to_string(firstPort));
    EXPECT_TRUE(running.waitForOutput("startMainWindow \n")) << running.output();
    // The first copy's way to its window, measured now: what loading this
    // build of the program costs on this machine under its present load.
    const auto firstStartUp = running.timeSinceStart();

    Client& second = start({"hello"});
    EXPECT_EQ(second.waitForExit(build_slowdown::scaled(10s)), std::optional<int>(0)) << second.output();
    EXPECT_LT(second.runTime(), firstStartUp + kSecondStartLimit);
    EXPECT_EQ(countOf(second.output(), "startMainWindow"), 0) << "the second start opened a window";

    EXPECT_TRUE(running.waitForOutput("fromClientDataStr : newWindow#hello\n")) << running.output();
    EXPECT_TRUE(running.waitForOutput("startMainWindowHandler kaishi hello \n")) << running.output();
    EXPECT_TRUE(running.waitForOutput("startMainWindow \n", 2)) << running.output();
    // The running copy keeps its port.
    EXPECT_EQ(portFile(), std::to_string(firstPort));
}

TEST_F(StartupE2e, ASecondStartWithoutArgumentStillOpensAWindow)
{
    Client& running = startRunningCopy();
    Client& second = start({});
    EXPECT_EQ(second.waitForExit(build_slowdown::scaled(10s)), std::optional<int>(0)) << second.output();
    EXPECT_TRUE(running.waitForOutput("fromClientDataStr : newWindow#\n")) << running.output();
    EXPECT_TRUE(running.waitForOutput("startMainWindow \n", 2)) << running.output();
}

// The running copy writes its environment before its first thread (the
// log's, the service's, a request's) starts: a setenv beside another
// thread's getenv crashed that thread now and then.
TEST_F(StartupE2e, TheRunningCopyWritesItsEnvironmentBeforeAnyThreadStarts)
{
#if defined(QEV_TEST_BUILD_THREAD_SANITIZER)
    GTEST_SKIP() << "ThreadSanitizer runs a thread of its own beside the program's first one";
#endif
    environment["LD_PRELOAD"] = QEV_ENVIRONMENT_WRITE_CHECK;
    Client& running = startRunningCopy();
    ASSERT_TRUE(running.waitForOutput("startMainWindow \n")) << running.output();
    running.end();
    EXPECT_EQ(countOf(running.output(), "environment written beside other threads"), 0) << running.output();
}

TEST_F(StartupE2e, AForeignPeerOnThePortMakesTheNewStartARunningCopy)
{
    const ForeignPeer::Behaviour behaviours[] = {ForeignPeer::Behaviour::WrongGreeting, ForeignPeer::Behaviour::Silent,
                                                 ForeignPeer::Behaviour::CloseAtOnce};
    for (const ForeignPeer::Behaviour behaviour : behaviours) {
        SCOPED_TRACE(static_cast<int>(behaviour));
        const uint16_t base = freeLoopbackPorts(2);
        environment["QEV_INSTANCE_FIRST_PORT"] = std::to_string(base);
        ForeignPeer peer(behaviour, base);
        ::mkdir((home + "/.QevremoteDesk").c_str(), 0755);
        writeTextFile(home + "/.QevremoteDesk/ptdata", std::to_string(base));
        // Left by a copy that ran an hour ago: the foreign program took its
        // port since. (A port file written seconds ago names a copy that may
        // still be starting, which is waited for.)
        const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (home + "/.QevremoteDesk/ptdata").c_str(), anHourAgo, 0), 0);

        Client& copy = start({"x"});
        // Timed from the line printed just before the probe, so that loading
        // the program (many seconds on a loaded machine) does not count.
        ASSERT_TRUE(copy.waitForOutput("客户端端口号 : ", 1, build_slowdown::scaled(10s))) << copy.output();
        const auto probing = Clock::now();
        ASSERT_TRUE(copy.waitForOutput("====onStartThread g_server_port " + std::to_string(base + 1))) << copy.output();
        // About one second of probe deadline, with room for this build on a
        // loaded machine.
        EXPECT_LT(Clock::now() - probing, 1s + build_slowdown::scaled(1s));
        EXPECT_NE(copy.output().find("更换端口 " + std::to_string(base + 1)), std::string::npos);
        EXPECT_TRUE(waitFor([&] { return portFile() == std::to_string(base + 1); })) << portFile();
        EXPECT_TRUE(copy.waitForOutput("startMainWindow \n"));
        EXPECT_EQ(peer.accepted(), 1);
        copy.end();
    }
}

// A second start killed (SIGKILL: nothing of it runs again) while it waits
// for the greeting of a silent copy of ours leaves its ticket beside the
// start lock; the next start removes it as it makes its own.
TEST_F(StartupE2e, TheTicketOfAKilledSecondStartIsRemovedByTheNextStart)
{
    const std::string dataFolder = home + "/.QevremoteDesk";
    ASSERT_EQ(::mkdir(dataFolder.c_str(), 0700), 0);
    const auto ticketLeft = [&dataFolder] {
        const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(dataFolder.c_str()), ::closedir);
        while (const dirent* entry = entries ? ::readdir(entries.get()) : nullptr) {
            if (std::string(entry->d_name).rfind(".handover-", 0) == 0) {
                return dataFolder + "/" + entry->d_name;
            }
        }
        return std::string();
    };
    std::string left;
    // The start waits for the greeting about one second: the kill lands
    // within it but on a machine that held this test up longer, where the
    // start went on (and removed its ticket) first; tried again then.
    for (int attempt = 0; attempt < 3 && left.empty(); ++attempt) {
        const uint16_t base = freeLoopbackPorts(2);
        environment["QEV_INSTANCE_FIRST_PORT"] = std::to_string(base);
        writeTextFile(dataFolder + "/ptdata", std::to_string(base));
        // Written by a copy that ran an hour ago.
        const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dataFolder + "/ptdata").c_str(), anHourAgo, 0), 0);
        // The test's own user listens there, silent: a copy of ours that
        // does not greet yet.
        ForeignPeer peer(ForeignPeer::Behaviour::Silent, base);
        Client& killed = start({"killed"});
        std::string seen;
        ASSERT_TRUE(waitFor(
            [&] {
                seen = ticketLeft();
                return !seen.empty();
            },
            build_slowdown::scaled(10s)))
            << killed.output();
        ASSERT_EQ(::kill(killed.pid, SIGKILL), 0);
        EXPECT_EQ(killed.waitForExit(5s), std::optional<int>(128 + SIGKILL));
        if (::access(seen.c_str(), F_OK) == 0) {
            left = seen;
        }
    }
    ASSERT_FALSE(left.empty()) << "no kill landed while the start waited for the greeting";

    Client& next = start({});
    ASSERT_TRUE(next.waitForOutput("====onStartThread g_server_port ")) << next.output();
    EXPECT_NE(::access(left.c_str(), F_OK), 0) << left << " is still there";
    EXPECT_EQ(ticketLeft(), "");
}

// Where the port file of the copies' HOME points before they start.
enum class PortFileNames {
    TheFirstPort,
    AnotherPort, // a free port above the first: a copy ran there once
};

void PrintTo(PortFileNames names, std::ostream* out)
{
    *out << (names == PortFileNames::TheFirstPort ? "the first port" : "another port");
}

// Copies of the program started at the same instant from one HOME, round
// after round: one runs and opens a window for each of the others, which
// hand their argument over and end. Twenty rounds for each port file, in
// tests of two rounds, each well within the time a test may take on a
// loaded machine.
class CopiesStartedAtOnce : public StartupE2e, public ::testing::WithParamInterface<std::tuple<PortFileNames, int>> {};

// The longest wait of one round for its windows: a round takes a second or
// two on a loaded machine, and the program's own longest waits (a start
// lock, a starting copy, 10 s each) still end in it. A round that does not
// settle ends the test, so its wait, the round before and the copies' ends
// fit the 120 s that CTest gives the test: it fails with the copies' output
// rather than being killed unread.
constexpr auto kRoundLimit = build_slowdown::scaled(5s);

TEST_P(CopiesStartedAtOnce, OneRunsAndTheOthersHandOver)
{
    constexpr int kCopies = 3;
    constexpr int kRounds = 2;
    const PortFileNames portFileNames = std::get<0>(GetParam());
    int leftRunning = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::map<std::string, std::string> roundEnvironment = environment;
        const std::string roundHome = home + "/round" + std::to_string(round);
        ASSERT_EQ(::mkdir(roundHome.c_str(), 0700), 0);
        roundEnvironment["HOME"] = roundHome;
        roundEnvironment["XDG_RUNTIME_DIR"] = roundHome;
        const uint16_t first = freeLoopbackPorts(kCopies + 2);
        roundEnvironment["QEV_INSTANCE_FIRST_PORT"] = std::to_string(first);
        const std::string dataFolder = roundHome + "/.QevremoteDesk";
        ASSERT_EQ(::mkdir(dataFolder.c_str(), 0755), 0);
        writeTextFile(dataFolder + "/ptdata",
                      std::to_string(portFileNames == PortFileNames::TheFirstPort ? first : first + kCopies + 1));
        // Written by a copy that ran an hour ago.
        const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dataFolder + "/ptdata").c_str(), anHourAgo, 0), 0);
        int release[2];
        ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
        std::vector<std::unique_ptr<Client>> copies;
        for (int i = 0; i < kCopies; ++i) {
            copies.push_back(std::make_unique<Client>(roundEnvironment, std::vector<std::string>{"copy"},
                                                      roundHome + "/out" + std::to_string(i) + ".txt", release[0]));
        }
        ::close(release[0]);
        ::close(release[1]);
        // Every start opens one window: its own, or one in the copy it
        // handed over to, and then ends. Once every copy has ended (the
        // running one crashed, say), no window can open any more.
        std::vector<bool> ended(kCopies, false);
        bool settled = false;
        bool allEnded = false;
        waitFor(
            [&] {
                int windows = 0;
                bool eachDone = true;
                allEnded = true;
                for (int i = 0; i < kCopies; ++i) {
                    if (!ended[i] && copies[i]->waitForExit(std::chrono::milliseconds(0))) {
                        ended[i] = true;
                    }
                    const int opened = ended[i] ? 0 : countOf(copies[i]->output(), "startMainWindow \n");
                    windows += opened;
                    eachDone = eachDone && (ended[i] || opened > 0);
                    allEnded = allEnded && ended[i];
                }
                settled = eachDone && windows == kCopies;
                return settled || allEnded;
            },
            kRoundLimit);
        int running = 0;
        for (int i = 0; i < kCopies; ++i) {
            running += ended[i] ? 0 : 1;
        }
        std::string outputs;
        for (int i = 0; i < kCopies; ++i) {
            outputs += "--- copy " + std::to_string(i) + (ended[i] ? " (ended)" : " (running)") + ":\n" +
                       copies[i]->output() + "\n";
        }
        // One round that did not settle is enough to read: the next would
        // only add its wait.
        ASSERT_TRUE(settled) << (allEnded ? "every copy ended before the copies had opened "
                                          : "the copies had not opened ")
                             << kCopies << " windows within " << kRoundLimit.count() << " s; " << running
                             << " running\n"
                             << outputs;
        EXPECT_EQ(running, 1) << outputs;
        leftRunning += std::max(0, running - 1);
        copies.clear();
    }
    std::printf("copies left running beside the first in %d rounds (port file names %s): %d\n", kRounds,
                portFileNames == PortFileNames::TheFirstPort ? "the first port" : "another port", leftRunning);
    EXPECT_EQ(leftRunning, 0);
}

INSTANTIATE_TEST_SUITE_P(TenTimesTwoRounds, CopiesStartedAtOnce,
                         ::testing::Combine(::testing::Values(PortFileNames::TheFirstPort, PortFileNames::AnotherPort),
                                            ::testing::Range(0, 10)),
                         [](const ::testing::TestParamInfo<std::tuple<PortFileNames, int>>& info) {
                             return std::string(std::get<0>(info.param) == PortFileNames::TheFirstPort
                                                    ? "PortFileNamesTheFirstPort"
                                                    : "PortFileNamesAnotherPort") +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
