// VTLContentOperationSizeTransform: the frame transform that resizes boxes by a handle of their
// selection frame. Handles are numbered 3 x column + row (column 0 left .. 2 right; row 0 bottom
// .. 2 top as the box is shown; 4 is never a handle, 9 is the centre). It keeps the proportions
// to hold per box (the box's own lock read at begin, or the temporary Shift lock), constrains a
// handle's offset to them, finds which axes a handle was pulled past the opposite edge (flipped:
// bit 1 horizontal, bit 2 vertical), names the edges that may snap, and turns a snap distance
// into a change of the box's frame, also for boxes at right angles.
//
// A proportion that is not a positive finite number (a box without height, a stored
// "metricsProportions" of 0) means the box is not constrained, and a source frame without width
// or height skips the corner projection: no offset this operation answers is ever not finite.
//
// Main thread only.
#pragma once

#include "operations/VTLContentOperationFrameTransform.h"

class VTLContentOperationSizeTransform : public VTLContentOperationFrameTransform
{
public:
    enum FlippedAxis : quint64 { NotFlipped = 0, FlippedHorizontally = 1, FlippedVertically = 2, FlippedBoth = 3 };

    explicit VTLContentOperationSizeTransform(const QString& identifier = {}, const QVariantMap& properties = {});

    bool canAffectMultipleSourcesOrTargets() const override { return true; }
    bool affectsOnlyTargetByDefault() const override { return true; }
    // YES when every model has the same "metricsConstrainProportions".
    bool canAffectMultipleSourcesOrTargetsWithModels(const QHash<QString, VTLModelObjectPtr>& models) const override;
    void begin() override;

    bool sizeIsConstrainedForElementWithIdentifier(const QString& identifier) const;
    void setConstrainsTemporarily(bool constrains);
    bool constrainsTemporarily() const { return m_constrainsTemporarily; }
    bool ignoresConstraining() const { return m_ignoresConstraining; }
    void setIgnoresConstraining(bool ignores) { m_ignoresConstraining = ignores; }
    // The proportion kept for an element; nullopt when none.
    std::optional<double> frameConstraintForElementWithIdentifier(const QString& identifier) const;

    QRectF calculateConstrainedOffsetForOffset(const QRectF& offset, const QRectF& sourceFrame, const QString& identifier,
                                               qint32 handle) const;
    static quint64 isFlippedWithCurrentRect(const QRectF& current, const QRectF& original, qint32 handle);
    static qint32 flippedTransformHandle(qint32 handle, quint64 flippedAxis);

    VTLRect actualVTLRectFromVTLRect(const VTLRect& current, const VTLRect& original) const override;
    QStringList snappableDirectionsWithDict(const QVariantMap& dict) override;
    QRectF snapRectWithDirection(const QString& direction, double change, const QVariantMap& dict) const override;

    quint64 flippedAxis() const { return m_flippedAxis; }

private:
    QHash<QString, double> m_frameConstraints;
    quint64 m_flippedAxis = NotFlipped;
    bool m_ignoresConstraining = false;
    bool m_constrainsTemporarily = false;
};
