#pragma once

// The offscreen platform puts a 2-px frame around every top-level window
// without the frameless hint, pop-ups included, and shifts the window by
// it; a real pop-up has no frame. Placement tests add this shift, measured
// on a plain pop-up, to the place they expect.

#include <QPoint>
#include <QWidget>

inline QPoint platformPopupShift()
{
    QWidget probe(nullptr, Qt::Popup);
    probe.resize(20, 20);
    probe.move(100, 100);
    probe.show();
    const QPoint shift = probe.pos() - QPoint(100, 100);
    probe.close();
    return shift;
}
