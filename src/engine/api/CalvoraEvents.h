// Connection statuses, event types, result-hook kinds, command codes and the
// one event callback through which the engine reports every connection.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Value of a record's ConnStatus. The engine updates it from each event just
// before the event reaches the callback.
enum RdpClientConnStatusTag_ {
    CLI_STATUS_NONE = 0,
    CLI_STATUS_START_CONN = 1,
    CLI_STATUS_CONNECTING = 2,
    CLI_STATUS_CONNECTED = 3,
    CLI_STATUS_CONNECT_FAILED = 4,
    CLI_STATUS_DISCONNECTED = 5,
    CLI_STATUS_KICKOFF = 6,
};

enum RdpClientEventTypeTag_ {
    EVENT_HANDLE_NONE = 0,
    EVENT_HANDLE_CON_RESULT = 1,
    EVENT_HANDLE_CON_ERROR = 2,
    EVENT_HANDLE_CON_EMBED_WINDOW = 3,
    EVENT_HANDLE_SEND_MSG_COMMAND = 4,
    EVENT_HANDLE_OTHER_MESSAGE = 5,
    EVENT_HANDLE_MENU_CHANGED = 6,
    EVENT_HANDLE_ON_OPEN_WEB_URL = 7,
    EVENT_HANDLE_ON_TIMEOUT_DISCONNECT = 8,
    EVENT_HANDLE_ON_SET_INPUT_BOX_POS = 9,
    EVENT_HANDLE_CHANNEL_ON_CONNECT = 10,
    EVENT_HANDLE_CHANNEL_ON_DIS_CONNECT = 11,
    // data: int32 {x, y, w, h} scaled to the view, then {x, y, w, h} in frame pixels.
    EVENT_HANDLE_REDRAW_ACTION = 12,
    EVENT_HANDLE_REDRAW_DESKTOP_RESIZE = 13,
    EVENT_HANDLE_CLIENT_START_ACTION = 14,
    EVENT_HANDLE_CLIENT_STOP_ACTION = 15,
    EVENT_HANDLE_CLIENT_VIEW_PRE_CONNECT = 16,
    EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT = 17,
    EVENT_HANDLE_ON_EXEC_TERMINATED = 18,
    EVENT_HANDLE_ON_HEARTBEAT = 19,
    EVENT_HANDLE_LOGIN_MSG_COMMAND = 20,
    // The host rang its bell (Play Sound): wParam its duration in ms,
    // lParam its frequency in Hz, as the host sent them. Status unchanged.
    EVENT_HANDLE_PLAY_SOUND = 21,
};

// Kinds a custom channel passes to the record's result hook.
enum RdpClientResultTypeTag_ {
    RESULT_TYPE_ON_CONNECTED = 1,
    RESULT_TYPE_TASK_ADDED = 2,
    RESULT_TYPE_TASK_REMOVED = 3,
    RESULT_TYPE_TASK_RENAMED = 4,
    RESULT_TYPE_OPEN_WEB_URL = 5,
    RESULT_TYPE_TIMEOUT_EXIT = 6,
    RESULT_TYPE_CARET_POS = 7,
    RESULT_TYPE_EXEC_TERMINATED = 8,
    RESULT_TYPE_ON_HEARTBEAT = 9,
};

// Command codes carried in wParam of EVENT_HANDLE_SEND_MSG_COMMAND.
enum RdpClientCommandCode_ {
    // Logon failures known to the status machine (the host's own logon
    // status arrives as EVENT_HANDLE_LOGIN_MSG_COMMAND instead).
    CMD_CODE_LOGON_DATABASE_ERROR = -40,
    CMD_CODE_LOGON_USER_EXPIRED = -36,
    CMD_CODE_LOGON_WRONG_METHOD = -35,
    CMD_CODE_LOGON_CLIENT_BANNED = -34,
    CMD_CODE_LOGON_USER_BANNED = -31,
    CMD_CODE_LOGON_BAD_PASSWORD = -6,

    CMD_CODE_APP_LIST_RECEIVED = 0,
    CMD_CODE_PLATFORM_NO_ANSWER = 1,
    CMD_CODE_CLOUD_SERVER_OFFLINE = 2,
    CMD_CODE_CLOUD_SERVER_FAILED = 3,
    CMD_CODE_TARGET_ADDRESS_TIMEOUT = 4,
    CMD_CODE_TARGET_CONNECT_TIMEOUT = 5,
    CMD_CODE_LOCAL_NETWORK_ERROR = 6,
    CMD_CODE_PLATFORM_CONNECT_FAILED = 7,
    CMD_CODE_PLATFORM_SEND_FAILED = 8,
    CMD_CODE_PLATFORM_RECV_FAILED = 9,
    CMD_CODE_CLOUD_CENTRE_RESOLVE_FAILED = 10,
    CMD_CODE_PLATFORM_FLAG_40 = 21,

    CMD_CODE_HOST_LOGON_OK = 200,
    CMD_CODE_RESET_FINISHED = 202,
    CMD_CODE_RDP_RESTART = 203,
    CMD_CODE_RESET_STARTED = 204,
    CMD_CODE_REMOTE_APP_CLOSED = 205,

    CMD_CODE_RELAY_NO_TARGET = 400,
    CMD_CODE_RELAY_RESOLVE_FAILED = 401,
    CMD_CODE_RELAY_SOCKET_FAILED = 402,
    CMD_CODE_RELAY_SOCKOPT_FAILED = 403,
    CMD_CODE_RELAY_CONNECT_FAILED = 406,
    CMD_CODE_RELAY_HEADER_SEND_FAILED = 407,
    CMD_CODE_RELAY_WAIT_FAILED = 408,
    CMD_CODE_RELAY_LOCAL_CLOSED = 409,
    CMD_CODE_RELAY_PLATFORM_SEND_FAILED = 410,
    CMD_CODE_RELAY_PLATFORM_CLOSED = 411,
    CMD_CODE_RELAY_LOCAL_SEND_FAILED = 412,

    CMD_CODE_LISTEN_SOCKET_FAILED = 500,
    CMD_CODE_LISTEN_SOCKOPT_FAILED = 501,
    CMD_CODE_LISTEN_NO_FREE_PORT = 504,
    CMD_CODE_LISTEN_FAILED = 505,
    CMD_CODE_LISTEN_WAIT_FAILED = 506,
    CMD_CODE_LISTEN_ACCEPT_FAILED = 507,
};

// The one callback of the library. It runs on whichever engine thread raised
// the event and may be entered concurrently; text and data belong to the
// raiser and are valid only during the call. The result is ignored.
typedef int64_t (*RdpClientEventCallback)(int64_t handle, int32_t eventType, int64_t wParam, int64_t lParam,
                                          const char* text, int64_t length, void* data);

#ifdef __cplusplus
}
#endif
