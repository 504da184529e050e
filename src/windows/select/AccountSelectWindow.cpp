#include "windows/select/AccountSelectWindow.h"

#include "windows/login/LoginWindow.h"

#include <QLabel>
#include <QVBoxLayout>

AccountSelectWindow::AccountSelectWindow(QWidget* parent, const QSize& size, int radius) : QWidget(parent)
{
    setFixedSize(size);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    banner = LoginWindow::addCoverImage(this, radius);
    banner->setObjectName("coverImage");
    box->addWidget(banner);
    box->addStretch();
}

void AccountSelectWindow::setData(const std::string& id, const std::vector<RMCConnectInfo>& list)
{
    userId = id;
    desktops = list;
}

void AccountSelectWindow::setRadius(int radius)
{
    QLabel* fresh = LoginWindow::addCoverImage(this, radius);
    fresh->setObjectName("coverImage");
    static_cast<QVBoxLayout*>(layout())->replaceWidget(banner, fresh);
    banner->deleteLater();
    banner = fresh;
}

// The shell starts no attempt.
void AccountSelectWindow::closeEvent(QCloseEvent*) {}
