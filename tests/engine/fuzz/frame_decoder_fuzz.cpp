// libFuzzer target over everything that decodes platform bytes: the frame
// receiver (through a socket pair, as the engine reads them), the field
// readers driven by an input-chosen script, and the peer check's challenge.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/net/Framing.h"
#include "engine/net/PeerCheck.h"
#include "engine/net/SocketIo.h"

namespace {

// Sends the input into one end of a socket pair, closes it and lets `read`
// consume the other end.
template <typename Read>
void throughSocket(const uint8_t* data, size_t size, Read read)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return;
    }
    if (size > 0 && send(fds[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    shutdown(fds[1], SHUT_WR);
    read(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

void readFields(const uint8_t* script, size_t scriptLength, const uint8_t* body, size_t length)
{
    FrameReader r = frame_reader(body, length);
    char text[32];
    char ip[16];
    for (size_t i = 0; i < scriptLength && frame_remaining(r) > 0; ++i) {
        switch (script[i] % 7) {
        case 0:
            read_byte(r);
            break;
        case 1:
            read_short(r);
            break;
        case 2:
            read_ushort(r);
            break;
        case 3:
            read_int(r);
            break;
        case 4:
            read_int64(r);
            break;
        case 5:
            read_string(r, text, 1 + script[i] % sizeof(text));
            break;
        default:
            read_ipv4(r, ip, sizeof(ip));
            break;
        }
        if (r.cur > r.end) {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Frames as a stream: read until the receiver gives up.
    throughSocket(data, size, [](int fd) {
        uint8_t buffer[1024];
        uint32_t n = 0;
        for (int frames = 0; frames < 64 && RecvData(fd, buffer, sizeof(buffer), &n, 0) == 0; ++frames) {
            if (n + 4 > sizeof(buffer)) {
                __builtin_trap();
            }
            // A frame body, read by a script taken from its own first bytes.
            const size_t scriptLength = n < 8 ? n : 8;
            readFields(buffer + 4, scriptLength, buffer + 4 + scriptLength, n - scriptLength);
        }
    });

    // The same bytes as one frame body read field by field.
    const size_t scriptLength = size < 16 ? size : 16;
    readFields(data, scriptLength, data + scriptLength, size - scriptLength);

    // The bytes as the server's answer to "cloudreq".
    throughSocket(data, size, [](int fd) { tcp_sec_verify(fd); });
    return 0;
}
