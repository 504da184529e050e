#include "windows/settings/SettingPage.h"

#include <QCloseEvent>

SettingPage::SettingPage(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(300, 400);
}

void SettingPage::show(int x, int y)
{
    move(x, y);
    QWidget::show();
}

void SettingPage::closeEvent(QCloseEvent* event)
{
    emit closed();
    QWidget::closeEvent(event);
}
