// The program's one button. It paints, in this order, an optional background
// colour, a bitmap or SVG image placed between paddings by a scale rule, a
// grey ripple growing from the press point and an optional label that follows
// the translator. A press blends the background towards a press colour; a
// release strictly inside reports the click four ways, in a fixed order:
// function pointer, clicked(), listener, function object.
//
// GUI thread only. The button owns its drawn pixmap, its time lines (each one
// replaced by the next press or release is deleted later) and its click
// function; the listener, the tag and the function pointer belong to the
// caller and must outlive their use by the button.
#pragma once

#include "widgets/button/ImageClickListener.h"
#include "widgets/look/Look.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QTimeLine;

enum IMVScaleType {
    // Unscaled and centred when the image fits between the paddings,
    // otherwise fitted along its longer side.
    ScaleCenter = 0,
    ScaleFitWidth = 1,
    ScaleFitHeight = 2,
    // Stretched to fill the area between the paddings.
    ScaleFitXY = 3,
};

class ImageView : public QWidget {
    Q_OBJECT
public:
    using ClickFunction = std::function<void(const ImageView*, const QMouseEvent*)>;
    using ClickFunctionPointer = void (*)(ImageView*, QMouseEvent*);

    explicit ImageView(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setPixMapSrc(const QPixmap& pixmap);
    // Renders the SVG file at 2w x 2h, so that the scale rules reduce it
    // into a w x h area sharply; a missing file gives a transparent image.
    void setSvgPixMapSrc(const QString& path, int w, int h);
    void setScaleType(IMVScaleType type);
    void setPadding(int left, int top, int right, int bottom);

    // A label set with an empty key is plain and never re-translated.
    void setLabel(const QString& text, const std::string& key);
    void setLabelFromTrKey(const std::string& key);
    void setLabelFont(const QFont& font);
    void setFontColor(const QColor& color);
    QString label() const { return labelText; }

    void setBackgroudColor(const QColor& color);
    void setClickColor(const QColor& color);
    // Corner radius of the rounded rectangle that clips the ripple.
    void setRadius(int radius);
    // Corner radius of the rounded rectangle that clips the background.
    void setClipRadius(double radius);
    // The ripple starts at the centre instead of the press point.
    void waveCenter(bool fromCentre);
    void setClickable(bool clickable);

    void setClickListener(ClickFunctionPointer function);
    void setOnClickListener(ImageClickListener* listener);
    void setOnClickFunListener(ClickFunction function);

    void setSign(const QString& value) { sign = value; }
    QString getSign() const { return sign; }
    void setTag(void* value) { tag = value; }
    void* getTag() const { return tag; }

signals:
    void clicked();
    // 0 enter, 1 press, 2 move, 3 release, -1 leave; clickable or not.
    void mouseEvent(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool existBgColr() const;
    bool isRunning(const QTimeLine* line) const;
    void createNewPixmap();
    void changeBgColorByAnim(QColor from, const QColor& to);
    void startRipple(const QPoint& pressPos);
    void finishRippleAfterRelease();
    void onRippleFrame(int value);
    void reportClick(QMouseEvent* event);
    void measureText();

    void drawBackgroudColor(QPainter& painter);
    void drawImage(QPainter& painter);
    void drawWave(QPainter& painter);
    void drawText(QPainter& painter);

    IMVScaleType scaleType = ScaleCenter;
    QPixmap source;
    QPixmap drawn;
    QString sign;
    bool textDirty = false;
    QSize textSize;
    QFont labelFont;
    QColor fontColor = Look::color(Look::kButtonLabel);
    QColor clickColor;
    QColor shownColor;
    std::string trKey;
    QString labelText;
    int imageWidth = 0;
    int imageHeight = 0;
    bool wider = false;
    int rippleRadius = 0;
    int rippleX = 0;
    int rippleY = 0;
    bool rippleFromCentre = false;
    bool hovered = false;
    QTimeLine* rippleLine = nullptr;
    QTimeLine* colorLine = nullptr;
    bool clickable = true;
    bool pressed = false;
    int rippleCornerRadius = 0;
    double clipRadius = 0;
    int paddingLeft = 0;
    int paddingTop = 0;
    int paddingRight = 0;
    int paddingBottom = 0;
    bool resizedOnce = false;
    QColor backgroundColor = Qt::transparent;
    ClickFunction clickFunction;
    ClickFunctionPointer clickFunctionPointer = nullptr;
    ImageClickListener* clickListener = nullptr;
    void* tag = nullptr;
};
