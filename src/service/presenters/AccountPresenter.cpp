/*
 * Sends three kinds of request to the service, one envelope object at a time, and turns their
 * replies into callbacks. The account-set listing and the captcha request judge the reply through
 * toServiceResponse; the web connection data passes the reply and status on as they arrive. Every
 * request goes through newRequest, so each new call drops whatever reply the previous one still
 * awaited.
 */
#include "service/presenters/AccountPresenter.h"

#include "build_settings.h"
#include "foundation/device/DeviceUtils.h"
#include "foundation/json/JsonUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/settings/CAppSetting.h"
#include "foundation/strings/CPPStringUtils.h"
#include "service/net/CppNettemplete.h"
#include "service/net/CppUrlManager.h"
#include "service/pojo/JsonFields.h"
#include "service/pojo/ServiceResponse.h"
#include "service/pojo/TempleteResult.h"
#include "service/presenters/AccountParts.h"
#include "service/presenters/WebConnOrigin.h"

#include <map>

namespace {

constexpr char kListPath[] = "service/qevdepclient/get_org_prodinfo";
constexpr char kWebConnPath[] = "service/qevdepclient/get_web_prod_conninfo";
constexpr char kCaptchaPath[] = "service/qevdepclient/sms_userlogin_captcha";

using TextMap = std::map<std::string, std::string>;

// The handlers take a copy of the caller's callback: the caller may destroy
// the presenter, and with it the request that holds the handler.
void onAccountList(const std::string& reply, int status, AccountPresenter::ListCallback callback)
{
    AccountPresenter::EnterpriseList enterprises;
    // Any failure hands over an empty list with the failure text; the listing is built only on
    // success.
    const ReponseResult<TempleteResult> response = toServiceResponse(reply, status, AccountPresenter::kNetworkError);
    if (!response.isSuc()) {
        callback(false, response.getErrMsg(), enterprises);
        return;
    }
    const TempleteResult result = response.getData();
    // A missing or malformed "orgdata" is an empty listing, not a failure.
    for (const JsonValue& element : json_fields::list(result.data.mapValue, "orgdata")) {
        enterprises.push_back(EnterpriseAccInfo::fromMap(element.mapValue));
    }
    // On success the message is the reply's "Msg", which may be empty, and the callback may move
    // the enterprises out.
    callback(true, result.msg, enterprises);
}

void onCaptcha(const std::string& reply, int status, AccountPresenter::CaptchaCallback callback)
{
    const ReponseResult<TempleteResult> response = toServiceResponse(reply, status, AccountPresenter::kNetworkError);
    // Success carries the reply's own "Msg"; failure carries the refusal or transport text chosen
    // by toServiceResponse.
    callback(response.isSuc(), response.isSuc() ? response.getData().msg : response.getErrMsg());
}

} // namespace

AccountPresenter::AccountPresenter() = default;
AccountPresenter::~AccountPresenter() = default;

CppNettemplete& AccountPresenter::newRequest()
{
    // The previous envelope object goes, and with it any reply still due.
    request = std::make_unique<CppNettemplete>();
    return *request;
}

void AccountPresenter::listAccount(const std::string& uid, const std::string& accessToken, const std::string& token,
                                   const ListCallback& callback)
{
    const TextMap body{{"access_token", accessToken}, {"token", token}, {"uid", uid}};
    // The body is the three texts as one JSON object; the handler keeps its own copy of callback
    // because the reference argument need not outlive this call.
    newRequest().requestByCipher1(kListPath, JsonUtils::mapToJsonStr(body), [callback](std::string& reply, int status) {
        onAccountList(reply, status, callback);
    });
}

void AccountPresenter::getWebConnInfo(const std::string& browserId, const std::string& code, const std::string& baseUrl,
                                      const ReplyCallback& callback)
{
    // The base is checked before any body is built, so a refused address sends nothing and reads
    // no device data.
    if (!isAllowedWebConnBase(baseUrl, CppUrlManager::getService(), QEV_SETTING(QEV_WEB_CONN_ALLOWED_ORIGINS))) {
        CommonLog::instance()->log(ERROR, "getWebConnInfo",
                                   "refused connection data address %s (not an allowed origin)", baseUrl.c_str());
        // The callback is copied and given a named empty string because its reply parameter is a
        // non-const reference.
        ReplyCallback caller = callback;
        std::string empty;
        caller(empty, 0);
        return;
    }
    const TextMap body{{"browserid", browserId},
                       {"code", code},
                       {"devid", g_cappSetting ? g_cappSetting->getDeviceId() : std::string()},
                       {"devname", "ubuntu"},
                       {"localip", DeviceUtils::getLocalIp()},
                       {"macid", DeviceUtils::getLocalMac()}};
    const std::string address =
        CPPStringUtils::endWith(baseUrl, "/") ? baseUrl + kWebConnPath : baseUrl + "/" + kWebConnPath;
    newRequest().requestByCipher1(address, JsonUtils::mapToJsonStr(body), [callback](std::string& reply, int status) {
        // The callback is called through a local copy because it may destroy this presenter, and
        // with it the lambda that holds callback, while the call is still running.
        const ReplyCallback caller = callback;
        caller(reply, status);
    });
}

void AccountPresenter::sendCaptcha(const std::string& mobile, const CaptchaCallback& callback)
{
    // For example, "+86-13800000000" sends ccode "86" and mobile "13800000000".
    const AccountParts parts = splitMobileNumber(mobile);
    const TextMap body{{"ccode", parts.countryCode}, {"mobile", parts.number}};
    newRequest().requestByCipher1(kCaptchaPath, JsonUtils::mapToJsonStr(body),
                                  [callback](std::string& reply, int status) { onCaptcha(reply, status, callback); });
}
