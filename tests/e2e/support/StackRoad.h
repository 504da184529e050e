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

    std::unique_ptr<LocalStack> stack;
};
