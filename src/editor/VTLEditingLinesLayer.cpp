/*
 * Shows and hides one hosted drawing layer over the page and answers which of its lines a dragged
 * rect or point could snap to. setVisible creates the hosted layer through makeHostedLayer, and
 * lets go of it on hiding. With animation, a hidden layer stays in the tree until its fade ends
 * and animationDidStop takes it out, so an old and a new hosted layer can briefly coexist. Snap
 * queries collect lines from the current hosted layer, then keep the nearest line for each edge.
 */
#include "editor/VTLEditingLinesLayer.h"

#include "editor/VTLMarginsAndColumnsLayer.h"
#include "platform/VTLLayerConstraint.h"
#include "platform/VTLLayerHelpers.h"

#include <cmath>

namespace {
const QString kAnimName = QStringLiteral("animName");
const QString kAnimLayer = QStringLiteral("animLayer");
const QString kAnimFadeIn = QStringLiteral("animFadeIn");
const QString kAnimFadeOut = QStringLiteral("animFadeOut");
const QString kBoxBlur = QStringLiteral("boxBlur");
constexpr double kFadeDuration = 0.25;

} // namespace

void VTLSnapToLinesOffer(QVariantMap& answer, const QString& key, float line, double distance)
{
    const auto it = answer.constFind(key);
    if (it != answer.constEnd() && !(std::fabs(distance) < std::fabs(it->toList().value(1).toDouble())))
        return;
    answer.insert(key, QVariantList{double(line), distance});
}

VTLEditingLinesLayer::VTLEditingLinesLayer()
{
    setMasksToBounds(false);
    setLayoutManager(VTLConstraintLayoutManager::layoutManager());
}

VTLEditingLinesLayer::~VTLEditingLinesLayer()
{
    // Hosted layers (also one still fading out) may outlive this layer elsewhere.
    for (const VTLLayerPtr& sub : sublayers()) {
        if (sub->delegate() == this)
            sub->setDelegate(nullptr);
    }
}

void VTLEditingLinesLayer::setPageRect(const QRectF& rect)
{
    if (rect == pageRect())
        return;
    VTLEditingPageOverlayLayer::setPageRect(rect);
    updateLayerConstraints();
}

void VTLEditingLinesLayer::setVisible(bool visible)
{
    setVisible(visible, hostedLayerAnimationsEnabled());
}

void VTLEditingLinesLayer::setVisible(bool visible, bool animated)
{
    // Repeated calls with the same value stop here; otherwise a second show would add another
    // hosted layer on top of the first.
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (visible) {
        // Must come before the fade, which is attached to the layer made here. When
        // makeHostedLayer returns null, the overlay counts as visible but shows nothing.
        setupHostedLayer();
        if (VTLLayerPtr hosted = hostedLayer(); hosted && animated)
            hosted->addAnimation(fadeInAnimationForLayer(hosted.get()), kAnimFadeIn);
        return;
    }
    if (VTLLayerPtr hosted = hostedLayer()) {
        if (animated)
            hosted->addAnimation(fadeOutAnimationForLayer(hosted.get()), kAnimFadeOut);
        else
            hosted->removeFromSuperlayer();
    }
    // Done at once even when a fade-out has just begun: the superlayer still holds the fading
    // layer, while new settings and snap queries no longer reach it, and showing again makes a
    // fresh one.
    m_hostedLayer.reset();
}

VTLAnimationPtr VTLEditingLinesLayer::fadeGroup(VTLLayer* layer, const QString& name, double fromBlur, double toBlur,
                                                double fromOpacity, double toOpacity, VTLTimingFunction opacityTiming)
{
    // One blur filter at a time: a fade-out over a running fade-in takes over its filter.
    QList<VTLLayerFilter> filters = layer->filters();
    filters.erase(std::remove_if(filters.begin(), filters.end(), [](const VTLLayerFilter& f) { return f.name == kBoxBlur; }),
                  filters.end());
    layer->setFilters(filters);
    auto blur = VTLLayerBoxBlurAnimationForLayer(layer, kBoxBlur, kFadeDuration, fromBlur, toBlur);
    auto opacity = VTLBasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
    opacity->fromValue = fromOpacity;
    opacity->toValue = toOpacity;
    opacity->duration = kFadeDuration;
    opacity->timingFunction = opacityTiming;
    auto group = std::make_shared<VTLAnimationGroup>();
    group->animations = {blur, opacity};
    group->duration = kFadeDuration;
    group->removedOnCompletion = true;
    group->values.insert(kAnimName, name);
    // A weak pointer, because the layer holds its animation and a strong one here would form a
    // cycle that keeps both alive.
    group->values.insert(kAnimLayer, QVariant::fromValue(VTLLayerWeakPtr(layer->sharedPointer())));
    const std::weak_ptr<VTLLayer> self = weak_from_this();
    // The lambda copies the values, so both inserts must come before it, and it does not capture
    // the group, which would then own itself. The raw this is used only after the weak pointer
    // shows that the overlay still exists; that requires the overlay to be owned by a shared_ptr.
    group->didStop = [self, this, values = group->values](bool finished) {
        if (self.expired())
            return;
        VTLAnimationGroup ended;
        ended.values = values;
        animationDidStop(ended, finished);
    };
    return group;
}

VTLAnimationPtr VTLEditingLinesLayer::fadeInAnimationForLayer(VTLLayer* layer)
{
    if (!layer)
        return nullptr;
    return fadeGroup(layer, kAnimFadeIn, 16, 0, 0, 1, VTLTimingFunction::EaseOut);
}

VTLAnimationPtr VTLEditingLinesLayer::fadeOutAnimationForLayer(VTLLayer* layer)
{
    if (!layer)
        return nullptr;
    {
        // The animation is removed when it completes, and the layer then shows its model opacity.
        // Setting that to 0 beforehand prevents a flash at full opacity before the layer is taken
        // out; with actions enabled, the change could start an animation of its own.
        VTLLayerTransaction::ActionsDisabled modelValueOnly;
        layer->setOpacity(0.0);
    }
    return fadeGroup(layer, kAnimFadeOut, 0, 12, 1, 0, VTLTimingFunction::EaseIn);
}

// The finished flag is ignored, so an interrupted fade-out also removes its layer.
void VTLEditingLinesLayer::animationDidStop(const VTLAnimation& animation, bool)
{
    const QString name = animation.values.value(kAnimName).toString();
    const VTLLayerPtr layer = animation.values.value(kAnimLayer).value<VTLLayerWeakPtr>().lock();
    if (!layer)
        return;
    if (name == kAnimFadeIn) {
        // If the layer has been hidden during its fade-in, it is no longer the hosted one, and its
        // filters now belong to the fade-out, so they are left alone.
        if (layer == hostedLayer())
            layer->setFilters({});
    } else if (name == kAnimFadeOut) {
        layer->setFilters({});
        if (layer->delegate() == this)
            layer->setDelegate(nullptr);
        layer->removeFromSuperlayer();
    }
}

VTLLayerPtr VTLEditingLinesLayer::makeHostedLayer()
{
    return nullptr;
}

// The hosted layer is stored before updateLayerConstraints runs, because that function looks it up
// and does nothing without one.
void VTLEditingLinesLayer::setupHostedLayer()
{
    VTLLayerPtr layer = makeHostedLayer();
    if (!layer)
        return;
    VTLLayerCancelImplicitAnimationOfFrameChange(layer.get());
    VTLLayerInheritContentsScaleFromLayer(layer.get(), this);
    layer->setDelegate(this);
    addSublayer(layer);
    m_hostedLayer = layer;
    updateLayerConstraints();
}

void VTLEditingLinesLayer::updateLayerConstraints()
{
    // On the page wherever it lies in the overlay (the overlay may be larger than the page and
    // start at the page's top-left, as in a scroll area with free space around the page).
    if (VTLLayerPtr hosted = hostedLayer())
        VTLLayerSetLayoutConstraintsForTopLeftAnchoredFrameInSuperlayerWithRect(hosted.get(), pageRect());
}

bool VTLEditingLinesLayer::snapLines(QList<float>* xLines, QList<float>* yLines)
{
    // Only a margins and columns grid yields lines; with another kind of hosted layer, or none,
    // the result is false and both lists stay untouched.
    auto grid = std::dynamic_pointer_cast<VTLMarginsAndColumnsLayer>(hostedLayer());
    if (!m_visible || !grid)
        return false;
    // The hosted layer's frame is the page: let a pending layout place it first.
    layoutIfNeeded();
    // The rect holds four margins, not a box, so right and bottom are subtracted from the page
    // size. A page 600 wide with side margins of 50 leaves 500 for the columns; one 800 high with
    // 40 at the top and 60 at the bottom gives lines at 40 and 740.
    const QRectF m = grid->marginsRect();
    const double w = grid->frame().width(), h = grid->frame().height();
    for (const auto& [x, width] : VTLMarginsAndColumnsLayer::columnSpans(m.x(), w - m.x() - m.width(), grid->numColumns(),
                                                                         grid->gutterWidth())) {
        xLines->append(float(x));
        xLines->append(float(x + width));
    }
    yLines->append(float(m.y()));
    yLines->append(float(h - m.height()));
    return true;
}

QVariantMap VTLEditingLinesLayer::snapAnswer(
    const std::function<void(QVariantMap&, const QList<float>&, const QList<float>&)>& offerLines)
{
    // Stays empty when there are no lines, so callers get an empty map rather than an error.
    QVariantMap answer;
    QList<float> xLines, yLines;
    if (snapLines(&xLines, &yLines))
        offerLines(answer, xLines, yLines);
    return answer;
}

QVariantMap VTLEditingLinesLayer::linesVTLRectCanSnapTo(const QRectF& rect)
{
    return snapAnswer([&](QVariantMap& answer, const QList<float>& xLines, const QList<float>& yLines) {
        // Both edges are tried against every line, each under its own key. With lines at 100 and
        // 200, a rect at x 98 and 100 wide answers 100 for its left edge and 200 for its right,
        // both at distance -2.
        for (float line : xLines) {
            VTLSnapToLinesOffer(answer, kVTLSnapToLineMinX, line, rect.x() - line);
            VTLSnapToLinesOffer(answer, kVTLSnapToLineMaxX, line, rect.x() + rect.width() - line);
        }
        // Lines and the dragged rect are both in page coordinates (y down from the page's top).
        for (float line : yLines) {
            VTLSnapToLinesOffer(answer, kVTLSnapToLineMinY, line, rect.y() - line);
            VTLSnapToLinesOffer(answer, kVTLSnapToLineMaxY, line, rect.y() + rect.height() - line);
        }
    });
}

QVariantMap VTLEditingLinesLayer::linesPointCanSnapTo(const QPointF& point)
{
    // A point has no far edge, so its answers use only the MinX and MinY keys.
    return snapAnswer([&](QVariantMap& answer, const QList<float>& xLines, const QList<float>& yLines) {
        for (float line : xLines)
            VTLSnapToLinesOffer(answer, kVTLSnapToLineMinX, line, point.x() - line);
        for (float line : yLines)
            VTLSnapToLinesOffer(answer, kVTLSnapToLineMinY, line, point.y() - line);
    });
}
