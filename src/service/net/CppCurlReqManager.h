#pragma once

#include "service/net/CppBaseNetRequest.h"

#include <memory>

class CurlRequestor;
class MainLooper;

// Serves one request: starts its CurlRequestor and brings the result back to
// the thread that started it (the main thread) through a MainLooper.
//
// The caller's callback runs exactly once: with the result, or with the
// cancel code at the moment of the cancel, whichever comes first on the
// caller's thread; a result already queued when the cancel comes is dropped.
// Once destroyed, a manager calls nothing, whatever its worker still does;
// it may be destroyed from inside its own callback.
class CppCurlReqManager : public CppBaseNetRequest {
public:
    CppCurlReqManager();
    ~CppCurlReqManager() override;
    CppCurlReqManager(const CppCurlReqManager&) = delete;
    CppCurlReqManager& operator=(const CppCurlReqManager&) = delete;

    void cancel(int code) override;
    // Only the first get or post of a manager starts a request.
    void get(const std::string& url, NetCallback callback) override;
    void post(const std::string& url, const HttpParams& params, const HttpHeaders& moreHeads,
              NetCallback callback) override;
    void setHeads(const HttpHeaders& heads) override;
    void setReplyLimit(std::size_t bytes) override;

    // True while a result has reached the caller's thread queue but its
    // callback has not run yet.
    bool hasQueuedResult() const;

    struct HandBack;

private:
    bool prepareStart(NetCallback callback);

    std::shared_ptr<HandBack> handBack;
    MainLooper* looper = nullptr; // owned
    std::shared_ptr<CurlRequestor> requestor;
    bool started = false;
};
