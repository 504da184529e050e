// The login page: construction, the cover banner, the two halves and the
// mode icon.
#include "windows/login/LoginWindow.h"
#include "windows/login/LoginActions.h"

#include "foundation/settings/CAppSetting.h"
#include "widgets/button/ImageView.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/common/FormParts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {

qreal primaryRatio()
{
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

QPixmap modeIconPicture(int mode)
{
    return QPixmap(mode == 0 ? ":/images/verkey_login.png" : ":/images/verpwd_login.png");
}

} // namespace

LoginWindow::LoginWindow(QWidget* parent, const QSize& size, int radius) : QWidget(parent), radius(radius)
{
    setFixedSize(size);
    font = FormParts::pageFont();

    auto* mainBox = new QVBoxLayout();
    mainBox->setContentsMargins(0, 0, 0, 0);
    mainBox->setSpacing(0);
    bannerContainer = new QWidget();
    bannerContainer->setObjectName("bannerContainer");
    auto* bannerRow = new QHBoxLayout(bannerContainer);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->setSpacing(0);
    QLabel* banner = addCoverImage(this, radius);
    banner->setObjectName("coverImage");
    bannerSize = banner->pixmap(Qt::ReturnByValue).size();
    bannerRow->addWidget(banner);
    mainBox->addWidget(bannerContainer);
    mainBox->addSpacing(9);

    initAccPawLoginWidget();
    initCerLoginWidget();
    mainBox->addWidget(accPawLoginWidget);
    mainBox->addWidget(cerLoginWidget);
    mainBox->addStretch();

    auto* content = new QWidget(this);
    content->setObjectName("content");
    content->setFixedSize(width(), height());
    content->setLayout(mainBox);

    // Its top left corner sits on the banner's lower edge, flush right.
    const QPixmap picture = modeIconPicture(0);
    const qreal r = primaryRatio();
    loginTypeIcon = new ImageView(content);
    loginTypeIcon->setObjectName("loginTypeIcon");
    loginTypeIcon->waveCenter(true);
    loginTypeIcon->setPixMapSrc(picture);
    loginTypeIcon->setGeometry(int(bannerSize.width() / r - picture.width()), int(bannerSize.height() / r),
                               picture.width(), picture.height());
    loginTypeIcon->setOnClickFunListener([this](const ImageView*, const QMouseEvent*) {
        cerLoginMode = cerLoginMode == 0 ? 1 : 0;
        changedLoginMode(cerLoginMode);
    });

    toast = new ToastWidget(this);
    toast->setObjectName("toast");

    cerLoginMode = g_cappSetting->isCerLoginMode() ? 1 : 0;
    changedLoginMode(cerLoginMode);
}

LoginWindow::~LoginWindow() = default;

QLabel* LoginWindow::addCoverImage(QWidget* parent, int radius)
{
    const QPixmap source(":/images/login_banner.png");
    const qreal r = primaryRatio();
    QPixmap scaled = source.scaled(int(parent->width() * r), 1, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
    scaled.setDevicePixelRatio(r);
    const int cut = int(scaled.height() * 0.07);

    QPixmap result(scaled.width(), scaled.height() - 2 * cut);
    result.fill(Qt::transparent);
    result.setDevicePixelRatio(r);
    QPainter painter(&result);
    painter.setPen(Qt::NoPen);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Taller than the cropped picture: only the top corners come out round.
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, parent->width(), scaled.height()), radius, radius);
    painter.setClipPath(rounded);
    painter.drawPixmap(0, -(cut / 2), scaled);

    QPixmap mask(scaled.size());
    mask.setDevicePixelRatio(r);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.setPen(Qt::NoPen);
        maskPainter.setBrush(Qt::black);
        maskPainter.drawRoundedRect(QRectF(0, 0, parent->width(), scaled.height()), radius, radius);
    }
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawPixmap(0, 0, mask);
    painter.end();

    auto* label = new QLabel();
    label->setPixmap(result);
    return label;
}

void LoginWindow::changedLoginMode(int mode)
{
    loginTypeIcon->setPixMapSrc(modeIconPicture(mode));
    cerLoginWidget->setVisible(mode == 1);
    accPawLoginWidget->setVisible(mode == 0);
}

void LoginWindow::setRadius(int value)
{
    radius = value;
    auto* old = bannerContainer->findChild<QLabel*>("coverImage");
    QLabel* banner = addCoverImage(this, radius);
    if (old != nullptr) {
        bannerContainer->layout()->removeWidget(old);
        old->setParent(nullptr);
        old->deleteLater();
    }
    bannerContainer->layout()->addWidget(banner);
    banner->setObjectName("coverImage");
    bannerSize = banner->pixmap(Qt::ReturnByValue).size();
}
