#include "build_slowdown.h"
#include "log_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

using peers::HttpCollector;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

long long millisSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Time to conclude that nothing more is coming: the uploader posts within a
// millisecond or two of the third line, so this is generous.
constexpr auto kQuiet = 300ms;

// Bound of a wait for a post, or for the end of one, that is due now. A post
// to the local collector takes milliseconds; on a busy machine its few
// thread hand-overs (logger, collector, uploader, libcurl, the collector's
// connection thread) each wait for a processor, and a plain 5 s ran out at a
// load of 45-80 under AddressSanitizer. Kept below the test's time-out, so
// that a lost post is reported as such.
constexpr auto kPostDue = build_slowdown::scaled(std::chrono::milliseconds(2000));

// A logger whose collector takes every post and never answers, so each post
// lasts the whole time-out; the first batch is already hanging.
struct HangingPost {
    HttpCollector collector{HttpCollector::Mode::NeverAnswer};
    CapturedConsole console;
    CommonLog logger;

    explicit HangingPost(int timeoutMs) : logger(testLogOptions(collector.url(), console, timeoutMs))
    {
        logEach(logger, {"a1", "a2", "a3"});
        EXPECT_TRUE(collector.waitForRequests(1, kPostDue));
    }
};

// Ends the program with a message when a call watched with arm() has not
// come back (disarm()) within the bound: a hung stop is reported at once and
// by its round, not by the test's time-out. It looks ten times a second, so
// the calls it watches pay nothing for it.
class HangGuard {
public:
    explicit HangGuard(std::chrono::milliseconds bound) : bound(bound)
    {
        watcher = std::thread([this] { watch(); });
    }
    ~HangGuard()
    {
        leaving = true;
        watcher.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

    void arm(int round)
    {
        armedRound = round;
        armedAtMs = nowMs();
    }
    void disarm() { armedAtMs = -1; }

private:
    static long long nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    }
    void watch()
    {
        while (!leaving) {
            std::this_thread::sleep_for(100ms);
            const long long since = armedAtMs;
            if (since >= 0 && nowMs() - since > bound.count()) {
                std::fprintf(stderr, "round %d: the stop has not returned after %lld ms\n", armedRound.load(),
                             static_cast<long long>(bound.count()));
                std::abort();
            }
        }
    }

    const std::chrono::milliseconds bound;
    std::atomic<int> armedRound{-1};
    std::atomic<long long> armedAtMs{-1};
    std::atomic<bool> leaving{false};
    std::thread watcher;
};

} // namespace

TEST(LogUpload, ThirdLineSendsOneBatchOfAllThreeOldestFirst)
{
    HttpCollector collector;
    CapturedConsole console;
    CommonLog logger(testLogOptions(collector.url(), console));
    logger.setHost("host_1");
    logger.setDevice("dev1");

    logger.log(WARN, "tagA", "first");
    logger.log(ERROR, "tagB", "second \"quoted\" 中文");
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(collector.requestCount(), 0u) << "one or two lines wait for more";

    logger.log(FATAL, "tagC", "third");
    ASSERT_TRUE(collector.waitForRequests(1, kPostDue));
    std::this_thread::sleep_for(kQuiet);
    ASSERT_EQ(collector.requestCount(), 1u);

    // The body is exactly the printed lines, as a compact object sorted by key.
    const auto printed = console.printed();
    ASSERT_EQ(printed.size(), 3u);
    auto quoted = [](std::string line) {
        line.pop_back(); // the printed line break is not uploaded
        std::string out = "\"";
        for (char c : line) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        return out + "\"";
    };
    const std::string expected = "{\"appName\":\"qev_assistent_for_mac\",\"qev_assistent_for_mac.log\":[" +
                                 quoted(printed[0]) + "," + quoted(printed[1]) + "," + quoted(printed[2]) + "]}";
    const peers::HttpRequest request = collector.requests().front();
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/log/upload");
    EXPECT_NE(request.body.find(" host_1 dev1 qev_assistent_for_mac tagA - WARN first"), std::string::npos);

    // The batch emptied the upload list: the next three lines go out alone.
    logEach(logger, {"4", "5", "6"});
    ASSERT_TRUE(collector.waitForRequests(2, kPostDue));
    const auto second = batchLines(collector.requests()[1]);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(messageOf(second[0]), "4");
    EXPECT_EQ(messageOf(second[2]), "6");
}

TEST(LogUpload, LevelRouting)
{
    // Every case logs three lines at its level; three FATAL markers follow,
    // and once they have arrived everything uploaded before them has too.
    const struct {
        const char* what;
        int consoleLevel;
        int uploadLevel;                   // -1 leaves the initial level
        std::optional<int> uploadLevelVal; // what the service answered, if it did
        LogLevel level;
        bool printed;
        bool uploaded;
    } cases[] = {
        {"initial levels: DEBUG printed only", -1, -1, std::nullopt, DEBUG, true, false},
        {"initial levels: WARN printed and uploaded", -1, -1, std::nullopt, WARN, true, true},
        {"console NOTICE: INFO neither", NOTICE, -1, std::nullopt, INFO, false, false},
        {"TEST never uploaded, even at level 0", TEST, TEST, std::nullopt, TEST, true, false},
        {"value 0 ignored: WARN still uploaded", NOTICE, -1, 0, WARN, true, true},
        {"value 7 ignored: WARN still uploaded", NOTICE, -1, 7, WARN, true, true},
        {"value 5: WARN no longer uploaded", NOTICE, -1, 5, WARN, true, false},
        {"value 5: ERROR uploaded", NOTICE, -1, 5, ERROR, true, true},
        {"value 1: DEBUG uploaded, not printed at NOTICE", NOTICE, -1, 1, DEBUG, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpCollector collector;
        CapturedConsole console;
        CommonLog logger(testLogOptions(collector.url(), console));
        if (c.consoleLevel >= 0) {
            logger.setConsoleLevel(static_cast<LogLevel>(c.consoleLevel));
        }
        if (c.uploadLevel >= 0) {
            logger.setUploadLevel(static_cast<LogLevel>(c.uploadLevel));
        }
        if (c.uploadLevelVal) {
            logger.setUploadLevelVal(*c.uploadLevelVal);
        }

        for (int i = 0; i < 3; ++i) {
            logger.log(c.level, "case", "line");
        }
        for (int i = 0; i < 3; ++i) {
            logger.log(FATAL, "marker", "marker");
        }

        std::size_t lines = 0;
        for (auto deadline = Clock::now() + kPostDue; Clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
            std::size_t markers = 0;
            lines = 0;
            for (const std::string& line : allUploadedLines(collector)) {
                (messageOf(line) == "marker" ? markers : lines)++;
            }
            if (markers == 3) {
                break;
            }
        }
        EXPECT_EQ(lines, c.uploaded ? 3u : 0u);

        std::size_t printedLines = 0;
        for (const std::string& text : console.printed()) {
            printedLines += text.find(" case - ") != std::string::npos;
        }
        EXPECT_EQ(printedLines, c.printed ? 3u : 0u);
    }
}

TEST(LogUpload, FailedBatchIsTriedOnceAndDropped)
{
    HangingPost hanging(200);
    // The post times out: the client closes its connection.
    ASSERT_TRUE(hanging.collector.waitForClosedConnections(1, kPostDue));
    logEach(hanging.logger, {"b1", "b2", "b3"});
    ASSERT_TRUE(hanging.collector.waitForRequests(2, kPostDue));
    // That one fails too; a batch sent again would follow at once.
    ASSERT_TRUE(hanging.collector.waitForClosedConnections(2, kPostDue));
    std::this_thread::sleep_for(kQuiet);
    const auto requests = hanging.collector.requests();
    ASSERT_EQ(requests.size(), 2u) << "a failed batch is not sent again";
    const auto second = batchLines(requests[1]);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(messageOf(second[0]), "b1");
}

TEST(LogUpload, LinesAnnouncedDuringAPostAreSentWithoutWaitingForMore)
{
    // The uploader is busy with a post that the collector never answers while
    // three more lines arrive; once the post gives up they must go out at once.
    HangingPost hanging(500);
    logEach(hanging.logger, {"b1", "b2", "b3"});
    ASSERT_TRUE(hanging.collector.waitForRequests(2, kPostDue));
    const auto second = batchLines(hanging.collector.requests()[1]);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(messageOf(second[2]), "b3");
}

TEST(LogUpload, UnreachableCollectorNeverHoldsUpCallers)
{
    const struct {
        const char* what;
        HttpCollector::Mode mode;
        bool closedPort;
    } cases[] = {
        {"collector never answers", HttpCollector::Mode::NeverAnswer, false},
        {"nothing listens", HttpCollector::Mode::Answer200, true},
    };
    // A caller held up by the network would wait for most of a post's
    // time-out; half of it still leaves room for a loaded machine that
    // pauses a thread for a scheduler slice or two.
    constexpr int kPostTimeoutMs = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpCollector collector(c.mode);
        CapturedConsole console;
        CommonLog logger(
            testLogOptions(c.closedPort ? peers::closedPortUrl() : collector.url(), console, kPostTimeoutMs));
        long long slowest = 0;
        for (int i = 0; i < 300; ++i) {
            const auto start = Clock::now();
            logger.log(ERROR, "t", "line %d", i);
            slowest = std::max(slowest, millisSince(start));
        }
        EXPECT_LT(slowest, kPostTimeoutMs / 2) << "a call waited for the network";
        EXPECT_EQ(console.printed().size(), 300u);
    }
}

TEST(LogStop, ReturnsWhileThePostHangsAndLaterLinesAreOnlyPrinted)
{
    HangingPost hanging(1000);
    CommonLog& logger = hanging.logger;
    logger.log(ERROR, "t", "waiting"); // still in the upload list at stop

    const auto start = Clock::now();
    logger.stopUpload();
    // The post in flight ends by its own time-out (1 s); stop does not hang on it.
    EXPECT_LT(millisSince(start), build_slowdown::scaledMs(3000));
    EXPECT_TRUE(hanging.console.contains("THREAD collect log exit...\r\n"));
    EXPECT_TRUE(hanging.console.contains("THREAD uploader2 exit...\r\n"));

    hanging.collector.setMode(HttpCollector::Mode::Answer200);
    logEach(logger, {"after 0", "after 1", "after 2"});
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(hanging.collector.requestCount(), 1u);
    EXPECT_NE(hanging.console.printed().back().find("after 2"), std::string::npos);

    logger.stopUpload(); // a second stop returns at once
}

TEST(LogStop, NeverHangsWhateverTheThreadsAreDoing)
{
    // Stops at random moments: with the uploader waiting, posting, or woken by
    // lines. A lost wake-up hangs a stop: the guard ends the program, naming
    // the round, once a stop has outlived its bound. A stop takes about a
    // millisecond of work, but the 200 rounds' thread starts and wake-ups
    // each wait for a processor, 7 s in all at a load of 48 (worst stop
    // 253 ms), more beside other tests: the whole is not bounded, each stop is.
    HttpCollector collector;
    HangGuard guard(build_slowdown::scaled(std::chrono::milliseconds(2000)));
    for (int round = 0; round < 200; ++round) {
        CapturedConsole console;
        CommonLog logger(testLogOptions(collector.url(), console, 1000));
        for (int i = 0; i < round % 7; ++i) {
            logger.log(WARN, "t", "round %d line %d", round, i);
        }
        if (round % 3 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(round * 10));
        }
        guard.arm(round);
        logger.stopUpload();
        guard.disarm();
    }
}

TEST(LogStop, ManyThreadsLogWhileTheUploadStops)
{
    HttpCollector collector;
    CapturedConsole console;
    CommonLog logger(testLogOptions(collector.url(), console, 1000));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 200; ++i) {
                logger.log(ERROR, "t", "thread %d line %d", t, i);
            }
        });
    }
    std::this_thread::sleep_for(2ms);
    logger.stopUpload();
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(console.printed().size(), 8u * 200u + 2u);
}
