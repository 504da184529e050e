// Frames of the host-agent connection, built and read with the platform
// field writers and readers. Builders return the bytes to send (length field
// included), 0 when the fields do not fit; readers never look past the frame.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kAgentFixedText = 20;
inline constexpr size_t kAgentSerialMax = 127;

struct LogonFields {
    const char* user;
    const char* password;
    const char* serialNumber;
    const char* productUserId;
    int32_t deskMode;
    const char* deskSign;
    const char* deskTime;
    const char* deskUserId;
    const char* deskConnId;
    const char* deskRand;
    // Sent only when deskMode is 1.
    const char* deskPassword;
};
// 286: user and password as c20, the serial number joined with the product
// user id (at most 127 bytes), the desk logon data.
size_t build_logon_request(uint8_t* out, size_t capacity, const LogonFields& f);
// 262 {d 0, s user}, 264 {d 0, s icon key}, 194 {s user}, 268 {d 0, c20 user}.
size_t build_app_list_request(uint8_t* out, size_t capacity, const char* sessionUser);
size_t build_icon_request(uint8_t* out, size_t capacity, const char* iconKey);
size_t build_agent_heartbeat(uint8_t* out, size_t capacity, const char* sessionUser);
size_t build_agent_logoff(uint8_t* out, size_t capacity, const char* sessionUser);

struct LogonReplyFields {
    int32_t status; // sign-extended from its byte
    char initProgram[256];
    char csServer[64];
    int32_t csPort;
    char appServer[64];
    char smsCode[64];
    char domain[64];
    char sessionUser[128];
    char sessionPassword[128];
    uint16_t rdpPort;
    uint16_t sessionPort;
};
// Reads a 267 body (command included).
void parse_logon_reply(const uint8_t* body, size_t length, LogonReplyFields* out);

struct AppRecord {
    bool isDefault; // the flag text is exactly "1"
    char name[256];
    char path[256];
    char iconKey[256];
    char startParam[256];
};
// Walks the records of a 263 body: `next` reads one into `out` and tells
// whether one was there.
struct AppListReader {
    const uint8_t* cur;
    const uint8_t* end;
};
AppListReader app_list_reader(const uint8_t* body, size_t length);
bool next_app_record(AppListReader& r, AppRecord* out);

struct IconReply {
    char key[255];
    const uint8_t* bytes; // inside the frame
    size_t length;        // the bytes actually present, at most the count sent
};
// Reads a 265 body; false for a frame of 6 body bytes or fewer.
bool parse_icon_reply(const uint8_t* body, size_t length, IconReply* out);
