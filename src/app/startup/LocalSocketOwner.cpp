#include "app/startup/LocalSocketOwner.h"

#include "app/startup/SocketDiagnostics.h"

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

namespace local_socket_owner {

namespace {

constexpr int kStateEstablished = 0x01;
constexpr int kStateListen = 0x0A;

struct Row {
    uint32_t localAddress = 0;
    uint16_t localPort = 0;
    uint32_t remoteAddress = 0;
    uint16_t remotePort = 0;
    int state = 0;
    uid_t uid = 0;
    unsigned long inode = 0;
};

// "0100007F:0F22": the address as the kernel keeps it (network byte order
// printed as a native number), the port in host order.
bool parseEndpoint(const std::string& text, uint32_t& address, uint16_t& port)
{
    const std::size_t colon = text.find(':');
    if (colon != 8 || text.size() != 13)
        return false;
    try {
        std::size_t used = 0;
        address = static_cast<uint32_t>(std::stoul(text.substr(0, 8), &used, 16));
        if (used != 8)
            return false;
        const unsigned long value = std::stoul(text.substr(9), &used, 16);
        if (used != 4)
            return false;
        port = static_cast<uint16_t>(value);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// One table line: "sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...".
std::optional<Row> parseRow(const std::string& line)
{
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        return std::nullopt;
    Row row;
    if (!parseEndpoint(local, row.localAddress, row.localPort) ||
        !parseEndpoint(remote, row.remoteAddress, row.remotePort))
        return std::nullopt;
    try {
        row.state = std::stoi(state, nullptr, 16);
        row.uid = static_cast<uid_t>(std::stoul(uid));
        row.inode = std::stoul(inode);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return row;
}

template <typename Match>
std::optional<uid_t> findOwner(const std::string& table, Match match)
{
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        const std::optional<Row> row = parseRow(line);
        if (row && match(*row))
            return row->uid;
    }
    return std::nullopt;
}

uint32_t loopbackAsStored()
{
    return htonl(INADDR_LOOPBACK);
}

} // namespace

std::optional<uid_t> liveConnectionOwner(int state, uid_t uid, unsigned long inode)
{
    if (state != kStateEstablished || inode == 0)
        return std::nullopt;
    return uid;
}

std::optional<uid_t> connectionOwner(const std::string& table, uint16_t localPort, uint16_t remotePort)
{
    const uint32_t loopback = loopbackAsStored();
    std::optional<uid_t> owner;
    findOwner(table, [&](const Row& row) {
        const bool match = row.localAddress == loopback && row.localPort == localPort &&
                           row.remoteAddress == loopback && row.remotePort == remotePort;
        if (match)
            owner = liveConnectionOwner(row.state, row.uid, row.inode);
        return match;
    });
    return owner;
}

std::optional<uid_t> listenerOwner(const std::string& table, uint16_t port)
{
    const uint32_t loopback = loopbackAsStored();
    return findOwner(table, [&](const Row& row) {
        return row.state == kStateListen && row.localPort == port &&
               (row.localAddress == loopback || row.localAddress == htonl(INADDR_ANY));
    });
}

std::string readKernelTable()
{
    std::ifstream file("/proc/net/tcp");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<uid_t> kernelConnectionOwnerOf(uint16_t localPort, uint16_t remotePort)
{
    const socket_diagnostics::Answer answer = socket_diagnostics::loopbackConnection(localPort, remotePort);
    switch (answer.outcome) {
    case socket_diagnostics::Outcome::Found:
        return liveConnectionOwner(answer.facts.state, answer.facts.uid, answer.facts.inode);
    case socket_diagnostics::Outcome::NoSuchConnection:
        return std::nullopt;
    case socket_diagnostics::Outcome::Unavailable:
        break;
    }
    // Kernels without socket diagnostics: the whole table, read as far as the row.
    return connectionOwner(readKernelTable(), localPort, remotePort);
}

ConnectionOwnerLookup kernelConnectionOwner()
{
    return kernelConnectionOwnerOf;
}

ListenerOwnerLookup kernelListenerOwner()
{
    return [](uint16_t port) { return listenerOwner(readKernelTable(), port); };
}

} // namespace local_socket_owner
