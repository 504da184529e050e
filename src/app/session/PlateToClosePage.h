// The notice a session window shows when its account set was opened
// elsewhere: a dark rounded panel in the window's lower right corner that
// counts down and then closes the window (which ends the session).
//
// Main thread only. A child of its window, destroyed with it; its count-down
// timer is its own child.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

class PlateToClosePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSeconds = 60;
    static constexpr int kTickMs = 1000;
    static constexpr int kMarginToHost = 15;

    // tickMs is one second of the count-down (tests shorten it).
    PlateToClosePage(const QSize& size, QWidget* parent, int tickMs = kTickMs);
    ~PlateToClosePage() override;

    void setHost(QWidget* host);
    // 15 px from the host's lower right corner; nothing without a host.
    void layPosition();
    // Starts the count-down and shows the panel; the host closes at the tick
    // after the one that shows 0. Hiding the panel does not stop it.
    void showAnim();

    // ---- Dormant parts: empty, and nothing calls them ----
    // The panel has no closing animation (the window closes under it) and
    // its text is fixed.
    void closeAnim() {}
    void setMessage(QString&) {}

    int secondsLeft() const { return seconds; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    int radius = 19;
    QSize screenSize;
    int seconds = kSeconds;
    QWidget* host = nullptr;
    QLabel* countDownLabel = nullptr;
    QTimer* countDown = nullptr;
    int tickMs;
};
