#include "service/presenters/QrLoginPresenter.h"

#include "foundation/json/JsonUtils.h"
#include "foundation/settings/CAppSetting.h"
#include "foundation/timer/TTimer.h"
#include "service/net/CppNettemplete.h"
#include "service/pojo/JsonFields.h"
#include "service/pojo/TempleteResult.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kHttpOk = 200;
constexpr int kCancelled = CppNettemplete::kCancelCode;
constexpr int kNoStatus = -10;
constexpr char kQrCodePath[] = "service/qevdepclient/get_qrcode_content";
constexpr char kStatusPath[] = "service/qevdepclient/check_qrcode_login";

// Through the JSON writer: the id comes from the service's reply and must
// not be able to add keys to the next request.
std::string oneKeyBody(const std::string& key, const std::string& value)
{
    return JsonUtils::mapToJsonStr(std::map<std::string, std::string>{{key, value}});
}

} // namespace

QrLoginPresenter::QrLoginPresenter(int pollIntervalMs) : pollIntervalMs(pollIntervalMs) {}

QrLoginPresenter::~QrLoginPresenter()
{
    // Detach: cancelled requests run their handlers now, and must reach no listener.
    onQrCode = nullptr;
    onStatus = nullptr;
    pause();
}

void QrLoginPresenter::setQrCodeResponseListener(const QrCodeListener& listener)
{
    onQrCode = listener;
}

void QrLoginPresenter::setRespQrCodeStatusListener(const StatusListener& listener)
{
    onStatus = listener;
}

void QrLoginPresenter::reportQrCode(const std::string& content, int code)
{
    // A copy: the listener may delete this presenter.
    const QrCodeListener listener = onQrCode;
    if (listener) {
        listener(content, code);
    }
}

void QrLoginPresenter::getQrCode()
{
    const std::string body = oneKeyBody("devid", g_cappSetting ? g_cappSetting->getDeviceId() : std::string());
    const std::weak_ptr<bool> stillHere = alive;
    pause();
    if (stillHere.expired()) {
        return;
    }
    // A new code starts with no status seen: the previous code's last status
    // must not hide the new code's first one.
    lastStatus = kNoStatus;
    reportedStatuses.clear();
    qrRequest = std::make_unique<CppNettemplete>();
    qrRequest->requestByCipher1(kQrCodePath, body,
                                [this](std::string& reply, int status) { onQrCodeReply(reply, status); });
}

void QrLoginPresenter::onQrCodeReply(const std::string& reply, int status)
{
    if (status < 0) {
        reportQrCode(std::string(), 0);
        return;
    }
    if (status != kHttpOk) {
        reportQrCode(std::string(), -1);
        return;
    }
    const TempleteResult result = TempleteResult::fromText(reply);
    if (result.result != kConfirmed) {
        reportQrCode(std::string(), 0);
        return;
    }
    const std::string qrId = json_fields::text(result.data.mapValue, "qrcode_id");
    const std::string content = json_fields::text(result.data.mapValue, "qrcode_content");
    getQrCodeStatus(qrId);
    listenerStatus(qrId);
    reportQrCode(content, kConfirmed);
}

void QrLoginPresenter::pause()
{
    const std::weak_ptr<bool> stillHere = alive;
    // An unanswered request reports ("", 0) at once, inside this call.
    if (qrRequest) {
        qrRequest->cancel();
    }
    if (stillHere.expired()) {
        return;
    }
    stopListenerStatus();
}

void QrLoginPresenter::listenerStatus(const std::string& qrId)
{
    if (pollTimer) {
        pollTimer->cancel();
    }
    pollTimer = std::make_unique<TTimer>([this, qrId] { getQrCodeStatus(qrId); });
    pollTimer->start(pollIntervalMs);
}

void QrLoginPresenter::stopListenerStatus()
{
    // Taken out first: each cancelled check runs its handler now (with the
    // cancel code, which reports nothing), and those handlers look for their
    // request in pendingStatus.
    const auto pending = std::move(pendingStatus);
    pendingStatus.clear();
    for (const auto& entry : pending) {
        for (const std::shared_ptr<CppNettemplete>& check : entry.second) {
            check->cancel();
        }
    }
    if (pollTimer) {
        pollTimer->cancel();
    }
}

void QrLoginPresenter::getQrCodeStatus(const std::string& qrId)
{
    auto check = std::make_shared<CppNettemplete>();
    pendingStatus[qrId].push_back(check);
    // The handler names its request without owning it: pendingStatus owns
    // the request, and the request owns the handler.
    const CppNettemplete* self = check.get();
    check->requestByCipher1(
        kStatusPath, oneKeyBody("qrcode_id", qrId),
        [this, qrId, self](std::string& reply, int status) { onStatusReply(qrId, self, reply, status); });
}

void QrLoginPresenter::onStatusReply(const std::string& qrId, const CppNettemplete* check, const std::string& reply,
                                     int status)
{
    // Kept until this handler is done: the request object runs this handler.
    std::shared_ptr<CppNettemplete> finished;
    const auto entry = pendingStatus.find(qrId);
    if (entry != pendingStatus.end()) {
        auto& checks = entry->second;
        const auto found = std::find_if(checks.begin(), checks.end(),
                                        [check](const std::shared_ptr<CppNettemplete>& c) { return c.get() == check; });
        if (found != checks.end()) {
            finished = *found;
            checks.erase(found);
        }
        if (checks.empty()) {
            pendingStatus.erase(entry);
        }
    }

    if (status != kHttpOk) {
        if (status == kCancelled) {
            return;
        }
        // Stopped before the report, so a listener that asks for a new code keeps its poll.
        stopListenerStatus();
        if (status >= 0) {
            reportQrCode(std::string(), -1);
        }
        return;
    }
    const TempleteResult result = TempleteResult::fromText(reply);
    if (result.result == lastStatus) {
        return;
    }
    lastStatus = result.result;
    if (result.result == kExpired || result.result == kConfirmed) {
        stopListenerStatus();
    }
    if (result.result == kConfirmed) {
        loginData = result.data.mapValue;
    }
    if (result.result == kWaiting) {
        return;
    }
    // A waiting answer between two scanned ones changed lastStatus, but the
    // page already shows the scan.
    if (!reportedStatuses.insert(result.result).second) {
        return;
    }
    const StatusListener listener = onStatus;
    if (listener) {
        listener(result.result);
    }
}

void QrLoginPresenter::login(const CProductPresenter::ProgressCallback& progress, const RdpConnectCallback& rdpResult)
{
    std::vector<std::string> accountSet;
    const JsonValue& account = json_fields::value(loginData, "acct_data");
    if (account.isVolid()) {
        accountSet = {json_fields::text(account.mapValue, "tid"), json_fields::text(account.mapValue, "acctid")};
    }
    // Texts only: the status reply sends the uid as a JSON text.
    uid = json_fields::text(loginData, "uid");
    token = json_fields::text(loginData, "token");
    const std::string accessToken = json_fields::text(loginData, "access_token");
    productPresenter = std::make_unique<CProductPresenter>();
    productPresenter->getAccListAndEnterRdp(uid, token, accessToken, progress, rdpResult, true, accountSet);
}

CProductPresenter::EnterpriseList QrLoginPresenter::getLoginenterpriseInfos() const
{
    return productPresenter ? productPresenter->getLoginenterpriseInfos() : CProductPresenter::EnterpriseList();
}

void QrLoginPresenter::enterAcc()
{
    if (productPresenter) {
        productPresenter->enterAcc();
    }
}
