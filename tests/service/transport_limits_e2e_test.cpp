// Replies the transport must not take whole: an endless body, a body over
// the limit of its kind, a redirect loop; and what stays within the limits
// still arrives.
#include "peers/http_collector.h"
#include "service/net/CppNetManager.h"
#include "service/net/TransportLimits.h"
#include "service/support/ServiceTestApp.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>

namespace {

using peers::HttpCollector;

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Oversized {
    const char* name;
    bool endless;
    std::size_t bodyBytes;
    std::size_t limit; // 0: the default service limit
};

class TransportReplyLimits : public testing::TestWithParam<Oversized> {
protected:
    void SetUp() override
    {
        ensureServiceTestApp();
        // Long enough that only the size limit can end these transfers soon.
        TransportLimits limits;
        limits.totalTimeoutMs = 20000;
        TransportLimits::set(limits);
    }
    void TearDown() override { TransportLimits::set(TransportLimits()); }
};

TEST_P(TransportReplyLimits, EndWithStatusZeroAndOneLineWithinTheLimit)
{
    const Oversized c = GetParam();
    HttpCollector server;
    if (c.endless) {
        server.setMode(HttpCollector::Mode::EndlessBody);
    } else {
        server.setBodySize(c.bodyBytes);
    }
    const long before = peakKb();
    const auto start = std::chrono::steady_clock::now();

    CppNetManager manager;
    if (c.limit != 0) {
        manager.setReplyLimit(c.limit);
    }
    CallbackRecord record;
    StdoutCapture capture;
    manager.get(server.url("/reply"), recordInto(record));
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }, 15000));
    const std::string log = capture.take();
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(record.status, 0);
    EXPECT_TRUE(record.body.empty());
    EXPECT_EQ(countOf(log, "transfer aborted"), 1) << log;
    EXPECT_LT(took, std::chrono::seconds(10));
    // The reply's buffer and the server's own copies of a sized body at most,
    // with room for the allocator; an endless body grows without end.
    const std::size_t limit = c.limit != 0 ? c.limit : CppBaseNetRequest::kServiceReplyLimit;
    EXPECT_LT(peakKb() - before, static_cast<long>((limit + c.bodyBytes) / 1024) * 3 + 32 * 1024);
    server.stop();
}

INSTANTIATE_TEST_SUITE_P(Replies, TransportReplyLimits,
                         testing::Values(Oversized{"endlessService", true, 0, 0},
                                         Oversized{"overServiceLimit", false, CppBaseNetRequest::kServiceReplyLimit + 1,
                                                   0},
                                         Oversized{"endlessDomainList", true, 0, 1u << 20},
                                         Oversized{"overDomainListLimit", false, (1u << 20) + 1, 1u << 20}),
                         [](const testing::TestParamInfo<Oversized>& info) { return std::string(info.param.name); });

TEST(TransportReplyLimit, AReplyOfExactlyTheLimitArrivesWhole)
{
    ensureServiceTestApp();
    HttpCollector server;
    server.setBodySize(1u << 20);
    CppNetManager manager;
    manager.setReplyLimit(1u << 20);
    CallbackRecord record;
    manager.get(server.url("/reply"), recordInto(record));
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }, 15000));
    EXPECT_EQ(record.status, 200);
    EXPECT_EQ(record.body.size(), 1u << 20);
    server.stop();
}

// The service transport follows no redirect at all: a loop costs one request.
TEST(TransportRedirects, ARedirectLoopIsNotFollowed)
{
    ensureServiceTestApp();
    HttpCollector looping;
    looping.setRedirect(looping.url("/reply"));
    CppNetManager manager;
    CallbackRecord record;
    manager.get(looping.url("/reply"), recordInto(record));
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }, 15000));
    runEventsFor(300);
    EXPECT_EQ(looping.requestCount(), 1u);
    EXPECT_TRUE(record.body.empty());
    looping.stop();
}

} // namespace
