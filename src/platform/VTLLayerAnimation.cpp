/*
 * Supplies the running side of animations and the arithmetic that turns a fraction of time into a
 * value. Running an animation hands the layer a copy, so the object itself stays a reusable
 * template. A keyframe value is found by picking a segment, bending the fraction inside it with a
 * timing curve and blending the segment's two ends through VTLInterpolateValues(). The transaction
 * settings are plain per-thread variables that hold until they are set again or an ActionsDisabled
 * scope puts the old flag back.
 */
#include "platform/VTLLayerAnimation.h"

#include "platform/VTLLayer.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <chrono>
#include <cmath>

double VTLLayerMediaTime()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

class NullAction final : public VTLAction
{
public:
    void runActionForKey(const QString&, VTLLayer*, const QVariant&) override {}
};

// Each thread has its own copy of both settings, so a change on one thread is not seen on another.
thread_local bool t_disableActions = false;
thread_local double t_animationDuration = 0.25;

// A cubic Bezier timing curve through (0,0), (x1,y1), (x2,y2), (1,1), solved for x = t.
double bezier(double x1, double y1, double x2, double y2, double t)
{
    // One coordinate of the curve at parameter s; the end points 0 and 1 are built into the
    // formula, so only the two control points are passed.
    auto coord = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // The curve gives x and y in terms of s, so the s whose x equals t is found by bisection
    // first. This needs x to rise with s, which holds for x1 and x2 within 0 to 1. Thirty halvings
    // narrow s to about 1e-9.
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 30; ++i) {
        s = (lo + hi) / 2;
        if (coord(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return coord(y1, y2, s);
}

double mix(double a, double b, double t)
{
    return a + (b - a) * t;
}

} // namespace

VTLActionPtr VTLNullAction()
{
    // One shared instance serves all callers, created on the first call.
    static const VTLActionPtr null = std::make_shared<NullAction>();
    return null;
}

bool VTLActionIsNull(const VTLActionPtr& action)
{
    // An empty pointer counts as "no action" too, so callers need no separate check.
    return !action || dynamic_cast<NullAction*>(action.get()) != nullptr;
}

double VTLTimingFunctionValue(VTLTimingFunction function, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (function) {
    case VTLTimingFunction::Linear: return t;
    case VTLTimingFunction::EaseIn: return bezier(0.42, 0, 1, 1, t);
    case VTLTimingFunction::EaseOut: return bezier(0, 0, 0.58, 1, t);
    case VTLTimingFunction::EaseInEaseOut: return bezier(0.42, 0, 0.58, 1, t);
    }
    return t;
}

void VTLAnimation::runActionForKey(const QString& key, VTLLayer* layer, const QVariant&)
{
    // The layer gets a clone, so later changes to this object do not reach the running animation.
    // A transition is filed under kVTLTransitionKey whatever key triggered it.
    if (layer)
        layer->addAnimation(clone(), dynamic_cast<VTLTransition*>(this) ? kVTLTransitionKey : key);
}

std::shared_ptr<VTLBasicAnimation> VTLBasicAnimation::animationWithKeyPath(const QString& keyPath)
{
    auto animation = std::make_shared<VTLBasicAnimation>();
    animation->keyPath = keyPath;
    return animation;
}

void VTLBasicAnimation::runActionForKey(const QString& key, VTLLayer* layer, const QVariant& previousValue)
{
    if (!layer)
        return;
    // The gaps are filled in on the copy only. The original keeps its empty fromValue and keyPath,
    // so the next run picks up that change's own previous value and key.
    auto copy = std::make_shared<VTLBasicAnimation>(*this);
    if (copy->keyPath.isEmpty())
        copy->keyPath = key;
    if (!copy->fromValue.isValid())
        copy->fromValue = previousValue;
    layer->addAnimation(copy, key);
}

std::shared_ptr<VTLKeyframeAnimation> VTLKeyframeAnimation::animationWithKeyPath(const QString& keyPath)
{
    auto animation = std::make_shared<VTLKeyframeAnimation>();
    animation->keyPath = keyPath;
    return animation;
}

QVariant VTLKeyframeAnimation::valueAtFraction(double t) const
{
    // Here `values` is the keyframe list, which hides the map of the same name in VTLAnimation.
    const int count = int(values.size());
    if (count < 2)
        return QVariant();
    QList<double> times = keyTimes;
    // The size test comes first: it guarantees at least two entries before first() and last() are
    // read.
    bool usable = times.size() == count && times.first() == 0.0 && times.last() == 1.0;
    for (int i = 1; usable && i < count; ++i)
        usable = times[i] >= times[i - 1];
    if (!usable) {
        // Even spacing replaces the whole list: five values get the times 0, 0.25, 0.5, 0.75 and
        // 1.
        times.clear();
        for (int i = 0; i < count; ++i)
            times << double(i) / (count - 1);
    }
    t = std::clamp(t, 0.0, 1.0);
    int segment = 0;
    // Stopping at count - 2 keeps segment + 1 a valid index, even at t = 1. Equal key times make a
    // jump: with times 0, 0.5, 0.5, 1 and t = 0.5 the loop moves on to segment 2, which starts at
    // the third value.
    while (segment < count - 2 && t >= times[segment + 1])
        ++segment;
    const double span = times[segment + 1] - times[segment];
    // A last segment of zero length, as in times 0, 1, 1 at t = 1, would divide by zero; 1.0
    // selects its end value instead.
    const double local = span > 0 ? (t - times[segment]) / span : 1.0;
    const VTLTimingFunction timing = segment < timingFunctions.size() ? timingFunctions[segment] : VTLTimingFunction::Linear;
    return VTLInterpolateValues(values[segment], values[segment + 1], VTLTimingFunctionValue(timing, local));
}

std::shared_ptr<VTLTransition> VTLTransition::fadeTransition(double duration, VTLTimingFunction timing)
{
    auto transition = std::make_shared<VTLTransition>();
    transition->duration = duration;
    transition->timingFunction = timing;
    return transition;
}

std::shared_ptr<VTLAnimation> VTLAnimationGroup::clone() const
{
    // The copy constructor copies only the member pointers, so each member is cloned as well;
    // otherwise both groups would share them. Null members stay null.
    auto copy = std::make_shared<VTLAnimationGroup>(*this);
    for (VTLAnimationPtr& member : copy->animations)
        member = member ? member->clone() : nullptr;
    return copy;
}

QVariant VTLInterpolateValues(const QVariant& from, const QVariant& to, double t)
{
    if (!from.isValid() || !to.isValid())
        return to;
    const int type = to.userType();
    if (type == QMetaType::QColor && from.userType() == QMetaType::QColor) {
        QColor a = from.value<QColor>(), b = to.value<QColor>();
        // No colour fades from or to the same colour made transparent.
        if (!a.isValid())
            a = QColor(b.red(), b.green(), b.blue(), 0);
        if (!b.isValid())
            b = QColor(a.red(), a.green(), a.blue(), 0);
        return QColor::fromRgbF(mix(a.redF(), b.redF(), t), mix(a.greenF(), b.greenF(), t),
                                mix(a.blueF(), b.blueF(), t), mix(a.alphaF(), b.alphaF(), t));
    }
    // Differing types still blend if both convert to a number: int 10 to double 20 at 0.25 gives
    // 12.5. Otherwise the result jumps straight to the end value.
    if (from.userType() != type) {
        bool okA = false, okB = false;
        const double a = from.toDouble(&okA), b = to.toDouble(&okB);
        return okA && okB ? QVariant(mix(a, b, t)) : to;
    }
    switch (type) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        // The result is a double even for integer ends, so 1 to 2 at 0.5 gives 1.5 rather than a
        // rounded step.
        return mix(from.toDouble(), to.toDouble(), t);
    case QMetaType::QPointF: {
        const QPointF a = from.toPointF(), b = to.toPointF();
        return QPointF(mix(a.x(), b.x(), t), mix(a.y(), b.y(), t));
    }
    case QMetaType::QSizeF: {
        const QSizeF a = from.toSizeF(), b = to.toSizeF();
        return QSizeF(mix(a.width(), b.width(), t), mix(a.height(), b.height(), t));
    }
    case QMetaType::QRectF: {
        const QRectF a = from.toRectF(), b = to.toRectF();
        return QRectF(mix(a.x(), b.x(), t), mix(a.y(), b.y(), t), mix(a.width(), b.width(), t),
                      mix(a.height(), b.height(), t));
    }
    case QMetaType::QTransform: {
        const QTransform a = from.value<QTransform>(), b = to.value<QTransform>();
        return QTransform(mix(a.m11(), b.m11(), t), mix(a.m12(), b.m12(), t), mix(a.m21(), b.m21(), t),
                          mix(a.m22(), b.m22(), t), mix(a.dx(), b.dx(), t), mix(a.dy(), b.dy(), t));
    }
    default:
        // Types that cannot be blended hold the start value until t reaches 1.
        return t < 1.0 ? from : to;
    }
}

bool VTLLayerTransaction::disableActions() { return t_disableActions; }
void VTLLayerTransaction::setDisableActions(bool disable) { t_disableActions = disable; }
double VTLLayerTransaction::animationDuration() { return t_animationDuration; }
void VTLLayerTransaction::setAnimationDuration(double seconds) { t_animationDuration = seconds; }

// Saving the old flag lets scopes nest: when an inner scope ends, it restores true and actions
// stay off until the outer one ends.
VTLLayerTransaction::ActionsDisabled::ActionsDisabled() : m_previous(t_disableActions)
{
    t_disableActions = true;
}

VTLLayerTransaction::ActionsDisabled::~ActionsDisabled()
{
    t_disableActions = m_previous;
}
