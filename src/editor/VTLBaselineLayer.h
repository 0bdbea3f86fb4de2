// The baseline grid: horizontal one-device-pixel lines across the layer, the first `startOffset`
// below the top edge, then every `verticalStep` down to the bottom edge (included).
//
// Values live in the layer's key storage ("startOffset", "verticalStep", "gridColor"); while
// shouldAnimateKeyChanges is set, offset and step animate over 0.15 s from what is on screen. A step
// below one device pixel, 0 or less (the step is a document setting) draws nothing.
#pragma once

#include "platform/VTLLayer.h"

#include <QColor>

class VTLBaselineLayer : public VTLLayer
{
public:
    VTLBaselineLayer();
    static std::shared_ptr<VTLBaselineLayer> create() { return std::make_shared<VTLBaselineLayer>(); }
    VTLLayerPtr createLayerOfSameClass() const override { return create(); }
    QString className() const override { return QStringLiteral("VTLBaselineLayer"); }

    double startOffset() const;
    void setStartOffset(double offset);
    double verticalStep() const;
    void setVerticalStep(double step);
    QColor gridColor() const;
    void setGridColor(const QColor& color);
    bool shouldAnimateKeyChanges() const { return m_shouldAnimateKeyChanges; }
    void setShouldAnimateKeyChanges(bool animate) { m_shouldAnimateKeyChanges = animate; }

    // The y of each line in the layer's y-up space, top first; empty for a step of 0 or less.
    static QList<double> baselinePositions(double height, double startOffset, double step);

    bool needsDisplayForKey(const QString& key) const override;
    VTLActionPtr actionForKey(const QString& key) override;
    void drawInContext(QPainter& painter) override;

private:
    bool m_shouldAnimateKeyChanges = false;
};
