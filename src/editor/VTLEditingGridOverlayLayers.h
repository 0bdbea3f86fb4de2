// The two grid overlays of the page editor, lines layers that host a grid drawing layer:
// - VTLEditingColumnsLayer: the page margins and columns (a VTLMarginsAndColumnsLayer); it offers
//   the margin and column lines for snapping (VTLEditingLinesLayer's queries);
// - VTLEditingBaselineLayer: the baseline grid (a VTLBaselineLayer); no snap lines.
// Their values (the document's grid settings) go to the drawing layer while it is shown and make
// the next one; hostedLayerAnimationsEnabled switches whether the drawing layer animates changes.
#pragma once

#include "editor/VTLBaselineLayer.h"
#include "editor/VTLEditingLinesLayer.h"
#include "editor/VTLMarginsAndColumnsLayer.h"

// What both overlays share: the shown grid of their class, the animation switch passed on to it,
// and values kept for the next grid and passed on to the shown one.
template <class Grid>
class VTLEditingGridOverlayLayer : public VTLEditingLinesLayer
{
public:
    void setHostedLayerAnimationsEnabled(bool enabled) override
    {
        VTLEditingLinesLayer::setHostedLayerAnimationsEnabled(enabled);
        if (auto layer = grid())
            layer->setShouldAnimateKeyChanges(enabled);
    }

protected:
    std::shared_ptr<Grid> grid() const { return std::dynamic_pointer_cast<Grid>(hostedLayer()); }
    template <class Value>
    void passOn(Value& field, const Value& value, void (Grid::*setter)(Value))
    {
        field = value;
        if (auto layer = grid())
            (layer.get()->*setter)(value);
    }
    template <class Value>
    void passOn(Value& field, const Value& value, void (Grid::*setter)(const Value&))
    {
        field = value;
        if (auto layer = grid())
            (layer.get()->*setter)(value);
    }
};

class VTLEditingColumnsLayer : public VTLEditingGridOverlayLayer<VTLMarginsAndColumnsLayer>
{
public:
    QString className() const override { return QStringLiteral("VTLEditingColumnsLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingColumnsLayer>(); }

    // Left, top, right and bottom margins packed into a rect's x, y, width and height.
    QRectF margins() const { return m_margins; }
    void setMargins(const QRectF& margins);
    unsigned numColumns() const { return m_numColumns; }
    void setNumColumns(unsigned count);
    double gutterWidth() const { return m_gutterWidth; }
    void setGutterWidth(double gutter);
    QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor& color);

    // The document's column grid settings (documentMetadata).
    QVariantMap overlayLayerBindings() const override;
    void setBoundValue(const QString& key, const QVariant& value) override;

protected:
    VTLLayerPtr makeHostedLayer() override;

private:
    QRectF m_margins;
    unsigned m_numColumns = 1;
    double m_gutterWidth = 0.0;
    QColor m_gridColor;
};

class VTLEditingBaselineLayer : public VTLEditingGridOverlayLayer<VTLBaselineLayer>
{
public:
    QString className() const override { return QStringLiteral("VTLEditingBaselineLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingBaselineLayer>(); }

    double startOffset() const { return m_startOffset; }
    void setStartOffset(double offset);
    double verticalStep() const { return m_verticalStep; }
    void setVerticalStep(double step);
    QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor& color);

    // The document's baseline grid settings (documentMetadata).
    QVariantMap overlayLayerBindings() const override;
    void setBoundValue(const QString& key, const QVariant& value) override;

protected:
    VTLLayerPtr makeHostedLayer() override;

private:
    double m_startOffset = 0.0;
    double m_verticalStep = 12.0;
    QColor m_gridColor;
};
