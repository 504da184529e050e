#include "app/input/MacVirtualKey.h"

#include <QKeyEvent>

#include <algorithm>

namespace {

// XKB key codes of the evdev rules (the names are those of xkb's keycodes
// file) to the kVK code of the key at the same place on an Apple keyboard.
// PC keys an Apple keyboard lacks get the code macOS reports for them on a PC
// keyboard: Insert is Help, Print Screen, Scroll Lock and Pause are F13 to
// F15, Num Lock is the keypad Clear key.
const std::vector<PcKeyToMacKey> kTable{
    {9, 53},    // ESC
    {10, 18},   // AE01 1
    {11, 19},   // AE02 2
    {12, 20},   // AE03 3
    {13, 21},   // AE04 4
    {14, 23},   // AE05 5
    {15, 22},   // AE06 6
    {16, 26},   // AE07 7
    {17, 28},   // AE08 8
    {18, 25},   // AE09 9
    {19, 29},   // AE10 0
    {20, 27},   // AE11 minus; German sharp s
    {21, 24},   // AE12 equal; German acute
    {22, 51},   // BKSP
    {23, 48},   // TAB
    {24, 12},   // AD01 Q
    {25, 13},   // AD02 W
    {26, 14},   // AD03 E
    {27, 15},   // AD04 R
    {28, 17},   // AD05 T
    {29, 16},   // AD06 Y; German Z
    {30, 32},   // AD07 U
    {31, 34},   // AD08 I
    {32, 31},   // AD09 O
    {33, 35},   // AD10 P
    {34, 33},   // AD11 left bracket; German u umlaut
    {35, 30},   // AD12 right bracket; German plus
    {36, 36},   // RTRN
    {37, 59},   // LCTL
    {38, 0},    // AC01 A
    {39, 1},    // AC02 S
    {40, 2},    // AC03 D
    {41, 3},    // AC04 F
    {42, 5},    // AC05 G
    {43, 4},    // AC06 H
    {44, 38},   // AC07 J
    {45, 40},   // AC08 K
    {46, 37},   // AC09 L
    {47, 41},   // AC10 semicolon; German o umlaut
    {48, 39},   // AC11 apostrophe; German a umlaut
    {49, 50},   // TLDE grave; German circumflex
    {50, 56},   // LFSH
    {51, 42},   // BKSL backslash; German number sign (ISO key left of Return)
    {52, 6},    // AB01 Z; German Y
    {53, 7},    // AB02 X
    {54, 8},    // AB03 C
    {55, 9},    // AB04 V
    {56, 11},   // AB05 B
    {57, 45},   // AB06 N
    {58, 46},   // AB07 M
    {59, 43},   // AB08 comma
    {60, 47},   // AB09 period
    {61, 44},   // AB10 slash; German minus
    {62, 60},   // RTSH
    {63, 67},   // KPMU
    {64, 58},   // LALT
    {65, 49},   // SPCE
    {66, 57},   // CAPS
    {67, 122},  // FK01
    {68, 120},  // FK02
    {69, 99},   // FK03
    {70, 118},  // FK04
    {71, 96},   // FK05
    {72, 97},   // FK06
    {73, 98},   // FK07
    {74, 100},  // FK08
    {75, 101},  // FK09
    {76, 109},  // FK10
    {77, 71},   // NMLK
    {78, 107},  // SCLK
    {79, 89},   // KP7
    {80, 91},   // KP8
    {81, 92},   // KP9
    {82, 78},   // KPSU
    {83, 86},   // KP4
    {84, 87},   // KP5
    {85, 88},   // KP6
    {86, 69},   // KPAD
    {87, 83},   // KP1
    {88, 84},   // KP2
    {89, 85},   // KP3
    {90, 82},   // KP0
    {91, 65},   // KPDL
    {94, 10},   // LSGT, the ISO key beside left Shift (German less-than)
    {95, 103},  // FK11
    {96, 111},  // FK12
    {104, 76},  // KPEN
    {105, 62},  // RCTL
    {106, 75},  // KPDV
    {107, 105}, // PRSC
    {108, 61},  // RALT; German AltGr
    {110, 115}, // HOME
    {111, 126}, // UP
    {112, 116}, // PGUP
    {113, 123}, // LEFT
    {114, 124}, // RGHT
    {115, 119}, // END
    {116, 125}, // DOWN
    {117, 121}, // PGDN
    {118, 114}, // INS
    {119, 117}, // DELE
    {125, 81},  // KPEQ
    {127, 113}, // PAUS
    {133, 55},  // LWIN
    {134, 54},  // RWIN
    {135, 110}, // COMP, the menu key
};

} // namespace

const std::vector<PcKeyToMacKey>& pcKeyToMacKeyTable()
{
    return kTable;
}

int macVirtualKeyOfXkbKeyCode(int xkbKeyCode)
{
    const auto found = std::lower_bound(kTable.begin(), kTable.end(), xkbKeyCode,
                                        [](const PcKeyToMacKey& row, int code) { return row.xkbKeyCode < code; });
    return found != kTable.end() && found->xkbKeyCode == xkbKeyCode ? found->macKeyCode : -1;
}

int macVirtualKeyOf(const QKeyEvent& event)
{
#ifdef Q_OS_MACOS
    return static_cast<int>(event.nativeVirtualKey());
#else
    const auto keyCode = static_cast<int>(event.nativeScanCode());
    return keyCode == 0 ? -1 : macVirtualKeyOfXkbKeyCode(keyCode);
#endif
}
