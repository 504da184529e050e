// What the session window reports to its session controller: input in frame
// pixels, the menu button, the retry dialog's choice and its own closing.
//
// Main thread only. The controller outlives the window's calls: windowClosed
// is the last one.
#pragma once

#include <string>
#include <vector>

class QKeyEvent;

class RemoteDesktopWindowListener {
public:
    virtual void mouseMoveEvent(int x, int y) = 0;
    virtual void mouseLeftPresssEvent(int x, int y) = 0;
    virtual void mouseLeftReleaseEvent(int x, int y) = 0;
    virtual void mouseRightPresssEvent(int x, int y) = 0;
    virtual void mouseRightReleaseEvent(int x, int y) = 0;
    // x and y given as -1 (as unsigned): at the last pointer position.
    virtual int mouseScrollEvent(unsigned delta, unsigned x, unsigned y) = 0;
    virtual void keyPressedEvent(QKeyEvent* event) = 0;
    virtual void keyReleaseEvent(QKeyEvent* event) = 0;
    // The window lost the keyboard: keys held now will report no release.
    virtual void keyboardLost() = 0;
    virtual void textChanged(const std::vector<unsigned short>& utf16, const std::string& utf8) = 0;
    // x: global x of the click on the menu button; y: the click's y in it.
    virtual void showMenu(int x, int y) = 0;
    virtual void closeAllConver() = 0;
    virtual void windowClosed() = 0;
    virtual void tryConnectAgain() = 0;

protected:
    ~RemoteDesktopWindowListener() = default;
};
