// A program the end-to-end test starts: its output (stdout and stderr
// merged) is collected and written to a log file as it arrives, so a test
// can wait for a line and a failed run leaves the program's own words in the
// artifacts. The destructor ends the process (SIGKILL) if it still runs.
//
// Main thread of the test only; waiting spins the test's event loop.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;

class ChildProcess {
public:
    ChildProcess(QString name, QString logPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False (with the reason in the log) when the program could not start.
    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

    qint64 pid() const { return pidAtStart; }
    bool running() const;
    // Everything the program wrote so far.
    QByteArray output();
    // How often text occurs in the output so far.
    int count(const QByteArray& text);
    // Waits until text occurs at least `times` times; false on time-out or
    // when the program ended first.
    bool waitForOutput(const QByteArray& text, int timeoutMs, int times = 1);
    // Writes to the program's stdin.
    void write(const QByteArray& text);

    // Waits for the program to end by itself; false on time-out.
    bool waitForExit(int timeoutMs);
    // Valid once the program has ended: its exit code, and whether it ended
    // normally (not by a signal).
    int exitCode() const { return process.exitCode(); }
    bool exitedNormally() const { return process.exitStatus() == QProcess::NormalExit; }

    // SIGKILL and wait; nothing when the program has ended.
    void kill();

private:
    void collect();

    QString name;
    QProcess process;
    std::unique_ptr<QFile> log;
    QByteArray collected;
    qint64 pidAtStart = 0;
    QElapsedTimer sinceStart;
    bool atLineStart = true;
};
