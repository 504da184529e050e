#include "windows/private/LoginPriWindow.h"

#include "windows/login/LoginWindow.h"

#include <QLabel>
#include <QVBoxLayout>

LoginPriWindow::LoginPriWindow(QWidget* parent, const QSize& size, int radius) : QWidget(parent)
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

void LoginPriWindow::setRadius(int radius)
{
    QLabel* fresh = LoginWindow::addCoverImage(this, radius);
    fresh->setObjectName("coverImage");
    static_cast<QVBoxLayout*>(layout())->replaceWidget(banner, fresh);
    banner->deleteLater();
    banner = fresh;
}

// The shell starts no attempt.
void LoginPriWindow::closeEvent(QCloseEvent*) {}
