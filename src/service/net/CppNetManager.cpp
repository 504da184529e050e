#include "service/net/CppNetManager.h"

#include "foundation/device/DeviceUtils.h"
#include "foundation/log/CommonLog.h"
#include "service/net/CppCurlReqManager.h"
#include "service/net/CppUrlManager.h"

#include <QString>

namespace {

constexpr int kOk = 200;

// Only the names: the values of an enciphered post (Cipher, State) would let
// anyone holding a client recover the request, password included.
std::string parameterNames(const HttpParams& params)
{
    std::string names;
    for (const auto& entry : params) {
        names += entry.first + ",";
    }
    return names;
}

void logHttpFailure(bool isPost, int status, const std::string& url, const HttpParams& params)
{
    const std::string kernel = DeviceUtils::kernelType();
    const std::string product = DeviceUtils::prettyProductName();
    if (isPost) {
        CommonLog::instance()->log(ERROR, "operator()", "post请求异常[%d]%s[%s;%s](%s)", status, url.c_str(),
                                   kernel.c_str(), product.c_str(), parameterNames(params).c_str());
    } else {
        CommonLog::instance()->log(ERROR, "operator()", "get请求异常[%d],%s[%s;%s]", status, url.c_str(),
                                   kernel.c_str(), product.c_str());
    }
}

} // namespace

CppNetManager::CppNetManager() = default;
CppNetManager::~CppNetManager() = default;

std::string CppNetManager::userAgent()
{
    if (DeviceUtils::getPlatform() == DeviceUtils::kPlatformMac) {
        return "MAC_OSX";
    }
    return "pc (" + DeviceUtils::kernelType() + ";" + DeviceUtils::prettyProductName() + ")";
}

std::string CppNetManager::getCompletedBaseUrl(const std::string& pathOrUrl)
{
    if (pathOrUrl.empty()) {
        return pathOrUrl;
    }
    if (QString::fromStdString(pathOrUrl).startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
        return pathOrUrl;
    }
    return CppUrlManager::getService() + "/" + pathOrUrl;
}

void CppNetManager::get(const std::string& pathOrUrl, NetCallback callback)
{
    start(Method::Get, pathOrUrl, HttpParams(), std::move(callback));
}

void CppNetManager::post(const std::string& pathOrUrl, const HttpParams& params, NetCallback callback)
{
    start(Method::Post, pathOrUrl, params, std::move(callback));
}

void CppNetManager::start(Method method, const std::string& pathOrUrl, const HttpParams& params, NetCallback callback)
{
    if (cancelled) {
        return;
    }
    // Replacing the request object makes a request still running deliver nothing.
    request = std::make_unique<CppCurlReqManager>();
    request->setHeads({{"user-agent", userAgent()}});
    request->setReplyLimit(replyLimit);
    url = getCompletedBaseUrl(pathOrUrl);
    this->callback = std::move(callback);
    const bool isPost = method == Method::Post;
    if (isPost) {
        this->params = params;
    }

    // Runs only while this manager and this request object live: both calls
    // below end with the request object, which calls nothing once destroyed.
    auto onResult = [this, isPost, url = url, params = params](std::string& body, int status) {
        if (status > 0 && status != kOk) {
            logHttpFailure(isPost, status, url, params);
        }
        // Moved out first: the caller may destroy this manager or start the next request.
        NetCallback caller = std::move(this->callback);
        if (caller) {
            caller(body, status);
        }
    };
    if (isPost) {
        request->post(url, params, HttpHeaders(), std::move(onResult));
    } else {
        request->get(url, std::move(onResult));
    }
}

void CppNetManager::cancel(int code, bool)
{
    if (cancelled || url.empty()) {
        return;
    }
    cancelled = true;
    // Last: the callback it delivers may destroy this manager.
    request->cancel(code);
}
