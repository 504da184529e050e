// The host's bell as the local bell: a ring sounds unless the last sound is
// less than the gap ago, whatever the rate and the threads it comes from,
// and the bell's own sound runs on the main thread.
//
// This program stands in for QApplication::beep (its own executable, see
// CMakeLists.txt): the stand-in notes the thread each sound ran on.
#include "app/session/LocalBell.h"

#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::mutex beepMutex;
std::vector<std::thread::id> beepThreads;

std::vector<std::thread::id> beeps()
{
    std::lock_guard<std::mutex> lock(beepMutex);
    return beepThreads;
}

} // namespace

void QApplication::beep()
{
    std::lock_guard<std::mutex> lock(beepMutex);
    beepThreads.push_back(std::this_thread::get_id());
}

namespace {

struct Ring {
    std::chrono::milliseconds at;
    bool sounds;
};

class LocalBellTest : public ::testing::Test {
protected:
    LocalBell::Options options(std::chrono::milliseconds gap)
    {
        LocalBell::Options o;
        o.gap = gap;
        o.now = [this] { return std::chrono::steady_clock::time_point(now.load()); };
        o.sound = [this] { ++sounds; };
        return o;
    }
    std::atomic<std::chrono::steady_clock::duration> now{std::chrono::steady_clock::duration::zero()};
    std::atomic<int> sounds{0};
};

TEST_F(LocalBellTest, ARingSoundsOnlyWhenTheLastSoundIsAGapAgo)
{
    const Ring rings[] = {
        {0ms, true}, {1ms, false}, {499ms, false}, {500ms, true}, {999ms, false}, {5000ms, true}, {5500ms, true},
    };
    LocalBell bell(options(500ms));
    int expected = 0;
    for (const Ring& r : rings) {
        now = r.at;
        EXPECT_EQ(bell.ring(), r.sounds) << "at " << r.at.count() << " ms";
        expected += r.sounds;
        EXPECT_EQ(sounds.load(), expected);
    }
}

// A host ringing a hundred times a second for a second: two sounds.
TEST_F(LocalBellTest, AHundredRingsASecondSoundTwice)
{
    LocalBell bell(options(500ms));
    for (int i = 0; i < 100; ++i) {
        now = std::chrono::milliseconds(10 * i);
        bell.ring();
    }
    EXPECT_EQ(sounds.load(), 2);
}

// Rings from several engine threads at the same moment: one sounds.
TEST_F(LocalBellTest, RingsFromManyThreadsAtOnceSoundOnce)
{
    LocalBell bell(options(500ms));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                bell.ring();
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(sounds.load(), 1);
}

// The bell's own sound, rung from an engine thread, is QApplication::beep on
// the main thread: Qt's platform bell is the main thread's alone. The ring
// itself never waits for it.
TEST(LocalBellSoundTest, TheBellsOwnSoundRunsOnTheMainThread)
{
    LocalBell bell(LocalBell::Options{});
    std::thread engine([&bell] { EXPECT_TRUE(bell.ring()); });
    engine.join();
    ASSERT_TRUE(waitUntil([] { return !beeps().empty(); })) << "the bell never sounded";
    const std::vector<std::thread::id> sounded = beeps();
    ASSERT_EQ(sounded.size(), 1u);
    EXPECT_EQ(sounded[0], std::this_thread::get_id()) << "sounded on the engine's thread";
}

} // namespace
