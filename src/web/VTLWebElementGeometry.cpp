#include "web/VTLWebElementGeometry.h"

#include <QWebElement>
#include <QWebFrame>

#include <cmath>

namespace {

// A computed length in CSS pixels ("12px", "10.5px"); false for anything else ("auto", "").
bool pixels(const QWebElement& element, const QString& property, double* value)
{
    const QString text = element.styleProperty(property, QWebElement::ComputedStyle);
    if (!text.endsWith(QLatin1String("px")))
        return false;
    bool ok = false;
    *value = QStringView(text).chopped(2).toDouble(&ok);
    return ok && std::isfinite(*value);
}

// The border-box extent along one axis: the computed size, plus padding and borders unless the
// box is sized by its border box.
bool borderBoxExtent(const QWebElement& element, bool borderBoxSizing, const char* size, const char* first,
                     const char* second, double* extent)
{
    if (!pixels(element, QLatin1String(size), extent))
        return false;
    if (borderBoxSizing)
        return true;
    for (const char* side : {first, second}) {
        double padding = 0, border = 0;
        if (!pixels(element, QStringLiteral("padding-%1").arg(QLatin1String(side)), &padding)
            || !pixels(element, QStringLiteral("border-%1-width").arg(QLatin1String(side)), &border))
            return false;
        *extent += padding + border;
    }
    return true;
}

// Layout sizes are multiples of 1/64 px: a sum within a thousandth of a whole number is whole.
bool isWhole(double value, int* whole)
{
    const double rounded = std::round(value);
    if (std::abs(value - rounded) > 1e-3 || std::abs(rounded) > 1e7)
        return false;
    *whole = int(rounded);
    return true;
}

bool isBlockLikeDisplay(const QString& display)
{
    static const QStringList displays = {
        QStringLiteral("block"), QStringLiteral("inline-block"), QStringLiteral("list-item"), QStringLiteral("flex"),
        QStringLiteral("inline-flex"), QStringLiteral("-webkit-box"), QStringLiteral("-webkit-inline-box"),
        QStringLiteral("-webkit-flex"), QStringLiteral("-webkit-inline-flex")};
    return displays.contains(display);
}

} // namespace

bool VTLWebElementExactClientRect(const QWebElement& element, QRectF* rect)
{
    if (element.isNull() || element.namespaceUri() != QLatin1String("http://www.w3.org/1999/xhtml"))
        return false;
    QWebFrame* frame = element.webFrame();
    if (!frame || frame->zoomFactor() != 1.0)
        return false;
    const QRect geometry = element.geometry();
    // An empty box may sit at a fractional position (or in a zoomed subtree) unnoticed.
    if (geometry.width() <= 0 || geometry.height() <= 0)
        return false;
    if (!isBlockLikeDisplay(element.styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle)))
        return false;
    const bool borderBoxSizing =
        element.styleProperty(QStringLiteral("box-sizing"), QWebElement::ComputedStyle) == QLatin1String("border-box");
    double width = 0, height = 0;
    int wholeWidth = 0, wholeHeight = 0;
    if (!borderBoxExtent(element, borderBoxSizing, "width", "left", "right", &width)
        || !borderBoxExtent(element, borderBoxSizing, "height", "top", "bottom", &height)
        || !isWhole(width, &wholeWidth) || !isWhole(height, &wholeHeight)
        || wholeWidth != geometry.width() || wholeHeight != geometry.height())
        return false;
    const QPoint scroll = frame->scrollPosition();
    *rect = QRectF(geometry.translated(-scroll));
    return true;
}
