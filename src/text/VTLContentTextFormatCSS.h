// Conversions between the values kept in format attributes ("stored") and the values written to
// or read from CSS style declarations. Locale-independent.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

quint64 VTLContentTextFormatFontSizeFromCSSPropertyValue(const QString& value);  // the integer value of the text
QString VTLContentTextFormatFontSizeCSSString(quint64 size);                      // "%lupx"
QString VTLContentTextFormatFontSizeCSSStringRelativeToSize(double size, double base);  // "%.10f%%" of size / base x 100

// Weight, style and decoration pass unchanged both ways.
QString VTLContentTextFormatFontWeightStringFromCSSPropertyValue(const QString& value);
QString VTLContentTextFormatFontWeightCSSString(const QString& value);
QString VTLContentTextFormatFontStyleStringFromCSSPropertyValue(const QString& value);
QString VTLContentTextFormatFontStyleCSSString(const QString& value);
QString VTLContentTextFormatDecorationStringFromCSSPropertyValue(const QString& value);
QString VTLContentTextFormatDecorationCSSString(const QString& value);

// "left", "center", "right", "justify" map to themselves; anything else (also null) to "inherit".
QString VTLContentTextFormatAlignmentStringFromCSSPropertyValue(const QString& value);
QString VTLContentTextFormatAlignmentCSSString(const QString& value);
bool VTLContentTextFormatAlignmentIsInherit(const QString& value);  // null or "inherit"

// "small-caps" to itself, anything else to "normal".
QString VTLContentTextFormatFontVariantStringFromCSSPropertyValue(const QString& value);
QString VTLContentTextFormatFontVariantCSSString(const QString& value);

bool VTLContentTextFormatHyphenationActiveFromCSSString(const QString& value);  // exactly "auto"
QString VTLContentTextFormatHyphenationCSSStringForState(bool active);         // "auto" / "none"

// "font-size" -> "fFontSize" (pixels, unsigned integer) and "font-family" -> "fFontFace" (as
// written), each only when not blank; other properties are ignored.
QVariantMap VTLContentTextFormatFontDictionaryFromCSSDictionary(const QVariantMap& css);
