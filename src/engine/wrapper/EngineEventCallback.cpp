/*
 * Handles the engine's event callback on the application side. DemoRdpClientEventCallback sorts
 * events by type, and commandHandling maps a command code to a reset flag, an action and a user
 * message. sendMsgCommandCallback carries these out through the engine API. pushNotifyMessageQueue
 * forwards each result to the current connect listener as an RdpRemoteConnectInfo, and nothing is
 * forwarded while no listener is set.
 */
#include "engine/wrapper/EngineEventCallback.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/api/CalvoraApi.h"
#include "engine/wrapper/RemoteDesktopUtils.h"
#include "engine/wrapper/WrapperState.h"

namespace {

// Idle value the default applications are started with.
constexpr int64_t kDefaultAppIdle = 10000;
// The size the RDP client thread is started with; the host's desktop size
// follows from the connection's own settings.
constexpr int kClientStartSize = 800;

// Reads at most length bytes and stops at the first zero; with length 0 or negative the text must
// be zero-terminated. For example, "abc\0x" with length 5 gives "abc".
std::string eventText(const char* text, int64_t length)
{
    if (!text) {
        return {};
    }
    if (length > 0) {
        return std::string(text, strnlen(text, static_cast<size_t>(length)));
    }
    return text;
}

// Guards the events that act on the record; a handle without a record is dropped.
bool hasRecord(int64_t handle)
{
    return apiGetRdpClientObject(handle) != nullptr;
}

} // namespace

CommandHandling commandHandling(int64_t code)
{
    // The reset flag depends only on the code, never on the case chosen below. For example, 37
    // gives true and 204 gives false; negative codes also give true, since only zero is excluded.
    const bool reset = code != 0 && code < 100;
    // Unknown codes get no action and an empty message, so sendMsgCommandCallback forwards nothing
    // for them.
    switch (code) {
    case CMD_CODE_LOGON_DATABASE_ERROR:
        return {reset, CommandAction::None, "数据库异常！"};
    case CMD_CODE_LOGON_USER_EXPIRED:
        return {reset, CommandAction::None, "此用户已过期！"};
    case CMD_CODE_LOGON_WRONG_METHOD:
        return {reset, CommandAction::None, "此用户的登录方式错误！"};
    case CMD_CODE_LOGON_CLIENT_BANNED:
        return {reset, CommandAction::None, "客户端被禁止登录！"};
    case CMD_CODE_LOGON_USER_BANNED:
        return {reset, CommandAction::None, "此用户被禁止登录！"};
    case CMD_CODE_LOGON_BAD_PASSWORD:
        return {reset, CommandAction::None, "用户名或密码错误！"};
    case CMD_CODE_APP_LIST_RECEIVED:
        return {reset, CommandAction::None, "返回应用程序列表"};
    case CMD_CODE_PLATFORM_NO_ANSWER:
        return {reset, CommandAction::None, "连接云服务器超时！"};
    case CMD_CODE_CLOUD_SERVER_OFFLINE:
        return {reset, CommandAction::None, "云服务器已离线！"};
    case CMD_CODE_CLOUD_SERVER_FAILED:
        return {reset, CommandAction::None, "连接云服务器失败！"};
    case CMD_CODE_TARGET_ADDRESS_TIMEOUT:
        return {reset, CommandAction::None, "获取目标地址超时！"};
    case CMD_CODE_TARGET_CONNECT_TIMEOUT:
        return {reset, CommandAction::None, "连接目标地址超时！"};
    case CMD_CODE_LOCAL_NETWORK_ERROR:
        return {reset, CommandAction::None, "本地网络错误，请重试!"};
    case CMD_CODE_PLATFORM_CONNECT_FAILED:
        return {reset, CommandAction::None, "连接云平台失败！"};
    case CMD_CODE_PLATFORM_SEND_FAILED:
        return {reset, CommandAction::None, "发送数据失败！"};
    case CMD_CODE_PLATFORM_RECV_FAILED:
        return {reset, CommandAction::None, "接收数据失败！"};
    case CMD_CODE_CLOUD_CENTRE_RESOLVE_FAILED:
        return {reset, CommandAction::None, "云中心域名解析失败！"};
    // A host logon starts the default applications and carries a success message.
    case CMD_CODE_HOST_LOGON_OK:
        return {reset, CommandAction::StartDefaultApps, "连接成功"};
    case CMD_CODE_RDP_RESTART:
        return {reset, CommandAction::RestartRdp, ""};
    // Reset started stops the RDP client; the message is empty, so the listener is not told.
    case CMD_CODE_RESET_STARTED:
        return {reset, CommandAction::StopRdp, ""};
    case CMD_CODE_REMOTE_APP_CLOSED:
        return {reset, CommandAction::None, "远程应用程序关闭"};
    // Both relay failures share one action: the message is kept only while the login status is 0.
    case CMD_CODE_RELAY_PLATFORM_CLOSED:
    case CMD_CODE_RELAY_LOCAL_SEND_FAILED:
        return {reset, CommandAction::CheckLogon, "发生网络故障，请检查网络"};
    default:
        return {reset, CommandAction::None, ""};
    }
}

// data is read as int32 values, with entries 4 to 7 taken as the changed rectangle. The pointed-to
// block must therefore hold at least eight of them; null gives an empty rectangle.
RdpRedrawRect redrawRectOf(const void* data)
{
    if (!data) {
        return {};
    }
    const auto* rect = static_cast<const int32_t*>(data);
    return {rect[4], rect[5], rect[6], rect[7]};
}

void pushNotifyMessageQueue(int64_t handle, int32_t eventType, const std::string& text, int64_t msgCommand,
                            int64_t value, const RdpRedrawRect& changed)
{
    // Every forwarded event carries the record's connection status at the time of the event.
    const int status = apiGetRdpClientConnStatus(handle);
    RdpConnectListener* listener = currentRdpConnectListener();
    if (!listener) {
        return;
    }
    // Handles and the event's integers are narrowed to the listener's ints.
    RdpRemoteConnectInfo info(static_cast<int>(handle), eventType, status, static_cast<int>(msgCommand),
                              static_cast<int>(value), sanitizeEventText(text));
    // Calls with five arguments leave the default rectangle here.
    info.changed = changed;
    listener->rdpStatusChanged(info);
}

void sendMsgCommandCallback(int64_t handle, int64_t code)
{
    const CommandHandling handling = commandHandling(code);
    // The reset runs on its own thread while the action below goes ahead.
    if (handling.reset) {
        apiStartRdpClientToReset(handle);
    }
    std::printf("sendMsgCommandCallback2  iIndexValue: %" PRId64 " iStatus: %" PRId64 " \r\n", handle, code);
    std::string message = handling.message;
    switch (handling.action) {
    case CommandAction::StartDefaultApps: {
        apiSetRdpClientStartDefaultApp(handle, kDefaultAppIdle);
        const ViewSize size = viewSizeOf(handle);
        apiSetRdpClientClientWidthAndHeight(handle, size.width, size.height);
        break;
    }
    // Stops and starts the client and returns at once, so no message is sent.
    case CommandAction::RestartRdp:
        apiToStopRdp(handle);
        apiToStartRdp(handle);
        return;
    case CommandAction::StopRdp:
        apiToStopRdp(handle);
        break;
    case CommandAction::CheckLogon:
        std::printf("412 apiGetRdpClientGLoginStatus\n");
        // A non-zero login status suppresses the network message.
        if (apiGetRdpClientGLoginStatus(handle) != 0) {
            message.clear();
        }
        break;
    case CommandAction::None:
        break;
    }
    // Only non-empty messages reach the listener, as command events with command and value 0.
    if (!message.empty()) {
        pushNotifyMessageQueue(handle, EVENT_HANDLE_SEND_MSG_COMMAND, message, 0, 0);
    }
}

int64_t DemoRdpClientEventCallback(int64_t handle, int32_t eventType, int64_t wParam, int64_t lParam, const char* text,
                                   int64_t length, void* data)
{
    switch (eventType) {
    case EVENT_HANDLE_CON_ERROR: {
        const std::string error = eventText(text, length);
        std::printf("===EVENT_HANDLE_CON_ERROR===%" PRId64 " err : %s \r\n", handle, error.c_str());
        // The error text is forwarded as it is, even when empty.
        pushNotifyMessageQueue(handle, eventType, error, 0, 0);
        break;
    }
    case EVENT_HANDLE_SEND_MSG_COMMAND:
        std::printf("===EVENT_HANDLE_SEND_MSG_COMMAND===%" PRId64 " \r\n", wParam);
        // wParam carries the command code.
        sendMsgCommandCallback(handle, wParam);
        break;
    case EVENT_HANDLE_OTHER_MESSAGE:
    case EVENT_HANDLE_ON_SET_INPUT_BOX_POS:
    case EVENT_HANDLE_ON_HEARTBEAT:
    case EVENT_HANDLE_LOGIN_MSG_COMMAND:
    case EVENT_HANDLE_PLAY_SOUND:
        // These events pass wParam and lParam through as command and value, with no text.
        pushNotifyMessageQueue(handle, eventType, "", wParam, lParam);
        break;
    case EVENT_HANDLE_ON_OPEN_WEB_URL: {
        const std::string url = eventText(text, length);
        // Forwarded only when a length was given and the text is non-empty, so a zero-terminated
        // URL sent with length 0 is dropped.
        if (length > 0 && !url.empty()) {
            pushNotifyMessageQueue(handle, eventType, url, 0, 0);
        }
        break;
    }
    case EVENT_HANDLE_REDRAW_ACTION:
        if (hasRecord(handle)) {
            pushNotifyMessageQueue(handle, eventType, "", 0, 0, redrawRectOf(data));
        }
        break;
    case EVENT_HANDLE_CLIENT_START_ACTION:
        if (hasRecord(handle)) {
            pushNotifyMessageQueue(handle, eventType, "", 0, 0);
            // The listener hears of the start before the client thread is started at 800 by 800.
            apiOnSetRdpClientStart(handle, kClientStartSize, kClientStartSize, nullptr);
        }
        break;
    case EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT:
        pushNotifyMessageQueue(handle, eventType, "", 0, 0);
        break;
    default:
        break;
    }
    // Returns 1 for every event type, handled or not.
    return 1;
}
