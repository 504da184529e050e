// The frames of the cloud connection: registration 33 and its reply 35,
// connection type 70, user name 75, heartbeat 31, and the platform's command
// 75. Builders write whole frames (length field included) and return their
// size, 0 when they do not fit; parsers read from just after the command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/net/Framing.h"

struct RegistrationRequest {
    std::string serial;
    std::string group;
    std::string localIp;
    uint16_t localPort = 0;
};

size_t build_registration_request(uint8_t* buffer, size_t capacity, const RegistrationRequest& r);
size_t build_conn_type(uint8_t* buffer, size_t capacity, int32_t clientId, int32_t connType);
size_t build_user_name(uint8_t* buffer, size_t capacity, const std::string& serial, const std::string& userName);
size_t build_heartbeat(uint8_t* buffer, size_t capacity, int32_t clientId);

struct RegistrationReply {
    int32_t clientId = 0;
    int32_t cloudId = 0;
    char secondProxy[32] = {};
};

RegistrationReply parse_registration_reply(FrameReader& r);

// The platform command that forces the client out.
inline constexpr int32_t kCommandForcedExit = 10;

struct PlatformCommand {
    int32_t subCommand = 0;
    char text[1024] = {};
};

PlatformCommand parse_platform_command(FrameReader& r);

// The user text a public connection reports: "user(display name)***product user id".
std::string public_user_name(const char* user, const char* displayName, const char* productUserId);

// The notice shown when the platform's forced exit carries no text.
const char* forced_exit_default_text(int32_t cloudMode);
