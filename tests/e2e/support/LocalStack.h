// The local stack program of tests/peers (fake platform, host agent and a
// cloud host that paints its screen and reports each client's logon),
// started for one case: what the program must be told to reach it, and the
// stack's stdin commands ("paint RRGGBB", "drop", "host-up"), each waited for
// until the stack says it is done.
//
// Main thread of the test only. The destructor ends the stack.
#pragma once

#include "e2e/support/ChildProcess.h"

#include <QMap>
#include <QString>
#include <QStringList>

class LocalStack {
public:
    // Whether this build has the stack program.
    static bool available();

    explicit LocalStack(const QString& logFolder);

    // Starts it with these options ("--paint RRGGBB", "--silent-platform")
    // and waits until it listens; false when it did not come up.
    bool start(const QStringList& options = {});
    // The variables that point the program's engine at the stack's platform.
    QMap<QString, QString> clientEnvironment() const { return environment; }
    // Sends one command and waits for its "ok"; false on an error or time-out.
    bool command(const QString& line, int timeoutMs = 60000);

    ChildProcess& output() { return process; }

private:
    ChildProcess process;
    QMap<QString, QString> environment;
};
