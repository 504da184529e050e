// A fake cloud centre: answers discovery requests (77 -> 78) after the peer
// check, with a scripted list of platforms, and counts what it was asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/platform_codec.h"
#include "peers/platform_listener.h"

namespace peers {

struct DiscoveredPlatform {
    std::string name; // sent only in the named form
    std::string ip;
    uint16_t port;
};

struct DiscoveryScript {
    int delayMs = 0;
    uint16_t command = 78;
    // -1: the bare address list (names made up by the client, weight = the
    // count); any other value: named entries with this weight.
    int64_t x = -1;
    uint16_t wanted = 0;
    std::vector<DiscoveredPlatform> platforms;
    // The count sent; -1: the number of platforms.
    int count = -1;
    // Never answers; holds the connection until the client leaves.
    bool silent = false;
};

Bytes discoveryReplyFrame(const DiscoveryScript& s);

class FakeCloudCentre {
public:
    explicit FakeCloudCentre(const char* address = "127.0.0.1", uint16_t port = 0);
    ~FakeCloudCentre();

    uint16_t port() const { return listener_->port(); }
    void setScript(const DiscoveryScript& s);
    // Discovery requests that arrived, and the group each carried.
    int requests() const;
    std::vector<std::string> groups() const;

private:
    void serve(PeerConnection& c);

    mutable std::mutex mutex_;
    DiscoveryScript script_;
    std::vector<std::string> groups_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<PlatformListener> listener_;
};

} // namespace peers
