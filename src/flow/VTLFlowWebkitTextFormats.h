// Format lists made for the flow page's playouts: a text box's base formats with its text's runs
// over the shown range, and a list with the column's rules applied (text colours too light for
// the white column dropped, an alignment override). Every list is new; the text's own runs are
// copied, never put into another list. Main thread only.
#pragma once

#include "platform/VTLRange.h"

#include <QVariant>
#include <memory>

class VTLContentTextFormatList;
using VTLContentTextFormatListPtr = std::shared_ptr<VTLContentTextFormatList>;

// A copy of `base` with a copy of every run of `own` that shares characters with `range`, cut to
// the range (runs ending before it or starting after it are left out).
VTLContentTextFormatListPtr VTLFlowWebkitFormatListWithFormatsInRange(const VTLContentTextFormatList& base,
                                                                      const VTLContentTextFormatList& own, const VTLRange& range);
// Copies of the runs: "fColor" removed where its luminance is above 0.9; with `alignment` other
// than 4 (keep), runs with an "fAlignment" get "flow-text-align-override" for it.
VTLContentTextFormatListPtr VTLFlowWebkitFormatListPreparedForFlow(const VTLContentTextFormatList& list, quint64 alignment);
// YES for a colour value (QColor, VTLColor or CSS text) whose luminance is above 0.9.
bool VTLFlowWebkitColorValueIsTooLight(const QVariant& value);
