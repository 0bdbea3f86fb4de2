/*
 * Keeps the one registered receiver of font state and works out that state from the runs of a
 * format list.
 */
#include "operations/VTLTextEditingFontItems.h"

#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"

namespace {
// Not owned: a target must be unregistered or replaced before it is destroyed.
VTLTextEditingFontItemsTarget* g_fontItemsTarget = nullptr;
}

void VTLTextEditingSetFontItemsTarget(VTLTextEditingFontItemsTarget* target)
{
    g_fontItemsTarget = target;
}

VTLTextEditingFontItemsTarget* VTLTextEditingFontItemsTargetGet()
{
    return g_fontItemsTarget;
}

QVariantMap VTLTextEditingMissingFontStateForRange(const VTLContentTextFormatList& list, const VTLRange& range)
{
    QVariantMap state;
    if (range.location == VTLNotFound)
        return state;
    for (const VTLContentTextFormatPtr& run : list.textFormatsWithMatchingProperties({}, {}, range, true)) {
        const QVariant missing = run->formatAttributes().value(kVTLContentTextFormatTempMissingFontFace);
        // Each find replaces the one before under the same key, which is how the last run wins.
        if (missing.isValid())
            state.insert(kVTLContentTextFormatTempMissingFontFace, missing);
    }
    return state;
}
