// The plain window the program opens as its main window until the windows
// library provides MainWindow (AppInstaller::setMainWindowFactory). It ends
// itself when closed. Main thread only.
#pragma once

#include <QWidget>

class PlaceholderMainWindow : public QWidget {
    Q_OBJECT
public:
    PlaceholderMainWindow(QWidget* parent, bool first);
};
