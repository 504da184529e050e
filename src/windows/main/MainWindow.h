// The window of the login road: frameless, with rounded corners and a soft
// shadow when the window corner radius setting is above 0 (on an X server
// without a compositor: corners and margin in the page's white, framed, no
// shadow, since see-through parts would show black). It hosts one page
// at a time in a white container (login 1, private cloud 2, QR code 3,
// remote-desktop selection 4, about 5); pages switch it only through
// setShowMode and close it through closeMainWindow. A top bar over the pages
// carries the menu arrow and the minimise and close buttons; every spot that
// no child takes drags the window.
//
// GUI thread only. The pages are built without a parent (the login and
// QR-code pages with the window, the others when first asked for) and
// become children of the container; they, the top bar and the alerts go with the widget tree.
// Closing hides the window (it is not deleted), so the pages keep their
// state. The window owns its form record; the container owns the shadow.
#pragma once

#include "widgets/button/ImageClickListener.h"
#include "widgets/popup/PopupMenuWindow.h"

#include <QDate>
#include <QMainWindow>
#include <QPoint>
#include <QSize>

#include <memory>

class AboutWindow;
class AccountSelectWindow;
class LoginContain;
class LoginPriWindow;
class LoginWindow;
class QGraphicsDropShadowEffect;
class QHBoxLayout;
class QrLoginWindow;
class TansByYWindow;
class Ui_MainWindow;
class WindowCloseButton;
class WindowMinButton;

// The page numbers of MainWindow::setShowMode.
enum ShowMode {
    ShowModeLogin = 1,
    ShowModePrivateCloud = 2,
    ShowModeQrCode = 3,
    ShowModeSelectAccount = 4,
    ShowModeAbout = 5,
};

class MainWindow : public QMainWindow, public PopupMenuWindow::SelectPopItemListener, public ImageClickListener {
    Q_OBJECT
public:
    // The flag is accepted for the callers' sake and has no effect. The
    // day the window is opened is today; the about page shows its year.
    MainWindow(QWidget* parent = nullptr, bool first = false, QDate openedOn = QDate::currentDate());
    ~MainWindow() override;

    // Shows the page of the mode and fits the container and the window to
    // it; any other value hides every page and keeps the sizes. The mode is
    // remembered either way.
    void setShowMode(int mode);
    int getCurrentMode() const { return currentMode; }
    void closeMainWindow();
    // Builds the selection page when it does not exist yet.
    AccountSelectWindow* getAccountSelectWindow();
    void setWindowExFunButtonClickable(bool clickable);

    void popSelected(PopupMenuWindow* menu, int index) override;
    void onClick(ImageView* view, QMouseEvent* event) override;

    // Switches the rounded look on or off and stores the choice.
    void setWindowRoundable(bool on);
    // Opens the settings page beside the window.
    void toSetting();
    void boundGraphicsEffectEnable(bool on);
    void setTansByYWindow(TansByYWindow* window) { tansWindow = window; }
    QPoint mainWindowPos() const { return pos(); }
    QSize mainWindowSize() const { return size(); }
    void setMainWindowFixSize(const QSize& size);

    // The pages and the container, for the pages and for tests; a page
    // built on first use is built by its getter.
    LoginWindow* getLoginWindow() const { return loginWindow; }
    AboutWindow* getAboutWindow();
    LoginPriWindow* getLoginPriWindow();
    QrLoginWindow* getQrLoginWindow() const { return qrLoginWindow; }
    LoginContain* getContainer() const { return container; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The window reacts to no change event of its own.
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildPages();
    template <typename Page>
    Page* addPage(Page* page, bool overTopBar);
    QWidget* buildTopBar();
    void centreOnDesktop();
    void showUpdateResult(int result);

    LoginPriWindow* loginPriWindow = nullptr;
    QrLoginWindow* qrLoginWindow = nullptr;
    LoginWindow* loginWindow = nullptr;
    AboutWindow* aboutWindow = nullptr;
    AccountSelectWindow* accountSelectWindow = nullptr;
    LoginContain* container = nullptr;
    QHBoxLayout* pageRow = nullptr;
    QWidget* topBar = nullptr;
    int radius = 0;
    // The radius the rounded pages are given: radius, until
    // setWindowRoundable changes it.
    int pageRadius = 0;
    int currentMode = ShowModeLogin;
    // The about page's copyright year, whenever the page is first built.
    QDate openedOn;
    WindowMinButton* minButton = nullptr;
    WindowCloseButton* closeButton = nullptr;
    std::unique_ptr<Ui_MainWindow> ui;
    TansByYWindow* tansWindow = nullptr;
    ImageView* showFunBtn = nullptr;
    bool dragging = false;
    QPoint dragOffset;
    QGraphicsDropShadowEffect* shadow = nullptr;
    // No compositor when the window was built: nothing of it is see-through
    // and it has no shadow.
    bool opaqueWindow = false;
};
