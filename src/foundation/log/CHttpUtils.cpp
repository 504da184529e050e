/*
 * Sends one blocking JSON POST per call through a single libcurl easy handle, collecting the reply
 * into a growable ResponseStruct buffer. WriteMemoryCallback receives each chunk libcurl delivers
 * and stops the transfer, by returning 0, when the buffer would pass its limit or cannot grow.
 * HttpPostJson sets every option on each call, so a handle replaced by Reset needs no further
 * setup before the next post.
 */
#include "foundation/log/CHttpUtils.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kContentTypeHeader = "Content-Type:application/json;charset=UTF-8";
constexpr const char* kUserAgentHeader = "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                                         "(KHTML, like Gecko) Chrome/79.0.3945.88 Safari/500.36";

// A redirect must never lead the log batch to a file, another protocol's
// server or a local resource.
constexpr const char* kRedirectProtocols = "http,https";

// Frees the header list on every return path of HttpPostJson, including the early returns after a
// failed transfer.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
};

} // namespace

ResponseStruct::~ResponseStruct()
{
    std::free(memory);
}

std::size_t WriteMemoryCallback(void* contents, std::size_t size, std::size_t nmemb, void* userp)
{
    auto* response = static_cast<ResponseStruct*>(userp);
    // Refuses a size times nmemb product that would wrap around before it is used as a byte count.
    if (nmemb != 0 && size > SIZE_MAX / nmemb) {
        return 0;
    }
    const std::size_t added = size * nmemb;
    // The room left is limit minus size, with size capped at limit so the subtraction cannot wrap;
    // for example limit 65536, size 65000 and 600 new bytes leave 536 bytes of room, so the write
    // is refused and flagged.
    if (added > response->limit - std::min(response->limit, response->size)) {
        response->overLimit = true;
        return 0;
    }
    // One byte more than the data, to hold the terminating NUL written after it.
    auto* grown = static_cast<char*>(std::realloc(response->memory, response->size + added + 1));
    if (!grown) {
        std::printf("not enough memory (realloc returned NULL)\n");
        return 0;
    }
    response->memory = grown;
    std::memcpy(response->memory + response->size, contents, added);
    response->size += added;
    response->memory[response->size] = '\0';
    return added;
}

CHttpUtils::CHttpUtils() : curl(curl_easy_init()) {}

CHttpUtils::~CHttpUtils()
{
    if (curl) {
        curl_easy_cleanup(curl);
    }
}

void CHttpUtils::Reset()
{
    if (curl) {
        curl_easy_cleanup(curl);
    }
    curl = curl_easy_init();
}

bool CHttpUtils::HttpPostJson(const std::string& url, const std::string& body, int& status, std::string& response,
                              std::size_t& length, int connectTimeoutMs, int totalTimeoutMs)
{
    if (!curl) {
        return false;
    }

    HeaderList headers;
    headers.list = curl_slist_append(headers.list, kContentTypeHeader);
    headers.list = curl_slist_append(headers.list, kUserAgentHeader);
    ResponseStruct received;
    received.limit = kReplyLimit;

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl's timeouts from relying on signals, as libcurl requires in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 120L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 60L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    // libcurl does not copy these bytes, so body must stay alive until curl_easy_perform returns,
    // which it does within this call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);

    const CURLcode result = curl_easy_perform(curl);

    // Checked before the status is read, so a transfer cut short by the limit reports status 0
    // whatever the server answered.
    if (received.overLimit) {
        // Not through the logger: this is the logger's own upload.
        std::printf("log upload: reply over %zu bytes, transfer aborted\n", received.limit);
        status = 0;
        return false;
    }
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    status = static_cast<int>(code);
    // With no reply bytes, response and length keep whatever the caller passed in.
    if (received.size > 0) {
        response.assign(received.memory, std::strlen(received.memory));
        length = received.size;
    }
    return result == CURLE_OK;
}
