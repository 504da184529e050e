// The count of running detached threads that the end of the program waits
// on: a thread counts until its body has returned, and the wait says whether
// all of them ended within its time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/api/CalvoraApi.h"
#include "engine/core/DetachedThread.h"

namespace {

TEST(DetachedThreadsTest, TheWaitEndsOnlyOnceEveryBodyHasReturned)
{
    ASSERT_EQ(apiWaitForEngineThreads(10000), 1) << "threads of another test still run";
    std::atomic<bool> release{false};
    std::atomic<int> returned{0};
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(start_detached([&] {
            while (!release.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++returned;
        }));
    }
    EXPECT_EQ(apiWaitForEngineThreads(50), 0);
    release = true;
    EXPECT_EQ(apiWaitForEngineThreads(10000), 1);
    EXPECT_EQ(returned.load(), 3);
}

TEST(DetachedThreadsTest, WithNoThreadRunningTheWaitReturnsAtOnce)
{
    ASSERT_EQ(apiWaitForEngineThreads(10000), 1);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(apiWaitForEngineThreads(0), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

} // namespace
