// The update, log-level and certificate manager against the fake service:
// the update table and its notice, the log level, the certificate request,
// its installation (files, stored values, the web service restarted) and its
// renewal at the next interval, and offers that must change nothing.
#include "app/dialogs/UpdateDialog.h"
#include "app/support/startup_test_support.h"
#include "app/test_certificates.h"
#include "app/update/GlobalManager.h"
#include "fake_service/FakeService.h"
#include "foundation/data/CSystemConfig.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"

#include "build_slowdown.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>

// Declared so posix_spawn can hand each child the test's own environment, including the HOME set
// in SetUp.
extern char** environ;

QEV_TEST_QT_APPLICATION(QApplication);

namespace {

using namespace std::chrono_literals;
namespace certificate = web_service_certificate;

// libcurl's global init must run once before any handle is used; a global environment runs it
// before the first test of the program.
class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { curl_global_init(CURL_GLOBAL_ALL); }
};
::testing::Environment* const curlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment());

// Decodes the request's URL-encoded body into field names and values; if a name repeats, the last
// value is kept.
std::map<std::string, std::string> formOf(const FakeServiceRequest& request)
{
    std::map<std::string, std::string> form;
    for (const auto& item : QUrlQuery(QString::fromUtf8(request.http.body)).queryItems()) {
        form[item.first.toStdString()] = item.second.toStdString();
    }
    return form;
}

// Compact JSON body with status 200 unless another is given.
FakeReply json(const QJsonObject& object, int status = 200)
{
    return FakeReply::text(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The service's certificate offer; the PEM line breaks go as backslash-n,
// the way the service writes them.
FakeReply certificateOffer(const std::string& version, const std::string& certificatePem, const std::string& keyPem)
{
    // Newlines become a literal backslash and n before base64 encoding, so the manager has to undo
    // both layers to get the PEM text back.
    auto encode = [](const std::string& pem) {
        QByteArray text = QByteArray::fromStdString(pem);
        text.replace("\n", "\\n");
        return QString::fromLatin1(text.toBase64());
    };
    return json({{"code", "200"},
                 {"data", QJsonObject{{"is_update", 1},
                                      {"version", QString::fromStdString(version)},
                                      {"base64_cert", encode(certificatePem)},
                                      {"base64_pri_cert", encode(keyPem)}}}});
}

// Closes every top-level window and runs the pending deferred deletes, so a notice from one case
// is gone before the next case looks for one.
void closeEveryWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class GlobalManagerTest : public ::testing::Test {
protected:
    // HOME points at the temporary folder and the service URL at the fake, both before the
    // settings and config objects are made, so everything they write stays in this test's folder.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        ASSERT_TRUE(fake.start());
        ::setenv("QEV_SERVICE_BASE_URL", fake.baseUrl().toLocal8Bit().constData(), 1);
        g_cappSetting = new CAppSetting();
        config = std::make_unique<CSystemConfig>();
        // The process ID in the name keeps test programs running side by side from ending each
        // other's web service copies.
        programName = "qws-gm-" + std::to_string(::getpid());
        // The start command touches this file, so its existence shows the web service was started
        // again.
        startMarker = home.path().toStdString() + "/web-service-started";
    }
    void TearDown() override
    {
        // The manager goes first so its work has stopped before windows close and the spawned
        // children are killed and reaped.
        manager.reset();
        closeEveryWindow();
        for (const pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        delete g_cappSetting;
        g_cappSetting = nullptr;
    }

    // Builds options whose start command only touches the marker file, with a short stop grace and
    // restart pause; upload levels are recorded for the log-level tests.
    GlobalManager::Options options(int platform = 0)
    {
        GlobalManager::Options o;
        o.platform = platform;
        o.certificateFiles.folder = CAppSetting::getDataPath() + "/.cer";
        o.certificateFiles.certificateName = "ws.test.pem";
        o.certificateFiles.keyName = "ws.test.key";
        o.webService.programName = programName;
        o.webService.startCommand = {"/usr/bin/touch", startMarker};
        o.webService.stopGrace = 1000ms;
        o.restartPause = 50ms;
        o.config = config.get();
        o.setUploadLevel = [this](int level) { uploadLevels.push_back(level); };
        return o;
    }
    GlobalManager& makeManager(GlobalManager::Options o)
    {
        manager = std::make_unique<GlobalManager>(std::move(o));
        return *manager;
    }
    // Outcome of one update check, -100 when no callback came.
    int checkUpdate(int waitMs = 10000)
    {
        int outcome = -100;
        const int before = static_cast<int>(fake.requests().size());
        manager->checkUpdataInfoAndShowWarning([&outcome](int value) { outcome = value; });
        waitUntil([&] { return outcome != -100; }, waitMs);
        EXPECT_GE(static_cast<int>(fake.requests().size()), before);
        return outcome;
    }
    std::vector<FakeServiceRequest> requestsTo(const char* path) const
    {
        std::vector<FakeServiceRequest> found;
        for (const FakeServiceRequest& request : fake.requests()) {
            if (request.http.path == path) {
                found.push_back(request);
            }
        }
        return found;
    }
    // A copy of sleep under the web service's name, running.
    pid_t startWebService(const std::string& name)
    {
        const std::string path = home.path().toStdString() + "/" + name;
        const char* copy[] = {"/usr/bin/cp", "/usr/bin/sleep", path.c_str(), nullptr};
        pid_t pid = 0;
        posix_spawn(&pid, copy[0], nullptr, nullptr, const_cast<char**>(copy), environ);
        ::waitpid(pid, nullptr, 0);
        const char* run[] = {path.c_str(), "600", nullptr};
        EXPECT_EQ(posix_spawn(&pid, run[0], nullptr, nullptr, const_cast<char**>(run), environ), 0);
        children.push_back(pid);
        // Waits until the new process reports the copied name, so the manager cannot see the
        // process before the exec has taken place.
        EXPECT_TRUE(waitFor([&] { return WebServiceProcess::executableNameOf(pid) == name; }));
        return pid;
    }
    // Reaps without blocking. A reaped pid leaves children, so TearDown never kills a pid the
    // system may have reused.
    bool hasEnded(pid_t pid)
    {
        if (::waitpid(pid, nullptr, WNOHANG) != pid) {
            return false;
        }
        children.erase(std::remove(children.begin(), children.end(), pid), children.end());
        return true;
    }

    QTemporaryDir home;
    FakeService fake;
    std::unique_ptr<CSystemConfig> config;
    std::unique_ptr<GlobalManager> manager;
    std::vector<int> uploadLevels;
    std::string programName;
    std::string startMarker;
    std::vector<pid_t> children;
};

// --- Update check ----------------------------------------------------------

TEST_F(GlobalManagerTest, UpdateCheckOutcomes)
{
    // Each row gives the callback's expected value, whether a notice is shown, and whether it is
    // forced.
    struct Case {
        const char* what;
        FakeReply reply;
        int outcome;
        bool dialog;
        bool forced;
    };
    const QJsonObject offered{{"is_update", 1}, {"download_url", "https://dl.example/x"}, {"upgrade_point", "a\\nb"}};
    const QJsonObject forced{{"is_update", 2}, {"download_url", "https://dl.example/x"}, {"upgrade_point", "new"}};
    // As the rows show, code 300 gives 0 even with update data, a non-JSON body gives 0, while
    // HTTP 500 and an empty body give -1.
    const Case cases[] = {
        {"code 300", json({{"code", "300"}, {"data", offered}}), 0, false, false},
        {"code 301", json({{"code", "301"}}), 0, false, false},
        {"is_update 0", json({{"code", "200"}, {"data", QJsonObject{{"is_update", 0}}}}), 0, false, false},
        {"offered", json({{"code", "200"}, {"data", offered}}), 1, true, false},
        {"forced", json({{"code", "200"}, {"data", forced}}), 2, true, true},
        {"http 500", json({{"code", "200"}, {"data", offered}}, 500), -1, false, false},
        {"not json", FakeReply::text(200, "<html>oops</html>"), 0, false, false},
        {"empty", FakeReply::text(200, ""), -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.setRoute("/web/version/index", c.reply);
        // A new manager for each row, so no notice or state carries over from the row before.
        makeManager(options());
        EXPECT_EQ(checkUpdate(), c.outcome);
        UpdateDialog* dialog = manager->updateDialog();
        ASSERT_EQ(dialog != nullptr, c.dialog);
        if (dialog) {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->isForced(), c.forced);
            const QString title = dialog->findChild<QLabel*>("updateTitle")->text();
            const QString close = dialog->findChild<QPushButton*>("updateCloseButton")->text();
            // The title and close-button texts differ between a forced and an offered update.
            EXPECT_EQ(title, c.forced ? QStringLiteral("更新提示（强制更新）") : QStringLiteral("更新提示"));
            EXPECT_EQ(close, c.forced ? QStringLiteral("关闭(禁止)") : QStringLiteral("关闭"));
            if (!c.forced) {
                // The reply's backslash-n in upgrade_point is shown as a real line break.
                EXPECT_EQ(dialog->findChild<QLabel*>("updateMessage")->text(), QStringLiteral("a\nb"));
            }
        }
        manager.reset();
        closeEveryWindow();
    }
}

TEST_F(GlobalManagerTest, UpdateCheckSendsThePlatformAndTheVersion)
{
    fake.setRoute("/web/version/index", json({{"code", "300"}}));
    // Platform 0 is sent as rdp_linux and platform 1 as rdp_mac.
    for (const auto& [platform, field] : std::map<int, std::string>{{0, "rdp_linux"}, {1, "rdp_mac"}}) {
        makeManager(options(platform));
        EXPECT_EQ(checkUpdate(), 0);
    }
    const auto sent = requestsTo("/web/version/index");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].http.method, "POST");
    // Besides the platform, the form carries only the version field, which the test expects to be
    // "7".
    EXPECT_EQ(formOf(sent[0]), (std::map<std::string, std::string>{{"platform", "rdp_linux"}, {"version", "7"}}));
    EXPECT_EQ(formOf(sent[1]).at("platform"), "rdp_mac");
}

// The second check still sends its request, but while the first notice is open no callback comes
// and the same dialog stays.
TEST_F(GlobalManagerTest, ASecondOfferWhileTheNoticeIsOpenIsIgnored)
{
    fake.setRoute("/web/version/index",
                  json({{"code", "200"}, {"data", QJsonObject{{"is_update", 1}, {"upgrade_point", "x"}}}}));
    makeManager(options());
    EXPECT_EQ(checkUpdate(), 1);
    UpdateDialog* first = manager->updateDialog();
    EXPECT_EQ(checkUpdate(2000), -100); // no callback
    EXPECT_EQ(requestsTo("/web/version/index").size(), 2u);
    EXPECT_EQ(manager->updateDialog(), first);
}

// After a forced notice, a reply without an update reports 0, drops the manager's dialog and
// deletes it later; the QPointer turning null shows the deletion.
TEST_F(GlobalManagerTest, ALaterReplyWithoutUpdateClosesAndDeletesTheNotice)
{
    fake.setRoute("/web/version/index",
                  json({{"code", "200"}, {"data", QJsonObject{{"is_update", 2}, {"upgrade_point", "x"}}}}));
    makeManager(options());
    EXPECT_EQ(checkUpdate(), 2);
    QPointer<UpdateDialog> dialog = manager->updateDialog();
    fake.setRoute("/web/version/index", json({{"code", "200"}, {"data", QJsonObject{{"is_update", 0}}}}));
    EXPECT_EQ(checkUpdate(), 0);
    EXPECT_EQ(manager->updateDialog(), nullptr);
    EXPECT_TRUE(waitUntil([&dialog] { return dialog.isNull(); }));
}

// --- Log level -------------------------------------------------------------

TEST_F(GlobalManagerTest, TheLogLevelOfTheReplyIsHandedToTheLogger)
{
    // A level in the reply is handed on as given, a garbled body hands on 0, and an HTTP 500 hands
    // on nothing.
    struct Case {
        FakeReply reply;
        std::vector<int> handed;
    };
    const Case cases[] = {
        {json({{"data", QJsonObject{{"log_level", 5}}}}), {5}},
        {json({{"data", QJsonObject{{"log_level", 0}}}}), {0}},
        {json({{"data", QJsonObject{{"log_level", 7}}}}), {7}},
        {FakeReply::text(200, "garbled"), {0}},
        {json({{"data", QJsonObject{{"log_level", 5}}}}, 500), {}},
    };
    for (const Case& c : cases) {
        fake.setRoute("/web/version/log_level", c.reply);
        uploadLevels.clear();
        makeManager(options());
        const std::size_t before = requestsTo("/web/version/log_level").size();
        // Counted before the call: the request may be answered before it returns.
        const int answered = static_cast<int>(fake.requests().size());
        manager->setLogLevel();
        ASSERT_TRUE(fake.waitForAnswers(answered + 1, 10000));
        // When nothing should be handed on, the wait is short; otherwise it would always run for
        // the full ten seconds.
        waitUntil([&] { return !uploadLevels.empty(); }, c.handed.empty() ? 500 : 10000);
        EXPECT_EQ(uploadLevels, c.handed);
        EXPECT_EQ(requestsTo("/web/version/log_level").size(), before + 1);
    }
}

TEST_F(GlobalManagerTest, TheLogLevelRequestNamesTheDeviceAndThePlatform)
{
    fake.setRoute("/web/version/log_level", json({{"data", QJsonObject{{"log_level", 4}}}}));
    // Platforms 0, 1 and 2 are sent as linux, mac and windows_qt, each with the settings' device
    // ID, which must be 32 characters.
    for (const int platform : {0, 1, 2}) {
        makeManager(options(platform));
        uploadLevels.clear();
        manager->setLogLevel();
        ASSERT_TRUE(waitUntil([&] { return !uploadLevels.empty(); }));
    }
    const auto sent = requestsTo("/web/version/log_level");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(formOf(sent[0]),
              (std::map<std::string, std::string>{{"device", g_cappSetting->getDeviceId()}, {"platform", "linux"}}));
    EXPECT_EQ(formOf(sent[1]).at("platform"), "mac");
    EXPECT_EQ(formOf(sent[2]).at("platform"), "windows_qt");
    EXPECT_EQ(g_cappSetting->getDeviceId().size(), 32u);
}

// --- Certificate -------------------------------------------------------------

// The certificate check at start narrows what an older installation left
// readable by others, whether or not the service offers anything.
TEST_F(GlobalManagerTest, TheCertificateCheckNarrowsWideModesOfTheFiles)
{
    // Sets up wide modes as an older installation would have left them: folder 0755 and key 0644.
    // chmod follows mkdir because the umask can narrow the mode mkdir is given.
    const TestCertificate pair = test_certificates::make("ws.test");
    fake.setRoute("/web/version/cert", json({{"code", "300"}}));
    const GlobalManager::Options o = options();
    const certificate::Files files = o.certificateFiles;
    ASSERT_EQ(::mkdir(files.folder.c_str(), 0755), 0);
    ::chmod(files.folder.c_str(), 0755);
    writeTextFile(files.certificatePath(), pair.certificatePem);
    writeTextFile(files.keyPath(), pair.keyPem);
    ::chmod(files.keyPath().c_str(), 0644);
    // The service offers nothing (code 300); the modes must still be narrowed, to 0700 for the
    // folder and 0600 for the key.
    makeManager(o).checkCerUpdate();
    EXPECT_TRUE(waitUntil([&] { return !requestsTo("/web/version/cert").empty(); }));
    struct stat folder {};
    struct stat key {};
    ASSERT_EQ(::stat(files.folder.c_str(), &folder), 0);
    ASSERT_EQ(::stat(files.keyPath().c_str(), &key), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(key.st_mode & 07777, 0600u);
}

TEST_F(GlobalManagerTest, AnOfferedCertificateIsInstalledAndTheWebServiceRestarted)
{
    const TestCertificate pair = test_certificates::make("ws.test");
    fake.setRoute("/web/version/cert", certificateOffer("3", pair.certificatePem, pair.keyPem));
    // Two copies run: the service under the exact program name, and a decoy whose name only starts
    // with it. Only the first may be stopped.
    const pid_t service = startWebService(programName);
    const pid_t decoy = startWebService(programName + "-log");
    const GlobalManager::Options o = options();
    const certificate::Files files = o.certificateFiles;
    makeManager(o).checkCerUpdate();

    // Version 3 stored in the config is the signal that the installation finished; the checks
    // after it look at the files, the hash, the restart and the decoy.
    ASSERT_TRUE(waitUntil([&] { return config->getCerWebSevVersion() == "3"; }, 15000));
    EXPECT_EQ(readTextFile(files.certificatePath()), pair.certificatePem);
    EXPECT_EQ(readTextFile(files.keyPath()), pair.keyPem);
    EXPECT_EQ(readTextFile(files.folder + "/cerVersion"), "3");
    EXPECT_EQ(config->getCerWebSev(), certificate::hashOf(pair.certificatePem, pair.keyPem));
    // Written through to the store's file: a new process reads the same.
    EXPECT_EQ(CSystemConfig().getCerWebSevVersion(), "3");
    EXPECT_TRUE(waitFor([&] { return hasEnded(service); }));
    EXPECT_TRUE(waitFor([&] { return ::access(startMarker.c_str(), F_OK) == 0; }));
    EXPECT_FALSE(hasEnded(decoy));

    const auto sent = requestsTo("/web/version/cert");
    ASSERT_EQ(sent.size(), 1u);
    // First start: nothing installed, nothing stored.
    EXPECT_EQ(formOf(sent[0]), (std::map<std::string, std::string>{{"force_get_cert", "0"}, {"version", "1"}}));
}

// After version 4 is installed, the next request sends force_get_cert 0. An edited certificate
// file, which no longer matches the stored hash, makes it 1. Removing the key makes it 0 again.
TEST_F(GlobalManagerTest, TheRequestAsksAgainWhenTheFilesWereChanged)
{
    const TestCertificate pair = test_certificates::make("ws.test");
    const GlobalManager::Options o = options();
    const certificate::Files files = o.certificateFiles;
    fake.setRoute("/web/version/cert", certificateOffer("4", pair.certificatePem, pair.keyPem));
    makeManager(o).checkCerUpdate();
    ASSERT_TRUE(waitUntil([&] { return config->getCerWebSevVersion() == "4"; }, 15000));
    // Lets the installation finish, so its file writes cannot overlap the edits made below.
    manager->waitForInstallation();
    fake.setRoute("/web/version/cert", json({{"code", "300"}}));

    auto nextForceField = [&] {
        const std::size_t before = requestsTo("/web/version/cert").size();
        manager->checkCerUpdate();
        EXPECT_TRUE(waitUntil([&] { return requestsTo("/web/version/cert").size() > before; }));
        return formOf(requestsTo("/web/version/cert").back());
    };
    EXPECT_EQ(nextForceField(), (std::map<std::string, std::string>{{"force_get_cert", "0"}, {"version", "4"}}));
    writeTextFile(files.certificatePath(), pair.certificatePem + "edited");
    EXPECT_EQ(nextForceField().at("force_get_cert"), "1");
    std::remove(files.keyPath().c_str());
    EXPECT_EQ(nextForceField().at("force_get_cert"), "0");
}

// Installs the old pair as version 2 with its hash and a running service. No offer below may
// change the files, the stored values, or the service.
TEST_F(GlobalManagerTest, ABadOrRefusedOfferChangesNothing)
{
    const TestCertificate old = test_certificates::make("old");
    const TestCertificate fresh = test_certificates::make("fresh");
    const TestCertificate other = test_certificates::make("other");
    const GlobalManager::Options o = options();
    const certificate::Files files = o.certificateFiles;
    ASSERT_TRUE(certificate::install(files, old.certificatePem, old.keyPem, "2"));
    config->setCerWebSevVersion("2");
    config->setCerWebSev(certificate::hashOf(old.certificatePem, old.keyPem));
    const pid_t service = startWebService(programName);

    struct Case {
        const char* what;
        FakeReply reply;
    };
    const Case cases[] = {
        {"empty certificate", certificateOffer("9", "", fresh.keyPem)},
        {"empty both", certificateOffer("9", "", "")},
        {"broken base64",
         json(
             {{"data",
               QJsonObject{{"is_update", 1}, {"version", "9"}, {"base64_cert", "!!!*"}, {"base64_pri_cert", "%%%"}}}})},
        {"key of another certificate", certificateOffer("9", fresh.certificatePem, other.keyPem)},
        {"code 301", json({{"code", "301"}, {"data", QJsonObject{{"is_update", 1}, {"version", "9"}}}})},
        {"is_update 0", json({{"data", QJsonObject{{"is_update", 0}, {"version", "9"}}}})},
        {"http 500", certificateOffer("9", fresh.certificatePem, fresh.keyPem)},
        {"not json", FakeReply::text(200, "garbage")},
    };
    makeManager(o);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeReply reply = c.reply;
        // Only this row changes the status: its offer is a valid pair, so it is the HTTP 500 alone
        // that must stop the install.
        if (std::string(c.what) == "http 500") {
            reply.status = 500;
        }
        fake.setRoute("/web/version/cert", reply);
        const int answered = static_cast<int>(fake.requests().size());
        manager->checkCerUpdate();
        ASSERT_TRUE(fake.waitForAnswers(answered + 1, 10000));
        // Gives a wrongly started installation time to begin, then waits for it, before the files
        // are compared.
        spinFor(300);
        manager->waitForInstallation();
        spinFor(50);
        EXPECT_EQ(readTextFile(files.certificatePath()), old.certificatePem);
        EXPECT_EQ(readTextFile(files.keyPath()), old.keyPem);
        EXPECT_EQ(readTextFile(files.folder + "/cerVersion"), "2");
        EXPECT_EQ(config->getCerWebSevVersion(), "2");
        EXPECT_EQ(config->getCerWebSev(), certificate::hashOf(old.certificatePem, old.keyPem));
        EXPECT_FALSE(hasEnded(service));
    }
    // Across all rows the start command never ran, so the web service was never restarted.
    EXPECT_NE(::access(startMarker.c_str(), F_OK), 0);
}

TEST_F(GlobalManagerTest, TheCertificateIsRenewedAtTheNextInterval)
{
    const TestCertificate first = test_certificates::make("first");
    const TestCertificate second = test_certificates::make("second");
    std::atomic<int> asked{0};
    // The first request is answered with version 10, the second with version 11, and any later one
    // with code 300.
    fake.setRoute("/web/version/cert", [&](const FakeServiceRequest&) {
        const int n = ++asked;
        if (n == 1) {
            return certificateOffer("10", first.certificatePem, first.keyPem);
        }
        if (n == 2) {
            return certificateOffer("11", second.certificatePem, second.keyPem);
        }
        return json({{"code", "300"}});
    });
    GlobalManager::Options o = options();
    // The day between two checks, shortened, but longer than the first
    // check and its installation take in this build on a loaded machine: the
    // second check is the timer's, made once version 10 is stored.
    o.certificateInterval = build_slowdown::scaled(700ms);
    const int intervalMs = static_cast<int>(o.certificateInterval.count());
    const certificate::Files files = o.certificateFiles;
    // The platform check must fetch version 10 at once, then ask again by itself after the
    // interval.
    makeManager(o).plateCheckCerUpdate();
    ASSERT_TRUE(waitUntil([&] { return config->getCerWebSevVersion() == "10"; }, build_slowdown::scaledMs(7500)));
    // The counter is still 1 while version 10 is stored, so the second request really came from
    // the timer.
    EXPECT_EQ(asked.load(), 1);
    ASSERT_TRUE(
        waitUntil([&] { return config->getCerWebSevVersion() == "11"; }, intervalMs + build_slowdown::scaledMs(7500)));
    EXPECT_EQ(readTextFile(files.certificatePath()), second.certificatePem);
    EXPECT_EQ(config->getCerWebSev(), certificate::hashOf(second.certificatePem, second.keyPem));
    const auto sent = requestsTo("/web/version/cert");
    ASSERT_GE(sent.size(), 2u);
    // The timer's request carries the version just installed, with force_get_cert 0 because the
    // files still match the stored hash.
    EXPECT_EQ(formOf(sent[1]).at("version"), "10");
    EXPECT_EQ(formOf(sent[1]).at("force_get_cert"), "0");
}

} // namespace
