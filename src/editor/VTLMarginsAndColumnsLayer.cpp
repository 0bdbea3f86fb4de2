/*
 * Outlines the area inside the page margins and, from two columns up, a rectangle for each column.
 * The four values are read from key storage at each drawing, so a change needs no other
 * bookkeeping: needsDisplayForKey asks for the redraw and actionForKey decides whether the change
 * animates. columnSpans is static and uses no layer state, so the same arithmetic can serve
 * callers without a layer.
 */
#include "editor/VTLMarginsAndColumnsLayer.h"

#include "editor/VTLEditingLayerDrawing.h"

#include <QPainter>

namespace {
const QString kMarginsRectKey = QStringLiteral("marginsRect");
const QString kNumColumnsKey = QStringLiteral("numColumns");
const QString kGutterWidthKey = QStringLiteral("gutterWidth");
const QString kMarginsGridColorKey = QStringLiteral("gridColor");
} // namespace

VTLMarginsAndColumnsLayer::VTLMarginsAndColumnsLayer()
{
    setNeedsDisplayOnBoundsChange(true);
    // Clips lines that negative margins would put outside the page.
    setMasksToBounds(true);
    setGeometryFlipped(true);
}

QRectF VTLMarginsAndColumnsLayer::marginsRect() const { return valueForKey(kMarginsRectKey).toRectF(); }
void VTLMarginsAndColumnsLayer::setMarginsRect(const QRectF& margins) { setValueForKey(margins, kMarginsRectKey); }
unsigned VTLMarginsAndColumnsLayer::numColumns() const { return valueForKey(kNumColumnsKey).toUInt(); }
void VTLMarginsAndColumnsLayer::setNumColumns(unsigned count) { setValueForKey(count, kNumColumnsKey); }
double VTLMarginsAndColumnsLayer::gutterWidth() const { return valueForKey(kGutterWidthKey).toDouble(); }
void VTLMarginsAndColumnsLayer::setGutterWidth(double gutter) { setValueForKey(gutter, kGutterWidthKey); }
QColor VTLMarginsAndColumnsLayer::gridColor() const { return valueForKey(kMarginsGridColorKey).value<QColor>(); }
void VTLMarginsAndColumnsLayer::setGridColor(const QColor& color) { setValueForKey(color, kMarginsGridColorKey); }

QList<QPair<double, double>> VTLMarginsAndColumnsLayer::columnSpans(double innerX, double innerWidth, unsigned count,
                                                                    double gutter)
{
    QList<QPair<double, double>> spans;
    // The count is a document setting: a damaged one (or a negative gutter, which lets any number
    // of columns be wider than 1 point) must not keep the editor drawing for ever.
    constexpr unsigned kMaxColumns = 4096;
    if (count < 2 || count > kMaxColumns)
        return spans;
    // There is one gutter fewer than columns. An inner area at x = 50, 640 wide, with 3 columns
    // and a gutter of 20 gives (640 - 40) / 3 = 200, so the columns start at 50, 270 and 490 and
    // the last ends at 690, the area's right edge.
    const double width = (innerWidth - (count - 1) * gutter) / count;
    // Written as a negation so that a NaN width, which fails every comparison, is rejected too.
    if (!(width > 1.0))
        return spans;
    for (unsigned i = 0; i < count; ++i)
        spans.append({innerX + i * (width + gutter), width});
    return spans;
}

bool VTLMarginsAndColumnsLayer::needsDisplayForKey(const QString& key) const
{
    return key == kMarginsRectKey || key == kNumColumnsKey || key == kGutterWidthKey || key == kMarginsGridColorKey
           || VTLLayer::needsDisplayForKey(key);
}

VTLActionPtr VTLMarginsAndColumnsLayer::actionForKey(const QString& key)
{
    // The column count and the colour go to the base class even while animation is on.
    if (m_shouldAnimateKeyChanges && (key == kMarginsRectKey || key == kGutterWidthKey))
        return VTLEditingPresentationValueAnimation(0.15);
    return VTLLayer::actionForKey(key);
}

void VTLMarginsAndColumnsLayer::drawInContext(QPainter& painter)
{
    const QRectF b = bounds();
    const QRectF m = marginsRect();
    // The margins' width and height are the right and bottom margins, not a size: on an 800 by 600
    // page, margins (40, 30, 60, 50) leave an inner area at (40, 30) of 700 by 520.
    const QRectF inner(b.x() + m.x(), b.y() + m.y(), b.width() - (m.x() + m.width()),
                       b.height() - (m.y() + m.height()));
    VTLEditingSetUpHairlinePainter(painter, *this, gridColor());
    for (const auto& [x, width] : columnSpans(inner.x(), inner.width(), numColumns(), gutterWidth()))
        painter.drawRect(VTLEditingAlignRectToWholePixels(painter, QRectF(x, inner.y(), width, inner.height())));
    painter.drawRect(VTLEditingAlignRectToPixelCentres(painter, inner));
}
