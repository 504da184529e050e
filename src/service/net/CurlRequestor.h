#pragma once

#include "service/net/CppBaseNetRequest.h"

#include <memory>
#include <mutex>
#include <string>

// One libcurl transfer on its own detached thread. The worker thread keeps
// the requestor alive until the transfer is over, so whoever started it may
// drop its reference at any time; after a cancel the transfer still runs to
// its end (the time-outs bound it) and its result is dropped.
class CurlRequestor : public CppBaseNetRequest, public std::enable_shared_from_this<CurlRequestor> {
public:
    // Only through create: the worker needs a shared reference.
    static std::shared_ptr<CurlRequestor> create();

    void cancel(int code) override;
    void get(const std::string& url, NetCallback callback) override;
    // moreHeads is not used: the headers are the ones given to setHeads.
    void post(const std::string& url, const HttpParams& params, const HttpHeaders& moreHeads,
              NetCallback callback) override;

    // Form values are sent as they are (the envelope's Timestamp keeps its
    // blank), so a value must not contain '&' or '='; such a post fails at
    // once with status 0.
    static bool isSendableForm(const HttpParams& params);

private:
    enum Method { GET = 0, POST = 1 };

    CurlRequestor() = default;
    void start(const std::string& url, NetCallback callback);
    void request();
    void response(const std::string& body, int status);
    bool isCancelled();

    std::string body;
    std::string url;
    bool cancelled = false;
    std::mutex mutex; // callback, cancelled, httpStatus, deliveredBody
    int method = GET;
    HttpParams params;
    int httpStatus = 0;
    std::string deliveredBody;
};
