// The physical key of a key event: macOS virtual key code to the Qt key of
// the key at that place on a US keyboard (so Shift+1 still counts as the key
// of the digit 1), and the one key state the session keeps (Control held,
// for the local clipboard rule).
//
// Main thread only; owned by the session controller, one per session.
#pragma once

#include <map>

class KeyEventController {
public:
    KeyEventController();

    // The Qt key of the native key when the map has it, else qtKey.
    int getKeyFromKeyMap(int nativeKey, int qtKey) const;

    // Control+C empties the local clipboard: the host copies into its own,
    // and a stale local one would paste old text later. The key still goes
    // to the host.
    void keyPress(int key);
    void keyRelease(int key);

    bool canSendKey() const { return true; }
    bool canSendTextOfChanged() const { return true; }
    bool isControlHeld() const { return controlHeld; }

    const std::map<int, int>& nativeKeyMap() const { return nativeKeys; }

private:
    bool controlHeld = false;
    std::map<int, int> nativeKeys;
};
