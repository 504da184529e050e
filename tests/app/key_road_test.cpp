// The key road of a session: which scan codes reach the host, in which
// order, for the keys whose handling is special.

#include "app/input/KeyEventController.h"
#include "app/input/KeyRoad.h"
#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <memory>
#include <vector>

QEV_TEST_QT_APPLICATION(QApplication);

namespace {

struct SentKey {
    int scanCode;
    bool down;
    qint64 atMs;
    bool operator==(const SentKey& other) const { return scanCode == other.scanCode && down == other.down; }
};

std::ostream& operator<<(std::ostream& out, const SentKey& key)
{
    return out << std::hex << "0x" << key.scanCode << (key.down ? " down" : " up");
}

// X11 (XKB) key codes of the keys used below.
constexpr int kX11Digit1 = 10;
constexpr int kX11C = 54;
constexpr int kX11LeftShift = 50;
constexpr int kX11LeftControl = 37;
constexpr int kX11CapsLock = 66;
constexpr int kX11Left = 113;
constexpr int kX11Up = 111;
constexpr int kX11Right = 114;
constexpr int kX11Down = 116;
constexpr int kX11Delete = 119;
constexpr int kX11F13 = 191;

class KeyRoadTest : public ::testing::Test {
protected:
    void SetUp() override { clock.start(); }

    // capsDelayMs sets how long the Caps Lock up waits after its down. Tests that pass 10000 keep
    // the timer from firing during the test, so any up they see was forced out by a later key.
    void makeRoad(int capsDelayMs)
    {
        road = std::make_unique<KeyRoad>(
            keys,
            [this](int scanCode, bool down) {
                // Each key the road sends to the host is stamped with the fixture clock started in
                // SetUp. Timing checks compare these stamps, while equality ignores them.
                sent.push_back({scanCode, down, clock.elapsed()});
            },
            capsDelayMs);
    }

    // The x11 code goes into the event's native scan code beside the Qt key. The tests show that
    // this code, the key's place, decides what is sent.
    void press(int x11, int qtKey, bool autoRepeat = false)
    {
        const QKeyEvent event(QEvent::KeyPress, qtKey, Qt::NoModifier, x11, 0, 0, QString(), autoRepeat);
        road->keyPressed(event);
    }
    void release(int x11, int qtKey, bool autoRepeat = false)
    {
        const QKeyEvent event(QEvent::KeyRelease, qtKey, Qt::NoModifier, x11, 0, 0, QString(), autoRepeat);
        road->keyReleased(event);
    }

    QElapsedTimer clock;
    KeyEventController keys;
    std::vector<SentKey> sent;
    // road is declared last, so it is destroyed first, before the sent vector and clock that its
    // callback writes to.
    std::unique_ptr<KeyRoad> road;
};

TEST_F(KeyRoadTest, ShiftDigitSendsTheDigitKeyInsideShift)
{
    makeRoad(KeyRoad::kCapsLockUpDelayMs);
    press(kX11LeftShift, Qt::Key_Shift);
    press(kX11Digit1, Qt::Key_Exclam);
    release(kX11Digit1, Qt::Key_Exclam);
    release(kX11LeftShift, Qt::Key_Shift);
    // The digit goes out as the code of its place, 0x02, though the Qt key is Exclam, and Shift's
    // 0x2A brackets it.
    const std::vector<SentKey> expected{{0x2A, true, 0}, {0x02, true, 0}, {0x02, false, 0}, {0x2A, false, 0}};
    EXPECT_EQ(sent, expected);
}

TEST_F(KeyRoadTest, ArrowsAreExtendedAndDeleteSendsBackspaceAndUnknownKeysSendZero)
{
    makeRoad(KeyRoad::kCapsLockUpDelayMs);
    struct Case {
        int x11;
        int qtKey;
        int scanCode;
    };
    // The last two cases show that an unmapped X11 code and a missing one (0) both send 0x00 for
    // F13.
    const std::vector<Case> cases{
        {kX11Left, Qt::Key_Left, 0x14B}, {kX11Up, Qt::Key_Up, 0x148},        {kX11Right, Qt::Key_Right, 0x14D},
        {kX11Down, Qt::Key_Down, 0x150}, {kX11Delete, Qt::Key_Delete, 0x0E}, {kX11F13, Qt::Key_F13, 0x00},
        {0, Qt::Key_F13, 0x00},
    };
    for (const Case& c : cases) {
        // sent is cleared for each case, so each comparison holds only that key's down and up.
        sent.clear();
        press(c.x11, c.qtKey);
        release(c.x11, c.qtKey);
        const std::vector<SentKey> expected{{c.scanCode, true, 0}, {c.scanCode, false, 0}};
        EXPECT_EQ(sent, expected) << "x11 key code " << c.x11;
    }
}

TEST_F(KeyRoadTest, ControlCEmptiesTheLocalClipboardAndStillReachesTheHost)
{
    makeRoad(KeyRoad::kCapsLockUpDelayMs);
    QGuiApplication::clipboard()->setText("local secret");
    press(kX11C, Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "local secret") << "C alone leaves the clipboard";
    release(kX11C, Qt::Key_C);

    // The same C key is pressed again with Control held. Only this second press empties the
    // clipboard, and both presses still reach the host as 0x2E.
    press(kX11LeftControl, Qt::Key_Control);
    press(kX11C, Qt::Key_C);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    release(kX11C, Qt::Key_C);
    release(kX11LeftControl, Qt::Key_Control);
    // Releasing Control through the road also clears the controller's held-Control state.
    EXPECT_FALSE(keys.isControlHeld());
    const std::vector<SentKey> expected{{0x2E, true, 0}, {0x2E, false, 0}, {0x1D, true, 0},
                                        {0x2E, true, 0}, {0x2E, false, 0}, {0x1D, false, 0}};
    EXPECT_EQ(sent, expected);
}

// One stroke of Caps Lock (a press and its release, as X11 reports it) is
// one toggle: one down, and the up after the delay. Two strokes, two.
TEST_F(KeyRoadTest, EachCapsLockStrokeSendsOneDownAndADelayedUp)
{
    constexpr int kDelayMs = 60;
    makeRoad(kDelayMs);
    press(kX11CapsLock, Qt::Key_CapsLock);
    // The down goes out at once, at the press.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (SentKey{0x3A, true, 0}));
    release(kX11CapsLock, Qt::Key_CapsLock);
    EXPECT_EQ(sent.size(), 1u) << "the release is no toggle of its own";
    // The up is sent by a timer, so the test waits for it instead of checking at once.
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }));
    EXPECT_EQ(sent[1], (SentKey{0x3A, false, 0}));
    // The 5 ms slack lets the timer fire slightly early. With a 60 ms delay, a gap of 55 ms or
    // more passes.
    EXPECT_GE(sent[1].atMs - sent[0].atMs, kDelayMs - 5) << "the up waits for the delay";

    press(kX11CapsLock, Qt::Key_CapsLock);
    release(kX11CapsLock, Qt::Key_CapsLock);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 4; }));
    EXPECT_EQ(sent[2], (SentKey{0x3A, true, 0}));
    EXPECT_EQ(sent[3], (SentKey{0x3A, false, 0}));
    // Waiting twice the delay shows that no extra up arrives after the second pair.
    spinFor(2 * kDelayMs);
    EXPECT_EQ(sent.size(), 4u);
}

// A second stroke before the first one's up went out: the up goes first, so
// the host sees two whole pairs and toggles twice.
TEST_F(KeyRoadTest, AStrokeBeforeTheLastUpSendsThatUpFirst)
{
    makeRoad(10000);
    press(kX11CapsLock, Qt::Key_CapsLock);
    release(kX11CapsLock, Qt::Key_CapsLock);
    press(kX11CapsLock, Qt::Key_CapsLock);
    release(kX11CapsLock, Qt::Key_CapsLock);
    // Only three sends arrive: the first up is forced out by the second press, and the second up
    // is still waiting on its 10000 ms timer.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (SentKey{0x3A, true, 0}));
    EXPECT_EQ(sent[1], (SentKey{0x3A, false, 0}));
    EXPECT_EQ(sent[2], (SentKey{0x3A, true, 0}));
}

// Hosts turn the lock off at the key's up, so a letter typed before the
// delayed up went out follows that up.
TEST_F(KeyRoadTest, AKeyBeforeTheLastUpSendsThatUpFirst)
{
    makeRoad(10000);
    press(kX11CapsLock, Qt::Key_CapsLock);
    release(kX11CapsLock, Qt::Key_CapsLock);
    // The letter's press releases the waiting Caps Lock up before its own down, as sent[1] and
    // sent[2] show.
    press(kX11C, Qt::Key_C);
    release(kX11C, Qt::Key_C);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], (SentKey{0x3A, true, 0}));
    EXPECT_EQ(sent[1], (SentKey{0x3A, false, 0}));
    EXPECT_EQ(sent[2], (SentKey{0x2E, true, 0}));
    EXPECT_EQ(sent[3], (SentKey{0x2E, false, 0}));
}

TEST_F(KeyRoadTest, APendingCapsLockUpIsDroppedWithTheSession)
{
    makeRoad(20);
    press(kX11CapsLock, Qt::Key_CapsLock);
    // The road is destroyed while its up is pending. The 100 ms spin exceeds the 20 ms delay, so a
    // surviving timer would have sent a second key.
    road.reset();
    spinFor(100);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(KeyRoadTest, AutoRepeatSendsRepeatedDownsAndOneUp)
{
    makeRoad(KeyRoad::kCapsLockUpDelayMs);
    press(kX11C, Qt::Key_C);
    // Auto-repeat releases send nothing, each repeated press sends another down, and only the
    // final real release sends the up.
    release(kX11C, Qt::Key_C, true);
    press(kX11C, Qt::Key_C, true);
    release(kX11C, Qt::Key_C, true);
    press(kX11C, Qt::Key_C, true);
    release(kX11C, Qt::Key_C);
    const std::vector<SentKey> expected{{0x2E, true, 0}, {0x2E, true, 0}, {0x2E, true, 0}, {0x2E, false, 0}};
    EXPECT_EQ(sent, expected);
}

TEST_F(KeyRoadTest, KeysStillDownAreReleasedWhenTheWindowLosesTheKeyboard)
{
    makeRoad(KeyRoad::kCapsLockUpDelayMs);
    press(kX11LeftControl, Qt::Key_Control);
    press(kX11LeftShift, Qt::Key_Shift);
    press(kX11C, Qt::Key_C);
    release(kX11C, Qt::Key_C);
    // C is already up, so only Control and Shift stay held. Their ups come in the order they were
    // pressed.
    sent.clear();
    road->releaseHeldKeys();
    const std::vector<SentKey> expected{{0x1D, false, 0}, {0x2A, false, 0}};
    EXPECT_EQ(sent, expected);
    EXPECT_FALSE(keys.isControlHeld());
    sent.clear();
    // A second call finds nothing held and sends nothing.
    road->releaseHeldKeys();
    EXPECT_TRUE(sent.empty()) << "each key is released once";
}

} // namespace
