// The RDP session against a real RDP server: FreeRDP's shadow server on Xvfb.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/RecordText.h"
#include "engine/rdp/RdpClient.h"
#include "engine/rdp/RdpSession.h"
#include "rdp_e2e_support.h"
#include "rdp_shadow_server.h"

using namespace std::chrono_literals;
using rdptest::EngineConnection;
using rdptest::RecordedEvent;
using rdptest::ShadowServer;

namespace {

const char* kChannelOrder[] = {"rdpdr",   "rdpsnd",  "66D68EC", "7E44265", "D675493",
                               "5D26328", "4A878B1", "84A42FF", "4A878B2"};

std::string scratchFolder() {
    char path[] = "/tmp/rdp-e2e-XXXXXX";
    return ::mkdtemp(path) ? path : "";
}

// The channel names the server listed after "Accepted channels:".
std::vector<std::string> acceptedChannels(const ShadowServer& server) {
    const std::vector<std::string> messages = server.logMessages();
    auto it = std::find(messages.begin(), messages.end(), "Accepted channels:");
    std::vector<std::string> names;
    for (it = it == messages.end() ? it : it + 1;
         it != messages.end() && it->size() > 1 && (*it)[0] == ' '; ++it)
        names.push_back(it->substr(1));
    return names;
}

bool connected(const std::vector<RecordedEvent>& events) {
    return std::any_of(events.begin(), events.end(), [](const RecordedEvent& e) {
        return e.type == EVENT_HANDLE_CON_RESULT;
    });
}

class RdpSessionE2E : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = scratchFolder();
        rdp::setRelaySocketFolder(scratch_ + "/sock");
        ASSERT_TRUE(server_.start()) << server_.error();
    }
    void TearDown() override {
        server_.stop();
        if (!scratch_.empty())
            (void)!std::system(("rm -rf '" + scratch_ + "'").c_str());
    }

    // Connects and waits for the connection result; asserts success.
    void connect(EngineConnection& c) {
        c.start();
        ASSERT_TRUE(c.waitFor(connected, 15s)) << server_.log();
        ASSERT_EQ(apiGetRdpClientConnStatus(c.handle()), CLI_STATUS_CONNECTED) << server_.log();
    }

    std::string scratch_;
    ShadowServer server_;
};

TEST_F(RdpSessionE2E, ConnectsWithFreeRdpEventOrderAndTheServerSeesMacosAndTheChannels) {
    EngineConnection c("127.0.0.1", server_.port());
    connect(c);

    // FreeRDP 2.11 order: start, embed, pre-connect, post-connect, one channel
    // event per static channel, then the result.
    std::vector<int32_t> types = c.eventTypes();
    std::vector<int32_t> expected = {EVENT_HANDLE_CLIENT_START_ACTION,
                                     EVENT_HANDLE_CON_EMBED_WINDOW,
                                     EVENT_HANDLE_CLIENT_VIEW_PRE_CONNECT,
                                     EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT};
    expected.insert(expected.end(), std::size(kChannelOrder), EVENT_HANDLE_CHANNEL_ON_CONNECT);
    expected.push_back(EVENT_HANDLE_CON_RESULT);
    types.erase(std::remove(types.begin(), types.end(), EVENT_HANDLE_REDRAW_ACTION), types.end());
    ASSERT_GE(types.size(), expected.size());
    EXPECT_EQ(std::vector<int32_t>(types.begin(), types.begin() + expected.size()), expected);

    std::vector<std::string> channels;
    for (const auto& e : c.events()) {
        if (e.type == EVENT_HANDLE_CHANNEL_ON_CONNECT)
            channels.push_back(e.channel);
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
    EXPECT_EQ(acceptedChannels(server_), std::vector<std::string>(std::begin(kChannelOrder),
                                                                  std::end(kChannelOrder)));
    EXPECT_NE(log.find("(1024x768@16)"), std::string::npos) << log;
    EXPECT_FALSE(rdp::hostCertificateFingerprint(c.record()).empty());
}

} // namespace
