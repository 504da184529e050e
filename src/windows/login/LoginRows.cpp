// The login page's rows and its two halves.
#include "foundation/data/CLoginHistories.h"
#include "foundation/gui/AppUtils.h"
#include "foundation/settings/CAppSetting.h"
#include "foundation/settings/CppUrls.h"
#include "widgets/button/ImageView.h"
#include "widgets/input/ClickedLabel.h"
#include "widgets/input/QMLineEdit.h"
#include "widgets/look/Look.h"
#include "windows/common/FormParts.h"
#include "windows/login/LoginWindow.h"
#include "windows/login/QMCheckBox.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The font is taken by value, so the caller's page font keeps its size and only the returned copy
// gets 13 pixels.
QFont smallFont(QFont font)
{
    font.setPixelSize(13);
    return font;
}

QString linkStyle()
{
    // The first colour is the label's normal text and the second its hover colour. Each caller
    // applies the stylesheet to its own label.
    return QStringLiteral("QLabel{color:%1}QLabel:hover{color:%2}")
        .arg(Look::css(Look::kLinkGrey), Look::css(Look::kSecondaryText));
}

// The newest entry's first field, when there is one.
QString newestEntry(const std::vector<std::vector<std::string>>& entries)
{
    // An empty store, or a newest entry with no fields, gives an empty string, so front() is only
    // reached when both levels have an element.
    if (entries.empty() || entries.front().empty())
        return QString();
    return QString::fromStdString(entries.front().front());
}

} // namespace

QWidget* LoginWindow::inputRow()
{
    auto* row = new QWidget();
    // The layout takes row as its parent, so row owns it and every widget later added to it.
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(contentMargin, 0, contentMargin, 0);
    // SetMaximumSize makes the layout cap the row's maximum size at its own, so the row cannot be
    // stretched past what its widgets allow.
    box->setSizeConstraint(QLayout::SetMaximumSize);
    box->setSpacing(0);
    return row;
}

QWidget* LoginWindow::historyEditLine(QWidget*, const QString& placeholder, HistoryProvider provider,
                                      HistoryDeleter deleter, HistoryPick pick)
{
    QWidget* row = inputRow();
    QMLineEdit* edit = FormParts::inputBox(row, font);
    // Both history rows name their box "edit". Each caller finds it with findChild scoped to its
    // own row, so the shared name cannot clash.
    edit->setObjectName("edit");
    edit->setPlaceholderText(placeholder);
    row->layout()->addWidget(edit);
    ImageView* expand = FormParts::expandIconButton(nullptr);
    expand->setObjectName("expand");
    row->layout()->addWidget(expand);
    // The three callbacks are copied into the handler, so they outlive this call, and every click
    // reads the store afresh through provider.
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
    // The width is the parent's width less both content margins. For example, a 400-pixel page
    // with contentMargin 30 gives a separator 340 wide and 1 high.
    separator->setFixedSize(parent->width() - 2 * contentMargin, 1);
    separator->setBackgroudColor(lineColor);
    box->addWidget(separator);
    return holder;
}

QWidget* LoginWindow::pwdEditLine(QWidget*)
{
    QWidget* row = inputRow();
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
        if (code == 1)
            pwdEdit->setEchoMode(QLineEdit::Normal);
        else if (code == 3)
            pwdEdit->setEchoMode(QLineEdit::Password);
    });
    // This connection is made before the remembered text is filled in below, so that fill also
    // passes through onPasswordTextChanged. lastPwdText is set again after the fill so it matches
    // the box.
    connect(pwdEdit, &QLineEdit::textChanged, this, &LoginWindow::onPasswordTextChanged);
    // Only the main Return key; the keypad's Enter is not a submission.
    connect(pwdEdit, &QMLineEdit::onKeyDown, this, [this](int key) {
        if (key == Qt::Key_Return)
            onClick(nullptr, nullptr);
    });

    // The prefill happens only when remembering is on and the newest account entry has a non-empty
    // third field. This is the test hasRememberedCredential applies, here to the newest entry
    // alone.
    CLoginHistories* histories = g_cappSetting->getLoginHistoryManager();
    const auto accounts = histories->getPubCloudAcc();
    if (g_cappSetting->isRememberPaw() && !accounts.empty() && accounts.front().size() > 2 &&
        !accounts.front()[2].empty())
        pwdEdit->setText(QString::fromStdString(histories->getLoginPwd("")));
    // This seeds the last-seen text, so the first real edit is compared against what the box
    // starts with.
    lastPwdText = pwdEdit->text();
    return row;
}

QWidget* LoginWindow::verCodeLay(QWidget*)
{
    QWidget* row = inputRow();
    connPassEdit = FormParts::inputBox(row, font);
    connPassEdit->setObjectName("connPassEdit");
    // The passphrase is masked like the password box and takes the row's stretch, so it fills the
    // space between the margins.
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
    // The left inset is two pixels more than the input rows, with three from the top. The right
    // side gets its inset from the spacings at the end.
    box->setContentsMargins(contentMargin + 2, 3, 0, 0);

    rememberBox = new QMCheckBox(row);
    rememberBox->setObjectName("rememberBox");
    rememberBox->setTextFromTr(QObject::tr("remember_password"), "remember_password");
    rememberBox->setContentsMargins(0, 0, 0, 0);
    // The box starts from the stored setting rather than a fixed default.
    rememberBox->setChecked(g_cappSetting->isRememberPaw());
    rememberBox->setFont(smallFont(font));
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
    forgot->setFont(smallFont(font));
    forgot->setStyleSheet(linkStyle());
    connect(forgot, &ClickedLabel::clicked, this, [] { AppUtils::openUrlByDefaultBrower(CppUrls::getUrlModifyPaw()); });
    box->addWidget(forgot);
    box->addSpacing(3);
    // A 3-pixel gap plus contentMargin keeps the link inside the same right margin as the input
    // rows.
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
    link->setFont(smallFont(font));
    link->setStyleSheet(linkStyle());
    // Back to the account half; the page's mode stays as it was.
    connect(link, &ClickedLabel::clicked, this, [this] {
        // The halves are switched directly instead of through changedLoginMode, so the next
        // mode-icon click still flips cerLoginMode from the value it had.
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
    // The button is as wide as the separators. For example, a 400-pixel page with contentMargin 30
    // gives a 340 by 31 button, centred in its row.
    button->setFixedSize(parent->width() - 2 * contentMargin, 31);
    button->setBackgroudColor(Look::color(Look::kLoginButton));
    button->setLabel(QObject::tr("login"), "login");
    button->setClipRadius(5);
    button->setFontColor(Qt::white);
    button->setLabelFont(font);
    // The click handler is moved into the button. Each half passes a lambda that forwards to its
    // own check method.
    button->setOnClickFunListener(std::move(click));
    box->addWidget(button, 0, Qt::AlignCenter);
    return row;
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
    QFont linkFont;
    linkFont.setPixelSize(13);
    registerLink->setFont(linkFont);
    registerLink->setStyleSheet(QStringLiteral("QLabel{color:%1}QLabel:hover{color:%2}")
                                    .arg(Look::css(Look::kLinkBlue), Look::css(Look::kLinkBlueHover)));
    connect(registerLink, &ClickedLabel::clicked, this,
            [] { AppUtils::openUrlByDefaultBrower(CppUrls::getUrlRegister()); });
    registerRow->addWidget(registerLink, 0, Qt::AlignRight);
    // The register row gets stretch factor 2, the largest in this box.
    box->addLayout(registerRow, 2);

    CLoginHistories* histories = g_cappSetting->getLoginHistoryManager();
    QWidget* accountRow = historyEditLine(
        this, "请输入塔维云账号", [histories] { return histories->getPubCloudAcc(); },
        [this](int index) { deleteAccount(index); },
        [this](ExpandListPop* pop, const QString& text, int index) { onItemClick(pop, text, index); });
    accountRow->setObjectName("accountRow");
    accountEdit = accountRow->findChild<QLineEdit*>("edit");
    // The box is filled with the newest stored account before the password row is built, and
    // pwdEditLine checks that same newest entry for its prefill.
    accountEdit->setText(newestEntry(histories->getPubCloudAcc()));
    box->addWidget(accountRow);
    box->addWidget(line(this));
    box->addSpacing(9);
    box->addWidget(pwdEditLine(this));
    box->addSpacing(2);
    box->addWidget(line(this));

    auto* rememberHolder = new QWidget();
    // The holder is fixed at 37 pixels, so the checkbox row keeps that height whatever its
    // contents ask for.
    rememberHolder->setFixedHeight(37);
    auto* holderBox = new QVBoxLayout(rememberHolder);
    holderBox->setContentsMargins(0, 0, 0, 0);
    holderBox->setSpacing(0);
    holderBox->addWidget(checks(this));
    box->addWidget(rememberHolder);
    box->addSpacing(3);
    QWidget* button = loginBtn(this, [this](const ImageView* view, const QMouseEvent* event) { onClick(view, event); });
    // The row's only ImageView is the button, so the first match findChild returns is the button,
    // named here for each half.
    button->findChild<ImageView*>()->setObjectName("accountLoginBtn");
    box->addWidget(button);
    box->addStretch();
    // Built with the half but never placed in it: hidden, out of every road.
    toPwdLoginRow = toPwdLoginLay(this);
    toPwdLoginRow->setObjectName("toPwdLoginRow");
    // Parenting it to the half means it is destroyed along with the half.
    toPwdLoginRow->setParent(accPawLoginWidget);
    toPwdLoginRow->hide();

    // After the password box is filled, so the start state stays as built.
    connect(accountEdit, &QLineEdit::textChanged, this, &LoginWindow::onAccountTextChanged);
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
    // The box is prefilled with the newest stored connection ID, or left empty when the store has
    // none.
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
