// Short transient messages in a dark rounded bubble near the bottom of a
// window: each fades in, stays, fades out; messages that arrive meanwhile
// wait in a queue (first in, first out) and follow one another; only the
// last fade-out hides the bubble (or deletes it, with auto delete). Long
// texts are broken into lines no wider than 80 % of the parent; a text with
// more lines than the window has room for shows the lines that fit from its
// beginning, the last ending in an ellipsis after a whole character as the
// reader sees it (a flag, a family or a skin-toned emoji is never cut in
// two). Mouse events pass through to whatever lies beneath. With no parent
// the toast is a frameless window of its own that neither wraps nor places
// itself; its one line is cut with an ellipsis where it would run wider than
// the screen. A toast lays out at most the first few kilobytes of a text (the
// rest gives way to an ellipsis): its texts come from outside.
//
// GUI thread only. The fade time lines are children of the toast; each one
// is deleted once the next replaces it.
#pragma once

#include "widgets/look/Look.h"

#include <QFont>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <vector>

class QTimeLine;

class ToastWidget : public QWidget {
    Q_OBJECT
public:
    // How long each stage of one message lasts, in ms.
    struct Timings {
        int fadeInMs = 300;
        int holdMs = 1500;
        int fadeOutMs = 500;
    };

    explicit ToastWidget(QWidget* parent);

    // Shows the text now, or queues it while another message is on screen.
    // A null or empty text is ignored.
    void showMesssage(const QString& text);
    void setAutoDelete(bool autoDelete);
    // Pixel size of the message font.
    void setFontSize(int pixelSize);
    // Lines, size and (with a parent) position for the text.
    void measureText(const QString& text);
    // Shorter stages for tests; the defaults are the program's.
    void setTimings(const Timings& timings);

    // Every text accepted by showMesssage, in order, whether already shown
    // or still waiting: lets a test see what a window told its user without
    // waiting for the fades.
    QStringList messageHistory() const { return history; }
    QString currentText() const { return messageText; }
    QVector<QString> lines() const { return textLines; }
    QSize textBlockSize() const { return blockSize; }
    int alpha() const { return bubbleAlpha; }
    bool isBusy() const { return busy; }
    int pendingCount() const { return int(pending.size()); }

signals:
    // A message starts to fade in.
    void messageShown(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont messageFont() const;
    void showMesssagePool(const QString& text);
    void showMesssagePoolEnd();
    void afterFadeOut();
    void measureTextLines(int maxWidth);
    // Keeps the lines that fit, from the first, in a bubble that leaves the
    // window's gaps above and below it; the last one kept then ends with an
    // ellipsis, within maxWidth. A window too low for one line still gets one.
    void keepLinesThatFit(int parentHeight, int maxWidth);
    // A toast without a parent is one line: cut with an ellipsis where it
    // would run wider than the screen.
    QString fittedToScreen(const QString& text, const QFont& font) const;
    QTimeLine* replaceFade(int durationMs, int from, int to);

    int holdFactor = 1;
    QString messageText;
    QVector<QString> textLines;
    int bubbleAlpha = 0;
    bool busy = false;
    QString measuredText;
    QSize blockSize;
    bool autoDelete = false;
    int fontPixelSize = Look::kToastFontPixelSize;
    std::vector<QString> pending;
    int horizontalPaddingUnit = 7;
    int lineHeight = 0;
    int verticalPadding = 10;
    Timings timings;
    QPointer<QTimeLine> fade;
    QStringList history;
};
