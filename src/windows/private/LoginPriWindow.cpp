/*
 * Private-cloud login page. The constructor builds a banner, an address row with a history button,
 * a divider and a login button that starts disabled, then fills the box with the first stored
 * address. A login press refuses a second attempt and an address already connected, shows the
 * progress overlay, registers the page as a connect listener and calls connectionStart.
 * Engine-thread events pass through outcome, and only the attempt's first final event is posted to
 * the main thread. onCompletion stores the address, starts the remote desktop and closes the main
 * window; closeEvent destroys a handle that never connected.
 */
#include "windows/private/LoginPriWindow.h"

#include "app/session/RdpManager.h"
#include "app/session/RemoteDesktopManager.h"
#include "foundation/data/CLoginHistories.h"
#include "foundation/gui/WidgetUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/looper/MainThreadHandler.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/button/ImageView.h"
#include "widgets/dialog/ProgressDialog.h"
#include "widgets/input/QMLineEdit.h"
#include "widgets/look/Look.h"
#include "widgets/popup/ExMenuButtonInfo.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/common/FormParts.h"
#include "windows/login/LoginWindow.h"
#include "windows/main/MainWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Shown both when the registry already holds a private-cloud session for the address and when the
// start is refused.
const char kInUse[] = "该账号正在被使用";

// Each caller takes its own copy of the stored list, so row positions match the store as it is at
// that moment.
CLoginHistories* histories()
{
    return g_cappSetting->getLoginHistoryManager();
}


} // namespace

LoginPriWindow::LoginPriWindow(QWidget* parent, const QSize& size, int radius)
    : QWidget(parent),
      connectionStart([this](const std::string& address) { return startPrivateCloudConnection(address); })
{
    setFixedSize(size);
    font = FormParts::pageFont();

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    auto* bannerBox = new QVBoxLayout();
    bannerBox->setContentsMargins(0, 0, 0, 0);
    bannerBox->setSpacing(0);
    // The banner sits in a layout of its own; setRadius finds it there because replaceWidget
    // searches nested layouts by default.
    banner = LoginWindow::addCoverImage(this, radius);
    banner->setObjectName("coverImage");
    bannerBox->addWidget(banner);
    box->addLayout(bannerBox);

    box->addSpacing(7);
    // An empty label whose height follows the link font, so it works as a gap sized by that font.
    auto* spacer = new QLabel(this);
    spacer->setFont(FormParts::linkFont());
    box->addWidget(spacer);

    auto* addressRow = new QHBoxLayout();
    // The 50 px margin on both sides lines the box up with the divider, which is 420 - 2 * 50 =
    // 320 px wide at the 420 px page size, as wide as the login button.
    addressRow->setContentsMargins(margin, 0, margin, 0);
    addressRow->setSizeConstraint(QLayout::SetMaximumSize);
    addressRow->setSpacing(0);
    addressEdit = FormParts::inputBox(this, font);
    addressEdit->setObjectName("addressEdit");
    addressEdit->setPlaceholderTextFromTr("请输入QEV产品服务器地址/ID/授权码", "");
    auto* historyIcon = FormParts::expandIconButton(this);
    historyIcon->setObjectName("historyIcon");
    historyIcon->setTag(this);
    historyIcon->setOnClickFunListener([this](const ImageView*, const QMouseEvent*) { showHistory(); });
    addressRow->addWidget(addressEdit);
    addressRow->addWidget(historyIcon);
    box->addLayout(addressRow);

    auto* divider = new ImageView(this);
    divider->setObjectName("divider");
    divider->setFixedSize(size.width() - 2 * margin, 1);
    divider->setBackgroudColor(lineColor);
    line = divider;
    box->addWidget(divider, 0, Qt::AlignHCenter);

    box->addSpacing(16);
    auto* loginRow = new QHBoxLayout();
    loginRow->setContentsMargins(0, 5, 0, 0);
    loginRow->setSpacing(0);
    loginButton = new ImageView(this);
    loginButton->setObjectName("priLoginButton");
    loginButton->setFixedSize(320, 30);
    loginButton->setBackgroudColor(disabledColor);
    // loginColor mirrors the button background so that loginBackground() can report it.
    loginColor = disabledColor;
    loginButton->setClickColor(Look::color(Look::kPrivateLoginPressed));
    loginButton->setLabel(QObject::tr("login"), "login");
    loginButton->setClipRadius(5);
    loginButton->setFontColor(Look::color(Look::kOnBrandText));
    loginButton->setLabelFont(font);
    loginButton->setOnClickListener(this);
    // Disabled until onAddressChanged sees text.
    loginButton->setClickable(false);
    loginRow->addWidget(loginButton, 0, Qt::AlignHCenter);
    box->addLayout(loginRow);
    box->addStretch();

    auto* title = new QLabel("登录-私有云", this);
    title->setObjectName("priTitle");
    title->setGeometry(10, 5, 100, 40);
    QFont titleFont;
    titleFont.setPixelSize(Look::kPageTitleFontPixelSize);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color:%1;").arg(Look::css(Look::kWhite)));
    toast = new ToastWidget(this);
    toast->setObjectName("priToast");

    // Connected before the stored address is filled in, so filling it runs onAddressChanged and
    // enables the button.
    connect(addressEdit, &QLineEdit::textChanged, this, &LoginPriWindow::onAddressChanged);
    // Return, not the keypad's Enter, presses the button; an empty box does nothing.
    connect(addressEdit, &QMLineEdit::onKeyDown, this, [this](int key) {
        if (key == Qt::Key_Return && !addressEdit->text().isEmpty()) {
            onClick(loginButton, nullptr);
        }
    });

    // The first stored address is prefilled; with no history the box stays empty and the button
    // disabled.
    const std::vector<std::string> stored = histories()->getPrivCloudAcc();
    if (!stored.empty()) {
        addressEdit->setText(QString::fromStdString(stored.front()));
    }

    // Both handlers are children of the page; their task signals deliver posted values on the main
    // thread.
    toastHandler = new MainThreadHandler(this);
    completionHandler = new MainThreadHandler(this);
    connect(toastHandler, &MainThreadHandler::task, this,
            [this](const QVariant& text) { toast->showMesssage(text.toString()); });
    connect(completionHandler, &MainThreadHandler::task, this, &LoginPriWindow::onCompletion);
}

LoginPriWindow::~LoginPriWindow()
{
    // Stops the registry from calling back into a page that is being destroyed.
    unregister();
}

void LoginPriWindow::setRadius(int radius)
{
    QLabel* fresh = LoginWindow::addCoverImage(this, radius);
    fresh->setObjectName("coverImage");
    banner->parentWidget()->layout()->replaceWidget(banner, fresh);
    // deleteLater rather than delete, because the old banner may still be handling an event.
    banner->deleteLater();
    banner = fresh;
}

void LoginPriWindow::setConnectionStart(ConnectionStart start)
{
    connectionStart = std::move(start);
}

RemoteDesktopManager* LoginPriWindow::manager()
{
    // Resolved on first use, so a registry set through setRegistry before that is the one used.
    if (registry == nullptr) {
        registry = RemoteDesktopManager::getInstance();
    }
    return registry;
}

// The address is the connection ID; without a passphrase the platform
// decides whether it lets the connection in.
int LoginPriWindow::startPrivateCloudConnection(const std::string& address)
{
    RMCConnectInfo entry = RdpManager::connectionIdEntry(address, "");
    const TSize size = WidgetUtils::availableSize();
    // Kept in locals so that the c_str pointers stay valid for the whole call.
    const std::string deviceId = g_cappSetting->getDeviceId();
    const std::string sDiskPath = g_cappSetting->getSDiskPath();
    // outcome is handed to the registry, so events reported during this call can already be
    // matched to the new handle.
    return manager()->loginPrivateCloud(entry, deviceId.c_str(), sDiskPath.c_str(), size.width(), size.height(), true,
                                        address, &outcome);
}

void LoginPriWindow::onAddressChanged(const QString& text)
{
    // For example, clearing the box disables the button and greys it again.
    loginClickable = !text.isEmpty();
    loginColor = loginClickable ? enabledColor : disabledColor;
    loginButton->setClickable(loginClickable);
    loginButton->setBackgroudColor(loginColor);
}

void LoginPriWindow::showHistory()
{
    const std::vector<std::string> stored = histories()->getPrivCloudAcc();
    // With no history, a toast is shown and no pop-up opens.
    if (stored.empty()) {
        toast->showMesssage("没有登录记录!");
        return;
    }
    auto* pop = new ExpandListPop(330);
    pop->setObjectName("priHistoryPop");
    pop->setItemPadding(13, 0, 7, 0);
    QList<QString> texts;
    QList<ExMenuButtonInfo> buttons;
    // One clear button per address; a row index equals the address's position in stored.
    for (const std::string& address : stored) {
        texts.append(QString::fromStdString(address));
        buttons.append(ExMenuButtonInfo::clearButton());
    }
    pop->setItems(texts, buttons);
    pop->setItemClickListener(this);
    connect(pop, &ExpandListPop::itemMenuClick, this, [this, pop](int index) { deleteHistoryEntry(pop, index); });
    const QPoint at = FormParts::screenPosition(line);
    // The pop-up opens 45 px (margin - 5) right of the divider's screen position and 1 px below
    // it.
    pop->showPop(at.x() + margin - 5, at.y() + 1);
}

// The entry is looked up by its position in a fresh read of the store.
void LoginPriWindow::deleteHistoryEntry(ExpandListPop* pop, int index)
{
    const std::vector<std::string> stored = histories()->getPrivCloudAcc();
    // A position that is no longer in the store, for example after an entry was removed elsewhere,
    // is ignored.
    if (index < 0 || index >= int(stored.size())) {
        return;
    }
    histories()->deletePrivCloudAcc(stored[index]);
    // The pop-up deletes itself after its last row.
    pop->removeItem(index);
}

void LoginPriWindow::onItemClick(ExpandListPop* pop, QString& text, int)
{
    // Setting the text goes through onAddressChanged, so picking an entry enables the button.
    pop->dismiss();
    addressEdit->setText(text);
}

void LoginPriWindow::onClick(ImageView*, QMouseEvent*)
{
    // One attempt at a time: a second press (Return under the overlay)
    // would start a second connection and lose the first.
    if (busy()) {
        CommonLog::instance()->log(NOTICE, "LoginPriWindow", "a connection is running; this one is dropped");
        return;
    }
    const std::string address = addressEdit->text().toStdString();
    if (address.empty()) {
        return;
    }
    // Compares the typed address with the user of every private-cloud session the registry holds.
    for (const auto& entry : manager()->getConnectInfo()) {
        if (entry.second.type == RemoteConnectInfo::PrivateCloud && entry.second.user == address) {
            toast->showMesssage(kInUse);
            return;
        }
    }
    // Clears any overlay still referenced before a new one is made.
    dismissProgress();
    progress = new ProgressDialog(this);
    progress->setObjectName("priProgress");
    progress->setRadius(g_cappSetting->getWindowRadius());
    progress->showDialog("登录中..");
    if (mainWindow != nullptr) {
        mainWindow->setWindowExFunButtonClickable(false);
    }

    // Events of the new handle are taken only once it is known (the registry
    // names it inside the connect call) and only until the first final one.
    outcome.restart();
    // The listener is added before the connection is started, so events reported inside
    // connectionStart reach the page; registered lets unregister remove it only once.
    manager()->addConnectListener(this);
    registered = true;
    const int code = connectionStart(address);
    // A handle of 0 or more is kept, and the overlay stays until onCompletion runs.
    if (code >= 0) {
        outcome.setHandle(code);
        return;
    }
    // A refused start leaves nothing to wait for: the page stops listening,
    // so the registry's later reports for handle -1 do not reach it.
    CommonLog::instance()->log(ERROR, "LoginPriWindow", "private-cloud connection start refused");
    unregister();
    toast->showMesssage(kInUse);
    dismissProgress();
    if (mainWindow != nullptr) {
        mainWindow->setWindowExFunButtonClickable(true);
    }
}

void LoginPriWindow::statusChanged(RdpRemoteConnectInfo& info)
{
    // take accepts only the first final event of the current handle; anything else returns here
    // without posting.
    if (!outcome.take(info)) {
        return;
    }
    manager()->removeConnectListener(this);
    // The engine's text is shown only on failure.
    if (info.connStatus != CLI_STATUS_CONNECTED) {
        toastHandler->addTaskToThread(QString::fromStdString(info.text));
    }
    // Posted as a bool inside a QVariant; onCompletion reads it with toBool.
    completionHandler->addTaskToThread(info.connStatus == CLI_STATUS_CONNECTED);
}

void LoginPriWindow::onCompletion(const QVariant& connected)
{
    // Runs on the main thread for success and for failure alike, so the main window's button and
    // the overlay always come back.
    if (mainWindow != nullptr) {
        mainWindow->setWindowExFunButtonClickable(true);
    }
    dismissProgress();
    registered = false; // the listener removed itself with the final event
    if (!connected.toBool()) {
        return;
    }
    histories()->addPricloudLoginAccIfNoExist(addressEdit->text().toStdString());
    // Set before the main window closes, so the closeEvent that may follow leaves the connected
    // handle alone.
    completed = true;
    manager()->startRemoteDesktop(outcome.handle());
    unregister();
    if (mainWindow != nullptr) {
        mainWindow->closeMainWindow();
    }
}

void LoginPriWindow::closeEvent(QCloseEvent*)
{
    unregister();
    const int code = outcome.handle();
    // Only an attempt that has a handle and has not completed is destroyed; after a refused start
    // the handle is -1 and nothing is done.
    if (!completed && code >= 0) {
        manager()->destroyRdpCode(code);
        // The handle is gone; a second close must not close it again, and
        // nothing is waited for any more.
        outcome.restart();
        dismissProgress();
    }
}

void LoginPriWindow::unregister()
{
    // Makes unregister callable from the destructor, closeEvent and a refused start without
    // removing the listener twice.
    if (!registered) {
        return;
    }
    registered = false;
    manager()->removeConnectListener(this);
}

void LoginPriWindow::dismissProgress()
{
    if (progress != nullptr) {
        progress->dismiss();
        // Nulling the pointer makes busy() false, which lets the next login press through.
        progress = nullptr;
    }
}
