// Where a user clicks on the main window's pages, as points relative to the
// main window (its frameless 444 x 357 window with the card inside a
// 12-pixel translucent margin), and the few actions the cases repeat.
//
// Main thread of the test only; the screen outlives the page.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

class VirtualScreen;

struct LoginPage {
    // Account half.
    static constexpr QPoint kAccountBox{182, 161};
    static constexpr QPoint kAccountHistoryIcon{369, 161};
    static constexpr QPoint kPasswordBox{182, 201};
    static constexpr QPoint kLoginButton{222, 276};
    // Connection-ID half.
    static constexpr QPoint kConnectionIdBox{182, 157};
    static constexpr QPoint kPassphraseBox{182, 203};
    static constexpr QPoint kConnectionIdLoginButton{222, 261};
    // The title bar's close button.
    static constexpr QPoint kCloseButton{407, 38};
    // The mode icon on the banner's lower right edge.
    static constexpr QPoint kModeIcon{411, 136};
    // A plain stretch of the login button (no text): painted in its colour.
    static constexpr QRect kLoginButtonFace{70, 265, 30, 6};
    static constexpr int kButtonRed = 120, kButtonGreen = 211, kButtonBlue = 252;
    // Selection page (page 4): the entry button, its drop-down rows and "登录".
    static constexpr QPoint kEntryButton{222, 153};
    static constexpr QPoint kEnterButton{222, 218};
    static QPoint dropDownRow(int index) { return QPoint(102, 193 + 33 * index); }

    VirtualScreen* screen = nullptr;
    QString window; // X id of the main window

    void click(QPoint at) const;
    // Clicks into the box, selects all it holds and types text over it
    // (empty text: the box is emptied).
    void fill(QPoint box, const QString& text) const;
    void key(const QString& keyName) const;
    // The main window's geometry on the screen.
    QRect geometry() const;
};
