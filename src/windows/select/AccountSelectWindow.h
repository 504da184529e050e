// Page 4 of the main window: the user picks one of the remote desktops a
// login returned from a drop-down and enters it. The page runs one
// connection attempt at a time under a progress overlay, closes the main
// window once the remote desktop has connected (its session window takes
// over) and otherwise says why in a toast.
//
// GUI thread only. The page owns its current attempt; the attempt's callback
// arrives on the GUI thread and may come before enterPriCloud returns. The
// overlay and the drop-down delete themselves once dismissed; the page drops
// its pointers then. The main window outlives the page.
#pragma once

#include "service/pojo/ReponseResult.h"
#include "service/pojo/RMCConnectInfo.h"
#include "service/presenters/RdpConnectResult.h"
#include "widgets/button/ImageClickListener.h"
#include "widgets/look/Look.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

struct AccountData;
class AdjustLengthPushButton;
class ExpandListPop;
class ImageView;
class MainWindow;
class QLabel;
class ProgressDialog;
class RdpManager;
class ToastWidget;

class AccountSelectWindow : public QWidget, public ImageClickListener {
    Q_OBJECT
public:
    // Shown for an outcome that carries no message of its own.
    static constexpr const char* kFallbackFailureText = "连接失败，请重试";
    // Shown for a press with nothing to enter.
    static constexpr const char* kNoEntryText = "您没有可进入的远程桌面";

    AccountSelectWindow(QWidget* parent, QSize size, int radius);
    ~AccountSelectWindow() override;

    void setMainWindow(MainWindow* window) { mainWindow = window; }
    static QSize windowSize() { return QSize(420, 286); }
    // Rebuilds the cover banner with another corner radius.
    void setRadius(int cornerRadius);
    // Replaces the user and the list and shows entry 0.
    void setData(const std::string& uid, const std::vector<RMCConnectInfo>& list);

    // The main window is closing: an attempt that has not connected ends.
    void closeEvent(QCloseEvent* event) override;
    // The enter button: starts an attempt for the chosen entry.
    void onClick(ImageView* view, QMouseEvent* event) override;

    // The text of a list entry: connect id, then the remark in brackets.
    static QString entryText(const RMCConnectInfo& entry);

    // The account-set choice, which no road of the program builds or
    // sizes: its size, 431 x 331, and its row in the entry row's style: a
    // button showing the account set's label (page width - 80 - 35 wide)
    // and the expand icon, both opening showAccInfos. A new parentless row
    // for the caller to place in the page; its clicks stop with the page.
    static QSize getTargetSize() { return QSize(431, 331); }
    QWidget* accSelectItems(const AccountData* account);
    // The account-set row's drop-down: only the chosen entry's connect id,
    // which a pick shows on the row's button.
    void showAccInfos();
    // An account set's name and product joined by "-"; empty without one.
    static QString getAccLabelText(const AccountData* account);

    // Read-outs for the page's owner and its tests.
    int selectedIndex() const { return selectedEnterprise; }
    const std::string& userId() const { return uid; }
    const std::vector<RMCConnectInfo>& entries() const { return connectList; }
    ToastWidget* toastWidget() const { return toast; }
    ProgressDialog* progressDialog() const;
    ExpandListPop* dropDown() const;

private:
    // A choice row: a button showing the choice and the expand icon, both
    // opening the row's drop-down, inside the page's side margins.
    struct ChoiceRow {
        QWidget* row;
        AdjustLengthPushButton* button;
    };
    // Lays the row out in the given holder; the button is 25 px high, its
    // width left to the layout.
    ChoiceRow choiceRow(QWidget* row, const char* buttonName, const char* iconName,
                        void (AccountSelectWindow::*open)());
    void openDropDown();
    void onOutcome(ReponseResult<RdpConnectResult>& result);
    void showFailure(const std::string& message);

    int radius;
    QLabel* banner = nullptr;
    ToastWidget* toast = nullptr;
    QPointer<ProgressDialog> progress;
    QFont font;
    AdjustLengthPushButton* enterpriseButton = nullptr;
    QColor textColor = Look::color(Look::kFormText);
    QColor lineColor = Look::color(Look::kDivider);
    QWidget* line = nullptr;
    int margin = 40;
    int selectedEnterprise = 0;
    MainWindow* mainWindow = nullptr;
    std::string uid;
    std::vector<RMCConnectInfo> connectList;
    std::unique_ptr<RdpManager> attempt;
    bool attemptConnected = false;
    QPointer<ExpandListPop> pop;
    QPointer<QWidget> accRow;
    QPointer<AdjustLengthPushButton> accButton;
};
