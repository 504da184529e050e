/*
 * Widget test helpers: a grab as ARGB pixels, the bounds of pixels passing a test, a translator
 * that prefixes "QObject" texts with its mark, and translator install or removal followed by event
 * processing.
 */
#include "widgets/support/widget_test_support.h"

#include <QCoreApplication>

QImage grabImage(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QRect boundsWhere(const QImage& image, const std::function<bool(const QColor&)>& test)
{
    // Starts null; uniting a null rectangle with a pixel's gives that pixel, so no match leaves it
    // empty.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (test(image.pixelColor(x, y))) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

QString MarkingTranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    // An empty answer counts as untranslated, so other contexts keep their source text.
    if (QLatin1String(context) != QLatin1String("QObject")) {
        return QString();
    }
    return mark_ + QString::fromUtf8(sourceText);
}

void installTranslatorAndWait(QTranslator* translator)
{
    QCoreApplication::installTranslator(translator);
    // A second round delivers events posted while the first is handled.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void removeTranslatorAndWait(QTranslator* translator)
{
    QCoreApplication::removeTranslator(translator);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
