// The pages' and the session core's door to the service's login and
// connection endpoints: account login (with the remembered credential), the
// report of a new connection, the public-cloud login and connection-data
// look-up, and the account-set road (listing and automatic entry).
//
// Threading: main thread only; every callback runs there, once per call.
// Lifetime: one request at a time (a new one replaces the running one, which
// then reports nothing). A presenter may be destroyed inside its own
// callback; destroying it earlier drops the running request silently.
#pragma once

#include "service/pojo/EnterpriseAccInfo.h"
#include "service/pojo/LoginResult.h"
#include "service/pojo/ReponseResult.h"
#include "service/pojo/TempleteResult.h"
#include "service/presenters/RdpConnectResult.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AccountPresenter;
class CppNettemplete;
class RdpEntry;

class CProductPresenter {
public:
    using LoginCallback = std::function<void(ReponseResult<LoginResult>&)>;
    using ConnectInfoCallback = std::function<void(ReponseResult<TempleteResult>&)>;
    using ReportCallback = std::function<void(const ReponseResult<bool>&)>;
    // (ok, finished, message): (true, false) progress, (false, true) failure,
    // (true, true) the listing ended without an automatic entry.
    using ProgressCallback = std::function<void(bool ok, bool finished, const std::string& message)>;
    // Enterprises are shared: copies handed out stay valid after a new listing.
    using EnterpriseList = std::vector<std::shared_ptr<EnterpriseAccInfo>>;

    // The fixed text of this presenter for a transport failure or a cancel.
    static constexpr char kNetworkError[] = "网络异常，请重试";

    CProductPresenter();
    ~CProductPresenter();
    CProductPresenter(const CProductPresenter&) = delete;
    CProductPresenter& operator=(const CProductPresenter&) = delete;

    // Account login. A password equal to the remembered-login placeholder
    // sends the account's remembered credential instead (when there is one).
    // On success the login history is updated and the result lists the
    // user's remote desktops.
    void loginForRmControll(const std::string& account, const std::string& password, const std::string& certificate,
                            bool trust, const LoginCallback& callback);
    // Forgets the account's remembered credential (the account stays listed).
    void clearPaw(const std::string& account);
    // The public-cloud reconnect's login (account and password only).
    void login(const std::string& account, const LoginCallback& callback, const std::string& password,
               const std::string& unused1 = std::string(), const std::string& unused2 = std::string());
    // Connection data of a public-cloud account set; every HTTP-200 reply is
    // a success, the caller judges its "Result".
    void getConnectInfo(const std::string& uid, const std::string& token, const std::string& tid,
                        const std::string& acctid, const ConnectInfoCallback& callback);
    // Reports a newly connected remote desktop to the service.
    void updateConnectInfo(const std::string& uid, const std::string& connectId, const std::string& connectRemark,
                           const ReportCallback& callback);

    // Lists the user's account sets and, with autoEnter, enters the given
    // one (tid, acctid) when it is listed.
    void getAccListAndEnterRdp(const std::string& uid, const std::string& token, const std::string& accessToken,
                               const ProgressCallback& progress, const RdpConnectCallback& rdpResult, bool autoEnter,
                               std::vector<std::string> accountSet);
    // True when an entry into the account set (tid, acctid) was started.
    bool autoEnterAcc(const std::string& uid, const std::string& token, std::vector<std::string>& accountSet);
    void enterAcc();
    // login, then getAccListAndEnterRdp with the result's ids; with lookUp
    // and no account set, the set this uid used last.
    void loginAndCheck2EnterRdp(const std::string& account, const ProgressCallback& progress,
                                const RdpConnectCallback& rdpResult, bool autoEnter, const std::string& password,
                                const std::string& unused1, const std::string& unused2,
                                const std::vector<std::string>& accountSet, bool lookUp);

    const EnterpriseList& getLoginenterpriseInfos() const { return enterpriseList; }
    LoginResult getLoginResult() const { return loginResult; }
    // The connection handle of the account-set entry, -1 without one.
    int getRdpCode() const;

    // Key and IV of the remembered credential, 16 characters each.
    static std::string getLoginCerKey();
    static std::string getLoginCerIV();

private:
    void onLoginReply(const std::string& reply, int status, LoginCallback callback);
    void onPlainLoginReply(const std::string& reply, int status, LoginCallback callback);
    void onAccountList(bool ok, const std::string& message,
                       std::vector<std::unique_ptr<EnterpriseAccInfo>>& enterprises, const std::string& uid,
                       const std::string& token, ProgressCallback progress, bool autoEnter,
                       std::vector<std::string> accountSet);
    // Sends body to path on a fresh envelope object (the previous one stops reporting).
    void send(const std::string& path, const std::string& body,
              std::function<void(const std::string& reply, int status)> handler);

    RdpConnectCallback rdpResultCb;
    EnterpriseList enterpriseList;
    LoginResult loginResult;
    std::unique_ptr<CppNettemplete> request;
    std::unique_ptr<AccountPresenter> accountPresenter;
    std::unique_ptr<RdpEntry> rdpManager;
    std::string userName;
    std::string password;
    std::string certificate;
    // Expires with the presenter: code that ran a caller's callback checks it
    // before touching the presenter again.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
