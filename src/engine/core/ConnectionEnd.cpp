/*
 * Keeps a per-record end flag that only ever goes from 0 to 1, and a per-record count of running
 * loop threads. connectionEnded reads the flag and also sets it when it sees an exit or reset
 * request. pauseUnlessEnded uses it to stop a sleep early. The thread counts live in one
 * process-wide map under a mutex.
 */
#include "engine/core/ConnectionEnd.h"

#include <map>
#include <mutex>

#include <winpr/synch.h>

#include "engine/core/LoopWake.h"

namespace {

constexpr int kPauseStepMs = 50;

std::mutex g_threadsMutex;
std::map<const RdpClientObject*, int>& threadCounts()
{
    // Allocated once and never deleted, so a scope that ends during process exit still finds the
    // map.
    static auto* counts = new std::map<const RdpClientObject*, int>();
    return *counts;
}

} // namespace

void markConnectionEnded(RdpClientObject* record)
{
    record->GEnded.store(1);
    ringAllLoops(record);
}

bool connectionEnded(RdpClientObject* record)
{
    if (record->GEnded.load() != 0) {
        return true;
    }
    // Copies the request into GEnded, so the answer stays yes even if GToExit or GToReset change
    // later.
    if (record->GToExit.load() == 2 || record->GToReset.load() == 1) {
        record->GEnded.store(1);
        return true;
    }
    return false;
}

bool pauseUnlessEnded(RdpClientObject* record, int ms)
{
    while (ms > 0) {
        if (connectionEnded(record)) {
            return false;
        }
        // A 120 ms pause sleeps 50, 50 and then 20, checking for the end before each step.
        const int step = ms < kPauseStepMs ? ms : kPauseStepMs;
        Sleep(static_cast<DWORD>(step));
        ms -= step;
    }
    return !connectionEnded(record);
}

RecordThreadScope::RecordThreadScope(RdpClientObject* record) : record_(record)
{
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    // operator[] creates the entry at zero for a record it has not seen.
    ++threadCounts()[record_];
}

RecordThreadScope::~RecordThreadScope()
{
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    // An entry that drops to zero stays in the map until forgetRecordThreads erases it.
    --threadCounts()[record_];
}

int runningRecordThreads(RdpClientObject* record)
{
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    auto it = threadCounts().find(record);
    return it == threadCounts().end() ? 0 : it->second;
}

void forgetRecordThreads(RdpClientObject* record)
{
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    threadCounts().erase(record);
}
