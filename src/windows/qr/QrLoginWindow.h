// Page 3 of the main window, the QR-code login: the code (reloaded by a
// click on it, slid aside to show a scanning hint while the pointer is over
// it), the status of the code as the QR presenter reports it, and after a
// confirmed scan a progress dialog while the presenter lists the user's
// account sets.
//
// GUI thread only: every presenter callback arrives there. The page owns the
// presenter; destroying the page destroys it, which cancels its requests
// without calling back, so no reply reaches a deleted page. The main window
// is not owned. Overlays (progress dialog, alert) are children that delete
// themselves once dismissed; the page drops its pointer then.
#pragma once

#include "service/presenters/QrLoginPresenter.h"

#include <QSize>
#include <QWidget>

#include <memory>
#include <string>

class AlertDialog;
class MainWindow;
class MouseInOutEvWidget;
class ProgressDialog;
class QHBoxLayout;
class QLabel;
class QrLabel;
class QTimeLine;
class ImageView;
class ToastWidget;

class QrLoginWindow : public QWidget {
    Q_OBJECT
public:
    // The poll interval is the presenter's; tests make it short.
    QrLoginWindow(QWidget* parent, const QSize& size, int pollIntervalMs = QrLoginPresenter::kPollIntervalMs);
    ~QrLoginWindow() override;

    static QSize getWindowSize() { return QSize(421, 298); }
    void setMainWindow(MainWindow* window) { mainWindow = window; }
    // Asks for a new code and shows "加载中.." over the current one.
    void loadQrData();
    void goSelectAccWindow(const std::string& uid, const std::string& token);

    // For tests.
    QrLabel* getQrLabel() const { return qrLabel; }
    QTimeLine* getSlideTimeLine() const { return slideTimeLine; }
    int getQrImageWidth() const { return qrImageWidth; }
    QString progressText() const { return overlayText; }
    ToastWidget* getToast() const { return toast; }

private:
    void layQrLay();
    QHBoxLayout* getDecLay();
    ImageView* getBackButton();

    void onHover(bool entered);
    void onSlideFinished();
    void onAreaClicked(const QPoint& pos);
    void showOverlay(bool on, const QString& text);

    void onQrCode(const std::string& content, int code);
    void onStatus(int status);
    void onLoginProgress(bool ok, bool finished, const std::string& message);
    void onConnectResult(const ReponseResult<RdpConnectResult>& result);
    void onConfirmation(AlertDialog* alert, int index);
    void showProgress(const QString& text);
    void dismissProgress();

    QSize pageSize;
    ToastWidget* toast = nullptr;
    ProgressDialog* progressDialog = nullptr;
    QrLabel* qrLabel = nullptr;
    QTimeLine* slideTimeLine = nullptr;
    int radius = 0;
    int topMargin = 50;
    QLabel* scanHintLabel = nullptr;
    bool hovering = false;
    int qrImageWidth = 0;
    MainWindow* mainWindow = nullptr;
    std::unique_ptr<QrLoginPresenter> presenter;
    // The text of the code's overlay, empty when there is none.
    QString overlayText;
};
