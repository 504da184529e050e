// The agent thread: waits for the registration, connects, logs on, then
// reads frames, sends the slot's frames and heartbeats, and reconnects every
// 10 s after a network failure, until the connection ends.
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/agent/AgentConnection.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/LoopWake.h"
#include "engine/core/RecordText.h"
#include "engine/net/SendSlot.h"
#include "engine/core/DetachedThread.h"
#include "engine/platform/PlatformDial.h"
#include "engine/platform/SelectionTuning.h"

namespace {

constexpr int32_t kInitialReceiveBuffer = 4096;

enum class Registration { Ready, Failed, Ended };

// Waits for the ids that the cloud connection's registration brings; the
// cloud thread rings as it stores them, so the logon follows at once.
Registration await_registration(RdpClientObject* record, const LoopWakeScope& wake)
{
    const AgentTuning& tuning = agentTuning();
    const uint64_t deadline = monotonicMs() + static_cast<uint64_t>(tuning.registrationSteps) *
                                                  static_cast<uint64_t>(tuning.registrationStepMs);
    for (;;) {
        if (connectionEnded(record)) {
            std::printf("threadproc_communication|1 == g_to_reset, 1.\n");
            return Registration::Ended;
        }
        {
            CriticalSectionGuard guard(record->GLock);
            if (record->GUniqueIdClt > 0 && record->GUniqueIdCld > 0) {
                return Registration::Ready;
            }
            if (record->GSelectFailed.load() != 0) {
                return Registration::Failed;
            }
        }
        const uint64_t now = monotonicMs();
        // No ids in time: the agent may still accept the logon.
        if (now >= deadline) {
            return Registration::Ready;
        }
        const uint64_t left = deadline - now;
        waitSocketOrRing(-1, wake, static_cast<int>(std::min<uint64_t>(left, tuning.registrationStepMs)));
    }
}

void close_agent_socket(RdpClientObject* record)
{
    const int fd = record->GSock.load();
    if (fd >= 0) {
        close_socket(fd);
        record->GSock.store(-1);
    }
}

class AgentLoop {
public:
    AgentLoop(RdpClientObject* record, const LoopWakeScope& wake) : record_(record), wake_(wake) {}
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
                if (!reconnect()) {
                    break;
                }
                continue;
            }
            // A frame queued in the slot rings the wait: it goes out at once.
            const WakeWait woke = waitSocketOrRing(fd, wake_, tuning.loopWaitMs);
            if (woke == WAKE_SOCKET_GONE) {
                break;
            }
            if ((woke == WAKE_FAILED || (woke == WAKE_READABLE && ReplyFromServer(record_, progress_) != 0)) &&
                !reconnect()) {
                break;
            }
            if (connectionEnded(record_)) {
                break;
            }
            const int current = record_->GSock.load();
            if (current >= 0 && send_pending_slot(record_, SendSlot::Agent, current) == SLOT_SEND_FAILED &&
                !reconnect()) {
                break;
            }
            if (monotonicMs() - lastBeat > static_cast<uint64_t>(tuning.heartbeatMs)) {
                Heartbeat(record_);
                lastBeat = monotonicMs();
            }
        }
        if (record_->GToExit.load() != 2 && connectionEnded(record_)) {
            std::printf("threadproc_communication|1 == g_to_reset, 2.\n");
        }
    }

private:
    // Reconnects; before any logon reply the logon goes out again, first of
    // all frames, since an agent that never saw it would never answer.
    bool reconnect()
    {
        if (connectionEnded(record_) || ToReconnect(record_) == 0) {
            return false;
        }
        if (!progress_.logonAnswered && !logon_.empty()) {
            record_->GInSending.store(0, std::memory_order_release);
            queue_slot_frame(record_, SendSlot::Agent, logon_.data(), logon_.size(), agentTuning().slotStepMs);
        }
        return true;
    }

    RdpClientObject* record_;
    const LoopWakeScope& wake_;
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
        if (!pauseUnlessEnded(record, agentTuning().reconnectPauseMs)) {
            return 0;
        }
        if (ConnectServer(record) == 0) {
            return 1;
        }
        if (connectionEnded(record)) {
            return 0;
        }
    }
}

int threadproc_communication(RdpClientObject* record)
{
    RecordThreadScope running(record);
    pthread_setname_np(pthread_self(), "rdp-agent");
    if (!record->GRcvBuf) {
        record->GRcvBuf = static_cast<uint8_t*>(std::calloc(kInitialReceiveBuffer, 1));
        if (!record->GRcvBuf) {
            return 0;
        }
        record->GRcvBufSize = kInitialReceiveBuffer;
    }
    const LoopWakeScope wake(record, RecordLoop::Agent);
    if (await_registration(record, wake) == Registration::Ready) {
        AgentLoop loop(record, wake);
        loop.run();
    }
    close_agent_socket(record);
    return 0;
}
