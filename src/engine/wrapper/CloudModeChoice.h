// Which way a private-cloud connection finds its platform, from the form of
// its server id: cloud mode 0 (the engine discovers the platforms through
// the cloud centres) or cloud mode 1 (the id names the platform host).
// Pure apart from the resolver; any thread.
#pragma once

#include <functional>
#include <string>

struct CloudModeChoice {
    int cloudMode = 0;
    // Cloud mode 1: the platform entry's address (dotted IPv4, or the id
    // itself when it does not resolve); empty in cloud mode 0.
    std::string platformAddress;
};

// Resolves a host name to its first IPv4 address in dotted form; empty when
// it does not resolve.
using HostResolver = std::function<std::string(const std::string&)>;

CloudModeChoice chooseCloudMode(const std::string& serverId, const HostResolver& resolve);

// getaddrinfo for IPv4 (reentrant, unlike gethostbyname).
std::string resolveFirstIpv4(const std::string& host);
// The resolver the connect functions use; tests replace it before they
// connect (offline name look-ups can be slow).
HostResolver& wrapperHostResolver();
