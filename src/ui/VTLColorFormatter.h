// Between an opaque colour and its hexadecimal text, for the colour fields: writes "#RRGGBB"
// (upper case); reads the first hexadecimal number in the text, after any characters that are
// neither letters nor digits, as 0xRRGGBB. So "#ff0000", "ff0000" and "0xFF0000" are all red,
// while "#f00" is the number 0xF00 (green 15), not CSS shorthand.
#pragma once

#include <QColor>
#include <QString>
#include <QVariant>
#include <optional>

class VTLColorFormatter
{
public:
    // "#RRGGBB" of a colour; a null string for anything else.
    static QString stringForObjectValue(const QVariant& value);
    // "#RRGGBB" of the colour's components rounded to 0-255; empty for an invalid colour.
    static QString hexStringFromColor(const QColor& color);
    // The opaque colour of the text's first hexadecimal number; none when there is no such number.
    static std::optional<QColor> colorFromHexString(const QString& text);
    // The colour of the text in `value`, or false with "Color format not recognized" in
    // `errorDescription` (when given).
    static bool getObjectValue(QColor* value, const QString& text, QString* errorDescription = nullptr);
};
