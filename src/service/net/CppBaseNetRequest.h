#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

// Headers and form fields go out in ascending key order (byte order).
using HttpHeaders = std::map<std::string, std::string>;
using HttpParams = std::map<std::string, std::string>;

// Called exactly once per request with the response body and a status: the
// HTTP code with a body; 0 for an empty body or no response at all; the HTTP
// code with an empty body when the transfer broke off after the status line;
// the cancel code after a cancel.
using NetCallback = std::function<void(std::string& body, int status)>;

// What the two lower layers of the transport have in common.
class CppBaseNetRequest {
public:
    // The largest service reply taken; a longer one ends the transfer, which
    // then reports status 0.
    static constexpr std::size_t kServiceReplyLimit = 16u << 20;

    virtual ~CppBaseNetRequest() = default;

    virtual void cancel(int code) = 0;
    virtual void get(const std::string& url, NetCallback callback) = 0;
    virtual void post(const std::string& url, const HttpParams& params, const HttpHeaders& moreHeads,
                      NetCallback callback) = 0;
    virtual void setHeads(const HttpHeaders& heads) { this->heads = heads; }
    // For the next transfers: the most reply bytes taken.
    virtual void setReplyLimit(std::size_t bytes) { replyLimit = bytes; }

protected:
    HttpHeaders heads;
    std::size_t replyLimit = kServiceReplyLimit;
    NetCallback callback;
};
