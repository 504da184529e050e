// The settings page: the idle-time table, cancel versus save, and the
// folder choice with its writability probe (a stand-in for the folder dialog).
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/settings/SettingPage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

QEV_TEST_QT_APPLICATION(QApplication);

namespace {

// Runs its body only on the first call: it makes a temporary HOME, points HOME at it and replaces
// g_cappSetting with settings read from there. Later calls return at once, so every test of this
// file shares one HOME and one settings object, and SetUp resets the values each test relies on.
void ensureSettings()
{
    // Removed, with all the tests left in it, when the program ends.
    static std::unique_ptr<QTemporaryDir> home;
    if (home != nullptr) {
        return;
    }
    home = std::make_unique<QTemporaryDir>();
    // HOME is set before the new CAppSetting is made, so the settings are read from the new HOME.
    setenv("HOME", home->path().toLocal8Bit().constData(), 1);
    // The shared window-test environment made one already; this test's own
    // HOME gets settings of its own.
    delete g_cappSetting;
    g_cappSetting = new CAppSetting();
}

// Finds the idle-time list by its object name among the visible top-level widgets. It is null
// while no list shows, or when a widget of that name is not an ExpandListPop.
ExpandListPop* openList()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "timeoutList" && w->isVisible()) {
            return qobject_cast<ExpandListPop*>(w);
        }
    }
    return nullptr;
}

// The settings outlive each test, so SetUp stores idle time 60 and a folder under this test's own
// dir. The path "old" is only stored: the folder exists on disk only where a test makes it.
class SettingPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        ensureSettings();
        g_cappSetting->setBrokenTime(60);
        g_cappSetting->setSDiskPath(dir.path().toStdString() + "/old");
    }
    // The page has no parent. The QPointer lets a test wait until the page is deleted after close,
    // cancel or save.
    QPointer<SettingPage> makePage()
    {
        auto* page = new SettingPage(nullptr);
        page->show(0, 0);
        return page;
    }
    // Opens the list through its button, then emits itemClick with the text at index, as a user's
    // pick of that row would. For example, index 1 gives the second text and the number 1. A
    // failed ASSERT only returns from this helper.
    void choose(SettingPage* page, int index)
    {
        page->findChild<QPushButton*>("timeoutButton")->click();
        ExpandListPop* pop = openList();
        ASSERT_NE(pop, nullptr);
        // Indexes 0 to 3 follow the order that the first test's table maps to 15, 30, 60 and 120
        // minutes.
        QString text = QStringList{"15分钟", "30分钟", "1小时", "2小时"}.at(index);
        emit pop->itemClick(text, index);
    }
    QTemporaryDir dir;
};

TEST_F(SettingPageTest, StoredIdleTimeSelectsItsText)
{
    // The stored minutes and the text expected for each. 45 and 0 are none of the four choices and
    // show the same text as 60.
    const std::pair<int, const char*> table[] = {{15, "15分钟"}, {30, "30分钟"}, {60, "1小时"},
                                                 {120, "2小时"}, {45, "1小时"},  {0, "1小时"}};
    for (const auto& row : table) {
        g_cappSetting->setBrokenTime(row.first);
        QPointer<SettingPage> page = makePage();
        EXPECT_EQ(page->timeoutText(), QString::fromUtf8(row.second)) << row.first;
        // The loop waits for the deletion, so the next page is made only once the last one is
        // gone.
        page->close();
        waitUntil([&] { return page.isNull(); });
    }
}

TEST_F(SettingPageTest, UnknownIdleTimeSavesAnHour)
{
    g_cappSetting->setBrokenTime(45);
    QPointer<SettingPage> page = makePage();
    // Saving without opening the list stores 60, the value whose text the page showed for 45.
    page->findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(g_cappSetting->getBrokenTime(), 60);
    EXPECT_TRUE(waitUntil([&] { return page.isNull(); }));
}

TEST_F(SettingPageTest, CancelStoresNothingSaveStoresTheChoice)
{
    QPointer<SettingPage> page = makePage();
    bool closed = false;
    // closed is checked right after the click, so it must be emitted during the click itself.
    QObject::connect(page, &SettingPage::closed, [&] { closed = true; });
    choose(page, 1);
    EXPECT_EQ(page->timeoutText(), "30分钟");
    page->findChild<QPushButton*>("cancelButton")->click();
    EXPECT_TRUE(closed);
    EXPECT_EQ(g_cappSetting->getBrokenTime(), 60);
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));

    // The same QPointer now tracks the second page.
    page = makePage();
    choose(page, 1);
    page->findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(g_cappSetting->getBrokenTime(), 30);
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
}

TEST_F(SettingPageTest, FolderChoiceProbesAndStoresOnlyOnSave)
{
    // The temporary QFile creates an empty file and closes it at the end of the statement. Because
    // afile is a plain file, afile/sub cannot be made.
    QFile(dir.path() + "/afile").open(QIODevice::WriteOnly);
    QDir().mkpath(dir.path() + "/leftover");
    QFile(dir.path() + "/leftover/.temp3xr").open(QIODevice::WriteOnly);
    const QString old = dir.path() + "/old";
    struct Case {
        QString folder;
        bool ok;
    };
    // new/deep does not exist yet and is made by the probe. leftover is writable and holds a
    // .temp3xr file. afile/sub sits under a file. /proc/self cannot be written.
    const Case cases[] = {{dir.path() + "/new/deep", true},
                          {dir.path() + "/leftover", true},
                          {dir.path() + "/afile/sub", false},
                          {"/proc/self", false}};
    for (const Case& c : cases) {
        QPointer<SettingPage> page = makePage();
        // c is captured by reference and changes each turn. The page passes the dialog title and
        // the stored folder as the start.
        page->setFolderChooser([&](QWidget*, const QString& title, const QString& start) {
            EXPECT_EQ(title, "选择S盘路径");
            EXPECT_EQ(start, old);
            return c.folder;
        });
        page->findChild<QPushButton*>("chooseFolderButton")->click();
        EXPECT_EQ(page->getToast()->messageHistory(),
                  QStringList{c.ok ? "设置成功,请点击保存!" : "设置失败，您没有权限访问该路径"})
            << c.folder.toStdString();
        EXPECT_EQ(page->pathText(), c.ok ? c.folder : old);
        // Even a successful choice only changes the page; the stored path stays "old".
        EXPECT_EQ(g_cappSetting->getSDiskPath(), old.toStdString());
        page->close();
        ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
    }
    EXPECT_TRUE(QDir(dir.path() + "/new/deep").exists());
    // Probing leftover removed its .temp3xr file.
    EXPECT_FALSE(QFile::exists(dir.path() + "/leftover/.temp3xr"));

    QPointer<SettingPage> page = makePage();
    page->setFolderChooser([&](QWidget*, const QString&, const QString&) { return dir.path() + "/new"; });
    page->findChild<QPushButton*>("chooseFolderButton")->click();
    page->findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(g_cappSetting->getSDiskPath(), (dir.path() + "/new").toStdString());
}

TEST_F(SettingPageTest, CancelledDialogChangesNothing)
{
    QPointer<SettingPage> page = makePage();
    // An empty answer acts as a cancelled dialog: no toast and no change of path.
    page->setFolderChooser([](QWidget*, const QString&, const QString&) { return QString(); });
    page->findChild<QPushButton*>("chooseFolderButton")->click();
    EXPECT_TRUE(page->getToast()->messageHistory().isEmpty());
    EXPECT_EQ(page->pathText(), dir.path() + "/old");
    page->close();
}

// The program's own chooser: Qt's folder dialog (offscreen has no native
// one), answered from the event loop it runs.
TEST_F(SettingPageTest, TheFolderDialogStartsAtTheStoredFolderAndItsChoiceIsProbed)
{
    const QString old = dir.path() + "/old";
    const QString chosen = dir.path() + "/chosen";
    // Both folders are made on disk. The dialog opens at the stored one and is moved to the other.
    ASSERT_TRUE(QDir().mkpath(old));
    ASSERT_TRUE(QDir().mkpath(chosen));
    QPointer<SettingPage> page = makePage();
    QString title;
    QString start;
    QTimer answer;
    // click() blocks in the dialog's modal loop, and the timer ticks inside that loop. Until a
    // QFileDialog is the active modal widget, a tick does nothing. The first tick that finds it
    // stops the timer, records the title and start folder, moves the dialog, and accepts, which
    // lets click() return.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        answer.stop();
        title = dialog->windowTitle();
        start = dialog->directory().absolutePath();
        dialog->setDirectory(chosen);
        // As the dialog's own button does.
        static_cast<QDialog*>(dialog)->accept();
    });
    // The timer is started before the click, because the click does not return until the dialog
    // ends.
    answer.start(20);
    page->findChild<QPushButton*>("chooseFolderButton")->click();
    EXPECT_EQ(title, "选择S盘路径");
    EXPECT_EQ(start, old);
    EXPECT_EQ(page->pathText(), chosen);
    EXPECT_EQ(page->getToast()->messageHistory(), QStringList{"设置成功,请点击保存!"});
    EXPECT_EQ(g_cappSetting->getSDiskPath(), old.toStdString());
    page->findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(g_cappSetting->getSDiskPath(), chosen.toStdString());
}

} // namespace
