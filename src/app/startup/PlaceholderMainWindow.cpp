/*
 * Builds the placeholder main window as a top-level widget with a fixed title and one centered
 * label, whose text gains a suffix for every window but the first.
 */
#include "app/startup/PlaceholderMainWindow.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderMainWindow::PlaceholderMainWindow(QWidget* parent, bool first) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("placeholderMainWindow"));
    // Deleted when closed, so each closed placeholder frees itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("QevRemoteDesk"));
    resize(480, 320);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(first ? QStringLiteral("QevRemoteDesk") : QStringLiteral("QevRemoteDesk（新窗口）"), this);
    label->setObjectName(QStringLiteral("placeholderTitle"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel{font-size:24px;color:#333333;}"));
    layout->addWidget(label);
}
