#pragma once

#include <cstddef>
#include <string>

typedef void CURL;

// Growable receive buffer of one transfer.
struct ResponseStruct {
    char* memory = nullptr;
    std::size_t size = 0;

    ResponseStruct() = default;
    ~ResponseStruct();
    ResponseStruct(const ResponseStruct&) = delete;
    ResponseStruct& operator=(const ResponseStruct&) = delete;
};

// libcurl write callback: appends the received bytes to the ResponseStruct in
// userp, keeping a terminating NUL after them. Returns 0 (which aborts the
// transfer) when the buffer cannot grow.
std::size_t WriteMemoryCallback(void* contents, std::size_t size, std::size_t nmemb, void* userp);

// One libcurl easy handle for blocking JSON POSTs. Used by one thread at a
// time; libcurl's global state belongs to the program's entry point.
class CHttpUtils {
public:
    CHttpUtils();
    ~CHttpUtils();
    CHttpUtils(const CHttpUtils&) = delete;
    CHttpUtils& operator=(const CHttpUtils&) = delete;

    // POSTs body as JSON to url. True when the transfer completed, whatever the
    // HTTP status (stored in status). Redirects are followed to http and https
    // only. response receives the reply text up to its first NUL byte and
    // length the number of bytes received.
    bool HttpPostJson(const std::string& url, const std::string& body, int& status, std::string& response,
                      std::size_t& length, int connectTimeoutMs, int totalTimeoutMs);

    // Replaces the easy handle with a fresh one (after a failed transfer).
    void Reset();

private:
    CURL* curl;
};
