/*
 * Takes cloud mode 1 only for a server id that none of the shape checks rejects, and then resolves
 * that id to the platform address. resolveFirstIpv4 is the default resolver that
 * wrapperHostResolver holds.
 */
#include "engine/wrapper/CloudModeChoice.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include "engine/wrapper/RemoteDesktopUtils.h"

namespace {

// Four groups of four joined by hyphens, as a platform's serial form.
bool isHyphenatedSerial(const std::string& id)
{
    return id.size() == 19 && id[4] == '-' && id[9] == '-' && id[14] == '-';
}

} // namespace

CloudModeChoice chooseCloudMode(const std::string& serverId, const HostResolver& resolve)
{
    CloudModeChoice choice;
    // Ids that stay in mode 0: all digits; 24 or 25 characters with no dot; the 19-character
    // xxxx-xxxx-xxxx-xxxx form; or a leading dot. An id such as "abc.def" passes every check and
    // reaches mode 1.
    if (CheckStringIsNumber(serverId)) {
        return choice;
    }
    if ((serverId.size() == 24 || serverId.size() == 25) && serverId.find('.') == std::string::npos) {
        return choice;
    }
    if (isHyphenatedSerial(serverId)) {
        return choice;
    }
    if (serverId.find('.') == 0) {
        return choice;
    }
    choice.cloudMode = 1;
    // A null resolver or an empty result falls back to the id itself as the address.
    const std::string address = resolve ? resolve(serverId) : std::string();
    choice.platformAddress = address.empty() ? serverId : address;
    return choice;
}

std::string resolveFirstIpv4(const std::string& host)
{
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    // Only the first IPv4 result is used; the list is freed before the text is returned.
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) {
        return "";
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(list->ai_addr);
    const bool ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr;
    freeaddrinfo(list);
    return ok ? text : "";
}

HostResolver& wrapperHostResolver()
{
    static HostResolver resolver = resolveFirstIpv4;
    return resolver;
}
