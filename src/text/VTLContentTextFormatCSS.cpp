/*
 * Translates single format values between their stored form and CSS text, and builds a small font
 * dictionary from a set of CSS properties. Sizes are converted between numbers and text, alignment
 * and font variant are narrowed to known words, and weight, style and decoration pass through
 * unchecked. The functions keep no state and can be called in any order.
 */
#include "text/VTLContentTextFormatCSS.h"

#include "text/VTLContentTextFormatKeys.h"
#include "web/VTLDOMHTMLString.h"

quint64 VTLContentTextFormatFontSizeFromCSSPropertyValue(const QString& value)
{
    // The leading integer of the text ("18px" is 18), as a C integer reading gives it; negative
    // and unreadable values are 0.
    const QString trimmed = value.trimmed();
    int end = 0;
    while (end < trimmed.size() && trimmed.at(end).isDigit())
        ++end;
    // Without leading digits the text is empty and the conversion fails, as it does for a number
    // too large for 64 bits; both give 0. "18.7px" stops at the point and gives 18.
    bool ok = false;
    const quint64 size = trimmed.left(end).toULongLong(&ok);
    return ok ? size : 0;
}

QString VTLContentTextFormatFontSizeCSSString(quint64 size)
{
    return QString::number(size) + QStringLiteral("px");
}

QString VTLContentTextFormatFontSizeCSSStringRelativeToSize(double size, double base)
{
    // A size of 18 on a base of 12 gives "150.0000000000%".
    return QString::number(size / base * 100.0, 'f', 10) + QLatin1Char('%');
}

// Unknown words also come back as they are in these six, unlike alignment and variant below, which
// fall back to a default.
QString VTLContentTextFormatFontWeightStringFromCSSPropertyValue(const QString& value) { return value; }
QString VTLContentTextFormatFontWeightCSSString(const QString& value) { return value; }
QString VTLContentTextFormatFontStyleStringFromCSSPropertyValue(const QString& value) { return value; }
QString VTLContentTextFormatFontStyleCSSString(const QString& value) { return value; }
QString VTLContentTextFormatDecorationStringFromCSSPropertyValue(const QString& value) { return value; }
QString VTLContentTextFormatDecorationCSSString(const QString& value) { return value; }

QString VTLContentTextFormatAlignmentStringFromCSSPropertyValue(const QString& value)
{
    for (const QString* known : {&kVTLContentTextFormatAlignmentLeft, &kVTLContentTextFormatAlignmentCenter,
                                 &kVTLContentTextFormatAlignmentRight, &kVTLContentTextFormatAlignmentJustify}) {
        // The match is exact, so "Left" or " left" ends up as "inherit".
        if (value == *known)
            return *known;
    }
    return kVTLContentTextFormatAlignmentInherit;
}

QString VTLContentTextFormatAlignmentCSSString(const QString& value)
{
    // The stored words and the CSS words are the same text.
    return VTLContentTextFormatAlignmentStringFromCSSPropertyValue(value);
}

bool VTLContentTextFormatAlignmentIsInherit(const QString& value)
{
    // An empty string that is not null is not inherit here, although the conversion above would
    // turn it into "inherit".
    return value.isNull() || value == kVTLContentTextFormatAlignmentInherit;
}

QString VTLContentTextFormatFontVariantStringFromCSSPropertyValue(const QString& value)
{
    return value == kVTLContentTextFormatFontVariantSmallCaps ? kVTLContentTextFormatFontVariantSmallCaps
                                                              : kVTLContentTextFormatFontVariantNormal;
}

QString VTLContentTextFormatFontVariantCSSString(const QString& value)
{
    return VTLContentTextFormatFontVariantStringFromCSSPropertyValue(value);
}

bool VTLContentTextFormatHyphenationActiveFromCSSString(const QString& value)
{
    // Any other text, "none" and null included, reads as off.
    return value == QLatin1String("auto");
}

QString VTLContentTextFormatHyphenationCSSStringForState(bool active)
{
    return active ? QStringLiteral("auto") : QStringLiteral("none");
}

QVariantMap VTLContentTextFormatFontDictionaryFromCSSDictionary(const QVariantMap& css)
{
    QVariantMap result;
    const QVariant size = css.value(QStringLiteral("font-size"));
    // Clamped at 0 before the cast, since a negative int would become a huge unsigned size. A
    // missing property reads as empty text and adds no key.
    if (!size.toString().trimmed().isEmpty())
        result.insert(kVTLContentTextFormatFontSize, quint64(qMax(0, VTLDOMPixelSizeForFontSizeDirective(size))));
    const QString family = css.value(QStringLiteral("font-family")).toString();
    // Trimming serves only the test; the family is stored with its spaces.
    if (!family.trimmed().isEmpty())
        result.insert(kVTLContentTextFormatFontFace, family);
    return result;
}
