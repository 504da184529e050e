/*
 * Gives a QMainWindow the form record's defaults: an object name only if it has none, a 431 by 332
 * size, an empty central widget and a translated title, then auto-connects its on_-named slots.
 */
#include "windows/main/Ui_MainWindow.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMetaObject>

void Ui_MainWindow::setupUi(QMainWindow* window)
{
    if (window->objectName().isEmpty()) {
        window->setObjectName(QString::fromUtf8("MainWindow"));
    }
    window->resize(431, 332);
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QString::fromUtf8("centralwidget"));
    window->setCentralWidget(centralwidget);
    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void Ui_MainWindow::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "MainWindow"));
}
