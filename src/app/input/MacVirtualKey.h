// The macOS virtual key code (kVK_*) of a key event: the key translation
// tables are keyed by it. A macOS build reads it from the event; elsewhere the
// event's physical key code (on X11 and Wayland the XKB key code, the evdev
// code + 8) is looked up in a fixed table of the keys of PC keyboards (US
// ANSI and German ISO layouts), so the tables see the same codes a Mac would
// send for the key at that place.
//
// Pure; any thread.
#pragma once

#include <vector>

class QKeyEvent;

// -1 for a key without a macOS code (and for events without a physical key
// code, such as synthesized ones on the offscreen platform).
int macVirtualKeyOf(const QKeyEvent& event);

struct PcKeyToMacKey {
    int xkbKeyCode;
    int macKeyCode;
};

// -1 for a key code the table lacks.
int macVirtualKeyOfXkbKeyCode(int xkbKeyCode);
// Every row, in key code order.
const std::vector<PcKeyToMacKey>& pcKeyToMacKeyTable();
