/*
 * Keeps a tree of layers in which parents own their sublayers and mask, while children point back
 * with plain pointers that are cleared when the link ends. A setter such as setBounds stores the
 * new value and hands the old one to didChangeValueForKey, which may start an action, calls the
 * observers and requests a repaint. Animations leave the stored values alone:
 * presentationValueForKey computes the value for a given time on top of them, and
 * advanceAnimations ends those that are over. A layer removed with a transition stays in a
 * separate fading list until its fade has ended. Repaint requests climb to the root and call its
 * handler.
 */
#include "platform/VTLLayer.h"

#include "platform/VTLLayerRenderer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

const QString kSuperlayerSource = QStringLiteral("superlayer");

// Keys of the properties that animate implicitly when they change.
bool isImplicitlyAnimatable(const QString& key)
{
    // Built once, on first use. A key outside this set, such as "hidden" or "contents", changes
    // without animation unless the delegate or m_actions supplies an action.
    static const QSet<QString> keys{
        QStringLiteral("bounds"),       QStringLiteral("position"),     QStringLiteral("anchorPoint"),
        QStringLiteral("zPosition"),    QStringLiteral("transform"),    QStringLiteral("opacity"),
        QStringLiteral("backgroundColor"), QStringLiteral("borderWidth"), QStringLiteral("borderColor"),
        QStringLiteral("cornerRadius"), QStringLiteral("shadowColor"),  QStringLiteral("shadowOpacity"),
        QStringLiteral("shadowOffset"), QStringLiteral("shadowRadius"), QStringLiteral("contentsRect"),
    };
    return keys.contains(key);
}

} // namespace

// ---- Delegate defaults

void VTLLayerDelegate::drawLayer(VTLLayer*, QPainter&) {}
void VTLLayerDelegate::layoutSublayersOfLayer(VTLLayer*) {}
// The handled flag tells "no opinion" from "no action". With false, actionForKey goes on to
// m_actions and the default; with true, even a null answer ends the search and the change happens
// without an action.
VTLActionPtr VTLLayerDelegate::actionForLayer(VTLLayer*, const QString&, bool* handled)
{
    if (handled)
        *handled = false;
    return nullptr;
}

// ---- Observation tokens

VTLLayerObservation::VTLLayerObservation(VTLLayerObservation&& other) noexcept
    : m_layer(std::move(other.m_layer)), m_id(other.m_id)
{
    // An id of 0 marks an empty token, so resetting the moved-from token no longer removes the
    // observer that this one has taken over.
    other.m_id = 0;
}

VTLLayerObservation& VTLLayerObservation::operator=(VTLLayerObservation&& other) noexcept
{
    // The current observation must end before the other one is taken over, or its id would be lost
    // and its observer would stay registered. The check keeps self-assignment from ending it.
    if (this != &other) {
        reset();
        m_layer = std::move(other.m_layer);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

void VTLLayerObservation::reset()
{
    // The weak pointer lets a token outlive its layer: when lock() fails, the observer list went
    // with the layer and only the token is left to clear.
    if (m_id != 0) {
        if (VTLLayerPtr layer = m_layer.lock())
            layer->removeObserver(m_id);
    }
    m_id = 0;
    m_layer.reset();
}

// ---- Layer

VTLLayer::VTLLayer() = default;

VTLLayer::~VTLLayer()
{
    // Sublayers, fading layers and the mask may be held elsewhere and live on. Their plain back
    // pointers are cleared here, since rootLayer() or requestRepaint() would otherwise climb into
    // a destroyed layer.
    for (const VTLLayerPtr& sub : m_sublayers)
        sub->m_superlayer = nullptr;
    for (const VTLLayerPtr& fading : m_fadingSublayers)
        fading->m_fadingFrom = nullptr;
    if (m_mask)
        m_mask->m_maskedLayer = nullptr;
}

// Tree

bool VTLLayer::canAddSublayer(const VTLLayer* layer) const
{
    // A layer cannot hold itself or one of its ancestors.
    for (const VTLLayer* l = this; l; l = l->m_superlayer ? l->m_superlayer : l->m_maskedLayer) {
        // The climb passes from a mask to the layer it masks, so a layer cannot be put inside its
        // own mask either. Such a loop would keep the climbs to the root from ending.
        if (l == layer)
            return false;
    }
    return true;
}

// The one place where a sublayer is linked in. The index refers to the list as it is before the
// layer is taken from its old place; a null layer or one that would close a loop is ignored.
void VTLLayer::attachSublayer(const VTLLayerPtr& layer, size_t index)
{
    if (!layer || !canAddSublayer(layer.get()))
        return;
    const VTLLayerPtr keep = layer;
    // A layer added again while it still fades out from an earlier removal leaves the fading list
    // first; otherwise it would be in the tree twice, with its opacity still going down.
    layer->stopFadingOut();
    if (layer->m_superlayer == this) {
        auto it = std::find(m_sublayers.begin(), m_sublayers.end(), layer);
        const size_t old = size_t(it - m_sublayers.begin());
        m_sublayers.erase(it);
        // Taking the layer out moves later entries down by one. Moving A in [A, B, C] to index 2,
        // in front of C, erases slot 0, so the target becomes 1 and the result is [B, A, C].
        if (old < index)
            --index;
    } else if (layer->m_superlayer) {
        layer->removeFromSuperlayer();
    }
    // An index past the end means last.
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + long(index), layer);
    layer->m_superlayer = this;
    setNeedsLayout();
    // Actions run only after the layer is linked in, so they find it in its new place.
    if (!VTLLayerTransaction::disableActions()) {
        VTLActionPtr action = layer->actionForKey(kVTLOnOrderIn);
        if (!action) {
            // A transition for "sublayers" on the superlayer shows the new sublayer with it.
            VTLActionPtr sublayersAction = actionForKey(QStringLiteral("sublayers"));
            // Only a transition is taken over from the superlayer; another kind of action for
            // "sublayers" is not run here.
            if (std::dynamic_pointer_cast<VTLTransition>(sublayersAction))
                action = sublayersAction;
        }
        if (action)
            action->runActionForKey(kVTLOnOrderIn, layer.get(), QVariant());
    }
    requestRepaint();
}

void VTLLayer::addSublayer(const VTLLayerPtr& layer)
{
    attachSublayer(layer, m_sublayers.size());
}

void VTLLayer::insertSublayer(const VTLLayerPtr& layer, int index)
{
    // A negative index counts as 0. Cast directly to size_t it would become huge and put the layer
    // last.
    attachSublayer(layer, size_t(std::max(0, index)));
}

void VTLLayer::insertSublayerBelow(const VTLLayerPtr& layer, const VTLLayer* sibling)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(),
                           [&](const VTLLayerPtr& l) { return l.get() == sibling; });
    // An unknown sibling puts the layer first in the list; insertSublayerAbove puts it last in
    // that case.
    attachSublayer(layer, it == m_sublayers.end() ? 0 : size_t(it - m_sublayers.begin()));
}

void VTLLayer::insertSublayerAbove(const VTLLayerPtr& layer, const VTLLayer* sibling)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(),
                           [&](const VTLLayerPtr& l) { return l.get() == sibling; });
    // The index is counted with the layer still in the list, which attachSublayer corrects: moving
    // A above B in [A, B, C] passes 2 and ends as [B, A, C].
    attachSublayer(layer, it == m_sublayers.end() ? m_sublayers.size() : size_t(it - m_sublayers.begin()) + 1);
}

void VTLLayer::replaceSublayer(const VTLLayer* oldLayer, const VTLLayerPtr& newLayer)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(),
                           [&](const VTLLayerPtr& l) { return l.get() == oldLayer; });
    if (it == m_sublayers.end() || !newLayer)
        return;
    const size_t index = size_t(it - m_sublayers.begin());
    // Holds the old layer through its removal, and by value, since the list entry that the
    // iterator refers to is erased.
    const VTLLayerPtr old = *it;
    old->removeFromSuperlayer();
    attachSublayer(newLayer, index);
}

void VTLLayer::setSublayers(const std::vector<VTLLayerPtr>& layers)
{
    // Works on a copy because each removal erases from m_sublayers. A layer that is in both lists
    // is also removed and added again, so its order-out and order-in actions run unless actions
    // are disabled.
    const std::vector<VTLLayerPtr> old = m_sublayers;
    for (const VTLLayerPtr& l : old)
        l->removeFromSuperlayer();
    for (const VTLLayerPtr& l : layers)
        addSublayer(l);
}

void VTLLayer::removeFromSuperlayer()
{
    VTLLayer* super = m_superlayer;
    if (!super)
        return;
    // The superlayer's list may hold the last reference; without this one the erase below could
    // destroy the layer in the middle of its own method.
    const VTLLayerPtr keep = sharedPointer();
    auto it = std::find_if(super->m_sublayers.begin(), super->m_sublayers.end(),
                           [&](const VTLLayerPtr& l) { return l.get() == this; });
    // With the link cleared first, another call from within the action returns at the check above.
    m_superlayer = nullptr;
    bool fades = false;
    if (!VTLLayerTransaction::disableActions()) {
        VTLActionPtr action = actionForKey(kVTLOnOrderOut);
        if (auto transition = std::dynamic_pointer_cast<VTLTransition>(action)) {
            // The removed layer stays visible, fading out, until the transition ends.
            auto fadeOut = std::make_shared<VTLTransition>(*transition);
            // Set on a copy, because the action may be shared with other layers. The flag is also
            // how stopFadingOut and advanceAnimations tell this fade from another transition under
            // the same key.
            fadeOut->fadesOut = true;
            fadeOut->removedOnCompletion = true;
            addAnimation(fadeOut, kVTLTransitionKey);
            fades = true;
        } else if (action) {
            action->runActionForKey(kVTLOnOrderOut, this, QVariant());
        }
    }
    if (it != super->m_sublayers.end())
        super->m_sublayers.erase(it);
    if (fades && keep) {
        // Fades that are over leave here too, so a tree that is never painted keeps no more than
        // the layers removed during one fade.
        const double now = VTLLayerMediaTime();
        // A copy, since stopFadingOut erases from the list being walked. A layer whose transition
        // is no longer there counts as finished.
        const std::vector<VTLLayerPtr> fading = super->m_fadingSublayers;
        for (const VTLLayerPtr& layer : fading) {
            const VTLAnimationPtr fade = layer->animationForKey(kVTLTransitionKey);
            if (!fade || now >= fade->beginTime + fade->duration)
                layer->stopFadingOut();
        }
        // The list entry and m_fadingFrom belong together: the list keeps the layer alive, and the
        // pointer lets stopFadingOut find the list. Both are undone there.
        super->m_fadingSublayers.push_back(keep);
        m_fadingFrom = super;
    }
    // Asked of the old superlayer, because a request made on this layer no longer reaches that
    // tree.
    super->setNeedsLayout();
    super->requestRepaint();
}

// The fading list may hold the last reference to this layer, so the caller must hold one of its
// own during the call.
void VTLLayer::stopFadingOut()
{
    VTLLayer* from = m_fadingFrom;
    if (!from)
        return;
    // Cleared before the animation is removed, so that a didStop callback which leads back here
    // finds nothing left to stop.
    m_fadingFrom = nullptr;
    auto it = std::find_if(from->m_fadingSublayers.begin(), from->m_fadingSublayers.end(),
                           [&](const VTLLayerPtr& l) { return l.get() == this; });
    if (it != from->m_fadingSublayers.end())
        from->m_fadingSublayers.erase(it);
    // Only a fade-out is taken away; another transition under this key goes on.
    auto fade = std::dynamic_pointer_cast<VTLTransition>(animationForKey(kVTLTransitionKey));
    if (fade && fade->fadesOut)
        removeAnimationForKey(kVTLTransitionKey);
    from->requestRepaint();
}

VTLLayer* VTLLayer::rootLayer()
{
    VTLLayer* l = this;
    while (VTLLayer* up = l->m_superlayer ? l->m_superlayer : l->m_maskedLayer)
        l = up;
    return l;
}

// Geometry

void VTLLayer::setBounds(const QRectF& bounds)
{
    if (VTLLayerSameValue(m_bounds, bounds))
        return;
    const QVariant old = m_bounds;
    // Compared before m_bounds is overwritten. A change of the origin alone, as in scrolling,
    // needs no new layout and does not set the needs-display flag.
    const bool sizeChanged = bounds.size() != m_bounds.size();
    m_bounds = bounds;
    if (sizeChanged) {
        setNeedsLayout();
        if (m_needsDisplayOnBoundsChange)
            setNeedsDisplay();
    }
    didChangeValueForKey(QStringLiteral("bounds"), old);
}

void VTLLayer::setPosition(const QPointF& position) { assign(m_position, position, QStringLiteral("position")); }
void VTLLayer::setAnchorPoint(const QPointF& anchorPoint) { assign(m_anchorPoint, anchorPoint, QStringLiteral("anchorPoint")); }
void VTLLayer::setTransform(const QTransform& transform) { assign(m_transform, transform, QStringLiteral("transform")); }
void VTLLayer::setZPosition(double z) { assign(m_zPosition, z, QStringLiteral("zPosition")); }
void VTLLayer::setGeometryFlipped(bool flipped) { assign(m_geometryFlipped, flipped, QStringLiteral("geometryFlipped")); }

QRectF VTLLayer::frame() const
{
    // The anchor point is a fraction of the size: position (100, 50), size 40 x 20 and anchor
    // (0.5, 0.5) give the origin (80, 40). With a transform, the answer is the bounding box of the
    // transformed bounds.
    const QSizeF size = m_bounds.size();
    const QPointF origin(m_position.x() - m_anchorPoint.x() * size.width(),
                         m_position.y() - m_anchorPoint.y() * size.height());
    if (m_transform.isIdentity())
        return QRectF(origin, size);
    return transformToSuperlayer().mapRect(m_bounds);
}

void VTLLayer::setFrame(const QRectF& frame)
{
    // Reverses the untransformed case of frame(): (80, 40) with size 40 x 20 and anchor (0.5, 0.5)
    // gives position (100, 50). A negative width or height is turned positive first. The bounds
    // keep their origin, and m_transform plays no part. Bounds and position report their changes
    // separately.
    const QRectF f = frame.normalized();
    setBounds(QRectF(m_bounds.topLeft(), f.size()));
    setPosition(QPointF(f.x() + m_anchorPoint.x() * f.width(), f.y() + m_anchorPoint.y() * f.height()));
}

QTransform VTLLayer::transformToSuperlayer() const
{
    return VTLLayerRenderer::geometryTransform(m_bounds, m_anchorPoint, m_transform, m_position, m_geometryFlipped);
}

QTransform VTLLayer::transformToRoot() const
{
    QTransform t;
    // QTransform applies the left factor first, so each layer's own transform comes before those
    // of its ancestors. The root's transform is included: the result is in the coordinates around
    // the root layer, not inside it.
    for (const VTLLayer* l = this; l; l = l->m_superlayer ? l->m_superlayer : l->m_maskedLayer)
        t *= l->transformToSuperlayer();
    return t;
}

QPointF VTLLayer::convertPointFromLayer(const QPointF& point, const VTLLayer* layer) const
{
    // Goes by way of the coordinates around the root, so both layers must be in the same tree;
    // with a null layer the point is taken to be in those coordinates already. For a transform
    // without an inverse, such as a scale of 0, Qt answers the identity.
    const QPointF inRoot = layer ? layer->transformToRoot().map(point) : point;
    return transformToRoot().inverted().map(inRoot);
}

QPointF VTLLayer::convertPointToLayer(const QPointF& point, const VTLLayer* layer) const
{
    const QPointF inRoot = transformToRoot().map(point);
    return layer ? layer->transformToRoot().inverted().map(inRoot) : inRoot;
}

QRectF VTLLayer::convertRectFromLayer(const QRectF& rect, const VTLLayer* layer) const
{
    // Both ways are joined into one transform before mapping, so the bounding box is taken once.
    // Mapping a rotated rectangle in two steps would enlarge it twice.
    const QTransform t = (layer ? layer->transformToRoot() : QTransform()) * transformToRoot().inverted();
    return t.mapRect(rect);
}

QRectF VTLLayer::convertRectToLayer(const QRectF& rect, const VTLLayer* layer) const
{
    const QTransform t = transformToRoot() * (layer ? layer->transformToRoot().inverted() : QTransform());
    return t.mapRect(rect);
}

// Hit testing

VTLLayerPtr VTLLayer::hitTest(const QPointF& point)
{
    if (m_hidden)
        return nullptr;
    bool invertible = true;
    // The point comes in the superlayer's coordinates. A layer without an inverse transform, for
    // instance one scaled to zero width, has no area and cannot be hit.
    const QPointF local = transformToSuperlayer().inverted(&invertible).map(point);
    if (!invertible)
        return nullptr;
    // The qualified call tests the plain bounds, which are what clipping goes by, even when a
    // subclass answers containsPoint differently. The last line asks the subclass.
    if (m_masksToBounds && !VTLLayer::containsPoint(local))
        return nullptr;
    const std::vector<VTLLayer*> order = VTLLayerRenderer::sublayersInPaintOrder(this);
    // Walks the paint order backwards, so the layer painted last, which lies on top, is asked
    // first. Without masksToBounds a sublayer can be hit outside the bounds of this layer.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (VTLLayerPtr hit = (*it)->hitTest(local))
            return hit;
    }
    return containsPoint(local) ? sharedPointer() : nullptr;
}

bool VTLLayer::containsPoint(const QPointF& p) const
{
    // Half-open, as rect containment of the platform: the far edges are outside.
    const QRectF b = m_bounds.normalized();
    // Two layers that meet at x = 10 thus never both claim that edge: it belongs to the one that
    // starts there.
    return p.x() >= b.left() && p.x() < b.right() && p.y() >= b.top() && p.y() < b.bottom();
}

// Appearance

void VTLLayer::setName(const QString& name) { assign(m_name, name, QStringLiteral("name")); }
void VTLLayer::setHidden(bool hidden) { assign(m_hidden, hidden, QStringLiteral("hidden")); }
void VTLLayer::setOpacity(double opacity) { assign(m_opacity, std::clamp(opacity, 0.0, 1.0), QStringLiteral("opacity")); }
void VTLLayer::setBackgroundColor(const QColor& color) { assign(m_backgroundColor, color, QStringLiteral("backgroundColor")); }
void VTLLayer::setBorderWidth(double width) { assign(m_borderWidth, width, QStringLiteral("borderWidth")); }
void VTLLayer::setBorderColor(const QColor& color) { assign(m_borderColor, color, QStringLiteral("borderColor")); }
void VTLLayer::setCornerRadius(double radius) { assign(m_cornerRadius, radius, QStringLiteral("cornerRadius")); }
void VTLLayer::setMasksToBounds(bool masks) { assign(m_masksToBounds, masks, QStringLiteral("masksToBounds")); }
void VTLLayer::setShadowColor(const QColor& color) { assign(m_shadowColor, color, QStringLiteral("shadowColor")); }
void VTLLayer::setShadowOpacity(double opacity) { assign(m_shadowOpacity, opacity, QStringLiteral("shadowOpacity")); }
void VTLLayer::setShadowOffset(const QPointF& offset) { assign(m_shadowOffset, offset, QStringLiteral("shadowOffset")); }
void VTLLayer::setShadowRadius(double radius) { assign(m_shadowRadius, radius, QStringLiteral("shadowRadius")); }
void VTLLayer::setShadowPath(const QPainterPath& path) { assign(m_shadowPath, path, QStringLiteral("shadowPath")); }
void VTLLayer::setContents(const QImage& image) { assign(m_contents, image, QStringLiteral("contents")); }
void VTLLayer::setContentsRect(const QRectF& rect) { assign(m_contentsRect, rect, QStringLiteral("contentsRect")); }
void VTLLayer::setContentsGravity(const QString& gravity) { assign(m_contentsGravity, gravity, QStringLiteral("contentsGravity")); }
void VTLLayer::setContentsScale(double scale) { assign(m_contentsScale, scale, QStringLiteral("contentsScale")); }
void VTLLayer::setMinificationFilter(const QString& f) { assign(m_minificationFilter, f, QStringLiteral("minificationFilter")); }
void VTLLayer::setMagnificationFilter(const QString& f) { assign(m_magnificationFilter, f, QStringLiteral("magnificationFilter")); }
void VTLLayer::setEdgeAntialiasingMask(unsigned mask) { assign(m_edgeAntialiasingMask, mask, QStringLiteral("edgeAntialiasingMask")); }
void VTLLayer::setOpaque(bool opaque) { assign(m_opaque, opaque, QStringLiteral("opaque")); }
void VTLLayer::setDrawsAsynchronously(bool value) { assign(m_drawsAsynchronously, value, QStringLiteral("drawsAsynchronously")); }

void VTLLayer::setMask(const VTLLayerPtr& mask)
{
    // A mask counts as a child, so this layer and its ancestors are refused as they are for
    // sublayers.
    if (mask == m_mask || (mask && !canAddSublayer(mask.get())))
        return;
    const QVariant old = QVariant::fromValue(m_mask);
    if (m_mask)
        m_mask->m_maskedLayer = nullptr;
    if (mask) {
        // The mask leaves its former place first. The removal can itself start a fade-out, so
        // stopFadingOut has to come after it.
        mask->removeFromSuperlayer();
        mask->stopFadingOut();
        // Ends the mask's use on another layer. That call clears the mask's back pointer, so it
        // must come before the new one is set.
        if (mask->m_maskedLayer)
            mask->m_maskedLayer->setMask(nullptr);
        mask->m_maskedLayer = this;
    }
    m_mask = mask;
    didChangeValueForKey(QStringLiteral("mask"), old);
}

void VTLLayer::setFilters(const QList<VTLLayerFilter>& filters)
{
    // The list is not compared with the current one: each call counts as a change and is reported.
    const QVariant old = QVariant::fromValue(m_filters);
    m_filters = filters;
    didChangeValueForKey(QStringLiteral("filters"), old);
}

// Drawing

void VTLLayer::drawInContext(QPainter& painter)
{
    if (m_delegate)
        m_delegate->drawLayer(this, painter);
}

void VTLLayer::setNeedsDisplay()
{
    m_needsDisplay = true;
    ++m_contentGeneration;
    requestRepaint();
}

// A subclass answers true for the keys its own drawing depends on; didChangeValueForKey then calls
// setNeedsDisplay for them.
bool VTLLayer::needsDisplayForKey(const QString&) const
{
    return false;
}

void VTLLayer::renderInContext(QPainter& painter)
{
    // Passes NaN in place of a time, the same mark by which valueForKey recognises that no
    // presentation time is set.
    VTLLayerRenderer::render(painter, this, std::nan(""));
}

// Layout

void VTLLayer::setLayoutManager(const VTLLayoutManagerPtr& manager)
{
    m_layoutManager = manager;
    setNeedsLayout();
}

void VTLLayer::setConstraints(const std::vector<VTLLayerConstraint>& constraints)
{
    m_constraints = constraints;
    // The superlayer is marked because its layout is what places this layer. Without one the
    // constraints are only stored; attachSublayer marks the superlayer once there is one.
    if (m_superlayer)
        m_superlayer->setNeedsLayout();
}

void VTLLayer::addConstraint(const VTLLayerConstraint& constraint)
{
    m_constraints.push_back(constraint);
    if (m_superlayer)
        m_superlayer->setNeedsLayout();
}

void VTLLayer::setNeedsLayout()
{
    m_needsLayout = true;
    requestRepaint();
}

void VTLLayer::layoutIfNeeded()
{
    if (m_needsLayout) {
        // Cleared before the layout runs, so a setNeedsLayout() made by layout code stays set for
        // the next call instead of being lost.
        m_needsLayout = false;
        layoutSublayers();
    }
    // Copy: layout code may add or remove sublayers.
    const std::vector<VTLLayerPtr> subs = m_sublayers;
    for (const VTLLayerPtr& sub : subs)
        sub->layoutIfNeeded();
}

void VTLLayer::layoutSublayers()
{
    // The manager runs first, so the delegate can adjust what it has placed.
    if (m_layoutManager)
        m_layoutManager->layoutSublayersOfLayer(this);
    if (m_delegate)
        m_delegate->layoutSublayersOfLayer(this);
}

// Values by key

bool VTLLayer::valueForOwnKey(const QString&, QVariant*) const
{
    // False sends modelValueForKey on to the built-in keys. An override that answers true must
    // have filled the value, and takes precedence even over a built-in name.
    return false;
}

bool VTLLayer::setValueForOwnKey(const QString&, const QVariant&)
{
    return false;
}

QVariant VTLLayer::modelValueForKey(const QString& key) const
{
    QVariant own;
    if (valueForOwnKey(key, &own))
        return own;
    // The position of a name in this list is its case number below, such as 0 for "bounds" and 3
    // for "frame", so a name put in the middle would shift all later cases. setValueForKey names
    // the same keys and must be kept in step.
    static const QHash<QString, int> builtIn = [] {
        QHash<QString, int> h;
        const char* names[] = {"bounds", "position", "anchorPoint", "frame", "transform", "affineTransform",
                               "zPosition", "geometryFlipped", "name", "hidden", "opacity", "backgroundColor",
                               "borderWidth", "borderColor", "cornerRadius", "masksToBounds", "shadowColor",
                               "shadowOpacity", "shadowOffset", "shadowRadius", "shadowPath", "contents",
                               "contentsRect", "contentsGravity", "contentsScale", "minificationFilter",
                               "magnificationFilter", "edgeAntialiasingMask", "opaque", "drawsAsynchronously",
                               "mask", "filters", "needsDisplayOnBoundsChange"};
        int i = 0;
        for (const char* n : names)
            h.insert(QString::fromLatin1(n), i++);
        return h;
    }();
    switch (builtIn.value(key, -1)) {
    case 0: return m_bounds;
    case 1: return m_position;
    case 2: return m_anchorPoint;
    case 3: return frame();
    case 4:
    case 5: return m_transform;
    case 6: return m_zPosition;
    case 7: return m_geometryFlipped;
    case 8: return m_name;
    case 9: return m_hidden;
    case 10: return m_opacity;
    case 11: return m_backgroundColor;
    case 12: return m_borderWidth;
    case 13: return m_borderColor;
    case 14: return m_cornerRadius;
    case 15: return m_masksToBounds;
    case 16: return m_shadowColor;
    case 17: return m_shadowOpacity;
    case 18: return m_shadowOffset;
    case 19: return m_shadowRadius;
    case 20: return QVariant::fromValue(m_shadowPath);
    case 21: return m_contents;
    case 22: return m_contentsRect;
    case 23: return m_contentsGravity;
    case 24: return m_contentsScale;
    case 25: return m_minificationFilter;
    case 26: return m_magnificationFilter;
    case 27: return m_edgeAntialiasingMask;
    case 28: return m_opaque;
    case 29: return m_drawsAsynchronously;
    case 30: return QVariant::fromValue(m_mask);
    case 31: return QVariant::fromValue(m_filters);
    case 32: return m_needsDisplayOnBoundsChange;
    // Any other key answers what setValueForKey stored under it, or an invalid QVariant when there
    // is nothing.
    default: return m_values.value(key);
    }
}

QVariant VTLLayer::valueForKey(const QString& key) const
{
    // While the host paints the presentation, drawing code reads the animated values.
    const double time = VTLLayerRenderer::presentationTime();
    if (!m_animations.empty() && !std::isnan(time))
        return presentationValueForKey(key, time);
    return modelValueForKey(key);
}

void VTLLayer::setValueForKey(const QVariant& value, const QString& key)
{
    // An override that answers true must report the change itself, since nothing below runs for
    // its key.
    if (setValueForOwnKey(key, value))
        return;
    // Built-in keys go through their setters, so a change by key has the same effects as a direct
    // call. A value that cannot be converted arrives as Qt's default, for example 0 for a number.
    if (key == QLatin1String("bounds")) setBounds(value.toRectF());
    else if (key == QLatin1String("position")) setPosition(value.toPointF());
    else if (key == QLatin1String("anchorPoint")) setAnchorPoint(value.toPointF());
    else if (key == QLatin1String("frame")) setFrame(value.toRectF());
    else if (key == QLatin1String("transform") || key == QLatin1String("affineTransform")) setTransform(value.value<QTransform>());
    else if (key == QLatin1String("zPosition")) setZPosition(value.toDouble());
    else if (key == QLatin1String("geometryFlipped")) setGeometryFlipped(value.toBool());
    else if (key == QLatin1String("name")) setName(value.toString());
    else if (key == QLatin1String("hidden")) setHidden(value.toBool());
    else if (key == QLatin1String("opacity")) setOpacity(value.toDouble());
    else if (key == QLatin1String("backgroundColor")) setBackgroundColor(value.value<QColor>());
    else if (key == QLatin1String("borderWidth")) setBorderWidth(value.toDouble());
    else if (key == QLatin1String("borderColor")) setBorderColor(value.value<QColor>());
    else if (key == QLatin1String("cornerRadius")) setCornerRadius(value.toDouble());
    else if (key == QLatin1String("masksToBounds")) setMasksToBounds(value.toBool());
    else if (key == QLatin1String("shadowColor")) setShadowColor(value.value<QColor>());
    else if (key == QLatin1String("shadowOpacity")) setShadowOpacity(value.toDouble());
    else if (key == QLatin1String("shadowOffset")) setShadowOffset(value.toPointF());
    else if (key == QLatin1String("shadowRadius")) setShadowRadius(value.toDouble());
    else if (key == QLatin1String("shadowPath")) setShadowPath(value.value<QPainterPath>());
    else if (key == QLatin1String("contents")) setContents(value.value<QImage>());
    else if (key == QLatin1String("contentsRect")) setContentsRect(value.toRectF());
    else if (key == QLatin1String("contentsGravity")) setContentsGravity(value.toString());
    else if (key == QLatin1String("contentsScale")) setContentsScale(value.toDouble());
    else if (key == QLatin1String("minificationFilter")) setMinificationFilter(value.toString());
    else if (key == QLatin1String("magnificationFilter")) setMagnificationFilter(value.toString());
    else if (key == QLatin1String("edgeAntialiasingMask")) setEdgeAntialiasingMask(value.toUInt());
    else if (key == QLatin1String("opaque")) setOpaque(value.toBool());
    else if (key == QLatin1String("drawsAsynchronously")) setDrawsAsynchronously(value.toBool());
    else if (key == QLatin1String("mask")) setMask(value.value<VTLLayerPtr>());
    else if (key == QLatin1String("filters")) setFilters(value.value<QList<VTLLayerFilter>>());
    else if (key == QLatin1String("needsDisplayOnBoundsChange")) setNeedsDisplayOnBoundsChange(value.toBool());
    else {
        // Setting an invalid value removes the key. The change is reported even when the new value
        // equals the old one.
        const QVariant old = m_values.value(key);
        if (!value.isValid())
            m_values.remove(key);
        else
            m_values.insert(key, value);
        didChangeValueForKey(key, old);
    }
}

QVariant VTLLayer::modelValueForKeyPath(const QString& keyPath) const
{
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    // "filters.blur.inputRadius" finds the first filter named "blur" and answers its radius. An
    // unknown filter or another parameter gives an invalid QVariant.
    if (parts.size() == 3 && parts.at(0) == QLatin1String("filters")) {
        for (const VTLLayerFilter& f : m_filters) {
            if (f.name == parts.at(1))
                return parts.at(2) == QLatin1String("inputRadius") ? QVariant(f.inputRadius) : QVariant();
        }
        return QVariant();
    }
    QVariant value = modelValueForKey(parts.first());
    // Steps into layers and maps: "mask.opacity" takes the mask from this layer and asks it for
    // "opacity". The inner layer is asked through valueForKey, so it can answer an animated value
    // while a presentation is painted. A value that is neither layer nor map ends the path with an
    // invalid QVariant.
    for (int i = 1; i < parts.size() && value.isValid(); ++i) {
        if (value.canConvert<VTLLayerPtr>() && value.value<VTLLayerPtr>())
            value = value.value<VTLLayerPtr>()->valueForKey(parts.at(i));
        else if (value.type() == QVariant::Map)
            value = value.toMap().value(parts.at(i));
        else
            return QVariant();
    }
    return value;
}

QVariant VTLLayer::valueForKeyPath(const QString& keyPath) const
{
    const double time = VTLLayerRenderer::presentationTime();
    if (!m_animations.empty() && !std::isnan(time))
        return presentationValueForKey(keyPath, time);
    return modelValueForKeyPath(keyPath);
}

void VTLLayer::setValueForKeyPath(const QVariant& value, const QString& keyPath)
{
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    if (parts.size() == 3 && parts.at(0) == QLatin1String("filters") && parts.at(2) == QLatin1String("inputRadius")) {
        // Changes a copy and hands it to setFilters, so that the old list is still there to be
        // reported. All filters of this name are set, while reading takes the first.
        QList<VTLLayerFilter> filters = m_filters;
        for (VTLLayerFilter& f : filters) {
            if (f.name == parts.at(1))
                f.inputRadius = value.toDouble();
        }
        setFilters(filters);
        return;
    }
    if (parts.size() == 1) {
        setValueForKey(value, keyPath);
        return;
    }
    // Only a layer is followed for writing: "mask.opacity" sets the opacity of the mask through
    // its own setter. When the first part is something else or empty, nothing is changed.
    const QVariant head = modelValueForKey(parts.first());
    if (head.canConvert<VTLLayerPtr>() && head.value<VTLLayerPtr>())
        head.value<VTLLayerPtr>()->setValueForKeyPath(value, parts.mid(1).join(QLatin1Char('.')));
}

VTLLayerObservation VTLLayer::observeKey(const QString& key, ObserverCallback callback)
{
    VTLLayerObservation token;
    if (!callback)
        return token;
    const quint64 id = m_nextObserverId++;
    // The callback is held by a shared pointer so that didChangeValueForKey can keep it alive
    // while it runs, even if the observer is removed meanwhile.
    m_observers.push_back(Observer{id, key, std::make_shared<ObserverCallback>(std::move(callback))});
    token.m_layer = weak_from_this();
    token.m_id = id;
    return token;
}

void VTLLayer::removeObserver(quint64 id)
{
    m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                     [id](const Observer& o) { return o.id == id; }),
                      m_observers.end());
}

void VTLLayer::didChangeValueForKey(const QString& key, const QVariant& oldValue)
{
    // Keys that change what the layer itself paints (its sublayers and border are painted apart).
    static const QSet<QString> contentKeys{
        QStringLiteral("bounds"), QStringLiteral("backgroundColor"), QStringLiteral("cornerRadius"),
        QStringLiteral("masksToBounds"), QStringLiteral("contents"), QStringLiteral("contentsRect"),
        QStringLiteral("contentsGravity"), QStringLiteral("contentsScale"), QStringLiteral("minificationFilter"),
        QStringLiteral("magnificationFilter"), QStringLiteral("geometryFlipped")};
    if (contentKeys.contains(key))
        ++m_contentGeneration;
    if (needsDisplayForKey(key))
        setNeedsDisplay();
    // A root layer (a view's own) changes at once, as a view's layer does.
    if (m_superlayer && !VTLLayerTransaction::disableActions()) {
        // A mask has no superlayer either, so its properties also change without actions. The new
        // value is already stored, which is why the old one is passed along.
        if (VTLActionPtr action = actionForKey(key))
            action->runActionForKey(key, this, oldValue);
    }
    if (!m_observers.empty()) {
        // Collected before the first call, because a callback may add or remove observers and so
        // change m_observers. An observer removed by an earlier callback of this round is still
        // called once.
        std::vector<std::shared_ptr<ObserverCallback>> callbacks;
        for (const Observer& o : m_observers) {
            if (o.key == key)
                callbacks.push_back(o.callback);
        }
        if (!callbacks.empty()) {
            // Read once from the stored values, so the callbacks of this round receive the same
            // pair even when one of them sets the key again; that change makes a round of its own.
            const QVariant newValue = modelValueForKey(key);
            for (const auto& cb : callbacks)
                (*cb)(oldValue, newValue);
        }
    }
    requestRepaint();
}

// Actions and animations

VTLActionPtr VTLLayer::actionForKey(const QString& key)
{
    // The delegate is asked first, then m_actions, then the default. A null action found in either
    // of the first two ends the search, which is how an implicit animation is turned off for one
    // key.
    if (m_delegate) {
        bool handled = false;
        VTLActionPtr action = m_delegate->actionForLayer(this, key, &handled);
        if (handled)
            return VTLActionIsNull(action) ? nullptr : action;
    }
    auto it = m_actions.constFind(key);
    if (it != m_actions.constEnd())
        return VTLActionIsNull(it.value()) ? nullptr : it.value();
    return defaultActionForKey(key);
}

VTLActionPtr VTLLayer::defaultActionForKey(const QString& key)
{
    return isImplicitlyAnimatable(key) ? implicitAnimationForKey(key) : nullptr;
}

VTLActionPtr VTLLayer::implicitAnimationForKey(const QString& key)
{
    // Neither end is set here; presentationValueForKey reads a missing end as the stored value.
    // The duration is that of the transaction in force now, not when the animation is shown.
    auto animation = VTLBasicAnimation::animationWithKeyPath(key);
    animation->duration = VTLLayerTransaction::animationDuration();
    animation->timingFunction = VTLTimingFunction::EaseInEaseOut;
    return animation;
}

void VTLLayer::addAnimation(const VTLAnimationPtr& animation, const QString& key)
{
    if (!animation)
        return;
    // Runs a clone, so later changes to the caller's animation do not reach it and the same
    // animation can be added to several layers. A begin time of 0 means now; another one is kept
    // and may lie in the future. A duration of 0 or less is replaced by that of the transaction.
    VTLAnimationPtr copy = animation->clone();
    if (copy->beginTime == 0.0)
        copy->beginTime = VTLLayerMediaTime();
    if (copy->duration <= 0.0)
        copy->duration = VTLLayerTransaction::animationDuration();
    // Animations without a key get a counted name and run side by side. A key already in use ends
    // its former animation, whose didStop receives false.
    const QString usedKey = key.isEmpty() ? QStringLiteral("__animation%1").arg(++m_nextAnimationKey) : key;
    for (size_t i = 0; i < m_animations.size(); ++i) {
        if (m_animations[i].key == usedKey) {
            endAnimation(i, false);
            break;
        }
    }
    m_animations.push_back(RunningAnimation{usedKey, copy});
    requestRepaint();
}

VTLAnimationPtr VTLLayer::animationForKey(const QString& key) const
{
    for (const RunningAnimation& a : m_animations) {
        if (a.key == key)
            return a.animation;
    }
    return nullptr;
}

QStringList VTLLayer::animationKeys() const
{
    QStringList keys;
    for (const RunningAnimation& a : m_animations)
        keys.append(a.key);
    return keys;
}

void VTLLayer::endAnimation(size_t index, bool finished)
{
    // Copied and erased before didStop is called, because the callback may change m_animations.
    // The stopped flag means that advanceAnimations has already called didStop, so it is not
    // called twice.
    const RunningAnimation ended = m_animations[index];
    m_animations.erase(m_animations.begin() + long(index));
    if (!ended.stopped && ended.animation->didStop)
        ended.animation->didStop(finished);
}

void VTLLayer::removeAnimationForKey(const QString& key)
{
    for (size_t i = 0; i < m_animations.size(); ++i) {
        if (m_animations[i].key == key) {
            endAnimation(i, false);
            requestRepaint();
            return;
        }
    }
}

void VTLLayer::removeAllAnimations()
{
    // Tests for an empty list on each round, so an animation added by a didStop callback is ended
    // as well.
    while (!m_animations.empty())
        endAnimation(m_animations.size() - 1, false);
    requestRepaint();
}

QVariant VTLLayer::presentationValueForKey(const QString& keyPath, double time) const
{
    // Starts with the stored value and applies the running animations in the order they were
    // added, so of two basic animations for the same key path the later one wins.
    QVariant value = modelValueForKeyPath(keyPath);
    // Applies one animation that began at `begin` (a group's members begin relative to it).
    std::function<void(const VTLAnimation*, double, double)> apply = [&](const VTLAnimation* a, double begin,
                                                                         double limit) {
        // The begin belongs to the animation, the end does not. An animation that stays in the
        // list after its end therefore has no effect, and the stored value shows again. The limit
        // is the end of the enclosing group.
        if (time < begin || time >= begin + a->duration || time >= limit)
            return;
        const double t = VTLTimingFunctionValue(a->timingFunction, (time - begin) / a->duration);
        if (auto group = dynamic_cast<const VTLAnimationGroup*>(a)) {
            for (const VTLAnimationPtr& member : group->animations) {
                // A group that begins at 10 and lasts 2 starts a member with begin time 0.5 at
                // 10.5 and cuts it off at 12, even if the member would last 5.
                if (member)
                    apply(member.get(), begin + member->beginTime, std::min(limit, begin + a->duration));
            }
        } else if (auto keyframes = dynamic_cast<const VTLKeyframeAnimation*>(a)) {
            if (keyframes->keyPath == keyPath)
                if (const QVariant at = keyframes->valueAtFraction(t); at.isValid())
                    value = at;
        } else if (auto basic = dynamic_cast<const VTLBasicAnimation*>(a)) {
            if (basic->keyPath != keyPath)
                return;
            // An animation with only a fromValue thus runs towards the value the setter has just
            // stored, and ends on it without a jump.
            const QVariant model = modelValueForKeyPath(keyPath);
            value = VTLInterpolateValues(basic->fromValue.isValid() ? basic->fromValue : model,
                                         basic->toValue.isValid() ? basic->toValue : model, t);
        } else if (keyPath == QLatin1String("opacity")) {
            // The remaining kinds fade the layer by scaling the opacity found so far: 0.8 at t =
            // 0.25 becomes 0.6 when fading out and 0.2 when fading in.
            auto transition = dynamic_cast<const VTLTransition*>(a);
            value = value.toDouble() * (transition && transition->fadesOut ? 1.0 - t : t);
        }
    };
    for (const RunningAnimation& running : m_animations)
        apply(running.animation.get(), running.animation->beginTime, std::numeric_limits<double>::infinity());
    return value;
}

// Answers whether anything in this layer, its sublayers, fading layers or mask still needs time,
// including animations that have yet to begin.
bool VTLLayer::advanceAnimations(double time)
{
    bool running = false;
    for (size_t i = 0; i < m_animations.size();) {
        RunningAnimation& a = m_animations[i];
        if (time >= a.animation->beginTime + a.animation->duration) {
            if (a.animation->removedOnCompletion) {
                // The index stays where it is, since the next animation has moved into this slot.
                endAnimation(i, true);
                continue;
            }
            if (!a.stopped) {
                // An animation that is kept after its end passes here on each later call; the flag
                // lets didStop hear of the end only once.
                a.stopped = true;
                if (a.animation->didStop)
                    a.animation->didStop(true);
            }
        } else {
            running = true;
        }
        ++i;
    }
    const std::vector<VTLLayerPtr> subs = m_sublayers;
    // The call stands to the left of ||, so it is made even when running is already true. The
    // other way round, later sublayers would not be advanced.
    for (const VTLLayerPtr& sub : subs)
        running = sub->advanceAnimations(time) || running;
    // Removed layers leave for good once their fade-out has ended.
    const std::vector<VTLLayerPtr> fading = m_fadingSublayers;
    for (const VTLLayerPtr& layer : fading) {
        layer->advanceAnimations(time);
        // The fade was added with removedOnCompletion, so after its end the call above has removed
        // it and the lookup finds nothing. The copied list keeps the layer alive while it leaves.
        auto fade = std::dynamic_pointer_cast<VTLTransition>(layer->animationForKey(kVTLTransitionKey));
        if (fade && fade->fadesOut)
            running = true;
        else
            layer->stopFadingOut();
    }
    if (m_mask)
        running = m_mask->advanceAnimations(time) || running;
    return running;
}

void VTLLayer::requestRepaint()
{
    // Marks this layer as damaged and each layer above it as having damage below, so both flags
    // together lead from the root to the change. The root's handler is called for each request;
    // repeated ones are not merged here.
    m_paintDamaged = true;
    VTLLayer* root = this;
    while (VTLLayer* up = root->m_superlayer ? root->m_superlayer : root->m_maskedLayer) {
        up->m_damagedBelow = true;
        root = up;
    }
    if (root->m_repaintHandler)
        root->m_repaintHandler();
}
