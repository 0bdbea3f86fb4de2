// Text forms of structured values as model files store them: rectangles, sizes, points and ranges
// in brace-enclosed number lists ("{{0, 0}, {1024, 768}}", "{3, 5}"), colours as CSS strings (foundation/VTLCSSColor.h)
// ("#ff0080", "rgba(255,0,128,0.50)") and dates as seconds since 1970. Numbers are printed with
// up to 17 significant digits without trailing zeros, independent of the current locale, so a
// value read from a file is written back with the same bytes.
#pragma once

#include "platform/VTLRange.h"

#include <QColor>
#include <QDateTime>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

// A number as the brace forms print it ("%.17g": 1024, 0.5, 0.10000000000000001).
QString VTLStringFromDouble(double value);

QString VTLStringFromRect(const QRectF& rect);    // "{{x, y}, {w, h}}"
QString VTLStringFromSize(const QSizeF& size);    // "{w, h}"
QString VTLStringFromPoint(const QPointF& point); // "{x, y}"
QString VTLStringFromRange(const VTLRange& range); // "{location, length}"

// The same forms as ASCII text in a fixed buffer, for writers that append them to JSON text
// without making a string first.
struct VTLBraceText
{
    char data[128];
    int size = 0;
    QString toString() const;
};
VTLBraceText VTLBraceTextFromRect(const QRectF& rect);
VTLBraceText VTLBraceTextFromSize(const QSizeF& size);
VTLBraceText VTLBraceTextFromPoint(const QPointF& point);
VTLBraceText VTLBraceTextFromRange(const VTLRange& range);

// Parsers of the same forms; they accept any white space between the parts ("{0,0}") and
// answer nullopt for text of another shape.
std::optional<QRectF> VTLRectFromString(QStringView text);
std::optional<QSizeF> VTLSizeFromString(QStringView text);
std::optional<QPointF> VTLPointFromString(QStringView text);
std::optional<VTLRange> VTLRangeFromString(QStringView text);


// Dates are stored as seconds since 1 January 1970 UTC, with fraction.
double VTLSecondsSince1970FromDate(const QDateTime& date);
QDateTime VTLDateFromSecondsSince1970(double seconds);
