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

// The four sides of a computed sides shorthand ("padding", "border-width"), which the engine
// prints as one to four lengths: top, right, bottom, left.
bool sides(const QWebElement& element, const QString& property, double side[4])
{
    const QStringList values = element.styleProperty(property, QWebElement::ComputedStyle).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (values.isEmpty() || values.size() > 4)
        return false;
    double given[4] = {};
    for (int i = 0; i < values.size(); ++i) {
        bool ok = false;
        if (!values[i].endsWith(QLatin1String("px")))
            return false;
        given[i] = QStringView(values[i]).chopped(2).toDouble(&ok);
        if (!ok || !std::isfinite(given[i]))
            return false;
    }
    const int n = int(values.size());
    side[0] = given[0];
    side[1] = n > 1 ? given[1] : given[0];
    side[2] = n > 2 ? given[2] : given[0];
    side[3] = n > 3 ? given[3] : side[1];
    return true;
}

// The border-box size: the computed size, plus padding and borders unless the box is sized by
// its border box.
bool borderBoxSize(const QWebElement& element, double* width, double* height)
{
    if (!pixels(element, QStringLiteral("width"), width) || !pixels(element, QStringLiteral("height"), height))
        return false;
    if (element.styleProperty(QStringLiteral("box-sizing"), QWebElement::ComputedStyle) == QLatin1String("border-box"))
        return true;
    double padding[4], border[4];
    if (!sides(element, QStringLiteral("padding"), padding) || !sides(element, QStringLiteral("border-width"), border))
        return false;
    *width += padding[1] + padding[3] + border[1] + border[3];
    *height += padding[0] + padding[2] + border[0] + border[2];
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
    double width = 0, height = 0;
    int wholeWidth = 0, wholeHeight = 0;
    if (!borderBoxSize(element, &width, &height) || !isWhole(width, &wholeWidth) || !isWhole(height, &wholeHeight)
        || wholeWidth != geometry.width() || wholeHeight != geometry.height())
        return false;
    const QPoint scroll = frame->scrollPosition();
    *rect = QRectF(geometry.translated(-scroll));
    return true;
}
