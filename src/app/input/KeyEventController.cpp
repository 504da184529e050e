/*
 * Keeps a fixed map from macOS virtual key codes to Qt keys, built once as a static and copied
 * into each controller, and tracks whether Control is down. getKeyFromKeyMap falls back to the
 * event's own key for any code the map lacks. The Control+C rule holds only when keyPress and
 * keyRelease see the Control presses and releases in order.
 */
#include "app/input/KeyEventController.h"

#include "foundation/device/DeviceUtils.h"

#include <Qt>

namespace {

// macOS virtual key codes (kVK_*) of the keys whose place decides the key.
// Codes the map lacks (the equals key 24, the keypad digits 82 to 92,
// modifiers) keep the event's own Qt key.
const std::map<int, int>& macKeyMap()
{
    // The function-local static is built once on first use (thread-safe since C++11) and then
    // returned by reference.
    static const std::map<int, int> map{
        // letters
        {0, Qt::Key_A},
        {1, Qt::Key_S},
        {2, Qt::Key_D},
        {3, Qt::Key_F},
        {4, Qt::Key_H},
        {5, Qt::Key_G},
        {6, Qt::Key_Z},
        {7, Qt::Key_X},
        {8, Qt::Key_C},
        {9, Qt::Key_V},
        {11, Qt::Key_B},
        {12, Qt::Key_Q},
        {13, Qt::Key_W},
        {14, Qt::Key_E},
        {15, Qt::Key_R},
        {16, Qt::Key_Y},
        {17, Qt::Key_T},
        {31, Qt::Key_O},
        {32, Qt::Key_U},
        {34, Qt::Key_I},
        {35, Qt::Key_P},
        {37, Qt::Key_L},
        {38, Qt::Key_J},
        {40, Qt::Key_K},
        {45, Qt::Key_N},
        {46, Qt::Key_M},
        // digit row
        {18, Qt::Key_1},
        {19, Qt::Key_2},
        {20, Qt::Key_3},
        {21, Qt::Key_4},
        {23, Qt::Key_5},
        {22, Qt::Key_6},
        {26, Qt::Key_7},
        {28, Qt::Key_8},
        {25, Qt::Key_9},
        {29, Qt::Key_0},
        // punctuation
        {27, Qt::Key_Minus},
        {30, Qt::Key_BracketRight},
        {33, Qt::Key_BracketLeft},
        {39, Qt::Key_Apostrophe},
        {41, Qt::Key_Semicolon},
        {42, Qt::Key_Backslash},
        {43, Qt::Key_Comma},
        {44, Qt::Key_Slash},
        {47, Qt::Key_Period},
        {50, Qt::Key_QuoteLeft},
        // keypad
        {65, Qt::Key_Period},
        {67, Qt::Key_Asterisk},
        {69, Qt::Key_Plus},
        {75, Qt::Key_Slash},
        {76, Qt::Key_Enter},
        {78, Qt::Key_Minus},
        {81, Qt::Key_Equal},
        // control keys
        {36, Qt::Key_Return},
        {48, Qt::Key_Tab},
        {49, Qt::Key_Space},
        {51, Qt::Key_Backspace},
        {53, Qt::Key_Escape},
        {57, Qt::Key_CapsLock},
        // function keys
        {122, Qt::Key_F1},
        {120, Qt::Key_F2},
        {99, Qt::Key_F3},
        {118, Qt::Key_F4},
        {96, Qt::Key_F5},
        {97, Qt::Key_F6},
        {98, Qt::Key_F7},
        {100, Qt::Key_F8},
        {101, Qt::Key_F9},
        {109, Qt::Key_F10},
        {103, Qt::Key_F11},
        {111, Qt::Key_F12},
        // navigation
        {114, Qt::Key_Help},
        {115, Qt::Key_Home},
        {116, Qt::Key_PageUp},
        {117, Qt::Key_Delete},
        {119, Qt::Key_End},
        {121, Qt::Key_PageDown},
        {123, Qt::Key_Left},
        {124, Qt::Key_Right},
        {125, Qt::Key_Down},
        {126, Qt::Key_Up},
    };
    return map;
}

} // namespace

KeyEventController::KeyEventController() : nativeKeys(macKeyMap()) {}

// For example, native code 0 yields Qt::Key_A whatever character the active layout gives, while
// code 24 is absent and returns qtKey unchanged.
int KeyEventController::getKeyFromKeyMap(int nativeKey, int qtKey) const
{
    const auto found = nativeKeys.find(nativeKey);
    return found == nativeKeys.end() ? qtKey : found->second;
}

void KeyEventController::keyPress(int key)
{
    // Only keyRelease with Key_Control clears this flag. The key road's releaseHeldKeys also calls
    // it, so a release that never arrives does not leave the flag set.
    if (key == Qt::Key_Control) {
        controlHeld = true;
    }
    // Checked after the flag is set, so Control down then C clears the clipboard. C alone, or C
    // pressed before Control, does not.
    if (controlHeld && key == Qt::Key_C) {
        DeviceUtils::clearClipboard();
    }
}

void KeyEventController::keyRelease(int key)
{
    if (key == Qt::Key_Control) {
        controlHeld = false;
    }
}
