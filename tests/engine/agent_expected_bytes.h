// The raw blocks a correct client sends, built from their layout with the
// fakes' own encoder (not the engine's), and a peer that echoes.
#pragma once

#include <cstdint>
#include <string>

#include "build_settings.h"
#include "peers/platform_codec.h"
#include "peers/platform_listener.h"

inline uint8_t tunnelSubtrahend()
{
    return static_cast<uint8_t>(std::stoul(build_settings::QEV_ENGINE_TUNNEL_SUBTRAHEND, nullptr, 0));
}

// `text` cut to `keep` bytes, zero-padded to `width`, every non-zero byte
// lowered by the tunnel's constant.
inline peers::Bytes tunnelScrambled(const std::string& text, size_t width, size_t keep)
{
    peers::Bytes b(width, 0);
    for (size_t i = 0; i < text.size() && i < keep; ++i) {
        b[i] = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) - tunnelSubtrahend());
    }
    return b;
}

inline peers::Bytes expectedTunnelRequest(const std::string& appServer, uint16_t rdpPort, uint16_t sessionPort,
                                          const std::string& user)
{
    peers::PeerEncoder e;
    e.raw(peers::bytesOf("QJW5")).u16(123);
    e.raw(tunnelScrambled("00-00-00-00-00-00", 18, 17)).raw(tunnelScrambled(appServer, 16, 16));
    e.u16(rdpPort).u16(sessionPort).u16(0).raw(tunnelScrambled(user, 64, 63));
    e.u8(0).u8(1).u8(1).u16(0).u64(0);
    return e.body();
}

inline peers::Bytes expectedCloudcltHeader(uint32_t clientId, uint32_t cloudId, const std::string& address,
                                           uint16_t port, uint16_t userNumber)
{
    const auto constant = static_cast<uint32_t>(std::stoul(build_settings::QEV_ENGINE_CLOUDCLT_CONSTANT, nullptr, 0));
    return peers::PeerEncoder()
        .raw(peers::bytesOf("cloudclt"))
        .u32(clientId)
        .u32(cloudId)
        .fixedText(address, 15)
        .u16(port)
        .u8(0)
        .u16(userNumber)
        .u32(constant)
        .u8(1)
        .fixedText("", 23)
        .body();
}

// Echoes every byte back until the client closes.
inline void echoUntilClosed(peers::PeerConnection& c)
{
    for (;;) {
        const peers::Bytes b = c.readRaw(1, 5000);
        if (b.empty() || !c.send(b)) {
            return;
        }
    }
}
