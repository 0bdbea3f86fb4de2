/*
 * Turns a text box's own typography into run attributes, and run attributes back into inspector
 * settings. On the way out, the font values and the inspector values a box holds are gathered into
 * one attribute map, which becomes a run over the box's text range; the runs of a whole chain
 * become a list. On the way back the box serves only to fill in a missing face or size. The
 * functions keep no state between calls apart from one constant key list.
 */
#include "text/VTLContentTextFormatTextBox.h"

#include "content/VTLContentConstants.h"
#include "graphics/VTLFontCollection.h"
#include "graphics/VTLFontLookup.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatCSS.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"

#include <limits>

namespace {

// A null font counts as normal weight: the test for a font comes first, so isBold is not asked of
// a null one.
QString weightOf(const VTLFont& font)
{
    return font && font.isBold() ? kVTLContentTextFormatFontWeightBold : kVTLContentTextFormatFontWeightNormal;
}

QString styleOf(const VTLFont& font)
{
    return font && font.isItalic() ? kVTLContentTextFormatFontStyleItalic : kVTLContentTextFormatFontStyleNormal;
}

} // namespace

std::shared_ptr<VTLContentTextFormat> VTLContentTextFormatForTextBoxBaseAttributes(const VTLContentTextBox& box)
{
    const VTLRange range = box.textRange();
    // The run ends at the position after the last character: a range at 10 with length 5 gives 10
    // to 15. Both parts are widened before the addition, so the sum is made in 64 bits.
    return VTLContentTextFormat::createFast(quint64(range.location), quint64(range.location) + quint64(range.length),
                                            VTLContentTextFormatDeriveFormatAttributesFromTextBox(&box));
}

std::shared_ptr<VTLContentTextFormatList> VTLContentTextFormatListDeriveFromAllChainedBoxAttributesFromBox(const VTLContentTextBox* box)
{
    if (!box)
        return nullptr;
    const auto list = VTLModelObject::create<VTLContentTextFormatList>();
    // The callback leaves its bool parameter untouched, so it does not cut the walk short, and
    // each visited box hands over one run.
    box->iterateOverEntireTextBoxChainWithBlock([&](const std::shared_ptr<VTLContentTextBox>& chained, const std::shared_ptr<VTLPage>&, bool&) {
        list->addFormatSorted(VTLContentTextFormatForTextBoxBaseAttributes(*chained));
    });
    return list;
}

QVariantMap VTLContentTextFormatDeriveFormatAttributesFromTextBox(const VTLContentTextBox* box)
{
    QVariantMap attributes;
    if (!box)
        return attributes;
    // A box without a font of its own yields none of the four font keys, which keeps it apart from
    // a box whose font has normal weight.
    if (box->hasBoxFont()) {
        // The stored name, also for a face this system lacks; its traits as drawn.
        const VTLFont font = box->boxFont();
        attributes.insert(kVTLContentTextFormatFontFace, box->boxFontName());
        attributes.insert(kVTLContentTextFormatFontWeight, weightOf(font));
        attributes.insert(kVTLContentTextFormatFontStyle, styleOf(font));
        attributes.insert(kVTLContentTextFormatFontSize, box->boxFontSize());
    }
    QVariantMap inspector;
    for (const QString& key : VTLContentTextFormatAllInspectorFormatKeys()) {
        // Only valid values go on. The translation copies colour, spacing and margins as they
        // come, so an invalid one would leave a key without a value in the result.
        const QVariant value = box->value(key);
        if (value.isValid())
            inspector.insert(key, value);
    }
    const QVariantMap translated = VTLContentTextFormatDeriveFormatAttributesFromInspectorAttributes(inspector);
    // Inserted after the font values, so on an equal key the translated value would win.
    for (auto it = translated.constBegin(); it != translated.constEnd(); ++it)
        attributes.insert(it.key(), it.value());
    return attributes;
}

const QStringList& VTLContentTextFormatAllInspectorFormatKeys()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QStringList keys{kVTLInspectorTextParagraphMarginTopKey, kVTLInspectorTextParagraphMarginBottomKey,
                                  kVTLInspectorTextLineSpacingKey,        kVTLInspectorTextAlignmentKey,
                                  kVTLInspectorTextColorKey,              kVTLInspectorTextHyphenationKey};
    return keys;
}

QVariantMap VTLContentTextFormatDeriveFormatAttributesFromInspectorAttributes(const QVariantMap& attributes)
{
    QVariantMap format;
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const QString& key = it.key();
        if (key == kVTLInspectorTextColorKey) {
            format.insert(kVTLContentTextFormatColor, it.value());
        } else if (key == kVTLInspectorTextAlignmentKey) {
            // None comes back as a null string and adds no key: 1 becomes "center", while 4 leaves
            // the map as it is.
            const QString alignment = VTLContentTextFormatConvertInspectorTextAlignmentToTextFormatAlignment(it.value().toULongLong());
            if (!alignment.isNull())
                format.insert(kVTLContentTextFormatAlignment, alignment);
        } else if (key == kVTLInspectorTextLineSpacingKey) {
            format.insert(kVTLContentTextFormatLineHeight, it.value());
        } else if (key == kVTLInspectorTextParagraphMarginBottomKey) {
            format.insert(kVTLContentTextFormatMarginBottom, it.value());
        } else if (key == kVTLInspectorTextParagraphMarginTopKey) {
            format.insert(kVTLContentTextFormatMarginTop, it.value());
        } else if (key == kVTLInspectorTextHyphenationKey) {
            // Written only when hyphenation is on. Off and not set look the same in the result: no
            // key.
            if (it.value().toBool())
                format.insert(kVTLContentTextFormatHyphenationActive, kVTLContentTextFormatYES);
        }
    }
    return format;
}

QString VTLContentTextFormatConvertInspectorTextAlignmentToTextFormatAlignment(quint64 alignment)
{
    // The caller recognises none by the null string, so this value is answered here and does not
    // go through the CSS text like the others.
    if (alignment == kVTLContentElementTextAlignmentNone)
        return {};
    return VTLContentTextFormatAlignmentStringFromCSSPropertyValue(VTLContentElementTextAlignmentToCSSString(alignment));
}

quint64 VTLContentTextFormatConvertTextFormatAlignmentToInspectorTextAlignment(const QVariant& alignment)
{
    // Only a variant that really holds a QString is compared; anything else becomes a null string,
    // matches no name and ends as none. "inherit" ends there too, so it does not survive a trip to
    // the inspector value and back.
    const QString text = alignment.userType() == QMetaType::QString ? alignment.toString() : QString();
    if (text == kVTLContentTextFormatAlignmentLeft)
        return kVTLContentElementTextAlignmentLeft;
    if (text == kVTLContentTextFormatAlignmentCenter)
        return kVTLContentElementTextAlignmentCenter;
    if (text == kVTLContentTextFormatAlignmentRight)
        return kVTLContentElementTextAlignmentRight;
    if (text == kVTLContentTextFormatAlignmentJustify)
        return kVTLContentElementTextAlignmentJustify;
    return kVTLContentElementTextAlignmentNone;
}

QVariantMap VTLContentTextFormatDeriveInspectorSettingsFromFormatAttributes(const QVariantMap& attributes,
                                                                           const VTLContentTextBox* box)
{
    QVariantMap settings;
    if (attributes.isEmpty())
        return settings;
    if (attributes.contains(kVTLContentTextFormatColor))
        settings.insert(kVTLInspectorTextColorKey, attributes.value(kVTLContentTextFormatColor));
    // A face or size alone gives no font setting; a weight or a style must be present. The colour
    // set above is returned either way.
    if (!attributes.contains(kVTLContentTextFormatFontWeight) && !attributes.contains(kVTLContentTextFormatFontStyle))
        return settings;
    const VTLFont boxFont = box ? box->boxFont() : VTLFont();
    bool ok = false;
    double size = attributes.value(kVTLContentTextFormatFontSize).toDouble(&ok);
    // A missing size, text that is no number, zero, negatives and NaN all fall back to the box
    // font's size. The comparison is negated because NaN fails every comparison. Without a box
    // font the size becomes 0.
    if (!ok || !(size >= std::numeric_limits<double>::epsilon()))
        size = boxFont ? boxFont.pointSize() : 0;
    QString face = attributes.value(kVTLContentTextFormatFontFace).toString();
    // A face in the attributes wins and the box's font only fills the gap. With neither there is
    // nothing to look up, and the settings hold the colour at most.
    if (face.isEmpty() && boxFont)
        face = VTLFontGetFamilyNameForFontInAppFontCollection(boxFont);
    if (face.isEmpty())
        return settings;
    QVariantMap wanted{{kVTLContentTextFormatFontFace, face}};
    // The lookup gets only the traits the attributes hold. With an italic style and no weight, the
    // map has a face and a style; the box font's own weight is not added.
    for (const QString& key : {kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontStyle})
        if (attributes.contains(key))
            wanted.insert(key, attributes.value(key));
    // A null result from the lookup adds no key, so no empty font dictionary gets into the
    // settings.
    if (const VTLFont font = VTLFontFindFontForContentTextAttributesWithSize(wanted, size))
        settings.insert(kVTLInspectorTextFontKey, font.dictionaryRepresentation());
    return settings;
}

QVariantMap VTLContentTextFormatAttributesForFont(const VTLFont& font)
{
    if (!font)
        return {};
    return {{kVTLContentTextFormatFontFace, font.fontName()}, {kVTLContentTextFormatFontSize, font.fontSize()}};
}
