// The road of a session's key events to the host: the physical key of the
// event (KeyEventController), its scan code (KeyMapForQtRdp) and the key-down
// and key-up events sent for it. Caps Lock reaches the host as a complete
// down-and-up pair for every toggle of the local lock, the up a short delay
// after the down, so the host's lock state follows the local one: on a Mac
// every press and every release is a toggle, elsewhere (X11, Wayland) a
// press and its release are one stroke and only the press sends the pair.
// No key is ever logged: what the user types may be a password.
//
// Main thread only. The Caps Lock timer belongs to this object: destroying it
// (with its session) drops the up not yet sent.
#pragma once

#include <QTimer>

#include <functional>
#include <set>

class KeyEventController;
class QKeyEvent;

class KeyRoad {
public:
    // Sends one key event to the host: scan code (0x100 extended), down.
    using Sender = std::function<void(int scanCode, bool down)>;

    static constexpr int kCapsLockUpDelayMs = 80;

    KeyRoad(KeyEventController& keys, Sender sender, int capsLockUpDelayMs = kCapsLockUpDelayMs);

    void keyPressed(const QKeyEvent& event);
    void keyReleased(const QKeyEvent& event);
    // Sends the ups of the keys still down (the window lost the keyboard, so
    // their releases will never arrive), so the host holds no key for good.
    void releaseHeldKeys();

    // The Qt key the tables use for the event: modifiers keep their own,
    // every other key is the key at its place (KeyEventController).
    int keyOf(const QKeyEvent& event) const;

private:
    void sendCapsLockPair();
    // Sends the up of the last Caps Lock stroke now if it is still waiting.
    void sendPendingCapsLockUp();

    KeyEventController& keys;
    Sender sender;
    int capsLockUpDelayMs;
    std::set<int> heldScanCodes;
    QTimer capsLockUp;
};
