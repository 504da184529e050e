/*
 * Checks TTimer, which runs a callback from a Qt timer on the thread that owns it, here the
 * application's main thread. The tests cover single-shot and repeating runs, restarting by a
 * second start, replacing the callback and destroying a running timer. They also cover calls from
 * other threads: a plain start or cancel from a foreign thread does nothing. startOnMainLooper and
 * cancelOnMainLooper act at once on the owning thread and are queued from anywhere else. The
 * waiting helpers keep the event loop turning so timeouts can fire; every test builds its own
 * timer.
 */
#include "foundation/timer/TTimer.h"

#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

QEV_TEST_QT_APPLICATION(QCoreApplication);

namespace {

// Milliseconds. Every wait below is a multiple of this value, so the tests depend on these ratios
// rather than on exact times.
constexpr int kInterval = 50;

} // namespace

TEST(TTimer, SingleShotFiresOnce)
{
    int fired = 0;
    TTimer timer([&]() { ++fired; });
    timer.setSingleShot(true);

    timer.start(kInterval);

    ASSERT_TRUE(waitUntil([&]() { return fired == 1; }));
    // Three more intervals give a repeat time to show up if single-shot mode were ignored.
    spinFor(3 * kInterval);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
}

TEST(TTimer, RepeatingFiresUntilCancelled)
{
    int fired = 0;
    TTimer timer([&]() { ++fired; });

    timer.start(kInterval / 2);
    ASSERT_TRUE(waitUntil([&]() { return fired >= 3; }));
    timer.cancel();
    // Any count above this after the pause means cancel did not stop the pending timeouts.
    const int atCancel = fired;
    spinFor(3 * kInterval);

    EXPECT_EQ(fired, atCancel);
    EXPECT_FALSE(timer.isActive());
}

TEST(TTimer, StartOnRunningTimerRestartsTheInterval)
{
    // The restart must come before the first start's deadline; a loaded
    // machine can stall the test thread past it, and such a run proves
    // nothing, so it is tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QElapsedTimer clock;
        int fired = 0;
        qint64 firedAt = -1;
        TTimer timer([&]() {
            ++fired;
            firedAt = clock.elapsed();
        });
        timer.setSingleShot(true);

        clock.start();
        timer.start(2 * kInterval);
        spinFor(kInterval);
        const qint64 restartedAt = clock.elapsed();
        // With 100 ms as the first deadline, an attempt is dropped if the timer already fired or
        // the pause ran past 88 ms, since the restart can then no longer be told apart from the
        // first start.
        if (fired > 0 || restartedAt >= 2 * kInterval - kInterval / 4) {
            continue;
        }
        // A second start on the running timer; after a restart at 50 ms or later, the callback is
        // due at 150 ms at the earliest.
        timer.start(2 * kInterval);

        ASSERT_TRUE(waitUntil([&]() { return fired > 0; }));
        // The first start would have fired at 2 intervals; the restart moves
        // it to at least 3. Half an interval of slack absorbs Qt's coarse
        // timers (up to 5% early).
        ASSERT_GE(restartedAt, kInterval);
        EXPECT_GE(firedAt, 2 * kInterval + kInterval / 2);
        spinFor(kInterval);
        EXPECT_EQ(fired, 1) << "the restart replaces the first start";
        return;
    }
    GTEST_SKIP() << "the machine never restarted the timer before its first deadline";
}

TEST(TTimer, CallbackRunsOnTheTimersThread)
{
    QThread* ranOn = nullptr;
    TTimer timer([&]() { ranOn = QThread::currentThread(); });
    timer.setSingleShot(true);
    timer.start(1);
    ASSERT_TRUE(waitUntil([&]() { return ranOn != nullptr; }));
    // The timer was made on the main thread, so its callback runs there even though nothing else
    // picks a thread.
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(TTimer, ListenerReplacesTheCallback)
{
    int first = 0;
    int second = 0;
    TTimer timer([&]() { ++first; });
    // Called before start, so the constructor's callback never gets a chance to run.
    timer.listener([&]() { ++second; });
    timer.setSingleShot(true);

    timer.start(1);

    ASSERT_TRUE(waitUntil([&]() { return second == 1; }));
    EXPECT_EQ(first, 0);
}

TEST(TTimer, DefaultCallbackDoesNothing)
{
    TTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    // A timer with no callback must still fire and then, being single-shot, stop.
    ASSERT_TRUE(waitUntil([&]() { return !timer.isActive(); }));
}

TEST(TTimer, StartAndCancelFromAnotherThreadLeaveTheTimerAlone)
{
    TTimer timer;
    // The worker is not the timer's thread, so its start is ignored.
    std::thread worker([&]() { timer.start(kInterval); });
    worker.join();
    EXPECT_FALSE(timer.isActive());

    timer.start(10 * kInterval);
    std::thread canceller([&]() { timer.cancel(); });
    canceller.join();
    // A cancel from a foreign thread is ignored too; the running timer stays active.
    EXPECT_TRUE(timer.isActive());
}

TEST(TTimer, StartedOnWorkerStoppedOnMainThread)
{
    std::atomic<int> fired{0};
    TTimer timer([&]() { ++fired; });

    std::thread worker([&]() { timer.startOnMainLooper(kInterval / 2); });
    worker.join();
    // Queued: the start happens when the main loop runs.
    EXPECT_FALSE(timer.isActive());
    // The queued start runs only once the main loop gets control during the wait.
    ASSERT_TRUE(waitUntil([&]() { return timer.isActive(); }));
    ASSERT_TRUE(waitUntil([&]() { return fired >= 2; }));

    timer.cancelOnMainLooper(); // on the timer's own thread: stops at once
    EXPECT_FALSE(timer.isActive());
}

TEST(TTimer, StartedOnMainThreadStoppedFromWorker)
{
    TTimer timer;
    timer.startOnMainLooper(10 * kInterval); // own thread: started before returning
    EXPECT_TRUE(timer.isActive());

    std::thread worker([&]() { timer.cancelOnMainLooper(); });
    worker.join();

    // The worker's cancel is queued, so the stop is seen only after the loop has run it.
    ASSERT_TRUE(waitUntil([&]() { return !timer.isActive(); }));
}

TEST(TTimer, DestroyingARunningTimerStopsItsCallbacks)
{
    auto fired = std::make_shared<int>(0);
    // The callback holds its own copy of the counter, so the count stays readable after the timer
    // is gone.
    auto timer = std::make_unique<TTimer>([fired]() { ++*fired; });
    timer->start(kInterval / 5);
    ASSERT_TRUE(waitUntil([&]() { return *fired >= 1; }));

    timer.reset();
    const int atDestruction = *fired;
    spinFor(3 * kInterval);

    EXPECT_EQ(*fired, atDestruction);
}

TEST(TTimer, StartQueuedFromWorkerIsDroppedWhenTimerIsDestroyed)
{
    auto fired = std::make_shared<int>(0);
    auto timer = std::make_unique<TTimer>([fired]() { ++*fired; });
    std::thread worker([&]() { timer->startOnMainLooper(1); });
    worker.join();

    timer.reset(); // before the main loop ran the queued start
    spinFor(3 * kInterval);

    // A started queued call would fire within 1 ms, so a zero count after three intervals shows
    // the queued start was dropped.
    EXPECT_EQ(*fired, 0);
}
