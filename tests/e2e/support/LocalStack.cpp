/*
 * Runs the local stack program as a child process, collects the QEV_ variables it prints before
 * its ready line into the environment handed to the client, and drives it through stdin commands.
 * A command counts as done by counting "ok <command>" echoes in the stack's accumulated output.
 */
#include "e2e/support/LocalStack.h"

#include <QProcessEnvironment>

bool LocalStack::available()
{
#ifdef QEV_LOCAL_STACK_PROGRAM
    return true;
#else
    return false;
#endif
}

LocalStack::LocalStack(const QString& logFolder)
    : process(QStringLiteral("local_stack_main"), logFolder + QStringLiteral("/local-stack.log"))
{}

bool LocalStack::start(const QStringList& options)
{
#ifdef QEV_LOCAL_STACK_PROGRAM
    if (!process.start(QStringLiteral(QEV_LOCAL_STACK_PROGRAM), options, QProcessEnvironment::systemEnvironment())) {
        return false;
    }
    if (!process.waitForOutput("LOCAL_STACK_READY\n", 60000)) {
        return false;
    }
    // Only lines starting with QEV_ that have an = after the first character become variables; the
    // value is everything after the first =, trimmed, so "QEV_A=x=y" gives "x=y".
    for (const QByteArray& line : process.output().split('\n')) {
        if (!line.startsWith("QEV_")) {
            continue;
        }
        const int equals = line.indexOf('=');
        if (equals > 0) {
            environment.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1).trimmed()));
        }
    }
    // The ready line alone is not enough: start succeeds only when the platform port was among the
    // variables.
    return environment.contains(QStringLiteral("QEV_ENGINE_PRIVATE_PLATFORM_PORT"));
#else
    (void)options;
    return false;
#endif
}

bool LocalStack::command(const QString& line, int timeoutMs)
{
    const QByteArray done = "ok " + line.toUtf8() + "\n";
    const QByteArray failed = "error " + line.toUtf8();
    // Counting earlier echoes lets the same command be sent again, since the wait is for one more
    // "ok" than before (2 when one was already there). Any "error <command>" in the output, even
    // from an earlier send, makes the result false.
    const int before = process.count(done);
    process.write(line.toUtf8() + "\n");
    process.waitForOutput(done, timeoutMs, before + 1);
    return process.count(done) > before && process.count(failed) == 0;
}
