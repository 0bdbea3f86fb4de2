/*
 * Keeps the settings of the column and baseline grids and feeds them to whichever drawing layer is
 * on show. Values arrive through setBoundValue under the keys named in overlayLayerBindings, or
 * straight through the setters, and are stored in fields whether or not a grid is visible. Showing
 * an overlay makes a new drawing layer, which makeHostedLayer fills from those fields, so settings
 * may change in any order and before the first showing. A new setting therefore needs a field, a
 * setter, a binding, a branch in setBoundValue and a line in makeHostedLayer.
 */
#include "editor/VTLEditingGridOverlayLayers.h"

// ---- Margins and columns

VTLLayerPtr VTLEditingColumnsLayer::makeHostedLayer()
{
    // Each showing gets a fresh layer, so a field left out here would fall back to the drawing
    // layer's own default after the grid is hidden and shown again.
    auto layer = VTLMarginsAndColumnsLayer::create();
    layer->setMarginsRect(m_margins);
    layer->setNumColumns(m_numColumns);
    layer->setGutterWidth(m_gutterWidth);
    layer->setGridColor(m_gridColor);
    layer->setShouldAnimateKeyChanges(true);
    return layer;
}

// passOn stores the value first and then calls the setter on the grid, if there is one. The field,
// the value and the setter's parameter must share one type, or the template does not compile.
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

// ---- Bindings to the document's grid settings

QVariantMap VTLEditingColumnsLayer::overlayLayerBindings() const
{
    // The outer key names the target, and the inner map leads from this layer's key to the
    // document's key. The inner keys must match the strings compared in setBoundValue; one without
    // a branch there goes to the base class.
    return {{kVTLEditingPageOverlayLayerTargetDocumentMetadataKey,
             QVariantMap{{QStringLiteral("visible"), QStringLiteral("documentColumnsGridVisible")},
                         {QStringLiteral("marginLeft"), QStringLiteral("documentColumnsGridMarginLeft")},
                         {QStringLiteral("marginTop"), QStringLiteral("documentColumnsGridMarginTop")},
                         {QStringLiteral("marginRight"), QStringLiteral("documentColumnsGridMarginRight")},
                         {QStringLiteral("marginBottom"), QStringLiteral("documentColumnsGridMarginBottom")},
                         {QStringLiteral("numColumns"), QStringLiteral("documentColumnsGridNumColumns")},
                         {QStringLiteral("gutterWidth"), QStringLiteral("documentColumnsGridGutterWidth")},
                         {QStringLiteral("gridColor"), QStringLiteral("documentColumnsGridColor")}}}};
}

void VTLEditingColumnsLayer::setBoundValue(const QString& key, const QVariant& value)
{
    // The margins are packed as left, top, right, bottom into x, y, width, height.
    const QRectF m = m_margins;
    // Read up front for the gutter and margin branches; a value that does not convert gives 0.
    const double v = value.toDouble();
    // Each margin branch replaces one slot and keeps the other three: with margins (10, 20, 30,
    // 40), a marginRight of 50 gives (10, 20, 50, 40). The column count is capped at 1000 while
    // still 64 bits wide, since narrowing first would turn 4294967297 into 1.
    if (key == QLatin1String("visible"))
        setVisible(value.toBool());
    else if (key == QLatin1String("numColumns"))
        setNumColumns(unsigned(qMin<qulonglong>(value.toULongLong(), 1000)));
    else if (key == QLatin1String("gutterWidth"))
        setGutterWidth(v);
    else if (key == QLatin1String("gridColor"))
        setGridColor(value.value<QColor>());
    else if (key == QLatin1String("marginLeft"))
        setMargins(QRectF(v, m.y(), m.width(), m.height()));
    else if (key == QLatin1String("marginTop"))
        setMargins(QRectF(m.x(), v, m.width(), m.height()));
    else if (key == QLatin1String("marginRight"))
        setMargins(QRectF(m.x(), m.y(), v, m.height()));
    else if (key == QLatin1String("marginBottom"))
        setMargins(QRectF(m.x(), m.y(), m.width(), v));
    else
        VTLEditingGridOverlayLayer::setBoundValue(key, value);
}

QVariantMap VTLEditingBaselineLayer::overlayLayerBindings() const
{
    return {{kVTLEditingPageOverlayLayerTargetDocumentMetadataKey,
             QVariantMap{{QStringLiteral("visible"), QStringLiteral("documentBaselineGridVisible")},
                         {QStringLiteral("gridColor"), QStringLiteral("documentBaselineGridColor")},
                         {QStringLiteral("startOffset"), QStringLiteral("documentBaselineGridStartOffset")},
                         {QStringLiteral("verticalStep"), QStringLiteral("documentBaselineGridVerticalStep")}}}};
}

void VTLEditingBaselineLayer::setBoundValue(const QString& key, const QVariant& value)
{
    // Hiding or showing through this key follows the layer's animation switch, because the
    // one-argument setVisible reads it. The other keys only update a field and the grid on show.
    if (key == QLatin1String("visible"))
        setVisible(value.toBool());
    else if (key == QLatin1String("gridColor"))
        setGridColor(value.value<QColor>());
    else if (key == QLatin1String("startOffset"))
        setStartOffset(value.toDouble());
    else if (key == QLatin1String("verticalStep"))
        setVerticalStep(value.toDouble());
    else
        VTLEditingGridOverlayLayer::setBoundValue(key, value);
}
