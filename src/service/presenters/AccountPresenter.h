// The service's account-set listing, the connection data of a web launch
// and the SMS verification code request.
//
// Threading: main thread only; every callback runs there, once per call.
// Lifetime: one request at a time (a new one replaces the running one, which
// then reports nothing). A presenter may be destroyed inside its own
// callback; destroying it earlier drops the running request silently.
#pragma once

#include "service/pojo/EnterpriseAccInfo.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CppNettemplete;

class AccountPresenter {
public:
    using EnterpriseList = std::vector<std::unique_ptr<EnterpriseAccInfo>>;
    // The callback takes the enterprises over.
    using ListCallback = std::function<void(bool ok, const std::string& message, EnterpriseList& enterprises)>;
    using ReplyCallback = std::function<void(std::string& reply, int status)>;
    using CaptchaCallback = std::function<void(bool ok, const std::string& message)>;

    // The fixed text of this presenter for a transport failure or a cancel.
    static constexpr char kNetworkError[] = "网络错误，请重试";

    AccountPresenter();
    ~AccountPresenter();
    AccountPresenter(const AccountPresenter&) = delete;
    AccountPresenter& operator=(const AccountPresenter&) = delete;

    void listAccount(const std::string& uid, const std::string& accessToken, const std::string& token,
                     const ListCallback& callback);
    // The deciphered reply and status go to the callback unjudged. The base
    // is a service path or a full URL whose origin is the service's or an
    // allowed one (QEV_WEB_CONN_ALLOWED_ORIGINS, https only); any other base
    // is refused with (empty, 0) at once, nothing sent.
    void getWebConnInfo(const std::string& browserId, const std::string& code, const std::string& baseUrl,
                        const ReplyCallback& callback);
    // "+86-138..." and "86-138..." send (138..., 86); anything else the whole number with 86.
    void sendCaptcha(const std::string& mobile, const CaptchaCallback& callback);

private:
    CppNettemplete& newRequest();

    std::unique_ptr<CppNettemplete> request;
};
