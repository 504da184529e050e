/*
 * Plans and performs proxy hops for a record's connection. SetPrxSrv stores a first proxy in the
 * record under GLock, and proxy_bgn resolves it so that the caller connects there instead of to
 * the target. After the connect, proxy_end runs proxy_end_ex for each configured hop: a peer check
 * followed by a 20-byte frame 107 on the same socket. The proxy fields are read as snapshots under
 * GLock, so each hop sees an address and port that were written together.
 */
#include "engine/net/ProxyHop.h"

#include <arpa/inet.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/RecordText.h"
#include "engine/net/Framing.h"
#include "engine/net/PeerCheck.h"
#include "engine/net/ProtocolConstants.h"
#include "engine/net/SocketIo.h"

namespace {

struct Hop {
    std::string ip;
    uint16_t port = 0;
    // A hop with an empty address or port 0 counts as absent. SetPrxSrv's port parsing can yield 0
    // this way.
    bool set() const { return !ip.empty() && port != 0; }
};

Hop first_proxy(RdpClientObject* record)
{
    // Copied under GLock so that the address and port come from the same SetPrxSrv write.
    CriticalSectionGuard guard(record->GLock);
    return Hop{record->GPrxIp, record->GPrxPort};
}

Hop second_proxy(RdpClientObject* record)
{
    CriticalSectionGuard guard(record->GLock);
    return Hop{record->GPrx2Ip, record->GPrx2Port};
}

std::vector<std::string> split_addresses(const std::string& list)
{
    std::vector<std::string> out;
    std::stringstream in(list);
    std::string item;
    // Empty items are dropped, so "a,,b," yields a and b.
    while (std::getline(in, item, ',')) {
        if (!item.empty()) {
            out.push_back(item);
        }
    }
    return out;
}

} // namespace

size_t build_hop_frame(uint8_t* out, size_t capacity, const char* nextHop, uint16_t port)
{
    FrameWriter w = frame_begin(out, capacity);
    write_short(w, protocol::CMD_HOP);
    // 4 + 2 + 8 + 4 + 2 bytes make the 20 of kHopFrameLength.
    write_int64(w, 0);
    write_ipv4(w, nextHop);
    write_short(w, port);
    return frame_end(w);
}

int proxy_bgn(RdpClientObject* record, const struct addrinfo* hints, struct addrinfo** result, int* error)
{
    const Hop hop = first_proxy(record);
    if (!hop.set()) {
        return 0;
    }
    const std::string service = std::to_string(hop.port);
    // The function returns 1 even when the resolver fails, so the caller must read *error.
    const int rc = getaddrinfo(hop.ip.c_str(), service.c_str(), hints, result);
    if (error) {
        *error = rc;
    }
    return 1;
}

int proxy_end_ex(int fd, const char* nextHop, uint16_t port)
{
    if (tcp_sec_verify(fd) != PEER_CHECK_OK) {
        return 2;
    }
    uint8_t frame[kHopFrameLength];
    const size_t length = build_hop_frame(frame, sizeof(frame), nextHop, port);
    return send_data(fd, frame, length) == 0 ? 0 : 1;
}

int proxy_end(RdpClientObject* record, int fd, const char* target, uint16_t targetPort)
{
    const Hop first = first_proxy(record);
    const Hop second = second_proxy(record);
    int last = 0;
    if (first.set()) {
        last = proxy_end_ex(fd, target, targetPort);
    }
    // With no first proxy, fd reaches the target directly, and the target is asked to forward to
    // the second proxy. A failed first hop (1 or 2) skips the second hop and is returned.
    if (last == 0 && second.set()) {
        last = proxy_end_ex(fd, second.ip.c_str(), second.port);
    }
    return last;
}

void SetPrxSrv(RdpClientObject* record, const char* target)
{
    struct in_addr addr = {};
    // inet_pton gives network order and IsInternalIp wants host order. A null target or one that
    // is not IPv4 counts as public.
    const bool internal = target && inet_pton(AF_INET, target, &addr) == 1 && IsInternalIp(ntohl(addr.s_addr));
    std::string chosen;
    if (internal) {
        chosen = QEV_SETTING(QEV_ENGINE_PROXY_PRIVATE_TEST_ADDR);
    } else {
        const std::vector<std::string> pool = split_addresses(QEV_SETTING(QEV_ENGINE_PROXY_PUBLIC_ADDRS));
        if (!pool.empty()) {
            std::random_device device;
            // Each address in the pool is equally likely.
            chosen = pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(device)];
        }
    }
    if (chosen.empty()) {
        return;
    }
    // Text that atoi cannot read gives 0, which leaves the hop unset.
    const int port = std::atoi(QEV_SETTING(QEV_ENGINE_PROXY_PORT).c_str());
    CriticalSectionGuard guard(record->GLock);
    copyText(record->GPrxIp, chosen.c_str());
    record->GPrxPort = static_cast<uint16_t>(port);
}
