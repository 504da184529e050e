/*
 * Builds control-channel requests into fixed stack buffers with RequestWriter, each starting with
 * its u16 command number. sendBuilt drops a request that overflowed its buffer; otherwise
 * vc6_send_channel_data copies the bytes into a new FreeRDP stream under the record lock and
 * queues it through writeOnChannel. StartupApp reads the client type, CS server and port under
 * that same lock, then turns the idle seconds into a level with idleLevel and that level into
 * option bits with startupOptions. Logoff marks the record, and from then on the two close-window
 * requests answer OK without sending anything.
 */
#include "engine/channels/ControlRequests.h"

#include <winpr/stream.h>
#include <winpr/wtsapi.h>

#include <cinttypes>
#include <cstdio>

#include "engine/channels/ChannelCommands.h"
#include "engine/rdp/RdpLog.h"
#include "engine/channels/ChannelWrite.h"
#include "engine/channels/RequestWriter.h"
#include "engine/core/CalvoraRdp.h"

using channels::RequestWriter;

namespace {

// 128 bytes fits every short fixed-layout request; the start request needs its own 1,024 bytes.
constexpr size_t kRequestBuffer = 128;
constexpr size_t kStartupBuffer = 1024;

// Windows commands the host applies to its windows.
constexpr uint32_t kActivateWindow = 7;
constexpr uint32_t kCloseActiveWindow = 0xF060; // SC_CLOSE
constexpr uint32_t kCloseAllWindows = 0xF061;
constexpr uint32_t kImeChar = 0x0286; // WM_IME_CHAR
constexpr uint32_t kIdleNeverDisconnect = 0x80000000;

// Widths of the texts a start request carries: the application record's
// name, path and parameter, the record's CS server, and the fourth text cut
// so that the largest request still fits its 1,024-byte buffer.
constexpr size_t kAppTextMax = 255;
constexpr size_t kFourthTextMax = 128;
constexpr size_t kCsServerMax = 63;

// When the writer ran out of room, nothing is sent and CHANNEL_RC_NO_MEMORY comes back.
int sendBuilt(RdpClientObject* record, const uint8_t* buffer, RequestWriter& writer)
{
    const size_t n = writer.finish();
    if (!writer.ok()) {
        WLog_ERR(CUSTOM_CHANNELS_TAG, "vc6_send_channel_data|request does not fit, not sent");
        return CHANNEL_RC_NO_MEMORY;
    }
    return vc6_send_channel_data(record, buffer, n);
}

int sendWindowCommand(RdpClientObject* record, uint32_t window, uint32_t command)
{
    uint8_t buffer[kRequestBuffer];
    RequestWriter w(buffer, sizeof(buffer));
    // The command is followed by the host's window handle and the Windows command, each as a u32.
    w.u16(channels::eCmdWindowCommand).u32(window).u32(command);
    return sendBuilt(record, buffer, w);
}

int sendBare(RdpClientObject* record, uint16_t command)
{
    uint8_t buffer[kRequestBuffer];
    RequestWriter w(buffer, sizeof(buffer));
    w.u16(command);
    return sendBuilt(record, buffer, w);
}

} // namespace

int vc6_send_channel_data(RdpClientObject* record, const uint8_t* request, size_t n)
{
    // Any other return is FreeRDP's code, 0 when the write was accepted.
    if (!record) {
        return CHANNEL_RC_BAD_INIT_HANDLE;
    }
    // Held until FreeRDP has the write: the channel's termination clears the
    // plug-in under the same lock, so a write never reaches a released one.
    CriticalSectionGuard guard(record->GLock);
    auto* plugin = static_cast<channels::CustomChannelPlugin*>(record->GVc6pluginPtr);
    if (!plugin) {
        WLog_ERR(CUSTOM_CHANNELS_TAG, "[ERROR] vc6_send_channel_data|NULL == g_vc6plugin_ptr\n");
        return CHANNEL_RC_BAD_INIT_HANDLE;
    }
    wStream* stream = Stream_New(nullptr, n + 4);
    if (!stream) {
        WLog_ERR(CUSTOM_CHANNELS_TAG, "Stream_New failed!");
        return CHANNEL_RC_NO_MEMORY;
    }
    Stream_Write(stream, request, n + 4);
    const UINT rc = channels::writeOnChannel(plugin, stream);
    // The stream is freed here only on failure; once the write is accepted, FreeRDP owns it.
    if (rc != CHANNEL_RC_OK) {
        Stream_Free(stream, TRUE);
        WLog_ERR(CUSTOM_CHANNELS_TAG, "VirtualChannelWrite failed with %s [%08" PRIX32 "]", WTSErrorToString(rc), rc);
    }
    return static_cast<int>(rc);
}

int ActiveRemoteWindow(RdpClientObject* record, uint32_t window)
{
    return sendWindowCommand(record, window, kActivateWindow);
}

int CloseRemoteActiveWindow(RdpClientObject* record)
{
    // After Logoff has set GToLogoff, close requests report OK without being sent.
    if (record->GToLogoff.load()) {
        return CHANNEL_RC_OK;
    }
    return sendWindowCommand(record, 0, kCloseActiveWindow);
}

int CloseRemoteAllWindow(RdpClientObject* record)
{
    if (record->GToLogoff.load()) {
        return CHANNEL_RC_OK;
    }
    return sendWindowCommand(record, 0, kCloseAllWindows);
}

int Disconnect(RdpClientObject* record)
{
    return sendBare(record, channels::eCmdDisconnect);
}

int Logoff(RdpClientObject* record)
{
    // Set before sending, so close requests stay suppressed even if this send fails.
    record->GToLogoff = 1;
    return sendBare(record, channels::eCmdLogoff);
}

int SendCommand(RdpClientObject* record, uint32_t value)
{
    uint8_t buffer[kRequestBuffer];
    RequestWriter w(buffer, sizeof(buffer));
    w.u16(channels::eCmdSendCommandRequest).u32(value);
    return sendBuilt(record, buffer, w);
}

int SendMsgToFocusWnd(RdpClientObject* record, uint16_t character, uint16_t a, uint16_t b, uint16_t c)
{
    // The character itself is never logged: it may be part of a password.
    std::printf("SendMsgToFocusWnd|cliIndex %" PRId64 "\n", record->CliIndex);
    uint8_t buffer[kRequestBuffer];
    RequestWriter w(buffer, sizeof(buffer));
    // The message is WM_IME_CHAR followed by three u32 words, then the character and the three
    // values as u16.
    w.u16(channels::eCmdFocusWndMessage).u32(kImeChar).u32(0).u32(0).u32(1);
    w.u16(character).u16(a).u16(b).u16(c);
    return sendBuilt(record, buffer, w);
}

int StartupApp(RdpClientObject* record, uint16_t startType, const char* name, const char* path, const char* param,
               const char* fourth, int32_t form, int32_t flag3, int32_t flag4, int64_t idle)
{
    int32_t clientType;
    int32_t csPort;
    char csServer[sizeof(record->GBufCsserver)];
    {
        CriticalSectionGuard guard(record->GLock);
        // The run counter and the CS server copy are taken under the same lock; snprintf cuts the
        // server text to fit and terminates it.
        ++record->GRunappCnt;
        clientType = record->GClnttype;
        csPort = record->GCsport;
        std::snprintf(csServer, sizeof(csServer), "%s", record->GBufCsserver);
    }
    // Example: idle 1800 gives level 2; idle 7200 gives level 4, which sets the never-disconnect
    // word below.
    const int level = channels::idleLevel(clientType, idle);

    uint8_t buffer[kStartupBuffer];
    RequestWriter w(buffer, sizeof(buffer));
    w.u16(channels::eCmdStartupApp).u16(startType);
    // Only start type 0 carries the application texts, each cut to its width.
    if (startType == 0) {
        w.string(path, kAppTextMax).string(name, kAppTextMax).string(param, kAppTextMax);
        w.string(fourth, kFourthTextMax).u32(0);
    }
    w.u32(level == 4 ? kIdleNeverDisconnect : 0);
    // Form 1 adds the option bits, five zero words, the CS server, its port and a zero; every
    // other form ends with 0xFFFFFFFF.
    if (form == 1) {
        w.u32(channels::startupOptions(flag3 != 0, flag4 != 0, level));
        for (int i = 0; i < 5; ++i) {
            w.u32(0);
        }
        w.string(csServer, kCsServerMax).u32(static_cast<uint32_t>(csPort)).u32(0);
    } else {
        w.u32(0xFFFFFFFF);
    }
    return sendBuilt(record, buffer, w);
}

namespace channels {

// Exactly 900, 1800, 3600 or 7200 seconds map to levels 1 to 4. Any other value gives 0 for client
// type 0 with no positive idle, and 3 otherwise. Example: type 1 with idle 0 gives 3.
int idleLevel(int32_t clientType, int64_t idleSeconds)
{
    int level = 3;
    if (clientType == 0 && idleSeconds <= 0) {
        level = 0;
    }
    switch (idleSeconds) {
    case 900:
        return 1;
    case 1800:
        return 2;
    case 3600:
        return 3;
    case 7200:
        return 4;
    default:
        return level;
    }
}

// Starts from 0x100, adds 0x4 and 0x20 for the flags, and adds one bit for levels 0 to 2; levels 3
// and 4 add none. Example: flag3 set at level 1 gives 0x904.
uint32_t startupOptions(bool flag3, bool flag4, int level)
{
    uint32_t options = 0x100;
    if (flag3) {
        options |= 0x4;
    }
    if (flag4) {
        options |= 0x20;
    }
    switch (level) {
    case 0:
        options |= 0x400;
        break;
    case 1:
        options |= 0x800;
        break;
    case 2:
        options |= 0x1000;
        break;
    default:
        break;
    }
    return options;
}

} // namespace channels
