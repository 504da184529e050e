// Qt key to PC scan code (set 1) of the host's keyboard.
//
// Pure and stateless; any thread.
#pragma once

class KeyMapForQtRdp {
public:
    // The scan code of a Qt key, bit 0x100 marking an extended (E0) key; 0
    // for every key the table lacks (0 is still sent to the host). Left-hand
    // Shift, Control and Alt serve for both sides.
    static int getQtScanCode(int qtKey);
};
