/*
 * Supplies pixel snapping, hairline pens and an animating action to layers that draw editor
 * chrome. The snapping functions first test the painter's device transform and return their input
 * unchanged when its axes are turned or skewed. The action is run after a key has changed, and
 * builds an animation from the value on screen to the new one.
 */
#include "editor/VTLEditingLayerDrawing.h"

#include "foundation/VTLPixelAlignment.h"

#include <QPainter>
#include <QPen>

namespace {
bool isAxisAligned(const QPainter& painter)
{
    // A mirrored or unevenly scaled painter still passes, but a quarter turn does not, since its
    // m12 and m21 are not 0. The type test also rules out perspective.
    const QTransform t = painter.deviceTransform();
    return t.m12() == 0 && t.m21() == 0 && t.type() <= QTransform::TxScale;
}
} // namespace

QRectF VTLEditingAlignRectToPixelCentres(const QPainter& painter, const QRectF& rect)
{
    return isAxisAligned(painter) ? VTLPixelAlignRectToUserSpace(&painter, rect) : rect;
}

QRectF VTLEditingAlignRectToWholePixels(const QPainter& painter, const QRectF& rect)
{
    return isAxisAligned(painter) ? VTLPixelAlignIntegralRectToUserSpace(&painter, rect) : rect;
}

QPointF VTLEditingAlignPointToPixelCentre(const QPainter& painter, const QPointF& point)
{
    return isAxisAligned(painter) ? VTLPixelAlignPointToUserSpace(&painter, point) : point;
}

void VTLEditingSetUpHairlinePainter(QPainter& painter, const VTLLayer& layer, const QColor& color)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(color, VTLEditingHairlineWidth(layer), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
}

double VTLEditingHairlineWidth(const VTLLayer& layer)
{
    // A scale of 0 or less counts as 1, which avoids dividing by zero; a scale of 2 gives a width
    // of 0.5.
    const double scale = layer.contentsScale() > 0 ? layer.contentsScale() : 1.0;
    return 1.0 / scale;
}

namespace {

class PresentationValueAnimation final : public VTLAction
{
public:
    explicit PresentationValueAnimation(double duration) : m_duration(duration) {}

    void runActionForKey(const QString& key, VTLLayer* layer, const QVariant& previousValue) override
    {
        // If a key is moving from 0 to 10 and stands at 4 when it is set to 20, the new animation
        // runs from 4 to 20. Starting from previousValue, which is 10, would make the picture
        // jump.
        if (!layer)
            return;
        // A running animation of the key knows where the value stands on screen.
        const QVariant from = layer->animationForKey(key)
                                  ? layer->presentationValueForKey(key, VTLLayerMediaTime())
                                  : previousValue;
        auto animation = VTLBasicAnimation::animationWithKeyPath(key);
        animation->fromValue = from;
        // The model value (no animation applies at a time before all of them), fixed so that a
        // later change can read this animation's painted value.
        animation->toValue = layer->presentationValueForKey(key, -1.0);
        animation->duration = m_duration;
        animation->timingFunction = VTLTimingFunction::EaseOut;
        animation->removedOnCompletion = true;
        // Stored under the key itself, which is where the lookup above finds it at the next
        // change.
        layer->addAnimation(animation, key);
    }

private:
    double m_duration;
};

} // namespace

VTLActionPtr VTLEditingPresentationValueAnimation(double duration)
{
    return std::make_shared<PresentationValueAnimation>(duration);
}
