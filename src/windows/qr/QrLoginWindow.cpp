#include "windows/qr/QrLoginWindow.h"

QrLoginWindow::QrLoginWindow(QWidget* parent, const QSize& size) : QWidget(parent)
{
    setFixedSize(size);
}

void QrLoginWindow::loadQrData() {}
