// The host's bell as the local bell: a ring sounds unless the last sound is
// less than the gap ago, whatever the rate and the threads it comes from.
#include "app/session/LocalBell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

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

} // namespace
