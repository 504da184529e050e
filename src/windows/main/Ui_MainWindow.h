// The main window's form record: the object name, first size, central widget
// and title a designer form would give it. The constructor of MainWindow
// replaces the size, the central widget and the title. GUI thread only.
#pragma once

class QMainWindow;
class QWidget;

class Ui_MainWindow {
public:
    QWidget* centralwidget = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};
