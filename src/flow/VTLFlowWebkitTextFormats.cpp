/*
 * Derives new format lists from existing ones without touching the lists passed in. One function
 * lays a text's runs, cut to a range, over a copy of the base formats. The other copies a whole
 * list while dropping colours that are too light and adding an alignment override, and it leaves
 * the colour decision to VTLFlowWebkitColorValueIsTooLight.
 */
#include "flow/VTLFlowWebkitTextFormats.h"

#include "flow/VTLFlowWebkitContent.h"
#include "graphics/VTLColor.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextHTMLFlowViewSpitter.h"

#include <QColor>

VTLContentTextFormatListPtr VTLFlowWebkitFormatListWithFormatsInRange(const VTLContentTextFormatList& base,
                                                                      const VTLContentTextFormatList& own, const VTLRange& range)
{
    VTLContentTextFormatListPtr list = base.copy();
    // Tested before the casts below, where a negative location would turn into a huge unsigned
    // one. An empty range yields just the base formats.
    if (range.location < 0 || range.length <= 0)
        return list;
    const quint64 start = quint64(range.location);
    // The end is exclusive: location 10 and length 5 cover the indices 10 to 14.
    const quint64 end = start + quint64(range.length);
    for (const VTLContentTextFormatPtr& format : own.formats()) {
        if (!format || format->startIdx() >= end)
            continue;
        // Only runs sharing characters with the range: a run ending before it would be cut to
        // one ending before it starts.
        if (format->endIdx() <= start)
            continue;
        const VTLContentTextFormatPtr copy = format->copy();
        // For the range 10 to 15 a run from 8 to 12 becomes 10 to 12. Indices still count from the
        // start of the text, not of the range.
        copy->setStartIdx(std::max(copy->startIdx(), start));
        copy->setEndIdx(std::min(copy->endIdx(), end));
        list->addFormatSorted(copy);
    }
    return list;
}

bool VTLFlowWebkitColorValueIsTooLight(const QVariant& value)
{
    VTLColor color;
    // The exact type is compared too, because canConvert alone also accepts types that are merely
    // convertible. A value of none of the three types leaves the default colour to be judged.
    if (value.canConvert<VTLColor>() && value.userType() == qMetaTypeId<VTLColor>())
        color = value.value<VTLColor>();
    else if (value.userType() == QMetaType::QColor)
        color = VTLColor::fromQColor(value.value<QColor>());
    else if (value.userType() == QMetaType::QString)
        color = VTLColor::colorFromCSSRepresentation(value.toString());
    return VTLFlowWebkitColorContrastIsSmallForBackgroundColor(color);
}

VTLContentTextFormatListPtr VTLFlowWebkitFormatListPreparedForFlow(const VTLContentTextFormatList& list, quint64 alignment)
{
    VTLContentTextFormatList::FormatArray copies;
    // An empty override, as with alignment 4, switches off the alignment step below.
    const QString override = alignment != 4 ? VTLContentTextFormatConvertInspectorTextAlignmentToTextFormatAlignment(alignment) : QString();
    for (const VTLContentTextFormatPtr& format : list.formats()) {
        if (!format)
            continue;
        QVariantMap attributes = format->formatAttributes();
        bool changed = false;
        if (attributes.contains(kVTLContentTextFormatColor) && VTLFlowWebkitColorValueIsTooLight(attributes.value(kVTLContentTextFormatColor))) {
            attributes.remove(kVTLContentTextFormatColor);
            changed = true;
        }
        if (!override.isEmpty() && attributes.contains(kVTLContentTextFormatAlignment)) {
            // The run's own alignment stays in place; the override is stored beside it under a
            // separate key.
            attributes.insert(kVTLContentTextHTMLFlowViewSpitterTextAlignOverrideKey, override);
            changed = true;
        }
        // A copy even when unchanged: runs belong to the list that holds them.
        const VTLContentTextFormatPtr copy = format->copy();
        if (changed)
            copy->setFormatAttributes(attributes);
        copies.append(copy);
    }
    return VTLContentTextFormatList::create(copies);
}
