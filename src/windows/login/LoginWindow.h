// Page 1 of the main window: a picture banner and two input halves, of which
// one is shown: the account half (account with its history, password,
// remember-password box, register and forgot-password links, login button)
// and the connection-ID half (ID with its history, passphrase, login
// button). The mode icon on the banner's lower right edge switches halves.
// With remember-password on, the password box of a remembered account shows
// a fixed placeholder instead of a password (`PasswordPlaceholder`); the
// page never holds the stored credential.
//
// GUI thread only. Child widgets belong to their Qt parents; the history
// pop-ups are parentless and delete themselves when dismissed. The main
// window is not owned and outlives the page.
#pragma once

#include "service/pojo/LoginResult.h"
#include "widgets/look/Look.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ExpandListPop;
class ImageView;
class MainWindow;
class PasswordPlaceholder;
class QLabel;
class LoginActions;
class QLineEdit;
class QMCheckBox;
class QMLineEdit;
class QMouseEvent;
class ToastWidget;

class LoginWindow : public QWidget {
    Q_OBJECT
public:
    using HistoryProvider = std::function<std::vector<std::vector<std::string>>()>;
    using HistoryDeleter = std::function<void(int index)>;
    using HistoryPick = std::function<void(ExpandListPop* pop, const QString& text, int index)>;
    using ClickFunction = std::function<void(const ImageView*, const QMouseEvent*)>;

    LoginWindow(QWidget* parent, const QSize& size, int radius);
    ~LoginWindow() override;

    static QSize windowSize() { return QSize(420, 333); }

    // The pages' cover banner: ":/images/login_banner.png" fitted to the
    // parent's width, 7 % cut off, the top corners rounded with the radius.
    // Returns a new parentless label.
    static QLabel* addCoverImage(QWidget* parent, int radius);

    void setMainWindow(MainWindow* window) { mainWindow = window; }
    // 0 shows the account half, 1 the connection-ID half.
    void changedLoginMode(int mode);
    int getCerLoginMode() const { return cerLoginMode; }
    // Rebuilds the banner with another radius; the mode icon stays.
    void setRadius(int radius);

    void onItemClick(ExpandListPop* pop, const QString& text, int index);
    void onCerItemClick(ExpandListPop* pop, const QString& text, int index);

    // The two login buttons (and the Return key in the password box, with
    // null arguments): the inputs are checked here, then the road starts.
    void onClick(const ImageView* view, const QMouseEvent* event);
    void onCerLoginClick(const ImageView* view, const QMouseEvent* event);
    // A login that lists several remote desktops: the selection page gets
    // its user id and list, and the main window shows it.
    void goSelectAccWindow(const LoginResult& login);

    // Empty: the page has no login-type label to change and no
    // verification-code countdown (nothing calls either).
    void changeLoginTypeLabel() {}
    void verCountDown() {}

    // The main window is closing: an attempt that has not connected ends.
    void closeEvent(QCloseEvent* event) override;

    ToastWidget* getToast() const { return toast; }
    // Built but never placed, so no user reaches them: the password row's
    // reveal button and the "密码登录" row of the account half.
    ImageView* getPwdRevealButton() const { return pwdRevealButton; }
    QWidget* getToPwdLoginRow() const { return toPwdLoginRow; }
    QSize getBannerSize() const { return bannerSize; }

private:
    void initAccPawLoginWidget();
    void initCerLoginWidget();
    QWidget* historyEditLine(QWidget* parent, const QString& placeholder, HistoryProvider provider,
                             HistoryDeleter deleter, HistoryPick pick);
    QWidget* line(QWidget* parent);
    QWidget* pwdEditLine(QWidget* parent);
    QWidget* verCodeLay(QWidget* parent);
    QWidget* checks(QWidget* parent);
    QWidget* toPwdLoginLay(QWidget* parent);
    QWidget* loginBtn(QWidget* parent, ClickFunction click);
    // The 35-px round button showing the SVG, tagged with the page.
    ImageView* comIconBtn(const QString& svgPath);
    QWidget* inputRow();

    void showHistory(QLineEdit* box, const HistoryProvider& provider, const HistoryDeleter& deleter,
                     const HistoryPick& pick);
    void deleteAccount(int index);
    void deleteConnectionId(int index);

    // The sign-in roads that the checked inputs start, and the end of an
    // attempt that has not connected.
    LoginActions& loginActions();
    void signInWithAccount(const QString& account, const QString& password);
    void connectWithConnectionId(const QString& connectionId, const QString& passphrase);
    void cancelUnconnectedAttempt();

    int radius;
    ImageView* loginTypeIcon = nullptr;
    QWidget* accPawLoginWidget = nullptr;
    QWidget* cerLoginWidget = nullptr;
    ToastWidget* toast = nullptr;
    std::unique_ptr<LoginActions> actions;
    std::unique_ptr<PasswordPlaceholder> passwordPlaceholder;
    QLineEdit* accountEdit = nullptr;
    QLineEdit* connIdEdit = nullptr;
    QFont font;
    QColor lineColor = Look::color(Look::kDivider);
    int contentMargin = 45;
    MainWindow* mainWindow = nullptr;
    int cerLoginMode = 0;
    QMLineEdit* pwdEdit = nullptr;
    QMLineEdit* connPassEdit = nullptr;
    QSize bannerSize;
    QWidget* bannerContainer = nullptr;
    QMCheckBox* rememberBox = nullptr;
    ImageView* pwdRevealButton = nullptr;
    QWidget* toPwdLoginRow = nullptr;
};
