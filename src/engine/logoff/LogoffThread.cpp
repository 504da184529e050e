#include "engine/logoff/LogoffThread.h"

#include <sys/socket.h>

#include <cstdio>
#include <string>

#include <freerdp/client.h>
#include <winpr/synch.h>

#include "engine/agent/AgentMessages.h"
#include "engine/channels/ControlRequests.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/EngineModules.h"
#include "engine/net/SendSlot.h"
#include "engine/core/DetachedThread.h"
#include "engine/rdp/session/LiveContexts.h"
#include "engine/rdp/session/RdpClient.h"

namespace {

constexpr size_t kLogoffFrameCapacity = 64;

// Claims the log-off for this thread; false for a duplicate.
bool claimLogoffThread(RdpClientObject* record)
{
    CriticalSectionGuard guard(g_client_free_lock);
    if (record->GLogoffStarted == 1 || record->GToExit.load() == 1) {
        return false;
    }
    record->GLogoffStarted = 1;
    return true;
}

void sendLogoffToAgent(RdpClientObject* record)
{
    const std::string user = readRecordTextLocked(record, record->GBufUsr);
    uint8_t frame[kLogoffFrameCapacity];
    const size_t length = build_agent_logoff(frame, sizeof(frame), user.c_str());
    std::printf("calvora.rdp\n===send logoff g_buf_usr %s 268, buffer Len %d \r\n", user.c_str(),
                static_cast<int>(length));
    const int fd = record->GSock.load();
    if (fd != -1 && length > 0) {
        send_agent_frame(record, fd, frame, length);
    }
}

void stopRdpClient(RdpClientObject* record)
{
    rdp::withLiveContext(record->ContextPtr.load(), [](rdpContext* context) {
        freerdp_client_stop(context);
        return true;
    });
}

// Sleeps up to `checks` pauses of `stepMs` while `waiting` holds.
template <typename Waiting>
void waitWhile(int checks, int stepMs, Waiting waiting)
{
    for (int i = 0; i < checks && waiting(); ++i) {
        Sleep(static_cast<DWORD>(stepMs));
    }
}

bool sessionPortKnown(RdpClientObject* record)
{
    CriticalSectionGuard guard(record->GLock);
    return record->GSessionPort != 0;
}

bool cloudOrListenerOpen(RdpClientObject* record)
{
    return record->GListenSock.load() != -1 || record->GCldSock.load() != -1;
}

} // namespace

LogoffTuning& logoffTuning()
{
    static LogoffTuning tuning;
    return tuning;
}

int threadproc_logoff(RdpClientObject* record)
{
    if (!claimLogoffThread(record)) {
        return 0;
    }
    std::printf("calvora.rdp\n===threadproc_logoff===\r\n");
    record->GToExit.store(1);
    // The control channel's request goes first and gets a moment on the
    // wire: the agent's confirmation of 268 ends the relay that carries the
    // RDP connection. The two travel on different connections, so the host
    // could never rely on their order.
    const LogoffTuning& tuning = logoffTuning();
    if (Logoff(record) == 0) {
        Sleep(static_cast<DWORD>(tuning.channelGraceMs));
    }
    sendLogoffToAgent(record);
    stopRdpClient(record);
    // From here the RDP connection ends because of the log-off (the host's
    // confirmation ends the relay under it), not because it failed.
    rdp::expectRdpClientEnd(record);

    // Only a host that has answered the logon can confirm the log-off.
    if (sessionPortKnown(record)) {
        waitWhile(tuning.confirmChecks, tuning.confirmStepMs, [record] { return record->GToExit.load() != 2; });
    }
    // Whether or not the host confirmed: every loop of the connection ends.
    record->GToExit.store(2);
    markConnectionEnded(record);
    waitWhile(tuning.socketChecks, tuning.socketStepMs, [record] { return cloudOrListenerOpen(record); });
    for (std::atomic<int32_t>* sock : {&record->GListenSock, &record->GCldSock}) {
        const int fd = sock->load();
        if (fd != -1) {
            shutdown(fd, SHUT_RDWR);
        }
    }
    // The RDP connection would otherwise stay up until the host drops it.
    rdp::endRdpClientConnection(record);
    wipeRdpClientSecrets(record);
    return 0;
}

int setRdpClientLogOffAction(RdpClientObject* record)
{
    if (!record || !record->ContextPtr.load()) {
        return 1;
    }
    return start_holding(record, [record] { threadproc_logoff(record); }) ? 0 : 1;
}
