// Mouse and keyboard input of the public interface.
#include "engine/api/CalvoraApi.h"
#include "engine/wrapper/InputFlags.h"
#include "engine/wrapper/RemoteDesktopApi.h"

namespace {

// Coordinates are truncated to 16 bits, so x = 70000 is sent as 4464.
int sendPointer(int64_t rdpCode, uint16_t flags, unsigned x, unsigned y)
{
    return apiSendRdpClientMouseEvent(rdpCode, flags, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

} // namespace

void mouseMove(int64_t rdpCode, unsigned x, unsigned y)
{
    // The engine's result is dropped here.
    sendPointer(rdpCode, kPointerMove, x, y);
}

int mouseLeftPress(int64_t rdpCode, unsigned x, unsigned y)
{
    return sendPointer(rdpCode, kPointerLeftDown, x, y);
}

int mouseLeftRelease(int64_t rdpCode, unsigned x, unsigned y)
{
    return sendPointer(rdpCode, kPointerLeftUp, x, y);
}

int mouseRightPress(int64_t rdpCode, unsigned x, unsigned y)
{
    return sendPointer(rdpCode, kPointerRightDown, x, y);
}

int mouseRightRelease(int64_t rdpCode, unsigned x, unsigned y)
{
    return sendPointer(rdpCode, kPointerRightUp, x, y);
}

int mouseRightClick(int64_t rdpCode, unsigned x, unsigned y)
{
    const int pressed = mouseRightPress(rdpCode, x, y);
    const int released = mouseRightRelease(rdpCode, x, y);
    // The release is sent even when the press failed. For example, press 0 and release 1 give 0,
    // and press 1 and release -1 give -1.
    return pressed == 1 && released == 1 ? 1 : (pressed != 1 ? pressed : released);
}

int mouseScroll(int64_t rdpCode, unsigned delta, unsigned x, unsigned y)
{
    // For example, delta 0x178 sends flags 0x378, and delta 0x278 loses bit 0x200 and sends 0x278.
    // The send result is ignored.
    sendPointer(rdpCode, wheelFlags(delta), x, y);
    return 1;
}

void sendKeyboardEvent(int64_t rdpCode, int code, int down)
{
    // For example, code 0x11D with down 1 gives flags 0x4100 and scan code 0x1D.
    const KeyboardInput key = keyboardInput(code, down);
    apiSendRdpClientKeyboardEvent(rdpCode, key.flags, key.scancode);
}

int sendCharToServer(int64_t rdpCode, int character)
{
    // The three trailing arguments are always 0 here.
    return apiSendMsgToFocusWnd(rdpCode, character, 0, 0, 0);
}
