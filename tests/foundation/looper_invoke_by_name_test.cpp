// By-name calls: a name that resolves is called, queued or direct, with its
// arguments; one that does not (renamed slot, wrong arguments) is reported
// and, in debug builds, stops the program. A timer's slots stand in for any
// object's.
#include "foundation/looper/InvokeByName.h"

#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <QTimer>

QEV_TEST_QT_APPLICATION(QCoreApplication);

TEST(InvokeByName, ANameThatResolvesIsCalledDirectlyOrFromTheEventLoop)
{
    QTimer timer;
    EXPECT_TRUE(invokeByName(&timer, "start", Qt::QueuedConnection, Q_ARG(int, 60000)));
    EXPECT_FALSE(timer.isActive());
    QCoreApplication::processEvents();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 60000);

    EXPECT_TRUE(invokeByName(&timer, "stop", Qt::DirectConnection));
    EXPECT_FALSE(timer.isActive());
}

TEST(InvokeByNameDeathTest, ARenamedMethodOrWrongArgumentsFailLoudly)
{
    QTimer timer;
    // Without assertions (release builds) the call returns false after its
    // ERROR line; with them the program stops at the call.
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(invokeByName(&timer, "begin", Qt::QueuedConnection, Q_ARG(int, 1))),
                       "by-name call");
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(invokeByName(&timer, "start", Qt::QueuedConnection, Q_ARG(QString, "1"))),
                       "by-name call");
    QCoreApplication::processEvents();
    EXPECT_FALSE(timer.isActive());
}
