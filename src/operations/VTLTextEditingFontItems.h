// What the inspector's font items learn of the edited text: after every selection change the
// missing font under the selection (a run whose face is not installed carries its name under
// "fTempMissingErrorFont"), so the inspector can say which font is missing. The inspector's side
// registers the target at start-up; this library cannot link it. Main thread.
#pragma once

#include "platform/VTLRange.h"

#include <QVariantMap>
#include <memory>

class VTLContentTextFormatList;
class VTLModelDocumentContext;

class VTLTextEditingFontItemsTarget
{
public:
    virtual ~VTLTextEditingFontItemsTarget() = default;
    // `fontState` holds "fTempMissingErrorFont" -> the missing face's name, or nothing when every
    // font under the selection is installed. The inspector of `document` updates before the next
    // turn of the event loop.
    virtual void updateFontItemsScheduleBeforeNextRunloop(const std::shared_ptr<VTLModelDocumentContext>& document,
                                                          const QVariantMap& fontState) = 0;
};
// nullptr unregisters.
void VTLTextEditingSetFontItemsTarget(VTLTextEditingFontItemsTarget* target);
VTLTextEditingFontItemsTarget* VTLTextEditingFontItemsTargetGet();

// The font state of `range` (asset indexes): every run within it, including the runs that end at
// its start, is scanned; the last run that carries a missing font names it.
QVariantMap VTLTextEditingMissingFontStateForRange(const VTLContentTextFormatList& list, const VTLRange& range);
