// The fixture of every end-to-end case: a fresh HOME, an X server of its
// own, the fake cloud service in this process, and the real program
// qevremotedesk started (and restarted) against them as a user would start
// it. It numbers the steps of a case and saves a screenshot of each into the
// case's artifact folder, <build>/artifacts/e2e/<Suite>.<Case>/.
//
// What the user is told is read from the program's console: every toast,
// progress label and alert logs one NOTICE line with its text ("toast -
// NOTICE <text>"); window titles are read from the X server.
//
// Main thread of the test only. TearDown ends every process the case
// started (the program first), by the ids it kept.
#pragma once

#include "build_slowdown.h"
#include "e2e/support/ChildProcess.h"
#include "e2e/support/LoginPage.h"
#include "e2e/support/VirtualScreen.h"
#include "fake_service/FakeService.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Generous: they catch a program that hangs, not a slow one. The program is
// built like this test, and the suite runs with a test per core beside other
// builds: at a load of six per core the program's exit after its session
// (the session's stop, up to 10 s for the engine's threads, the log-off)
// took more than 30 s under the address sanitizer.
constexpr int kStartMs = build_slowdown::scaledMs(7500);
constexpr int kAnswerMs = build_slowdown::scaledMs(7500);

class ClientRoad : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program (again: in the same HOME). Extra variables are
    // added to the program's environment.
    ChildProcess& startClient(const QMap<QString, QString>& extraEnvironment = {});
    // The program of the last startClient.
    ChildProcess& client() { return *clients.back(); }
    // Waits for the login page to be shown and painted; fails the case otherwise.
    LoginPage waitForLoginPage();
    // Starts the program, waits for its login page and signs in with this
    // account and password (Return in the password box); the page's window
    // is empty when the page never came.
    LoginPage signInAs(const QString& account, const QString& password,
                       const QMap<QString, QString>& extraEnvironment = {});

    // Saves the screen as <nn>-<name>.png in the artifact folder.
    void step(const QString& name);

    // Waits for the program to tell the user this text in a toast (the
    // n-th time, counting from the program's start).
    ::testing::AssertionResult toastShown(const QString& text, int times = 1, int timeoutMs = kAnswerMs);
    ::testing::AssertionResult progressShown(const QString& label, int times = 1, int timeoutMs = kAnswerMs);

    // The sign-in answer of the fake: Result, Msg and the remote desktops.
    void answerLogin(int result, const QString& message, const QJsonArray& connectList = {});
    // A remote-desktop entry of a sign-in answer.
    static QJsonObject desktop(const QString& connectId, const QString& remark, const QString& code,
                               const QString& secret);
    // The requests the fake received on this path, oldest first.
    QList<FakeServiceRequest> requestsTo(const QByteArray& path) const;
    // Waits until the fake has received that many requests on this path.
    bool waitForRequestsTo(const QByteArray& path, int count, int timeoutMs = kAnswerMs) const;

    // No process whose environment holds this case's HOME is left, or none
    // within the time of an answer.
    ::testing::AssertionResult noProcessOfOursLeft();
    // The pids of the processes whose environment holds this case's HOME.
    QStringList processesOfOurs() const;

    // The program startClient starts: qevremotedesk unless a case says
    // otherwise, with these arguments.
    QString clientProgram = QStringLiteral(QEV_CLIENT_PROGRAM);
    QStringList clientArguments;
    QString artifactFolder;
    QString home;
    std::unique_ptr<QTemporaryDir> homeDir;
    std::unique_ptr<VirtualScreen> screen;
    std::unique_ptr<FakeService> service;
    QString serviceBase;
    quint16 instancePort = 0;
    std::vector<std::unique_ptr<ChildProcess>> clients;
    int stepNumber = 0;
};

constexpr char kLoginPath[] = "/service/qevrdp/client_login";
constexpr char kReportPath[] = "/service/qevrdp/client_sub_connect";
