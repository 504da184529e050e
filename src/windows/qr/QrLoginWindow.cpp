/*
 * QR-code login page. The constructor makes a presenter with the given poll interval and routes
 * its code and scan-status reports to onQrCode and onStatus. layQrLay places the code, the scan
 * hint and a hover area by fixed geometry, and the box layout only reserves their height. Hovering
 * slides the code left with a QTimeLine and shows the hint; a click on the code requests a new
 * one. A confirmed scan starts presenter->login, whose progress and connect results either update
 * the overlay, show a confirmation alert, close the main window or show a toast.
 */
#include "windows/qr/QrLoginWindow.h"

#include "build_settings.h"
#include "foundation/gui/AppUtils.h"
#include "foundation/gui/PixmapUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/button/ImageView.h"
#include "widgets/dialog/AlertDialog.h"
#include "widgets/dialog/ProgressDialog.h"
#include "widgets/input/MouseInOutEvWidget.h"
#include "widgets/look/Look.h"
#include "widgets/qr/QrLabel.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/main/MainWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimeLine>
#include <QVBoxLayout>

#include <vector>

namespace {

// Drawn until the first code arrives.
const char kFillerText[] = "rfdsewfdfdsa1231fdsfdsaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
// Length of one slide of the code, in milliseconds.
constexpr int kSlideMs = 150;

} // namespace

// pageSize is set in the initialiser list because layQrLay reads it during the constructor.
QrLoginWindow::QrLoginWindow(QWidget* parent, const QSize& size, int pollIntervalMs) : QWidget(parent), pageSize(size)
{
    setFixedSize(size);
    // Rounding for the confirmation alert that onConnectResult makes.
    radius = g_cappSetting->getWindowRadius();
    // The listeners capture this; the destructor resets the presenter first so they cannot fire
    // into a destroyed page.
    presenter = std::make_unique<QrLoginPresenter>(pollIntervalMs);
    presenter->setQrCodeResponseListener([this](const std::string& content, int code) { onQrCode(content, code); });
    presenter->setRespQrCodeStatusListener([this](int status) { onStatus(status); });

    auto* box = new QVBoxLayout(this);
    box->setAlignment(Qt::AlignHCenter);
    // topMargin is also the y at which layQrLay places the code, so the reserved space below
    // starts where the code does.
    box->setContentsMargins(20, topMargin, 20, 10);
    box->setSpacing(0);
    // Must run before the spacing below, because it sets qrImageWidth.
    layQrLay();
    // The hint picture is square, so this reserves exactly the code's height
    // and the gap below it.
    box->addSpacing(qrImageWidth + 15);
    box->addLayout(getDecLay());
    box->addSpacing(23);
    box->addWidget(getBackButton(), 0, Qt::AlignHCenter);
    box->addStretch();

    // Created last, so it is drawn above its siblings.
    toast = new ToastWidget(this);
    toast->setObjectName("qrToast");
}

// The presenter goes first (declared last): it cancels its requests without
// calling back into the half-destroyed page.
QrLoginWindow::~QrLoginWindow()
{
    presenter.reset();
}

void QrLoginWindow::layQrLay()
{
    const QPixmap hint(":images/nav_scan.png");
    const int w = hint.width();
    const int h = hint.height();
    const int W = pageSize.width();

    qrLabel = new QrLabel(this);
    qrLabel->setObjectName("qrLabel");
    qrImageWidth = w;
    // The filler code is drawn at the hint picture's width, the same size later codes get.
    QPixmap filler = PixmapUtils::createQRCode(QString::fromLatin1(kFillerText), w);
    qrLabel->setImage(filler);

    // For example, with W = 420 and w = 120: x0 = 80, the area spans x 80 to 340, centred = 70,
    // and the hint sits at x 220; a fully slid code covers 80 to 200, leaving a 20 px gap before
    // the hint.
    const int x0 = (W - 2 * w - 20) / 2;
    const QRect area(x0, topMargin, W - 2 * x0, h);
    qrLabel->setGeometry(area);
    const int centred = (W - 2 * x0 - w) / 2;
    qrLabel->moveImage(centred);

    // Forward slides the code from the centre to the left edge.
    slideTimeLine = new QTimeLine(kSlideMs, this);
    slideTimeLine->setFrameRange(centred, 0);
    // Backward marks the code as resting at the centre, so the first hover (which wants Forward)
    // differs and starts a slide.
    slideTimeLine->setDirection(QTimeLine::Backward);
    // Each frame is the image's x offset inside the label, from centred down to 0.
    connect(slideTimeLine, &QTimeLine::frameChanged, qrLabel, &QrLabel::moveImage);
    connect(slideTimeLine, &QTimeLine::finished, this, &QrLoginWindow::onSlideFinished);

    scanHintLabel = new QLabel(this);
    scanHintLabel->setObjectName("scanHint");
    scanHintLabel->setPixmap(hint);
    scanHintLabel->setGeometry(W - x0 - w, topMargin, w, h);
    scanHintLabel->hide();

    // Created after the label and given the same geometry, so it sits on top of it, takes the
    // mouse events, and its coordinates match the label's.
    auto* hoverArea = new MouseInOutEvWidget(this);
    hoverArea->setObjectName("qrHoverArea");
    hoverArea->setGeometry(area);
    connect(hoverArea, &MouseInOutEvWidget::mouseEvent, this, &QrLoginWindow::onHover);
    connect(hoverArea, &MouseInOutEvWidget::clicked, this, [this](QPoint& pos) { onAreaClicked(pos); });
}

QHBoxLayout* QrLoginWindow::getDecLay()
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignCenter);
    auto* before = new QLabel("请使用", this);
    auto* link = new QPushButton("QEV云APP", this);
    link->setObjectName("appLinkButton");
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none}QPushButton:hover{text-decoration:underline}")
                            .arg(Look::css(Look::kAppLinkBlue)));
    connect(link, &QPushButton::clicked, this,
            [] { AppUtils::openUrlByDefaultBrower(QEV_SETTING(QEV_PRODUCT_HOME_URL)); });
    auto* after = new QLabel("扫码登录", this);
    row->addWidget(before);
    row->addWidget(link);
    row->addWidget(after);
    return row;
}

ImageView* QrLoginWindow::getBackButton()
{
    auto* back = new ImageView(this);
    back->setObjectName("backButton");
    // For example, a 420 px page gives a 260 px button.
    back->setFixedSize(pageSize.width() - 160, 29);
    back->setBackgroudColor(Look::color(Look::kSecondaryButton));
    // No translation key: the label must stay "返回" in every language.
    back->setLabel("返回", "");
    back->setClipRadius(5);
    back->setFontColor(Look::color(Look::kOnBrandText));
    // Returns to the login page and pauses polling; with no main window set, only the pause
    // happens.
    back->setOnClickFunListener([this](const ImageView*, const QMouseEvent*) {
        if (mainWindow != nullptr) {
            mainWindow->setShowMode(ShowModeLogin);
        }
        presenter->pause();
    });
    return back;
}

void QrLoginWindow::loadQrData()
{
    presenter->getQrCode();
    // The loading overlay stays until onQrCode clears it or replaces it.
    showOverlay(true, "加载中..");
}

void QrLoginWindow::showOverlay(bool on, const QString& text)
{
    // overlayText is empty whenever no overlay is shown.
    overlayText = on ? text : QString();
    qrLabel->setProgress(on, text);
}

void QrLoginWindow::onHover(bool entered)
{
    hovering = entered;
    // During a slide only the hover state is recorded; onSlideFinished settles it when the slide
    // ends.
    if (slideTimeLine->state() == QTimeLine::Running) {
        return;
    }
    const QTimeLine::Direction wanted = entered ? QTimeLine::Forward : QTimeLine::Backward;
    // Already moving, or already resting, in the wanted direction, so nothing changes.
    if (slideTimeLine->direction() == wanted) {
        return;
    }
    slideTimeLine->setDirection(wanted);
    slideTimeLine->start();
    // The hint appears as the forward slide starts and disappears as the backward slide starts.
    scanHintLabel->setVisible(wanted == QTimeLine::Forward);
}

// Events that came while the code was sliding are settled here.
void QrLoginWindow::onSlideFinished()
{
    // For example, leaving while sliding forward ends with hovering false and direction Forward,
    // so the code slides back and the hint hides.
    if (!hovering && slideTimeLine->direction() == QTimeLine::Forward) {
        slideTimeLine->setDirection(QTimeLine::Backward);
        slideTimeLine->start();
        scanHintLabel->hide();
    } else if (hovering && slideTimeLine->direction() == QTimeLine::Backward) {
        slideTimeLine->setDirection(QTimeLine::Forward);
        slideTimeLine->start();
        scanHintLabel->show();
    }
}

void QrLoginWindow::onAreaClicked(const QPoint& pos)
{
    const int x = qrLabel->getImageX();
    // Only clicks within the code's horizontal span count; in the example above, a centred code
    // takes x 70 to 190 of the area. Any such click requests a new code, even when the current one
    // is valid.
    if (pos.x() >= x && pos.x() <= x + qrImageWidth) {
        loadQrData();
    }
}

void QrLoginWindow::onQrCode(const std::string& content, int code)
{
    // 200 draws the received code and removes the overlay; -1 is reported as a network error and
    // any other code as a load failure.
    if (code == 200) {
        QPixmap picture = PixmapUtils::createQRCode(QString::fromStdString(content), qrImageWidth);
        qrLabel->setImage(picture);
        showOverlay(false, QString());
    } else if (code == -1) {
        showOverlay(true, "网络错误");
    } else {
        showOverlay(true, "加载失败");
    }
}

void QrLoginWindow::onStatus(int status)
{
    switch (status) {
    case QrLoginPresenter::kConfirmed:
        showProgress("登录中..");
        presenter->login(
            [this](bool ok, bool finished, const std::string& message) { onLoginProgress(ok, finished, message); },
            [this](ReponseResult<RdpConnectResult>& result) { onConnectResult(result); });
        break;
    case QrLoginPresenter::kExpired:
        showOverlay(true, "二维码已失效");
        break;
    case QrLoginPresenter::kScanned:
        // After a scan the overlay text is cleared and the label shows its scan-success state.
        overlayText.clear();
        qrLabel->scanSuccess();
        break;
    default:
        break;
    }
}

void QrLoginWindow::showProgress(const QString& text)
{
    // An overlay that is already shown is reused, and only its text changes.
    if (progressDialog == nullptr) {
        progressDialog = new ProgressDialog(this);
        progressDialog->setObjectName("qrProgress");
        progressDialog->setRadius(g_cappSetting->getWindowRadius());
    }
    progressDialog->showDialog(text);
}

void QrLoginWindow::dismissProgress()
{
    if (progressDialog != nullptr) {
        progressDialog->dismiss();
        progressDialog = nullptr;
    }
}

void QrLoginWindow::onLoginProgress(bool ok, bool finished, const std::string& message)
{
    // A failure removes the overlay and shows the message; a finished success goes to the
    // selection road; any other report updates the overlay text.
    if (!ok) {
        dismissProgress();
        toast->showMesssage(QString::fromStdString(message));
    } else if (finished) {
        goSelectAccWindow(presenter->getUid(), presenter->getToken());
    } else if (progressDialog != nullptr) {
        progressDialog->setLabel(QString::fromStdString(message));
    }
}

void QrLoginWindow::onConnectResult(const ReponseResult<RdpConnectResult>& result)
{
    const RdpConnectResult outcome = result.getData();
    if (!result.isSuc()) {
        dismissProgress();
        // With fewer than two enterprise entries the error is shown; with two or more the
        // selection road is taken.
        if (presenter->getLoginenterpriseInfos().size() < 2) {
            toast->showMesssage(QString::fromStdString(result.getErrMsg()));
        } else {
            goSelectAccWindow(presenter->getUid(), presenter->getToken());
        }
        return;
    }
    // A report that is not final only updates the overlay text.
    if (!outcome.finalOutcome) {
        if (progressDialog != nullptr) {
            progressDialog->setLabel(QString::fromStdString(outcome.message));
        }
        return;
    }
    dismissProgress();
    if (outcome.confirmEntry) {
        auto* alert = new AlertDialog(this, 0, 0, 0, 0);
        alert->setObjectName("qrConfirm");
        alert->setFixedSize(size());
        alert->setRadius(radius);
        alert->setTitle("提示");
        alert->setMessageStd(outcome.message);
        std::vector<QString> buttons;
        // With two buttons the second, "确定", has index 1 and enters the account set; with one
        // button the index is 0 and the click only closes the alert.
        if (outcome.engineOutcome) {
            buttons = {"取消", "确定"};
        } else {
            buttons = {"确定"};
        }
        alert->setButtons(buttons);
        connect(alert, &AlertDialog::buttonClick, this, [this, alert](int index) { onConfirmation(alert, index); });
        alert->show();
    } else if (outcome.connected) {
        if (mainWindow != nullptr) {
            mainWindow->closeMainWindow();
        }
    } else {
        toast->showMesssage(QString::fromStdString(outcome.message));
    }
}

void QrLoginWindow::onConfirmation(AlertDialog* alert, int index)
{
    alert->dismiss();
    // Taken out of the page's children before its deferred deletion.
    alert->setParent(nullptr);
    alert->deleteLater();
    if (index == 1) {
        showProgress("进入账套中..");
        // Kept as the page's account-set step although it does nothing: the
        // presenter hands it to the session manager, whose enterAcc is empty
        // on this road, so nothing connects and no result comes back from it.
        presenter->enterAcc();
    }
}

// The QR road hands the selection page no remote-desktop list (the page
// lists desktops, the presenter holds account sets): showing it without one
// would leave an empty selection, so the user is told and stays here.
void QrLoginWindow::goSelectAccWindow(const std::string& uid, const std::string&)
{
    // The second argument is not used; the uid is only logged.
    dismissProgress();
    CommonLog::instance()->log(WARN, "QrLoginWindow", "no remote desktop list for the selection page (uid %s)",
                               uid.c_str());
    toast->showMesssage("您没有可进入的远程桌面");
}
