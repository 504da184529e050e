// widget_gallery [output folder] [page...]: draws the named pages (all when
// none is named) into the folder (default "gallery").

#include "Gallery.h"

#include "foundation/log/CommonLog.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

// fontconfig keeps its caches to the end of the process on purpose, and the
// X11 platform its session-bus connection.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

std::map<std::string, GalleryPageFunction>& galleryPages()
{
    static std::map<std::string, GalleryPageFunction> pages;
    return pages;
}

int main(int argc, char** argv)
{
    // The widgets log, and their WARN and ERROR lines start the logger's
    // upload thread: kept off the network, as in the tests.
    ::setenv("QEV_LOG_UPLOAD_URL", "http://127.0.0.1:9/log/upload", 0);
    // Never destroyed: Qt's offscreen platform loses its screen when the
    // application goes, which the leak checker would report.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    // The program's own look: its fallback font at pixel size 15.
    const int fontId = QFontDatabase::addApplicationFont(":/res/fontslib/DroidSansFallbackFull.ttf");
    if (fontId >= 0) {
        QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0));
        font.setPixelSize(15);
        QApplication::setFont(font);
    } else {
        std::fprintf(stderr, "the fallback font is not among the resources\n");
    }
    QTranslator chinese;
    if (chinese.load(":/res/lang/zh_cn.qm")) {
        QApplication::installTranslator(&chinese);
    }

    const QStringList args = QApplication::arguments();
    const QDir out(args.value(1, "gallery"));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", out.path().toLocal8Bit().constData());
        return 1;
    }
    const QStringList wanted = args.mid(2);
    Gallery gallery(out);
    for (const auto& [name, page] : galleryPages()) {
        if (!wanted.isEmpty() && !wanted.contains(QString::fromStdString(name))) {
            continue;
        }
        gallery.beginPage(QString::fromStdString(name));
        page(gallery);
        gallery.endPage();
    }
    const int failures = gallery.failures();
    // As the program does at shut-down: the upload thread ends before exit,
    // with it the thread's state in the libraries it used (OpenSSL's error
    // queue, which the leak checker reports when the thread is still there).
    CommonLog::stopInstanceUpload();
    return failures == 0 ? 0 : 1;
}
