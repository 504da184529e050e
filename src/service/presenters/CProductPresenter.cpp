/*
 * Drives the client's login, the account-set listing and the optional automatic start of a remote
 * desktop. Both login paths store the trimmed user name and password in members, send one request
 * through send, and read those members again when the reply arrives to update login history. Only
 * one request lives at a time, so a new one silently drops the old reply. loginAndCheck2EnterRdp
 * chains a login into getAccListAndEnterRdp; the listing comes from an owned AccountPresenter and
 * lands in enterpriseList, from which autoEnterAcc picks an account set and starts an entry with
 * the stored credentials.
 */
#include "service/presenters/CProductPresenter.h"

#include "foundation/data/CLoginHistories.h"
#include "foundation/device/DeviceUtils.h"
#include "foundation/json/JsonUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/settings/CAppSetting.h"
#include "foundation/strings/CPPStringUtils.h"
#include "service/net/CppNettemplete.h"
#include "service/pojo/JsonFields.h"
#include "service/pojo/ServiceResponse.h"
#include "service/presenters/AccountParts.h"
#include "service/presenters/AccountPresenter.h"
#include "service/presenters/LoginCredential.h"
#include "service/presenters/RdpEntry.h"

#include <cmath>
#include <map>
#include <utility>

namespace {

constexpr int kSuccess = 200;
constexpr char kLoginPath[] = "service/qevrdp/client_login";
constexpr char kConnectInfoPath[] = "service/qevdepclient/get_prod_conninfo";
constexpr char kReportPath[] = "service/qevrdp/client_sub_connect";
constexpr char kListingProgress[] = "获取账套中..";

using TextMap = std::map<std::string, std::string>;

// These helpers read a null g_cappSetting as no history, an empty device id and no remembered
// password.
CLoginHistories* loginHistory()
{
    return g_cappSetting ? g_cappSetting->getLoginHistoryManager() : nullptr;
}

std::string deviceId()
{
    return g_cappSetting ? g_cappSetting->getDeviceId() : std::string();
}

bool rememberPassword()
{
    return g_cappSetting && g_cappSetting->isRememberPaw();
}

// Any platform other than mac and windows, including an unknown one, is reported as "linux".
std::string platformWord()
{
    switch (DeviceUtils::getPlatform()) {
    case DeviceUtils::kPlatformMac:
        return "mac";
    case DeviceUtils::kPlatformWindows:
        return "windows";
    default:
        return "linux";
    }
}

// The service sends the uid as a JSON number. Every integer kind is taken
// whole, so a uid of 2^31 or more keeps its value; anything else is "0".
std::string uidText(const JsonValue& uid)
{
    if (uid.isIntType()) {
        return std::to_string(uid.intValue);
    }
    if (uid.isLongType()) {
        return std::to_string(uid.longValue);
    }
    // A double qualifies only if it is finite, whole and smaller than 9.2e18 in size, which keeps
    // it inside the long long range (about 9.22e18); 1500.0 gives "1500", while 1.5 gives "0".
    if (uid.isDoubleType() && std::isfinite(uid.doubleValue) && std::trunc(uid.doubleValue) == uid.doubleValue &&
        std::fabs(uid.doubleValue) < 9.2e18) {
        return std::to_string(static_cast<long long>(uid.doubleValue));
    }
    return "0";
}

std::vector<RMCConnectInfo> connectList(const JsonValueMap& data)
{
    std::vector<RMCConnectInfo> list;
    // A missing or non-list "connect_list" yields an empty list.
    for (const JsonValue& element : json_fields::list(data, "connect_list")) {
        list.emplace_back(element);
    }
    return list;
}

} // namespace

CProductPresenter::CProductPresenter() = default;
CProductPresenter::~CProductPresenter() = default;

std::string CProductPresenter::getLoginCerKey()
{
    return login_credential::key();
}

std::string CProductPresenter::getLoginCerIV()
{
    return login_credential::iv();
}

void CProductPresenter::send(const std::string& path, const std::string& body,
                             std::function<void(const std::string& reply, int status)> handler)
{
    // The handler is owned by the envelope object it was given to; it runs
    // only while that object (and so this presenter) lives.
    request = std::make_unique<CppNettemplete>();
    // Assigning request destroys the previous request together with its handler, which then never
    // runs; this is why the handlers below may capture this.
    request->requestByCipher1(
        path, body, [handler = std::move(handler)](std::string& reply, int status) { handler(reply, status); });
}

void CProductPresenter::loginForRmControll(const std::string& account, const std::string& password,
                                           const std::string& certificate, bool trust, const LoginCallback& callback)
{
    // The three inputs are stored trimmed because onLoginReply reads them when the reply arrives,
    // and autoEnterAcc reads them later.
    userName = CPPStringUtils::trim(account);
    this->password = CPPStringUtils::trim(password);
    this->certificate = CPPStringUtils::trim(certificate);

    CLoginHistories* history = loginHistory();
    const std::string placeholder =
        history ? history->getLoginPwd(userName) : std::string(CLoginHistories::rememberedLoginPlaceholder);
    // A password equal to the remembered placeholder means the stored credential is to be used;
    // with no history, the fixed CLoginHistories::rememberedLoginPlaceholder is compared instead.
    if (this->password == placeholder) {
        const auto entries = history ? history->getPubCloudAcc() : std::vector<std::vector<std::string>>();
        // Every entry whose first element is the user name is tried, and each one that opens
        // replaces the certificate, so the last openable entry wins; the password is then cleared
        // so that the certificate is sent.
        for (const std::vector<std::string>& entry : entries) {
            if (entry.empty() || entry[0] != userName) {
                continue;
            }
            const std::string blob = entry.size() >= 3 ? entry[2] : std::string();
            // A blob that cannot hold both markers counts as no credential.
            const std::string remembered = login_credential::open(blob);
            if (remembered.empty()) {
                continue;
            }
            this->password.clear();
            this->certificate = remembered;
        }
    } else {
        // A typed password discards any certificate passed in, so the login goes by password
        // alone.
        this->certificate.clear();
    }

    // For example, "+86-138" sends username "138" with ccode "86", and "alice" sends "alice" with
    // "86".
    const AccountParts parts = splitLoginAccount(userName);
    TextMap body{{"username", parts.number}, {"ccode", parts.countryCode}, {"device_id", deviceId()}};
    // A password takes precedence over a certificate, and trust_login is sent only with a
    // password; when both are empty, only username, ccode and device_id go.
    if (!this->password.empty()) {
        body["password"] = this->password;
        if (trust) {
            body["trust_login"] = "1";
        }
    } else if (!this->certificate.empty()) {
        body["certificate"] = this->certificate;
    }
    // The handler captures this; it runs only while request, and so this presenter, lives.
    send(kLoginPath, JsonUtils::mapToJsonStr(body),
         [this, callback](const std::string& reply, int status) { onLoginReply(reply, status, callback); });
}

namespace {

// A refused or failed login as the login's own result type.
ReponseResult<LoginResult> loginFailure(const ReponseResult<TempleteResult>& response)
{
    return ReponseResult<LoginResult>(false, response.getErrMsg(), LoginResult(), response.isNetError(),
                                      response.getResult());
}

} // namespace

void CProductPresenter::onLoginReply(const std::string& reply, int status, LoginCallback callback)
{
    // toServiceResponse decides the outcome; on failure the login result is empty but keeps
    // isNetError and the Result code.
    const ReponseResult<TempleteResult> response = toServiceResponse(reply, status, kNetworkError);
    if (!response.isSuc()) {
        ReponseResult<LoginResult> failure = loginFailure(response);
        callback(failure);
        return;
    }
    const TempleteResult result = response.getData();
    const JsonValueMap& data = result.data.mapValue;
    const bool remember = rememberPassword();
    const std::string replied = json_fields::text(data, "certificate");
    // A certificate in the reply replaces the one used to log in; if the reply has none, the old
    // one is kept.
    if (!replied.empty()) {
        certificate = replied;
    }
    if (CLoginHistories* history = loginHistory()) {
        // History gets the password only when no certificate is known and remembering is on, and
        // gets the sealed certificate only when remembering is on and a certificate exists. With
        // remembering on and certificate "c" the pair is ("", seal("c")); with no certificate it
        // is (password, "").
        const std::string secondArgument = !certificate.empty() ? std::string() : (remember ? password : std::string());
        const std::string blob = remember && !certificate.empty() ? login_credential::seal(certificate) : std::string();
        history->addPubLoginAccIfNoExist(userName, secondArgument, blob);
    }
    // The stored loginResult is reset, and then only connectList and uid are filled; this reply's
    // tokens are not read.
    loginResult = LoginResult();
    loginResult.connectList = connectList(data);
    loginResult.uid = uidText(json_fields::value(data, "uid"));
    ReponseResult<LoginResult> success(true, std::string(), loginResult, false, kSuccess);
    // Last: the caller may destroy this presenter.
    callback(success);
}

void CProductPresenter::clearPaw(const std::string& account)
{
    if (CLoginHistories* history = loginHistory()) {
        history->addPubLoginAccIfNoExist(account, std::string(), std::string());
    }
}

void CProductPresenter::login(const std::string& account, const LoginCallback& callback, const std::string& password,
                              const std::string&, const std::string&)
{
    const std::string trimmed = CPPStringUtils::trim(account);
    // Unlike loginForRmControll, this strips one leading "+" and splits off no country code, so
    // "+86-138" is sent as "86-138".
    userName = CPPStringUtils::startWith(trimmed, "+") ? trimmed.substr(1) : trimmed;
    this->password = CPPStringUtils::trim(password);
    // Without a password nothing is worth sending: the empty address fails
    // in the transport and the caller hears of a network failure.
    const std::string path = this->password.empty() ? std::string() : std::string(kLoginPath);
    // The body carries only password and username; the two trailing parameters are unnamed and
    // unused.
    const TextMap body{{"password", this->password}, {"username", userName}};
    send(path, JsonUtils::mapToJsonStr(body),
         [this, callback](const std::string& reply, int status) { onPlainLoginReply(reply, status, callback); });
}

void CProductPresenter::onPlainLoginReply(const std::string& reply, int status, LoginCallback callback)
{
    const ReponseResult<TempleteResult> response = toServiceResponse(reply, status, kNetworkError);
    if (!response.isSuc()) {
        ReponseResult<LoginResult> failure = loginFailure(response);
        callback(failure);
        return;
    }
    const TempleteResult result = response.getData();
    if (CLoginHistories* history = loginHistory()) {
        // Remembering stores the plain password; this login writes no certificate blob.
        history->addPubLoginAccIfNoExist(userName, rememberPassword() ? password : std::string(), std::string());
    }
    const JsonValueMap& data = result.data.mapValue;
    // Unlike onLoginReply, this result carries the reply's access_token and token, which
    // loginAndCheck2EnterRdp passes on.
    LoginResult user(uidText(json_fields::value(data, "uid")), json_fields::text(data, "access_token"),
                     json_fields::text(data, "token"));
    user.connectList = connectList(data);
    ReponseResult<LoginResult> success(true, std::string(), std::move(user), false, kSuccess);
    callback(success);
}

void CProductPresenter::getConnectInfo(const std::string& uid, const std::string& token, const std::string& tid,
                                       const std::string& acctid, const ConnectInfoCallback& callback)
{
    // devname, localip and macid are sent empty for this request.
    const TextMap body{{"acctid", acctid}, {"devid", deviceId()}, {"devname", ""},  {"localip", ""},
                       {"macid", ""},      {"tid", tid},          {"token", token}, {"uid", uid}};
    send(kConnectInfoPath, JsonUtils::mapToJsonStr(body), [callback](const std::string& reply, int status) {
        const ConnectInfoCallback caller = callback;
        // Only transport failure is judged here: a 200 status reports success with the parsed
        // reply even when its "Result" is a refusal, so the caller reads Result itself.
        if (status != kSuccess) {
            ReponseResult<TempleteResult> failure(false, kNetworkError, TempleteResult(), true, kSuccess);
            caller(failure);
            return;
        }
        ReponseResult<TempleteResult> answer(true, std::string(), TempleteResult::fromText(reply), false, kSuccess);
        caller(answer);
    });
}

void CProductPresenter::updateConnectInfo(const std::string& uid, const std::string& connectId,
                                          const std::string& connectRemark, const ReportCallback& callback)
{
    // For example, on Linux with device id "d1" the user_identity is "linux_d1", and with no
    // settings it is "linux_".
    const TextMap body{{"connect_id", connectId},
                       {"connect_remark", connectRemark},
                       {"uid", uid},
                       {"user_identity", platformWord() + "_" + deviceId()}};
    send(kReportPath, JsonUtils::mapToJsonStr(body), [callback](const std::string& reply, int status) {
        const ReportCallback caller = callback;
        if (status != kSuccess) {
            caller(ReponseResult<bool>(false, kNetworkError, false, true, kSuccess));
            return;
        }
        const TempleteResult result = TempleteResult::fromText(reply);
        // ok holds only when Result is 200; the message is the reply's "Msg" either way, and
        // result is always 200 here.
        const bool ok = result.result == kSuccess;
        caller(ReponseResult<bool>(ok, result.msg, ok, false, kSuccess));
    });
}

void CProductPresenter::getAccListAndEnterRdp(const std::string& uid, const std::string& token,
                                              const std::string& accessToken, const ProgressCallback& progress,
                                              const RdpConnectCallback& rdpResult, bool autoEnter,
                                              std::vector<std::string> accountSet)
{
    // Clears the previous listing and keeps rdpResult for autoEnterAcc, which may run when the
    // listing arrives.
    enterpriseList.clear();
    rdpResultCb = rdpResult;
    // stillHere is taken before the report so that, if the report releases alive, no member of
    // this object is touched afterwards.
    const std::weak_ptr<bool> stillHere = alive;
    const ProgressCallback report = progress;
    if (report) {
        report(true, false, kListingProgress);
    }
    if (stillHere.expired()) {
        return;
    }
    // A new AccountPresenter replaces the old one and drops any listing it still awaited; the
    // lambda copies everything onAccountList needs later.
    accountPresenter = std::make_unique<AccountPresenter>();
    accountPresenter->listAccount(
        uid, accessToken, token,
        [this, uid, token, report, autoEnter, accountSet](bool ok, const std::string& message,
                                                          AccountPresenter::EnterpriseList& enterprises) {
            onAccountList(ok, message, enterprises, uid, token, report, autoEnter, accountSet);
        });
}

void CProductPresenter::onAccountList(bool ok, const std::string& message,
                                      std::vector<std::unique_ptr<EnterpriseAccInfo>>& enterprises,
                                      const std::string& uid, const std::string& token, ProgressCallback progress,
                                      bool autoEnter, std::vector<std::string> accountSet)
{
    enterpriseList.clear();
    for (std::unique_ptr<EnterpriseAccInfo>& enterprise : enterprises) {
        // The records move into shared pointers held here, so raw pointers into them, such as
        // autoEnterAcc's match, stay valid until the next listing clears enterpriseList.
        enterpriseList.push_back(std::shared_ptr<EnterpriseAccInfo>(std::move(enterprise)));
    }
    // On failure the text is reported with the first flag false, and nothing further is done.
    if (!ok) {
        if (progress) {
            progress(false, true, message);
        }
        return;
    }
    // When an auto-entry starts, no final progress is sent; its outcome goes to rdpResultCb
    // instead.
    if (autoEnter && autoEnterAcc(uid, token, accountSet)) {
        return;
    }
    if (progress) {
        progress(true, true, message);
    }
}

bool CProductPresenter::autoEnterAcc(const std::string& uid, const std::string& token,
                                     std::vector<std::string>& accountSet)
{
    // accountSet must be exactly [tid, acctid]; any other size skips auto-entry.
    if (accountSet.size() != 2) {
        return false;
    }
    const AccountData* match = nullptr;
    // Enterprises are searched in order; one whose tid matches but lacks the acctid does not end
    // the search, so a later enterprise with the same tid may still match.
    for (const std::shared_ptr<EnterpriseAccInfo>& enterprise : enterpriseList) {
        if (match) {
            break;
        }
        if (enterprise->tid != accountSet[0]) {
            continue;
        }
        for (const std::unique_ptr<AccountData>& account : enterprise->accounts) {
            if (account->acctid == accountSet[1]) {
                match = account.get();
                break;
            }
        }
    }
    if (!match) {
        return false;
    }
    // With no installed provider or no created entry, false is returned and the caller shows the
    // listing instead.
    RdpEntryProvider* provider = RdpEntryProvider::installed();
    if (!provider) {
        CommonLog::instance()->log(ERROR, "autoEnterAcc", "no connection attempt available for the account set");
        return false;
    }
    rdpManager = provider->createRdpEntry();
    if (!rdpManager) {
        return false;
    }
    // The credentials are those stored by the last login call on this presenter, with the password
    // encoded by the provider.
    rdpManager->enterRdp(userName, provider->encodePaw(password), uid, token, *match, rdpResultCb);
    return true;
}

void CProductPresenter::enterAcc()
{
    if (rdpManager) {
        rdpManager->enterAcc();
    }
}

int CProductPresenter::getRdpCode() const
{
    // -1 means no connection attempt has been started.
    return rdpManager ? rdpManager->getRdpCode() : -1;
}

void CProductPresenter::loginAndCheck2EnterRdp(const std::string& account, const ProgressCallback& progress,
                                               const RdpConnectCallback& rdpResult, bool autoEnter,
                                               const std::string& password, const std::string& unused1,
                                               const std::string& unused2, const std::vector<std::string>& accountSet,
                                               bool lookUp)
{
    // Logs in with the plain login, then on success lists the account sets using this reply's uid
    // and tokens.
    login(
        account,
        [this, progress, rdpResult, autoEnter, accountSet, lookUp](ReponseResult<LoginResult>& result) {
            if (!result.isSuc()) {
                if (progress) {
                    progress(false, true, result.getErrMsg());
                }
                return;
            }
            // The ids of this login's reply, not of an earlier account login.
            const LoginResult user = result.getData();
            std::vector<std::string> set = accountSet;
            // With lookUp set and no set given, the set remembered for this uid in login history
            // is used.
            if (lookUp && set.empty()) {
                set = CLoginHistories().getLoginAccounts(user.uid);
            }
            getAccListAndEnterRdp(user.uid, user.token, user.accessToken, progress, rdpResult, autoEnter, set);
        },
        password, unused1, unused2);
}
