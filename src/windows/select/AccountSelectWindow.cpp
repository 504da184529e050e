/*
 * Lets the user pick one of a login's remote desktops and enter it. setData fills the list and the
 * entry button, openDropDown offers the list and records the picked index, and onClick starts an
 * RdpManager attempt for that index under a progress overlay. onOutcome clears the overlay and
 * either closes the main window or toasts the failure, while closeEvent hands any unconnected
 * attempt to UnconnectedAttempt. selectedEnterprise, connectList and the pop, progress and attempt
 * pointers are the state these calls share, so the guards in onClick and showAccInfos check the
 * index against the list before using it.
 */
#include "windows/select/AccountSelectWindow.h"

#include "app/session/RdpManager.h"
#include "foundation/log/CommonLog.h"
#include "service/pojo/AccountData.h"
#include "widgets/button/ImageView.h"
#include "widgets/dialog/ProgressDialog.h"
#include "widgets/look/Look.h"
#include "widgets/popup/AdjustLengthPushButton.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/common/FormParts.h"
#include "windows/common/UnconnectedAttempt.h"
#include "windows/login/LoginWindow.h"
#include "windows/main/MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kListWidth = 353;
constexpr int kButtonHeight = 25;
constexpr int kEnterHeight = 31;
constexpr int kIconSide = 35;


} // namespace

AccountSelectWindow::AccountSelectWindow(QWidget* parent, QSize size, int cornerRadius)
    : QWidget(parent), radius(cornerRadius)
{
    setFixedSize(size);
    font = FormParts::pageFont();

    auto* bannerHolder = new QWidget(this);
    auto* bannerRow = new QHBoxLayout(bannerHolder);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->setSpacing(0);
    banner = LoginWindow::addCoverImage(this, radius);
    banner->setObjectName(QStringLiteral("coverImage"));
    bannerRow->addWidget(banner);

    // The entry row is built in a holder parented to the page, so it is laid out like every other
    // row; both its button and its icon call openDropDown.
    const ChoiceRow entry =
        choiceRow(new QWidget(this), "enterpriseButton", "expandIcon", &AccountSelectWindow::openDropDown);
    enterpriseButton = entry.button;

    line = new QWidget(this);
    auto* lineRow = new QHBoxLayout(line);
    lineRow->setContentsMargins(0, 0, 0, 0);
    lineRow->setSpacing(0);
    auto* divider = new ImageView(line);
    // Both the divider and the enter button are the page width less the two 40 px side margins,
    // e.g. 420 - 80 = 340 px on a 420 px page.
    divider->setFixedSize(width() - 2 * margin, 1);
    divider->setBackgroudColor(lineColor);
    divider->setClickable(false);
    lineRow->addWidget(divider);

    auto* enterHolder = new QWidget(this);
    auto* enterRow = new QHBoxLayout(enterHolder);
    enterRow->setContentsMargins(0, 5, 0, 0);
    enterRow->setSpacing(0);
    auto* enterButton = new ImageView(enterHolder);
    enterButton->setObjectName(QStringLiteral("enterButton"));
    enterButton->setFixedSize(width() - 2 * margin, kEnterHeight);
    enterButton->setBackgroudColor(Look::color(Look::kSecondaryButton));
    enterButton->setLabelFromTrKey("login");
    enterButton->setClipRadius(5);
    enterButton->setFontColor(Look::color(Look::kOnBrandText));
    enterButton->setLabelFont(font);
    enterButton->setOnClickListener(this);
    enterRow->addWidget(enterButton);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bannerHolder);
    column->addSpacing(19);
    column->addWidget(entry.row);
    column->addWidget(line);
    column->addSpacing(12);
    column->addSpacing(15);
    column->addWidget(enterHolder);
    setLayout(column);
    column->addStretch();

    // Under the main window's top bar: no click reaches it.
    auto* hiddenArea = new QWidget(this);
    hiddenArea->resize(100, 30);
    auto* hiddenView = new ImageView(hiddenArea);
    hiddenView->resize(100, 30);
    // The view's only job is switching the main window to the QR-code page; without a main window
    // set, a click does nothing.
    hiddenView->setOnClickFunListener([this](const ImageView*, const QMouseEvent*) {
        if (mainWindow != nullptr) {
            mainWindow->setShowMode(ShowModeQrCode);
        }
    });

    toast = new ToastWidget(this);
}

AccountSelectWindow::~AccountSelectWindow()
{
    // The drop-down is created without a page parent and its click callback uses this page, so an
    // open one is dismissed before the page goes.
    if (pop) {
        pop->dismiss();
    }
}

ProgressDialog* AccountSelectWindow::progressDialog() const
{
    return progress;
}

ExpandListPop* AccountSelectWindow::dropDown() const
{
    return pop;
}

QString AccountSelectWindow::entryText(const RMCConnectInfo& entry)
{
    // Entry "A1" with remark "Office" reads "A1(Office)"; an empty remark still leaves the
    // brackets, "A1()".
    return QString::fromStdString(entry.connectId) + "(" + QString::fromStdString(entry.connectRemark) + ")";
}

void AccountSelectWindow::setData(const std::string& userId, const std::vector<RMCConnectInfo>& list)
{
    uid = userId;
    connectList = list;
    // Every new list starts on entry 0; an empty list leaves the button blank, and a later press
    // of enter then only shows kNoEntryText.
    selectedEnterprise = 0;
    enterpriseButton->setText(connectList.empty() ? QString() : entryText(connectList.front()), true);
}

void AccountSelectWindow::openDropDown()
{
    // The list opens at the divider below the entry row, so it drops from under the row.
    const QPoint position = FormParts::screenPosition(line);
    // Only one drop-down exists at a time: an open one is dismissed before the new one replaces
    // the pointer.
    if (pop) {
        pop->dismiss();
    }
    pop = new ExpandListPop(kListWidth);
    pop->setItemPadding(15, 0, 15, 0);
    QList<QString> texts;
    // Items are added in list order, so the index a pick reports is the index into connectList.
    for (const RMCConnectInfo& entry : connectList) {
        texts.append(entryText(entry));
    }
    pop->setItems(texts, {});
    pop->setOnItemClickCallback([this](const QString& text, int index) {
        enterpriseButton->setText(text, true);
        selectedEnterprise = index;
        // pop is a QPointer, so the check holds even if the list was already dismissed.
        if (pop) {
            pop->dismiss();
        }
    });
    pop->showPop(position.x() + margin - 15, position.y());
}

AccountSelectWindow::ChoiceRow AccountSelectWindow::choiceRow(QWidget* row, const char* buttonName,
                                                              const char* iconName, void (AccountSelectWindow::*open)())
{
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(margin, 0, margin, 0);
    box->setSpacing(0);
    // With this constraint the row is never laid out larger than its maximum size.
    box->setSizeConstraint(QLayout::SetMaximumSize);
    auto* button = new AdjustLengthPushButton(row);
    button->setObjectName(QString::fromLatin1(buttonName));
    button->setStyleSheet(QStringLiteral("color:%1;").arg(Look::css(Look::kSecondaryText)));
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::WindowText, textColor);
    button->setPalette(palette);
    button->setFixedHeight(kButtonHeight);
    button->setAttribute(Qt::WA_MacShowFocusRect, false);
    auto* icon = FormParts::expandIconButton(row);
    icon->setObjectName(QString::fromLatin1(iconName));
    icon->setTag(this);
    box->addWidget(button);
    box->addWidget(icon);
    // Both the button and the icon are wired to the same member, so either click opens the same
    // drop-down.
    connect(button, &ClickedLabel::clicked, this, open);
    connect(icon, &ImageView::clicked, this, open);
    return {row, button};
}

QString AccountSelectWindow::getAccLabelText(const AccountData* account)
{
    if (account == nullptr) {
        return QString();
    }
    return QString::fromStdString(account->acctname) + "-" + QString::fromStdString(account->productname);
}

QWidget* AccountSelectWindow::accSelectItems(const AccountData* account)
{
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("accSelectRow"));
    const ChoiceRow choice = choiceRow(row, "accSelectButton", "accSelectIcon", &AccountSelectWindow::showAccInfos);
    // On a 420 px page the button is 420 - 80 - 35 = 305 px, leaving room for the 35 px icon
    // inside the margins.
    choice.button->setFixedWidth(width() - 2 * margin - kIconSide);
    choice.button->setText(getAccLabelText(account), true);
    // Stored as QPointers: if the caller deletes the row, showAccInfos and the pick callback see
    // null instead of a dangling pointer.
    accRow = row;
    accButton = choice.button;
    return row;
}

void AccountSelectWindow::showAccInfos()
{
    // Guards the connectList index below; with an empty list or an out-of-range index it only logs
    // and opens nothing.
    if (selectedEnterprise < 0 || size_t(selectedEnterprise) >= connectList.size()) {
        CommonLog::instance()->log(WARN, "AccountSelectWindow", "account-set list asked with %d remote desktops",
                                   int(connectList.size()));
        return;
    }
    if (pop) {
        pop->dismiss();
    }
    pop = new ExpandListPop(kListWidth);
    pop->setItemPadding(15, 0, 15, 0);
    // The list has a single item, the chosen entry's connect id, so the index a pick reports is
    // not needed.
    pop->setItems({QString::fromStdString(connectList[size_t(selectedEnterprise)].connectId)}, {});
    pop->setOnItemClickCallback([this](const QString& text, int) {
        if (accButton) {
            accButton->setText(text, true);
        }
        if (pop) {
            pop->dismiss();
        }
    });
    // Under the row, as the entry list opens under the entry row.
    const QPoint position = accRow ? FormParts::screenPosition(accRow) + QPoint(0, accRow->height()) : QPoint();
    pop->showPop(position.x() + margin - 15, position.y());
}

void AccountSelectWindow::onClick(ImageView*, QMouseEvent*)
{
    // Only a list the QR-code road could hand over empty gets here.
    if (selectedEnterprise < 0 || size_t(selectedEnterprise) >= connectList.size()) {
        CommonLog::instance()->log(WARN, "AccountSelectWindow", "enter pressed with %d remote desktops, entry %d",
                                   int(connectList.size()), selectedEnterprise);
        toast->showMesssage(QString::fromUtf8(kNoEntryText));
        return;
    }
    // The overlay covers the page; a press that still gets through (the
    // keyboard) waits for the attempt under way.
    if (progress) {
        return;
    }
    // The overlay is parented to the page and its pointer is a QPointer, so progress turns null
    // once it deletes itself.
    progress = new ProgressDialog(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRadius(radius);
    progress->showDialog(QStringLiteral("进入中.."));
    // Cleared before the attempt starts because its callback may run before enterPriCloud returns
    // and set it.
    attemptConnected = false;
    // The previous attempt goes first: its outcome never arrives.
    attempt.reset();
    attempt = std::make_unique<RdpManager>();
    // The entry and uid are passed as they stand now; a later setData does not change the attempt
    // under way.
    attempt->enterPriCloud(connectList[size_t(selectedEnterprise)], uid,
                           [this](ReponseResult<RdpConnectResult>& result) { onOutcome(result); });
}

void AccountSelectWindow::onOutcome(ReponseResult<RdpConnectResult>& result)
{
    // The attempt stays until the next press or close: its callback runs
    // inside it.
    if (progress) {
        // Cleared first, on success and failure alike, so the next press of enter can start
        // another attempt.
        progress->dismiss();
    }
    progress = nullptr;
    // Success needs all three: the request succeeded, the session connected and the engine
    // reported an outcome; anything else falls through to the toast.
    const RdpConnectResult outcome = result.getData();
    if (result.isSuc() && outcome.connected && outcome.engineOutcome) {
        attemptConnected = true;
        if (mainWindow != nullptr) {
            mainWindow->closeMainWindow();
        }
        return;
    }
    // When the request succeeded but did not connect, the outcome's message is shown; when the
    // request failed, its error text is shown.
    showFailure(result.isSuc() ? outcome.message : result.getErrMsg());
}

void AccountSelectWindow::showFailure(const std::string& message)
{
    // An engine event without text or a garbled reply still gets a word.
    toast->showMesssage(message.empty() ? QString::fromUtf8(kFallbackFailureText) : QString::fromStdString(message));
}

void AccountSelectWindow::closeEvent(QCloseEvent* event)
{
    // Receives the attempt and whether it connected, so a connected session is told apart from one
    // still pending.
    UnconnectedAttempt::end(attempt, attemptConnected);
    // The null check lets the page be closed by a direct call with no event.
    if (event != nullptr) {
        QWidget::closeEvent(event);
    }
}

void AccountSelectWindow::setRadius(int cornerRadius)
{
    radius = cornerRadius;
    // A temporary cover label is built only for its pixmap; the unique_ptr deletes it when the
    // call returns, and the existing banner stays in the layout.
    const std::unique_ptr<QLabel> rebuilt(LoginWindow::addCoverImage(this, radius));
    banner->setPixmap(rebuilt->pixmap(Qt::ReturnByValue));
}
