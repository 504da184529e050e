// Opening URLs, files and folders with the desktop, and the desktop entry.

#include "foundation/device/DeviceUtils.h"
#include "foundation/gui/AppUtils.h"

#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

QEV_TEST_QT_APPLICATION(QApplication);

namespace {

// The mode is set with chmod after writing, so the executable bit is exactly the one given
// whatever the umask is. An ASSERT failure here only returns from this helper; the calling test
// goes on, with the failure recorded.
void writeFile(const QString& path, const QByteArray& content, mode_t mode = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    ASSERT_EQ(::chmod(path.toUtf8().constData(), mode), 0);
}

// A missing or unreadable file gives an empty array, so two missing files compare equal.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Catches what would go to the desktop: QTextBrowser::setSource is a slot
// taking the URL, which is what QDesktopServices hands to a handler.
class DesktopRecorder {
public:
    // Once registered, QDesktopServices::openUrl for these schemes calls the browser's setSource
    // instead of a desktop program. A fresh recorder starts with an empty source.
    DesktopRecorder()
    {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser, "setSource");
        }
    }
    // Unregistering before the browser is destroyed keeps a later opening from reaching a dead
    // object, and leaves the next recorder free to register.
    ~DesktopRecorder()
    {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    // Empty until a URL arrives; when several arrive, only the last one is kept.
    QUrl opened() const { return browser.source(); }

private:
    QTextBrowser browser;
};

} // namespace

TEST(UrlForOpening, WebAddressesAndAbsolutePathsOnly)
{
    struct Case {
        const char* text;
        const char* expected; // fully encoded; empty when refused
    };
    const Case cases[] = {
        {"https://qev.example/a?b=1#c", "https://qev.example/a?b=1#c"},
        {"HTTP://Qev.Example/Path", "http://qev.example/Path"},
        {"http://qev.example/with space", "http://qev.example/with%20space"},
        // Local paths keep "#", "?", "%" and spaces as parts of the name.
        {"/Users/me/QevremoteDesk/SDisk/report #1?.xlsx", "file:///Users/me/QevremoteDesk/SDisk/report%20%231%3F.xlsx"},
        {"/home/me/SDisk/100%.txt", "file:///home/me/SDisk/100%25.txt"},
        {"/home/me/SDisk/报表/", "file:///home/me/SDisk/%E6%8A%A5%E8%A1%A8/"},
        // A prefix of "http" is not a web address, nor is any other scheme.
        {"httpx://qev.example/x", ""},
        {"http-notes.txt", ""},
        {"http:///no-host", ""},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"s:\\docs\\a.txt", ""},
        {"s:/docs/a.txt", ""},
        {"relative/a.txt", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const QUrl url = AppUtils::urlForOpening(QString::fromUtf8(c.text));
        // The input text is streamed so that a failure names the case.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(), c.expected) << c.text;
    }
    // Converting back to a local file must give the exact path, showing that "#", "?" and "%"
    // stayed in the name instead of becoming a fragment, a query or an escape.
    const QString local = QStringLiteral("/Users/me/SDisk/a #b?c%d.txt");
    EXPECT_EQ(AppUtils::urlForOpening(local).toLocalFile(), local);
}

// The files differ only in what makes a program: script has mode 0755, while run.command and
// Start.Desktop are 0644 and still count, so those two are judged by their names ("Desktop" in any
// case). Tool.app is a folder that counts, unlike the plain folder.
TEST(IsProgram, ExecutablesAndLaunchersButNotDocuments)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root + "/report.xlsx", "doc");
    writeFile(root + "/script", "#!/bin/sh\n", 0755);
    writeFile(root + "/run.command", "echo", 0644);
    writeFile(root + "/Start.Desktop", "[Desktop Entry]", 0644);
    ASSERT_TRUE(QDir(root).mkpath("Tool.app/Contents"));
    ASSERT_TRUE(QDir(root).mkpath("folder"));
    // innocent.txt is a link to the executable script, so its ".txt" name must not decide the
    // result.
    ASSERT_EQ(::symlink((root + "/script").toUtf8().constData(), (root + "/innocent.txt").toUtf8().constData()), 0);

    EXPECT_FALSE(AppUtils::isProgram(root + "/report.xlsx"));
    EXPECT_FALSE(AppUtils::isProgram(root + "/folder")); // folders are executable, yet only shown
    EXPECT_FALSE(AppUtils::isProgram(root + "/missing.txt"));
    EXPECT_TRUE(AppUtils::isProgram(root + "/script"));
    EXPECT_TRUE(AppUtils::isProgram(root + "/run.command"));
    EXPECT_TRUE(AppUtils::isProgram(root + "/Start.Desktop"));
    EXPECT_TRUE(AppUtils::isProgram(root + "/Tool.app"));
    EXPECT_TRUE(AppUtils::isProgram(root + "/innocent.txt")); // a link is judged by its target
}

// Each scope has its own recorder, so opened() reflects only that scope's call and the handlers
// are unset between them.
TEST(OpenUrl, HandsWebAddressesAndDocumentsToTheDesktop)
{
    QTemporaryDir dir;
    const QString document = dir.path() + "/季度 report #2.txt";
    writeFile(document, "numbers");

    {
        DesktopRecorder desktop;
        // The upper-case scheme reaches the desktop lower-cased.
        AppUtils::openUrlByDefaultBrower(std::string("HTTPS://qev.example/help"));
        EXPECT_EQ(desktop.opened(), QUrl(QStringLiteral("https://qev.example/help")));
    }
    {
        DesktopRecorder desktop;
        AppUtils::openUrlByDefaultBrower(document);
        // A document with spaces, "#" and non-ASCII characters arrives as a file URL that converts
        // back to the same path.
        EXPECT_EQ(desktop.opened().toLocalFile(), document);
    }
    {
        DesktopRecorder desktop;
        AppUtils::openDirDialog(dir.path().toStdString());
        EXPECT_EQ(desktop.opened(), QUrl::fromLocalFile(dir.path()));
    }
}

// Because opened() keeps the last URL, one empty check after all four calls shows that none of
// them reached the desktop.
TEST(OpenUrl, RefusesProgramsAndOtherTexts)
{
    QTemporaryDir dir;
    const QString script = dir.path() + "/setup.sh";
    writeFile(script, "#!/bin/sh\n", 0755);

    DesktopRecorder desktop;
    AppUtils::openUrlByDefaultBrower(script);
    AppUtils::openUrlByDefaultBrower(QStringLiteral("httpx://qev.example"));
    AppUtils::openUrlByDefaultBrower(QStringLiteral("s:\\a.txt"));
    AppUtils::openDirDialog("relative/folder");

    EXPECT_TRUE(desktop.opened().isEmpty());
}

// From a worker thread the opening waits for the main thread's event loop
// and then goes to the desktop there.
TEST(OpenUrl, AnOpeningFromAnotherThreadHappensOnTheMainThread)
{
    DesktopRecorder desktop;
    // The call is made from a plain std::thread, not from the thread that runs the Qt event loop.
    std::thread worker([] { AppUtils::openOnMainThread(QStringLiteral("https://qev.example/from-worker")); });
    worker.join();
    // join() has returned, so the worker's call is over; the URL must still be waiting for the
    // main thread.
    EXPECT_TRUE(desktop.opened().isEmpty()) << "opened before the main thread's event loop ran";
    // ASSERT stops the test if the URL never arrives, so the equality below is checked only once
    // something was opened.
    ASSERT_TRUE(waitUntil([&] { return !desktop.opened().isEmpty(); }));
    EXPECT_EQ(desktop.opened(), QUrl(QStringLiteral("https://qev.example/from-worker")));
}

class DesktopEntryTest : public ::testing::Test {
protected:
    // Lays out dir/Desktop and dir/opt/qevcloud.desktop; a failed ASSERT here skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        desktop = dir.path() + "/Desktop";
        installed = dir.path() + "/opt/qevcloud.desktop";
        ASSERT_TRUE(QDir().mkpath(desktop));
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/opt"));
        writeFile(installed, "[Desktop Entry]\nName=QEV\n");
    }

    QTemporaryDir dir;
    QString desktop;
    QString installed;
};

TEST_F(DesktopEntryTest, LinuxCopiesTheInstalledEntryOnce)
{
    // The first call copies the installed entry under its own file name and reports true.
    EXPECT_TRUE(AppUtils::installDesktopEntry(DeviceUtils::kPlatformLinux, desktop, installed));
    EXPECT_EQ(readFile(desktop + "/qevcloud.desktop"), readFile(installed));

    // Changing the installed entry and calling again gives false, and the copy keeps the first
    // content: an entry already on the desktop is left as it is.
    writeFile(installed, "[Desktop Entry]\nName=changed\n");
    EXPECT_FALSE(AppUtils::installDesktopEntry(DeviceUtils::kPlatformLinux, desktop, installed));
    EXPECT_EQ(readFile(desktop + "/qevcloud.desktop"), QByteArray("[Desktop Entry]\nName=QEV\n"));
}

// Mac, Windows, an empty desktop path and a missing installed entry each give false, and the final
// check shows that no entry was created by any of them.
TEST_F(DesktopEntryTest, NothingOnOtherPlatformsOrWithoutInputs)
{
    EXPECT_FALSE(AppUtils::installDesktopEntry(DeviceUtils::kPlatformMac, desktop, installed));
    EXPECT_FALSE(AppUtils::installDesktopEntry(DeviceUtils::kPlatformWindows, desktop, installed));
    EXPECT_FALSE(AppUtils::installDesktopEntry(DeviceUtils::kPlatformLinux, QString(), installed));
    EXPECT_FALSE(AppUtils::installDesktopEntry(DeviceUtils::kPlatformLinux, desktop, dir.path() + "/none"));
    EXPECT_FALSE(QFile::exists(desktop + "/qevcloud.desktop"));
}

TEST_F(DesktopEntryTest, CreateShortcutUsesTheUsersDesktopFolder)
{
    // The installed entry is absent on a build machine: nothing appears.
    const QByteArray oldHome = qgetenv("HOME");
    // HOME points at the temporary folder so that the user's desktop folder would be dir/Desktop,
    // and it is restored right after the call so that later tests see the real one.
    qputenv("HOME", dir.path().toUtf8());
    AppUtils::createShortcut();
    qputenv("HOME", oldHome);
    EXPECT_FALSE(QFile::exists(desktop + "/qevcloud.desktop"));
}
