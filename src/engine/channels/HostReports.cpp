/*
 * Parses the messages the host sends on channels 1 to 5 and 7 and turns them into result-hook
 * calls and record updates. Each channel's handler first reads a u16 command and dispatches on it,
 * ignoring commands that channel does not handle. A message too short for a field it needs is
 * dropped without a report. Texts are written into the record under GLock, but result hooks are
 * called with no lock held. Channel 2 reports the logon, and on a reconnection to another user's
 * session it asks for a log-off instead.
 */
#include "engine/channels/HostReports.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/api/CalvoraEvents.h"
#include "engine/channels/ChannelCommands.h"
#include "engine/channels/ControlRequests.h"
#include "engine/channels/HostReportParts.h"
#include "engine/core/CalvoraRdp.h"

namespace channels {
namespace {

// The code the logon report carries to the application.
constexpr int64_t kLogonSucceeded = 200;

void logonFinished(RdpClientObject* record)
{
    std::printf("VirtualChannel2_process %" PRId64 " |eCmdConnected\n", record->CliIndex);
    // The login status is set before the hook runs, so the hook already sees the connection as
    // logged in.
    record->GLoginStatus = 1;
    WLog_INFO(CUSTOM_CHANNELS_TAG, "=====Login Success %" PRId64 " ====eCmdConnected=====", record->CliIndex);
    reportResult(record, RESULT_TYPE_ON_CONNECTED, kLogonSucceeded, 0);
}

void caretPosition(RdpClientObject* record, ReadCursor& message)
{
    uint32_t hasCaret;
    if (!message.readU32(hasCaret)) {
        return;
    }
    // Without a caret the report carries -1, -1. With one, the raw u32 values are read as signed,
    // so 0xFFFFFFFF becomes -1 and 10 stays 10.
    int64_t x = -1;
    int64_t y = -1;
    if (hasCaret != 0) {
        uint32_t rawX, rawY;
        if (!message.readU32(rawX) || !message.readU32(rawY)) {
            return;
        }
        x = static_cast<int32_t>(rawX);
        y = static_cast<int32_t>(rawY);
    }
    reportResult(record, RESULT_TYPE_CARET_POS, x, y);
}

// Stores a string field of the message in a text of the record.
bool storeText(RdpClientObject* record, ReadCursor& message, char* field, size_t capacity)
{
    // The field is read into a local buffer so GLock is held only for the copy. A capacity above
    // 512 refuses the field, and the copy includes the terminator.
    char text[512];
    if (capacity > sizeof(text) || !message.readString(text, capacity)) {
        return false;
    }
    CriticalSectionGuard guard(record->GLock);
    std::memcpy(field, text, std::strlen(text) + 1);
    return true;
}

void hostNotice(RdpClientObject* record, ReadCursor& message)
{
    uint32_t flag;
    if (!message.readU32(flag)) {
        return;
    }
    const int64_t id = record->CliIndex;
    WLog_INFO(CUSTOM_CHANNELS_TAG, "VirtualChannel1_process %" PRId64 " |eCmdSendCommand|flag__:%d ", id,
              static_cast<int>(flag));
    // Only four flags have an effect; any other flag is logged above and nothing else happens.
    switch (flag) {
    case kFlagAppExited:
        WLog_INFO(CUSTOM_CHANNELS_TAG, "====100=== ToExitApp====%" PRId64 "===", id);
        reportResult(record, RESULT_TYPE_EXEC_TERMINATED, 100, 0);
        break;
    case kFlagIdleTimeout:
        WLog_INFO(CUSTOM_CHANNELS_TAG, "====150=== ToExitApp====%" PRId64 "===", id);
        reportResult(record, RESULT_TYPE_TIMEOUT_EXIT, 150, 0);
        break;
    case kFlagOpenUrl:
        // The open-URL result goes out only when the URL was read and stored. A session user name,
        // by contrast, is stored without any report.
        if (storeText(record, message, record->GBufWebUrl, sizeof(record->GBufWebUrl))) {
            reportResult(record, RESULT_TYPE_OPEN_WEB_URL, 0, 0);
        }
        break;
    case kFlagSessionUser:
        storeText(record, message, record->GSessionUsr, sizeof(record->GSessionUsr));
        break;
    default:
        break;
    }
}

void heartbeat(RdpClientObject* record)
{
    std::printf("VirtualChannel1_process %" PRId64 " |eCmdMobileHeartbeat.\n", record->CliIndex);
    // Without a hook nothing beyond the first log line happens, so the second line is printed only
    // when a report is actually made.
    if (!record->RdpResultCallback) {
        return;
    }
    std::printf("VirtualChannel1_process %" PRId64 " | RESULT_TYPE_ON_HEARTBEAT.\n", record->CliIndex);
    reportResult(record, RESULT_TYPE_ON_HEARTBEAT, 0, 0);
}

// The host attached this client to a remote session that already existed:
// if it belongs to another user, log it off rather than show it.
void reconnected(RdpClientObject* record)
{
    WLog_INFO(CUSTOM_CHANNELS_TAG, "====Login Success %" PRId64 " === eCmdReconnect2k8======", record->CliIndex);
    bool otherUser;
    {
        // Both texts are compared under GLock. If either is empty the session counts as this
        // user's, so an unset BufUsrId never leads to a log-off.
        CriticalSectionGuard guard(record->GLock);
        otherUser =
            record->BufUsrId[0] && record->GSessionUsr[0] && std::strcmp(record->BufUsrId, record->GSessionUsr) != 0;
    }
    if (otherUser) {
        // Logoff marks the connection as logging off and asks the host; no connected result is
        // reported and the login status stays as it was.
        Logoff(record);
        return;
    }
    record->GLoginStatus = 1;
    reportResult(record, RESULT_TYPE_ON_CONNECTED, kLogonSucceeded, 0);
}

bool readCommand(ReadCursor& message, uint16_t& command)
{
    return message.readU16(command);
}

} // namespace

void reportResult(RdpClientObject* record, int kind, int64_t a, int64_t b)
{
    // The hook pointer is read once, so the null test and the call use the same value.
    if (RdpResultCallbackFn hook = record->RdpResultCallback) {
        hook(record->CliIndex, kind, a, b);
    }
}

void VirtualChannel1_process(RdpClientObject* record, ReadCursor& message)
{
    uint16_t command;
    if (!readCommand(message, command)) {
        return;
    }
    switch (command) {
    case eCmdRefresh2:
        handleWindowRectangles(record, message, 1);
        break;
    case eCmdDummyTaskbar2:
        // Channel 1 handles all three taskbar sub-commands, plus caret, host notices and
        // heartbeats, which no other channel reports.
        handleTaskbar(record, message, 1, {true, true, true});
        break;
    case eCmdCaretPosition:
        caretPosition(record, message);
        break;
    case eCmdSendCommand:
        hostNotice(record, message);
        break;
    case eCmdMobileHeartbeat:
        heartbeat(record);
        break;
    default:
        break;
    }
}

void VirtualChannel2_process(RdpClientObject* record, ReadCursor& message)
{
    uint16_t command;
    if (!readCommand(message, command)) {
        return;
    }
    switch (command) {
    case eCmdRefresh2:
        handleWindowRectangles(record, message, 2);
        break;
    case eCmdDummyTaskbar2:
        // On channel 2 the taskbar adds and removes entries but does not rename them; channel 5
        // only renames.
        handleTaskbar(record, message, 2, {true, true, false});
        break;
    case eCmdInputLanguage:
        handleInputLanguages(record, message, 2);
        break;
    case eCmdConnected:
        logonFinished(record);
        break;
    case eCmdCaretPosition:
        caretPosition(record, message);
        break;
    case eCmdSendCommand: {
        uint32_t flag;
        // On channel 2 the flag is only logged, unlike channel 1, where hostNotice acts on it.
        if (message.readU32(flag)) {
            WLog_INFO(CUSTOM_CHANNELS_TAG, "VirtualChannel2_process %" PRId64 " |eCmdSendCommand|flag__:%d",
                      record->CliIndex, static_cast<int>(flag));
        }
        break;
    }
    case eCmdReconnect2k8:
        reconnected(record);
        break;
    default: // eCmdCaretShape and the rest: nothing to do
        break;
    }
}

void VirtualChannel3_process(RdpClientObject* record, ReadCursor& message)
{
    uint16_t command;
    // Channels 3 and 4 react only to the input-language command.
    if (readCommand(message, command) && command == eCmdInputLanguage) {
        handleInputLanguages(record, message, 3);
    }
}

void VirtualChannel4_process(RdpClientObject* record, ReadCursor& message)
{
    uint16_t command;
    if (readCommand(message, command) && command == eCmdInputLanguage) {
        handleInputLanguages(record, message, 4);
    }
}

void VirtualChannel5_process(RdpClientObject* record, ReadCursor& message)
{
    uint16_t command;
    if (readCommand(message, command) && command == eCmdDummyTaskbar2) {
        handleTaskbar(record, message, 5, {false, false, true});
    }
}

void VirtualChannel7_process(RdpClientObject*, ReadCursor& message)
{
    uint16_t command;
    // A heartbeat on channel 7 is only printed; unlike channel 1 it calls no hook.
    if (readCommand(message, command) && command == eCmdMobileHeartbeat) {
        std::printf("VirtualChannel7_process|eCmdMobileHeartbeat\n");
    }
}

} // namespace channels
