// The login page: the cover banner and the mode icon, the rows of its two
// halves, their history drop-downs, the input checks in front of the two
// sign-in roads, and the roads themselves, which the login actions run
// (made on the first submission, when the page knows its main window).
#include "windows/login/LoginWindow.h"

#include "foundation/data/CLoginHistories.h"
#include "foundation/gui/AppUtils.h"
#include "foundation/settings/CAppSetting.h"
#include "foundation/urls/CppUrls.h"
#include "widgets/button/ImageView.h"
#include "widgets/input/ClickedLabel.h"
#include "widgets/input/QMLineEdit.h"
#include "widgets/look/Look.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/common/FormParts.h"
#include "windows/login/LoginActions.h"
#include "windows/login/PasswordPlaceholder.h"
#include "windows/login/QMCheckBox.h"
#include "windows/main/MainWindow.h"
#include "windows/select/AccountSelectWindow.h"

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
    // The ratio comes from the primary screen, so the banner and icon are sized for that screen,
    // not for whichever screen later shows the page.
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

QPixmap modeIconPicture(int mode)
{
    // Mode 0 gets the first picture and every other value the second. changedLoginMode calls this
    // on each toggle.
    return QPixmap(mode == 0 ? ":/images/verkey_login.png" : ":/images/verpwd_login.png");
}

// The newest entry's first field, when there is one.
QString newestEntry(const std::vector<std::vector<std::string>>& entries)
{
    // An empty store, or a newest entry without fields, yields an empty string; front() is only
    // reached when both levels have an element.
    if (entries.empty() || entries.front().empty()) {
        return QString();
    }
    return QString::fromStdString(entries.front().front());
}

} // namespace

LoginWindow::LoginWindow(QWidget* parent, const QSize& size, int radius) : QWidget(parent), radius(radius)
{
    // The banner scale, the separators and the login buttons all derive their widths from width(),
    // so the fixed size must be set before they are built.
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
    // The size is kept in device pixels of the scaled picture. The icon placement below divides it
    // by the screen ratio to get page coordinates.
    bannerSize = banner->pixmap(Qt::ReturnByValue).size();
    bannerRow->addWidget(banner);
    mainBox->addWidget(bannerContainer);
    mainBox->addSpacing(9);

    // Both halves are built before changedLoginMode runs at the end, since it shows one half and
    // hides the other.
    initAccPawLoginWidget();
    initCerLoginWidget();
    mainBox->addWidget(accPawLoginWidget);
    mainBox->addWidget(cerLoginWidget);
    mainBox->addStretch();

    // The content widget fills the whole page and carries the layout, so the mode icon can be
    // placed over it by geometry, outside the layout.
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
    // For example, a banner of 600 by 258 device pixels at ratio 1.5 is 400 by 172 on the page, so
    // a 40-pixel-wide icon sits at x 360, y 172.
    loginTypeIcon->setGeometry(int(bannerSize.width() / r - picture.width()), int(bannerSize.height() / r),
                               picture.width(), picture.height());
    loginTypeIcon->setOnClickFunListener([this](const ImageView*, const QMouseEvent*) {
        // The mode flips between 0 (the account half) and 1 (the connection ID half). The new
        // value is not written back to the settings here.
        cerLoginMode = cerLoginMode == 0 ? 1 : 0;
        changedLoginMode(cerLoginMode);
    });

    // The toast is created after content, so as the later child it is drawn above the page's
    // content.
    toast = new ToastWidget(this);
    toast->setObjectName("toast");

    // The start mode comes from the stored setting and replaces the mode-0 picture set above.
    cerLoginMode = g_cappSetting->isCerLoginMode() ? 1 : 0;
    changedLoginMode(cerLoginMode);
}

LoginWindow::~LoginWindow() = default;

QLabel* LoginWindow::addCoverImage(QWidget* parent, int radius)
{
    const QPixmap source(":/images/login_banner.png");
    const qreal r = primaryRatio();
    // Scaling to a height of 1 while expanding keeps the aspect ratio and makes the width exactly
    // the page width in device pixels. For example, a 1000 by 500 source on a 400-wide page at
    // ratio 1.5 becomes 600 by 300.
    QPixmap scaled = source.scaled(int(parent->width() * r), 1, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
    scaled.setDevicePixelRatio(r);
    // The cut is seven percent of the scaled height: 21 for a height of 300, giving a result 600
    // by 258.
    const int cut = int(scaled.height() * 0.07);

    QPixmap result(scaled.width(), scaled.height() - 2 * cut);
    result.fill(Qt::transparent);
    // The result carries the screen ratio, so the painter's coordinates below are in page units,
    // not device pixels.
    result.setDevicePixelRatio(r);
    QPainter painter(&result);
    painter.setPen(Qt::NoPen);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Taller than the cropped picture: only the top corners come out round.
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, parent->width(), scaled.height()), radius, radius);
    painter.setClipPath(rounded);
    // The picture is shifted up by cut / 2 page units, and the result's shorter height trims the
    // rest from the bottom.
    painter.drawPixmap(0, -(cut / 2), scaled);

    QPixmap mask(scaled.size());
    mask.setDevicePixelRatio(r);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.setPen(Qt::NoPen);
        maskPainter.setBrush(Look::color(Look::kOpaqueMask));
        // The mask covers the same rounded rectangle as the clip, painted in the mask colour.
        maskPainter.drawRoundedRect(QRectF(0, 0, parent->width(), scaled.height()), radius, radius);
    }
    // DestinationIn keeps each banner pixel only as far as the mask is opaque there, multiplying
    // the banner's alpha by the mask's.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawPixmap(0, 0, mask);
    // The painter must be ended before the pixmap is handed to the label, since until then it
    // still paints into result.
    painter.end();

    auto* label = new QLabel();
    // The label is returned without a parent; the caller's layout adopts it.
    label->setPixmap(result);
    return label;
}

void LoginWindow::changedLoginMode(int mode)
{
    // The icon picture is reloaded on every call. Mode 1 shows only the connection ID half and
    // mode 0 only the account half.
    loginTypeIcon->setPixMapSrc(modeIconPicture(mode));
    cerLoginWidget->setVisible(mode == 1);
    accPawLoginWidget->setVisible(mode == 0);
}

void LoginWindow::setRadius(int value)
{
    radius = value;
    // The old banner is looked up before the new one exists and is named, so the lookup finds the
    // previous label, if there is one.
    auto* old = bannerContainer->findChild<QLabel*>("coverImage");
    QLabel* banner = addCoverImage(this, radius);
    if (old != nullptr) {
        bannerContainer->layout()->removeWidget(old);
        // It is unparented first so it leaves the container at once; deleteLater then frees it
        // when control returns to the event loop.
        old->setParent(nullptr);
        old->deleteLater();
    }
    bannerContainer->layout()->addWidget(banner);
    banner->setObjectName("coverImage");
    bannerSize = banner->pixmap(Qt::ReturnByValue).size();
}

QWidget* LoginWindow::inputRow()
{
    auto* row = new QWidget();
    auto* box = new QHBoxLayout(row);
    // Margins of contentMargin on both sides match the separators and buttons, which are twice
    // that margin narrower than the page.
    box->setContentsMargins(contentMargin, 0, contentMargin, 0);
    box->setSizeConstraint(QLayout::SetMaximumSize);
    box->setSpacing(0);
    return row;
}

QWidget* LoginWindow::historyEditLine(QWidget*, const QString& placeholder, HistoryProvider provider,
                                      HistoryDeleter deleter, HistoryPick pick)
{
    QWidget* row = inputRow();
    QMLineEdit* edit = FormParts::inputBox(row, font);
    // The box is named so callers can fetch it back from the row with findChild. The name only
    // needs to be unique within one row.
    edit->setObjectName("edit");
    edit->setPlaceholderText(placeholder);
    row->layout()->addWidget(edit);
    ImageView* expand = comIconBtn(QStringLiteral(":/images/expand_more.svg"));
    expand->setObjectName("expand");
    row->layout()->addWidget(expand);
    // Provider, deleter and pick are copied into the handler, so the drop-down reads the store
    // afresh on every click.
    expand->setOnClickFunListener([this, edit, provider, deleter, pick](const ImageView*, const QMouseEvent*) {
        showHistory(edit, provider, deleter, pick);
    });
    return row;
}

QWidget* LoginWindow::line(QWidget* parent)
{
    auto* holder = new QWidget();
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* separator = new ImageView();
    separator->setFixedSize(parent->width() - 2 * contentMargin, 1);
    separator->setBackgroudColor(lineColor);
    box->addWidget(separator);
    return holder;
}

QWidget* LoginWindow::pwdEditLine(QWidget*)
{
    QWidget* row = inputRow();
    // pwdEdit is assigned here, so this must run before anything that reads it, such as the
    // placeholder helper below.
    pwdEdit = FormParts::inputBox(row, font);
    pwdEdit->setObjectName("pwdEdit");
    pwdEdit->setEchoMode(QLineEdit::Password);
    pwdEdit->setPlaceholderTextFromTr(QObject::tr("pl_input_pwd"), "pl_input_pwd");
    auto* box = static_cast<QHBoxLayout*>(row->layout());
    box->addWidget(pwdEdit, 1);
    box->addSpacing(3);
    // Held down it shows the password in plain text. The row never places
    // it: it stays hidden and no user action reaches it.
    pwdRevealButton = new ImageView(row);
    pwdRevealButton->setObjectName("pwdRevealBtn");
    pwdRevealButton->setFixedSize(25, 25);
    pwdRevealButton->setPadding(3, 3, 3, 3);
    pwdRevealButton->setRadius(100);
    pwdRevealButton->waveCenter(true);
    pwdRevealButton->hide();
    connect(pwdRevealButton, &ImageView::mouseEvent, this, [this](int code) {
        if (code == 1) {
            pwdEdit->setEchoMode(QLineEdit::Normal);
        } else if (code == 3) {
            pwdEdit->setEchoMode(QLineEdit::Password);
        }
    });
    // The helper is made only after pwdEdit exists, and before the account box's textChanged
    // connection that forwards into it.
    passwordPlaceholder = std::make_unique<PasswordPlaceholder>(pwdEdit);
    // Every text change is forwarded, including the fill done by showForNewestAccount below, since
    // this connection is made first.
    connect(pwdEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { passwordPlaceholder->passwordChanged(text); });
    // Only the main Return key; the keypad's Enter is not a submission.
    connect(pwdEdit, &QMLineEdit::onKeyDown, this, [this](int key) {
        if (key == Qt::Key_Return) {
            // onClick ignores its null arguments and runs the same checks as the button.
            onClick(nullptr, nullptr);
        }
    });
    // By this point initAccPawLoginWidget has already put the newest account into accountEdit.
    passwordPlaceholder->showForNewestAccount();
    return row;
}

QWidget* LoginWindow::verCodeLay(QWidget*)
{
    QWidget* row = inputRow();
    connPassEdit = FormParts::inputBox(row, font);
    connPassEdit->setObjectName("connPassEdit");
    connPassEdit->setEchoMode(QLineEdit::Password);
    connPassEdit->setPlaceholderText("请输入连接口令");
    static_cast<QHBoxLayout*>(row->layout())->addWidget(connPassEdit, 1);
    return row;
}

QWidget* LoginWindow::checks(QWidget*)
{
    auto* row = new QWidget();
    auto* box = new QHBoxLayout(row);
    box->setAlignment(Qt::AlignLeft);
    // The left inset is contentMargin plus 2 and the top inset 3. The right inset comes from the
    // two spacings at the end.
    box->setContentsMargins(contentMargin + 2, 3, 0, 0);

    rememberBox = new QMCheckBox(row);
    rememberBox->setObjectName("rememberBox");
    rememberBox->setTextFromTr(QObject::tr("remember_password"), "remember_password");
    rememberBox->setContentsMargins(0, 0, 0, 0);
    rememberBox->setChecked(g_cappSetting->isRememberPaw());
    rememberBox->setFont(FormParts::linkFont());
    rememberBox->setStyleSheet(QStringLiteral("QCheckBox {color : %1;background-color:%2;}")
                                   .arg(Look::css(Look::kFormText), Look::css(Look::kWhite)));
    // Stored at once, before any login.
    connect(rememberBox, &QCheckBox::stateChanged, this,
            [](int state) { g_cappSetting->setRememberPaw(state == Qt::Checked); });
    box->addWidget(rememberBox);
    box->addStretch();

    auto* forgot = new ClickedLabel(row);
    forgot->setObjectName("forgetPwdLabel");
    forgot->setText("忘记密码");
    forgot->setFont(FormParts::linkFont());
    forgot->setStyleSheet(FormParts::linkStyle(Look::kLinkGrey, Look::kSecondaryText));
    connect(forgot, &ClickedLabel::clicked, this, [] { AppUtils::openUrlByDefaultBrower(CppUrls::getUrlModifyPaw()); });
    box->addWidget(forgot);
    box->addSpacing(3);
    box->addSpacing(contentMargin);
    return row;
}

QWidget* LoginWindow::toPwdLoginLay(QWidget*)
{
    auto* row = new QWidget();
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, contentMargin, 0);
    box->addStretch();
    auto* link = new ClickedLabel(row);
    link->setObjectName("toPwdLoginLabel");
    link->setText("密码登录");
    link->setFont(FormParts::linkFont());
    link->setStyleSheet(FormParts::linkStyle(Look::kLinkGrey, Look::kSecondaryText));
    // Back to the account half; the page's mode stays as it was.
    connect(link, &ClickedLabel::clicked, this, [this] {
        // The halves are toggled directly, not through changedLoginMode, so cerLoginMode and the
        // icon picture stay as they were. The next icon click flips from that value.
        cerLoginWidget->setVisible(false);
        accPawLoginWidget->setVisible(true);
    });
    box->addWidget(link);
    return row;
}

QWidget* LoginWindow::loginBtn(QWidget* parent, ClickFunction click)
{
    auto* row = new QWidget();
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 5, 0, 0);
    box->setSpacing(0);
    auto* button = new ImageView();
    button->setFixedSize(parent->width() - 2 * contentMargin, 31);
    button->setBackgroudColor(Look::color(Look::kLoginButton));
    button->setLabel(QObject::tr("login"), "login");
    button->setClipRadius(5);
    button->setFontColor(Look::color(Look::kOnBrandText));
    button->setLabelFont(font);
    button->setOnClickFunListener(std::move(click));
    box->addWidget(button, 0, Qt::AlignCenter);
    return row;
}

ImageView* LoginWindow::comIconBtn(const QString& svgPath)
{
    ImageView* button = FormParts::iconButton(nullptr, svgPath);
    button->setTag(this);
    return button;
}

void LoginWindow::initAccPawLoginWidget()
{
    accPawLoginWidget = new QWidget();
    accPawLoginWidget->setObjectName("accPawLoginWidget");
    auto* box = new QVBoxLayout(accPawLoginWidget);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    auto* registerRow = new QHBoxLayout();
    registerRow->setSpacing(0);
    registerRow->setContentsMargins(0, 0, contentMargin + 5, 0);
    auto* registerLink = new ClickedLabel();
    registerLink->setObjectName("registerLabel");
    registerLink->setText("立即注册");
    registerLink->setFont(FormParts::linkFont());
    registerLink->setStyleSheet(FormParts::linkStyle(Look::kLinkBlue, Look::kLinkBlueHover));
    connect(registerLink, &ClickedLabel::clicked, this,
            [] { AppUtils::openUrlByDefaultBrower(CppUrls::getUrlRegister()); });
    registerRow->addWidget(registerLink, 0, Qt::AlignRight);
    // This gives the register row the largest stretch factor in this box.
    box->addLayout(registerRow, 2);

    CLoginHistories* histories = g_cappSetting->getLoginHistoryManager();
    QWidget* accountRow = historyEditLine(
        this, "请输入塔维云账号", [histories] { return histories->getPubCloudAcc(); },
        [this](int index) { deleteAccount(index); },
        [this](ExpandListPop* pop, const QString& text, int index) { onItemClick(pop, text, index); });
    accountRow->setObjectName("accountRow");
    accountEdit = accountRow->findChild<QLineEdit*>("edit");
    // The box is filled before pwdEditLine runs and before textChanged is connected. The newest
    // account is therefore in place when the password row builds its placeholder, and this fill is
    // forwarded nowhere.
    accountEdit->setText(newestEntry(histories->getPubCloudAcc()));
    box->addWidget(accountRow);
    box->addWidget(line(this));
    box->addSpacing(9);
    // This builds pwdEdit and the placeholder helper that the account box's connection, made at
    // the end of this method, forwards into.
    box->addWidget(pwdEditLine(this));
    box->addSpacing(2);
    box->addWidget(line(this));

    auto* rememberHolder = new QWidget();
    rememberHolder->setFixedHeight(37);
    auto* holderBox = new QVBoxLayout(rememberHolder);
    holderBox->setContentsMargins(0, 0, 0, 0);
    holderBox->setSpacing(0);
    holderBox->addWidget(checks(this));
    box->addWidget(rememberHolder);
    box->addSpacing(3);
    QWidget* button = loginBtn(this, [this](const ImageView* view, const QMouseEvent* event) { onClick(view, event); });
    button->findChild<ImageView*>()->setObjectName("accountLoginBtn");
    box->addWidget(button);
    box->addStretch();
    // Built with the half but never placed in it: hidden, out of every road.
    toPwdLoginRow = toPwdLoginLay(this);
    toPwdLoginRow->setObjectName("toPwdLoginRow");
    toPwdLoginRow->setParent(accPawLoginWidget);
    toPwdLoginRow->hide();

    // After the password box is filled, so the start state stays as built.
    connect(accountEdit, &QLineEdit::textChanged, this,
            [this](const QString& account) { passwordPlaceholder->accountChanged(account); });
}

void LoginWindow::initCerLoginWidget()
{
    cerLoginWidget = new QWidget();
    cerLoginWidget->setObjectName("cerLoginWidget");
    auto* box = new QVBoxLayout(cerLoginWidget);
    box->setSpacing(0);
    box->setContentsMargins(0, 14, 0, 0);

    CLoginHistories* histories = g_cappSetting->getLoginHistoryManager();
    QWidget* idRow = historyEditLine(
        this, "请输入连接ID", [histories] { return histories->getCerLoginAcc(); },
        [this](int index) { deleteConnectionId(index); },
        [this](ExpandListPop* pop, const QString& text, int index) { onCerItemClick(pop, text, index); });
    idRow->setObjectName("connIdRow");
    connIdEdit = idRow->findChild<QLineEdit*>("edit");
    connIdEdit->setText(newestEntry(histories->getCerLoginAcc()));
    box->addWidget(idRow);
    box->addWidget(line(this));
    box->addSpacing(15);
    box->addWidget(verCodeLay(this));
    box->addSpacing(2);
    box->addWidget(line(this));
    box->addSpacing(23);
    QWidget* button =
        loginBtn(this, [this](const ImageView* view, const QMouseEvent* event) { onCerLoginClick(view, event); });
    button->findChild<ImageView*>()->setObjectName("cerLoginBtn");
    box->addWidget(button);
}

void LoginWindow::showHistory(QLineEdit* box, const HistoryProvider& provider, const HistoryDeleter& deleter,
                              const HistoryPick& pick)
{
    // The store is read once per opening and the rows show that snapshot; a delete reads the store
    // again.
    const auto entries = provider();
    if (entries.empty()) {
        toast->showMesssage("没有登录记录！");
        return;
    }
    const QPoint corner = box->mapToGlobal(QPoint(0, 0));
    auto* pop = new ExpandListPop(329);
    pop->setObjectName("historyPop");
    pop->setItemPadding(12, 0, 12, 0);
    QList<QString> texts;
    QList<ExMenuButtonInfo> buttons;
    for (const auto& entry : entries) {
        // Each entry becomes one row whose text is the entry's first field, or empty for an entry
        // with no fields. Every row gets a clear button.
        texts.append(entry.empty() ? QString() : QString::fromStdString(entry.front()));
        buttons.append(ExMenuButtonInfo::clearButton());
    }
    pop->setItems(texts, buttons);
    pop->setOnItemClickCallback([pop, pick](const QString& text, int index) { pick(pop, text, index); });
    // The pop-up closes itself after its last row.
    connect(pop, &ExpandListPop::itemMenuClick, this, [pop, deleter](int index) {
        // The store delete runs first and looks up the same index, since the rows follow the
        // provider's order. Only then does the row leave the list.
        deleter(index);
        pop->removeItem(index);
    });
    // The drop-down opens 5 pixels below the box's lower edge, at its left side, in screen
    // coordinates from mapToGlobal.
    pop->showPop(corner.x(), corner.y() + box->height() + 5);
}

// The entry is looked up by its position in a fresh read of the store; a row
// the store no longer has deletes nothing.
void LoginWindow::deleteAccount(int index)
{
    CLoginHistories* histories = g_cappSetting->getLoginHistoryManager();
    const auto entries = histories->getPubCloudAcc();
    // An index outside the fresh read, or an entry without fields, returns before anything is
    // deleted.
    if (index < 0 || index >= int(entries.size()) || entries[index].empty()) {
        return;
    }
    // The entry is deleted by its first field, not by its position.
    histories->deletePubCloudAcc(entries[index].front());
    // The credential behind a shown placeholder may just have gone.
    passwordPlaceholder->accountChanged(accountEdit->text());
}

void LoginWindow::deleteConnectionId(int index)
{
    CLoginHistories* histories = g_cappSetting->getLoginHistoryManager();
    // This uses the same fresh read and bounds check as deleteAccount, without the placeholder
    // update, since the passphrase box has none.
    const auto entries = histories->getCerLoginAcc();
    if (index < 0 || index >= int(entries.size()) || entries[index].empty()) {
        return;
    }
    histories->deleteCerAcc(entries[index].front());
}

void LoginWindow::onCerItemClick(ExpandListPop* pop, const QString& text, int)
{
    pop->dismiss();
    connIdEdit->setText(text);
}

void LoginWindow::onItemClick(ExpandListPop* pop, const QString& text, int)
{
    pop->dismiss();
    // setText fires the account box's textChanged connection, which forwards to the placeholder
    // helper before showFor runs for the picked account.
    accountEdit->setText(text);
    passwordPlaceholder->showFor(text);
}

void LoginWindow::onClick(const ImageView*, const QMouseEvent*)
{
    // Both inputs are trimmed, so surrounding spaces never reach the sign-in. For example, a
    // password typed as "  abc " is sent as "abc".
    const QString account = accountEdit->text().trimmed();
    if (account.isEmpty()) {
        toast->showMesssage("请输入塔维云账号");
        return;
    }
    const QString password = pwdEdit->text().trimmed();
    if (password.isEmpty()) {
        toast->showMesssage("请输入密码");
        return;
    }
    signInWithAccount(account, password);
}

void LoginWindow::onCerLoginClick(const ImageView*, const QMouseEvent*)
{
    // The same order holds here: the ID first, then the passphrase, each trimmed, stopping with a
    // toast at the first empty one.
    const QString connectionId = connIdEdit->text().trimmed();
    if (connectionId.isEmpty()) {
        toast->showMesssage("请输入连接ID");
        return;
    }
    const QString passphrase = connPassEdit->text().trimmed();
    if (passphrase.isEmpty()) {
        toast->showMesssage("请输入连接口令");
        return;
    }
    connectWithConnectionId(connectionId, passphrase);
}

void LoginWindow::goSelectAccWindow(const LoginResult& login)
{
    // The login's uid and connection list go to the account-select window before the main window
    // switches to show it.
    mainWindow->getAccountSelectWindow()->setData(login.uid, login.connectList);
    mainWindow->setShowMode(ShowModeSelectAccount);
}

void LoginWindow::closeEvent(QCloseEvent*)
{
    cancelUnconnectedAttempt();
}

LoginActions& LoginWindow::loginActions()
{
    // The actions are built once, on the first submission, so mainWindow is read at that moment
    // rather than at construction.
    if (!actions) {
        LoginActions::Page page;
        page.widget = this;
        page.toast = toast;
        page.mainWindow = mainWindow;
        // These callbacks let the actions read the remember box, clear the password box and open
        // the account-select window without holding those widgets.
        page.rememberChecked = [this] { return rememberBox->isChecked(); };
        page.clearPassword = [this] { pwdEdit->clear(); };
        page.goSelectAccWindow = [this](const LoginResult& login) { goSelectAccWindow(login); };
        actions = std::make_unique<LoginActions>(page);
    }
    return *actions;
}

void LoginWindow::signInWithAccount(const QString& account, const QString& password)
{
    loginActions().signInWithAccount(account, password);
}

void LoginWindow::connectWithConnectionId(const QString& connectionId, const QString& passphrase)
{
    loginActions().connectWithConnectionId(connectionId, passphrase);
}

// The main window is closing: an attempt that has not connected ends.
void LoginWindow::cancelUnconnectedAttempt()
{
    if (actions) {
        actions->cancelUnconnectedAttempt();
    }
}
