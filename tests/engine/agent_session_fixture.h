// Fixture part of the end-to-end cases that run a connection the way the
// wrapper makes it: engine -> fake platform -> fake agent -> a real RDP
// server, which the derived fixture owns, starts and stops.
// Threads: the test thread alone calls these; the fakes run their own
// threads behind their own locks, this part takes none.
// Lifetime: the derived fixture's SetUp and TearDown call them in the order
// their comments give, the fakes and the scratch folder end with the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "agent_test_support.h"
#include "engine/api/CalvoraEvents.h"
#include "peers/fake_agent.h"
#include "peers/fake_platform.h"

class AgentSessionFixture : public ::testing::Test {
protected:
    // In SetUp, first (under ASSERT_NO_FATAL_FAILURE): a scratch folder
    // /tmp/<prefix>-XXXXXX holding the relay's sockets; fails the test when
    // none can be made.
    void makeScratch(const std::string& prefix);
    // In SetUp, once the server is up: short durations and the agent's
    // script, which points at the server's port and lists sampleApps().
    void scriptAgent(int rdpPort, peers::AgentScript script = {});
    // Creates the connection as the wrapper does, asking width x height,
    // with its shared disk in the scratch folder, and starts its threads.
    void startRecord(RdpClientEventCallback onEvent, int width, int height);
    // In TearDown, before the server stops: ends the record (within
    // timeoutMs), the agent and the short durations.
    void endRecordAndAgent(int timeoutMs);
    // In TearDown, last: forgets the relay's first port and removes the
    // scratch folder.
    void removeScratch();

    std::string scratch_;
    peers::FakeAgent agent_;
    peers::FakePlatform platform_;
    RdpClientObject* record_ = nullptr;
};
