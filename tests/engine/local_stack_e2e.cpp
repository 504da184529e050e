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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/ConnectionEnd.h"
#include "engine/rdp/RdpSession.h"
#include "peers/fake_cloud_host_paint.h"
#include "selection_test_support.h"
#include "wrapper_test_support.h"

using namespace std::chrono_literals;

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:tls_accept\nleak:BIO_meth_new\n";
}
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

// The program, its stdin and stdout; ended by closing its stdin, or killed
// (by its own pid) when it does not go.
class StackProcess {
public:
    explicit StackProcess(const std::vector<std::string>& options = {})
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args = {LOCAL_STACK_PROGRAM};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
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
        if (pid_ <= 0)
            return;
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
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return "";
            char chunk[1024];
            const ssize_t got = ::read(fromStack_, chunk, sizeof(chunk));
            if (got <= 0)
                return "";
            buffered_.append(chunk, static_cast<size_t>(got));
        }
    }
    // Sends the command and returns its answer line.
    std::string command(const std::string& line)
    {
        const std::string text = line + "\n";
        if (::write(toStack_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return "";
        return readLine(30s);
    }
    void closeInput()
    {
        if (toStack_ >= 0)
            ::close(toStack_);
        toStack_ = -1;
    }
    // Waits for the program's end; its exit status in `status`.
    bool exited(int timeoutMs, int* status = nullptr)
    {
        if (waited_) {
            if (status)
                *status = status_;
            return true;
        }
        const bool ended = eventually([this] { return ::waitpid(pid_, &status_, WNOHANG) == pid_; }, timeoutMs);
        waited_ = ended;
        if (ended && status)
            *status = status_;
        return ended;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int toStack_ = -1;
    int fromStack_ = -1;
    std::string buffered_;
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

// How many pixels of the frame buffer are off the picture (the 16-bit
// session's rounding allowed); -1 while there is no frame of that size.
long framePixelsOff(int handle, const fakehost::Picture& picture, int width, int height)
{
    RdpFrameReadLock lock(handle);
    int w = 0, h = 0, bytes = 0;
    const uint8_t* frame = apiGetRdpClientGdiBuffer(handle);
    if (!lock.held() || apiGetRdpClientGdiData(handle, &w, &h, &bytes) != 1 || !frame || w != width || h != height ||
        bytes != 4)
        return -1;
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
            closeRemoteDesk(h);
            RdpClientObject* r = apiGetRdpClientObject(h);
            EXPECT_TRUE(eventually([r] { return r->GToExit.load() == 2 || r->GEnded.load() == 1; }, 30000));
            apiToStopRdp(h);
            EXPECT_TRUE(eventually([r] { return runningRecordThreads(r) == 0; }, 30000));
        }
        setRdpConnectListener(nullptr);
        for (const char* name : {"QEV_ENGINE_PRIVATE_PLATFORM_ADDR", "QEV_ENGINE_PRIVATE_PLATFORM_PORT"})
            unsetenv(name);
        if (!scratch_.empty())
            (void)!std::system(("rm -rf '" + scratch_ + "'").c_str());
    }

    // Reads the program's start lines and takes its environment, as run.sh does.
    void takeEnvironment(StackProcess& stack)
    {
        ASSERT_GT(stack.pid(), 0);
        std::vector<std::string> lines;
        for (std::string line; (line = stack.readLine(30s)) != "LOCAL_STACK_READY";) {
            ASSERT_FALSE(line.empty()) << "the stack ended or said nothing after " << lines.size() << " lines";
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

    int connect()
    {
        const int h = connectPrivateCloud("K1001", "s1", 0, "uid-hash", "2026-12-15 10:00:00", "K1001", "nonce-1",
                                          "sign-1", "SERIAL-7", scratch_.c_str(), kWidth, kHeight);
        EXPECT_GE(h, 2);
        if (h >= 2)
            handles_.push_back(h);
        return h;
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
    EXPECT_EQ(stack.command("reboot now"), "error reboot now: wrong arguments");
    EXPECT_EQ(stack.command("reboot"), "error reboot: unknown command");

    // The end of stdin ends the program, with the client still connected.
    stack.closeInput();
    int status = -1;
    ASSERT_TRUE(stack.exited(20000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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
    ASSERT_TRUE(eventually([refusedRecord] { return runningRecordThreads(refusedRecord) == 0; }, 60000));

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

} // namespace
