// The local stack program (tests/peers/local_stack_main) as the client of
// ./run.sh --local meets it: started as a process, reached only through the
// environment it prints, with the engine's own timings and host resolver and
// a connection id as the service hands them out ("K..."). The wrapper
// connects in-process; the commands on the program's stdin repaint the
// host, take it away and bring it back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "address_space_cap.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/rdp/pixels/FrameBuffers.h"
#include "engine/rdp/session/RdpSession.h"
#include "peers/agent_logon_desk.h"
#include "peers/fake_cloud_host_paint.h"
#include "selection_test_support.h"
#include "wrapper_test_support.h"

using namespace std::chrono_literals;

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:tls_accept\nleak:BIO_meth_new\n";
}
// ASan keeps freed memory in quarantine (256 MiB by default), which would
// read as growth in the memory of many sessions: a small one still catches
// use after free of recent blocks.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0:quarantine_size_mb=8:thread_local_quarantine_size_kb=256";
}

namespace {

// The program, its stdin and stdout; ended by closing its stdin, or killed
// (by its own pid) when it does not go.
class StackProcess {
public:
    explicit StackProcess(const std::vector<std::string>& options = {})
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> args = {LOCAL_STACK_PROGRAM};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toStack_ = in[1];
        fromStack_ = out[0];
    }
    ~StackProcess()
    {
        if (pid_ <= 0) {
            return;
        }
        closeInput();
        if (!exited(15000)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(fromStack_);
    }

    // The next line it prints; empty after the time-out or its end.
    std::string readLine(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            struct pollfd p = {fromStack_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return "";
            }
            char chunk[1024];
            const ssize_t got = ::read(fromStack_, chunk, sizeof(chunk));
            if (got <= 0) {
                return "";
            }
            buffered_.append(chunk, static_cast<size_t>(got));
        }
    }
    // Sends the command and returns its answer line ("ok ..." or
    // "error ..."); the lines printed meanwhile are kept for nextLine.
    std::string command(const std::string& line)
    {
        const std::string text = line + "\n";
        if (::write(toStack_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return "";
        }
        for (;;) {
            std::string answer = readLine(30s);
            if (answer.empty() || answer.rfind("ok ", 0) == 0 || answer.rfind("error ", 0) == 0) {
                return answer;
            }
            asides_.push_back(answer);
        }
    }
    // The next line that starts with `prefix` (without the prefix), read
    // past command answers; empty after the time-out.
    std::string nextLine(const std::string& prefix, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (size_t i = 0; i < asides_.size(); ++i) {
                if (asides_[i].rfind(prefix, 0) == 0) {
                    const std::string line = asides_[i].substr(prefix.size());
                    asides_.erase(asides_.begin() + static_cast<std::ptrdiff_t>(i));
                    return line;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return "";
            }
            std::string line = readLine(left);
            if (line.empty()) {
                return "";
            }
            asides_.push_back(line);
        }
    }
    void closeInput()
    {
        if (toStack_ >= 0) {
            ::close(toStack_);
        }
        toStack_ = -1;
    }
    // Waits for the program's end; its exit status in `status`.
    bool exited(int timeoutMs, int* status = nullptr)
    {
        if (waited_) {
            if (status) {
                *status = status_;
            }
            return true;
        }
        const bool ended = eventually([this] { return ::waitpid(pid_, &status_, WNOHANG) == pid_; }, timeoutMs);
        waited_ = ended;
        if (ended && status) {
            *status = status_;
        }
        return ended;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int toStack_ = -1;
    int fromStack_ = -1;
    std::string buffered_;
    std::vector<std::string> asides_;
    bool waited_ = false;
    int status_ = 0;
};

auto message(int handle, const std::string& text, int status)
{
    return [=](const SeenInfo& s) {
        return s.rdpCode == handle && s.eventType == EVENT_HANDLE_SEND_MSG_COMMAND && s.text == text &&
               s.connStatus == status;
    };
}

auto logonRefused(int handle, int status)
{
    return [=](const SeenInfo& s) {
        return s.rdpCode == handle && s.eventType == EVENT_HANDLE_LOGIN_MSG_COMMAND && s.msgCommand == status;
    };
}

// How many pixels of the frame buffer are off the picture (the 16-bit
// session's rounding allowed); -1 while there is no frame of that size.
long framePixelsOff(int handle, const fakehost::Picture& picture, int width, int height)
{
    RdpFrameReadLock lock(handle);
    int w = 0, h = 0, bytes = 0;
    const uint8_t* frame = apiGetRdpClientGdiBuffer(handle);
    if (!lock.held() || apiGetRdpClientGdiData(handle, &w, &h, &bytes) != 1 || !frame || w != width || h != height ||
        bytes != 4) {
        return -1;
    }
    long off = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = frame + (static_cast<size_t>(y) * w + x) * 4;
            const uint32_t want = picture(x, y, w, h);
            off += std::abs(p[2] - static_cast<int>((want >> 16) & 0xFF)) > 8 ||
                   std::abs(p[1] - static_cast<int>((want >> 8) & 0xFF)) > 8 ||
                   std::abs(p[0] - static_cast<int>(want & 0xFF)) > 8;
        }
    }
    return off;
}

long rssKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// China time (UTC + 8 h) "yyyy-MM-dd HH:mm:ss", `shift` seconds off now.
std::string chinaTime(std::time_t shift)
{
    const std::time_t at = std::time(nullptr) + 8 * 3600 + shift;
    struct tm fields = {};
    gmtime_r(&at, &fields);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &fields);
    return text;
}

// What a client signs and sends at logon: a list entry (desk mode 0) signs
// connectCode#secretKey, the connection-ID road (1) the passphrase it sends.
struct DeskLogon {
    std::string connId = "K1001";
    int deskMode = 0;
    std::string uid = "1001";
    std::string signedSecret = "c1#s1";
    std::string passphrase; // sent in desk mode 1
    std::time_t clockShift = 0;
};

class LocalStackE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/local-stack-e2e-XXXXXX";
        scratch_ = ::mkdtemp(path) ? path : "";
        rdp::setRelaySocketFolder(scratch_ + "/sock");
        sdk_init();
        setRdpConnectListener(&listener_);
    }
    void TearDown() override
    {
        for (int64_t h : handles_) {
            EXPECT_TRUE(closeAndWaitReleased(h, 30s)) << h;
        }
        setRdpConnectListener(nullptr);
        for (const char* name : {"QEV_ENGINE_PRIVATE_PLATFORM_ADDR", "QEV_ENGINE_PRIVATE_PLATFORM_PORT"}) {
            unsetenv(name);
        }
        if (!scratch_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_, ignored);
        }
    }

    // Reads the program's start lines and takes its environment, as run.sh does.
    void takeEnvironment(StackProcess& stack)
    {
        ASSERT_GT(stack.pid(), 0);
        // The program is ready in about a second on a busy machine (1.3 s at
        // a load of 36 under AddressSanitizer); the bound only catches a
        // program that hangs, and a failure says whether it hung or ended.
        const auto startLimit = build_slowdown::scaled(std::chrono::milliseconds(10000));
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::string> lines;
        for (std::string line; (line = stack.readLine(startLimit)) != "LOCAL_STACK_READY";) {
            if (line.empty()) {
                const long long waitedMs = msSince(started);
                int status = 0;
                ASSERT_TRUE(stack.exited(0, &status))
                    << "the stack said nothing more for " << waitedMs << " ms after " << lines.size() << " lines";
                FAIL() << "the stack ended (status " << status << ") after " << lines.size() << " lines";
            }
            lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "QEV_ENGINE_PRIVATE_PLATFORM_ADDR=127.0.0.1");
        ASSERT_EQ(lines[1].rfind("QEV_ENGINE_PRIVATE_PLATFORM_PORT=", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2].rfind("LOCAL_STACK_HOST_PORT=", 0), 0u) << lines[2];
        for (size_t i = 0; i < 2; ++i) {
            const size_t equals = lines[i].find('=');
            setenv(lines[i].substr(0, equals).c_str(), lines[i].substr(equals + 1).c_str(), 1);
        }
    }

    // Connects with the desk data signed as the client signs it.
    int connect(const DeskLogon& logon = {})
    {
        const std::string time = chinaTime(logon.clockShift);
        const std::string nonce = "0123456789abcdef";
        const std::string uidHash = peers::md5Hex(logon.uid + logon.connId);
        const std::string sign = peers::sha256Hex(time + "#" + uidHash + "#" + logon.signedSecret + "#" + nonce);
        const int h = connectPrivateCloud(logon.connId.c_str(), logon.passphrase, logon.deskMode, uidHash, time,
                                          logon.connId, nonce, sign, "SERIAL-7", scratch_.c_str(), kWidth, kHeight);
        EXPECT_GE(h, 2);
        if (h >= 2) {
            handles_.push_back(h);
        }
        return h;
    }

    // Ends the connection and waits until its threads are gone, so that the
    // host is free for the next one.
    void closeAndWait(int h)
    {
        EXPECT_EQ(closeRemoteDesk(h), 1);
        EXPECT_TRUE(waitReleased(h, 30s)) << h;
        handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
    }

    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;
    std::string scratch_;
    RecordingListener listener_;
    std::vector<int64_t> handles_;
};

TEST_F(LocalStackE2E, AConnectionIdReachesThePaintedDesktopAndARepaintFollows)
{
    StackProcess stack;
    ASSERT_NO_FATAL_FAILURE(takeEnvironment(stack));
    const auto started = std::chrono::steady_clock::now();
    // The road's steps with their times, to see which wait takes them.
    listener_.onEvent([started](RdpRemoteConnectInfo& info) {
        std::printf("at %lld ms: event %d status %d value %d \"%s\"\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count()),
                    info.eventType, info.connStatus, info.value, info.text.c_str());
    });
    const int h = connect();
    // The host reports the logon by itself once the client is up.
    ASSERT_TRUE(listener_.waitFor(message(h, "连接成功", CLI_STATUS_CONNECTED), 60s));
    const auto connected = std::chrono::steady_clock::now();
    std::printf(
        "connect call to \"连接成功\" with the engine's own timings: %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(connected - started).count()));
    EXPECT_TRUE(eventually([h] { return framePixelsOff(h, fakehost::desktopPicture(), kWidth, kHeight) == 0; }, 20000));

    EXPECT_EQ(stack.command("paint C04010"), "ok paint C04010");
    EXPECT_TRUE(
        eventually([h] { return framePixelsOff(h, fakehost::solidPicture(0xC04010), kWidth, kHeight) == 0; }, 20000));
    EXPECT_EQ(stack.command("desktop"), "ok desktop");
    EXPECT_TRUE(eventually([h] { return framePixelsOff(h, fakehost::desktopPicture(), kWidth, kHeight) == 0; }, 20000));

    // Commands it does not know are answered, and change nothing.
    EXPECT_EQ(stack.command("paint 12345"), "error paint 12345: not a colour RRGGBB");
    EXPECT_EQ(stack.command("paint"), "error paint: wrong arguments");
    EXPECT_EQ(stack.command("reboot now"), "error reboot now: unknown command");
    EXPECT_EQ(stack.command("desktop now"), "error desktop now: wrong arguments");
    EXPECT_EQ(stack.command("reboot"), "error reboot: unknown command");

    // The end of stdin ends the program, with the client still connected.
    stack.closeInput();
    int status = -1;
    ASSERT_TRUE(stack.exited(20000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The host reactivates the session at another size, as a host that resizes
// it: the command answers once the client is back at that size, and the
// frame is the desktop at it; a bad size is refused and changes nothing.
TEST_F(LocalStackE2E, AReactivationAtAnotherSizeKeepsTheSessionAtThatSize)
{
    StackProcess stack;
    ASSERT_NO_FATAL_FAILURE(takeEnvironment(stack));
    const int h = connect();
    ASSERT_TRUE(listener_.waitFor(message(h, "连接成功", CLI_STATUS_CONNECTED), 60s));
    EXPECT_TRUE(eventually([h] { return framePixelsOff(h, fakehost::desktopPicture(), kWidth, kHeight) == 0; }, 20000));

    for (const std::pair<int, int>& size : {std::pair<int, int>{1280, 800}, std::pair<int, int>{1023, 767}}) {
        const std::string command = "reactivate " + std::to_string(size.first) + " " + std::to_string(size.second);
        EXPECT_EQ(stack.command(command), "ok " + command);
        EXPECT_TRUE(eventually(
            [h, size] { return framePixelsOff(h, fakehost::desktopPicture(), size.first, size.second) == 0; }, 20000))
            << command;
    }
    for (const std::string command : {"reactivate 0 800", "reactivate 800 65536", "reactivate-stall 800 x"}) {
        EXPECT_EQ(stack.command(command), "error " + command + ": not a desktop size from 1 to 65535 each way");
    }
    EXPECT_EQ(stack.command("reactivate 800"), "error reactivate 800: wrong arguments");
    EXPECT_EQ(framePixelsOff(h, fakehost::desktopPicture(), 1023, 767), 0);
    stack.closeInput();
    int status = -1;
    ASSERT_TRUE(stack.exited(20000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A host that reactivates the session at a size past the largest frame:
// the client refuses the frame and leaves, the application hears of it as of
// a host that ended the session (the connection error, disconnected), this
// process's memory stays within the frame bound of where it was, and the
// user's reconnect reaches the desktop again.
TEST_F(LocalStackE2E, AReactivationPastTheLargestFrameEndsTheSessionAndAReconnectWorks)
{
    StackProcess stack;
    ASSERT_NO_FATAL_FAILURE(takeEnvironment(stack));
    for (const std::pair<int, int>& size : {std::pair<int, int>{16384, 16384}, std::pair<int, int>{65535, 65535}}) {
        const std::string command = "reactivate " + std::to_string(size.first) + " " + std::to_string(size.second);
        const int h = connect();
        ASSERT_TRUE(listener_.waitFor(message(h, "连接成功", CLI_STATUS_CONNECTED), 60s)) << command;
        ASSERT_TRUE(
            eventually([h] { return framePixelsOff(h, fakehost::desktopPicture(), kWidth, kHeight) == 0; }, 20000));
        const long before = rssKiB();
        {
            // A frame that is not refused fails to map here, as on a machine
            // out of memory, rather than taking 16 GiB of this one.
            const rdptest::AddressSpaceCap cap(size_t{2} << 30);
            ASSERT_TRUE(cap.held());
            EXPECT_EQ(stack.command(command), "error " + command + ": the client left");
        }
        ASSERT_TRUE(listener_.waitFor(
            [h](const SeenInfo& s) {
                return s.rdpCode == h && s.eventType == EVENT_HANDLE_CON_ERROR &&
                       s.connStatus == CLI_STATUS_DISCONNECTED && !s.text.empty();
            },
            60s))
            << command;
        const long after = rssKiB();
        std::printf("%s: resident %ld MiB before, %ld MiB after\n", command.c_str(), before / 1024, after / 1024);
        EXPECT_LE(after - before, static_cast<long>(rdp::FrameBuffers::kMaxFrameBytes / 1024)) << command;
        // The session's own end, as after a dropped host; the window's
        // retry then connects anew.
        RdpClientObject* record = apiGetRdpClientObject(h);
        ASSERT_TRUE(eventually([record] { return runningRecordThreads(record) == 0; }, 60000)) << command;
    }
    const int again = connect();
    ASSERT_TRUE(listener_.waitFor(message(again, "连接成功", CLI_STATUS_CONNECTED), 60s));
    EXPECT_TRUE(
        eventually([again] { return framePixelsOff(again, fakehost::desktopPicture(), kWidth, kHeight) == 0; }, 20000));
}

TEST_F(LocalStackE2E, ADroppedHostBreaksTheConnectionRefusesAnotherAndTakesItAgainWhenUp)
{
    StackProcess stack({"--paint", "2080C0"});
    ASSERT_NO_FATAL_FAILURE(takeEnvironment(stack));
    const int first = connect();
    ASSERT_TRUE(listener_.waitFor(message(first, "连接成功", CLI_STATUS_CONNECTED), 60s));
    EXPECT_TRUE(eventually(
        [first] { return framePixelsOff(first, fakehost::solidPicture(0x2080C0), kWidth, kHeight) == 0; }, 20000));

    EXPECT_EQ(stack.command("drop"), "ok drop");
    ASSERT_TRUE(listener_.waitFor(
        [first](const SeenInfo& s) {
            return s.rdpCode == first && s.eventType == EVENT_HANDLE_CON_ERROR &&
                   s.connStatus == CLI_STATUS_DISCONNECTED && !s.text.empty();
        },
        60s));
    RdpClientObject* record = apiGetRdpClientObject(first);
    ASSERT_TRUE(eventually([record] { return runningRecordThreads(record) == 0; }, 60000));

    // While the host is away, a new connection gets no further than its
    // RDP connection: the client thread ends unconnected, and the engine
    // says nothing of it (only the application's connect time-out ends such
    // an attempt).
    const int refused = connect();
    RdpClientObject* refusedRecord = apiGetRdpClientObject(refused);
    ASSERT_TRUE(eventually(
        [refusedRecord] {
            return refusedRecord->GClientThread != nullptr &&
                   WaitForSingleObject(refusedRecord->GClientThread, 0) == WAIT_OBJECT_0;
        },
        60000));
    EXPECT_EQ(refusedRecord->GViewConnected, 0);
    EXPECT_FALSE(listener_.waitFor(message(refused, "连接成功", CLI_STATUS_CONNECTED), 0s));
    EXPECT_FALSE(listener_.waitFor(
        [refused](const SeenInfo& s) { return s.rdpCode == refused && s.connStatus >= CLI_STATUS_CONNECT_FAILED; },
        0s));
    EXPECT_EQ(closeRemoteDesk(refused), 1);
    ASSERT_TRUE(waitReleased(refused, 60s));

    EXPECT_EQ(stack.command("host-up"), "ok host-up");
    const int again = connect();
    ASSERT_TRUE(listener_.waitFor(message(again, "连接成功", CLI_STATUS_CONNECTED), 60s));
    EXPECT_TRUE(eventually(
        [again] { return framePixelsOff(again, fakehost::solidPicture(0x2080C0), kWidth, kHeight) == 0; }, 20000));
}

TEST_F(LocalStackE2E, ASilentPlatformNeverLetsTheConnectionUp)
{
    StackProcess stack({"--silent-platform"});
    ASSERT_NO_FATAL_FAILURE(takeEnvironment(stack));
    const int h = connect();
    // The engine gives up on the platform by itself after its selection
    // pass (seconds); the logon never comes.
    const auto started = std::chrono::steady_clock::now();
    const auto failed = [h](const SeenInfo& s) {
        return s.rdpCode == h && s.connStatus == CLI_STATUS_CONNECT_FAILED && !s.text.empty();
    };
    ASSERT_TRUE(listener_.waitFor(failed, 60s));
    for (const SeenInfo& s : listener_.seenFor(h)) {
        if (failed(s)) {
            std::printf("a silent platform: \"%s\" after %lld ms\n", s.text.c_str(),
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - started)
                                                   .count()));
            break;
        }
    }
    EXPECT_FALSE(listener_.waitFor(message(h, "连接成功", CLI_STATUS_CONNECTED), 0s));
}

TEST_F(LocalStackE2E, ARefusedLogonCarriesItsStatusOnceAndTheNextIsAccepted)
{
    StackProcess stack;
    ASSERT_NO_FATAL_FAILURE(takeEnvironment(stack));
    for (const char* status : {"0", "128", "-129", "ten", "12x"}) {
        const std::string command = std::string("refuse-logon ") + status;
        EXPECT_EQ(stack.command(command), "error " + command + ": not a status from -128 to 127 other than 0")
            << command;
    }
    EXPECT_EQ(stack.command("refuse-logon"), "error refuse-logon: wrong arguments");
    EXPECT_EQ(stack.command("refuse-logon 10 11"), "error refuse-logon 10 11: wrong arguments");

    const auto started = std::chrono::steady_clock::now();
    for (int status : {10, 11, 12, 99, -6}) {
        const std::string command = "refuse-logon " + std::to_string(status);
        ASSERT_EQ(stack.command(command), "ok " + command);
        const int h = connect();
        EXPECT_TRUE(listener_.waitFor(logonRefused(h, status), 60s)) << status;
        EXPECT_EQ(stack.nextLine("LOCAL_STACK_LOGON ", 30s),
                  "connect_id=K1001 desk_mode=0 uid_hash=unchecked sign=unchecked passphrase=none time=ok status=" +
                      std::to_string(status));
        std::printf("refused with %d after %lld ms\n", status,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count()));
        EXPECT_FALSE(listener_.waitFor(message(h, "连接成功", CLI_STATUS_CONNECTED), 0s));
        closeAndWait(h);
    }

    // The refusal was for one logon: the next one is accepted.
    const int accepted = connect();
    ASSERT_TRUE(listener_.waitFor(message(accepted, "连接成功", CLI_STATUS_CONNECTED), 60s));
    EXPECT_EQ(stack.nextLine("LOCAL_STACK_LOGON ", 30s),
              "connect_id=K1001 desk_mode=0 uid_hash=unchecked sign=unchecked passphrase=none time=ok status=0");
    closeAndWait(accepted);

    // logon-ok takes back a refusal no logon has met yet.
    EXPECT_EQ(stack.command("refuse-logon 12"), "ok refuse-logon 12");
    EXPECT_EQ(stack.command("logon-ok"), "ok logon-ok");
    const int again = connect();
    ASSERT_TRUE(listener_.waitFor(message(again, "连接成功", CLI_STATUS_CONNECTED), 60s));
    EXPECT_FALSE(listener_.waitFor(
        [again](const SeenInfo& s) { return s.rdpCode == again && s.eventType == EVENT_HANDLE_LOGIN_MSG_COMMAND; },
        0s));
    EXPECT_EQ(stack.nextLine("LOCAL_STACK_LOGON ", 30s),
              "connect_id=K1001 desk_mode=0 uid_hash=unchecked sign=unchecked passphrase=none time=ok status=0");
}

// The hashes the test signs with, on known digests, so a signature it calls
// right is right.
TEST(LocalStackLogonDigests, AreTheStandardOnes)
{
    EXPECT_EQ(peers::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(peers::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(LocalStackE2E, EachLogonIsReportedWithTheAgentsChecksAndRefusedWhereTheyFail)
{
    StackProcess stack;
    ASSERT_NO_FATAL_FAILURE(takeEnvironment(stack));
    EXPECT_EQ(stack.command("desk K1001 1001 c1"), "error desk K1001 1001 c1: wrong arguments");
    EXPECT_EQ(stack.command("passphrase K2001"), "error passphrase K2001: wrong arguments");
    EXPECT_EQ(stack.command("passphrase K2001 pass-1 dev-7 more"),
              "error passphrase K2001 pass-1 dev-7 more: wrong arguments");
    ASSERT_EQ(stack.command("desk K1001 1001 c1 s1"), "ok desk K1001 1001 c1 s1");
    ASSERT_EQ(stack.command("desk K1003 - c3 s3"), "ok desk K1003 - c3 s3");
    ASSERT_EQ(stack.command("passphrase K2001 pass-1 dev-7"), "ok passphrase K2001 pass-1 dev-7");
    ASSERT_EQ(stack.command("passphrase K2002 pass-2"), "ok passphrase K2002 pass-2");

    struct Case {
        const char* what;
        DeskLogon logon;
        const char* seen; // the line after "LOCAL_STACK_LOGON "
        int status;
    };
    const Case cases[] = {
        {"a list entry as the service gave it",
         {"K1001", 0, "1001", "c1#s1", "", 0},
         "connect_id=K1001 desk_mode=0 uid_hash=ok sign=ok passphrase=none time=ok status=0",
         0},
        {"a list entry signed with another secret key",
         {"K1001", 0, "1001", "c1#s2", "", 0},
         "connect_id=K1001 desk_mode=0 uid_hash=ok sign=wrong passphrase=none time=ok status=10",
         10},
        {"the hash of another uid, signed",
         {"K1001", 0, "1002", "c1#s1", "", 0},
         "connect_id=K1001 desk_mode=0 uid_hash=wrong sign=ok passphrase=none time=ok status=0",
         0},
        {"an entry whose uid was not declared",
         {"K1003", 0, "1001", "c3#s3", "", 0},
         "connect_id=K1003 desk_mode=0 uid_hash=unchecked sign=ok passphrase=none time=ok status=0",
         0},
        {"the connection-ID road with its passphrase",
         {"K2001", 1, "dev-7", "pass-1", "pass-1", 0},
         "connect_id=K2001 desk_mode=1 uid_hash=ok sign=ok passphrase=yes time=ok status=0",
         0},
        {"the connection-ID road with a wrong passphrase",
         {"K2001", 1, "dev-7", "pass-9", "pass-9", 0},
         "connect_id=K2001 desk_mode=1 uid_hash=ok sign=wrong passphrase=no time=ok status=12",
         12},
        {"a passphrase signed but another sent",
         {"K2002", 1, "dev-7", "pass-2", "pass-3", 0},
         "connect_id=K2002 desk_mode=1 uid_hash=unchecked sign=ok passphrase=no time=ok status=12",
         12},
        {"a passphrase sent but another signed",
         {"K2002", 1, "dev-7", "pass-3", "pass-2", 0},
         "connect_id=K2002 desk_mode=1 uid_hash=unchecked sign=wrong passphrase=yes time=ok status=10",
         10},
        {"a list entry's id on the connection-ID road",
         {"K1001", 1, "1001", "c1#s1", "c1#s1", 0},
         "connect_id=K1001 desk_mode=1 uid_hash=unchecked sign=unchecked passphrase=unchecked time=ok status=0",
         0},
        {"a clock an hour ahead",
         {"K1001", 0, "1001", "c1#s1", "", 3600},
         "connect_id=K1001 desk_mode=0 uid_hash=ok sign=ok passphrase=none time=off status=11",
         11},
        {"a clock four minutes behind",
         {"K1001", 0, "1001", "c1#s1", "", -240},
         "connect_id=K1001 desk_mode=0 uid_hash=ok sign=ok passphrase=none time=ok status=0",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int h = connect(c.logon);
        const std::string seen = stack.nextLine("LOCAL_STACK_LOGON ", 60s);
        EXPECT_EQ(seen, c.seen);
        // The passphrase never shows.
        EXPECT_EQ(seen.find("pass-"), std::string::npos);
        if (c.status == 0) {
            EXPECT_TRUE(listener_.waitFor(message(h, "连接成功", CLI_STATUS_CONNECTED), 60s));
            EXPECT_FALSE(listener_.waitFor(
                [h](const SeenInfo& s) { return s.rdpCode == h && s.eventType == EVENT_HANDLE_LOGIN_MSG_COMMAND; },
                0s));
        } else {
            EXPECT_TRUE(listener_.waitFor(logonRefused(h, c.status), 60s));
        }
        closeAndWait(h);
    }
}

TEST_F(LocalStackE2E, ARefusedConnectEndsTheAttemptWithThePlatformsTextOnce)
{
    StackProcess stack;
    ASSERT_NO_FATAL_FAILURE(takeEnvironment(stack));
    EXPECT_EQ(stack.command("refuse-connect"), "error refuse-connect: wrong arguments");
    EXPECT_EQ(stack.command("refuse-connect busy"), "error refuse-connect busy: not offline or failed");

    struct Case {
        const char* kind;
        const char* text;
    };
    for (const Case& c : {Case{"offline", "云服务器已离线！"}, Case{"failed", "连接云服务器失败！"}}) {
        SCOPED_TRACE(c.kind);
        const std::string command = std::string("refuse-connect ") + c.kind;
        ASSERT_EQ(stack.command(command), "ok " + command);
        const int h = connect();
        EXPECT_TRUE(listener_.waitFor(message(h, c.text, CLI_STATUS_CONNECT_FAILED), 60s));
        // It ends there: no logon comes in the next seconds, nor a session.
        EXPECT_EQ(stack.nextLine("LOCAL_STACK_LOGON ", 3s), "");
        EXPECT_FALSE(listener_.waitFor(message(h, "连接成功", CLI_STATUS_CONNECTED), 0s));
        EXPECT_EQ(listener_.seenFor(h).size(), 1u);
        closeAndWait(h);
    }

    // Each refusal was for one attempt: the next one connects.
    const int accepted = connect();
    EXPECT_TRUE(listener_.waitFor(message(accepted, "连接成功", CLI_STATUS_CONNECTED), 60s));
    closeAndWait(accepted);

    // connect-ok takes back a refusal no attempt has met yet.
    EXPECT_EQ(stack.command("refuse-connect offline"), "ok refuse-connect offline");
    EXPECT_EQ(stack.command("connect-ok"), "ok connect-ok");
    const int again = connect();
    EXPECT_TRUE(listener_.waitFor(message(again, "连接成功", CLI_STATUS_CONNECTED), 60s));
    EXPECT_FALSE(listener_.waitFor(
        [again](const SeenInfo& s) { return s.rdpCode == again && s.connStatus == CLI_STATUS_CONNECT_FAILED; }, 0s));
}

} // namespace

// Each closed session leaves its record, so its handle answers for the life
// of the process; what the connection used is freed, so memory stays flat.
TEST_F(LocalStackE2E, TwentyClosedSessionsStillAnswerAndLeaveOnlyTheirRecords)
{
#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
    // The sanitizer's allocator keeps more of its own per-thread caches.
    constexpr long kRssSlackKiB = 12 * 1024;
#else
    constexpr long kRssSlackKiB = 6 * 1024;
#endif
    constexpr int kSessions = 20;
    StackProcess stack;
    ASSERT_NO_FATAL_FAILURE(takeEnvironment(stack));
    struct Closed {
        int handle;
        RdpClientObject* record; // as apiGetRdpClientObject handed it out while connected
        tagTaskBar_* windows;
        int status;
    };
    std::vector<Closed> closed;
    long firstRss = 0;
    for (int i = 0; i < kSessions && !HasFailure(); ++i) {
        const int h = connect();
        ASSERT_TRUE(listener_.waitFor(message(h, "连接成功", CLI_STATUS_CONNECTED), 60s)) << i;
        RdpClientObject* record = apiGetRdpClientObject(h);
        ASSERT_NE(record, nullptr);
        tagTaskBar_* windows = apiGetRdpClientTaskBuf(h);
        ASSERT_NO_FATAL_FAILURE(closeAndWait(h));
        ASSERT_EQ(apiWaitForEngineThreads(30000), 1);
        closed.push_back({h, record, windows, apiGetRdpClientConnStatus(h)});
        if (i == 0) {
            firstRss = rssKiB();
        }
    }
    const long lastRss = rssKiB();
    std::printf("after %d sessions: RSS %+ld KiB against the first; a closed one keeps %zu bytes\n", kSessions,
                lastRss - firstRss, sizeof(RdpClientObject));
    EXPECT_LE(lastRss - firstRss, kRssSlackKiB);

    for (const Closed& c : closed) {
        EXPECT_EQ(apiGetRdpClientObject(c.handle), c.record) << c.handle;
        // Read through the old pointers: the sanitizer sees any that dangles.
        EXPECT_EQ(c.record->CliIndex, c.handle);
        EXPECT_TRUE(rdpClientClosed(c.record)) << c.handle;
        EXPECT_EQ(apiGetRdpClientTaskBuf(c.handle), c.windows);
        EXPECT_EQ(c.windows[0].reserved, 0u);
        EXPECT_NE(c.status, -1);
        EXPECT_EQ(apiGetRdpClientConnStatus(c.handle), c.status) << c.handle;
        EXPECT_EQ(closeRemoteDesk(c.handle), 0) << c.handle;
        EXPECT_EQ(apiGetRdpClientGdiBuffer(c.handle), nullptr);
        EXPECT_EQ(c.record->ContextPtr.load(), nullptr);
        EXPECT_EQ(c.record->GCldappinfoBuf, nullptr);
    }
}
