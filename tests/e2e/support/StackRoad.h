// The fixture of a case against the local stack program: a ClientRoad that
// is skipped in a build without the stack. The case starts the stack; it
// ends after the program, whose session it serves.
//
// Main thread of the test only. TearDown ends the program, then the stack.
#pragma once

#include "e2e/support/ClientRoad.h"
#include "e2e/support/LocalStack.h"

#include <memory>

class StackRoad : public ClientRoad {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the stack, has the service list its one desktop K1001 (财务)
    // for the account 86-13800000000, signs in with it and waits for the
    // session window: its X id, empty when the session did not open.
    QString openDeskSession();

    // Clicks at a window point and checks that the host's left button went
    // down on the pixel of its desktop (of desktopSize) the window shows
    // there.
    void expectClickLands(const QString& window, QPoint at,
                          const QSize& desktopSize = QSize(VirtualScreen::kWidth, VirtualScreen::kHeight));

    std::unique_ptr<LocalStack> stack;
};
