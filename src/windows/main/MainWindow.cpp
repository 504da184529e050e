#include "windows/main/MainWindow.h"

#include "app/update/GlobalManager.h"
#include "foundation/gui/AppUtils.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/button/ImageView.h"
#include "widgets/dialog/AlertDialog.h"
#include "widgets/look/Look.h"
#include "widgets/title/WindowCloseButton.h"
#include "widgets/title/WindowMinButton.h"
#include "widgets/window/SharedIcon.h"
#include "widgets/window/WindowTranslucency.h"
#include "windows/about/AboutWindow.h"
#include "windows/login/LoginWindow.h"
#include "windows/main/DocumentationPages.h"
#include "windows/main/LoginContain.h"
#include "windows/main/Ui_MainWindow.h"
#include "windows/private/LoginPriWindow.h"
#include "windows/qr/QrLoginWindow.h"
#include "windows/select/AccountSelectWindow.h"
#include "windows/settings/SettingPage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <string>
#include <vector>

namespace {

// Height of the top bar; it starts 9 px above the container, so it covers
// the pages' first 63 px.
constexpr int kTopBarHeight = 72;
constexpr int kTopBarY = -9;

// Owned by the widget it is set on, which deletes it with itself or when
// another effect replaces it.
QGraphicsDropShadowEffect* makeShadow()
{
    auto* shadow = new QGraphicsDropShadowEffect();
    shadow->setOffset(0, 0);
    shadow->setColor(Look::color(Look::kShadow));
    shadow->setBlurRadius(14);
    return shadow;
}

enum MenuRow {
    kHelpManual = 0,
    kFeedback = 2,
    kCheckUpdate = 4,
    kAbout = 6,
};

} // namespace

MainWindow::MainWindow(QWidget* parent, bool, QDate openedOn)
    : QMainWindow(parent), openedOn(openedOn), ui(std::make_unique<Ui_MainWindow>())
{
    ui->setupUi(this);
    radius = g_cappSetting->getWindowRadius();
    pageRadius = radius;
    opaqueWindow = !WindowTranslucency::available();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    if (radius > 0 && !opaqueWindow) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

    if (!opaqueWindow) {
        shadow = makeShadow();
    }

    container = new LoginContain(nullptr, radius);
    container->setObjectName("container");
    setCentralWidget(container);
    ui->centralwidget = container;
    setContentsMargins(radius + 1, radius + 1, radius, radius);
    // Until setShowMode fits it to the first page shown.
    const QSize firstSize = LoginPriWindow::getLoginPriWindowSize();
    container->setSize(firstSize.width(), firstSize.height());
    container->setGraphicsEffect(shadow);

    buildPages();
    centreOnDesktop();
    setWindowIcon(sharedIcon(":/images/icon_lauch.png"));
    setWindowTitle("登录");
}

MainWindow::~MainWindow() = default;

// The login page and the QR-code page are built with the window; the
// private-cloud, selection and about pages when they are first asked for
// (most runs show none of them, and each holds its banner and widgets).
void MainWindow::buildPages()
{
    pageRow = new QHBoxLayout();
    pageRow->setContentsMargins(0, 0, 0, 0);
    pageRow->setSpacing(0);

    qrLoginWindow = new QrLoginWindow(nullptr, QrLoginWindow::getWindowSize());
    qrLoginWindow->setMainWindow(this);
    loginWindow = new LoginWindow(nullptr, LoginWindow::windowSize(), radius);
    loginWindow->setMainWindow(this);

    pageRow->addWidget(qrLoginWindow);
    pageRow->addWidget(loginWindow);
    container->setLayout(pageRow);
    qrLoginWindow->hide();
    setShowMode(ShowModeLogin);

    topBar = buildTopBar();
    topBar->move(0, kTopBarY);
}

// Every page joins the row hidden and under the top bar, but the about
// page, which lies above it: while page 5 is shown its own close label is
// the way back.
template <typename Page>
Page* MainWindow::addPage(Page* page, bool overTopBar)
{
    page->setMainWindow(this);
    pageRow->addWidget(page);
    if (!overTopBar) {
        page->stackUnder(topBar);
    }
    page->hide();
    return page;
}

LoginPriWindow* MainWindow::getLoginPriWindow()
{
    if (loginPriWindow == nullptr) {
        loginPriWindow =
            addPage(new LoginPriWindow(nullptr, LoginPriWindow::getLoginPriWindowSize(), pageRadius), false);
    }
    return loginPriWindow;
}

AccountSelectWindow* MainWindow::getAccountSelectWindow()
{
    if (accountSelectWindow == nullptr) {
        accountSelectWindow = addPage(new AccountSelectWindow(nullptr, LoginWindow::windowSize(), pageRadius), false);
    }
    return accountSelectWindow;
}

AboutWindow* MainWindow::getAboutWindow()
{
    if (aboutWindow == nullptr) {
        aboutWindow = addPage(new AboutWindow(nullptr, LoginWindow::windowSize(), radius, openedOn.year()), true);
    }
    return aboutWindow;
}

QWidget* MainWindow::buildTopBar()
{
    auto* row = new QHBoxLayout();
    row->setAlignment(Qt::AlignRight | Qt::AlignHCenter);

    showFunBtn = new ImageView();
    showFunBtn->setObjectName("showFunBtn");
    showFunBtn->setSign("showFunBtn");
    showFunBtn->setFixedSize(36, 36);
    showFunBtn->setScaleType(ScaleFitXY);
    showFunBtn->setPadding(10, 10, 10, 10);
    showFunBtn->setRadius(40);
    showFunBtn->waveCenter(true);
    showFunBtn->setPixMapSrc(QPixmap(":/images/downarrow.png"));
    showFunBtn->setOnClickListener(this);
    row->addWidget(showFunBtn);

    minButton = new WindowMinButton();
    minButton->setObjectName("minButton");
    minButton->setHost(this);
    minButton->setFixedSize(21, 21);
    row->addWidget(minButton);
    row->addSpacing(5);

    closeButton = new WindowCloseButton();
    closeButton->setObjectName("closeButton");
    closeButton->setHost(this);
    closeButton->setFixedSize(21, 21);
    row->addWidget(closeButton);
    row->addSpacing(5);

    auto* bar = new QWidget(container);
    bar->setObjectName("topBar");
    bar->setFixedHeight(kTopBarHeight);
    bar->setFixedWidth(container->width());
    bar->setLayout(row);
    return bar;
}

void MainWindow::centreOnDesktop()
{
    const QRect desktop = QApplication::desktop()->screenGeometry(this);
    move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
}

void MainWindow::setShowMode(int mode)
{
    // A page not built yet is hidden already; the requested one is built.
    const auto show = [mode](QWidget* page, int pageMode) {
        if (page != nullptr) {
            page->setVisible(mode == pageMode);
        }
    };
    show(mode == ShowModePrivateCloud ? getLoginPriWindow() : loginPriWindow, ShowModePrivateCloud);
    show(loginWindow, ShowModeLogin);
    show(qrLoginWindow, ShowModeQrCode);
    show(mode == ShowModeSelectAccount ? getAccountSelectWindow() : accountSelectWindow, ShowModeSelectAccount);
    show(mode == ShowModeAbout ? getAboutWindow() : aboutWindow, ShowModeAbout);

    const int r = g_cappSetting->getWindowRadius();
    QWidget* page = nullptr;
    QSize pageSize;
    switch (mode) {
    case ShowModeLogin:
        page = loginWindow;
        pageSize = LoginWindow::windowSize();
        break;
    case ShowModePrivateCloud:
        page = loginPriWindow;
        pageSize = LoginPriWindow::getLoginPriWindowSize();
        break;
    case ShowModeQrCode:
        page = qrLoginWindow;
        pageSize = QrLoginWindow::getWindowSize();
        break;
    case ShowModeSelectAccount:
        page = accountSelectWindow;
        pageSize = AccountSelectWindow::windowSize();
        break;
    case ShowModeAbout:
        aboutWindow->setLastMainMode(currentMode);
        page = aboutWindow;
        pageSize = AboutWindow::getWindowSize();
        break;
    default:
        break;
    }
    if (page != nullptr) {
        container->setSize(pageSize.width(), pageSize.height());
        page->setFixedSize(container->size());
        setFixedSize(pageSize.width() + 2 * r + 2, pageSize.height() + 2 * r + 2);
        if (mode == ShowModeQrCode) {
            qrLoginWindow->loadQrData();
        }
    }
    currentMode = mode;
}

void MainWindow::closeMainWindow()
{
    close();
}

void MainWindow::setWindowExFunButtonClickable(bool) {}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        dragOffset = event->globalPos() - pos();
    }
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging) {
        move(event->globalPos() - dragOffset);
        dragOffset = event->globalPos() - pos();
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging = false;
    }
}

void MainWindow::leaveEvent(QEvent*)
{
    dragging = false;
}

// The pages that may hold an attempt which has not connected yet end it;
// the event stays accepted, so the window is hidden.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // A page never built holds no attempt.
    if (loginPriWindow != nullptr) {
        loginPriWindow->closeEvent(event);
    }
    if (accountSelectWindow != nullptr) {
        accountSelectWindow->closeEvent(event);
    }
    loginWindow->closeEvent(event);
}

void MainWindow::changeEvent(QEvent*) {}

// Without a compositor the rounded look's shadow margin and corners would
// show black: they take the page's white, and a frame marks the edge.
void MainWindow::paintEvent(QPaintEvent*)
{
    if (!opaqueWindow || pageRadius == 0) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Look::color(Look::kWhite));
    painter.setPen(Look::color(Look::kFrame));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void MainWindow::setWindowRoundable(bool on)
{
    hide();
    const int rounded = on ? g_cappSetting->getRadiusSize() : 0;
    const int margin = on ? 11 : 1;
    setContentsMargins(margin, margin, 0, 0);
    container->setRadius(rounded);
    pageRadius = rounded;
    loginWindow->setRadius(rounded);
    if (loginPriWindow != nullptr) {
        loginPriWindow->setRadius(rounded);
    }
    if (accountSelectWindow != nullptr) {
        accountSelectWindow->setRadius(rounded);
    }
    g_cappSetting->setWindowRadius(rounded);
    setShowMode(currentMode);
    show();
}

void MainWindow::toSetting()
{
    auto* page = new SettingPage(nullptr);
    int x;
    if (1.5 * page->width() > this->x()) {
        x = this->x() + width() - radius + 2;
    } else {
        x = this->x() - page->width() + radius - 2;
    }
    page->show(x, this->y() + radius);
}

void MainWindow::boundGraphicsEffectEnable(bool on)
{
    if (on && !opaqueWindow) {
        shadow = makeShadow();
        container->setGraphicsEffect(shadow);
    } else {
        // The container deletes the effect it drops.
        container->setGraphicsEffect(nullptr);
        shadow = nullptr;
    }
}

void MainWindow::setMainWindowFixSize(const QSize& size)
{
    setFixedSize(size);
    container->setFixedSize(size);
}

// The main window's menu (help manual, feedback, update check, about) and the
// alert that reports an update check without an update.
void MainWindow::onClick(ImageView*, QMouseEvent* event)
{
    auto* menu = new PopupMenuWindow(nullptr, Qt::Popup);
    menu->setObjectName("mainMenu");
    menu->addItem("帮助手册");
    menu->addLine();
    menu->addItem("问题反馈");
    menu->addLine();
    menu->addItem("检查更新");
    menu->addLine();
    menu->addItem("关于");
    menu->setFixedWidth(175);
    menu->setSelectItemLisenter(this);
    menu->showPopup(event->globalX(), event->globalY());
}

void MainWindow::popSelected(PopupMenuWindow* menu, int index)
{
    menu->dismiss();
    switch (index) {
    case kHelpManual:
        AppUtils::openUrlByDefaultBrower(documentation_pages::helpManual());
        break;
    case kFeedback:
        AppUtils::openUrlByDefaultBrower(documentation_pages::feedback());
        break;
    case kCheckUpdate: {
        // The check may outlive a window that is deleted with its parent.
        QPointer<MainWindow> self(this);
        GlobalManager::getInstance()->checkUpdataInfoAndShowWarning([self](int result) {
            if (self) {
                self->showUpdateResult(result);
            }
        });
        break;
    }
    case kAbout:
        setShowMode(ShowModeAbout);
        break;
    default:
        break;
    }
}

// Above 0 the update notice is on screen already.
void MainWindow::showUpdateResult(int result)
{
    if (result > 0) {
        return;
    }
    auto* alert = new AlertDialog(this, 0, 0, 0, 0);
    alert->setObjectName("updateAlert");
    const QSize size(width() - 2 * radius, height() - 2 * radius);
    alert->setFixedSize(size);
    alert->setRadius(14);
    alert->setGeometry(QRect(QPoint(radius, radius), size));
    std::vector<std::string> buttons{"确定"};
    alert->setButtonsStd(buttons);
    alert->setTitle("提示");
    if (result == 0) {
        alert->setMessage("当前已是最新版本！");
    } else if (result == -1) {
        alert->setMessage("检查更新失败，请检查网络后重试！");
    }
    alert->show();
    // Each check makes its own alert; a dismissed one is deleted, so checks
    // leave no hidden alerts behind.
    connect(alert, &AlertDialog::buttonClick, this, [alert](int) {
        alert->dismiss();
        alert->deleteLater();
    });
}
