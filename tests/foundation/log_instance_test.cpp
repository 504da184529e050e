#include "build_settings.h"
#include "log_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

using namespace std::chrono_literals;

// The process logger reads its endpoint when it is created, so the variable
// set here (as a test or a local run would) decides where batches go.
class ProcessLogger : public ::testing::Test {
protected:
    void SetUp() override
    {
        CommonLog::freeInstance();
        ::setenv("QEV_LOG_UPLOAD_URL", collector.url().c_str(), 1);
    }
    void TearDown() override
    {
        CommonLog::freeInstance();
        ::unsetenv("QEV_LOG_UPLOAD_URL");
    }

    peers::HttpCollector collector;
};

TEST_F(ProcessLogger, IsCreatedOnceWhenManyThreadsAskAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<CommonLog*> seen(8, nullptr);
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&seen, t] { seen[t] = CommonLog::instance(); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(std::set<CommonLog*>(seen.begin(), seen.end()).size(), 1u);
    ASSERT_NE(seen.front(), nullptr);

    CommonLog::initInstance(); // a later call keeps the existing logger
    EXPECT_EQ(CommonLog::instance(), seen.front());
    EXPECT_EQ(CommonLog::instance()->setUploadLevel(ERROR), seen.front());
}

TEST_F(ProcessLogger, UploadsToTheEndpointFromTheEnvironment)
{
    CommonLog::initInstance();
    CommonLog* logger = CommonLog::instance();
    logger->setConsoleLevel(FATAL);
    for (int i = 0; i < 3; ++i) {
        logger->log(WARN, "ProcessLogger", "line %d", i);
    }
    ASSERT_TRUE(collector.waitForRequests(1, 5s));
    EXPECT_EQ(batchLines(collector.requests().front()).size(), 3u);

    logger->stopUpload();
    logger->log(INFO, "ProcessLogger", "still printed after the stop");
}

TEST_F(ProcessLogger, FreeInstanceStopsTheUploadAndALaterCallStartsAFreshLogger)
{
    CommonLog::instance()->setConsoleLevel(FATAL);
    CommonLog::freeInstance(); // stops threads that were never told to stop
    CommonLog* fresh = CommonLog::instance();
    ASSERT_NE(fresh, nullptr);
    fresh->setConsoleLevel(FATAL);
    for (int i = 0; i < 3; ++i) {
        fresh->log(ERROR, "ProcessLogger", "fresh %d", i);
    }
    ASSERT_TRUE(collector.waitForRequests(1, 5s));
}

TEST_F(ProcessLogger, StopInstanceUploadLeavesTheSameLoggerForThreadsThatStillLog)
{
    CommonLog::stopInstanceUpload(); // none yet: makes none
    CommonLog* logger = CommonLog::instance();
    logger->setConsoleLevel(FATAL);
    // A worker still logging while the program ends, as a request that was
    // never answered does: it must find the logger it was given alive.
    std::thread worker([logger] {
        for (int i = 0; i < 200; ++i) {
            logger->log(ERROR, "ProcessLogger", "late %d", i);
        }
    });
    CommonLog::stopInstanceUpload();
    worker.join();
    EXPECT_EQ(CommonLog::instance(), logger);
    CommonLog::stopInstanceUpload(); // a second stop changes nothing
    logger->log(ERROR, "ProcessLogger", "still printed after the stops");
}

TEST(LogOptionsFromBuildSettings, PostsToTheBuiltInUrlWithFiveSecondTimeouts)
{
    ::unsetenv("QEV_LOG_UPLOAD_URL");
    const LogOptions options = LogOptions::fromBuildSettings();
    EXPECT_EQ(options.uploadUrl, build_settings::QEV_LOG_UPLOAD_URL);
    EXPECT_EQ(options.connectTimeoutMs, 5000);
    EXPECT_EQ(options.totalTimeoutMs, 5000);
    EXPECT_TRUE(static_cast<bool>(options.console));
}
