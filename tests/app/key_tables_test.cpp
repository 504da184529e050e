// The key tables checked against WinPR's own keyboard tables, an independent
// source of the PC scan code of every key: Apple key codes and XKB (evdev)
// key codes to Windows virtual keys, and virtual keys to set-1 scan codes.
// Where our tables send something else on purpose, the test lists it.

#include "app/input/KeyEventController.h"
#include "app/input/KeyMapForQtRdp.h"
#include "app/input/KeyRoad.h"
#include "app/input/MacVirtualKey.h"
#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <winpr/input.h>

#include <QApplication>
#include <QKeyEvent>

#include <map>
#include <set>
#include <utility>
#include <vector>

QEV_TEST_QT_APPLICATION(QApplication);

namespace {

// WinPR's Apple tables are offset by 8 (kVK 0, the A key, is its keycode 8).
constexpr DWORD kWinprAppleOffset = 8;
constexpr DWORD kKeyboardType4 = 4;

int winprScanCodeOfMacKey(int macKey)
{
    const DWORD vk = GetVirtualKeyCodeFromKeycode(macKey + kWinprAppleOffset, KEYCODE_TYPE_APPLE);
    return static_cast<int>(GetVirtualScanCodeFromVirtualKeyCode(vk, kKeyboardType4));
}

int winprScanCodeOfXkbKey(int xkbKeyCode)
{
    const DWORD vk = GetVirtualKeyCodeFromKeycode(xkbKeyCode, KEYCODE_TYPE_EVDEV);
    return static_cast<int>(GetVirtualScanCodeFromVirtualKeyCode(vk, kKeyboardType4));
}

int winprMacKeyOfXkbKey(int xkbKeyCode)
{
    const DWORD vk = GetVirtualKeyCodeFromKeycode(xkbKeyCode, KEYCODE_TYPE_EVDEV);
    const DWORD apple = GetKeycodeFromVirtualKeyCode(vk, KEYCODE_TYPE_APPLE);
    return apple == 0 ? -1 : static_cast<int>(apple - kWinprAppleOffset);
}

// The Mac keys whose scan code is deliberately not the PC keyboard's: the
// keypad keys share the main block's codes (keypad plus and equal send the
// equals key, Enter the main Return), Help sends nothing and forward Delete
// sends Backspace. Value: what our tables send (WinPR has no code for 81).
const std::map<int, int> kMacKeyDeviations{
    {65, 0x34},  // keypad period: main period, PC 0x53
    {69, 0x0D},  // keypad plus: equals key, PC 0x4E
    {75, 0x35},  // keypad slash: main slash, PC 0x135
    {76, 0x1C},  // keypad enter: main Return, PC 0x11C
    {78, 0x0C},  // keypad minus: main minus, PC 0x4A
    {81, 0x0D},  // keypad equal: equals key, no PC key
    {114, 0x00}, // Help (Insert on PC keyboards): nothing, PC 0x152
    {117, 0x0E}, // forward Delete: Backspace, PC 0x153
};

TEST(KeyTables, EveryMacKeyOfTheMapSendsThePcScanCodeOfItsPlaceExceptTheListedOnes)
{
    const KeyEventController keys;
    ASSERT_EQ(keys.nativeKeyMap().size(), 81u);
    std::set<int> deviationsSeen;
    for (const auto& [macKey, qtKey] : keys.nativeKeyMap()) {
        const int ours = KeyMapForQtRdp::getQtScanCode(keys.getKeyFromKeyMap(macKey, Qt::Key_unknown));
        const auto deviation = kMacKeyDeviations.find(macKey);
        if (deviation != kMacKeyDeviations.end()) {
            EXPECT_EQ(ours, deviation->second) << "mac key " << macKey;
            EXPECT_NE(ours, winprScanCodeOfMacKey(macKey)) << "mac key " << macKey << " no longer deviates";
            deviationsSeen.insert(macKey);
        } else {
            EXPECT_EQ(ours, winprScanCodeOfMacKey(macKey)) << "mac key " << macKey << " qt key " << qtKey;
        }
    }
    EXPECT_EQ(deviationsSeen.size(), kMacKeyDeviations.size());
}

TEST(KeyTables, QtKeysOutsideTheMacMapSendThePcScanCodeOfTheirKey)
{
    // Keys that reach the scan code table by their own Qt key: modifiers and
    // keys without a place in the Mac map. KBDEXT marks extended virtual keys.
    const std::vector<std::pair<int, DWORD>> keys{
        {Qt::Key_Shift, VK_LSHIFT},
        {Qt::Key_Control, VK_LCONTROL},
        {Qt::Key_Alt, VK_LMENU},
        {Qt::Key_NumLock, VK_NUMLOCK},
        {Qt::Key_ScrollLock, VK_SCROLL},
        {Qt::Key_Insert, VK_INSERT | KBDEXT},
        {Qt::Key_SysReq, VK_SNAPSHOT | KBDEXT},
        {Qt::Key_multiply, VK_MULTIPLY},
        {Qt::Key_Equal, VK_OEM_PLUS},
        {Qt::Key_Exclam, 0},
        {Qt::Key_Meta, 0},
        {Qt::Key_AltGr, 0},
        {Qt::Key_F13, 0},
    };
    for (const auto& [qtKey, vk] : keys) {
        const int pc = vk == 0 ? 0 : static_cast<int>(GetVirtualScanCodeFromVirtualKeyCode(vk, kKeyboardType4));
        EXPECT_EQ(KeyMapForQtRdp::getQtScanCode(qtKey), pc) << "qt key " << std::hex << qtKey;
    }
    // Not a PC key's code: the broken bar sends the Num Lock code.
    EXPECT_EQ(KeyMapForQtRdp::getQtScanCode(Qt::Key_brokenbar), 0x45);
}

// XKB key codes of a US (pc104) and a German (pc105) PC keyboard.
std::vector<int> pcKeyboardKeyCodes()
{
    std::vector<int> codes;
    for (int code = 9; code <= 91; ++code) {
        codes.push_back(code); // main block, F1-F10, locks and keypad
    }
    for (const int code :
         {94, 95, 96, 104, 105, 106, 107, 108, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 127, 133, 134, 135}) {
        codes.push_back(code); // ISO key, F11, F12, right-hand keys, navigation, Pause, Super, Menu
    }
    return codes;
}

TEST(PcKeyLayer, EveryKeyOfAUsAndAGermanPcKeyboardHasAMacCode)
{
    for (const int code : pcKeyboardKeyCodes()) {
        EXPECT_GE(macVirtualKeyOfXkbKeyCode(code), 0) << "xkb key code " << code;
    }
    EXPECT_EQ(macVirtualKeyOfXkbKeyCode(8), -1);
    EXPECT_EQ(macVirtualKeyOfXkbKeyCode(0), -1);
    EXPECT_EQ(macVirtualKeyOfXkbKeyCode(300), -1);
}

TEST(PcKeyLayer, MacCodesAgreeWithWinprWhereWinprKnowsTheKey)
{
    // WinPR has no Apple code for these; ours are the codes macOS reports.
    const std::map<int, int> addedByHand{{78, 107}, {105, 62}, {125, 81}, {135, 110}};
    int prev = 0;
    for (const PcKeyToMacKey& row : pcKeyToMacKeyTable()) {
        EXPECT_LT(prev, row.xkbKeyCode) << "the table must stay sorted";
        prev = row.xkbKeyCode;
        const auto hand = addedByHand.find(row.xkbKeyCode);
        if (hand != addedByHand.end()) {
            EXPECT_EQ(row.macKeyCode, hand->second);
            EXPECT_EQ(winprMacKeyOfXkbKey(row.xkbKeyCode), -1);
        } else {
            EXPECT_EQ(row.macKeyCode, winprMacKeyOfXkbKey(row.xkbKeyCode)) << "xkb key code " << row.xkbKeyCode;
        }
    }
}

struct SentKey {
    int scanCode;
    bool down;
};

constexpr int kCapsLockScanCode = 0x3A;

class RecordingRoad {
public:
    RecordingRoad() : road(keys, [this](int scanCode, bool down) { sent.push_back({scanCode, down}); }) {}

    int pressScanCode(int xkbKeyCode, int qtKey)
    {
        sent.clear();
        const QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, xkbKeyCode, 0, 0);
        road.keyPressed(press);
        const QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, xkbKeyCode, 0, 0);
        road.keyReleased(release);
        // A key right after Caps Lock first sends that stroke's waiting up.
        if (!sent.empty() && sent.front().scanCode == kCapsLockScanCode && !sent.front().down) {
            sent.erase(sent.begin());
        }
        EXPECT_GE(sent.size(), 1u);
        EXPECT_TRUE(sent.front().down);
        return sent.empty() ? -1 : sent.front().scanCode;
    }

    KeyEventController keys;
    std::vector<SentKey> sent;
    KeyRoad road;
};

TEST(PcKeyLayer, EveryPcKeyThroughTheKeyRoadSendsWinprsScanCodeExceptTheListedOnes)
{
    // Keys outside the Mac map keep the Qt key of the event: the key a US
    // layout delivers (keypad digits with Num Lock on).
    const std::map<int, int> qtKeyOfEvent{
        {21, Qt::Key_Equal},    {37, Qt::Key_Control}, {50, Qt::Key_Shift},      {62, Qt::Key_Shift},
        {64, Qt::Key_Alt},      {77, Qt::Key_NumLock}, {78, Qt::Key_ScrollLock}, {79, Qt::Key_7},
        {80, Qt::Key_8},        {81, Qt::Key_9},       {83, Qt::Key_4},          {84, Qt::Key_5},
        {85, Qt::Key_6},        {87, Qt::Key_1},       {88, Qt::Key_2},          {89, Qt::Key_3},
        {90, Qt::Key_0},        {94, Qt::Key_Less},    {105, Qt::Key_Control},   {107, Qt::Key_Print},
        {108, Qt::Key_AltGr},   {125, Qt::Key_Equal},  {127, Qt::Key_Pause},     {133, Qt::Key_Super_L},
        {134, Qt::Key_Super_R}, {135, Qt::Key_Menu},
    };
    // What the key road sends where WinPR says otherwise: the Mac map's keypad
    // and Help/Delete choices, the keypad digits as the digits of the main
    // row, left-hand modifier codes for both sides, and 0 for the keys the
    // scan code table lacks (ISO key, Print, AltGr, Pause, Super, Menu).
    const std::map<int, int> deviations{
        {79, 0x08},  {80, 0x09},  {81, 0x0A},  {82, 0x0C},  {83, 0x05},  {84, 0x06},  {85, 0x07},
        {86, 0x0D},  {87, 0x02},  {88, 0x03},  {89, 0x04},  {90, 0x0B},  {91, 0x34},  {94, 0x00},
        {104, 0x1C}, {105, 0x1D}, {106, 0x35}, {107, 0x00}, {108, 0x00}, {118, 0x00}, {119, 0x0E},
        {125, 0x0D}, {127, 0x00}, {133, 0x00}, {134, 0x00}, {135, 0x00}, {62, 0x2A},
    };
    RecordingRoad recorder;
    for (const PcKeyToMacKey& row : pcKeyToMacKeyTable()) {
        const auto given = qtKeyOfEvent.find(row.xkbKeyCode);
        // A key of the Mac map ignores the event's Qt key: the place decides.
        const int qtKey = given == qtKeyOfEvent.end() ? Qt::Key_unknown : given->second;
        const int sent = recorder.pressScanCode(row.xkbKeyCode, qtKey);
        const auto deviation = deviations.find(row.xkbKeyCode);
        if (deviation != deviations.end()) {
            EXPECT_EQ(sent, deviation->second) << "xkb key code " << row.xkbKeyCode;
        } else {
            EXPECT_EQ(sent, winprScanCodeOfXkbKey(row.xkbKeyCode)) << "xkb key code " << row.xkbKeyCode;
        }
    }
}

TEST(PcKeyLayer, GermanLettersGoByPlaceNotByLabel)
{
    // On a German layout the key labelled Z sits where the US Y is; the host
    // applies its own layout to the place.
    RecordingRoad recorder;
    EXPECT_EQ(recorder.pressScanCode(29, Qt::Key_Z), 0x15);
    EXPECT_EQ(recorder.pressScanCode(52, Qt::Key_Y), 0x2C);
    EXPECT_EQ(recorder.pressScanCode(47, Qt::Key_Odiaeresis), 0x27);
    EXPECT_EQ(recorder.pressScanCode(20, Qt::Key_ssharp), 0x0C);
}

TEST(PcKeyLayer, AnEventWithoutAKeyCodeKeepsItsQtKey)
{
    RecordingRoad recorder;
    EXPECT_EQ(recorder.pressScanCode(0, Qt::Key_Q), 0x10);
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(macVirtualKeyOf(event), -1);
}

} // namespace
