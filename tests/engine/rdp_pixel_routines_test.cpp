// FreeRDP's pixel routines are chosen before the first connection needs
// them, so the library's start-up benchmark never runs on the connect road.
// Each test runs in a process of its own: the routines are process-wide and
// not yet set up when a test starts.
#include <gtest/gtest.h>

#include <freerdp/primitives.h>

#include <chrono>

#include "engine/api/CalvoraApi.h"
#include "engine/rdp/pixels/PixelRoutines.h"

namespace {

// FreeRDP's benchmark converts frames for 150 ms with each of its two
// routine sets, by the wall clock, however fast the machine; building the
// tables without it takes microseconds, even under a sanitizer.
constexpr long long kWithoutBenchmarkMs = 250;

// Milliseconds that the process's first primitives_get takes.
long long firstRoutinesLookupMs()
{
    const auto start = std::chrono::steady_clock::now();
    primitives_t* routines = primitives_get();
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_NE(routines, nullptr);
    return std::chrono::duration_cast<std::chrono::milliseconds>(spent).count();
}

TEST(PixelRoutines, TheFirstConnectionRecordPicksTheOptimisedSetWithoutTheBenchmark)
{
    ASSERT_EQ(primitives_get_hints(), PRIMITIVES_AUTODETECT) << "something chose the routines before the engine";
    apiOnInitLib();
    const int64_t handle = apiCreateNewRdpClientSettingById();
    ASSERT_GT(handle, 0);
    EXPECT_EQ(primitives_get_hints(), PRIMITIVES_ONLY_CPU);
    EXPECT_LT(firstRoutinesLookupMs(), kWithoutBenchmarkMs);
#if defined(__x86_64__)
    // Every x86-64 processor has SSE2, which the optimised set uses.
    EXPECT_TRUE(primitives_flags(primitives_get()) & PRIM_FLAGS_HAVE_EXTCPU);
#endif
    apiToStopRdp(handle);
}

TEST(PixelRoutines, AChoiceMadeBeforeTheEngineStands)
{
    primitives_set_hints(PRIMITIVES_PURE_SOFT);
    rdp::choosePixelRoutinesOnce();
    EXPECT_EQ(primitives_get_hints(), PRIMITIVES_PURE_SOFT);
    EXPECT_LT(firstRoutinesLookupMs(), kWithoutBenchmarkMs);
    EXPECT_FALSE(primitives_flags(primitives_get()) & PRIM_FLAGS_HAVE_EXTCPU);
}

} // namespace
