/*
 * Helpers shared by the tests. StdoutCapture points descriptor 1 at a temporary file for its
 * lifetime, freeLoopbackPorts picks a random run of free loopback ports, and waitFor polls every
 * 10 ms. The capture flushes stdio before each switch and each read, so buffered text lands on the
 * right side.
 */
#include "app/support/startup_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

StdoutCapture::StdoutCapture()
{
    std::fflush(stdout);
    char pattern[] = "/tmp/stdout_capture_XXXXXX";
    const int fd = ::mkstemp(pattern);
    // On failure savedStdout stays -1, nothing is redirected and the destructor does nothing.
    if (fd < 0) {
        return;
    }
    path = pattern;
    savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
}

StdoutCapture::~StdoutCapture()
{
    if (savedStdout < 0) {
        return;
    }
    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    std::remove(path.c_str());
}

std::string StdoutCapture::text() const
{
    std::fflush(stdout);
    return readTextFile(path);
}

namespace {

bool isFree(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

} // namespace

uint16_t freeLoopbackPort()
{
    return freeLoopbackPorts(1);
}

namespace {

// The first port the kernel hands out to connections of its own choosing
// (ip_local_port_range): a port picked above it may be taken by any
// connection of a busy machine between the check and its use.
int firstEphemeralPort()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    return range >> low ? low : 0;
}

} // namespace

uint16_t freeLoopbackPorts(int count)
{
    std::mt19937 random(std::random_device{}());
    const int ephemeral = firstEphemeralPort();
    // With an ephemeral start of 32768 and count 3, 32765 > 12000, so the first port is drawn from
    // 10000..32765 and the run ends below 32768. In a namespace whose range starts at 2000, or
    // when the file is unreadable, the draw is from 20000..60000.
    const bool roomBelow = ephemeral - count > 12000;
    std::uniform_int_distribution<int> base(roomBelow ? 10000 : 20000, roomBelow ? ephemeral - count : 60000);
    // There is no limit on tries: it loops until a whole run is free.
    for (;;) {
        const uint16_t first = static_cast<uint16_t>(base(random));
        bool allFree = true;
        for (int i = 0; i < count && allFree; ++i) {
            allFree = isFree(static_cast<uint16_t>(first + i));
        }
        if (allFree) {
            return first;
        }
    }
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The condition is asked once more past the deadline, so a change during the last
            // sleep still counts.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string readTextFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeTextFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    // The search resumes after each match, so matches never overlap: "aa" occurs twice in "aaaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}
