/*
 * Lays out a row of icon buttons in a box's top-right corner, draws them and reports presses on
 * them. setIcons creates the buttons with a start frame and matching constraints, and the
 * constraint layout manager then keeps them at the corner as the box is resized. After each
 * layout, buttons that no longer fit are dropped, and they come back only through another
 * setIcons. Hit testing and presses share one test of the point against each button's frame, so
 * both expect points in the row layer's coordinates.
 */
#include "editor/VTLEditingBoxOptionIcons.h"

#include "platform/VTLLayerConstraint.h"
#include "platform/VTLLayerHelpers.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Step from one button's left edge to the next. It also serves as the vertical offset from the top
// edge, which holds only while height plus vertical gap equals width plus horizontal gap.
constexpr int kOptionIconPitch = kVTLEditingOptionIconWidth + kVTLEditingOptionIconFreeXSpace;  // 25

} // namespace

// ---- VTLEditingIconButtonLayer

VTLEditingIconButtonLayer::VTLEditingIconButtonLayer()
{
    setNeedsDisplayOnBoundsChange(true);
    VTLLayerCancelImplicitAnimationOfFrameChange(this);
}

std::shared_ptr<VTLEditingIconButtonLayer> VTLEditingIconButtonLayer::layerForRect(const QRectF& rect)
{
    auto layer = std::make_shared<VTLEditingIconButtonLayer>();
    layer->setFrame(rect);
    return layer;
}

void VTLEditingIconButtonLayer::setIcon(const QImage& icon)
{
    // A null image is accepted and makes drawInContext fall back to the gear.
    m_icon = icon;
    setNeedsDisplay();
}

QImage VTLEditingIconButtonLayer::standardAdvancedIcon()
{
    // A grey gear of eight teeth with a hole, drawn at 2x for sharp scaling.
    static const QImage gear = [] {
        QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath teeth;
        const QPointF c(18, 18);
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(c.x(), c.y());
            t.rotate(45.0 * i);
            // The rotation applies before the translation, so each tooth turns about the origin
            // and then moves to the centre. A tooth spans radius 8 to 16, overlapping the 11.5
            // body so that the union leaves no gap.
            teeth.addPolygon(t.map(QPolygonF(QRectF(-3.5, -16, 7, 8))));
        }
        QPainterPath body;
        body.addEllipse(c, 11.5, 11.5);
        QPainterPath hole;
        hole.addEllipse(c, 4.5, 4.5);
        p.fillPath(teeth.united(body).subtracted(hole), QColor(96, 96, 96));
        return image;
    }();
    return gear;
}

bool VTLEditingIconButtonLayer::containsPointInSuperlayer(const QPointF& point) const
{
    const QRectF f = frame();
    return point.x() >= f.left() && point.x() < f.right() && point.y() >= f.top() && point.y() < f.bottom();
}

void VTLEditingIconButtonLayer::drawInContext(QPainter& painter)
{
    const QImage picture = m_icon.isNull() ? standardAdvancedIcon() : m_icon;
    const QSizeF size = frame().size();
    // The layer's own space has y up: the picture is drawn upright.
    painter.save();
    // With a height of 18, the picture's top row (y 0) lands at 18 and its bottom row at 0.
    painter.translate(0, float(size.height()));
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(0, 0, float(size.width()), float(size.height())), picture);
    painter.restore();
}

// Answers with the identifier of the hosting layer, or an empty string while the button is
// detached or its superlayer is of another kind.
QString VTLEditingIconButtonLayer::representedIdentifier() const
{
    if (auto* owner = dynamic_cast<const VTLEditingSelectionHostedLayer*>(superlayer()))
        return owner->representedIdentifier();
    return QString();
}

// ---- VTLEditingBoxOptionIconsLayer

VTLEditingBoxOptionIconsLayer::VTLEditingBoxOptionIconsLayer()
{
    VTLLayerCancelImplicitAnimationOfFrameChange(this);
    VTLLayerCancelImplicitAnimationOfTransformChange(this);
    setLayoutManager(VTLConstraintLayoutManager::layoutManager());
}

std::shared_ptr<VTLEditingBoxOptionIconsLayer> VTLEditingBoxOptionIconsLayer::layerForRect(const QRectF& rect)
{
    auto layer = std::make_shared<VTLEditingBoxOptionIconsLayer>();
    layer->setFrame(rect);
    return layer;
}

void VTLEditingBoxOptionIconsLayer::removeAllIcons()
{
    // Iterates over a copy because each removal changes the sublayer list.
    const std::vector<VTLLayerPtr> all = sublayers();
    for (const VTLLayerPtr& layer : all)
        layer->removeFromSuperlayer();
}

QList<std::shared_ptr<VTLEditingIconButtonLayer>> VTLEditingBoxOptionIconsLayer::buttons() const
{
    QList<std::shared_ptr<VTLEditingIconButtonLayer>> result;
    for (const VTLLayerPtr& layer : sublayers())
        if (auto button = std::dynamic_pointer_cast<VTLEditingIconButtonLayer>(layer))
            result << button;
    return result;
}

// Buttons are appended to the existing sublayers, so call removeAllIcons first when replacing a
// row. Another alignment leaves the current row untouched.
void VTLEditingBoxOptionIconsLayer::setIcons(const QList<QImage>& icons, int alignment)
{
    if (alignment != 1)
        return;
    const double width = bounds().width(), height = bounds().height();
    // One pitch per icon plus a gap at the left end: three icons need 82 points, and the box must
    // be wider than that.
    const float rowWidth = float(kOptionIconPitch * icons.size() + kVTLEditingOptionIconFreeXSpace);
    if (rowWidth >= width || height <= kVTLEditingOptionIconHeight + 2 * kVTLEditingOptionIconFreeYSpace) {
        removeAllIcons();
        return;
    }
    for (int k = 0; k < icons.size(); ++k) {
        // In a box 100 wide, two icons start at 75 and 50, the first image being the rightmost.
        const double x = width - kOptionIconPitch * (k + 1);
        if (x < 0 || frame().height() <= kOptionIconPitch)
            continue;
        auto button = VTLEditingIconButtonLayer::layerForRect(
            QRectF(x, height - kOptionIconPitch, kVTLEditingOptionIconWidth, kVTLEditingOptionIconHeight));
        button->setIcon(icons.at(k));
        VTLLayerInheritContentsScaleFromLayer(button.get(), this);
        // Repeats the start frame as an offset from the right edge: -7 for the first button, -32
        // for the second.
        button->addConstraint(VTLLayerConstraint::withSuperlayer(VTLConstraintAttribute::MaxX, VTLConstraintAttribute::MaxX,
                                                                 kVTLEditingOptionIconWidth - kOptionIconPitch * (k + 1)));
        button->addConstraint(VTLLayerConstraint::withSuperlayer(VTLConstraintAttribute::MaxY, VTLConstraintAttribute::MaxY,
                                                                 -kVTLEditingOptionIconFreeYSpace));
        addSublayer(button);
    }
}

void VTLEditingBoxOptionIconsLayer::layoutSublayers()
{
    // Must run first, so that the checks below see the button positions for the new size.
    VTLLayer::layoutSublayers();
    // A box made too small since the row was laid out loses the buttons that no longer fit.
    const bool tooLow = bounds().height() < kVTLEditingOptionIconHeight + kVTLEditingOptionIconFreeYSpace;
    for (const auto& button : buttons())
        if (tooLow || button->frame().left() - bounds().left() < kVTLEditingOptionIconWidth)
            button->removeFromSuperlayer();
}

bool VTLEditingBoxOptionIconsLayer::containsPoint(const QPointF& point) const
{
    for (const auto& button : buttons())
        if (button->containsPointInSuperlayer(point))
            return true;
    return false;
}

int VTLEditingBoxOptionIconsLayer::mouseDown(const QPointF& point, QMouseEvent*)
{
    const QList<std::shared_ptr<VTLEditingIconButtonLayer>> all = buttons();
    // Both lists are taken before any delegate call, so the buttons stay alive and the indexes
    // stay consistent even if the delegate changes the row.
    const std::vector<VTLLayerPtr> order = sublayers();
    for (const auto& button : all) {
        if (!button->containsPointInSuperlayer(point))
            continue;
        const auto index = unsigned(std::find(order.begin(), order.end(), button) - order.begin());
        callVTLDelegate(&VTLEditingBoxOptionIconsLayerDelegate::optionIconsLayerDidRegisterClickOnIconLayer, this, button.get(), index);
    }
    return 3;
}
