#include "windows/about/AboutWindow.h"

#include "build_settings.h"
#include "foundation/gui/AppUtils.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/input/ClickedLabel.h"
#include "widgets/look/Look.h"
#include "windows/common/FormParts.h"
#include "windows/login/LoginWindow.h"
#include "windows/main/MainWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString textStyle()
{
    return QStringLiteral("QLabel{color:%1}").arg(Look::css(Look::kBodyText));
}

} // namespace

std::string AboutWindow::agreementUrl()
{
    // The agreement path is appended to the configured passport base.
    return QEV_SETTING(QEV_PASSPORT_BASE_URL) + "/passport/#/policy-agree/client-qev";
}

QLabel* AboutWindow::addCoverImage(QWidget* parent, int radius)
{
    return LoginWindow::addCoverImage(parent, radius);
}

AboutWindow::AboutWindow(QWidget* parent, const QSize& size, int radius, int copyrightYear)
    : QWidget(parent), radius(radius)
{
    setFixedSize(size);
    // Made once here and given to every text of the page.
    font = FormParts::pageFont();

    auto* mainBox = new QVBoxLayout();
    mainBox->setContentsMargins(0, 0, 0, 0);
    mainBox->setSpacing(0);
    QLabel* banner = addCoverImage(this, radius);
    banner->setObjectName("coverImage");
    mainBox->addWidget(banner, 0, Qt::AlignTop);

    auto* body = new QVBoxLayout();
    body->setContentsMargins(35, 19, 0, 0);
    body->setSpacing(3);

    auto* version = new QLabel(QString("版本号：") + QString::fromStdString(CAppSetting::getVersionName()));
    version->setObjectName("versionLabel");
    version->setFont(font);
    version->setStyleSheet(textStyle());
    body->addWidget(version);

    auto* copyright = new QLabel(
        QString("Copyright © %1 %2").arg(copyrightYear).arg(QString::fromUtf8(build_settings::QEV_COMPANY_NAME)));
    copyright->setObjectName("copyrightLabel");
    copyright->setFont(font);
    copyright->setStyleSheet(textStyle());
    body->addWidget(copyright);

    auto* deviceRow = new QHBoxLayout();
    deviceRow->setContentsMargins(0, 0, 0, 0);
    deviceRow->setSpacing(0);
    auto* deviceLabel = new QLabel("设备号：");
    deviceLabel->setFont(font);
    deviceLabel->setStyleSheet(textStyle());
    deviceRow->addWidget(deviceLabel);
    auto* deviceBox = new QLineEdit(QString::fromStdString(g_cappSetting->getDeviceId()));
    deviceBox->setObjectName("deviceIdEdit");
    deviceBox->setReadOnly(true);
    deviceBox->setFont(font);
    deviceBox->setStyleSheet(QStringLiteral("QLineEdit{border:none;color:%1;background-color:%2;}")
                                 .arg(Look::css(Look::kBodyText), Look::css(Look::kWhite)));
    // Cursor at the start, so a device id too long for the box shows its beginning rather than its
    // end.
    deviceBox->setCursorPosition(0);
    deviceRow->addWidget(deviceBox);
    body->addLayout(deviceRow);

    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(10, 14, 45, 0);
    buttonRow->addSpacing(10);
    auto* agreement = new QPushButton("查看用户协议");
    agreement->setObjectName("agreementButton");
    agreement->setFont(font);
    agreement->setFixedHeight(30);
    agreement->setStyleSheet(Look::skyButtonStyle());
    // The lambda captures nothing; the URL is built again on each click.
    connect(agreement, &QPushButton::clicked, this, [] { AppUtils::openUrlByDefaultBrower(agreementUrl()); });
    buttonRow->addWidget(agreement, 1);
    body->addLayout(buttonRow);

    auto* centred = new QVBoxLayout();
    centred->setAlignment(Qt::AlignCenter);
    centred->addLayout(body);
    mainBox->addLayout(centred);
    // The page is shown 300 px tall: the banner stays at the top.
    mainBox->addStretch();

    auto* content = new QWidget(this);
    content->setObjectName("content");
    // The content widget's fixed size, not the size given to the page, is what bounds the layout.
    content->setFixedSize(getWindowSize());
    content->setLayout(mainBox);

    auto* close = new ClickedLabel(content);
    close->setObjectName("closeLabel");
    close->setText("关闭");
    close->setStyleSheet(QStringLiteral("QLabel{color:%1}").arg(Look::css(Look::kWhite)));
    close->setAlignment(Qt::AlignCenter);
    // Placed against the page's width, already fixed by setFixedSize: a 55 by 47 area at the right
    // edge, over the banner.
    close->setGeometry(width() - 55, 0, 55, 47);
    connect(close, &ClickedLabel::clicked, this, [this] {
        // Without a main window set the click does nothing; if setLastMainMode was never called,
        // the mode passed is -1.
        if (mainWindow != nullptr) {
            mainWindow->setShowMode(lastMainMode);
        }
    });
}

AboutWindow::~AboutWindow() = default;
