#include "windows/main/MainWindow.h"

#include "foundation/settings/CAppSetting.h"
#include "widgets/button/ImageView.h"
#include "widgets/look/Look.h"
#include "widgets/title/WindowCloseButton.h"
#include "widgets/title/WindowMinButton.h"
#include "widgets/window/WindowTranslucency.h"
#include "windows/about/AboutWindow.h"
#include "windows/login/LoginWindow.h"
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

} // namespace

MainWindow::MainWindow(QWidget* parent, bool) : QMainWindow(parent), ui(std::make_unique<Ui_MainWindow>())
{
    ui->setupUi(this);
    radius = g_cappSetting->getWindowRadius();
    opaqueWindow = !WindowTranslucency::available();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    if (radius > 0 && !opaqueWindow)
        setAttribute(Qt::WA_TranslucentBackground);

    if (!opaqueWindow)
        shadow = makeShadow();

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
    setWindowIcon(QIcon(":/images/icon_lauch.png"));
    setWindowTitle("登录");
}

MainWindow::~MainWindow() = default;

void MainWindow::buildPages()
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    QSize size = LoginPriWindow::getLoginPriWindowSize();
    loginPriWindow = new LoginPriWindow(nullptr, size, radius);
    loginPriWindow->setMainWindow(this);
    size = QrLoginWindow::getWindowSize();
    qrLoginWindow = new QrLoginWindow(nullptr, size);
    qrLoginWindow->setMainWindow(this);
    // The selection and about pages start at the login page's size too;
    // setShowMode fits each to its own.
    size = LoginWindow::windowSize();
    loginWindow = new LoginWindow(nullptr, size, radius);
    loginWindow->setMainWindow(this);
    accountSelectWindow = new AccountSelectWindow(nullptr, size, radius);
    accountSelectWindow->setMainWindow(this);
    aboutWindow = new AboutWindow(nullptr, size, radius);
    aboutWindow->setMainWindow(this);

    row->addWidget(loginPriWindow);
    row->addWidget(qrLoginWindow);
    row->addWidget(loginWindow);
    row->addWidget(accountSelectWindow);
    container->setLayout(row);
    qrLoginWindow->hide();
    accountSelectWindow->hide();
    setShowMode(ShowModeLogin);

    QWidget* bar = buildTopBar();
    bar->move(0, kTopBarY);
    // Added after the bar, so the about page lies above it: while page 5 is
    // shown its own close label is the way back.
    row->addWidget(aboutWindow);
    aboutWindow->hide();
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
    loginPriWindow->setVisible(mode == ShowModePrivateCloud);
    loginWindow->setVisible(mode == ShowModeLogin);
    qrLoginWindow->setVisible(mode == ShowModeQrCode);
    accountSelectWindow->setVisible(mode == ShowModeSelectAccount);
    aboutWindow->setVisible(mode == ShowModeAbout);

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
        if (mode == ShowModeQrCode)
            qrLoginWindow->loadQrData();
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
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

void MainWindow::leaveEvent(QEvent*)
{
    dragging = false;
}

// The pages that may hold an attempt which has not connected yet end it;
// the event stays accepted, so the window is hidden.
void MainWindow::closeEvent(QCloseEvent* event)
{
    loginPriWindow->closeEvent(event);
    accountSelectWindow->closeEvent(event);
    loginWindow->closeEvent(event);
}

void MainWindow::changeEvent(QEvent*) {}

// Without a compositor the rounded look's shadow margin and corners would
// show black: they take the page's white, and a frame marks the edge.
void MainWindow::paintEvent(QPaintEvent*)
{
    if (!opaqueWindow || g_cappSetting->getWindowRadius() == 0)
        return;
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
    loginWindow->setRadius(rounded);
    loginPriWindow->setRadius(rounded);
    accountSelectWindow->setRadius(rounded);
    g_cappSetting->setWindowRadius(rounded);
    setShowMode(currentMode);
    show();
}

void MainWindow::toSetting()
{
    auto* page = new SettingPage(nullptr);
    int x;
    if (1.5 * page->width() > this->x())
        x = this->x() + width() - radius + 2;
    else
        x = this->x() - page->width() + radius - 2;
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
