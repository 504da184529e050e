/*
 * Runs one child program with stdout and stderr merged, keeping every byte it writes both in
 * memory and in a log file whose lines carry the milliseconds since start. collect drains the
 * pipe; it runs from the readyRead signal when the event loop spins and also directly from output,
 * waitForExit and kill, so a reader never misses bytes still buffered in the pipe. The waits poll
 * through waitUntil, re-reading the output on each check.
 */
#include "e2e/support/ChildProcess.h"

#include "foundation/qt_test_app.h"

#include <QFile>

ChildProcess::ChildProcess(QString processName, QString logPath)
    : name(std::move(processName)), log(std::make_unique<QFile>(logPath))
{
    // Truncate so a log path used again holds only this run's words.
    log->open(QIODevice::WriteOnly | QIODevice::Truncate);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The signal only fires while an event loop runs; the direct calls to collect cover reads made
    // between spins.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { collect(); });
}

ChildProcess::~ChildProcess()
{
    kill();
}

bool ChildProcess::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    log->write(QStringLiteral("$ %1 %2\n").arg(program, arguments.join(' ')).toUtf8());
    sinceStart.start();
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        log->write(QStringLiteral("cannot start %1: %2\n").arg(name, process.errorString()).toUtf8());
        log->flush();
        return false;
    }
    // Kept because processId() reads 0 once the process has ended, and kill's log line still names
    // the pid.
    pidAtStart = process.processId();
    return true;
}

bool ChildProcess::running() const
{
    return process.state() != QProcess::NotRunning;
}

void ChildProcess::collect()
{
    const QByteArray data = process.readAllStandardOutput();
    if (data.isEmpty()) {
        return;
    }
    collected += data;
    // Each line of the log file starts with the milliseconds since the start.
    for (const char byte : data) {
        // The prefix is written on the first byte of a line, not at a chunk's start, so a chunk
        // ending mid-line ("abc") and the next one ("def\n") still give a single stamped line.
        if (atLineStart) {
            log->write(QStringLiteral("[+%1 ms] ").arg(sinceStart.elapsed(), 6).toUtf8());
        }
        log->putChar(byte);
        atLineStart = byte == '\n';
    }
    log->flush();
}

QByteArray ChildProcess::output()
{
    collect();
    return collected;
}

int ChildProcess::count(const QByteArray& text)
{
    return output().count(text);
}

bool ChildProcess::waitForOutput(const QByteArray& text, int timeoutMs, int times)
{
    // The program's last words may still be in the pipe when it ends.
    const bool found = waitUntil([&] { return count(text) >= times || !running(); }, timeoutMs);
    // The wait also ends when the program stops, so the count is checked again: a program that
    // ended with the text shown once of twice gives false.
    return found && count(text) >= times;
}

void ChildProcess::write(const QByteArray& text)
{
    process.write(text);
    process.waitForBytesWritten(5000);
}

bool ChildProcess::waitForExit(int timeoutMs)
{
    const bool ended = waitUntil([&] { return !running(); }, timeoutMs);
    // Reads the last words left in the pipe after the end, so exit-time output reaches collected
    // and the log.
    collect();
    return ended;
}

void ChildProcess::kill()
{
    if (!running()) {
        return;
    }
    process.kill();
    process.waitForFinished(30000);
    collect();
    log->write(QStringLiteral("[%1 (pid %2) killed by the test]\n").arg(name).arg(pidAtStart).toUtf8());
    log->flush();
}
