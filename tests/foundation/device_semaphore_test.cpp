// The system semaphore: one handle creates it, another opens it by key, and
// a count released through one is taken through the other.
#include "foundation/device/Process.h"
#include "foundation/device/SystemSemaphore.h"
#include "foundation/device/TKey.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>

// The two placeholder types of the device helpers hold nothing.
static_assert(std::is_default_constructible<TKey>::value && std::is_copy_constructible<TKey>::value, "");
static_assert(std::is_default_constructible<Process>::value && std::is_copy_constructible<Process>::value, "");

namespace {

QString freshKey()
{
    return "qev-test-" + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

TEST(DeviceSemaphore, ReleaseThroughOneHandleWakesAWaiterOnTheOther)
{
    const QString key = freshKey();
    SystemSemaphore created(key, 0, SystemSemaphore::kCreate);
    SystemSemaphore opened(key, 5, SystemSemaphore::kOpen);
    ASSERT_TRUE(created.errorString().isEmpty()) << created.errorString().toStdString();
    ASSERT_TRUE(opened.errorString().isEmpty()) << opened.errorString().toStdString();
    EXPECT_EQ(opened.key(), key);

    // Opening keeps the count the creator set (0): the waiter blocks.
    std::atomic<bool> acquired{false};
    std::thread waiter([&] { acquired = opened.acquire(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(acquired.load());
    ASSERT_TRUE(created.release());
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

TEST(DeviceSemaphore, CountsEveryRelease)
{
    SystemSemaphore semaphore(freshKey(), 2, SystemSemaphore::kCreate);
    EXPECT_TRUE(semaphore.acquire());
    EXPECT_TRUE(semaphore.acquire());
    EXPECT_TRUE(semaphore.release(3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(semaphore.acquire());
    }
    EXPECT_FALSE(semaphore.release(0)) << "nothing to release";
    EXPECT_TRUE(semaphore.errorString().isEmpty());
}

TEST(DeviceSemaphore, CreatingAgainResetsTheCount)
{
    const QString key = freshKey();
    SystemSemaphore first(key, 0, SystemSemaphore::kCreate);
    SystemSemaphore second(key, 1, SystemSemaphore::kCreate);
    // The count is 1 now whichever handle asks.
    EXPECT_TRUE(first.acquire());
}
