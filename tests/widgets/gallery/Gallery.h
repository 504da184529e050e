// widget_gallery: draws every widget of the library in each of its states
// into PNG files, for people to look at (it is not a test). Each widget has a
// page of its own, one function in its own file:
//
//     QEV_GALLERY_PAGE(toast)
//     {
//         ToastWidget toast(gallery.host());
//         ...
//         gallery.shoot(&toast, "one_line");      // -> toast-one_line.png
//     }
//
// Pages run on the GUI thread, one after another, in the order of their
// names. Under X11 (QT_QPA_PLATFORM=xcb, e.g. in xvfb-run) a page may also
// save the whole screen, for pop-up windows at screen positions.
#pragma once

#include <QDir>
#include <QImage>
#include <QVector>
#include <QString>
#include <QWidget>

class Gallery {
public:
    explicit Gallery(const QDir& out);

    // A fresh white page-sized host (420 x 333, the login page's size) that
    // lives until the page function returns.
    QWidget* host();
    // Saves widget->grab() as "<page>-<state>.png". At the end of the page
    // all its shots are also laid out on one sheet, "<page>.png", over a
    // chequered ground that shows transparency.
    void shoot(QWidget* widget, const QString& state);
    // Saves the whole primary screen as "<page>-<state>.png", over a plain
    // grey desktop (the bare X root is black); does nothing unless on X11.
    void shootScreen(const QString& state);
    bool onX11() const;
    // Runs the event loop for the given time, so that animations advance.
    void settle(int milliseconds);

    void beginPage(const QString& name);
    void endPage();
    int failures() const { return failures_; }

private:
    void save(const QImage& image, const QString& state);
    void saveSheet();

    QDir out_;
    QString page_;
    QWidget* host_ = nullptr;
    QWidget* backdrop_ = nullptr;
    int failures_ = 0;
    QVector<QPair<QString, QImage>> shots_;
};

using GalleryPageFunction = void (*)(Gallery&);

struct GalleryPageRegistration {
    GalleryPageRegistration(const char* name, GalleryPageFunction function);
};

#define QEV_GALLERY_PAGE(name)                                                                                         \
    static void galleryPage_##name(Gallery& gallery);                                                                  \
    static const GalleryPageRegistration galleryRegistration_##name(#name, galleryPage_##name);                        \
    static void galleryPage_##name([[maybe_unused]] Gallery& gallery)
