/*
 * Turns events from the engine's modules into the record's connection status, then passes them on
 * to the application's listener. Channel results enter at OnRdpResultCallback, which finds the
 * record by its handle and maps each result kind to an event. Command codes enter at
 * CalvoraRdpMsgOnCommandCallback. Both end in CalvoraRdpMsgEventHandleCallback, which stores the
 * new status from statusAfterEvent before it calls the listener. The two string functions turn a
 * status or event number into its name for logs.
 */
#include "engine/core/ClientEvents.h"

#include <cstring>
#include <string>

#include "engine/api/CalvoraApi.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/CallbackGuard.h"
#include "engine/core/RecordLifetime.h"

namespace {

// Login errors fail the connection, host logon connects it and a finished reset disconnects it;
// codes that are not listed leave the status as it is.
int32_t statusAfterCommand(int32_t status, int64_t code)
{
    switch (code) {
    case CMD_CODE_APP_LIST_RECEIVED:
        return CLI_STATUS_CONNECTING;
    case CMD_CODE_LOGON_DATABASE_ERROR:
    case CMD_CODE_LOGON_USER_EXPIRED:
    case CMD_CODE_LOGON_WRONG_METHOD:
    case CMD_CODE_LOGON_CLIENT_BANNED:
    case CMD_CODE_LOGON_USER_BANNED:
    case CMD_CODE_LOGON_BAD_PASSWORD:
        return CLI_STATUS_CONNECT_FAILED;
    case CMD_CODE_HOST_LOGON_OK:
        return CLI_STATUS_CONNECTED;
    case CMD_CODE_RESET_FINISHED:
        return CLI_STATUS_DISCONNECTED;
    default:
        // An inclusive range, so it holds only while every code between these two ends means a
        // failed platform or cloud-centre step.
        if (code >= CMD_CODE_PLATFORM_NO_ANSWER && code <= CMD_CODE_CLOUD_CENTRE_RESOLVE_FAILED) {
            return CLI_STATUS_CONNECT_FAILED;
        }
        return status;
    }
}

} // namespace

int32_t statusAfterEvent(int32_t status, int32_t eventType, int64_t wParam)
{
    switch (eventType) {
    case EVENT_HANDLE_CON_RESULT:
        // A nonzero result leaves the status alone instead of failing it: CONNECTING with wParam 5
        // stays CONNECTING.
        return wParam == 0 ? CLI_STATUS_CONNECTED : status;
    case EVENT_HANDLE_CON_ERROR:
        return CLI_STATUS_DISCONNECTED;
    case EVENT_HANDLE_SEND_MSG_COMMAND:
        return statusAfterCommand(status, wParam);
    case EVENT_HANDLE_OTHER_MESSAGE:
        return CLI_STATUS_KICKOFF;
    case EVENT_HANDLE_CLIENT_START_ACTION:
        return CLI_STATUS_CONNECTING;
    case EVENT_HANDLE_CLIENT_STOP_ACTION:
        // A stop during the attempt counts as a failed connect; from any other status, such as
        // CONNECTED, it counts as a disconnect.
        return status == CLI_STATUS_CONNECTING ? CLI_STATUS_CONNECT_FAILED : CLI_STATUS_DISCONNECTED;
    default:
        return status;
    }
}

int CalvoraRdpMsgEventHandleCallback(RdpClientObject* record, int32_t eventType, int64_t wParam, int64_t lParam,
                                     const char* text, int64_t length, void* data)
{
    if (!record) {
        return 0;
    }
    // The status is stored before the listener runs, so the listener is called only once the new
    // status is in place. The status changes even when no listener is registered.
    record->ConnStatus.store(statusAfterEvent(record->ConnStatus.load(), eventType, wParam));
    // The listener pointer is loaded once, so a registration that changes meanwhile cannot leave a
    // null pointer to call.
    if (RdpClientEventCallback callback = pRdpCliEventCallback.load()) {
        // The application's listener runs inside FreeRDP's and WinPR's
        // callbacks: what it throws ends here, and the event counts as given.
        guardCallback(apiGetRdpClientEventTypeString(eventType),
                      [&] { callback(record->CliIndex, eventType, wParam, lParam, text, length, data); });
    }
    return 0;
}

void CalvoraRdpMsgOnCommandCallback(RdpClientObject* record, int64_t code)
{
    if (!pRdpCliEventCallback.load()) {
        return;
    }
    // The code travels as wParam, which is where statusAfterEvent reads it for this event type.
    CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_SEND_MSG_COMMAND, code, 0, nullptr, 0, nullptr);
}

int OnRdpResultCallback(int64_t handle, int kind, int64_t a, int64_t b)
{
    // RecordUse looks up the handle and keeps the record for the rest of this call, so events
    // raised below cannot outlive it.
    RecordUse record(handle);
    if (!record) {
        return -1;
    }
    switch (kind) {
    case RESULT_TYPE_ON_CONNECTED:
        CalvoraRdpMsgOnCommandCallback(record, a);
        break;
    case RESULT_TYPE_TASK_ADDED:
    case RESULT_TYPE_TASK_REMOVED:
    case RESULT_TYPE_TASK_RENAMED:
        // The three task changes share one event: the result kind goes in wParam so the listener
        // can tell them apart, and a goes in lParam.
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_MENU_CHANGED, kind, a, nullptr, 0, nullptr);
        break;
    case RESULT_TYPE_OPEN_WEB_URL: {
        // The channel may rewrite the URL at any moment: hand out a copy.
        const std::string url = readRecordTextLocked(record, record->GBufWebUrl);
        // The pointer is valid only during the call, since url is destroyed when this case ends.
        // The length does not count the terminator.
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_ON_OPEN_WEB_URL, 0, 0, url.c_str(),
                                         static_cast<int64_t>(url.size()), nullptr);
        break;
    }
    case RESULT_TYPE_TIMEOUT_EXIT:
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_ON_TIMEOUT_DISCONNECT, 0, 0, nullptr, 0, nullptr);
        break;
    case RESULT_TYPE_CARET_POS:
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_ON_SET_INPUT_BOX_POS, a, b, nullptr, 0, nullptr);
        break;
    case RESULT_TYPE_EXEC_TERMINATED:
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_ON_EXEC_TERMINATED, a, b, nullptr, 0, nullptr);
        break;
    case RESULT_TYPE_ON_HEARTBEAT:
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_ON_HEARTBEAT, a, b, nullptr, 0, nullptr);
        break;
    default:
        break;
    }
    return 1;
}

const char* apiGetRdpClientConnStatusString(int status)
{
    // Indexed by the status value, so the order must follow the status numbering; a new status
    // needs its name at its own position.
    static const char* const names[] = {
        "CLI_STATUS_NONE",           "CLI_STATUS_START_CONN",   "CLI_STATUS_CONNECTING", "CLI_STATUS_CONNECTED",
        "CLI_STATUS_CONNECT_FAILED", "CLI_STATUS_DISCONNECTED", "CLI_STATUS_KICKOFF",
    };
    // Seven names, so any status outside 0 to 6 (for example 7) gets the error name instead of
    // reading past the table.
    if (status < 0 || status >= static_cast<int>(sizeof(names) / sizeof(names[0]))) {
        return "CLI_STATUS_____ERROR____";
    }
    return names[status];
}

const char* apiGetRdpClientEventTypeString(int eventType)
{
    // As with the status names, the position of each name must match the event number it stands
    // for.
    static const char* const names[] = {
        "EVENT_HANDLE_NONE",
        "EVENT_HANDLE_CON_RESULT",
        "EVENT_HANDLE_CON_ERROR",
        "EVENT_HANDLE_CON_EMBED_WINDOW",
        "EVENT_HANDLE_SEND_MSG_COMMAND",
        "EVENT_HANDLE_OTHER_MESSAGE",
        "EVENT_HANDLE_MENU_CHANGED",
        "EVENT_HANDLE_ON_OPEN_WEB_URL",
        "EVENT_HANDLE_ON_TIMEOUT_DISCONNECT",
        "EVENT_HANDLE_ON_SET_INPUT_BOX_POS",
        "EVENT_HANDLE_CHANNEL_ON_CONNECT",
        "EVENT_HANDLE_CHANNEL_ON_DIS_CONNECT",
        "EVENT_HANDLE_REDRAW_ACTION",
        "EVENT_HANDLE_REDRAW_DESKTOP_RESIZE",
        "EVENT_HANDLE_CLIENT_START_ACTION",
        "EVENT_HANDLE_CLIENT_STOP_ACTION",
        "EVENT_HANDLE_CLIENT_VIEW_PRE_CONNECT",
        "EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT",
        "EVENT_HANDLE_ON_EXEC_TERMINATED",
        "EVENT_HANDLE_ON_HEARTBEAT",
        "EVENT_HANDLE_LOGIN_MSG_COMMAND",
        "EVENT_HANDLE_PLAY_SOUND",
    };
    // Twenty-two names, so 22 or a negative number gets the error name.
    if (eventType < 0 || eventType >= static_cast<int>(sizeof(names) / sizeof(names[0]))) {
        return "EVENT_HANDLE_____ERROR____";
    }
    return names[eventType];
}
