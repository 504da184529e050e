/*
 * Runs a record's cloud connection on its own thread. threadproc_communication_cld dials the
 * platform, checks the peer and notes the local address. run_cloud_loop then queues the
 * registration and waits on the socket or the send-slot ring; it handles each reply, sends what is
 * pending in the cloud slot and queues heartbeats. A registration reply stores the ids under
 * GLock, rings the agent loop and, when GDesSvrIp is set, picks a connection type and reports it.
 * SetConnType, SendUserName and CltHeartbeat each start a short thread that builds one frame from
 * the record under GLock and queues it for the loop to send.
 */
#include "engine/cloud/CloudConnection.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "build_settings.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/cloud/CloudMessages.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/LoopWake.h"
#include "engine/core/RecordText.h"
#include "engine/net/PeerCheck.h"
#include "engine/net/ProtocolConstants.h"
#include "engine/net/SendSlot.h"
#include "engine/net/SocketIo.h"
#include "engine/core/DetachedThread.h"
#include "engine/platform/PlatformDial.h"
#include "engine/platform/PlatformProbe.h"
#include "engine/platform/PlatformSelection.h"
#include "engine/platform/SelectionTuning.h"

namespace {

constexpr int kConnectAttempts = 4;
constexpr int kSocketBufferSize = 64240;
constexpr size_t kReplyCapacity = 16384;
// Local port noted, together with the placeholder address, when the socket is not IPv4.
constexpr uint16_t kNonIpv4LocalPort = 6688;
// GConnType values chosen from the platform flags in process_cltadd_rep.
constexpr int32_t kConnType3 = 3;
constexpr int32_t kConnType4 = 4;

enum SenderKind { SEND_HEARTBEAT = 1, SEND_CONN_TYPE = 2, SEND_USER_NAME = 3 };

// Allocated by start_sender; the sender thread owns it and frees it through unique_ptr.
struct SenderWork {
    SenderKind kind;
    RdpClientObject* record;
};

// These are the same ends that run_cloud_loop checks. They are tested once after dialing, so a
// shutdown or reset during the dial skips the loop.
bool connection_over(RdpClientObject* record)
{
    return record->GToExit.load() == 2 || record->GToReset.load() == 1;
}

// Builds the frame of a short sender thread; 0 when there is nothing to send.
size_t build_sender_frame(RdpClientObject* record, SenderKind kind, const std::string& serial, uint8_t* frame,
                          size_t capacity)
{
    // The whole build runs under GLock, so the ids, the type and the user names are read as one
    // set.
    CriticalSectionGuard guard(record->GLock);
    switch (kind) {
    case SEND_HEARTBEAT:
        // Before registration there is no id to keep alive.
        if (record->GUniqueIdClt == 0) {
            return 0;
        }
        return build_heartbeat(frame, capacity, record->GUniqueIdClt);
    case SEND_CONN_TYPE:
        return build_conn_type(frame, capacity, record->GUniqueIdClt, record->GConnType);
    case SEND_USER_NAME:
        // GClnttype 0 sends GBufUsr as it is. Any other value composes the public text, keeps it
        // in GBufUsrShow and sends that instead.
        if (record->GClnttype == 0) {
            return build_user_name(frame, capacity, serial, record->GBufUsr);
        }
        copyText(record->GBufUsrShow,
                 public_user_name(record->GBufUsr, record->BufUsrName, record->BufPrdUsrId).c_str());
        return build_user_name(frame, capacity, serial, record->GBufUsrShow);
    }
    return 0;
}

// When isinsendingcld answers nonzero, the thread ends without building a frame, so this
// heartbeat, type or name is not sent.
void threadproc_snd_cld(SenderWork* item)
{
    const std::unique_ptr<SenderWork> work(item);
    RdpClientObject* record = work->record;
    const std::string serial = readRecordTextLocked(record, record->BufSerialNumber);
    const int step = cloudTuning().slotStepMs;
    if (isinsendingcld(record, step) != 0) {
        return;
    }
    uint8_t frame[RDP_SNDBUF_SIZE];
    const size_t length = build_sender_frame(record, work->kind, serial, frame, sizeof(frame));
    if (length > 0) {
        queue_slot_frame(record, SendSlot::Cloud, frame, length, step);
    }
}

// Always returns 0, even when allocation or the thread start fails. Only when start_holding fails
// is the work freed here; otherwise the thread owns it.
int start_sender(RdpClientObject* record, SenderKind kind, const char* who)
{
    auto* work = new (std::nothrow) SenderWork{kind, record};
    if (!work) {
        std::printf("calvora.rdp\n[FATAL] calloc failed in %s \n", who);
        return 0;
    }
    if (!start_holding(record, [work] { threadproc_snd_cld(work); })) {
        delete work;
    }
    return 0;
}

void process_cltadd_rep(RdpClientObject* record, FrameReader& r)
{
    const RegistrationReply reply = parse_registration_reply(r);
    bool gatewayMode;
    {
        CriticalSectionGuard guard(record->GLock);
        record->GUniqueIdClt = reply.clientId;
        record->GUniqueIdCld = reply.cloudId;
        if (record->GCloudmode == 1) {
            copyText(record->GPrx2Ip, reply.secondProxy);
            // atoi gives 0 for a non-numeric setting, and the cast keeps 16 bits, so 70000 becomes
            // 4464.
            record->GPrx2Port = static_cast<uint16_t>(std::atoi(QEV_SETTING(QEV_ENGINE_PROXY_PORT).c_str()));
        }
        gatewayMode = record->GDesSvrIp[0] != '\0';
        if (gatewayMode) {
            const uint32_t flags = record->GCldpltFlags;
            // Either type-3 flag takes precedence over the type-4 flag; when no flag is set,
            // GConnType keeps its earlier value.
            if (flags & (PLATFORM_FLAG_CONN_TYPE_3A | PLATFORM_FLAG_CONN_TYPE_3B)) {
                record->GConnType = kConnType3;
            } else if (flags & PLATFORM_FLAG_CONN_TYPE_4) {
                record->GConnType = kConnType4;
            }
        }
    }
    std::printf("calvora.rdp\nregistered, client id %d, cloud id %d.\n", reply.clientId, reply.cloudId);
    // The agent thread waits for these ids.
    ringLoop(record, RecordLoop::Agent);
    // In relay mode the first relay connection reports the type itself.
    if (gatewayMode) {
        // Called after the lock is released; the sender thread reads GConnType under GLock itself.
        SetConnType(record);
    }
}

// Acts only on the forced exit; every other sub-command is ignored. An empty text is replaced by
// the default for GCloudmode before the event is raised with its byte length.
void process_cltcmd_req(RdpClientObject* record, FrameReader& r)
{
    PlatformCommand command = parse_platform_command(r);
    if (command.subCommand != kCommandForcedExit) {
        return;
    }
    if (command.text[0] == '\0') {
        copyText(command.text, forced_exit_default_text(record->GCloudmode));
    }
    std::printf("calvora.rdp\nforced exit by the platform.\n");
    CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_OTHER_MESSAGE, 0, 0, command.text,
                                     static_cast<int64_t>(std::strlen(command.text)), nullptr);
}

// Notes the socket's local address for the registration; false when it
// cannot be read.
bool note_local_address(RdpClientObject* record, const DialedSocket& socket)
{
    // A non-IPv4 socket always succeeds with the placeholder address and the fixed port. IPv4
    // fails when get_sock_ip_port answers nonzero.
    CriticalSectionGuard guard(record->GLock);
    if (socket.family != AF_INET) {
        copyText(record->GLocalIp, kPlaceholderLocalIp);
        record->GLocalPort = kNonIpv4LocalPort;
        return true;
    }
    return get_sock_ip_port(socket.fd, record->GLocalIp, sizeof(record->GLocalIp), &record->GLocalPort) == 0;
}

// Connects, makes the peer check and notes the local address; the socket
// (also in GCldSock), or -1 when the connection could not be made.
int connect_cloud(RdpClientObject* record)
{
    // Address and port are copied under the lock so the dial can run without it; the port keeps
    // only 16 bits.
    std::string platform;
    uint16_t port;
    {
        CriticalSectionGuard guard(record->GLock);
        platform = record->GCldpltIp;
        port = static_cast<uint16_t>(record->GCldpltPort);
    }
    const CloudTuning& tuning = cloudTuning();
    DialOptions options;
    options.attempts = kConnectAttempts;
    options.pauseMs = tuning.connectPauseMs;
    options.connectTimeoutMs = tuning.connectTimeoutMs;
    options.noDelay = true;
    options.bufferSize = kSocketBufferSize;
    // The dial publishes the socket in GCldSock, which is why every later failure path stores -1
    // there again.
    options.publish = &record->GCldSock;
    DialedSocket socket;
    const DialResult dialed = dial_platform(record, platform.c_str(), port, options, &socket);
    if (dialed != DIAL_OK) {
        std::printf("calvora.rdp\ncloud connection to %s:%u failed (%d).\n", platform.c_str(), port, dialed);
        return -1;
    }
    if (tcp_sec_verify(socket.fd) != PEER_CHECK_OK || !note_local_address(record, socket)) {
        std::printf("calvora.rdp\ncloud connection to %s:%u: no peer check or local address.\n", platform.c_str(),
                    port);
        close_socket(socket.fd);
        record->GCldSock.store(-1);
        return -1;
    }
    return socket.fd;
}

void run_cloud_loop(RdpClientObject* record, int fd, const LoopWakeScope& wake)
{
    const CloudTuning& tuning = cloudTuning();
    // CltAddRequest answers 10 when the slot stayed busy, which leaves registrationQueued false
    // for the retry below.
    bool registrationQueued = CltAddRequest(record) == 0;
    uint64_t lastBeat = monotonicMs();
    while (record->GToExit.load() != 2) {
        if (record->GToReset.load() == 1) {
            break;
        }
        // A frame queued in the slot rings the wait: it goes out at once.
        const WakeWait woke = waitSocketOrRing(fd, wake, tuning.loopWaitMs);
        if (woke == WAKE_FAILED) {
            break;
        }
        // A socket that is gone is read too, so the failed read ends the loop instead of spinning.
        if ((woke == WAKE_READABLE || woke == WAKE_SOCKET_GONE) && ReplyFromCloud(record, fd) != 0) {
            std::printf("calvora.rdp\n*** RecvData failed %d \n", errno);
            break;
        }
        // A registration dropped for a busy slot is queued again as soon
        // as the slot is free: without it the connection never gets its ids.
        if (!registrationQueued && record->GInSendingCld.load() == 0) {
            registrationQueued = CltAddRequest(record) == 0;
        }
        if (send_pending_slot(record, SendSlot::Cloud, fd) == SLOT_SEND_FAILED) {
            break;
        }
        // With heartbeatMs at 5000, a heartbeat starts once more than 5000 ms have passed.
        // lastBeat is reset when the sender starts, not when its frame is sent.
        if (monotonicMs() - lastBeat > static_cast<uint64_t>(tuning.heartbeatMs)) {
            CltHeartbeat(record);
            lastBeat = monotonicMs();
        }
    }
}

} // namespace

CloudTuning& cloudTuning()
{
    // Built on first call; the same object is returned on every call.
    static CloudTuning tuning;
    return tuning;
}

int startCloudConnection(RdpClientObject* record)
{
    // start_counted's true becomes 0 and its false becomes 1.
    return start_counted(record, [record] { threadproc_communication_cld(record); }) ? 0 : 1;
}

void threadproc_communication_cld(RdpClientObject* record)
{
    // Before the registration is queued, so that no frame misses the ring.
    const LoopWakeScope wake(record, RecordLoop::Cloud);
    const int fd = connect_cloud(record);
    if (fd < 0) {
        return;
    }
    if (!connection_over(record)) {
        run_cloud_loop(record, fd, wake);
    }
    // Reached whether the loop ran or was skipped, so the socket is closed and GCldSock cleared on
    // every path past the dial.
    close_socket(fd);
    record->GCldSock.store(-1);
}

int CltAddRequest(RdpClientObject* record)
{
    uint8_t frame[RDP_SNDBUF_SIZE];
    size_t length;
    {
        // The request copies the record's texts under the lock; the frame is queued only after the
        // lock is released.
        CriticalSectionGuard guard(record->GLock);
        RegistrationRequest r;
        r.serial = record->BufSerialNumber;
        r.group = record->BufUniqueCldgp;
        r.localIp = record->GLocalIp;
        r.localPort = record->GLocalPort;
        length = build_registration_request(frame, sizeof(frame), r);
    }
    return queue_slot_frame(record, SendSlot::Cloud, frame, length, cloudTuning().slotStepMs);
}

int SetConnType(RdpClientObject* record)
{
    return start_sender(record, SEND_CONN_TYPE, "SetConnType");
}
int SendUserName(RdpClientObject* record)
{
    return start_sender(record, SEND_USER_NAME, "SendUserName");
}
int CltHeartbeat(RdpClientObject* record)
{
    return start_sender(record, SEND_HEARTBEAT, "CltHeartbeat");
}

// The reply buffer starts zeroed. The command is read as a u16 starting 4 bytes in, and unknown
// commands are dropped while still returning 0.
int ReplyFromCloud(RdpClientObject* record, int fd)
{
    uint8_t buffer[kReplyCapacity] = {};
    uint32_t length = 0;
    if (RecvData(fd, buffer, sizeof(buffer), &length) != 0) {
        return 1;
    }
    FrameReader r = frame_reader(buffer + 4, length);
    switch (read_ushort(r)) {
    case protocol::CMD_CLOUD_REGISTER_REPLY:
        process_cltadd_rep(record, r);
        break;
    case protocol::CMD_CLOUD_USER:
        process_cltcmd_req(record, r);
        break;
    default:
        break;
    }
    return 0;
}
