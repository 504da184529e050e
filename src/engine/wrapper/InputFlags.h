// The RDP pointer and keyboard flags (MS-RDPBCGR) the input functions send.
// Pure; any thread.
#pragma once

#include <cstdint>

inline constexpr uint16_t kPointerMove = 0x0800;
inline constexpr uint16_t kPointerLeftDown = 0x9000;
inline constexpr uint16_t kPointerLeftUp = 0x1000;
inline constexpr uint16_t kPointerRightDown = 0xA000;
inline constexpr uint16_t kPointerRightUp = 0x2000;
inline constexpr uint16_t kPointerWheel = 0x0200;
// The wheel's rotation: eight bits of amount and the sign bit 0x100
// (set: turning towards the user).
inline constexpr unsigned kWheelRotationMask = 0x01FF;

inline constexpr uint16_t kKeyDown = 0x4000;
inline constexpr uint16_t kKeyRelease = 0x8000;
inline constexpr uint16_t kKeyExtended = 0x0100;

constexpr uint16_t wheelFlags(unsigned delta)
{
    return static_cast<uint16_t>(kPointerWheel | (delta & kWheelRotationMask));
}

struct KeyboardInput {
    uint16_t flags;
    uint16_t scancode;
};

// A set-1 scan code with 0x100 marking an extended key.
constexpr KeyboardInput keyboardInput(int code, int down)
{
    const auto extended = static_cast<uint16_t>(static_cast<unsigned>(code) & kKeyExtended);
    return {static_cast<uint16_t>((down != 0 ? kKeyDown : kKeyRelease) | extended),
            static_cast<uint16_t>(static_cast<unsigned>(code) & 0xFF)};
}
