#include "app/startup/AppInstaller.h"

#include "foundation/log/CommonLog.h"
#include "foundation/timer/TTimer.h"
#include "widgets/look/Look.h"

#include <QFont>
#include <QFileInfo>
#include <QFontDatabase>
#include <QTranslator>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <utility>

AppInstaller* g_installer = nullptr;

namespace {

AppInstaller::MainWindowFactory& mainWindowFactory()
{
    static AppInstaller::MainWindowFactory factory;
    return factory;
}

// Qt 5.15 reads a font it is given by resource path into memory (4 MB of
// heap here), while a font file on disk goes to FreeType by name, which maps
// it. The installed copy the resource was made from is used where it exists.
QString fallbackFontSource()
{
    const QString installed = QString::fromUtf8(QEV_FALLBACK_FONT_FILE);
    return QFileInfo::exists(installed) ? installed : QStringLiteral(":/res/fontslib/DroidSansFallbackFull.ttf");
}

} // namespace

AppInstaller::AppInstaller(int argc, char** argv) : argc(argc), argv(argv) {}

AppInstaller::~AppInstaller()
{
    delete urlSchemeTimer;
}

void AppInstaller::initApp()
{
    application = std::make_unique<QApplication>(argc, argv);
    // Installed even when it did not load: Qt's own texts are used then.
    auto* translator = new QTranslator(application.get());
    if (!translator->load(QStringLiteral(":/res/lang/zh_cn.qm"))) {
        CommonLog::instance()->log(WARN, "initApp", "translation :/res/lang/zh_cn.qm not loaded");
    }
    QApplication::installTranslator(translator);

    const int fontId = QFontDatabase::addApplicationFont(fallbackFontSource());
    if (fontId < 0) {
        CommonLog::instance()->log(WARN, "initApp", "fallback font not loaded, the default font stays");
        return;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (families.isEmpty()) {
        return;
    }
    QFont font(families.first());
    font.setPixelSize(Look::kPageFontPixelSize);
    QApplication::setFont(font);
}

void AppInstaller::setEnv()
{
    // Every window paints with QPainter; without this the X11 platform loads
    // the OpenGL stack for the first window, a quarter of a second of start-up
    // on a machine without a GPU. A value the user set is kept.
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    ::setenv("QT_MAC_WANTS_LAYER", "1", 1);
}

void AppInstaller::setMainWindowFactory(MainWindowFactory factory)
{
    mainWindowFactory() = std::move(factory);
}

QWidget* AppInstaller::createMainWindow(QWidget* parent, bool first)
{
    if (!mainWindowFactory()) {
        // main sets the factory before the first window; without it there is
        // nothing to open.
        CommonLog::instance()->log(ERROR, "createMainWindow", "no main window factory set, no window opened");
        return nullptr;
    }
    return mainWindowFactory()(parent, first);
}

// Nothing shows a closed main window again: every start, and the session
// menu, opens a new one. Kept, each closed window would hold its pages, its
// platform window and its backing store for the life of the process, one
// more for every session opened from a second start.
void AppInstaller::endWhenClosed(QWidget* window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
}

void AppInstaller::startMainWindow(bool first)
{
    std::printf("startMainWindow \n");
    QWidget* window = createMainWindow(nullptr, first);
    if (window == nullptr) {
        return;
    }
    endWhenClosed(window);
    window->show();
    window->raise();
}

void AppInstaller::startMainWindowAndAcitived(QWidget* parent, bool first)
{
    QWidget* window = createMainWindow(parent, first);
    if (window == nullptr) {
        return;
    }
    endWhenClosed(window);
    window->show();
    window->raise();
    window->activateWindow();
}

int AppInstaller::execute()
{
    return application ? QApplication::exec() : 0;
}

void AppInstaller::startUrlSchemeListener()
{
    urlSchemeTicks = 0;
    if (urlSchemeTimer == nullptr) {
        urlSchemeTimer = new TTimer();
        urlSchemeTimer->listener([this]() { onUrlSchemeTick(); });
    }
    urlSchemeTimer->start(kUrlSchemeIntervalMs);
}

void AppInstaller::listenerUrlScheme()
{
    if (urlEventInstall) {
        urlEventInstall();
    }
}

void AppInstaller::setUrlEventInstall(UrlEventInstall install)
{
    urlEventInstall = std::move(install);
}

void AppInstaller::onUrlSchemeTick()
{
    listenerUrlScheme();
    ++urlSchemeTicks;
    if (urlSchemeTicks >= kUrlSchemeTickLimit) {
        // Inside the timer's own callback: deleted once the callback returned.
        urlSchemeTimer->cancel();
        urlSchemeTimer->deleteLater();
        urlSchemeTimer = nullptr;
    }
}
