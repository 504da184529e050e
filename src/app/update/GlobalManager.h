// The process's housekeeping with the service's web host: the update check
// (opening the update notice), the upload log level, and the local web
// service's certificate, checked at start and every 24 hours.
//
// Threads: every request and every reply runs on the main thread. A
// certificate installation runs on a thread of its own; it hands its result
// back to the main thread, which alone writes the system configuration (the
// store has no lock). One installation at a time; the destructor (and
// waitForInstallation) waits for it.
#pragma once

#include "app/dialogs/UpdateDialog.h"
#include "app/update/WebServiceCertificate.h"
#include "app/update/WebServiceProcess.h"

#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>

class CppNetManager;
class CSystemConfig;
class MainLooper;
class TTimer;

class GlobalManager {
public:
    // Outcome of an update check: -1 request failed, 0 no update, 1 update
    // offered, 2 forced update offered (the notice is open for 1 and 2).
    using UpdateCallback = std::function<void(int)>;

    struct Options {
        int platform;
        std::chrono::milliseconds certificateInterval{std::chrono::hours(24)};
        web_service_certificate::Files certificateFiles;
        WebServiceProcess::Options webService;
        // Between stopping the web service and running its start command.
        std::chrono::milliseconds restartPause{1000};
        CSystemConfig* config = nullptr; // null: the process's store
        // Takes the service's log level (1 to 6 count, anything else is ignored).
        std::function<void(int)> setUploadLevel;
    };
    // The settings of the build and the process's logger and stores.
    static Options defaults();

    // The process's manager, created on first use, never destroyed.
    static GlobalManager* getInstance();
    // Waits for the installation of the process's manager, if there is one
    // (shut-down).
    static void finishInstance();

    explicit GlobalManager(Options options);
    ~GlobalManager();
    GlobalManager(const GlobalManager&) = delete;
    GlobalManager& operator=(const GlobalManager&) = delete;

    // An empty callback makes a silent check.
    void checkUpdataInfoAndShowWarning(UpdateCallback callback);
    void setLogLevel();
    // checkCerUpdate now and then at every interval (one timer at any time).
    void plateCheckCerUpdate();
    void checkCerUpdate();

    void waitForInstallation();
    // The open update notice, or null.
    UpdateDialog* updateDialog() const { return dialog; }

private:
    using ReplyHandler = std::function<void(const std::string& body, int status)>;
    void post(const std::string& path, const std::map<std::string, std::string>& form, ReplyHandler handler);
    void handleUpdateReply(const std::string& body, int status, const UpdateCallback& callback);
    void closeDialog();
    void startInstallation(std::string certificatePem, std::string keyPem, std::string version);
    // The installation thread's work: the files, then the hash handed to the
    // main thread, then the web service restarted on the new pair.
    void installWebServiceCertificate(const std::string& certificatePem, const std::string& keyPem,
                                      const std::string& version);
    void installationStored();

    Options options;
    QPointer<UpdateDialog> dialog;
    std::unique_ptr<TTimer> certificateTimer;
    std::list<std::unique_ptr<CppNetManager>> requests;

    std::thread installation;
    std::atomic<bool> installing{false};
    // Carries the installed hash and version back to the main thread.
    std::unique_ptr<MainLooper> storedLooper;
};
