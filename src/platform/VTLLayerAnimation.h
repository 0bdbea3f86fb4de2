// Actions and animations of the layer tree.
//
// When a layer property changes, the layer asks actionForKey(key) for an action and runs it; an
// animation run as an action adds a copy of itself to the layer under that key. Animations change
// only what is painted (the presentation), never the model value, which is set at once. A layer's
// actions dictionary can switch an implicit animation off per key with VTLNullAction().
//
// Times are seconds of the monotonic clock VTLLayerMediaTime(). Main thread only.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class VTLLayer;

// Seconds of a monotonic clock (the time base of animations).
double VTLLayerMediaTime();

class VTLAction
{
public:
    virtual ~VTLAction() = default;
    // Runs the action for a change of `key` on `layer`; `previousValue` is the value before it.
    virtual void runActionForKey(const QString& key, VTLLayer* layer, const QVariant& previousValue) = 0;
};
using VTLActionPtr = std::shared_ptr<VTLAction>;

// The explicit "no action" marker for an actions dictionary: a key set to it is never animated.
VTLActionPtr VTLNullAction();
bool VTLActionIsNull(const VTLActionPtr& action);

enum class VTLTimingFunction { Linear, EaseIn, EaseOut, EaseInEaseOut };

// The fraction of an animation's value change at fraction `t` of its time.
double VTLTimingFunctionValue(VTLTimingFunction function, double t);

class VTLAnimation : public VTLAction
{
public:
    double duration = 0.25;  // seconds; 0 means the transaction's duration
    VTLTimingFunction timingFunction = VTLTimingFunction::Linear;
    bool removedOnCompletion = true;
    double beginTime = 0.0;  // media time; 0 means "when added"
    // Called once when the animation ends (true) or is removed before its end (false).
    std::function<void(bool finished)> didStop;
    // Values the animation carries for whoever handles its end (names, the layer it was made for).
    QVariantMap values;

    virtual std::shared_ptr<VTLAnimation> clone() const = 0;
    // Adds a copy of the animation to the layer under the key.
    void runActionForKey(const QString& key, VTLLayer* layer, const QVariant& previousValue) override;
};
using VTLAnimationPtr = std::shared_ptr<VTLAnimation>;

// Animates one key path from `fromValue` to `toValue`; a missing end takes the layer's value (for
// an implicit animation, the value before the change as start and the new value as end).
// Interpolates numbers, points, sizes, rects, colours and affine transforms.
class VTLBasicAnimation : public VTLAnimation
{
public:
    static std::shared_ptr<VTLBasicAnimation> animationWithKeyPath(const QString& keyPath);

    QString keyPath;
    QVariant fromValue;
    QVariant toValue;

    std::shared_ptr<VTLAnimation> clone() const override { return std::make_shared<VTLBasicAnimation>(*this); }
    void runActionForKey(const QString& key, VTLLayer* layer, const QVariant& previousValue) override;
};

// Animates one key path through a list of values: value k is reached at key time k (fractions of
// the duration, ascending from 0 to 1; evenly spread when missing or not one per value), and the
// segment from value k to k + 1 runs with timing function k (linear when missing). A list of fewer
// than two values changes nothing.
class VTLKeyframeAnimation : public VTLAnimation
{
public:
    static std::shared_ptr<VTLKeyframeAnimation> animationWithKeyPath(const QString& keyPath);

    QString keyPath;
    QVariantList values;
    QList<double> keyTimes;
    QList<VTLTimingFunction> timingFunctions;

    std::shared_ptr<VTLAnimation> clone() const override { return std::make_shared<VTLKeyframeAnimation>(*this); }
    // The value at fraction `t` of the duration (after the animation's own timing function);
    // invalid when the animation has fewer than two values.
    QVariant valueAtFraction(double t) const;
};

// A transition of the layer as a whole; the only type is "fade": the layer fades in over the
// duration (used when a layer enters a tree), or out when `fadesOut` is set (the layer tree sets it
// when the action runs for a removal).
class VTLTransition : public VTLAnimation
{
public:
    static std::shared_ptr<VTLTransition> fadeTransition(double duration,
                                                         VTLTimingFunction timing = VTLTimingFunction::EaseInEaseOut);
    QString type = QStringLiteral("fade");
    bool fadesOut = false;

    std::shared_ptr<VTLAnimation> clone() const override { return std::make_shared<VTLTransition>(*this); }
};

// Animations that run together: each member's beginTime is an offset from the group's start (0 =
// with the group), and a member outside the group's duration is cut off. Only the group ends (its
// didStop); the members' own callbacks are not called.
class VTLAnimationGroup : public VTLAnimation
{
public:
    std::vector<VTLAnimationPtr> animations;

    std::shared_ptr<VTLAnimation> clone() const override;
};

// Interpolation of two values of the same type at fraction t; `to` when they cannot be mixed.
QVariant VTLInterpolateValues(const QVariant& from, const QVariant& to, double t);

// Transaction settings of the current thread: switching implicit actions off, the default
// duration of implicit animations (0.25 s).
class VTLLayerTransaction
{
public:
    static bool disableActions();
    static void setDisableActions(bool disable);
    static double animationDuration();
    static void setAnimationDuration(double seconds);

    // Switches actions off for its lifetime.
    class ActionsDisabled
    {
    public:
        ActionsDisabled();
        ~ActionsDisabled();
        ActionsDisabled(const ActionsDisabled&) = delete;
        ActionsDisabled& operator=(const ActionsDisabled&) = delete;

    private:
        bool m_previous;
    };
};

// Keys of the actions run when a layer enters or leaves a tree.
inline const QString kVTLOnOrderIn = QStringLiteral("onOrderIn");
inline const QString kVTLOnOrderOut = QStringLiteral("onOrderOut");
inline const QString kVTLTransitionKey = QStringLiteral("transition");
