// libFuzzer target over what decodes the host agent's bytes: the frame
// reader (through a socket pair, as the agent thread reads them, with its
// growing buffer) and the parsers of the logon reply, the application list
// and the icon reply; plus the relay's target frame.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/agent/AgentFrameReader.h"
#include "engine/agent/AgentMessages.h"
#include "engine/relay/RelayMessages.h"

namespace {

void parseFrame(const uint8_t* body, uint32_t length)
{
    const uint16_t command = static_cast<uint16_t>(body[0] | body[1] << 8);
    switch (command) {
    case 267: {
        LogonReplyFields f;
        parse_logon_reply(body, length, &f);
        break;
    }
    case 263: {
        AppListReader r = app_list_reader(body, length);
        AppRecord a;
        while (next_app_record(r, &a)) {
            if (r.cur > r.end) {
                __builtin_trap();
            }
        }
        break;
    }
    case 265: {
        IconReply icon;
        if (parse_icon_reply(body, length, &icon) && icon.bytes + icon.length > body + length) {
            __builtin_trap();
        }
        break;
    }
    default:
        parse_relay_target(body, length);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return 0;
    }
    if (size > 0 && send(fds[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    shutdown(fds[1], SHUT_WR);
    AgentReceiveBuffer buffer{nullptr, 0};
    for (;;) {
        uint32_t length = 0;
        const AgentFrameRead read = read_agent_frame(fds[0], buffer, &length);
        if (read == AGENT_FRAME_FAILED) {
            break;
        }
        if (read == AGENT_FRAME_READ) {
            if (static_cast<uint64_t>(length) + 4 > static_cast<uint64_t>(buffer.capacity)) {
                __builtin_trap();
            }
            parseFrame(buffer.bytes + 4, length);
        }
    }
    std::free(buffer.bytes);
    close(fds[0]);
    close(fds[1]);
    return 0;
}
