// What the agent thread does with the logon reply, the application list and
// the icons.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/agent/AgentConnection.h"
#include "engine/agent/AgentMessages.h"
#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/cloud/CloudConnection.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/LittleEndian.h"
#include "engine/core/RecordText.h"
#include "engine/net/SendSlot.h"
#include "engine/rdp/RdpLog.h"
#include "engine/rdp/session/RdpClient.h"
#include "engine/tunnel/TunnelUpstream.h"

namespace {

const uint8_t* frame_body(RdpClientObject* record, size_t* length)
{
    *length = get_le32(record->GRcvBuf);
    return record->GRcvBuf + 4;
}

// The start parameter of a public cloud's default application: the login
// key, the web server and the user id in the host's own format.
std::string public_start_param(RdpClientObject* record)
{
    return std::string("\"QevCloudLoginKey=") + record->BufOutKey + "&Host=" + record->BufWebSrv + "\"******" +
           record->BufUsrId;
}

void start_rdp(RdpClientObject* record)
{
    const AgentTuning& tuning = agentTuning();
    if (tuning.startRdp) {
        tuning.startRdp(record);
        return;
    }
    startTunnelledRdp(record);
}

// Holds the record's client thread at its start while in scope, also when
// the start throws.
struct ClientThreadStartHold {
    explicit ClientThreadStartHold(RdpClientObject* held) : record(held) { rdp::holdClientThreadStart(record); }
    ~ClientThreadStartHold() { rdp::releaseClientThreadStart(record); }
    ClientThreadStartHold(const ClientThreadStartHold&) = delete;
    ClientThreadStartHold& operator=(const ClientThreadStartHold&) = delete;
    RdpClientObject* const record;
};

} // namespace

void LogonReply(RdpClientObject* record, AgentProgress& progress)
{
    size_t length;
    const uint8_t* body = frame_body(record, &length);
    LogonReplyFields reply;
    parse_logon_reply(body, length, &reply);
    {
        CriticalSectionGuard guard(record->GLock);
        copyText(record->GBufInitprog, reply.initProgram);
        copyText(record->GBufCsserver, reply.csServer);
        record->GCsport = reply.csPort;
        copyText(record->GBufAppserver, reply.appServer);
        copyText(record->GBufSmscode, reply.smsCode);
        copyText(record->GBufDomain, reply.domain);
        copyText(record->GBufUsr, reply.sessionUser);
        copyText(record->GBufPwd, reply.sessionPassword);
        record->GRdpPort = reply.rdpPort;
        record->GSessionPort = reply.sessionPort;
    }
    // The SMS code is a one-time secret: only whether one came is logged.
    std::printf("status %d g_bufinitprog:%s, g_bufcsserver:%s, g_csport:%d, g_bufappserver:%s, "
                "g_bufsmscode:%s, g_bufdomain:%s.\n",
                reply.status, reply.initProgram, reply.csServer, reply.csPort, reply.appServer,
                reply.smsCode[0] ? "(set)" : "", reply.domain);
    wipeBytes(reply.sessionPassword, sizeof(reply.sessionPassword));
    wipeBytes(reply.smsCode, sizeof(reply.smsCode));
    progress.logonAnswered = true;
    if (reply.status == 0) {
        progress.logonAccepted = true;
        AppLstRequest(record);
        SendUserName(record);
        return;
    }
    CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_LOGIN_MSG_COMMAND, reply.status, 0, nullptr, 0, nullptr);
}

void AppLstReply(RdpClientObject* record, AgentProgress& progress)
{
    // The table and the RDP session belong to the first list: a second one
    // would restart the session under the user's feet.
    if (progress.appListHandled) {
        std::printf("calvora.rdp\nAppLstReply|a further application list is ignored.\n");
        return;
    }
    // Before the logon reply the session user and password are not known:
    // the session would start without them.
    if (!progress.logonAccepted) {
        WLog_WARN(RDP_CLIENT_TAG, "connection %lld: an application list before a successful logon reply is dropped",
                  static_cast<long long>(record->CliIndex));
        return;
    }
    progress.appListHandled = true;
    apiInitRdpClientGCldappinfoBuf(record->CliIndex);
    size_t length;
    const uint8_t* body = frame_body(record, &length);
    AppListReader list = app_list_reader(body, length);
    std::vector<std::string> iconKeys;
    {
        CriticalSectionGuard guard(record->GLock);
        tagCLDAPPINFO_* table = record->GCldappinfoBuf;
        const int capacity = table ? record->GCldAppInfoCap : 0;
        int filled = 0;
        record->GCldAppInfoLen = 0;
        AppRecord app;
        for (int index = 0; next_app_record(list, &app); ++index) {
            if (filled >= capacity) {
                continue;
            }
            tagCLDAPPINFO_& entry = table[filled];
            std::free(entry.iconData);
            entry = tagCLDAPPINFO_{};
            entry.defaultFlag = app.isDefault ? 1 : 0;
            copyText(entry.name, app.name);
            copyText(entry.path, app.path);
            copyText(entry.iconKey, app.iconKey);
            if (record->GClnttype == 1 && app.isDefault) {
                copyText(entry.startParam, public_start_param(record).c_str());
            } else {
                copyText(entry.startParam, app.startParam);
            }
            entry.index = index;
            if (entry.iconKey[0] != '\0') {
                iconKeys.emplace_back(entry.iconKey);
            }
            ++filled;
        }
        record->GCldAppInfoLen = filled;
    }
    for (const std::string& key : iconKeys) {
        SendRequestAppIcon(record, key.c_str());
    }
    // The client thread starts only once the list is reported: a connect
    // that fails at once (no relay socket) would otherwise be told first,
    // and this report would take the failed connection back to connecting.
    const ClientThreadStartHold hold(record);
    start_rdp(record);
    CalvoraRdpMsgOnCommandCallback(record, CMD_CODE_APP_LIST_RECEIVED);
}

void ParseAppIcons(RdpClientObject* record)
{
    size_t length;
    const uint8_t* body = frame_body(record, &length);
    IconReply icon;
    if (!parse_icon_reply(body, length, &icon)) {
        return;
    }
    CriticalSectionGuard guard(record->GLock);
    tagCLDAPPINFO_* table = record->GCldappinfoBuf;
    for (int i = 0; table && i < record->GCldAppInfoLen; ++i) {
        tagCLDAPPINFO_& entry = table[i];
        if (entry.iconKey[0] == '\0' || entry.iconData || std::strcmp(entry.iconKey, icon.key) != 0) {
            continue;
        }
        auto* copy = static_cast<uint8_t*>(std::malloc(icon.length + 1));
        if (!copy) {
            return;
        }
        std::memcpy(copy, icon.bytes, icon.length);
        copy[icon.length] = 0;
        entry.iconData = copy;
        entry.iconLen = static_cast<int64_t>(icon.length);
        return;
    }
}

int SendRequestAppIcon(RdpClientObject* record, const char* iconKey)
{
    uint8_t frame[512];
    const size_t length = build_icon_request(frame, sizeof(frame), iconKey);
    const int fd = record->GSock.load();
    const int sent = length > 0 && fd >= 0 ? send_agent_frame(record, fd, frame, length) : 1;
    std::printf("calvora.rdp\n====SendRequestAppIcon iSendVal %d ===\n", sent);
    return sent;
}
