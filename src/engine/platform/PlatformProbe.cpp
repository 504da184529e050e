/*
 * Runs one probe on its own thread. It snapshots the record's identity fields, sends the probe
 * request with the connection's local IPv4 address and parses the answer. It then stamps the
 * answer with the entry and the time taken and offers it to record_request_outcome with the
 * generation it was started with, appending in the given lambda. get_best_cldplatform counts and
 * compares those answers.
 */
#include "engine/platform/PlatformProbe.h"

#include <sys/socket.h>

#include <memory>
#include <new>

#include "engine/core/CalvoraRdp.h"
#include "engine/net/SocketIo.h"
#include "engine/platform/SelectionMessages.h"
#include "engine/platform/SelectionRequest.h"
#include "engine/platform/SelectionTuning.h"

namespace {

ProbeRequest probe_fields(RdpClientObject* record)
{
    // Copied under GLock so the request carries a consistent set even if the record's buffers are
    // rewritten meanwhile.
    CriticalSectionGuard guard(record->GLock);
    ProbeRequest r;
    r.group = record->BufUniqueCldgp;
    r.hostName = record->DeviceHostName;
    r.serial = record->BufSerialNumber;
    r.deviceInfo = record->DeviceInfo;
    return r;
}

} // namespace

void threadproc_callcldsrv(ProbeWork* item)
{
    const std::unique_ptr<ProbeWork> work(item);
    RdpClientObject* record = work->record;
    const uint64_t start = monotonicMs();
    ProbeRequest request = probe_fields(record);

    // The builder runs with the connected socket, so the local address is the one this connection
    // uses; 16 bytes hold the longest dotted IPv4 text and its terminator.
    const RequestBuilder build = [&request](const DialedSocket& s, uint8_t* buffer, size_t capacity) {
        if (s.family == AF_INET) {
            char ip[16] = {};
            if (get_sock_ip_port(s.fd, ip, sizeof(ip), nullptr) != 0) {
                return size_t{0};
            }
            request.localIp = ip;
        } else {
            request.localIp = kPlaceholderLocalIp;
        }
        return build_probe_request(buffer, capacity, request);
    };
    uint8_t reply[kSelectionReplyCapacity];
    uint32_t length = 0;
    int code = run_selection_request(record, "threadproc_callcldsrv", work->address.c_str(), work->port,
                                     work->generation, build, reply, &length);
    tagCLDPLTCONN_ answer = {};
    if (code == 0) {
        code = parse_probe_answer(reply + 4, length, &answer);
    }
    answer.entry = work->entry;
    // Timed from the start of the thread, so elapsedMs includes the snapshot, the dial and the
    // reply, and it is set even when the request failed.
    answer.elapsedMs = static_cast<uint32_t>(monotonicMs() - start);
    record_request_outcome(record, work->generation, code, [&] {
        // An allocation failure drops this answer silently, so it is never counted.
        auto* stored = new (std::nothrow) tagCLDPLTCONN_(answer);
        if (!stored) {
            return;
        }
        tagCLDPLTCONN_** tail = &record->GCldpltconn;
        while (*tail) {
            tail = &(*tail)->next;
        }
        *tail = stored;
    });
}
