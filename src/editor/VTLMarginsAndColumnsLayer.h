// The page's margins rectangle and column grid, drawn over the page with one-device-pixel lines.
//
// The layer is geometry-flipped: it draws with y growing downwards from the top of the page. Its
// values live in the layer's key storage ("marginsRect", "numColumns", "gutterWidth",
// "gridColor"), so they redraw the layer and, while shouldAnimateKeyChanges is set, the margins
// and the gutter animate over 0.15 s from what is on screen. The column arithmetic is shared with
// the snap lines of the columns overlay (columnSpans).
#pragma once

#include "platform/VTLLayer.h"

#include <QColor>
#include <QList>
#include <QPair>

class VTLMarginsAndColumnsLayer : public VTLLayer
{
public:
    VTLMarginsAndColumnsLayer();
    static std::shared_ptr<VTLMarginsAndColumnsLayer> create() { return std::make_shared<VTLMarginsAndColumnsLayer>(); }
    VTLLayerPtr createLayerOfSameClass() const override { return create(); }
    QString className() const override { return QStringLiteral("VTLMarginsAndColumnsLayer"); }

    // The four margins packed as x = left, y = top, width = right, height = bottom.
    QRectF marginsRect() const;
    void setMarginsRect(const QRectF& margins);
    unsigned numColumns() const;
    void setNumColumns(unsigned count);
    double gutterWidth() const;
    void setGutterWidth(double gutter);
    QColor gridColor() const;
    void setGridColor(const QColor& color);
    bool shouldAnimateKeyChanges() const { return m_shouldAnimateKeyChanges; }
    void setShouldAnimateKeyChanges(bool animate) { m_shouldAnimateKeyChanges = animate; }

    // The columns of an inner area that starts at `innerX` and is `innerWidth` wide, as (x, width):
    // none for fewer than two columns or columns of 1 point or less.
    static QList<QPair<double, double>> columnSpans(double innerX, double innerWidth, unsigned count, double gutter);

    bool needsDisplayForKey(const QString& key) const override;
    VTLActionPtr actionForKey(const QString& key) override;
    void drawInContext(QPainter& painter) override;

private:
    bool m_shouldAnimateKeyChanges = false;
};
