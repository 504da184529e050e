// The busy overlay: a translucent dim layer over its parent that fades in,
// with a dark box in the middle holding a spinning arc and a one-line label.
// Without a parent it is a frameless window of its own, exactly the box.
// GUI thread only. Created with new; dismiss() closes it, detaches it from
// its parent and deletes it later, once: callers drop their pointer then.
#pragma once

#include "widgets/look/Look.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>

class QTimeLine;

class ProgressDialog : public QWidget {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    // Corner radius of the dim layer (the stored window radius).
    void setRadius(int radius);
    // Shows the dialog and starts both animations; when already shown only
    // the label changes.
    void showDialog(const QString& label);
    void setLabel(const QString& label);
    void dismiss();
    QSize getDialogSize() const { return QSize(boxWidth, boxHeight); }
    // Turns a parentless dialog into a frameless window of its own.
    void windowMode();

    // Read-outs of the animation state.
    int maskAlpha() const { return maskColor.alpha(); }
    int arcStart() const { return arcStartAngle; }
    QString label() const { return labelText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool dismissed = false;
    QTimeLine* maskFade = nullptr;
    QTimeLine* spinner = nullptr;
    QColor maskColor = Look::color(Look::kClear);
    int boxWidth = 100;
    int arcStartAngle = 0;
    int radius = 0;
    QString labelText = QStringLiteral("loading");
    int boxHeight = 101;
    bool shown = false;
};
