/*
 * Measures the outlines of a list of boxes, finds the group's edge or middle on one axis, and
 * shifts each box by the difference. A first pass collects the extremes of each box and of the
 * group, an optional second pass opens an undo action on the change streams, and the last pass
 * writes the shifted frames. The corners and extremes taken in the first pass are reused in the
 * last, so frames already written do not influence the boxes that follow.
 */
#include "content/VTLContentBoxAlignment.h"

#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"

#include <QVector>
#include <array>

namespace {

const QString kEditingTable = QStringLiteral("EditingLocalizable");

// Starts inverted, at the limits of a 32-bit integer, so that the first corner within that range
// replaces both values.
struct Extremes
{
    double min = 2147483647.0;
    double max = -2147483648.0;
};

// Relies on the order of the enum: modes 0 to 2 work on x, 3 to 5 on y. A mode inserted between
// them would change the axis of its neighbours.
bool alignsAlongX(quint64 mode)
{
    return mode <= kVTLContentBoxAlignRight;
}

} // namespace

QString VTLContentBoxAlignmentUndoLabel(quint64 mode)
{
    // Indexed directly by the mode, so the order must follow the enum.
    static const char* const parts[] = {"AlignObjectsUndoNamePartLeft", "AlignObjectsUndoNamePartCenter",
                                        "AlignObjectsUndoNamePartRight", "AlignObjectsUndoNamePartTop",
                                        "AlignObjectsUndoNamePartMiddle", "AlignObjectsUndoNamePartBottom"};
    if (mode > kVTLContentBoxAlignBottom)
        return {};
    // Both markers are filled by one arg call, so a percent sign inside a translated text is not
    // taken for a marker.
    return QStringLiteral("%1 %2").arg(VTLLocalizedString(QStringLiteral("AlignObjectsUndoName"), kEditingTable),
                                       VTLLocalizedString(QLatin1String(parts[mode]), kEditingTable));
}

void alignContentBoxesWithMode(const QList<VTLContentBox::Ptr>& boxes, quint64 mode, bool recordInChangeStream)
{
    // A single null entry stops the whole call before any box or stream is touched.
    if (boxes.size() < 2 || mode > kVTLContentBoxAlignBottom || boxes.contains(nullptr))
        return;
    const bool alongX = alignsAlongX(mode);
    QVector<std::array<QPointF, 4>> corners(boxes.size());
    QVector<Extremes> extremes(boxes.size());
    Extremes group;
    for (int i = 0; i < boxes.size(); ++i) {
        VTLRectGetPoints(corners[i].data(), boxes[i]->vtlRectFrame());
        for (const QPointF& corner : corners[i]) {
            const double c = alongX ? corner.x() : corner.y();
            extremes[i].min = qMin(extremes[i].min, c);
            extremes[i].max = qMax(extremes[i].max, c);
        }
        group.min = qMin(group.min, extremes[i].min);
        group.max = qMax(group.max, extremes[i].max);
    }

    // Each box records into the stream of its own document.
    QList<std::shared_ptr<VTLChangeStream>> streams;
    if (recordInChangeStream) {
        const QString label = VTLContentBoxAlignmentUndoLabel(mode);
        for (const VTLContentBox::Ptr& box : boxes) {
            const std::shared_ptr<VTLChangeStream> stream = box->recordingChangeStream();
            // Null streams are appended too, which keeps the list parallel to the boxes for the
            // lookup by index below.
            streams.append(stream);
            // True at the first occurrence of a stream, so boxes sharing a document open one
            // action between them: for streams A, A, B it begins at the first and third box.
            if (stream && streams.indexOf(stream) == streams.size() - 1)
                stream->beginDefaultActionWithLabel(label);
        }
    }

    // With a group from 100 to 500 the middle is 300; a box from 100 to 200 has its own middle at
    // 150 and is shifted by 150.
    const double middle = group.min + (group.max - group.min) * 0.5;
    for (int i = 0; i < boxes.size(); ++i) {
        double shift = 0;
        switch (mode) {
        case kVTLContentBoxAlignLeft:
        case kVTLContentBoxAlignTop:
            shift = group.min - extremes[i].min;
            break;
        case kVTLContentBoxAlignRight:
        case kVTLContentBoxAlignBottom:
            shift = group.max - extremes[i].max;
            break;
        default:
            shift = middle - (extremes[i].min + extremes[i].max) / 2.0;
            break;
        }
        VTLRectTransformPoints(corners[i].data(), alongX ? QTransform::fromTranslate(shift, 0) : QTransform::fromTranslate(0, shift));
        const VTLRect moved = VTLRectFromPoints(corners[i].data());
        const std::shared_ptr<VTLChangeStream> stream = recordInChangeStream ? streams.at(i) : nullptr;
        if (stream)
            boxes[i]->beginRecordingValueChangesIntoChangeStream(stream);
        boxes[i]->setVtlRectFrame(moved);
        if (stream)
            boxes[i]->finishRecordingValueChangesIntoChangeStream();
    }
}
