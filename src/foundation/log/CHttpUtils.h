#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef void CURL;

// Growable receive buffer of one transfer.
struct ResponseStruct {
    char* memory = nullptr;
    std::size_t size = 0;
    // The most bytes taken; overLimit once a write would pass it.
    std::size_t limit = SIZE_MAX;
    bool overLimit = false;

    ResponseStruct() = default;
    ~ResponseStruct();
    ResponseStruct(const ResponseStruct&) = delete;
    ResponseStruct& operator=(const ResponseStruct&) = delete;
};

// libcurl write callback: appends the received bytes to the ResponseStruct in
// userp, keeping a terminating NUL after them. Returns 0 (which aborts the
// transfer) when the buffer cannot grow or would pass its limit.
std::size_t WriteMemoryCallback(void* contents, std::size_t size, std::size_t nmemb, void* userp);

// One libcurl easy handle for blocking JSON POSTs. Used by one thread at a
// time; libcurl's global state belongs to the program's entry point.
class CHttpUtils {
public:
    CHttpUtils();
    ~CHttpUtils();
    CHttpUtils(const CHttpUtils&) = delete;
    CHttpUtils& operator=(const CHttpUtils&) = delete;

    // The most reply bytes taken and redirects followed: a collector answers
    // in a few bytes, and a longer reply or a redirect loop fails the post.
    static constexpr std::size_t kReplyLimit = 64u << 10;
    static constexpr long kMaxRedirects = 3;

    // POSTs body as JSON to url. True when the transfer completed, whatever the
    // HTTP status (stored in status). Up to kMaxRedirects redirects are
    // followed, to http and https only. A reply over kReplyLimit ends the
    // transfer: false, status 0, one line on standard output. response
    // receives the reply text up to its first NUL byte and length the number
    // of bytes received.
    bool HttpPostJson(const std::string& url, const std::string& body, int& status, std::string& response,
                      std::size_t& length, int connectTimeoutMs, int totalTimeoutMs);

    // Replaces the easy handle with a fresh one (after a failed transfer).
    void Reset();

private:
    CURL* curl;
};
