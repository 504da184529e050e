#include "build_slowdown.h"
#include "foundation/log/CHttpUtils.h"
#include "peers/http_collector.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstring>

using peers::HttpCollector;
using Clock = std::chrono::steady_clock;

namespace {

struct PostResult {
    bool ok = false;
    int status = -1;
    std::string response;
    std::size_t length = 0;
    std::chrono::milliseconds took{0};
};

// A post to a collector that answers ends in milliseconds; the default
// time-out only has to hold on a busy machine.
PostResult post(CHttpUtils& http, const std::string& url, const std::string& body = "{}",
                int timeoutMs = build_slowdown::scaledMs(2000))
{
    PostResult r;
    const auto start = Clock::now();
    r.ok = http.HttpPostJson(url, body, r.status, r.response, r.length, timeoutMs, timeoutMs);
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return r;
}

} // namespace

TEST(HttpPostJson, SendsBodyWithExactlyTheTwoHeaders)
{
    HttpCollector collector;
    CHttpUtils http;
    const PostResult r = post(http, collector.url(), R"({"a":1})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.response, "{\"code\":0}\n");
    EXPECT_EQ(r.length, 11u);

    ASSERT_EQ(collector.requestCount(), 1u);
    const peers::HttpRequest request = collector.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/log/upload");
    EXPECT_EQ(request.body, R"({"a":1})");
    std::vector<std::string> ours;
    for (const std::string& line : request.headerLines) {
        if (line.rfind("Content-Type", 0) == 0 || line.rfind("User-Agent", 0) == 0) {
            ours.push_back(line);
        }
    }
    const std::vector<std::string> expected = {
        "Content-Type:application/json;charset=UTF-8",
        "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/79.0.3945.88 Safari/500.36",
    };
    EXPECT_EQ(ours, expected);
}

TEST(HttpPostJson, HttpErrorStatusStillCountsAsCompleted)
{
    HttpCollector collector(HttpCollector::Mode::Answer500);
    CHttpUtils http;
    const PostResult r = post(http, collector.url());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.response, "error");
}

TEST(HttpPostJson, RefusedConnectionFailsAtOnce)
{
    CHttpUtils http;
    const PostResult r = post(http, peers::closedPortUrl());
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.took.count(), 1500);
}

TEST(HttpPostJson, SilentCollectorFailsAfterTotalTimeout)
{
    HttpCollector collector(HttpCollector::Mode::NeverAnswer);
    CHttpUtils http;
    const PostResult r = post(http, collector.url(), "{}", 300);
    EXPECT_FALSE(r.ok);
    EXPECT_GE(r.took.count(), 250);
    EXPECT_LT(r.took.count(), build_slowdown::scaledMs(2000)) << "the post outlived its time-out";
    // The collector may come to the request only after the client has given
    // up on it (a busy machine): it is waited for, then counted.
    EXPECT_TRUE(collector.waitForRequests(1, build_slowdown::scaled(std::chrono::milliseconds(2000))));
    EXPECT_EQ(collector.requestCount(), 1u);

    // After a failed transfer the handle is replaced and works as before.
    collector.setMode(HttpCollector::Mode::Answer200);
    http.Reset();
    EXPECT_TRUE(post(http, collector.url()).ok);
}

TEST(HttpPostJson, FollowsRedirectsOnlyToHttpAndHttps)
{
    HttpCollector target;
    const struct {
        std::string location;
        bool followed;
    } cases[] = {
        {target.url("/moved"), true},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1:" + std::to_string(target.port()) + "/x", false},
        {"gopher://127.0.0.1:" + std::to_string(target.port()) + "/x", false},
    };
    for (const auto& c : cases) {
        HttpCollector redirector;
        redirector.setRedirect(c.location);
        CHttpUtils http;
        const std::size_t before = target.requestCount();
        const PostResult r = post(http, redirector.url());
        EXPECT_EQ(r.ok, c.followed) << c.location;
        EXPECT_EQ(target.requestCount() - before, c.followed ? 1u : 0u) << c.location;
        if (c.followed) {
            EXPECT_EQ(r.status, 200);
        } else {
            // Refused before any connection is made, not after a time-out of
            // talking another protocol to the target.
            EXPECT_LT(r.took.count(), 1000) << c.location;
        }
    }
}

// A collector answers in a few bytes: a longer answer, or one that never
// ends, fails the post at the reply limit with status 0, long before the
// time-out and without the memory of the body.
TEST(HttpPostJson, AnEndlessOrOversizedReplyFailsWithStatusZeroAtTheLimit)
{
    for (const bool endless : {true, false}) {
        HttpCollector collector;
        if (endless) {
            collector.setMode(HttpCollector::Mode::EndlessBody);
        } else {
            collector.setBodySize(CHttpUtils::kReplyLimit + 1);
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long before = usage.ru_maxrss;
        CHttpUtils http;
        const PostResult r = post(http, collector.url(), "{}", 20000);
        getrusage(RUSAGE_SELF, &usage);
        EXPECT_FALSE(r.ok) << endless;
        EXPECT_EQ(r.status, 0) << endless;
        EXPECT_LT(r.took.count(), 10000) << endless;
        EXPECT_LT(usage.ru_maxrss - before, 32 * 1024) << endless;
        collector.stop();
    }
}

TEST(HttpPostJson, ARedirectLoopStopsAtTheLimit)
{
    HttpCollector looping;
    looping.setRedirect(looping.url());
    CHttpUtils http;
    const PostResult r = post(http, looping.url());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(looping.requestCount(), static_cast<std::size_t>(1 + CHttpUtils::kMaxRedirects));
}

TEST(WriteMemoryCallback, AppendsAndKeepsTerminatingNul)
{
    ResponseStruct buffer;
    char first[] = "abc";
    char second[] = "de";
    EXPECT_EQ(WriteMemoryCallback(first, 1, 3, &buffer), 3u);
    EXPECT_EQ(WriteMemoryCallback(second, 2, 1, &buffer), 2u);
    ASSERT_NE(buffer.memory, nullptr);
    EXPECT_EQ(buffer.size, 5u);
    EXPECT_STREQ(buffer.memory, "abcde");
}
