// Cost of CommonLog::log for its callers, from 8 threads at once:
//  - a line below both levels, which must cost under 200 ns per call;
//  - a line that is uploaded, first with a collector that answers and then
//    with one that never answers: the hanging collector must not slow the
//    callers down by more than 2x.
// Prints the figures and exits non-zero when a target is missed.
#include "foundation/log/CommonLog.h"
#include "peers/http_collector.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using peers::HttpCollector;

constexpr int kThreads = 8;
// Fixed, so that the lines a hanging collector leaves waiting stay bounded.
constexpr int kUploadedCallsPerThread = 20000;
constexpr int kBelowLevelCallsPerThread = 2000000;

// Per-call time seen by the callers themselves: each thread's own elapsed
// time over its own calls, averaged over the threads.
struct CallCost {
    std::atomic<long long> nanos{0};
    std::atomic<long long> calls{0};
    double perCall() const { return calls ? static_cast<double>(nanos) / static_cast<double>(calls) * kThreads : 0; }
};

CallCost g_belowLevels;
CallCost g_uploadedAnswering;
CallCost g_uploadedHanging;

// Shared by the threads of one run; made and stopped by thread 0 outside the
// timed loop.
std::unique_ptr<HttpCollector> g_collector;
std::unique_ptr<CommonLog> g_logger;

void startLogger(HttpCollector::Mode mode, LogLevel consoleLevel, LogLevel uploadLevel)
{
    g_collector = std::make_unique<HttpCollector>(mode);
    LogOptions options;
    options.uploadUrl = g_collector->url();
    options.console = [](const std::string&) {};
    g_logger = std::make_unique<CommonLog>(options);
    g_logger->setConsoleLevel(consoleLevel);
    g_logger->setUploadLevel(uploadLevel);
}

void stopLogger()
{
    g_logger.reset(); // waits for a post in flight, bounded by its time-out
    g_collector.reset();
}

template <typename Body>
void timedCalls(benchmark::State& state, CallCost& cost, Body body)
{
    long long done = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        body(done);
        ++done;
    }
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    cost.nanos += nanos / kThreads;
    cost.calls += done;
    state.counters["ns_per_call"] = benchmark::Counter(
        static_cast<double>(nanos) / static_cast<double>(done ? done : 1), benchmark::Counter::kAvgThreads);
}

void BM_LogBelowBothLevels(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        startLogger(HttpCollector::Mode::Answer200, FATAL, FATAL);
    }
    timedCalls(state, g_belowLevels, [](long long i) { g_logger->log(DEBUG, "bench", "below both levels %lld", i); });
    if (state.thread_index() == 0) {
        stopLogger();
    }
}

void uploadedLines(benchmark::State& state, HttpCollector::Mode mode, CallCost& cost)
{
    if (state.thread_index() == 0) {
        startLogger(mode, FATAL, WARN);
    }
    timedCalls(state, cost, [](long long i) { g_logger->log(WARN, "bench", "uploaded line number %lld", i); });
    if (state.thread_index() == 0) {
        stopLogger();
    }
}

void BM_LogUploadedCollectorAnswers(benchmark::State& state)
{
    uploadedLines(state, HttpCollector::Mode::Answer200, g_uploadedAnswering);
}

void BM_LogUploadedCollectorHangs(benchmark::State& state)
{
    uploadedLines(state, HttpCollector::Mode::NeverAnswer, g_uploadedHanging);
}

BENCHMARK(BM_LogBelowBothLevels)->Threads(kThreads)->Iterations(kBelowLevelCallsPerThread)->UseRealTime();
BENCHMARK(BM_LogUploadedCollectorAnswers)->Threads(kThreads)->Iterations(kUploadedCallsPerThread)->UseRealTime();
BENCHMARK(BM_LogUploadedCollectorHangs)->Threads(kThreads)->Iterations(kUploadedCallsPerThread)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double below = g_belowLevels.perCall();
    const double answering = g_uploadedAnswering.perCall();
    const double hanging = g_uploadedHanging.perCall();
    bool met = true;
    std::printf("\nPer call, %d threads logging at once:\n", kThreads);
    if (g_belowLevels.calls) {
        const bool ok = below < 200.0;
        met = met && ok;
        std::printf("  line below both levels:            %8.1f ns  (target < 200 ns)  %s\n", below,
                    ok ? "met" : "MISSED");
    }
    if (g_uploadedAnswering.calls) {
        std::printf("  uploaded line, collector answers:  %8.1f ns\n", answering);
    }
    if (g_uploadedHanging.calls) {
        std::printf("  uploaded line, collector hangs:    %8.1f ns\n", hanging);
    }
    if (g_uploadedAnswering.calls && g_uploadedHanging.calls) {
        const double ratio = hanging / answering;
        const bool ok = ratio <= 2.0;
        met = met && ok;
        std::printf("  slow-down by the hanging collector: %7.2fx    (target <= 2x)     %s\n", ratio,
                    ok ? "met" : "MISSED");
    }
    return met ? 0 : 1;
}
