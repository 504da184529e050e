// Shut-down releases libcurl only once no request worker is inside it: the
// count of workers, the wait for them, and requests refused afterwards.
// (Its own test program: a shut-down is for good.)
#include "http_collector.h"
#include "service/net/CurlRequestor.h"
#include "service/net/RequestWorkers.h"
#include "service/support/ServiceTestApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Delivered {
    std::atomic<int> calls{0};
    std::atomic<int> status{-1};
};

NetCallback into(Delivered& delivered)
{
    return [&delivered](std::string&, int status) {
        delivered.status = status;
        ++delivered.calls;
    };
}

TEST(RequestWorkers, ShutDownWaitsForTheWorkerInsideLibcurlThenRefusesNewOnes)
{
    ensureServiceTestApp();
    peers::HttpCollector silent(peers::HttpCollector::Mode::NeverAnswer);
    Delivered stalled;
    CurlRequestor::create()->get(silent.url("/slow"), into(stalled));
    ASSERT_TRUE(silent.waitForRequests(1, 10s));
    EXPECT_EQ(request_workers::running(), 1);

    // The transfer is still inside libcurl: the wait gives up, nobody is cut off.
    EXPECT_FALSE(request_workers::shutDown(300ms));
    EXPECT_EQ(stalled.calls.load(), 0);
    // The server goes away; the worker leaves libcurl and the wait ends.
    silent.stop();
    EXPECT_TRUE(request_workers::shutDown(20s));
    EXPECT_EQ(request_workers::running(), 0);
    EXPECT_EQ(stalled.calls.load(), 1);

    // After the shut-down a request fails at once, without a worker.
    peers::HttpCollector answering(peers::HttpCollector::Mode::Answer200);
    Delivered refused;
    CurlRequestor::create()->get(answering.url("/late"), into(refused));
    EXPECT_EQ(refused.calls.load(), 1);
    EXPECT_EQ(refused.status.load(), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(answering.requestCount(), 0u);
    EXPECT_EQ(request_workers::running(), 0);
}

} // namespace
