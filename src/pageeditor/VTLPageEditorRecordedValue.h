// A value written by a command into a box, recorded in the pending default action of the box's
// own project stream (one undo step per event), never in another open project's.
#pragma once

#include "content/VTLContentBox.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"

// `labelKey` names the step in the "UndoLocalizable" table.
inline void VTLPageEditorSetRecordedValue(VTLContentBox* box, const QString& key, const QVariant& value,
                                          const QString& labelKey)
{
    if (!box)
        return;
    const std::shared_ptr<VTLChangeStream> stream = box->recordingChangeStream();
    if (stream) {
        stream->beginDefaultActionWithLabel(VTLLocalizedString(labelKey, QStringLiteral("UndoLocalizable")));
        box->beginRecordingValueChangesIntoChangeStream(stream);
    }
    box->setValue(key, value);
    if (stream)
        box->finishRecordingValueChangesIntoChangeStream();
}
