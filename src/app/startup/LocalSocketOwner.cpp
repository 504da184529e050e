#include "app/startup/LocalSocketOwner.h"

#include "app/files/UniqueFd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

namespace local_socket_owner {

namespace {

constexpr int kStateEstablished = 0x01;
constexpr int kStateListen = 0x0A;
// The table is read in large steps: each read of the kernel's table resumes
// its walk over the sockets, so small steps cost more in all.
constexpr std::size_t kTableReadStep = 1 << 20;
// A listener's row is looked for in small steps: the kernel lists every
// listening socket before any other row, so the row of a listener that
// exists comes within the first few, and the reading stops there whatever
// the table holds after it.
constexpr std::size_t kListenerReadStep = 64 * 1024;
constexpr char kKernelTablePath[] = "/proc/net/tcp";

uint32_t loopbackAsStored()
{
    return htonl(INADDR_LOOPBACK);
}

struct Row {
    uint32_t localAddress = 0;
    uint16_t localPort = 0;
    uint32_t remoteAddress = 0;
    uint16_t remotePort = 0;
    int state = 0;
    uid_t uid = 0;
    unsigned long inode = 0;
};

// The fields of one line, space separated, without copying them.
class Fields {
public:
    Fields(const char* begin, const char* end) : at(begin), end(end) {}
    // The next field; false when the line has no more.
    bool next(const char*& fieldBegin, std::size_t& length)
    {
        while (at < end && *at == ' ') {
            ++at;
        }
        fieldBegin = at;
        while (at < end && *at != ' ') {
            ++at;
        }
        length = static_cast<std::size_t>(at - fieldBegin);
        return length > 0;
    }

private:
    const char* at;
    const char* end;
};

// The whole field as a number of the base; false when any character is not
// a digit of it or the field is longer than maxDigits.
bool parseNumber(const char* text, std::size_t length, int base, std::size_t maxDigits, unsigned long& value)
{
    if (length == 0 || length > maxDigits) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            return false;
        }
        value = value * static_cast<unsigned long>(base) + digit;
    }
    return true;
}

// "0100007F:0F22": the address as the kernel keeps it (network byte order
// printed as a native number), the port in host order.
bool parseEndpoint(const char* text, std::size_t length, uint32_t& address, uint16_t& port)
{
    unsigned long addressValue = 0;
    unsigned long portValue = 0;
    if (length != 13 || text[8] != ':' || !parseNumber(text, 8, 16, 8, addressValue) ||
        !parseNumber(text + 9, 4, 16, 4, portValue)) {
        return false;
    }
    address = static_cast<uint32_t>(addressValue);
    port = static_cast<uint16_t>(portValue);
    return true;
}

// One table line: "sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...".
std::optional<Row> parseRow(const char* begin, const char* end)
{
    Fields fields(begin, end);
    const char* text[10] = {};
    std::size_t length[10] = {};
    for (int i = 0; i < 10; ++i) {
        if (!fields.next(text[i], length[i])) {
            return std::nullopt;
        }
    }
    Row row;
    unsigned long state = 0;
    unsigned long uid = 0;
    if (!parseEndpoint(text[1], length[1], row.localAddress, row.localPort) ||
        !parseEndpoint(text[2], length[2], row.remoteAddress, row.remotePort) ||
        !parseNumber(text[3], length[3], 16, 2, state) || !parseNumber(text[7], length[7], 10, 10, uid) ||
        !parseNumber(text[9], length[9], 10, 19, row.inode)) {
        return std::nullopt;
    }
    row.state = static_cast<int>(state);
    row.uid = static_cast<uid_t>(uid);
    return row;
}

// Calls visit with every row of the text until it returns true; true when
// it did.
template <typename Visit>
bool forEachRow(const char* at, const char* const end, Visit visit)
{
    while (at < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (!lineEnd) {
            lineEnd = end;
        }
        const std::optional<Row> row = parseRow(at, lineEnd);
        if (row && visit(*row)) {
            return true;
        }
        at = lineEnd + 1;
    }
    return false;
}

template <typename Visit>
bool forEachRow(const std::string& table, Visit visit)
{
    return forEachRow(table.data(), table.data() + table.size(), visit);
}

// A listening row of port, bound to 127.0.0.1 or to every address.
bool isListenerOf(const Row& row, uint16_t port)
{
    return row.state == kStateListen && row.localPort == port &&
           (row.localAddress == loopbackAsStored() || row.localAddress == htonl(INADDR_ANY));
}

} // namespace

std::optional<uid_t> liveConnectionOwner(int state, uid_t uid, unsigned long inode)
{
    if (state != kStateEstablished || inode == 0) {
        return std::nullopt;
    }
    return uid;
}

PeerOwners peerOwners(const std::string& table, uint16_t remotePort)
{
    PeerOwners owners;
    const uint32_t loopback = loopbackAsStored();
    forEachRow(table, [&](const Row& row) {
        if (row.localAddress == loopback && row.remoteAddress == loopback && row.remotePort == remotePort) {
            // A port may also have rows of earlier connections (TIME_WAIT,
            // whose ends the loopback reuses): the live one names the owner.
            std::optional<uid_t>& owner = owners[row.localPort];
            if (!owner) {
                owner = liveConnectionOwner(row.state, row.uid, row.inode);
            }
        }
        return false;
    });
    return owners;
}

std::optional<uid_t> connectionOwner(const std::string& table, uint16_t localPort, uint16_t remotePort)
{
    const PeerOwners owners = peerOwners(table, remotePort);
    const auto found = owners.find(localPort);
    return found == owners.end() ? std::nullopt : found->second;
}

std::optional<uid_t> listenerOwner(const std::string& table, uint16_t port)
{
    std::optional<uid_t> owner;
    forEachRow(table, [&](const Row& row) {
        if (isListenerOf(row, port)) {
            owner = row.uid;
        }
        return owner.has_value();
    });
    return owner;
}

std::optional<uid_t> listenerOwnerInTable(const std::string& path, uint16_t port, std::size_t maxBytes)
{
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::string text;
    std::size_t parsed = 0;
    std::optional<uid_t> owner;
    const auto visit = [&](const Row& row) {
        if (isListenerOf(row, port)) {
            owner = row.uid;
        }
        return owner.has_value();
    };
    while (text.size() < maxBytes) {
        const std::size_t used = text.size();
        const std::size_t step = std::min(kListenerReadStep, maxBytes - used);
        text.resize(used + step);
        const ssize_t n = ::read(file.get(), &text[used], step);
        text.resize(used + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The end: its last line may have no line end.
            forEachRow(text.data() + parsed, text.data() + text.size(), visit);
            return owner;
        }
        // The whole lines read so far; a line cut by this read waits for
        // the next.
        const std::size_t lineEnd = text.rfind('\n');
        if (lineEnd != std::string::npos && lineEnd + 1 > parsed) {
            if (forEachRow(text.data() + parsed, text.data() + lineEnd + 1, visit)) {
                return owner;
            }
            parsed = lineEnd + 1;
        }
    }
    return owner;
}

std::string readKernelTable()
{
    const UniqueFd file(::open(kKernelTablePath, O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!file.valid()) {
        return text;
    }
    for (;;) {
        const std::size_t used = text.size();
        text.resize(used + kTableReadStep);
        const ssize_t n = ::read(file.get(), &text[used], kTableReadStep);
        if (n < 0 && errno == EINTR) {
            text.resize(used);
            continue;
        }
        text.resize(used + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n <= 0) {
            return text;
        }
    }
}

ConnectionOwnersLookup kernelConnectionOwners(DiagnosticsQuestion ask)
{
    // The live connections of other users in the last table read, not yet
    // met: each may refuse one connection accepted later.
    auto remembered = std::make_shared<std::pair<uint16_t, PeerOwners>>();
    return [ask = std::move(ask), remembered](const std::vector<uint16_t>& peerPorts, uint16_t ourPort) {
        std::vector<std::optional<uid_t>> owners(peerPorts.size());
        std::vector<std::size_t> unanswered;
        for (std::size_t i = 0; i < peerPorts.size(); ++i) {
            const socket_diagnostics::Answer answer = ask(peerPorts[i], ourPort);
            switch (answer.outcome) {
            case socket_diagnostics::Outcome::Found:
                owners[i] = liveConnectionOwner(answer.facts.state, answer.facts.uid, answer.facts.inode);
                break;
            case socket_diagnostics::Outcome::NoSuchConnection:
                // Our own end is held by us: when the kernel does not find
                // it either, its diagnostics know no TCP at all.
                if (ask(ourPort, peerPorts[i]).outcome == socket_diagnostics::Outcome::NoSuchConnection) {
                    unanswered.push_back(i);
                }
                break;
            case socket_diagnostics::Outcome::Unavailable:
                unanswered.push_back(i);
                break;
            }
        }
        auto& [rememberedPort, foreign] = *remembered;
        if (rememberedPort != ourPort) {
            foreign.clear();
            rememberedPort = ourPort;
        }
        // A connection still queued when the table was read is accepted
        // before any later one with the same ends: it is the one the row
        // describes, and a row of another user may only refuse.
        std::vector<std::size_t> unknown;
        for (const std::size_t i : unanswered) {
            const auto row = foreign.find(peerPorts[i]);
            if (row == foreign.end()) {
                unknown.push_back(i);
                continue;
            }
            owners[i] = row->second;
            foreign.erase(row);
        }
        if (unknown.empty()) {
            return owners;
        }
        // Read after every connection of the batch was accepted, so each of
        // them has its row in it.
        foreign = peerOwners(readKernelTable(), ourPort);
        for (const std::size_t i : unknown) {
            const auto row = foreign.find(peerPorts[i]);
            if (row != foreign.end()) {
                owners[i] = row->second;
                foreign.erase(row);
            }
        }
        for (auto row = foreign.begin(); row != foreign.end();) {
            row = row->second && *row->second != ::geteuid() ? std::next(row) : foreign.erase(row);
        }
        return owners;
    };
}

std::optional<uid_t> kernelConnectionOwnerOf(uint16_t localPort, uint16_t remotePort)
{
    return kernelConnectionOwners()({localPort}, remotePort).front();
}

ListenerOwnerLookup kernelListenerOwner(ListenerQuestion ask)
{
    return [ask = std::move(ask)](uint16_t port) -> std::optional<uid_t> {
        const socket_diagnostics::Answer answer = ask(port);
        if (answer.outcome == socket_diagnostics::Outcome::Found) {
            if (answer.facts.state != kStateListen) {
                return std::nullopt;
            }
            return answer.facts.uid;
        }
        // Not found: nothing listens there any more, or the kernel has no
        // diagnostics for TCP (as when its module is missing); the table
        // tells the two apart.
        return listenerOwnerInTable(kKernelTablePath, port, kListenerReadBound);
    };
}

} // namespace local_socket_owner
