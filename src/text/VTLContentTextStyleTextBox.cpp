/*
 * Builds the style list of a text box with the box's own settings at its head. The overload taking
 * a box only collects the derived attributes and the asset's format list; the other one works from
 * those two values alone. It makes the base style, derives the text's styles, and drops each one
 * that adds nothing to the base.
 */
#include "text/VTLContentTextStyleTextBox.h"

#include "foundation/VTLResources.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormatAttributes.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatTextBox.h"

namespace {

// YES when `attributes` and `reference` agree on every key of `attributes`.
bool equalOnKeysOf(const QVariantMap& attributes, const QVariantMap& reference)
{
    // Keys found only in `reference` do not count, and an empty `attributes` agrees with anything.
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        if (!reference.contains(it.key()) || !VTLContentTextFormatValuesEqual(it.value(), reference.value(it.key())))
            return false;
    return true;
}

} // namespace

VTLContentTextStyleArray VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(const VTLContentTextBox& box)
{
    // A box without an asset passes a null list, which leaves the base style as the whole result.
    const VTLContentTextAsset* asset = box.contentTextAsset();
    return VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(
        VTLContentTextFormatDeriveFormatAttributesFromTextBox(&box), asset ? asset->textFormatList() : nullptr);
}

VTLContentTextStyleArray VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(const QVariantMap& boxAttributes,
                                                                                     const VTLContentTextFormatListPtr& list)
{
    QVariantMap base;
    // Only character format keys pass; other attributes of the box stay out of the base style.
    for (const QString& key : VTLContentTextFormatAllCharacterFormatKeys())
        if (boxAttributes.contains(key))
            base.insert(key, boxAttributes.value(key));
    base.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);

    VTLContentTextStylePtr baseStyle = VTLContentTextStyle::create()->textStyleByMergingWithBaseAttributes(&base);
    baseStyle->setName(VTLLocalizedString(QStringLiteral("TextBoxDefaultStyleListName"), QStringLiteral("EditingLocalizable")));
    baseStyle->setBaseStyle(true);
    VTLContentTextStyleArray result{baseStyle};

    const VTLContentTextStyleArray derived =
        list ? VTLContentTextStyleDeriveStylesFromFormatList(list) : VTLContentTextStyleArray();
    for (const VTLContentTextStylePtr& style : derived) {
        // The completed style serves the comparison only. The list receives the style as derived,
        // so font settings borrowed from the base do not appear as its own.
        const VTLContentTextStylePtr completed = VTLContentTextStyleStylesByCompletingFontDeclarationsWithBaseSettings({style}, &base).first();
        // What the box draws anyway is no style of its own.
        if (equalOnKeysOf(completed->formatAttributes(), baseStyle->formatAttributes()))
            continue;
        // Marked after the comparison, so the flag added here has no part in deciding whether the
        // style is kept.
        if (style->formatAttributes().contains(kVTLContentTextFormatFontFace)) {
            QVariantMap attributes = style->formatAttributes();
            attributes.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
            style->setFormatAttributes(attributes);
        }
        result.append(style);
    }
    return result;
}
