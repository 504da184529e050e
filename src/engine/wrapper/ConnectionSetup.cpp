/*
 * Turns the parameters of a connect call into apiSet calls on the record behind a handle. The
 * private path derives the cloud mode from the server id, while the public path always uses mode 1
 * with the resolved host. Both paths end with the same placeholder password, device facts and
 * zone-group step. parsePublicCloudParams checks the JSON keys before anything is filled, and
 * startConnectionThreads runs after a fill.
 */
#include "engine/wrapper/ConnectionSetup.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "build_settings.h"
#include "engine/api/CalvoraApi.h"
#include "engine/wrapper/WrapperState.h"
#include "foundation/json/JsonUtils.h"

namespace {

constexpr int kPrivateClientType = 0;
constexpr int kPublicClientType = 1;

// The setting parsed as decimal; atoi yields 0 for an empty or non-numeric value.
int platformPort()
{
    return std::atoi(QEV_SETTING(QEV_ENGINE_PRIVATE_PLATFORM_PORT).c_str());
}

void setDeviceFacts(int64_t h, const std::string& sharedFolder)
{
    apiSetRdpClientSharedDiskPath(h, sharedFolder.c_str());
    apiSetRdpClientDeviceHostName(h, deviceHostName().c_str());
    apiSetRdpClientDeviceInfo(h, deviceDescription().c_str());
}

// A JSON member as text: strings as they are, numbers in decimal.
std::string memberText(const JsonValue& v)
{
    // Other JSON types, such as booleans or objects, give an empty string.
    if (v.isStringType()) {
        return v.stringValue;
    }
    if (v.isIntType()) {
        return std::to_string(v.intValue);
    }
    if (v.isLongType()) {
        return std::to_string(v.longValue);
    }
    return {};
}

} // namespace

void fillPrivateCloudRecord(int64_t h, const PrivateCloudParams& p, const HostResolver& resolve)
{
    apiSetRdpClientBufSerialNumber(h, p.serialNumber.c_str());
    apiSetRdpClientBtnSender(h, 1);
    apiSetRdpClientGClnttype(h, kPrivateClientType);

    apiSetRdpClientDeskMode(h, p.deskMode);
    apiSetRdpClientDeskTime(h, p.time.c_str());
    apiSetRdpClientDeskUserId(h, p.userId.c_str());
    apiSetRdpClientDeskConnId(h, p.connId.c_str());
    apiSetRdpClientDeskRand(h, p.random.c_str());
    apiSetRdpClientDeskSign(h, p.sign.c_str());
    // The password is passed on only in desk mode 1.
    if (p.deskMode == 1) {
        apiSetRdpClientDeskPassword(h, p.password.c_str());
    }

    // The address setting stands in for the host an id names, as the port
    // setting does for its port (a local platform, whose ids name no host
    // here); the id is then not looked up at all.
    const std::string platformAddress = QEV_SETTING(QEV_ENGINE_PRIVATE_PLATFORM_ADDR);
    // This resolver ignores its argument. When the address setting is non-empty it replaces
    // resolve, so every mode-1 id maps to that one address.
    const HostResolver setAddress = [&platformAddress](const std::string&) { return platformAddress; };
    const CloudModeChoice choice = chooseCloudMode(p.serverId, platformAddress.empty() ? resolve : setAddress);
    apiSetRdpClientGCloudmode(h, choice.cloudMode);
    if (choice.cloudMode == 1) {
        // Only mode 1 gets a platform entry here, with the port from the settings.
        apiSetRdpClientGCldpltaddr(h, choice.platformAddress.c_str(), platformPort());
    }

    apiSetRdpClientPrivateServerId(h, p.serverId.c_str());
    apiSetRdpClientBufAuthcode(h, p.serverId.c_str());
    apiSetRdpClientGBufUsr(h, p.serverId.c_str());
    apiSetRdpClientGBufPwd(h, build_settings::QEV_ENGINE_PLATFORM_PASSWORD_PLACEHOLDER);
    setDeviceFacts(h, p.sharedFolder);
    // The mode is read back from the record. In mode 0 the server id itself serves as the group;
    // mode 1 uses the fixed zone group.
    if (apiGetRdpClientGCloudmode(h) == 0) {
        apiSetRdpClientBufUniqueCldgp(h, p.serverId.c_str());
    } else {
        apiSetRdpClientBufUniqueCldgp(h, build_settings::QEV_ENGINE_PRIVATE_ZONE_GROUP);
    }
}

void fillPublicCloudRecord(int64_t h, const PublicCloudParams& p, const HostResolver& resolve)
{
    apiSetRdpClientBufSerialNumber(h, p.serialNumber.c_str());
    apiSetRdpClientGClnttype(h, kPublicClientType);
    apiSetRdpClientBufOutKey(h, p.key.c_str());
    apiSetRdpClientBufWebSrv(h, p.webApiServer.c_str());
    apiSetRdpClientBufUsrName(h, p.name.c_str());
    apiSetRdpClientBufPrdUsrId(h, p.productUserId.c_str());
    apiSetRdpClientBufUsrId(h, p.userId.c_str());

    // Public cloud always uses mode 1, whatever the host looks like.
    apiSetRdpClientGCloudmode(h, 1);
    const std::string resolved = resolve ? resolve(p.host) : std::string();
    if (!resolved.empty()) {
        std::printf("IP Address %s:%s\n", resolved.c_str(), QEV_SETTING(QEV_ENGINE_PRIVATE_PLATFORM_PORT).c_str());
    }
    // A host that resolves is stored as its dotted IPv4; one that does not, or a null resolver,
    // leaves the host text itself.
    apiSetRdpClientGCldpltaddr(h, resolved.empty() ? p.host.c_str() : resolved.c_str(), platformPort());

    // The host also stands in as the user and the auth code.
    apiSetRdpClientGBufUsr(h, p.host.c_str());
    apiSetRdpClientBufAuthcode(h, p.host.c_str());
    apiSetRdpClientGBufPwd(h, build_settings::QEV_ENGINE_PLATFORM_PASSWORD_PLACEHOLDER);
    setDeviceFacts(h, p.sharedFolder);
    apiSetRdpClientBufUniqueCldgp(h, build_settings::QEV_ENGINE_PRIVATE_ZONE_GROUP);
}

bool parsePublicCloudParams(const std::string& json, PublicCloudParams* out)
{
    std::map<std::string, JsonValue> values;
    JsonUtils::stringToJson(json, values);
    // All seven keys must be present, though acctid is never read. Presence is enough: a key with
    // a non-text, non-number value fills an empty string. serialNumber and sharedFolder are left
    // for the caller.
    for (const char* key : {"host", "key", "web_api_server", "name", "produserid", "uid", "acctid"}) {
        if (values.find(key) == values.end()) {
            std::printf("connectPublicCloud|the connection data lack \"%s\".\n", key);
            return false;
        }
    }
    out->host = memberText(values["host"]);
    out->key = memberText(values["key"]);
    out->webApiServer = memberText(values["web_api_server"]);
    out->name = memberText(values["name"]);
    out->productUserId = memberText(values["produserid"]);
    out->userId = memberText(values["uid"]);
    return true;
}

// Order: create the application buffer once, prepare listening, set connection mode 0, start the
// listen thread, then close the record's socket.
void startConnectionThreads(int64_t h)
{
    if (!apiGetRdpClientGCldappinfoBuf(h)) {
        apiInitRdpClientGCldappinfoBuf(h);
    }
    apiInitRdpClientBeforeListen(h);
    apiSetRdpClientGConnMode(h, 0);
    apiStartRdpClientListenProc(h, 0, 0);
    apiCloseRdpClientSock(h);
    // The agent thread starts only when the socket reads -1 after the close.
    if (apiGetRdpClientGSock(h) == -1) {
        apiStartRdpClientToCommunicationThread(h);
    }
}
