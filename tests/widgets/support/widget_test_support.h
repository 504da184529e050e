// Helpers of the widget tests: reading grabbed pixels, a translator that
// marks every text it translates, and posting mouse input. The application,
// HOME and font are set up by widget_test_app.cpp for every test program.
#pragma once

#include "foundation/qt_test_app.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QTranslator>
#include <QWidget>

#include <functional>

// The widget as it paints itself, in logical pixels (ARGB, transparency kept).
QImage grabImage(QWidget* widget);

// The smallest rectangle holding every pixel for which the test holds; an
// empty rectangle when none does.
QRect boundsWhere(const QImage& image, const std::function<bool(const QColor&)>& test);

// A translator for context "QObject" that answers "T:" + key, so a test can
// tell a translated text from the key. Installing it sends LanguageChange to
// every top-level widget; isEmpty() is false, or Qt would send none.
class MarkingTranslator : public QTranslator {
public:
    explicit MarkingTranslator(QString mark = "T:") : mark_(std::move(mark)) {}
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

private:
    QString mark_;
};

// Installs the translator and lets the LanguageChange events arrive.
void installTranslatorAndWait(QTranslator* translator);
void removeTranslatorAndWait(QTranslator* translator);
