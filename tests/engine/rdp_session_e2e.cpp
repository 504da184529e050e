// The RDP session against a real RDP server: FreeRDP's shadow server on Xvfb.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include <freerdp/client/cmdline.h>
#include <freerdp/settings.h>

#include "build_slowdown.h"
#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/RecordText.h"
#include "engine/rdp/session/RdpClient.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/rdp/transport/UpstreamConnector.h"
#include "rdp_e2e_support.h"
#include "rdp_shadow_server.h"
#include "rdp_test_folders.h"

using namespace std::chrono_literals;
using rdptest::EngineConnection;
using rdptest::RecordedEvent;
using rdptest::ShadowServer;

namespace {

const char* kChannelOrder[] = {"rdpdr",   "rdpsnd",  "66D68EC", "7E44265", "D675493",
                               "5D26328", "4A878B1", "84A42FF", "4A878B2"};

// The channel names the server listed after "Accepted channels:".
std::vector<std::string> acceptedChannels(const ShadowServer& server)
{
    const std::vector<std::string> messages = server.logMessages();
    auto it = std::find(messages.begin(), messages.end(), "Accepted channels:");
    std::vector<std::string> names;
    for (it = it == messages.end() ? it : it + 1; it != messages.end() && it->size() > 1 && (*it)[0] == ' '; ++it) {
        names.push_back(it->substr(1));
    }
    return names;
}

bool connected(const std::vector<RecordedEvent>& events)
{
    return std::any_of(events.begin(), events.end(),
                       [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_RESULT; });
}

class RdpSessionE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        rdp::setRelaySocketFolder(scratch_ / "sock");
        ASSERT_TRUE(server_.start()) << server_.error();
    }

    // Connects and waits for the connection result (a plain build's bound,
    // scaled for this build and load); asserts success.
    void connect(EngineConnection& c)
    {
        c.start();
        ASSERT_TRUE(c.waitFor(connected, build_slowdown::scaled(15s))) << server_.log();
        ASSERT_EQ(apiGetRdpClientConnStatus(c.handle()), CLI_STATUS_CONNECTED) << server_.log();
    }

    rdptest::ScratchFolder scratch_{"rdp-e2e"};
    ShadowServer server_;
};

TEST_F(RdpSessionE2E, ConnectsWithFreeRdpEventOrderAndTheServerSeesMacosAndTheChannels)
{
    EngineConnection c("127.0.0.1", server_.port());
    connect(c);

    // FreeRDP 2.11 order: start, embed, pre-connect, post-connect, one channel
    // event per static channel, then the result.
    std::vector<int32_t> types = c.eventTypes();
    std::vector<int32_t> expected = {EVENT_HANDLE_CLIENT_START_ACTION, EVENT_HANDLE_CON_EMBED_WINDOW,
                                     EVENT_HANDLE_CLIENT_VIEW_PRE_CONNECT, EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT};
    expected.insert(expected.end(), std::size(kChannelOrder), EVENT_HANDLE_CHANNEL_ON_CONNECT);
    expected.push_back(EVENT_HANDLE_CON_RESULT);
    types.erase(std::remove(types.begin(), types.end(), EVENT_HANDLE_REDRAW_ACTION), types.end());
    ASSERT_GE(types.size(), expected.size());
    EXPECT_EQ(std::vector<int32_t>(types.begin(), types.begin() + expected.size()), expected);

    std::vector<std::string> channels;
    for (const auto& e : c.events()) {
        if (e.type == EVENT_HANDLE_CHANNEL_ON_CONNECT) {
            channels.push_back(e.channel);
        }
        if (e.type == EVENT_HANDLE_CON_RESULT) {
            EXPECT_EQ(e.wParam, 0);
            EXPECT_EQ(e.text, "");
            EXPECT_EQ(e.status, CLI_STATUS_CONNECTED);
        }
    }
    EXPECT_EQ(channels, std::vector<std::string>(std::begin(kChannelOrder), std::end(kChannelOrder)));
    EXPECT_EQ(c.record()->GViewConnected.load(), 1);

    ASSERT_TRUE(server_.waitForLog("is activated", 5s)) << server_.log();
    const std::string log = server_.log();
    EXPECT_NE(log.find("Accepted client: macos"), std::string::npos) << log;
    EXPECT_EQ(acceptedChannels(server_), std::vector<std::string>(std::begin(kChannelOrder), std::end(kChannelOrder)));
    EXPECT_NE(log.find("(1024x768@16)"), std::string::npos) << log;
    EXPECT_FALSE(rdp::hostCertificateFingerprint(c.record()).empty());
}

// The frame as the application reads it: size and pixel (x, y) as 0xRRGGBB.
struct Frame {
    int width = 0, height = 0, bytesPerPixel = 0;
    const uint8_t* buffer = nullptr;
    uint32_t at(int x, int y) const { return rdptest::pixelAt(buffer, width * bytesPerPixel, x, y); }
};

Frame readFrame(int64_t handle)
{
    Frame f;
    if (apiGetRdpClientGdiData(handle, &f.width, &f.height, &f.bytesPerPixel) == 1) {
        f.buffer = apiGetRdpClientGdiBuffer(handle);
    }
    return f;
}

// The session paints at 16 bits per pixel: a colour comes back to within the
// precision of RGB565.
bool close(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16}) {
        const int da = static_cast<int>((a >> shift) & 0xFF);
        const int db = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(da - db) > 8) {
            return false;
        }
    }
    return true;
}

// Waits until the frame's corners and middle show the colour; `timeout` is
// a plain build's on an idle machine, scaled here for the build and load.
bool waitForPixels(int64_t handle, uint32_t colour, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + build_slowdown::scaled(timeout);
    while (std::chrono::steady_clock::now() < deadline) {
        const Frame f = readFrame(handle);
        if (f.buffer && close(f.at(0, 0), colour) && close(f.at(f.width / 2, f.height / 2), colour) &&
            close(f.at(f.width - 1, f.height - 1), colour)) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST_F(RdpSessionE2E, AConnectorsPreambleGoesOutBeforeTheRdpBytesOfEachConnection)
{
    // What the tunnel modes do through the connector seam: write their
    // preamble on a fresh upstream and read the gateway's answer.
    const std::string preamble = "QJW5-test-preamble";
    rdptest::PreambleGateway gateway(preamble, server_.port());
    EngineConnection c("127.0.0.1", gateway.port());
    rdp::setUpstreamConnector(c.record(), [&](const rdp::UpstreamRequest& r) {
        const int fd = rdp::connectTcpCancellable("127.0.0.1", gateway.port(), 5000, r.cancelFd);
        char reply = 0;
        if (fd < 0 ||
            ::send(fd, preamble.data(), preamble.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(preamble.size()) ||
            ::recv(fd, &reply, 1, MSG_WAITALL) != 1 || reply != 'K') {
            if (fd >= 0) {
                ::close(fd);
            }
            return -1;
        }
        return fd;
    });
    connect(c);
    EXPECT_GE(gateway.goodPreambles(), 1);
    EXPECT_EQ(gateway.badPreambles(), 0);
    EXPECT_TRUE(server_.waitForLog("Accepted client: macos", 5s));
}

TEST_F(RdpSessionE2E, FrameBufferHoldsTheScreenAndRedrawsWhenItChanges)
{
    EngineConnection c("127.0.0.1", server_.port());
    apiSetRdpClientClientWidthAndHeight(c.handle(), 1024, 768);
    connect(c);

    Frame f = readFrame(c.handle());
    ASSERT_NE(f.buffer, nullptr);
    EXPECT_EQ(f.width, 1024);
    EXPECT_EQ(f.height, 768);
    EXPECT_EQ(f.bytesPerPixel, 4);

    // The shadow server sends frames when its screen changes.
    for (uint32_t colour : {0x2080C0u, 0xC04020u}) {
        const size_t before = c.events().size();
        char name[16];
        std::snprintf(name, sizeof(name), "#%06X", colour);
        ASSERT_EQ(server_.runX({"xsetroot", "-solid", name}), 0);
        EXPECT_TRUE(waitForPixels(c.handle(), colour, 5s))
            << std::hex << readFrame(c.handle()).at(0, 0) << " wanted " << colour;
        const std::vector<RecordedEvent> events = c.events();
        int redraws = 0;
        for (size_t i = before; i < events.size(); ++i) {
            if (events[i].type != EVENT_HANDLE_REDRAW_ACTION) {
                continue;
            }
            ++redraws;
            // View equal to the desktop: the drawn box, one pixel out at the
            // left and top, inside the desktop otherwise.
            const int32_t* r = events[i].rect;
            EXPECT_GE(r[0], -1);
            EXPECT_GE(r[1], -1);
            EXPECT_GT(r[2], 1);
            EXPECT_GT(r[3], 1);
            EXPECT_LE(r[0] + r[2], 1024);
            EXPECT_LE(r[1] + r[3], 768);
        }
        EXPECT_GT(redraws, 0);
    }
}

// A desktop where nothing moves sends no change of its own: its first frame
// must reach the frame buffer soon after each connect, the first and a restart.
TEST_F(RdpSessionE2E, AStaticScreenIsShownAfterConnectingAndAfterARestart)
{
    const uint32_t colour = 0x3070B0;
    ASSERT_EQ(server_.runX({"xsetroot", "-solid", "#3070B0"}), 0);
    EngineConnection c("127.0.0.1", server_.port());
    apiSetRdpClientClientWidthAndHeight(c.handle(), 1024, 768);
    connect(c);
    EXPECT_TRUE(waitForPixels(c.handle(), colour, 3s)) << std::hex << readFrame(c.handle()).at(0, 0);

    c.stop();
    ASSERT_EQ(apiToStartRdp(c.handle()), 1);
    ASSERT_TRUE(c.waitFor(
        [](const std::vector<RecordedEvent>& events) {
            return std::count_if(events.begin(), events.end(),
                                 [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_RESULT; }) >= 2;
        },
        15s))
        << server_.log();
    EXPECT_TRUE(waitForPixels(c.handle(), colour, 3s)) << std::hex << readFrame(c.handle()).at(0, 0);
}

// Runs an X client on the host's display until its output shows what the
// test waits for (`seen`) or a plain build's `plainLimit`, scaled for this
// build and a loaded machine, has passed; every run starts a process, which
// a loaded machine makes slow. Returns the last output.
std::string waitForHostOutput(const ShadowServer& server, const std::vector<std::string>& argv,
                              const std::function<bool(const std::string&)>& seen, std::chrono::milliseconds plainLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + build_slowdown::scaled(plainLimit);
    std::string output;
    for (;;) {
        server.runX(argv, &output);
        if (seen(output) || std::chrono::steady_clock::now() >= deadline) {
            return output;
        }
        std::this_thread::sleep_for(20ms);
    }
}

TEST_F(RdpSessionE2E, PointerAndKeyboardInputReachTheHost)
{
    EngineConnection c("127.0.0.1", server_.port());
    connect(c);

    constexpr uint16_t kPointerMove = 0x0800;
    ASSERT_EQ(apiSendRdpClientMouseEvent(c.handle(), kPointerMove, 321, 234), 1);
    const std::string where = waitForHostOutput(
        server_, {"xdotool", "getmouselocation"},
        [](const std::string& out) { return out.rfind("x:321 y:234 ", 0) == 0; }, 5s);
    EXPECT_EQ(where.substr(0, 12), "x:321 y:234 ");

    // Caps Lock pressed and released on the client turns the host's lock on.
    constexpr uint16_t kCapsLock = 0x3A, kDown = 0x4000, kRelease = 0x8000;
    std::string state;
    server_.runX({"xset", "q"}, &state);
    ASSERT_NE(state.find("Caps Lock:   off"), std::string::npos) << state;
    ASSERT_EQ(apiSendRdpClientKeyboardEvent(c.handle(), kDown, kCapsLock), 1);
    ASSERT_EQ(apiSendRdpClientKeyboardEvent(c.handle(), kRelease, kCapsLock), 1);
    state = waitForHostOutput(
        server_, {"xset", "q"}, [](const std::string& out) { return out.find("Caps Lock:   on") != std::string::npos; },
        5s);
    EXPECT_NE(state.find("Caps Lock:   on"), std::string::npos) << state;

    // Cut to 16 bits: 65536 + 10 is 10.
    ASSERT_EQ(apiSendRdpClientMouseEvent(c.handle(), kPointerMove, static_cast<uint16_t>(65536 + 10), 20), 1);
    c.stop();
    EXPECT_EQ(apiSendRdpClientMouseEvent(c.handle(), kPointerMove, 1, 1), 0);
    EXPECT_EQ(apiSendRdpClientKeyboardEvent(c.handle(), kDown, kCapsLock), 0);
}

TEST_F(RdpSessionE2E, DriveSIsTheOnlyRedirectedDevice)
{
    const std::string disk = scratch_ / "SDisk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
    EngineConnection c("127.0.0.1", server_.port());
    apiSetRdpClientSharedDiskPath(c.handle(), disk.c_str());
    connect(c);

    rdpSettings* settings = c.record()->ContextPtr.load()->settings;
    ASSERT_EQ(settings->DeviceCount, 1u);
    const auto* drive = reinterpret_cast<const RDPDR_DRIVE*>(settings->DeviceArray[0]);
    EXPECT_EQ(drive->Type, static_cast<UINT32>(RDPDR_DTYP_FILESYSTEM));
    EXPECT_STREQ(drive->Name, "S");
    EXPECT_STREQ(drive->Path, disk.c_str());
    EXPECT_FALSE(settings->RedirectDrives);
    EXPECT_FALSE(settings->RedirectClipboard);
    EXPECT_EQ(freerdp_static_channel_collection_find(settings, "cliprdr"), nullptr);
}

} // namespace
