/*
 * Converts colours to "#RRGGBB" text and parses such text back leniently. Alpha is lost on the way
 * out and ignored on the way in. Both directions report unusable input through an empty result,
 * which getObjectValue turns into a false return and a message.
 */
#include "ui/VTLColorFormatter.h"

#include "foundation/VTLArrayAdditions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int hexDigitValue(QChar c)
{
    return VTLParsingHexDigitValue(c.unicode());
}

int component255(double value)
{
    // Rounds to the nearest step, so 0.5 gives 128, or "80". The clamp keeps the result within two
    // hex digits.
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

}  // namespace

QString VTLColorFormatter::stringForObjectValue(const QVariant& value)
{
    if (value.userType() != QMetaType::QColor)
        return {};
    return hexStringFromColor(value.value<QColor>());
}

QString VTLColorFormatter::hexStringFromColor(const QColor& color)
{
    if (!color.isValid())
        return {};
    // Colours held in another model, such as HSV, are converted before the components are read.
    const QColor rgb = color.toRgb();
    return QStringLiteral("#%1%2%3")
        .arg(component255(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(component255(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(component255(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<QColor> VTLColorFormatter::colorFromHexString(const QString& text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && !text[i].isLetterOrNumber())
        ++i;
    // An "0x" prefix belongs to the number when digits follow it.
    if (i + 2 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))
        && hexDigitValue(text[i + 2]) >= 0)
        i += 2;
    if (i >= n || hexDigitValue(text[i]) < 0)
        return std::nullopt;
    // A number past 32 bits reads as the largest one, as a scanner of unsigned integers does.
    quint64 number = 0;
    // Reading stops at the first character that is no hex digit, and the rest is ignored. Capping
    // at every step also keeps the 64-bit product from overflowing on long input.
    for (int digit; i < n && (digit = hexDigitValue(text[i])) >= 0; ++i)
        number = std::min<quint64>(number * 16 + quint64(digit), std::numeric_limits<quint32>::max());
    // Only the low 24 bits count: "#FF8000" gives 255, 128, 0, and "80FF0000" gives plain red.
    // Short input is not expanded, so "FFF" gives 0, 15, 255.
    return QColor(int((number >> 16) & 0xFF), int((number >> 8) & 0xFF), int(number & 0xFF));
}

bool VTLColorFormatter::getObjectValue(QColor* value, const QString& text, QString* errorDescription)
{
    // On failure the output colour is left untouched; either pointer may be null.
    const std::optional<QColor> color = colorFromHexString(text);
    if (!color) {
        if (errorDescription)
            *errorDescription = QStringLiteral("Color format not recognized");
        return false;
    }
    if (value)
        *value = *color;
    return true;
}
