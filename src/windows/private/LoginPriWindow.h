// Page 2 of the main window, the private-cloud login: an address (product
// server address, ID or authorisation code) with a history of the addresses
// that connected before, and a login button that starts a connection and
// waits for it through the session registry.
//
// Threads: statusChanged runs on engine threads (the registry's listener
// fan-out, and the main thread for what the engine reported inside the
// connect call); it touches no widget and only posts to the two hand-over
// objects, whose handlers run on the main thread. Everything else runs on
// the main thread. The attempt's handle and its final event are kept by a
// ConnectionOutcome, which engine threads read.
//
// Lifetime: the page stays registered with the registry from a login press
// until the attempt's first final event, a refused start, the window's
// close or the page's destruction; removal waits for calls on other threads,
// so nothing reaches a destroyed page. The progress overlay and the history
// pop-up delete themselves once dismissed; the page drops its pointer then.
#pragma once

#include "app/session/ConnectListener.h"
#include "app/session/ConnectionOutcome.h"
#include "widgets/button/ImageClickListener.h"
#include "widgets/look/Look.h"
#include "widgets/popup/ItemClick.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <string>

class ImageView;
class MainThreadHandler;
class MainWindow;
class ProgressDialog;
class QLabel;
class QMLineEdit;
class RemoteDesktopManager;
class ToastWidget;

class LoginPriWindow : public QWidget, public ItemClick, public ImageClickListener, public ConnectListener {
    Q_OBJECT
public:
    // Starts the connection for an address: its handle, -1 when refused.
    using ConnectionStart = std::function<int(const std::string& address)>;

    LoginPriWindow(QWidget* parent, const QSize& size, int radius);
    ~LoginPriWindow() override;

    static QSize getLoginPriWindowSize() { return QSize(420, 273); }
    void setMainWindow(MainWindow* window) { mainWindow = window; }
    // Rebuilds the cover banner with another radius.
    void setRadius(int radius);

    // The main window is closing: an attempt that has not connected ends.
    void closeEvent(QCloseEvent* event) override;
    void onItemClick(ExpandListPop* pop, QString& text, int index) override;
    // The login button (or Return in the address box).
    void onClick(ImageView* view, QMouseEvent* event) override;
    void statusChanged(RdpRemoteConnectInfo& info) override;
    void remoteUIChanged(int, unsigned char*) override {}

    // By default a private-cloud connection for the address through the
    // registry, made as the connection-ID road makes one (the address as
    // connection ID, no passphrase); tests put another here.
    void setConnectionStart(ConnectionStart start);
    // The registry the page uses; the program's by default.
    void setRegistry(RemoteDesktopManager* manager) { registry = manager; }

    // An attempt runs: from a login press to its outcome, a refused start
    // or the window's close; presses meanwhile are ignored.
    bool busy() const { return progress != nullptr; }

    // For tests.
    int getRdpCode() const { return outcome.handle(); }
    bool isCompleted() const { return completed; }
    bool isLoginClickable() const { return loginClickable; }
    QColor loginBackground() const { return loginColor; }
    QMLineEdit* getAddressEdit() const { return addressEdit; }
    ToastWidget* getToast() const { return toast; }
    ProgressDialog* getProgress() const { return progress; }
    QWidget* getLine() const { return line; }

private:
    RemoteDesktopManager* manager();
    int startPrivateCloudConnection(const std::string& address);
    void onAddressChanged(const QString& text);
    void showHistory();
    void deleteHistoryEntry(ExpandListPop* pop, int index);
    void onCompletion(const QVariant& connected);
    void unregister();
    void dismissProgress();

    MainThreadHandler* toastHandler = nullptr;
    MainThreadHandler* completionHandler = nullptr;
    bool completed = false;
    QMLineEdit* addressEdit = nullptr;
    // The handle of the current attempt (rdpCode, -1 at first) and its
    // first final event: later events of the handle post nothing.
    ConnectionOutcome outcome;
    QFont font;
    MainWindow* mainWindow = nullptr;
    QColor enabledColor = Look::color(Look::kPrivateLoginEnabled);
    QColor disabledColor = Look::color(Look::kPrivateLoginDisabled);
    QColor lineColor = Look::color(Look::kDivider);
    QWidget* line = nullptr;
    ToastWidget* toast = nullptr;
    int margin = 50;
    ImageView* loginButton = nullptr;
    ProgressDialog* progress = nullptr;
    QLabel* banner = nullptr;
    bool loginClickable = false;
    QColor loginColor;
    bool registered = false;
    RemoteDesktopManager* registry = nullptr;
    ConnectionStart connectionStart;
};
