#pragma once

#include "service/net/CppBaseNetRequest.h"

#include <memory>
#include <string>

class CppCurlReqManager;

// What callers use for HTTP: GET or form POST of a service path or a full
// URL, with the client's user agent, on a worker thread; the callback runs
// once on the calling thread (the main thread). After a cancel the manager
// refuses further requests.
//
// A manager may be destroyed (or start a new request) inside its own
// callback; destroying it while a transfer runs makes that transfer deliver
// nothing.
class CppNetManager {
public:
    CppNetManager();
    ~CppNetManager();
    CppNetManager(const CppNetManager&) = delete;
    CppNetManager& operator=(const CppNetManager&) = delete;

    void get(const std::string& pathOrUrl, NetCallback callback);
    void post(const std::string& pathOrUrl, const HttpParams& params, NetCallback callback);
    // Delivers an empty body and code to the running request's callback at
    // once; only the first cancel after a request started does anything.
    // The flag has no effect.
    void cancel(int code, bool flag = false);
    // The most reply bytes the following requests take (by default the
    // service reply limit); a longer reply is reported as status 0.
    void setReplyLimit(std::size_t bytes) { replyLimit = bytes; }

    // "" stays ""; a text starting with "http" (any case) is already a URL;
    // anything else is a path under the service base.
    static std::string getCompletedBaseUrl(const std::string& pathOrUrl);
    // "MAC_OSX" on macOS, "pc (<kernel>;<product>)" elsewhere.
    static std::string userAgent();

private:
    enum class Method { Get, Post };
    void start(Method method, const std::string& pathOrUrl, const HttpParams& params, NetCallback callback);

    NetCallback callback;
    HttpParams params;
    std::string url;
    bool cancelled = false;
    std::size_t replyLimit = CppBaseNetRequest::kServiceReplyLimit;
    std::unique_ptr<CppCurlReqManager> request;
};
