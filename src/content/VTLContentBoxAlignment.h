// Aligning boxes of a page to a common left, centre, right, top, middle or bottom line, by the
// rotated outline of each box (a rotated box aligns by its extreme corner). All corners are taken
// before any box moves; each box then gets its moved rotated rectangle through setVtlRectFrame
// (frame made integral, angle kept, stored in [0, 360)). With recording, the whole alignment is
// one undo step, labelled "<Align> <part>", in the change stream of the boxes' own document (never
// the current stream, which may be another open project's).
#pragma once

#include "content/VTLContentBox.h"

enum VTLContentBoxAlignmentMode : quint64 {
    kVTLContentBoxAlignLeft = 0,
    kVTLContentBoxAlignCenter = 1,
    kVTLContentBoxAlignRight = 2,
    kVTLContentBoxAlignTop = 3,
    kVTLContentBoxAlignMiddle = 4,
    kVTLContentBoxAlignBottom = 5,
};

// Nothing for fewer than two boxes or another mode.
void alignContentBoxesWithMode(const QList<VTLContentBox::Ptr>& boxes, quint64 mode, bool recordInChangeStream);
// The localised undo label of a mode ("Align Center"); empty for another mode.
QString VTLContentBoxAlignmentUndoLabel(quint64 mode);
