/*
 * Carries out the fixture's set-up and tear-down steps: a private scratch folder that also holds
 * the relay's sockets, the fake agent's script with short durations, and a record created through
 * the engine's API, aimed at the fake platform and started. The reverse steps stop the record, the
 * agent and the short durations, and then remove the folder.
 */
#include "agent_session_fixture.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include <filesystem>

#include "engine/rdp/session/RdpSession.h"

void AgentSessionFixture::makeScratch(const std::string& prefix)
{
    // mkdtemp replaces the six X's in place, so the string's own buffer is passed in and then
    // holds the real folder name.
    std::string path = "/tmp/" + prefix + "-XXXXXX";
    // Without a folder of its own the relay would listen in "/sock".
    ASSERT_NE(::mkdtemp(path.data()), nullptr) << "no scratch folder " << path << ": " << std::strerror(errno);
    scratch_ = path;
    rdp::setRelaySocketFolder(scratch_ + "/sock");
}

void AgentSessionFixture::scriptAgent(int rdpPort, peers::AgentScript script)
{
    // false leaves the engine's default RDP start in place instead of the probe, since these cases
    // run against a real server.
    useShortAgentTimes(false);
    useShortSelectionTimes();
    useShortCloudTimes();
    script.rdpPort = static_cast<uint16_t>(rdpPort);
    script.apps = sampleApps();
    agent_.setScript(script);
}

void AgentSessionFixture::startRecord(RdpClientEventCallback onEvent, int width, int height)
{
    apiOnInitLib();
    apiSetRdpClientEventCallback(onEvent);
    apiSetCurScreenWidth(width);
    apiSetCurScreenHeight(height);
    const int64_t h = apiCreateNewRdpClientSettingById();
    record_ = apiGetRdpClientObject(h);
    ASSERT_NE(record_, nullptr);
    apiSetRdpClientBufSerialNumber(h, "SERIAL-7");
    apiSetRdpClientBufUniqueCldgp(h, "group-0");
    apiSetRdpClientDeviceHostName(h, "host-mac");
    apiSetRdpClientDeviceInfo(h, "macOS 14");
    apiSetRdpClientGBufUsr(h, "platform-user");
    apiSetRdpClientGBufPwd(h, "platform-pass");
    apiSetRdpClientClientWidthAndHeight(h, width, height);
    apiSetRdpClientSharedDiskPath(h, scratch_.c_str());
    apiSetRdpClientGCldpltaddr(h, "127.0.0.1", platform_.port());
    apiInitRdpClientGCldappinfoBuf(h);
    // The listen and communication threads start last, once every setting above is on the record.
    apiStartRdpClientListenProc(h, 0, 0);
    apiStartRdpClientToCommunicationThread(h);
}

void AgentSessionFixture::endRecordAndAgent(int timeoutMs)
{
    if (record_) {
        apiToStopRdp(record_->CliIndex);
        EXPECT_TRUE(endConnection(record_, timeoutMs));
    }
    agent_.stop();
    // Restores default durations so the next test does not inherit the short ones.
    agentTuning() = AgentTuning{};
}

void AgentSessionFixture::removeScratch()
{
    unsetenv("QEV_ENGINE_RELAY_FIRST_PORT");
    if (!scratch_.empty()) {
        // The error_code overload keeps a failed removal from throwing inside TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }
}
