// Socket primitives of the platform connections. Linux rules for the whole
// engine: waits use poll (select overflows its set above descriptor 1023),
// every send passes MSG_NOSIGNAL (a closed peer must not raise SIGPIPE in the
// application), and every blocking read has a time-out.
#pragma once

#include <netdb.h>

#include <cstddef>
#include <cstdint>

// Time-out of a read: kSocketTimeout means the socket's own receive
// time-out (SO_RCVTIMEO), or kRecvFrameTimeoutMs when it has none, so that
// no read blocks for ever on a silent peer.
inline constexpr int kSocketTimeout = -2;
inline constexpr int kRecvFrameTimeoutMs = 30000;
// Frames longer than the buffer are read to their end and dropped, up to
// this length; a longer (or, read as signed, negative) length is garbage and
// fails at once, so a stray peer cannot keep the reader busy for gigabytes.
inline constexpr uint32_t kMaxDiscardLength = 5242880;

// 0 every byte sent, 1 failed. A full socket buffer (EAGAIN) is waited out
// 100 ms at a time.
int send_data(int fd, const void* bytes, size_t length);
int send_tcp(int fd, const void* bytes, size_t length);
// 1 writable (readable) within the time-out, else 0.
int tcp_can_send(int fd, int timeoutMs);
int tcp_can_recv(int fd, int timeoutMs);

// Reads exactly `length` bytes: 0 done, 1 peer closed, 2 error or time-out.
int recv_exact(int fd, void* bytes, size_t length, int timeoutMs = kSocketTimeout);

// Reads one whole frame into `buffer` (the length field at offset 0, the
// body from offset 4; `capacity` counts both). 0 done, 1 failed: peer
// closed, receive error or time-out, or a frame longer than the buffer
// (whose bytes are read to its end and dropped, never written past the
// buffer). `frameLength` receives N on success.
int RecvData(int fd, uint8_t* buffer, size_t capacity, uint32_t* frameLength = nullptr, int timeoutMs = kSocketTimeout);

// Raise a socket buffer to `size`, never lower it.
void set_so_rcvbuf(int fd, int size);
void set_so_sndbuf(int fd, int size);
// Receive and send time-outs of the socket itself.
void set_so_timeouts(int fd, int timeoutMs);

// 0 and the local IPv4 text ("%u.%u.%u.%u", 16 bytes or more) and port; 1
// failed, outputs untouched.
int get_sock_ip_port(int fd, char* ip, size_t ipCapacity, uint16_t* port);
// Dotted text of a network-order IPv4 value (into `dst`, 16 bytes or more).
const char* ip_ntoa(uint32_t networkOrder, char* dst, size_t capacity);
// 1 for the private ranges 10/8, 172.16/12 and 192.168/16 (host order).
int IsInternalIp(uint32_t hostOrder);

// Resolves host:port for a stream connection; getaddrinfo's result.
int resolve_target(const char* host, uint16_t port, struct addrinfo** result);
// The address to connect to: the first result, or the first IPv4 one when
// the first is IPv6 and more follow.
const struct addrinfo* choose_address(const struct addrinfo* list);
// Connects a blocking socket, waiting at most `timeoutMs`: 0 connected, 1 not.
int connect_with_timeout(int fd, const struct sockaddr* address, socklen_t length, int timeoutMs);
