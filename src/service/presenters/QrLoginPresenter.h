// The service side of the QR-code login: fetches a code, polls its status
// until it is confirmed, expires or fails, and after confirmation lists the
// user's account sets and enters the last used one.
//
// Threading: main thread only; listeners and the poll run there.
// Re-entrancy: cancelling runs the cancelled request's handler at once, so
// pause, stopListenerStatus and getQrCode may call the QR listener before
// they return; a listener may delete the presenter. Lifetime: destroying the
// presenter cancels its requests and stops the poll without calling any
// listener; nothing it started reaches it afterwards.
#pragma once

#include "foundation/json/JsonValue.h"
#include "service/presenters/CProductPresenter.h"
#include "service/presenters/RdpConnectResult.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CppNettemplete;
class TTimer;

class QrLoginPresenter {
public:
    // (content, code): 200 with the content; 0 refused or cancelled; -1 a
    // failed transfer or HTTP exchange (of the code or of a status check).
    using QrCodeListener = std::function<void(const std::string& content, int code)>;
    // The status of the code: 200 confirmed, 207 expired, 208 scanned, others as sent.
    using StatusListener = std::function<void(int status)>;

    static constexpr int kPollIntervalMs = 500;
    static constexpr int kConfirmed = 200;
    static constexpr int kWaiting = 206;
    static constexpr int kExpired = 207;
    static constexpr int kScanned = 208;

    explicit QrLoginPresenter(int pollIntervalMs = kPollIntervalMs);
    ~QrLoginPresenter();
    QrLoginPresenter(const QrLoginPresenter&) = delete;
    QrLoginPresenter& operator=(const QrLoginPresenter&) = delete;

    void setQrCodeResponseListener(const QrCodeListener& listener);
    void setRespQrCodeStatusListener(const StatusListener& listener);

    // Stops all current work and requests a new code.
    void getQrCode();
    // Cancels the code request and stops polling.
    void pause();
    // Polls the code's status at the poll interval.
    void listenerStatus(const std::string& qrId);
    // Cancels every status check and the poll.
    void stopListenerStatus();
    // One status check.
    void getQrCodeStatus(const std::string& qrId);

    // After a confirmed login: the account-set road with automatic entry.
    void login(const CProductPresenter::ProgressCallback& progress, const RdpConnectCallback& rdpResult);
    CProductPresenter::EnterpriseList getLoginenterpriseInfos() const;
    void enterAcc();
    std::string getUid() const { return uid; }
    std::string getToken() const { return token; }

private:
    void onQrCodeReply(const std::string& reply, int status);
    void onStatusReply(const std::string& qrId, const CppNettemplete* check, const std::string& reply, int status);
    void reportQrCode(const std::string& content, int code);

    std::unique_ptr<CppNettemplete> qrRequest;
    std::unique_ptr<CProductPresenter> productPresenter;
    QrCodeListener onQrCode;
    StatusListener onStatus;
    JsonValueMap loginData;
    std::string uid;
    std::string token;
    std::unique_ptr<TTimer> pollTimer;
    int lastStatus = -10;
    // The statuses of the present code already reported. A check goes out
    // every interval without waiting for the last one's answer, and the
    // service may answer them in any order (waiting, scanned, waiting,
    // scanned): a status is reported once per code whatever came between,
    // and no answer is dropped for its age, so a late confirmation still
    // ends the poll.
    std::set<int> reportedStatuses;
    std::map<std::string, std::vector<std::shared_ptr<CppNettemplete>>> pendingStatus;
    int pollIntervalMs;
    // Expires with the presenter: code that may have run a listener checks it
    // before touching the presenter again.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
