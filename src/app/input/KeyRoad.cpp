#include "app/input/KeyRoad.h"

#include "app/input/KeyEventController.h"
#include "app/input/KeyMapForQtRdp.h"
#include "app/input/MacVirtualKey.h"

#include <QKeyEvent>
#include <QTimer>

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

const int kCapsLockScanCode = KeyMapForQtRdp::getQtScanCode(Qt::Key_CapsLock);

} // namespace

KeyRoad::KeyRoad(KeyEventController& keys, Sender sender, int capsLockUpDelayMs)
    : keys(keys), sender(std::move(sender)), capsLockUpDelayMs(capsLockUpDelayMs)
{
    capsLockUp.setSingleShot(true);
    // The timer is the connection's context and goes with this object, so a
    // session that ends first sends nothing more.
    QObject::connect(&capsLockUp, &QTimer::timeout, &capsLockUp, [this] { this->sender(kCapsLockScanCode, false); });
}

int KeyRoad::keyOf(const QKeyEvent& event) const
{
    const int key = event.key();
    return isModifierKey(key) ? key : keys.getKeyFromKeyMap(macVirtualKeyOf(event), key);
}

void KeyRoad::keyPressed(const QKeyEvent& event)
{
    const int key = keyOf(event);
    keys.keyPress(key);
    const int scanCode = KeyMapForQtRdp::getQtScanCode(key);
    if (key == Qt::Key_CapsLock) {
        sendCapsLockPair();
        return;
    }
    // A host turns the lock off at the key's up: a key pressed before that up
    // went out (a main thread busy past the delay) would still get the lock.
    sendPendingCapsLockUp();
    sender(scanCode, true);
    heldScanCodes.insert(scanCode);
}

void KeyRoad::keyReleased(const QKeyEvent& event)
{
    // X11 reports a held key as release and press pairs marked auto-repeat;
    // the host wants only the repeated downs (as a Mac sends them) and one up.
    if (event.isAutoRepeat()) {
        return;
    }
    const int key = keyOf(event);
    const int scanCode = KeyMapForQtRdp::getQtScanCode(key);
    if (key == Qt::Key_CapsLock) {
#ifdef Q_OS_MACOS
        // A Mac reports the lock going on as a press and going off as a
        // release: each is a toggle of its own.
        sendCapsLockPair();
#endif
        // Elsewhere a press and its release are one stroke of the key, one
        // toggle, which the press has sent already.
    } else {
        sender(scanCode, false);
        heldScanCodes.erase(scanCode);
    }
    keys.keyRelease(key);
}

void KeyRoad::releaseHeldKeys()
{
    const std::set<int> stillDown = std::move(heldScanCodes);
    heldScanCodes.clear();
    for (const int scanCode : stillDown) {
        sender(scanCode, false);
    }
    keys.keyRelease(Qt::Key_Control);
}

void KeyRoad::sendPendingCapsLockUp()
{
    if (capsLockUp.isActive()) {
        capsLockUp.stop();
        sender(kCapsLockScanCode, false);
    }
}

void KeyRoad::sendCapsLockPair()
{
    // A stroke that comes before the last one's up went out (a quick typist,
    // or a main thread busy past the delay): that up goes first, or the host
    // takes the new down for the key still held and the toggle is lost.
    sendPendingCapsLockUp();
    sender(kCapsLockScanCode, true);
    capsLockUp.start(capsLockUpDelayMs);
}
