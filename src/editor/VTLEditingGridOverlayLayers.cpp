#include "editor/VTLEditingGridOverlayLayers.h"

// ---- Margins and columns

std::shared_ptr<VTLMarginsAndColumnsLayer> VTLEditingColumnsLayer::grid() const
{
    return std::dynamic_pointer_cast<VTLMarginsAndColumnsLayer>(hostedLayer());
}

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

void VTLEditingColumnsLayer::setMargins(const QRectF& margins)
{
    m_margins = margins;
    if (auto layer = grid())
        layer->setMarginsRect(margins);
}

void VTLEditingColumnsLayer::setNumColumns(unsigned count)
{
    m_numColumns = count;
    if (auto layer = grid())
        layer->setNumColumns(count);
}

void VTLEditingColumnsLayer::setGutterWidth(double gutter)
{
    m_gutterWidth = gutter;
    if (auto layer = grid())
        layer->setGutterWidth(gutter);
}

void VTLEditingColumnsLayer::setGridColor(const QColor& color)
{
    m_gridColor = color;
    if (auto layer = grid())
        layer->setGridColor(color);
}

void VTLEditingColumnsLayer::setHostedLayerAnimationsEnabled(bool enabled)
{
    VTLEditingLinesLayer::setHostedLayerAnimationsEnabled(enabled);
    if (auto layer = grid())
        layer->setShouldAnimateKeyChanges(enabled);
}

// ---- Baselines

std::shared_ptr<VTLBaselineLayer> VTLEditingBaselineLayer::grid() const
{
    return std::dynamic_pointer_cast<VTLBaselineLayer>(hostedLayer());
}

VTLLayerPtr VTLEditingBaselineLayer::makeHostedLayer()
{
    auto layer = VTLBaselineLayer::create();
    layer->setStartOffset(m_startOffset);
    layer->setVerticalStep(m_verticalStep);
    layer->setGridColor(m_gridColor);
    layer->setShouldAnimateKeyChanges(true);
    return layer;
}

void VTLEditingBaselineLayer::setStartOffset(double offset)
{
    m_startOffset = offset;
    if (auto layer = grid())
        layer->setStartOffset(offset);
}

void VTLEditingBaselineLayer::setVerticalStep(double step)
{
    m_verticalStep = step;
    if (auto layer = grid())
        layer->setVerticalStep(step);
}

void VTLEditingBaselineLayer::setGridColor(const QColor& color)
{
    m_gridColor = color;
    if (auto layer = grid())
        layer->setGridColor(color);
}

void VTLEditingBaselineLayer::setHostedLayerAnimationsEnabled(bool enabled)
{
    VTLEditingLinesLayer::setHostedLayerAnimationsEnabled(enabled);
    if (auto layer = grid())
        layer->setShouldAnimateKeyChanges(enabled);
}
