/*
 * Builds a notice panel with a title, a count-down label and a close button, stacked and centred,
 * hidden until showAnim. showAnim places the panel at the screen corner when there is no host,
 * starts one timer and shows the panel. Each tick lowers seconds and rewrites the label. When
 * seconds drops below zero, the timer is removed and the host window closes. The close button only
 * hides the panel, so the count-down goes on.
 */
#include "app/session/PlateToClosePage.h"

#include "foundation/device/DeviceUtils.h"
#include "foundation/log/CommonLog.h"
#include "widgets/look/Look.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString labelStyle()
{
    return QStringLiteral("QLabel{color:%1;font-size:%2px;}")
        .arg(Look::css(Look::kSkyBlueSoft))
        .arg(Look::kForcedExitFontPixelSize);
}

// The number comes first and fixed text follows it, so 60 gives "60" and then the notice.
QString countDownText(int seconds)
{
    return QString::number(seconds) + QStringLiteral("秒后客户端将被强制退出");
}

} // namespace

PlateToClosePage::PlateToClosePage(const QSize& size, QWidget* parent, int tickMs) : QWidget(parent), tickMs(tickMs)
{
    setObjectName("plateToClosePage");
    setFixedSize(size);
    const TSize available = DeviceUtils::screenAvailableSize();
    // Used only when showAnim runs without a host.
    screenSize = QSize(available.width(), available.height());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);

    auto* title = new QLabel(QStringLiteral("当前账套正在别处登录"), this);
    title->setObjectName("plateTitle");
    title->setStyleSheet(labelStyle());
    layout->addWidget(title, 0, Qt::AlignCenter);
    layout->addSpacing(1);

    countDownLabel = new QLabel(countDownText(seconds), this);
    countDownLabel->setObjectName("plateCountDown");
    countDownLabel->setStyleSheet(labelStyle());
    layout->addWidget(countDownLabel, 0, Qt::AlignCenter);
    layout->addSpacing(30);

    auto* closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName("plateClose");
    closeButton->setFixedSize(200, 30);
    closeButton->setStyleSheet(Look::skyButtonStyle());
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
    layout->addWidget(closeButton, 0, Qt::AlignCenter);

    hide();
}

PlateToClosePage::~PlateToClosePage()
{
    CommonLog::instance()->log(DEBUG, "PlateToClosePage", "delete PlateToClosePage");
}

void PlateToClosePage::setHost(QWidget* window)
{
    host = window;
}

void PlateToClosePage::layPosition()
{
    if (host == nullptr) {
        return;
    }
    setGeometry(host->width() - width() - kMarginToHost, host->height() - height() - kMarginToHost, width(), height());
}

void PlateToClosePage::showAnim()
{
    if (host == nullptr) {
        // Places the panel 20 px from the lower right corner. A 1920x1040 area and a 300x150 panel
        // give (1600, 870).
        move(screenSize.width() - width() - 20, screenSize.height() - height() - 20);
    }
    // The timer is made only once, so a second call neither restarts nor speeds up the count-down.
    if (countDown == nullptr) {
        countDown = new QTimer(this);
        connect(countDown, &QTimer::timeout, this, &PlateToClosePage::tick);
        countDown->start(tickMs);
    }
    show();
    raise();
}

void PlateToClosePage::tick()
{
    // Starting from 60, tick 60 shows 0 and tick 61 reaches -1, which closes the host.
    --seconds;
    if (seconds >= 0) {
        countDownLabel->setText(countDownText(seconds));
        return;
    }
    countDown->stop();
    // deleteLater is used because this runs inside the timer's own timeout.
    countDown->deleteLater();
    countDown = nullptr;
    if (host != nullptr) {
        host->close();
    }
}

void PlateToClosePage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Look::color(Look::kDarkPanel));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(rect(), radius, radius);
}
