// The agent thread: waits for the registration, connects, logs on, then
// reads frames, sends the slot's frames and heartbeats, and reconnects every
// 10 s after a network failure, until the connection ends.
#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/agent/AgentConnection.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/RecordText.h"
#include "engine/net/SendSlot.h"
#include "engine/platform/DetachedThread.h"
#include "engine/platform/PlatformDial.h"
#include "engine/platform/SelectionTuning.h"

namespace {

constexpr int32_t kInitialReceiveBuffer = 4096;

enum class Registration { Ready, Failed, Ended };

Registration await_registration(RdpClientObject* record)
{
    const AgentTuning& tuning = agentTuning();
    for (int turn = 0; turn < tuning.registrationSteps; ++turn) {
        if (!pauseUnlessEnded(record, tuning.registrationStepMs)) {
            std::printf("threadproc_communication|1 == g_to_reset, 1.\n");
            return Registration::Ended;
        }
        CriticalSectionGuard guard(record->GLock);
        if (record->GUniqueIdClt > 0 && record->GUniqueIdCld > 0)
            return Registration::Ready;
        if (record->GSelectFailed.load() != 0)
            return Registration::Failed;
    }
    // No ids in time: the agent may still accept the logon.
    return Registration::Ready;
}

void close_agent_socket(RdpClientObject* record)
{
    const int fd = record->GSock.load();
    if (fd >= 0) {
        close_socket(fd);
        record->GSock.store(-1);
    }
}

// 1 readable, 0 not yet, -1 the socket is gone, -2 another wait failure.
int wait_readable(int fd, int timeoutMs)
{
    struct pollfd p = {fd, POLLIN, 0};
    const int n = poll(&p, 1, timeoutMs);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN || errno == EINPROGRESS ? 0 : -2;
    if (n > 0 && (p.revents & POLLNVAL))
        return -1;
    return n > 0 ? 1 : 0;
}

class AgentLoop {
public:
    explicit AgentLoop(RdpClientObject* record) : record_(record) {}
    ~AgentLoop() { wipeBytes(logon_.data(), logon_.size()); }

    void run()
    {
        ConnectServer(record_);
        LogonRequest(record_, &logon_);
        wipeRdpClientDeskPassword(record_);
        uint64_t lastBeat = monotonicMs();
        const AgentTuning& tuning = agentTuning();
        while (!connectionEnded(record_)) {
            const int fd = record_->GSock.load();
            // A failed connect leaves no socket to wait on.
            if (fd < 0) {
                if (!reconnect())
                    break;
                continue;
            }
            const int readable = wait_readable(fd, tuning.loopWaitMs);
            if (readable == -1)
                break;
            if ((readable == -2 || (readable == 1 && ReplyFromServer(record_, progress_) != 0)) && !reconnect())
                break;
            if (connectionEnded(record_))
                break;
            const int current = record_->GSock.load();
            if (current >= 0 && send_pending_slot(record_, SendSlot::Agent, current) == SLOT_SEND_FAILED &&
                !reconnect())
                break;
            if (monotonicMs() - lastBeat > static_cast<uint64_t>(tuning.heartbeatMs)) {
                Heartbeat(record_);
                lastBeat = monotonicMs();
            }
        }
        if (record_->GToExit.load() != 2 && connectionEnded(record_))
            std::printf("threadproc_communication|1 == g_to_reset, 2.\n");
    }

private:
    // Reconnects; before any logon reply the logon goes out again, first of
    // all frames, since an agent that never saw it would never answer.
    bool reconnect()
    {
        if (connectionEnded(record_) || ToReconnect(record_) == 0)
            return false;
        if (!progress_.logonAnswered && !logon_.empty()) {
            record_->GInSending.store(0, std::memory_order_release);
            queue_slot_frame(record_, SendSlot::Agent, logon_.data(), logon_.size(), agentTuning().slotStepMs);
        }
        return true;
    }

    RdpClientObject* record_;
    AgentProgress progress_;
    std::vector<uint8_t> logon_;
};

} // namespace

AgentTuning& agentTuning()
{
    static AgentTuning tuning;
    return tuning;
}

int startRdpClientToCommunicationThread(RdpClientObject* record)
{
    return start_holding(record, [record] { threadproc_communication(record); }) ? 0 : 1;
}

int ToReconnect(RdpClientObject* record)
{
    close_agent_socket(record);
    for (;;) {
        if (!pauseUnlessEnded(record, agentTuning().reconnectPauseMs))
            return 0;
        if (ConnectServer(record) == 0)
            return 1;
        if (connectionEnded(record))
            return 0;
    }
}

int threadproc_communication(RdpClientObject* record)
{
    RecordThreadScope running(record);
    pthread_setname_np(pthread_self(), "rdp-agent");
    if (!record->GRcvBuf) {
        record->GRcvBuf = static_cast<uint8_t*>(std::calloc(kInitialReceiveBuffer, 1));
        if (!record->GRcvBuf)
            return 0;
        record->GRcvBufSize = kInitialReceiveBuffer;
    }
    if (await_registration(record) == Registration::Ready) {
        AgentLoop loop(record);
        loop.run();
    }
    close_agent_socket(record);
    return 0;
}
