/*
 * Runs one GET or form POST through libcurl on a detached worker thread. start stores the URL and
 * callback, admits the worker with request_workers::enter and hands the thread a shared reference.
 * request builds the easy handle from the headers, form body, current TransportLimits and any
 * extra CA file, then performs the transfer and maps its outcome to a body and a status. response
 * passes that pair to the callback under the mutex unless the requestor was cancelled. The mutex
 * guards the callback and flag shared by the caller's thread and the worker.
 */
#include "service/net/CurlRequestor.h"

#include "build_settings.h"
#include "foundation/log/CommonLog.h"
#include "service/net/CppMemoryStruct.h"
#include "service/net/ExtraCaTrust.h"
#include "service/net/RequestWorkers.h"
#include "service/net/TransportLimits.h"

#include <curl/curl.h>

#include <system_error>
#include <thread>

namespace {

// Releases the header list and the easy handle on every exit from request(); easy stays null when
// curl_easy_init fails, and request() checks for that.
struct CurlHandles {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandles()
    {
        curl_slist_free_all(headers);
        if (easy) {
            curl_easy_cleanup(easy);
        }
    }
};

std::string formBody(const HttpParams& params)
{
    std::string body;
    for (const auto& [key, value] : params) {
        if (!body.empty()) {
            body += '&';
        }
        body += key + '=' + value;
    }
    return body;
}

} // namespace

std::shared_ptr<CurlRequestor> CurlRequestor::create()
{
    return std::shared_ptr<CurlRequestor>(new CurlRequestor());
}

bool CurlRequestor::isSendableForm(const HttpParams& params)
{
    for (const auto& [key, value] : params) {
        // Keys may hold neither '&' nor '='; values are refused only for '&', so a value
        // containing '=' passes.
        if (key.find_first_of("&=") != std::string::npos || value.find('&') != std::string::npos) {
            return false;
        }
    }
    return true;
}

void CurlRequestor::cancel(int)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Dropping the callback also releases what it captured. The worker keeps running, and
    // response() then discards its result.
    callback = nullptr;
    cancelled = true;
}

void CurlRequestor::get(const std::string& url, NetCallback callback)
{
    method = GET;
    start(url, std::move(callback));
}

void CurlRequestor::post(const std::string& url, const HttpParams& params, const HttpHeaders&, NetCallback callback)
{
    this->params = params;
    method = POST;
    start(url, std::move(callback));
}

void CurlRequestor::start(const std::string& url, NetCallback callback)
{
    this->url = url;
    {
        std::lock_guard<std::mutex> lock(mutex);
        this->callback = std::move(callback);
    }
    // Counted before the thread exists, so that the shut-down that releases
    // libcurl waits for this worker (or refuses it) whatever the timing.
    if (!request_workers::enter()) {
        CommonLog::instance()->log(ERROR, "request", "shutting down, not sent: %s", url.c_str());
        // On this path, and after a failed thread start, the callback runs on the caller's thread
        // before start returns.
        response(std::string(), 0);
        return;
    }
    try {
        std::thread([self = shared_from_this()] {
            self->request();
            request_workers::leave();
        }).detach();
    } catch (const std::system_error& e) {
        // Balances the enter() above, since no worker exists to call leave().
        request_workers::leave();
        CommonLog::instance()->log(ERROR, "request", "no worker thread for %s: %s", url.c_str(), e.what());
        response(std::string(), 0);
    }
}

bool CurlRequestor::isCancelled()
{
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
}

void CurlRequestor::request()
{
    // A cancel that lands before the thread runs skips the transfer entirely.
    if (isCancelled()) {
        return;
    }
    if (method == POST && !isSendableForm(params)) {
        CommonLog::instance()->log(ERROR, "request", "form value with '&' refused, url: %s", url.c_str());
        response(std::string(), 0);
        return;
    }
    CurlHandles curl;
    CppMemoryStruct chunk;
    chunk.limit = replyLimit;
    if (!curl.easy || !chunk.memory) {
        CommonLog::instance()->log(ERROR, "request", "no transfer handle, url: %s", url.c_str());
        response(std::string(), 0);
        return;
    }

    std::string headerLog;
    for (const auto& [key, value] : heads) {
        const std::string line = key + ":" + value;
        curl.headers = curl_slist_append(curl.headers, line.c_str());
        headerLog += line + "|";
    }
    if (curl.headers) {
        curl_easy_setopt(curl.easy, CURLOPT_HTTPHEADER, curl.headers);
    }
    if (method == POST) {
        // Kept in a member because libcurl does not copy POSTFIELDS, so the text must stay put
        // until curl_easy_perform returns.
        body = formBody(params);
        curl_easy_setopt(curl.easy, CURLOPT_POST, 1L);
        // Always given, even when empty: a POST without fields would
        // otherwise read its body from standard input.
        curl_easy_setopt(curl.easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl.easy, CURLOPT_POSTFIELDS, body.c_str());
    }

    // The limits are read once per transfer, so a later TransportLimits::set affects only
    // transfers that start after it. extraCaFile must outlive the perform because trustExtraCaFile
    // stores only its pointer.
    const TransportLimits limits = TransportLimits::current();
    const std::string extraCaFile = QEV_SETTING(QEV_SERVICE_EXTRA_CA_FILE);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.easy, CURLOPT_WRITEFUNCTION, &CppWriteMemoryCallback);
    curl_easy_setopt(curl.easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.easy, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    curl_easy_setopt(curl.easy, CURLOPT_WRITEDATA, &chunk);
    curl_easy_setopt(curl.easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl.easy, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedLimitBytesPerSec);
    curl_easy_setopt(curl.easy, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTimeSec);
    curl_easy_setopt(curl.easy, CURLOPT_USERAGENT, "libcurl-agent/1.0");
    curl_easy_setopt(curl.easy, CURLOPT_ERRORBUFFER, errorText);
    trustExtraCaFile(curl.easy, extraCaFile);

    const CURLcode result = curl_easy_perform(curl.easy);
    long statusCode = 0;
    curl_easy_getinfo(curl.easy, CURLINFO_RESPONSE_CODE, &statusCode);

    // Checked before result: the write callback's refusal surfaces as a write error, and this
    // branch reports it as status 0 rather than the received code.
    if (chunk.overLimit) {
        CommonLog::instance()->log(ERROR, "request", "reply over %zu bytes, transfer aborted, url: %s", chunk.limit,
                                   url.c_str());
        response(std::string(), 0);
    } else if (result != CURLE_OK) {
        CommonLog::instance()->log(
            ERROR, "request", "http failed! res: %d, statusCode: %d, err: %s, header: [%s], url: %s ",
            static_cast<int>(result), static_cast<int>(statusCode),
            errorText[0] ? errorText : curl_easy_strerror(result), headerLog.c_str(), url.c_str());
        // The status is whatever code was received, or 0 if none was. A transfer that broke off
        // after a 200 status line therefore arrives as (empty, 200).
        response(std::string(), static_cast<int>(statusCode));
    } else if (chunk.size == 0) {
        // A successful transfer with no body bytes is reported as status 0, whatever code the
        // server sent.
        response(std::string(), 0);
    } else {
        response(std::string(chunk.memory, chunk.size), static_cast<int>(statusCode));
    }
}

void CurlRequestor::response(const std::string& body, int status)
{
    // Runs on the worker thread with the lock held, so a concurrent cancel waits until the
    // callback returns; once cancelled, nothing is delivered.
    std::lock_guard<std::mutex> lock(mutex);
    if (cancelled) {
        return;
    }
    httpStatus = status;
    // The callback receives a non-const reference to this member and may alter or move the body.
    // Clearing callback afterwards makes any later response deliver nothing.
    deliveredBody = body;
    if (callback) {
        callback(deliveredBody, httpStatus);
    }
    callback = nullptr;
}
