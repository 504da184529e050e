// The wrapper end to end, as the application drives it: connectPrivateCloud
// with a server id naming the platform host (cloud mode 1; a public address,
// so relay mode), the fake platform relaying to the fake agent, its session
// service and the fake cloud host (an RDP server with the custom channels);
// the listener sees what the application sees.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_test_support.h"
#include "engine/core/RecordLifetime.h"
#include "engine/logoff/LogoffThread.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/wrapper/CloudModeChoice.h"
#include "peers/fake_agent_routes.h"
#include "peers/fake_cloud_host.h"
#include "peers/fake_cloud_host_messages.h"
#include "wrapper_test_support.h"

using namespace std::chrono_literals;
using fakehost::MessageBuilder;

namespace {

constexpr const char* kSessionChannel = "7E44265";
constexpr const char* kControl = fakehost::kControlChannel;
const peers::Bytes kChannelLogoff = {0x0A, 0x00, 0x02, 0x00, 0x00, 0x00};

// A start request as the host expects it: the fields, then the u32 count of
// bytes before the trailer.
// Options 0x104 for the default applications (idle value 10000), 0x504 for
// one started by index (idle value 0: never disconnected for idleness).
peers::Bytes startRequest(const char* path, const char* name, const char* param, uint32_t options = 0x104)
{
    MessageBuilder m(11);
    m.u16(0).str(path).str(name).str(param).str("").u32(0);
    m.u32(0).u32(options).u32(0).u32(0).u32(0).u32(0).u32(0);
    m.str("cs.host.test").u32(7300).u32(0);
    peers::Bytes b = m.bytes();
    const uint32_t n = static_cast<uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
    return b;
}

// The listener got a message with this text and status for the handle.
auto message(int handle, const std::string& text, int status)
{
    return [=](const SeenInfo& s) {
        return s.rdpCode == handle && s.eventType == EVENT_HANDLE_SEND_MSG_COMMAND && s.text == text &&
               s.connStatus == status;
    };
}

// The engine's frame buffer as it stands: copied under the update lock, so
// the lock is held for one copy only. Empty while the buffer is not there
// or not of that size (four bytes a pixel).
std::vector<uint8_t> frameCopy(int handle, int width, int height)
{
    RdpFrameReadLock lock(handle);
    int w = 0, h = 0, bytes = 0;
    const uint8_t* frame = apiGetRdpClientGdiBuffer(handle);
    if (!lock.held() || apiGetRdpClientGdiData(handle, &w, &h, &bytes) != 1 || !frame || w != width || h != height ||
        bytes != 4) {
        return {};
    }
    return std::vector<uint8_t>(frame, frame + static_cast<size_t>(w) * h * 4);
}

// The colours (0xRRGGBB) of a picture of width x height, row by row: worked
// out once for a wait, not on every look at the frame.
std::vector<uint32_t> pictureColours(const fakehost::Picture& picture, int width, int height)
{
    std::vector<uint32_t> colours(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            colours[static_cast<size_t>(y) * width + x] = picture(x, y, width, height);
        }
    }
    return colours;
}

// The pixels of the engine's frame buffer that differ from the picture's
// colours by more than the 16-bit session's rounding (every pixel
// compared); -1 while the buffer is not there or not of that size. The
// comparison runs on a copy: done under the update lock it takes long
// enough in the sanitizer build on a loaded machine to hold the painting of
// the picture back.
long framePixelsOff(int handle, const std::vector<uint32_t>& colours, int width, int height)
{
    const std::vector<uint8_t> frame = frameCopy(handle, width, height);
    if (frame.empty()) {
        return -1;
    }
    long off = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
        const uint8_t* p = frame.data() + i * 4;
        const uint32_t want = colours[i];
        const int dr = std::abs(p[2] - static_cast<int>((want >> 16) & 0xFF));
        const int dg = std::abs(p[1] - static_cast<int>((want >> 8) & 0xFF));
        const int db = std::abs(p[0] - static_cast<int>(want & 0xFF));
        off += dr > 8 || dg > 8 || db > 8;
    }
    return off;
}

bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class WrapperE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/wrapper-e2e-XXXXXX";
        scratch_ = ::mkdtemp(path) ? path : "";
        rdp::setRelaySocketFolder(scratch_ + "/sock");
        ASSERT_TRUE(host_.start()) << host_.error();
        useShortAgentTimes(false);
        useShortSelectionTimes();
        useShortCloudTimes();
        LogoffTuning& t = logoffTuning();
        t.confirmStepMs = 200;
        t.socketStepMs = 200;
        peers::AgentScript script;
        script.rdpPort = static_cast<uint16_t>(host_.port());
        script.apps = sampleApps();
        agent_.setScript(script);
        relay_ = std::make_unique<peers::RelayPlatform>(platform_, agent_, session_);
        setenv("QEV_ENGINE_RELAY_FIRST_PORT", std::to_string(freeLoopbackPort()).c_str(), 1);
        peers::ProbeScript probe;
        probe.csPort = 7300;
        platform_.setProbe(probe);
        usePlatformPort(platform_.port());
        // Offline name look-ups can be slow; the ids here are addresses.
        wrapperHostResolver() = [](const std::string& host) { return host == "127.0.0.1" ? host : ""; };
        sdk_init();
        setRdpConnectListener(&listener_);
    }
    void TearDown() override
    {
        for (int64_t h : handles_) {
            EXPECT_TRUE(closeAndWaitReleased(h, 30s)) << h;
        }
        setRdpConnectListener(nullptr);
        relay_.reset();
        agent_.stop();
        host_.stop();
        agentTuning() = AgentTuning{};
        logoffTuning() = LogoffTuning{};
        wrapperHostResolver() = resolveFirstIpv4;
        unsetenv("QEV_ENGINE_PRIVATE_PLATFORM_PORT");
        unsetenv("QEV_ENGINE_RELAY_FIRST_PORT");
        if (!scratch_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_, ignored);
        }
    }

    static void usePlatformPort(uint16_t port)
    {
        setenv("QEV_ENGINE_PRIVATE_PLATFORM_PORT", std::to_string(port).c_str(), 1);
    }

    int connect(int width = 1024, int height = 768)
    {
        const int h = connectPrivateCloud("127.0.0.1", "", 0, "desk-user", "20261215", "conn-1", "rand-1", "sign-1",
                                          "SERIAL-7", scratch_.c_str(), width, height);
        EXPECT_GE(h, 2);
        if (h >= 2) {
            handles_.push_back(h);
        }
        return h;
    }

    // Up to the host's logon report: "连接成功" with the connected status.
    void connectAndLogOn(int h)
    {
        // The host reports the logon once the client is fully connected.
        ASSERT_TRUE(listener_.waitFor(
            [h](const SeenInfo& s) { return s.rdpCode == h && s.eventType == EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT; },
            30s));
        ASSERT_TRUE(host_.waitForClient(30s));
        ASSERT_TRUE(host_.send(kSessionChannel, fakehost::logonFinished()));
        ASSERT_TRUE(listener_.waitFor(message(h, "连接成功", CLI_STATUS_CONNECTED), 20s));
    }

    std::string scratch_;
    fakehost::FakeCloudHost host_;
    peers::FakeAgent agent_;
    peers::FakePlatform platform_;
    peers::FakeSessionService session_;
    std::unique_ptr<peers::RelayPlatform> relay_;
    RecordingListener listener_;
    std::vector<int64_t> handles_;
};

TEST_F(WrapperE2E, ConnectsStartsTheDefaultApplicationsAndLogsOffCleanly)
{
    const int h = connect();
    ASSERT_NO_FATAL_FAILURE(connectAndLogOn(h));
    // Held by the test, so the record outlives the close until it let go.
    auto held = std::make_unique<RecordUse>(h);
    RdpClientObject* record = held->get();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(listener_.waitFor(message(h, "返回应用程序列表", CLI_STATUS_CONNECTING), 1s));

    // One start request per default application, in the table's order.
    ASSERT_TRUE(host_.waitForMessages(kControl, 2, 10s));
    const auto starts = host_.receivedOn(kControl);
    EXPECT_EQ(starts[0], startRequest("C:\\qev\\ledger.exe", "Ledger", "/fast"));
    EXPECT_EQ(starts[1], startRequest("C:\\qev\\ledger2.exe", "Ledger 2", "/slow"));
    EXPECT_EQ(record->ClientWidth, 1024);
    EXPECT_EQ(record->ClientHeight, 768);

    const std::string relaySocket = rdp::sessionOf(record).relay->path();
    ASSERT_TRUE(fileExists(relaySocket));
    EXPECT_EQ(closeRemoteDesk(h), 1);
    ASSERT_TRUE(host_.waitForMessages(kControl, 3, 10s));
    EXPECT_EQ(host_.receivedOn(kControl)[2], kChannelLogoff);
    ASSERT_TRUE(agent_.waitForFrames(268, 1, 10000));
    EXPECT_EQ(agent_.framesOf(268)[0].body,
              peers::PeerEncoder().u16(268).u32(0).fixedText("sessusr_0012345", 20).body());

    // Every thread of the connection ends within the bounded waits: the
    // loops, the RDP client thread and the relay in front of it.
    ASSERT_TRUE(eventually([record] { return record->GToExit.load() == 2; }, 10000));
    EXPECT_TRUE(eventually([record] { return runningRecordThreads(record) == 0; }, 10000));
    EXPECT_TRUE(eventually([record] { return WaitForSingleObject(record->GClientThread, 0) == WAIT_OBJECT_0; }, 10000));
    EXPECT_TRUE(eventually([&] { return !fileExists(relaySocket); }, 10000));
    // The log-off thread is not among the counted loops, and its last step,
    // after the RDP connection has ended, wipes the passwords: what it leaves
    // is read once it has returned, when only the test's own hold is left.
    EXPECT_TRUE(eventually([record] { return record->GHolds.load() == 1; }, 10000));
    EXPECT_EQ(record->GSock.load(), -1);
    EXPECT_EQ(record->GCldSock.load(), -1);
    EXPECT_EQ(record->GListenSock.load(), -1);
    EXPECT_STREQ(record->GBufPwd, "");
    // Until the release the frame buffer stays readable.
    EXPECT_NE(record->ContextPtr.load(), nullptr);
    EXPECT_EQ(closeRemoteDesk(h), 0);
    EXPECT_NE(apiGetRdpClientObject(h), nullptr);

    // Once nothing holds it, the closed handle's connection goes; the handle
    // still answers, and a close of it again has nothing to do.
    held.reset();
    EXPECT_TRUE(eventually([record] { return rdpClientClosed(record); }, 15000));
    EXPECT_EQ(apiGetRdpClientObject(h), record);
    EXPECT_EQ(apiGetRdpClientGdiBuffer(h), nullptr);
    EXPECT_EQ(closeRemoteDesk(h), 0);
}

TEST_F(WrapperE2E, AnApplicationByIndexARightClickAndATypedCharacterReachTheHost)
{
    const int h = connect(1030, 770);
    ASSERT_NO_FATAL_FAILURE(connectAndLogOn(h));
    ASSERT_TRUE(host_.waitForMessages(kControl, 2, 10s)); // the two default applications
    RdpClientObject* record = apiGetRdpClientObject(h);

    // The start by index sets the view size the connection was opened with.
    record->ClientWidth = 0;
    record->ClientHeight = 0;
    EXPECT_EQ(selectPrivateCloudAppByIndex(h, 1), 1);
    EXPECT_EQ(record->ClientWidth, 1030);
    EXPECT_EQ(record->ClientHeight, 770);
    EXPECT_EQ(selectPrivateCloudAppByIndex(h, 4), 0) << "past the list";
    EXPECT_EQ(selectPrivateCloudAppByIndex(h, -1), 0);
    EXPECT_EQ(selectPrivateCloudAppByIndex(99999, 0), -1);

    // The character request: WM_IME_CHAR with the character and three zeros.
    EXPECT_EQ(sendCharToServer(h, 0x4E2D), 1);
    EXPECT_EQ(sendCharToServer(99999, 'a'), -1);
    ASSERT_TRUE(host_.waitForMessages(kControl, 4, 10s));
    const auto requests = host_.receivedOn(kControl);
    EXPECT_EQ(requests[2], startRequest("C:\\qev\\reports.exe", "Reports", "/r", 0x504));
    const peers::Bytes character = {0x1A, 0x00, 0x86, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2D, 0x4E,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00};
    EXPECT_EQ(requests[3], character);

    // A right click: a press and a release at the same place, in that order.
    EXPECT_EQ(mouseRightClick(h, 300, 200), 1);
    EXPECT_EQ(mouseRightClick(99999, 1, 1), 0) << "no connection to send it on";
    ASSERT_TRUE(host_.waitForPointerEvents(2, 10s));
    const std::vector<fakehost::PointerEvent> expected = {{0xA000, 300, 200}, {0x2000, 300, 200}};
    EXPECT_EQ(host_.pointerEvents(), expected);
}

TEST_F(WrapperE2E, TheHostsPictureFillsTheFrameBufferAndARepaintReplacesIt)
{
    // A size that is no multiple of the tiles, nor of four (padded rows).
    const int width = 1030, height = 770;
    const std::vector<uint32_t> first = pictureColours(fakehost::solidPicture(0x2080C0), width, height);
    const std::vector<uint32_t> second = pictureColours(fakehost::solidPicture(0xC04010), width, height);
    const std::vector<uint32_t> shapes = pictureColours(fakehost::desktopPicture(), width, height);
    const int solid = host_.paint(0x2080C0);
    const int h = connect(width, height);
    ASSERT_NO_FATAL_FAILURE(connectAndLogOn(h));
    ASSERT_TRUE(host_.waitForPainted(solid, 20s));
    EXPECT_TRUE(eventually([&] { return framePixelsOff(h, first, width, height) == 0; }, 10000))
        << framePixelsOff(h, first, width, height);

    const int other = host_.paint(0xC04010);
    ASSERT_TRUE(host_.waitForPainted(other, 20s));
    EXPECT_TRUE(eventually([&] { return framePixelsOff(h, second, width, height) == 0; }, 10000));

    // The desktop, shapes and all, lands where the picture puts them.
    const int desktop = host_.paintDesktop();
    ASSERT_TRUE(host_.waitForPainted(desktop, 20s));
    EXPECT_TRUE(eventually([&] { return framePixelsOff(h, shapes, width, height) == 0; }, 10000))
        << framePixelsOff(h, shapes, width, height);
}

TEST_F(WrapperE2E, AHostThatGoesAwayGivesTheDisconnectedStatusWithItsMessage)
{
    const int h = connect();
    ASSERT_NO_FATAL_FAILURE(connectAndLogOn(h));
    host_.dropClient();
    ASSERT_TRUE(listener_.waitFor(
        [h](const SeenInfo& s) {
            return s.rdpCode == h && s.eventType == EVENT_HANDLE_CON_ERROR && s.connStatus == CLI_STATUS_DISCONNECTED &&
                   !s.text.empty() && s.text != "_";
        },
        20s));
    // The failure logs the connection off: it ends as a close would.
    RdpClientObject* record = apiGetRdpClientObject(h);
    EXPECT_TRUE(eventually([record] { return record->GToExit.load() == 2; }, 15000));
    EXPECT_TRUE(eventually([record] { return runningRecordThreads(record) == 0; }, 15000));
    EXPECT_EQ(closeRemoteDesk(h), 0);
}

TEST_F(WrapperE2E, AFailureCodeResetsTheConnectionAndTheNextOneWorks)
{
    {
        RefusingPort refusing;
        usePlatformPort(refusing.port());
        const int failed = connect();
        ASSERT_TRUE(listener_.waitFor(
            [failed](const SeenInfo& s) {
                return s.rdpCode == failed && s.eventType == EVENT_HANDLE_SEND_MSG_COMMAND &&
                       s.connStatus == CLI_STATUS_CONNECT_FAILED && !s.text.empty();
            },
            20s));
        RdpClientObject* record = apiGetRdpClientObject(failed);
        ASSERT_TRUE(
            eventually([failed] { return apiGetRdpClientConnStatus(failed) == CLI_STATUS_DISCONNECTED; }, 15000));
        EXPECT_EQ(record->GToReset.load(), 0);
        EXPECT_TRUE(eventually([record] { return runningRecordThreads(record) == 0; }, 15000));
        EXPECT_EQ(record->GCldpltaddr, nullptr);
    }
    usePlatformPort(platform_.port());
    const int h = connect();
    EXPECT_NE(h, static_cast<int>(handles_.front()));
    ASSERT_NO_FATAL_FAILURE(connectAndLogOn(h));
}

// A connection whose relay socket cannot be made fails as soon as its RDP
// client starts: the application is told the local failure with the failed
// status, and the connection is reset, not left connecting until the
// application's connect time-out. The next connection, with a folder that
// works, connects.
TEST_F(WrapperE2E, ARelaySocketThatCannotBeMadeIsReportedAtOnceAndTheNextConnectionWorks)
{
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> clientStart{0};
    std::atomic<Clock::rep> failureTold{0};
    listener_.onEvent([&](RdpRemoteConnectInfo& info) {
        const Clock::rep now = Clock::now().time_since_epoch().count();
        if (info.eventType == EVENT_HANDLE_CLIENT_START_ACTION) {
            clientStart = now;
        } else if (info.eventType == EVENT_HANDLE_SEND_MSG_COMMAND && info.connStatus == CLI_STATUS_CONNECT_FAILED) {
            failureTold = now;
        }
    });
    rdp::setRelaySocketFolder(scratch_ + "/" + std::string(120, 's'));
    const int failed = connect();
    ASSERT_TRUE(listener_.waitFor(message(failed, "本地网络错误，请重试!", CLI_STATUS_CONNECT_FAILED), 20s));
    ASSERT_NE(clientStart.load(), 0) << "the failure came before the RDP client started";
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(failureTold.load() - clientStart.load()))
            .count();
    EXPECT_LT(tookMs, build_slowdown::scaledMs(2000));
    RdpClientObject* record = apiGetRdpClientObject(failed);
    ASSERT_TRUE(eventually([failed] { return apiGetRdpClientConnStatus(failed) == CLI_STATUS_DISCONNECTED; }, 15000));
    EXPECT_TRUE(eventually([record] { return runningRecordThreads(record) == 0; }, 15000));
    listener_.onEvent(nullptr);

    rdp::setRelaySocketFolder(scratch_ + "/sock");
    const int h = connect();
    ASSERT_NO_FATAL_FAILURE(connectAndLogOn(h));
}

} // namespace
