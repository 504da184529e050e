/*
 * Runs the update check, the log-level fetch and the web service certificate renewal as form POSTs
 * to the release address, keeping each request object alive until its reply has been handled. A
 * certificate offer is installed on one background thread at a time, guarded by the installing
 * flag; the thread hands hash and version to storedLooper, whose callback stores them in the
 * config on the main looper, then restarts the web service. finishInstance and the destructor join
 * that thread before the manager's members go away.
 */
#include "app/update/GlobalManager.h"

#include "app/dialogs/UpdateDialog.h"
#include "app/update/UpdateReplies.h"
#include "foundation/data/CSystemConfig.h"
#include "foundation/device/DeviceUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/looper/MainLooper.h"
#include "foundation/settings/CAppSetting.h"
#include "foundation/urls/CppUrls.h"
#include "foundation/timer/TTimer.h"
#include "service/net/CppNetManager.h"

#include <system_error>

namespace {

// Any other status ends the update check with -1 and makes the other replies be ignored.
constexpr int kHttpOk = 200;

std::string updatePlatformField(int platform)
{
    // Every platform other than Linux is reported with the mac field.
    return platform == DeviceUtils::kPlatformLinux ? "rdp_linux" : "rdp_mac";
}

std::string logLevelPlatformField(int platform)
{
    switch (platform) {
    case DeviceUtils::kPlatformLinux:
        return "linux";
    case DeviceUtils::kPlatformMac:
        return "mac";
    default:
        return "windows_qt";
    }
}

} // namespace

// config is left null here and filled in by the constructor.
GlobalManager::Options GlobalManager::defaults()
{
    Options options;
    options.platform = DeviceUtils::getPlatform();
    options.certificateFiles = web_service_certificate::Files::defaults();
    options.webService = WebServiceProcess::defaults();
    options.setUploadLevel = [](int level) { CommonLog::instance()->setUploadLevelVal(level); };
    return options;
}

namespace {

GlobalManager*& processManager()
{
    // Function-local static: made once on first use, shared by getInstance and finishInstance.
    static GlobalManager* manager = nullptr;
    return manager;
}

} // namespace

GlobalManager* GlobalManager::getInstance()
{
    // The first call builds the manager from defaults(); later calls return the same object.
    if (!processManager()) {
        processManager() = new GlobalManager(defaults());
    }
    return processManager();
}

void GlobalManager::finishInstance()
{
    // Does nothing when no manager was ever made.
    if (processManager()) {
        processManager()->waitForInstallation();
    }
}

GlobalManager::GlobalManager(Options options) : options(std::move(options))
{
    if (!this->options.config) {
        this->options.config = CSystemConfig::instance();
    }
    // addTask runs installationStored later on the main looper, which reads what the installation
    // thread carried.
    storedLooper = std::make_unique<MainLooper>([this] { installationStored(); });
}

GlobalManager::~GlobalManager()
{
    // The thread uses this object, so it is joined before members are destroyed; the dialog's
    // listener is cleared so a later close writes to no destroyed manager.
    waitForInstallation();
    if (dialog) {
        dialog->setCloseListener(nullptr);
    }
}

void GlobalManager::post(const std::string& path, const std::map<std::string, std::string>& form, ReplyHandler handler)
{
    // A fresh network object per request, so replies of overlapping requests stay apart.
    requests.push_back(std::make_unique<CppNetManager>());
    CppNetManager* request = requests.back().get();
    // The full address: the service base followed by the path.
    request->post(CppUrls::getUrlRelease() + path, form,
                  [this, request, handler = std::move(handler)](std::string& body, int status) {
                      handler(body, status);
                      // Last: this destroys the request whose callback this is.
                      requests.remove_if([request](const auto& held) { return held.get() == request; });
                  });
}

void GlobalManager::checkUpdataInfoAndShowWarning(UpdateCallback callback)
{
    post("/web/version/index",
         {{"platform", updatePlatformField(options.platform)}, {"version", CAppSetting::getVersion()}},
         [this, callback = std::move(callback)](const std::string& body, int status) {
             handleUpdateReply(body, status, callback);
         });
}

// Outcomes given to callback: -1 failed request, 0 no update, 1 optional update, 2 forced update;
// none when a dialog is already showing.
void GlobalManager::handleUpdateReply(const std::string& body, int status, const UpdateCallback& callback)
{
    auto report = [&callback](int outcome) {
        if (callback) {
            callback(outcome);
        }
    };
    if (status != kHttpOk) {
        report(-1);
        return;
    }
    const UpdateOffer offer = parseUpdateReply(body);
    if (offer.kind == UpdateOffer::Kind::None) {
        closeDialog();
        report(0);
        return;
    }
    // A repeated check leaves a visible dialog as it is and calls back nothing, so dialogs do not
    // stack.
    if (dialog && dialog->isVisible()) {
        return;
    }
    closeDialog();
    dialog = new UpdateDialog();
    dialog->setMessage(QString::fromStdString(offer.notes));
    dialog->setDownUrl(QString::fromStdString(offer.downloadUrl));
    // The dialog clears the pointer when it closes, so closeDialog never closes a dialog already
    // gone.
    dialog->setCloseListener([this] { dialog = nullptr; });
    // A forced update reports 2 before showing, changes title and close-button text, and calls
    // setFocusUpdate.
    if (offer.kind == UpdateOffer::Kind::Forced) {
        report(2);
        dialog->setTitle(QStringLiteral("更新提示（强制更新）"));
        dialog->setCloseButtonText(QStringLiteral("关闭(禁止)"));
        dialog->setFocusUpdate();
    } else {
        report(1);
    }
    dialog->show();
}

void GlobalManager::closeDialog()
{
    if (dialog) {
        dialog->close();
    }
    dialog = nullptr;
}

void GlobalManager::setLogLevel()
{
    // Without the global settings the device field is sent empty.
    const std::string device = g_cappSetting ? g_cappSetting->getDeviceId() : std::string();
    post("/web/version/log_level", {{"device", device}, {"platform", logLevelPlatformField(options.platform)}},
         [this](const std::string& body, int status) {
             if (status == kHttpOk && options.setUploadLevel) {
                 options.setUploadLevel(logLevelOfReply(body));
             }
         });
}

void GlobalManager::plateCheckCerUpdate()
{
    checkCerUpdate();
    // Checks at once, then repeats every certificateInterval; calling again replaces the earlier
    // timer.
    certificateTimer = std::make_unique<TTimer>([this] { checkCerUpdate(); });
    certificateTimer->start(static_cast<int>(options.certificateInterval.count()));
}

void GlobalManager::checkCerUpdate()
{
    // Files changed behind our back ask for the certificate again; missing
    // files leave it to the service. Modes an older installation left wide
    // are narrowed first, whatever the service answers.
    web_service_certificate::narrowModes(options.certificateFiles);
    const std::optional<std::string> hash = web_service_certificate::hashOfFiles(options.certificateFiles);
    // Example: stored hash "a1", files now hashing to "b2", sends force_get_cert "1"; missing
    // files give no hash and send "0".
    const bool changed = hash && *hash != options.config->getCerWebSev();
    post("/web/version/cert",
         {{"force_get_cert", changed ? "1" : "0"}, {"version", options.config->getCerWebSevVersion()}},
         [this](const std::string& body, int status) {
             if (status != kHttpOk) {
                 return;
             }
             CertificateOffer offer = parseCertificateReply(body);
             if (offer.offered) {
                 startInstallation(std::move(offer.certificatePem), std::move(offer.keyPem), std::move(offer.version));
             }
         });
}

void GlobalManager::startInstallation(std::string certificatePem, std::string keyPem, std::string version)
{
    // exchange returns the earlier value: true means another installation runs, so this offer is
    // dropped; the stored version stays old, so a later check is offered it again.
    if (installing.exchange(true)) {
        CommonLog::instance()->log(WARN, "checkCerUpdate", "an installation is under way; version %s left for later",
                                   version.c_str());
        return;
    }
    // A finished earlier thread must be joined before assigning a new one to installation.
    if (installation.joinable()) {
        installation.join();
    }
    auto task = [this, certificatePem = std::move(certificatePem), keyPem = std::move(keyPem),
                 version = std::move(version)] {
        installWebServiceCertificate(certificatePem, keyPem, version);
        installing = false;
    };
    try {
        installation = std::thread(std::move(task));
    } catch (const std::system_error& e) {
        // Cleared on failure so a later offer can start an installation.
        installing = false;
        CommonLog::instance()->log(ERROR, "checkCerUpdate", "no installation thread: %s", e.what());
    }
}

void GlobalManager::installWebServiceCertificate(const std::string& certificatePem, const std::string& keyPem,
                                                 const std::string& version)
{
    const std::optional<std::string> hash =
        web_service_certificate::install(options.certificateFiles, certificatePem, keyPem, version);
    // No hash: the config keeps the old values and the service is not restarted.
    if (!hash) {
        return;
    }
    // The config is written on the main looper, not from this thread.
    storedLooper->addCarry(JsonValue(JsonValueMap{{"hash", JsonValue(*hash)}, {"version", JsonValue(version)}}));
    storedLooper->addTask();
    const WebServiceProcess service(options.webService);
    // Stopped, paused for restartPause, then started so the service loads the new files.
    service.stop();
    std::this_thread::sleep_for(options.restartPause);
    service.start();
}

void GlobalManager::installationStored()
{
    // Only now that the files are in place: a failed installation leaves the
    // old version, so the service offers the certificate again.
    for (JsonValue& installed : storedLooper->takeJsonValues()) {
        // One carried value per installation, in the order they finished.
        const std::string& version = installed.mapValue["version"].stringValue;
        options.config->setCerWebSev(installed.mapValue["hash"].stringValue);
        options.config->setCerWebSevVersion(version);
        CommonLog::instance()->log(INFO, "checkCerUpdate", "web service certificate %s installed", version.c_str());
    }
}

void GlobalManager::waitForInstallation()
{
    // After a join joinable() is false, so a second call does nothing.
    if (installation.joinable()) {
        installation.join();
    }
}
