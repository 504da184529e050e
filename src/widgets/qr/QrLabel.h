// Shows the login QR code at a horizontal offset the page animates, with at
// most one overlay over it: a dim square with a progress text, or a dim
// square with the scanned icon and "扫码成功". Paints only; the page decides
// the texts and when the code changes. GUI thread only; a child of its page.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QrLabel : public QWidget {
    Q_OBJECT
public:
    explicit QrLabel(QWidget* parent = nullptr);

    void setImage(QPixmap& pixmap);
    void moveImage(int x);
    int getImageX() const { return imageX; }
    // Turns the progress overlay on or off with its text; clears scanned.
    void setProgress(bool on, const QString& text);
    // Turns the scanned overlay on; clears the progress overlay.
    void scanSuccess();

    bool isProgress() const { return progress; }
    bool isScanned() const { return scanned; }

signals:
    // A left-button release over the code.
    void qrImageClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintDim(QPainter& painter, int side);

    QFont font;
    int imageX = 0;
    bool progress = false;
    QString progressText;
    QPixmap qrPixmap;
    bool scanned = false;
    QPixmap scannedIcon;
    int scannedTextHeight = 0;
    QString scannedText = QStringLiteral("扫码成功");
};
