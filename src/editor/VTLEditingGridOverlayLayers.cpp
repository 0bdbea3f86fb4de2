#include "editor/VTLEditingGridOverlayLayers.h"

// ---- Margins and columns

VTLLayerPtr VTLEditingColumnsLayer::makeHostedLayer()
{
    auto layer = VTLMarginsAndColumnsLayer::create();
    layer->setMarginsRect(m_margins);
    layer->setNumColumns(m_numColumns);
    layer->setGutterWidth(m_gutterWidth);
    layer->setGridColor(m_gridColor);
    layer->setShouldAnimateKeyChanges(true);
    return layer;
}

void VTLEditingColumnsLayer::setMargins(const QRectF& margins) { passOn(m_margins, margins, &VTLMarginsAndColumnsLayer::setMarginsRect); }
void VTLEditingColumnsLayer::setNumColumns(unsigned count) { passOn(m_numColumns, count, &VTLMarginsAndColumnsLayer::setNumColumns); }
void VTLEditingColumnsLayer::setGutterWidth(double gutter) { passOn(m_gutterWidth, gutter, &VTLMarginsAndColumnsLayer::setGutterWidth); }
void VTLEditingColumnsLayer::setGridColor(const QColor& color) { passOn(m_gridColor, color, &VTLMarginsAndColumnsLayer::setGridColor); }

// ---- Baselines

VTLLayerPtr VTLEditingBaselineLayer::makeHostedLayer()
{
    auto layer = VTLBaselineLayer::create();
    layer->setStartOffset(m_startOffset);
    layer->setVerticalStep(m_verticalStep);
    layer->setGridColor(m_gridColor);
    layer->setShouldAnimateKeyChanges(true);
    return layer;
}

void VTLEditingBaselineLayer::setStartOffset(double offset) { passOn(m_startOffset, offset, &VTLBaselineLayer::setStartOffset); }
void VTLEditingBaselineLayer::setVerticalStep(double step) { passOn(m_verticalStep, step, &VTLBaselineLayer::setVerticalStep); }
void VTLEditingBaselineLayer::setGridColor(const QColor& color) { passOn(m_gridColor, color, &VTLBaselineLayer::setGridColor); }
