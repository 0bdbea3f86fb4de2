/*
 * Turns vertices, text and tint into a shape path and two badge sublayers. setVertices() records
 * the bounding box that setText() later tests the badge against, so a new polygon does not recheck
 * a badge already shown. The text layer, the pill behind it and the observation that rounds its
 * corners are created together in setText() and dropped together in removeBadge().
 */
#include "ui/VTLDropTargetLayer.h"

#include "foundation/VTLGeometry.h"
#include "graphics/VTLColor.h"
#include "platform/VTLLayerConstraint.h"
#include "platform/VTLLayerHelpers.h"

#include <QFontDatabase>

namespace {

// Moves each channel the given fraction of the way to the other colour; the alpha passed in
// replaces the colour's own. A red of 0.2 going 0.95 towards white gives 0.2 + 0.8 * 0.95 = 0.96.
QColor vtlDropTargetBlend(const QColor& color, const QColor& towards, double fraction, double alpha)
{
    const QColor c = color.toRgb();
    return QColor::fromRgbF(c.redF() + (towards.redF() - c.redF()) * fraction,
                            c.greenF() + (towards.greenF() - c.greenF()) * fraction,
                            c.blueF() + (towards.blueF() - c.blueF()) * fraction, alpha);
}

QColor vtlDropTargetWithAlpha(const QColor& color, double alpha)
{
    QColor c = color.toRgb();
    c.setAlphaF(alpha);
    return c;
}

} // namespace

VTLDropTargetLayer::VTLDropTargetLayer()
{
    setNeedsDisplayOnBoundsChange(true);
    // The badge is placed purely by constraints, which this layout manager resolves.
    setLayoutManager(VTLConstraintLayoutManager::layoutManager());
    setTintColor(VTLColor::userSelectionColor().toQColor());
}

VTLDropTargetLayer::~VTLDropTargetLayer()
{
    // The observer holds a raw pointer to the badge, so it ends before the layers are released.
    m_badgeBounds.reset();
}

bool VTLDropTargetLayer::needsDisplayForKey(const QString& key) const
{
    return key == QLatin1String("tintColor") || VTLShapeLayer::needsDisplayForKey(key);
}

void VTLDropTargetLayer::setTintColor(const QColor& color)
{
    const QVariant old = QVariant::fromValue(m_tintColor);
    m_tintColor = color;
    setStrokeColor(vtlDropTargetWithAlpha(color, 0.75));
    setFillColor(vtlDropTargetWithAlpha(color, 0.25));
    // The constructor sets the tint before there is a badge, hence the null checks.
    if (m_textLayer)
        m_textLayer->setForegroundColor(vtlDropTargetBlend(color, Qt::white, 0.95, 1.0));
    if (m_textBackgroundLayer)
        m_textBackgroundLayer->setBackgroundColor(vtlDropTargetBlend(color, Qt::black, 0.3, 0.75));
    didChangeValueForKey(QStringLiteral("tintColor"), old);
}

void VTLDropTargetLayer::setVertices(const QPolygonF& vertices)
{
    if (vertices == m_vertices)
        return;
    m_vertices = vertices;
    ++m_outlineBuilds;
    if (vertices.isEmpty()) {
        setPath(QPainterPath());
        return;
    }
    const QRectF box = VTLGeometryBoundingRectForVertexList(vertices);
    const double w = box.width(), h = box.height();
    const double lineWidth = (w <= 50 || h <= 50) ? 1.0 : 2.0;
    // Shrunk about the box's centre so the stroke stays inside the box.
    const double sx = w > 0 ? (w - lineWidth) / w : 1.0;
    // A side of zero length keeps scale 1, which avoids dividing by zero.
    const double sy = h > 0 ? (h - lineWidth) / h : 1.0;
    // The last translation applies to a point first. For a 100 x 40 box at the origin the line
    // width is 1 and the scales are 0.99 and 0.975, so corner (0, 0) moves to (0.5, 0.5) and the
    // half-width of the stroke ends on the box's edge.
    QTransform shrink;
    shrink.translate(w / 2, h / 2);
    shrink.scale(sx, sy);
    shrink.translate(-w / 2, -h / 2);
    QPainterPath path;
    path.moveTo(shrink.map(vertices.first()));
    for (int i = 1; i < vertices.size(); ++i)
        path.lineTo(shrink.map(vertices.at(i)));
    path.closeSubpath();
    setPath(path);
    setLineWidth(lineWidth);
    m_bbox = box;
}

void VTLDropTargetLayer::removeBadge()
{
    m_badgeBounds.reset();
    if (m_textBackgroundLayer)
        m_textBackgroundLayer->removeFromSuperlayer();
    if (m_textLayer)
        m_textLayer->removeFromSuperlayer();
    m_textBackgroundLayer.reset();
    m_textLayer.reset();
}

void VTLDropTargetLayer::setText(const QString& text)
{
    // Every call starts from no badge, so the current font size, padding and tint are picked up
    // afresh.
    removeBadge();
    if (!text.isNull()) {
        auto textLayer = VTLTextLayer::create();
        textLayer->setName(QStringLiteral("textLayer"));
        textLayer->setForegroundColor(vtlDropTargetBlend(m_tintColor, Qt::white, 0.95, 1.0));
        textLayer->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        textLayer->setFontSize(m_fontSize);
        textLayer->setAlignmentMode(QStringLiteral("center"));
        textLayer->setString(text);
        textLayer->setContentsScale(contentsScale());
        const QSizeF textSize = VTLTextLayerSizeForString(textLayer.get(), text);
        textLayer->setBounds(QRectF(QPointF(), textSize));
        textLayer->setConstraints({
            VTLLayerConstraint::withSuperlayer(VTLConstraintAttribute::MidX, VTLConstraintAttribute::MidX),
            VTLLayerConstraint::withSuperlayer(VTLConstraintAttribute::MidY, VTLConstraintAttribute::MidY),
        });
        // Padding counts on both sides: text of 60 x 18 with padding 5 needs 70 x 28. That fits a
        // 100 x 40 box but not a 100 x 20 one, where the new text layer is simply dropped.
        const QSizeF badgeSize(textSize.width() + 2 * m_padding.width(), textSize.height() + 2 * m_padding.height());
        if (m_bbox.contains(QRectF(QPointF(0, 0), badgeSize))) {
            m_textLayer = textLayer;
            auto badge = VTLLayer::create();
            badge->setBackgroundColor(vtlDropTargetBlend(m_tintColor, Qt::black, 0.3, 0.75));
            const QString textName = QStringLiteral("textLayer");
            // The constraints find the text layer by its name, so this string must match the one
            // given to setName() above.
            badge->setConstraints({
                {VTLConstraintAttribute::MidX, textName, VTLConstraintAttribute::MidX},
                {VTLConstraintAttribute::MidY, textName, VTLConstraintAttribute::MidY},
                {VTLConstraintAttribute::Width, textName, VTLConstraintAttribute::Width, 1.0, 2 * m_padding.width()},
                {VTLConstraintAttribute::Height, textName, VTLConstraintAttribute::Height, 1.0,
                 2 * m_padding.height()},
            });
            // A pill: the corners follow the badge's height.
            VTLLayer* badgeRaw = badge.get();
            // Observing starts before the layout below, so the first bounds set there already
            // round the corners: a height of 28 gives radius 14.
            m_badgeBounds = badge->observeKey(QStringLiteral("bounds"), [badgeRaw](const QVariant&, const QVariant&) {
                badgeRaw->setCornerRadius(badgeRaw->bounds().height() / 2);
            });
            VTLLayerInheritContentsScaleFromLayer(textLayer.get(), this);
            VTLLayerInheritContentsScaleFromLayer(badge.get(), this);
            m_textBackgroundLayer = badge;
            // The text layer goes in first because the badge is inserted relative to it, and must
            // lie below it to leave the text readable.
            addSublayer(textLayer);
            insertSublayerBelow(badge, textLayer.get());
            setNeedsLayout();
            layoutIfNeeded();
        }
    }
    // The text is stored even when no badge fitted, so text() alone does not tell whether one is
    // shown.
    m_text = text;
}
