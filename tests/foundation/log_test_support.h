#pragma once

#include "foundation/json/JsonUtils.h"
#include "foundation/log/CommonLog.h"
#include "peers/http_collector.h"

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

// A console sink that keeps what a logger prints.
class CapturedConsole {
public:
    LogOptions::ConsoleSink sink()
    {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(text);
        };
    }
    std::vector<std::string> printed() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }
    bool contains(const std::string& text) const
    {
        for (const std::string& t : printed()) {
            if (t == text) {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> texts;
};

inline LogOptions testLogOptions(const std::string& url, CapturedConsole& console, int timeoutMs = 5000)
{
    LogOptions options;
    options.uploadUrl = url;
    options.connectTimeoutMs = timeoutMs;
    options.totalTimeoutMs = timeoutMs;
    options.console = console.sink();
    return options;
}

// Logs one ERROR line per message.
inline void logEach(CommonLog& logger, std::initializer_list<const char*> messages)
{
    for (const char* message : messages) {
        logger.log(ERROR, "t", "%s", message);
    }
}

// The lines of one posted batch, in the order they were sent.
inline std::vector<std::string> batchLines(const peers::HttpRequest& request)
{
    std::map<std::string, JsonValue> body;
    JsonUtils::stringToJson(request.body, body);
    std::vector<std::string> lines;
    for (const JsonValue& line : body[getLogAppName() + ".log"].listValue) {
        lines.push_back(line.stringValue);
    }
    return lines;
}

// Every line the collector has received so far, oldest first.
inline std::vector<std::string> allUploadedLines(const peers::HttpCollector& collector)
{
    std::vector<std::string> lines;
    for (const peers::HttpRequest& request : collector.requests()) {
        for (std::string& line : batchLines(request)) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// The message part of a line: what follows the six fields after the time.
inline std::string messageOf(const std::string& line)
{
    std::size_t pos = line.find("] ");
    if (pos == std::string::npos) {
        return std::string();
    }
    pos += 2;
    for (int field = 0; field < 6; ++field) {
        pos = line.find(' ', pos);
        if (pos == std::string::npos) {
            return std::string();
        }
        ++pos;
    }
    return line.substr(pos);
}
