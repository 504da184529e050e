// The cloud host's side of the custom channels, encoded on its own (never
// with the engine's code): the reports a host sends, little-endian, each a
// u16 command and its fields; strings are a u32 byte count and the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fakehost {

// Collects a message as little-endian bytes after its command word. Each setter returns the
// builder so fields chain, and the conversion lets a builder be returned where a byte vector is
// expected, as the report functions below do.
class MessageBuilder {
public:
    explicit MessageBuilder(uint16_t command) { u16(command); }
    MessageBuilder& u8(uint8_t v)
    {
        bytes_.push_back(v);
        return *this;
    }
    MessageBuilder& u16(uint16_t v)
    {
        // Low byte first: u16(0x1234) appends 0x34 then 0x12.
        for (int i = 0; i < 2; ++i) {
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    MessageBuilder& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    MessageBuilder& str(const std::string& s)
    {
        // The prefix counts bytes, not characters; an empty string adds just four zero bytes.
        u32(static_cast<uint32_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    // Returns a copy, so the builder can keep growing afterwards.
    std::vector<uint8_t> bytes() const { return bytes_; }
    operator std::vector<uint8_t>() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Report commands.
constexpr uint16_t kWindows = 1;
constexpr uint16_t kTaskbar = 4;
constexpr uint16_t kLanguages = 5;
constexpr uint16_t kLogonFinished = 12;
constexpr uint16_t kCaret = 132;
constexpr uint16_t kNotice = 159;
constexpr uint16_t kHeartbeat = 163;
constexpr uint16_t kReconnected = 190;

// A report with no fields is just its command: logonFinished() is the two bytes 0C 00.
inline std::vector<uint8_t> logonFinished()
{
    return MessageBuilder(kLogonFinished);
}
inline std::vector<uint8_t> heartbeat()
{
    return MessageBuilder(kHeartbeat);
}
inline std::vector<uint8_t> reconnected()
{
    return MessageBuilder(kReconnected);
}

// The three taskbar reports share one command; the u16 after the window handle picks the action (0
// add, 1 remove, 2 rename).
inline std::vector<uint8_t> taskbarAdd(uint32_t hwnd, const std::string& title, uint32_t value, const std::string& path)
{
    return MessageBuilder(kTaskbar).u32(hwnd).u16(0).str(title).u32(value).str(path);
}
inline std::vector<uint8_t> taskbarRemove(uint32_t hwnd)
{
    return MessageBuilder(kTaskbar).u32(hwnd).u16(1);
}
inline std::vector<uint8_t> taskbarRename(uint32_t hwnd, const std::string& title)
{
    return MessageBuilder(kTaskbar).u32(hwnd).u16(2).str(title);
}

using Rect = std::array<uint32_t, 4>; // left, top, right, bottom
// Each rectangle adds 16 bytes and no count precedes them; an empty list gives the bare command.
inline std::vector<uint8_t> windows(const std::vector<Rect>& rects)
{
    MessageBuilder m(kWindows);
    for (const Rect& r : rects) {
        m.u32(r[0]).u32(r[1]).u32(r[2]).u32(r[3]);
    }
    return m;
}

struct Language {
    uint32_t id;
    std::string name;
    uint8_t active;
};
// List and select share a command and differ in the byte after it, 1 here and 2 in languageSelect.
inline std::vector<uint8_t> languageList(const std::vector<Language>& languages)
{
    MessageBuilder m(kLanguages);
    m.u8(1);
    for (const Language& l : languages) {
        m.u32(l.id).str(l.name).u8(l.active);
    }
    return m;
}
inline std::vector<uint8_t> languageSelect(uint32_t id)
{
    return MessageBuilder(kLanguages).u8(2).u32(id);
}

// Negative coordinates go out in two's complement: x = -1 is written FF FF FF FF.
inline std::vector<uint8_t> caret(int32_t x, int32_t y)
{
    return MessageBuilder(kCaret).u32(1).u32(static_cast<uint32_t>(x)).u32(static_cast<uint32_t>(y));
}
inline std::vector<uint8_t> noCaret()
{
    return MessageBuilder(kCaret).u32(0);
}

inline std::vector<uint8_t> notice(uint32_t flag)
{
    return MessageBuilder(kNotice).u32(flag);
}
// openUrl and sessionUser are notices with a fixed flag value, 200 or 250, followed by a string.
inline std::vector<uint8_t> openUrl(const std::string& url)
{
    return MessageBuilder(kNotice).u32(200).str(url);
}
inline std::vector<uint8_t> sessionUser(const std::string& user)
{
    return MessageBuilder(kNotice).u32(250).str(user);
}

} // namespace fakehost
