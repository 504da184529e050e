#include "app/startup/SocketDiagnostics.h"

#include "app/files/UniqueFd.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

namespace socket_diagnostics {

namespace {

// The kernel answers at once; this only bounds a kernel that never does.
constexpr suseconds_t kAnswerWaitMicroseconds = 200 * 1000;

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// The remote end 0.0.0.0:0 names no connection: the kernel then finds the
// socket listening on the local end, as it does for an incoming connection.
Request requestFor(uint16_t localPort, uint16_t remotePort, uint32_t remoteAddress)
{
    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;
    request.body.id.idiag_sport = htons(localPort);
    request.body.id.idiag_dport = htons(remotePort);
    request.body.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    request.body.id.idiag_dst[0] = remoteAddress;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

// NLMSG_OK with its last comparison written out: the length left stays an
// int, since NLMSG_NEXT takes a padded message off it and may take it below
// zero, and is compared as unsigned only once it is known to hold a header.
bool holdsMessage(const nlmsghdr* message, int size)
{
    return size >= static_cast<int>(sizeof(nlmsghdr)) && message->nlmsg_len >= sizeof(nlmsghdr) &&
           message->nlmsg_len <= static_cast<unsigned int>(size);
}

Answer readAnswer(const char* data, int size)
{
    Answer answer;
    for (auto* message = reinterpret_cast<const nlmsghdr*>(data); holdsMessage(message, size);
         message = NLMSG_NEXT(message, size)) {
        if (message->nlmsg_type == NLMSG_ERROR) {
            if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
                return answer;
            }
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            answer.outcome = error->error == -ENOENT ? Outcome::NoSuchConnection : Outcome::Unavailable;
            return answer;
        }
        if (message->nlmsg_type == SOCK_DIAG_BY_FAMILY && message->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* facts = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
            answer.outcome = Outcome::Found;
            answer.facts.state = facts->idiag_state;
            answer.facts.uid = facts->idiag_uid;
            answer.facts.inode = facts->idiag_inode;
            return answer;
        }
    }
    return answer;
}

Answer ask(const Request& request)
{
    const UniqueFd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!socket.valid()) {
        return {};
    }
    const timeval wait{0, kAnswerWaitMicroseconds};
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        return {};
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
        return {};
    }
    alignas(nlmsghdr) char buffer[8192];
    ssize_t received = 0;
    do {
        received = ::recv(socket.get(), buffer, sizeof buffer, 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) {
        return {};
    }
    return readAnswer(buffer, static_cast<int>(received));
}

} // namespace

Answer loopbackConnection(uint16_t localPort, uint16_t remotePort)
{
    return ask(requestFor(localPort, remotePort, htonl(INADDR_LOOPBACK)));
}

Answer loopbackListener(uint16_t port)
{
    return ask(requestFor(port, 0, htonl(INADDR_ANY)));
}

} // namespace socket_diagnostics
