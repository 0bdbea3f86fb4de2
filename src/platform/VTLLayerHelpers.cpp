/*
 * Builds, inspects and adjusts layer trees through the layers' own setters and keyed values,
 * keeping no state outside the layers. The layout functions translate a rect, inset or strip size
 * into constraints against the superlayer, which its layout manager resolves later. Lookups of
 * inherited values and of the hosting widget climb the superlayer chain, while searching, cloning
 * and scale updates descend through the sublayers. The hide counter and the widget link live under
 * private keys, so they must be changed through their functions here to stay consistent with the
 * layer's hidden flag.
 */
#include "platform/VTLLayerHelpers.h"

#include "platform/VTLLayerGradient.h"
#include "platform/VTLLayerShape.h"
#include "platform/VTLLayerText.h"

#include <QFontMetricsF>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

const QString kHiddenCountKey = QStringLiteral("__vtlHiddenCnt");
const QString kAssociatedViewKey = QStringLiteral("__vtlAssociatedView");

using C = VTLConstraintAttribute;

// Shorthand for a constraint against the superlayer: attribute = source + offset.
VTLLayerConstraint super(C attribute, C source, double offset = 0.0)
{
    return VTLLayerConstraint::withSuperlayer(attribute, source, offset);
}

// Copies the layer's action table, adds the null actions and stores it again, so actions already
// set for other keys survive. The null actions stay in force until the table is changed, not just
// for the next change.
void setNullActions(VTLLayer* layer, std::initializer_list<const char*> keys)
{
    QHash<QString, VTLActionPtr> actions = layer->actions();
    for (const char* key : keys)
        actions.insert(QString::fromLatin1(key), VTLNullAction());
    layer->setActions(actions);
}

// Walks the tree depth first. The starting layer itself is not tested, and a sublayer that fails
// the test is still searched when recursive, since its descendants may match.
void collectMatching(const VTLLayer* layer, const std::function<bool(VTLLayer*)>& test, bool recursive,
                     std::vector<VTLLayerPtr>& out)
{
    for (const VTLLayerPtr& sub : layer->sublayers()) {
        if (test(sub.get()))
            out.push_back(sub);
        if (recursive)
            collectMatching(sub.get(), test, true, out);
    }
}

} // namespace

// The weak link stored under "__vtlAssociatedView".
struct VTLLayerViewLink
{
    // Evaluated at each lookup, so it can answer null once the widget has been destroyed.
    std::function<QWidget*()> view;
};
// Lets the link be stored in a QVariant, which is what the layer's keyed values hold.
Q_DECLARE_METATYPE(VTLLayerViewLink)

QString VTLLayerDescriptionOfView(const QWidget* view)
{
    if (!view)
        return QStringLiteral("(null)");
    return QStringLiteral("<%1: 0x%2>")
        .arg(QString::fromLatin1(view->metaObject()->className()))
        .arg(quintptr(view), 0, 16);
}

QString VTLLayerHostingLayerNameForView(const QWidget* view)
{
    return QStringLiteral("Hosting Layer \u2013 %1").arg(VTLLayerDescriptionOfView(view));
}

VTLLayerPtr VTLLayerSublayerWithName(const VTLLayer* layer, const QString& name)
{
    for (const VTLLayerPtr& sub : layer->sublayers()) {
        if (sub->name() == name)
            return sub;
    }
    return nullptr;
}

std::vector<VTLLayerPtr> VTLLayerAllSublayersMatching(const VTLLayer* layer,
                                                      const std::function<bool(VTLLayer*)>& test, bool recursive)
{
    std::vector<VTLLayerPtr> out;
    // A null layer or an empty test function gives an empty result; calling an empty std::function
    // would throw.
    if (layer && test)
        collectMatching(layer, test, recursive, out);
    return out;
}

QVariant VTLLayerValueForKeyTraversingSuperlayers(const VTLLayer* layer, const QString& key)
{
    // An invalid QVariant counts as "not set here"; a valid value such as false or 0 ends the
    // search.
    for (const VTLLayer* l = layer; l; l = l->superlayer()) {
        const QVariant value = l->valueForKey(key);
        if (value.isValid())
            return value;
    }
    return QVariant();
}

// Without a superlayer this does nothing at all, so the layer must be added to its parent first.
// The frame is set to the full bounds at once; the inset comes in when the constraints are laid
// out.
void VTLLayerSetLayoutConstraintsToFillSuperlayerBoundsWithInset(VTLLayer* layer, const QPointF& inset)
{
    VTLLayer* superlayer = layer->superlayer();
    if (!superlayer)
        return;
    layer->setFrame(superlayer->bounds());
    // Centre and size fix each axis: in a superlayer 200 wide, an inset of 10 gives width 180
    // around mid 100, so the layer runs from 10 to 190.
    layer->setConstraints({super(C::MidX, C::MidX), super(C::MidY, C::MidY), super(C::Width, C::Width, -2 * inset.x()),
                           super(C::Height, C::Height, -2 * inset.y())});
}

void VTLLayerSetLayoutConstraintsToFillSuperlayerBounds(VTLLayer* layer)
{
    VTLLayerSetLayoutConstraintsToFillSuperlayerBoundsWithInset(layer, QPointF(0, 0));
}

// Since y points up, the top edge is MaxY and distances from it are negated. For r = (10, 20, 100,
// 50) in a 400 x 300 superlayer, x runs from 10 to 110 and y from 300 - 20 - 50 = 230 to 280.
void VTLLayerSetLayoutConstraintsForTopLeftAnchoredFrameInSuperlayerWithRect(VTLLayer* layer, const QRectF& r)
{
    layer->setConstraints({super(C::MinX, C::MinX, r.x()), super(C::MaxX, C::MinX, r.x() + r.width()),
                           super(C::MinY, C::MaxY, -r.y() - r.height()), super(C::MaxY, C::MaxY, -r.y())});
}

// Mirrors the top-left variant: for r = (10, 20, 100, 50) in a 400 x 300 superlayer, x runs from
// 400 - 10 - 100 = 290 to 390 and y from 20 to 70.
void VTLLayerSetLayoutConstraintsForBottomRightAnchoredFrameInSuperlayerWithRect(VTLLayer* layer, const QRectF& r)
{
    layer->setConstraints({super(C::MinX, C::MaxX, -r.x() - r.width()), super(C::MaxX, C::MaxX, -r.x()),
                           super(C::MinY, C::MinY, r.y()), super(C::MaxY, C::MinY, r.y() + r.height())});
}

// Uses just the size of rect; its origin is ignored. A 100 x 50 rect with offset (5, 0) in a 400 x
// 300 superlayer gets mid 205, min 155 and max 255 in x, and 125 to 175 in y. The layout manager
// derives the size from max - min, so the edge offsets must stay symmetric around the mid offset.
void VTLLayerSetLayoutConstraintsForCenteredFrameInSuperlayerWithRect(VTLLayer* layer, const QRectF& rect,
                                                                     const QPointF& offset)
{
    const double w = rect.width(), h = rect.height(), ox = offset.x(), oy = offset.y();
    layer->setConstraints({super(C::MidX, C::MidX, ox), super(C::MidY, C::MidY, oy),
                           super(C::MinX, C::MidX, ox - w / 2), super(C::MaxX, C::MidX, ox + w / 2),
                           super(C::MinY, C::MidY, oy - h / 2), super(C::MaxY, C::MidY, oy + h / 2)});
}

// Pins the strip to the top, which is the MaxY side: a height of 30 in a superlayer 300 high gives
// y from 270 to 300. The width follows the superlayer because both side edges are tied to it.
void VTLLayerSetLayoutConstraintsForTopAnchoredFullWidthFrameInSuperlayerWithHeight(VTLLayer* layer, double height)
{
    layer->setConstraints({super(C::MinY, C::MaxY, -height), super(C::MinX, C::MinX), super(C::MaxX, C::MaxX),
                           super(C::MaxY, C::MaxY)});
}

void VTLLayerSetLayoutConstraintsForLeftAnchoredFullHeightFrameInSuperlayerWithWidth(VTLLayer* layer, double width)
{
    layer->setConstraints({super(C::MinY, C::MinY), super(C::MinX, C::MinX), super(C::MaxX, C::MinX, width),
                           super(C::MaxY, C::MaxY)});
}

// Ties both x edges to the superlayer's MaxX, so the strip keeps its width and moves with the
// right edge: a width of 50 in a superlayer 400 wide gives x from 350 to 400.
void VTLLayerSetLayoutConstraintsForRightAnchoredFullHeightFrameInSuperlayerWithWidth(VTLLayer* layer, double width)
{
    layer->setConstraints({super(C::MinY, C::MinY), super(C::MinX, C::MaxX, -width), super(C::MaxX, C::MaxX),
                           super(C::MaxY, C::MaxY)});
}

void VTLLayerCancelImplicitAnimationOfFrameChange(VTLLayer* layer)
{
    setNullActions(layer, {"position", "bounds", "onLayout"});
}

void VTLLayerCancelImplicitAnimationOfTransformChange(VTLLayer* layer)
{
    setNullActions(layer, {"transform", "affineTransform"});
}

void VTLLayerCancelImplicitAnimationOfContents(VTLLayer* layer)
{
    setNullActions(layer, {"contents", "contentsRect"});
}

void VTLLayerSetBackgroundColorWithFadeDuration(VTLLayer* layer, const QColor& color, double duration)
{
    auto fade = VTLBasicAnimation::animationWithKeyPath(QStringLiteral("backgroundColor"));
    // Must be read before the new colour is set below, or the fade would start at its own end
    // colour.
    fade->fromValue = layer->backgroundColor();
    fade->toValue = color;
    fade->duration = duration;
    fade->removedOnCompletion = true;
    layer->addAnimation(fade);
    // The explicit fade replaces the implicit one.
    VTLLayerTransaction::ActionsDisabled noImplicitAnimation;
    // The layer's own value has to be the new colour, because the fade is removed on completion
    // and the layer then shows that value.
    layer->setBackgroundColor(color);
}

void VTLLayerAssociateWithHostingView(VTLLayer* layer, QWidget* view)
{
    // The closure holds a QPointer, which Qt clears when the widget is destroyed; a raw pointer
    // would dangle if the layer outlived the widget.
    QPointer<QWidget> weak(view);
    layer->setValueForKey(QVariant::fromValue(VTLLayerViewLink{[weak]() -> QWidget* { return weak.data(); }}),
                          kAssociatedViewKey);
}

// Climbs from the layer to the root and returns the first link whose widget still exists. A stale
// link doesn't end the search: it is removed and the walk goes on, so an ancestor's live link can
// still answer.
QWidget* VTLLayerAssociatedHostingView(VTLLayer* layer)
{
    for (VTLLayer* l = layer; l; l = l->superlayer()) {
        const QVariant link = l->valueForKey(kAssociatedViewKey);
        if (!link.canConvert<VTLLayerViewLink>())
            continue;
        const VTLLayerViewLink callback = link.value<VTLLayerViewLink>();
        if (QWidget* view = callback.view ? callback.view() : nullptr)
            return view;
        // The widget is gone: drop the stale link.
        l->setValueForKey(QVariant(), kAssociatedViewKey);
    }
    return nullptr;
}

QPolygonF VTLLayerConvertVertexListFromLayer(const VTLLayer* layer, const QPolygonF& vertices, const VTLLayer* from)
{
    QPolygonF out;
    out.reserve(vertices.size());
    for (const QPointF& p : vertices)
        out.append(layer->convertPointFromLayer(p, from));
    return out;
}

// Converting from `layer` to `to` is the same as asking `to` to convert from `layer`, so the roles
// are swapped. With a null target there is no layer to ask, hence the separate branch.
QPolygonF VTLLayerConvertVertexListToLayer(const VTLLayer* layer, const QPolygonF& vertices, const VTLLayer* to)
{
    if (!to) {
        QPolygonF out;
        for (const QPointF& p : vertices)
            out.append(layer->convertPointToLayer(p, nullptr));
        return out;
    }
    return VTLLayerConvertVertexListFromLayer(to, vertices, layer);
}

// Compares by identity up the superlayer chain. A null `layer` or a null `other` gives false, as
// the loop stops before comparing null.
bool VTLLayerIsDescendantOf(const VTLLayer* layer, const VTLLayer* other)
{
    for (const VTLLayer* l = layer; l; l = l->superlayer()) {
        if (l == other)
            return true;
    }
    return false;
}

unsigned VTLLayerHiddenCount(const VTLLayer* layer)
{
    // A missing key gives an invalid QVariant, which toUInt() turns into 0.
    return layer->valueForKey(kHiddenCountKey).toUInt();
}

// Each call needs a matching decrement. Two increments give a count of 2; the first decrement
// leaves 1 and the layer hidden, the second shows it and removes the key.
void VTLLayerIncrementHiddenCount(VTLLayer* layer)
{
    layer->setValueForKey(VTLLayerHiddenCount(layer) + 1, kHiddenCountKey);
    if (!layer->isHidden())
        layer->setHidden(true);
}

void VTLLayerDecrementHiddenCount(VTLLayer* layer)
{
    const unsigned count = VTLLayerHiddenCount(layer);
    // An unmatched decrement is ignored: it keeps the unsigned count from wrapping, and a layer
    // hidden directly with setHidden() stays hidden.
    if (count == 0)
        return;
    if (count == 1) {
        layer->setHidden(false);
        layer->setValueForKey(QVariant(), kHiddenCountKey);
        return;
    }
    layer->setValueForKey(count - 1, kHiddenCountKey);
}

// Drops every outstanding hide at once and shows the layer; later decrements from those parties
// then find a count of 0 and do nothing.
void VTLLayerClearHiddenCount(VTLLayer* layer)
{
    layer->setValueForKey(QVariant(), kHiddenCountKey);
    if (layer->isHidden())
        layer->setHidden(false);
}

VTLLayerPtr VTLLayerCloneLayerRecursively(const VTLLayer* layer, bool recursive)
{
    // The mask is cloned through this function too, so a layer without a mask relies on this null
    // result.
    if (!layer)
        return nullptr;
    // Stays in scope for the whole copy, so setting the properties below starts no implicit
    // animations.
    VTLLayerTransaction::ActionsDisabled noAnimation;
    VTLLayerPtr copy = layer->createLayerOfSameClass();
    copy->setBounds(layer->bounds());
    copy->setPosition(layer->position());
    copy->setZPosition(layer->zPosition());
    copy->setAnchorPoint(layer->anchorPoint());
    copy->setTransform(layer->transform());
    copy->setHidden(layer->isHidden());
    copy->setGeometryFlipped(layer->isGeometryFlipped());
    // The mask is a layer tree of its own and gets its own copy; it is copied even when recursive
    // is false, but then without its sublayers.
    copy->setMask(VTLLayerCloneLayerRecursively(layer->mask().get(), recursive));
    copy->setMasksToBounds(layer->masksToBounds());
    copy->setContents(layer->contents());
    copy->setContentsRect(layer->contentsRect());
    copy->setContentsGravity(layer->contentsGravity());
    copy->setContentsScale(layer->contentsScale());
    copy->setMinificationFilter(layer->minificationFilter());
    copy->setMagnificationFilter(layer->magnificationFilter());
    copy->setOpaque(layer->isOpaque());
    copy->setNeedsDisplayOnBoundsChange(layer->needsDisplayOnBoundsChange());
    copy->setDrawsAsynchronously(layer->drawsAsynchronously());
    copy->setEdgeAntialiasingMask(layer->edgeAntialiasingMask());
    copy->setBackgroundColor(layer->backgroundColor());
    copy->setCornerRadius(layer->cornerRadius());
    copy->setBorderWidth(layer->borderWidth());
    copy->setBorderColor(layer->borderColor());
    copy->setOpacity(layer->opacity());
    copy->setFilters(layer->filters());
    copy->setShadowColor(layer->shadowColor());
    copy->setShadowOpacity(layer->shadowOpacity());
    copy->setShadowOffset(layer->shadowOffset());
    copy->setShadowRadius(layer->shadowRadius());
    copy->setShadowPath(layer->shadowPath());
    copy->setName(layer->name());
    if (auto gradient = dynamic_cast<const VTLGradientLayer*>(layer)) {
        // The cast is unchecked: it relies on createLayerOfSameClass() giving a gradient layer for
        // a gradient source. The shape and text branches below depend on the same rule, so a
        // subclass that overrides it must return a compatible type.
        auto g = std::static_pointer_cast<VTLGradientLayer>(copy);
        g->setStartPoint(gradient->startPoint());
        g->setEndPoint(gradient->endPoint());
        g->setType(gradient->type());
        g->setColors(gradient->colors());
        g->setLocations(gradient->locations());
    }
    if (auto shape = dynamic_cast<const VTLShapeLayer*>(layer)) {
        auto s = std::static_pointer_cast<VTLShapeLayer>(copy);
        s->setPath(shape->path());
        s->setFillColor(shape->fillColor());
        s->setStrokeColor(shape->strokeColor());
        s->setLineWidth(shape->lineWidth());
        s->setLineCap(shape->lineCap());
    }
    if (auto text = dynamic_cast<const VTLTextLayer*>(layer)) {
        auto t = std::static_pointer_cast<VTLTextLayer>(copy);
        t->setString(text->string());
        t->setFont(text->font());
        t->setFontSize(text->fontSize());
        t->setForegroundColor(text->foregroundColor());
        t->setWrapped(text->isWrapped());
        t->setTruncationMode(text->truncationMode());
        t->setAlignmentMode(text->alignmentMode());
    }
    if (recursive) {
        for (const VTLLayerPtr& sub : layer->sublayers())
            copy->addSublayer(VTLLayerCloneLayerRecursively(sub.get(), true));
    }
    return copy;
}

// Measures the string as a single line: the layer's wrapping and truncation modes play no part. An
// empty string has width 0 but still the font's full height.
QSizeF VTLTextLayerSizeForString(const VTLTextLayer* layer, const QString& string)
{
    const QFontMetricsF metrics(layer->qfont());
    return QSizeF(metrics.horizontalAdvance(string), metrics.height());
}

void VTLLayerApplyCurrentViewBackingScaleToLayer(const QWidget* view, VTLLayer* layer)
{
    // The native window handle is null until the top-level window has been created; until then the
    // widget isn't yet tied to the screen it will appear on.
    if (!view || !layer || !view->window()->windowHandle())
        return;
    const double scale = view->devicePixelRatioF();
    if (scale != 0.0)
        layer->setContentsScale(scale);
}

void VTLLayerUpdateContentsScaleInLayerTreeFromLayer(double scale, VTLLayer* layer)
{
    if (scale == 0.0 || !layer)
        return;
    if (!layer->valueForKey(kVTLRetinaLayersDoNotInheritContentsScaleKey).toBool())
        layer->setContentsScale(scale);
    // The flag exempts one layer, not its subtree.
    for (const VTLLayerPtr& sub : layer->sublayers())
        VTLLayerUpdateContentsScaleInLayerTreeFromLayer(scale, sub.get());
}

void VTLLayerInheritContentsScaleFromLayer(VTLLayer* layer, const VTLLayer* from)
{
    if (from)
        VTLLayerUpdateContentsScaleInLayerTreeFromLayer(from->contentsScale(), layer);
}

// The filter list gets the final radius first, so the blur stays at toRadius once the animation is
// removed on completion. The animation's key path finds the filter by name: "glow" gives
// "filters.glow.inputRadius".
std::shared_ptr<VTLBasicAnimation> VTLLayerBoxBlurAnimationForLayer(VTLLayer* layer, const QString& name,
                                                                    double duration, double fromRadius,
                                                                    double toRadius)
{
    const QString filterName = name.isEmpty() ? QStringLiteral("boxBlur") : name;
    QList<VTLLayerFilter> filters = layer->filters();
    filters.append(VTLLayerFilter{QStringLiteral("CIBoxBlur"), filterName, toRadius});
    layer->setFilters(filters);
    auto animation = VTLBasicAnimation::animationWithKeyPath(QStringLiteral("filters.%1.inputRadius").arg(filterName));
    animation->fromValue = fromRadius;
    animation->toValue = toRadius;
    animation->duration = duration;
    animation->removedOnCompletion = true;
    return animation;
}
