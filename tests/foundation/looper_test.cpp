/*
 * Tests three ways of getting work onto the main thread from a worker. MainLooper runs one
 * function: a call from its own thread runs it at once, each post from another thread becomes one
 * queued run, and JSON values or pointers added beside the posts wait in FIFO lists until the
 * function takes them. TmpMainLoop<T> does the same with typed payloads, handing each run the
 * whole batch gathered so far. MainThreadHandler carries a QVariant from a worker to slots on the
 * main thread. Tests that post from workers spin the event loop with waitUntil or spinFor, since
 * queued runs happen only there.
 */
#include "foundation/looper/MainLooper.h"
#include "foundation/looper/MainThreadHandler.h"
#include "foundation/looper/TmpMainLoop.h"

#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

QEV_TEST_QT_APPLICATION(QCoreApplication);

namespace {

// The application object is made on the main thread before the first test, so its thread is the
// one each test body runs on.
QThread* mainThread()
{
    return QCoreApplication::instance()->thread();
}

} // namespace

TEST(MainLooper, AddTaskOnOwnThreadRunsBeforeReturning)
{
    int runs = 0;
    QThread* ranOn = nullptr;
    MainLooper looper([&]() {
        ++runs;
        ranOn = QThread::currentThread();
    });

    // The looper was made on this thread, so addTask calls the function directly and it has
    // finished before addTask returns, with no event loop spun.
    looper.addTask();

    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, mainThread());
}

TEST(MainLooper, AddTaskFromWorkerReturnsFirstThenRunsOnMainThread)
{
    std::atomic<int> runs{0};
    std::atomic<bool> ranOnMain{false};
    MainLooper looper([&]() {
        ranOnMain = QThread::currentThread() == mainThread();
        ++runs;
    });

    // Starts at -1 so that a worker which never reached the read fails the check instead of
    // passing with 0.
    int runsSeenByWorkerAfterPost = -1;
    std::thread worker([&]() {
        looper.addTask();
        runsSeenByWorkerAfterPost = runs;
    });
    worker.join();

    // The main thread has not spun its loop yet, so the run is still queued.
    EXPECT_EQ(runsSeenByWorkerAfterPost, 0);
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(waitUntil([&]() { return runs == 1; }));
    EXPECT_TRUE(ranOnMain);
}

TEST(MainLooper, EveryPostCausesExactlyOneRun)
{
    constexpr int posts = 3;
    int runs = 0;
    MainLooper looper([&]() { ++runs; });

    std::thread worker([&]() {
        for (int i = 0; i < posts; ++i) {
            looper.addTask();
        }
    });
    worker.join();

    ASSERT_TRUE(waitUntil([&]() { return runs == posts; }));
    // Keeps the loop running after the count is reached, so a repeated run arriving late would
    // push runs past posts and fail the next check.
    spinFor(20);
    EXPECT_EQ(runs, posts);
}

TEST(MainLooper, CarriedValuesArriveInOrderOnePerRun)
{
    constexpr int posts = 50;
    std::vector<int> received;
    MainLooper* looperPtr = nullptr;
    MainLooper looper([&]() {
        JsonValue value;
        // Each run finds at least the value posted with it.
        ASSERT_TRUE(looperPtr->takeOldestJsonValue(value));
        received.push_back(value.intValue);
    });
    // Set only after construction, because the function given to the constructor cannot name the
    // looper it is being passed to.
    looperPtr = &looper;

    std::thread worker([&]() {
        for (int i = 0; i < posts; ++i) {
            // The value is added before its post, so when any run starts, the value of that post
            // is already queued; each run takes the oldest one, which keeps them in posting order
            // (0, 1, 2, …).
            looper.addCarry(JsonValue(i));
            looper.addTask();
        }
    });
    // Run the main loop while the worker posts, so takes race appends.
    ASSERT_TRUE(waitUntil([&]() { return static_cast<int>(received.size()) == posts; }));
    worker.join();

    for (int i = 0; i < posts; ++i) {
        EXPECT_EQ(received[i], i);
    }
    JsonValue none;
    // Fifty runs took one value each, so nothing is left.
    EXPECT_FALSE(looper.takeOldestJsonValue(none));
}

TEST(MainLooper, TakeJsonValuesEmptiesTheList)
{
    MainLooper looper(nullptr);
    looper.addCarry(JsonValue(std::string("a")));
    looper.addCarry(JsonValue(std::string("b")));
    ASSERT_EQ(looper.getJsonValues().size(), 2u);

    // Returns the values in the order they were added and empties the list, as the last check
    // shows.
    std::vector<JsonValue> taken = looper.takeJsonValues();

    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].stringValue, "a");
    EXPECT_EQ(taken[1].stringValue, "b");
    EXPECT_TRUE(looper.getJsonValues().empty());
}

TEST(MainLooper, PointerGivenToAddTaskIsCarried)
{
    int payload = 7;
    std::vector<void*> seen;
    MainLooper* looperPtr = nullptr;
    MainLooper looper([&]() { seen = looperPtr->takePointerCarries(); });
    looperPtr = &looper;

    looper.addTask(&payload);
    // On the owner's thread each call runs at once: the first run took &payload, and this run
    // takes nothing because a null pointer is never queued, so seen is set back to empty.
    looper.addTask(nullptr); // a null pointer is not carried

    ASSERT_TRUE(seen.empty()); // the second run took nothing
    looper.addTask(&payload);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], &payload);
}

TEST(MainLooper, RunWithoutFunctionDoesNothing)
{
    MainLooper looper(nullptr);
    looper.addTask();
    // Neither the post nor a direct run has a function to call; this only shows that neither
    // crashes.
    looper.run();
    SUCCEED();
}

TEST(MainLooper, PendingRunIsDiscardedWhenLooperIsDeleted)
{
    std::atomic<int> runs{0};
    auto* looper = new MainLooper([&]() { ++runs; });
    std::thread worker([&]() { looper->addTask(); });
    worker.join();

    // The worker's run is still queued; deleting first and spinning afterwards shows the queued
    // run does not call the deleted looper's function.
    delete looper;
    spinFor(20);

    EXPECT_EQ(runs, 0);
}

struct ConnectOutcome {
    bool connected;
    std::string message;
};

TEST(TmpMainLoop, TwoPostsBeforeTheLoopRunsAreSeenByTheFirstRun)
{
    std::vector<size_t> sizesPerRun;
    std::vector<ConnectOutcome> handled;
    TmpMainLoop<ConnectOutcome>* loopPtr = nullptr;
    TmpMainLoop<ConnectOutcome> loop([&]() {
        std::vector<ConnectOutcome> batch = loopPtr->takeCarrys();
        sizesPerRun.push_back(batch.size());
        handled.insert(handled.end(), batch.begin(), batch.end());
    });
    loopPtr = &loop;

    std::thread worker([&]() {
        ConnectOutcome failed{false, "timeout"};
        ConnectOutcome ok{true, "ok"};
        loop.addToTasks(failed);
        loop.addToTasks(ok);
    });
    worker.join();

    // Both payloads are queued before the loop spins, so the first run takes the batch of 2 and
    // the second run finds 0.
    ASSERT_TRUE(waitUntil([&]() { return sizesPerRun.size() == 2; }));
    EXPECT_EQ(sizesPerRun[0], 2u);
    EXPECT_EQ(sizesPerRun[1], 0u);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_FALSE(handled[0].connected);
    EXPECT_EQ(handled[0].message, "timeout");
    EXPECT_TRUE(handled[1].connected);
}

TEST(TmpMainLoop, SecondListenerKeepsTheFirstFunction)
{
    int first = 0;
    int second = 0;
    TmpMainLoop<int> loop([&]() { ++first; });
    // The function given at construction stays; this later one is never called.
    loop.listener([&]() { ++second; });

    int payload = 1;
    loop.addToTasks(payload); // on the owner's thread: runs at once

    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // The function only counts and never takes, so the payload is still queued.
    EXPECT_EQ(loop.getCarrys().size(), 1u);
}

TEST(TmpMainLoop, ManyWorkersLoseNoPayload)
{
    constexpr int workers = 4;
    constexpr int perWorker = 100;
    std::vector<int> handled;
    TmpMainLoop<int>* loopPtr = nullptr;
    TmpMainLoop<int> loop([&]() {
        std::vector<int> batch = loopPtr->takeCarrys();
        handled.insert(handled.end(), batch.begin(), batch.end());
    });
    loopPtr = &loop;

    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        // w is captured by value and each payload is w * 100 + i, so the 400 values are distinct
        // and each one marks a single slot in seen.
        threads.emplace_back([&loop, w]() {
            for (int i = 0; i < perWorker; ++i) {
                int payload = w * perWorker + i;
                loop.addToTasks(payload);
            }
        });
    }
    // Waits before joining so the loop takes batches while the four workers are still adding.
    ASSERT_TRUE(waitUntil([&]() { return handled.size() == size_t(workers * perWorker); }));
    for (std::thread& t : threads) {
        t.join();
    }
    std::vector<bool> seen(workers * perWorker, false);
    for (int v : handled) {
        seen[v] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

TEST(MainThreadHandler, TaskFromWorkerRunsOnMainThreadWithTheValue)
{
    MainThreadHandler handler;
    QObject receiver;
    QVariant received;
    QThread* ranOn = nullptr;
    // The lambda is connected with the receiver as context, and the checks below show it runs on
    // the main thread even though a worker calls addTaskToThread.
    QObject::connect(&handler, &MainThreadHandler::task, &receiver, [&](QVariant data) {
        received = data;
        ranOn = QThread::currentThread();
    });

    std::thread worker([&]() { handler.addTaskToThread(QVariant(QStringLiteral("new window"))); });
    worker.join();

    ASSERT_TRUE(waitUntil([&]() { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, mainThread());
    EXPECT_EQ(received.toString(), QStringLiteral("new window"));
}

TEST(MainThreadHandler, SetListenerConnectsOwnSignalToOwnMethod)
{
    MainThreadHandler handler;
    int runs = 0;
    QObject::connect(&handler, &MainThreadHandler::run, &handler, [&]() { ++runs; });
    const QMetaObject* meta = handler.metaObject();
    // task(QVariant) may drive run(): a method may take fewer arguments.
    handler.setListener(meta->method(meta->indexOfSignal("task(QVariant)")),
                        meta->method(meta->indexOfSignal("run()")));

    // Called on the handler's own thread, the task signal drives run() before this returns, so
    // runs is 1 without spinning the loop.
    handler.addTaskToThread(QVariant(1));

    EXPECT_EQ(runs, 1);
}
