/*
 * Builds the stack of page overlays beneath a root layer and keeps those overlays supplied with
 * the page's state. Overlay classes come from a registry of factories shared by all views; the
 * constructor asks it once, so a class registered later appears in views made after that. From
 * then on m_pageOverlayLayers, kept in stacking order, is the shared path: selection signals, the
 * page rectangle and values observed on the document or content provider are fanned out over it.
 * Snapping runs the other way, asking the overlays for lines and merging the answers, and it needs
 * a document bound first because the snap switches live in its metadata.
 */
#include "editor/VTLWebkitEditingUIOverlayView.h"

#include "editor/VTLEditingBoxBordersOverlayLayer.h"
#include "editor/VTLEditingGridOverlayLayers.h"
#include "editor/VTLEditingPageBordersLayer.h"
#include "editor/VTLTextHighlightingLayer.h"
#include "editor/VTLEditingHighlightOverlays.h"
#include "editor/VTLEditingManualGuidesLayer.h"
#include "editor/VTLEditingSelectionRectangleLayer.h"
#include "editor/VTLWebkitEditingViewController.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentMetadata.h"
#include "platform/VTLLayerConstraint.h"
#include "platform/VTLLayerHelpers.h"
#include "web/VTLWebkitContent.h"

#include <QHash>
#include <cmath>

namespace {

// The table is a function-local static, so it is built on the first call. Code that registers a
// class while other static objects are still being initialised therefore finds it ready.
QHash<QString, VTLWebkitEditingUIOverlayView::PageOverlayFactory>& overlayFactories()
{
    // VTLEditingDragAndDropHighlightLayer has a place in the stacking order but no factory here.
    // Until one is registered, new views go without that overlay and the drop highlight calls do
    // nothing.
    static QHash<QString, VTLWebkitEditingUIOverlayView::PageOverlayFactory> factories{
        {QStringLiteral("VTLEditingColumnsLayer"), [] { return std::make_shared<VTLEditingColumnsLayer>(); }},
        {QStringLiteral("VTLEditingBaselineLayer"), [] { return std::make_shared<VTLEditingBaselineLayer>(); }},
        {QStringLiteral("VTLEditingManualGuidesLayer"), [] { return std::make_shared<VTLEditingManualGuidesLayer>(); }},
        {QStringLiteral("VTLEditingSelectionRectangleLayer"),
         [] { return std::make_shared<VTLEditingSelectionRectangleLayer>(); }},
        {QStringLiteral("VTLEditingBoxBordersOverlayLayer"),
         [] { return std::make_shared<VTLEditingBoxBordersOverlayLayer>(); }},
        {QStringLiteral("VTLEditingPageBordersLayer"), [] { return std::make_shared<VTLEditingPageBordersLayer>(); }},
        {QStringLiteral("VTLTextHighlightingLayer"), [] { return std::make_shared<VTLTextHighlightingLayer>(); }},
    };
    return factories;
}

// The snap switch of an overlay class; other overlays have none (off).
QString snapSwitchForOverlayClass(const QString& className)
{
    if (className == QLatin1String("VTLEditingPageBordersLayer"))
        return kVTLSnapSwitchPageBordersKey;
    if (className == QLatin1String("VTLEditingColumnsLayer"))
        return kVTLSnapSwitchMarginsColumnsKey;
    if (className == QLatin1String("VTLEditingManualGuidesLayer"))
        return kVTLSnapSwitchManualGuidesKey;
    // An empty key makes findLinesCanSnapTo skip the overlay, even if it could offer lines. A new
    // overlay class that should take part in snapping needs its own case above.
    return {};
}

} // namespace

// The order of the steps matters: the hosting layer gets its layout manager before any overlay
// brings constraints, and the root layer is already a sublayer when the overlays are stacked
// beneath it.
VTLWebkitEditingUIOverlayView::VTLWebkitEditingUIOverlayView(const QRect& frame, QWidget* parent)
    : VTLLayerHostWidget(parent), m_rootLayer(VTLLayer::create())
{
    setGeometry(frame);
    // Strong focus lets the widget take the keyboard by click as well as by Tab. Mouse tracking,
    // set next, delivers moves while no button is held.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents, false);

    const VTLLayerPtr hosting = hostingLayer();
    hosting->setLayoutManager(VTLConstraintLayoutManager::layoutManager());
    m_rootLayer->setName(QStringLiteral("VTLWebkitEditingUIOverlayView"));
    m_rootLayer->setAnchorPoint(QPointF(0, 0));

    // Selection hosts fade in and out; geometry changes are never animated.
    QHash<QString, VTLActionPtr> actions = hosting->actions();
    // The existing actions are copied and extended rather than replaced, so other keys keep what
    // the hosting layer had. The same set then goes to the root layer, where user layers are
    // inserted, so both layers follow the same animation rules.
    actions.insert(QStringLiteral("sublayers"), VTLTransition::fadeTransition(0.15, VTLTimingFunction::EaseInEaseOut));
    for (const char* key : {"frame", "bounds", "position"})
        actions.insert(QString::fromLatin1(key), VTLNullAction());
    hosting->setActions(actions);
    m_rootLayer->setActions(actions);

    VTLLayerInheritContentsScaleFromLayer(m_rootLayer.get(), hosting.get());
    hosting->addSublayer(m_rootLayer);
    setupPageOverlayLayers();
}

VTLWebkitEditingUIOverlayView::~VTLWebkitEditingUIOverlayView()
{
    // Disconnects from the controller while this object is still whole. If the controller has died
    // already, the QPointer reads null and the call returns at once.
    setViewController(nullptr);
}

// ---- Page overlays

const QStringList& VTLWebkitEditingUIOverlayView::pageOverlayLayerClassNames()
{
    // This order has two effects: it is the stacking order, bottom to top, and it decides ties
    // between snap lines at equal distance. Moving a name changes both.
    static const QStringList names{
        QStringLiteral("VTLTextHighlightingLayer"),          QStringLiteral("VTLEditingColumnsLayer"),
        QStringLiteral("VTLEditingBaselineLayer"),           QStringLiteral("VTLEditingManualGuidesLayer"),
        QStringLiteral("VTLEditingSelectionRectangleLayer"), QStringLiteral("VTLEditingDragAndDropHighlightLayer"),
        QStringLiteral("VTLEditingBoxBordersOverlayLayer"),  QStringLiteral("VTLEditingPageBordersLayer"),
    };
    return names;
}

void VTLWebkitEditingUIOverlayView::registerPageOverlayClass(const QString& className, PageOverlayFactory factory)
{
    // An empty std::function tests false, so passing one unregisters the class. Either way, views
    // that already exist keep the overlays they were built with.
    if (factory)
        overlayFactories().insert(className, std::move(factory));
    else
        overlayFactories().remove(className);
}

VTLWebkitEditingUIOverlayView::PageOverlayFactory VTLWebkitEditingUIOverlayView::pageOverlayClassFactory(
    const QString& className)
{
    return overlayFactories().value(className);
}

void VTLWebkitEditingUIOverlayView::setupPageOverlayLayers()
{
    const VTLLayerPtr hosting = hostingLayer();
    for (const QString& className : pageOverlayLayerClassNames()) {
        // An overlay can be missing for two reasons, no factory or a factory that returns null.
        // Both leave the class out of m_pageOverlayLayers, so later lookups for it give null.
        const PageOverlayFactory factory = overlayFactories().value(className);
        std::shared_ptr<VTLEditingPageOverlayLayer> overlay = factory ? factory() : nullptr;
        if (!overlay)
            continue;
        VTLLayerInheritContentsScaleFromLayer(overlay.get(), hosting.get());
        // Inserting directly beneath the root layer puts a new overlay above those inserted before
        // it. With A first and B second the stack is A, B, root, which turns list order into
        // bottom-to-top order.
        hosting->insertSublayerBelow(overlay, m_rootLayer.get());
        using A = VTLConstraintAttribute;
        // Ties origin and size to the hosting layer, so the overlays follow the widget when it is
        // resized without code of their own here.
        overlay->setConstraints({VTLLayerConstraint::withSuperlayer(A::MinX, A::MinX),
                                 VTLLayerConstraint::withSuperlayer(A::MinY, A::MinY),
                                 VTLLayerConstraint::withSuperlayer(A::Width, A::Width),
                                 VTLLayerConstraint::withSuperlayer(A::Height, A::Height)});
        m_pageOverlayLayers.emplace_back(className, overlay);
    }
}

std::shared_ptr<VTLEditingPageOverlayLayer> VTLWebkitEditingUIOverlayView::pageOverlayLayerForClass(
    const QString& className) const
{
    // Callers must handle null, which is the answer for an unknown name and for a class that had
    // no overlay when this view was made.
    for (const auto& [name, overlay] : m_pageOverlayLayers)
        if (name == className)
            return overlay;
    return nullptr;
}

void VTLWebkitEditingUIOverlayView::forEachOverlay(const std::function<void(VTLEditingPageOverlayLayer*)>& fn) const
{
    for (const auto& entry : m_pageOverlayLayers)
        fn(entry.second.get());
}

// ---- Controller and selection

void VTLWebkitEditingUIOverlayView::setViewController(VTLWebkitEditingViewController* controller)
{
    // Returning early for the same controller also keeps its signals from being connected twice,
    // which would announce a selection change to the overlays twice.
    if (controller == m_viewController)
        return;
    if (m_viewController)
        disconnect(m_viewController, nullptr, this, nullptr);
    m_viewController = controller;
    if (!controller)
        return;
    // The lambda passes on the controller it was connected for, so selectionDidChange can compare
    // it with the current one. The pointer is only compared there, not dereferenced.
    connect(controller, &VTLWebkitEditingViewController::selectedModelObjectsChanged, this,
            [this, controller](const QVariantMap& models) { selectionDidChange(controller, models, false); });
    connect(controller, &VTLWebkitEditingViewController::secondarySelectedModelObjectsChanged, this,
            [this, controller](const QVariantMap& models) { selectionDidChange(controller, models, true); });
}

void VTLWebkitEditingUIOverlayView::selectionDidChange(QObject* sender, const QVariantMap& models, bool secondary)
{
    // A controller that is no longer ours may still be announcing its selection.
    if (sender != m_viewController)
        return;
    // The identifiers are dropped here; overlays receive just the model objects, in ascending
    // order of their keys, since a QVariantMap is sorted.
    const QVariantList values = models.values();
    forEachOverlay([&](VTLEditingPageOverlayLayer* overlay) {
        if (secondary)
            overlay->secondarySelectedModelObjectsDidChange(values);
        else
            overlay->selectedModelObjectsDidChange(values);
    });
}

// ---- Page geometry and content

void VTLWebkitEditingUIOverlayView::setContentRect(const QRectF& rect)
{
    if (rect == m_contentRect)
        return;
    m_contentRect = rect;
    forEachOverlay([&](VTLEditingPageOverlayLayer* overlay) { overlay->setPageRect(rect); });
}

void VTLWebkitEditingUIOverlayView::setContentElementsManager(VTLContentElementsManager* manager)
{
    // The manager is passed on and not kept by this view.
    forEachOverlay([&](VTLEditingPageOverlayLayer* overlay) { overlay->contentElementsManagerDidChange(manager); });
}

// ---- Bindings

void VTLWebkitEditingUIOverlayView::bindOverlays(const QString& target, const std::shared_ptr<VTLKeyValueObject>& object,
                                                 std::vector<VTLKeyValueObservation>* observations,
                                                 bool checkCompliance)
{
    if (!object)
        return;
    // An overlay's table maps a target to pairs of overlay key and key path. Overlays with nothing
    // for this target are left alone, and boundObjectDidChange is not called on them.
    for (const auto& entry : m_pageOverlayLayers) {
        const std::shared_ptr<VTLEditingPageOverlayLayer> overlay = entry.second;
        const QVariantMap bindings = overlay->overlayLayerBindings().value(target).toMap();
        if (bindings.isEmpty())
            continue;
        // Animations stay off until the keys are bound and the overlay has been told of its new
        // object, so that taking on a new target's values does not animate.
        overlay->setHostedLayerAnimationsEnabled(false);
        for (auto it = bindings.cbegin(); it != bindings.cend(); ++it) {
            const QString key = it.key();
            const QString keyPath = it.value().toString();
            // With checkCompliance, a key path that gives no valid value at this moment is not
            // observed at all, and a value appearing later is not picked up until the next
            // binding. The content provider is bound this way, the document and its metadata
            // without the check.
            if (checkCompliance && !object->valueForKeyPath(keyPath).isValid())
                continue;
            // The callback holds the overlay weakly, so an observation does not keep it alive, and
            // a change arriving after it is gone is ignored.
            std::weak_ptr<VTLEditingPageOverlayLayer> weakOverlay = overlay;
            observations->push_back(object->observe(
                keyPath,
                [weakOverlay, key](const VTLKeyValueChange& change) {
                    if (auto o = weakOverlay.lock())
                        o->setBoundValue(key, change.newValue);
                },
                VTLObserveOption::Initial));
        }
        // Reached even when the compliance check skipped all the key paths, so an overlay that
        // names this target still learns which object it belongs to.
        overlay->boundObjectDidChange(target, object);
        overlay->setHostedLayerAnimationsEnabled(true);
    }
}

// Works in two passes around the clearing of the observations. Animations are first switched off
// on the affected overlays, then the observations go, and then the overlays are told that their
// object is null before animations come back.
void VTLWebkitEditingUIOverlayView::unbindOverlays(const QStringList& targets,
                                                   std::vector<VTLKeyValueObservation>* observations)
{
    for (const auto& entry : m_pageOverlayLayers) {
        const QVariantMap table = entry.second->overlayLayerBindings();
        bool bound = false;
        for (const QString& target : targets)
            bound = bound || !table.value(target).toMap().isEmpty();
        if (bound)
            entry.second->setHostedLayerAnimationsEnabled(false);
    }
    observations->clear();
    for (const auto& entry : m_pageOverlayLayers) {
        const QVariantMap table = entry.second->overlayLayerBindings();
        for (const QString& target : targets)
            if (!table.value(target).toMap().isEmpty())
                entry.second->boundObjectDidChange(target, nullptr);
        // The break switches animations on once per overlay, matching the single switch-off in the
        // first pass, even for an overlay bound to both the document and its metadata.
        for (const QString& target : targets)
            if (!table.value(target).toMap().isEmpty()) {
                entry.second->setHostedLayerAnimationsEnabled(true);
                break;
            }
    }
}

void VTLWebkitEditingUIOverlayView::establishBindingsWithDocument(const std::shared_ptr<VTLDocument>& document)
{
    auto magazine = std::dynamic_pointer_cast<VTLMagazineDocument>(document);
    if (!magazine)
        return;
    // Drops the observations of an earlier document, so its changes no longer reach the overlays.
    // A document that is not a magazine has returned above and leaves the present bindings
    // untouched.
    m_documentBindings.clear();
    // Held weakly: the view does not keep the document alive, and once it is gone snapping finds
    // no lines.
    m_document = magazine;
    bindOverlays(kVTLEditingPageOverlayLayerTargetDocumentMetadataKey, magazine->metadata(), &m_documentBindings, false);
    bindOverlays(kVTLEditingPageOverlayLayerTargetDocumentKey, magazine, &m_documentBindings, false);
}

void VTLWebkitEditingUIOverlayView::unestablishBindingsWithDocument(const std::shared_ptr<VTLDocument>& document)
{
    auto magazine = std::dynamic_pointer_cast<VTLMagazineDocument>(document);
    if (!magazine)
        return;
    unbindOverlays({kVTLEditingPageOverlayLayerTargetDocumentMetadataKey, kVTLEditingPageOverlayLayerTargetDocumentKey},
                   &m_documentBindings);
    if (m_document.lock() == magazine)
        m_document.reset();
}

void VTLWebkitEditingUIOverlayView::establishBindingsWithContentProvider(VTLWebkitContentProvider* provider)
{
    // A provider that is not also a key-value object, or a null one, casts to null and leaves the
    // present bindings as they are.
    auto* object = dynamic_cast<VTLKeyValueObject*>(provider);
    if (!object)
        return;
    m_providerBindings.clear();
    // Observing needs shared ownership, which is recovered from the raw pointer. If no shared_ptr
    // owns the provider, lock() gives null and bindOverlays does nothing.
    bindOverlays(kVTLEditingPageOverlayLayerTargetContentProviderKey, object->weak_from_this().lock(),
                 &m_providerBindings, true);
}

void VTLWebkitEditingUIOverlayView::unestablishBindingsWithContentProvider(VTLWebkitContentProvider* provider)
{
    Q_UNUSED(provider)
    unbindOverlays({kVTLEditingPageOverlayLayerTargetContentProviderKey}, &m_providerBindings);
}

// ---- User layers

void VTLWebkitEditingUIOverlayView::insertUserLayer(const VTLLayerPtr& layer, int zIndex)
{
    if (!layer)
        return;
    // The index is clamped to the valid range: with three sublayers, 7 becomes 3 (on top) and -1
    // becomes 0 (at the bottom).
    m_rootLayer->insertSublayer(layer, qBound(0, zIndex, int(m_rootLayer->sublayers().size())));
}

void VTLWebkitEditingUIOverlayView::setDragAndDropHighlightVertices(const QPolygonF& vertices, double angle,
                                                                    const QString& actionText)
{
    const auto overlay = pageOverlayLayerForClass(QStringLiteral("VTLEditingDragAndDropHighlightLayer"));
    // The overlay is reached through its interface, so any registered class that implements it
    // will do. A missing overlay casts to null and the request is dropped.
    auto* highlighting = dynamic_cast<VTLEditingDragAndDropHighlighting*>(overlay.get());
    if (!highlighting)
        return;
    QPolygonF converted;
    for (const QPointF& vertex : vertices)
        converted << overlay->convertPointFromLayer(vertex, m_rootLayer.get());
    highlighting->setHighlightVertices(converted, angle, actionText);
}

void VTLWebkitEditingUIOverlayView::setDragAndDropHighlightRectangle(const QRectF& rect, double angle,
                                                                     const QString& actionText)
{
    // isNull() holds when width and height are both zero, wherever the origin lies. A rectangle
    // with just one zero side still goes on as four corners.
    if (rect.isNull()) {
        setDragAndDropHighlightVertices({}, angle, actionText);
        return;
    }
    // Normalizing makes left and top the smaller values even when a size is negative: x 10, y 20,
    // width -4, height 6 becomes x 6, width 4, giving the corners (6, 20), (6, 26), (10, 26), (10,
    // 20).
    const QRectF r = rect.normalized();
    setDragAndDropHighlightVertices(
        QPolygonF({QPointF(r.left(), r.top()), QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()),
                   QPointF(r.right(), r.top())}),
        angle, actionText);
}

void VTLWebkitEditingUIOverlayView::setTextHighlightVertexLists(const QList<QPolygonF>& vertexLists)
{
    const auto overlay = pageOverlayLayerForClass(QStringLiteral("VTLTextHighlightingLayer"));
    // The outlines go on unconverted, unlike the drop highlight's vertices, because this overlay's
    // hosted layer shares the root layer's coordinates.
    if (auto* highlighting = dynamic_cast<VTLEditingTextHighlighting*>(overlay.get()))
        highlighting->setHighlightVertexLists(vertexLists);
}

// ---- Conversions

QRectF VTLWebkitEditingUIOverlayView::convertViewRectToRootLayerRect(const QRectF& viewRect) const
{
    // Goes by way of the hosting layer: the first step leaves the view's y-down space, the second
    // applies the root layer's own place within the hosting layer.
    return m_rootLayer->convertRectFromLayer(convertRectToLayer(viewRect), hostingLayer().get());
}

QPointF VTLWebkitEditingUIOverlayView::convertViewPointToRootLayerPoint(const QPointF& viewPoint) const
{
    return m_rootLayer->convertPointFromLayer(convertPointToLayer(viewPoint), hostingLayer().get());
}

// ---- Snapping

QVariantMap VTLWebkitEditingUIOverlayView::findLinesCanSnapTo(
    const std::function<QVariantMap(VTLEditingPageOverlayLayer*)>& ask, const QStringList& snappableDirections) const
{
    QVariantMap result;
    const std::shared_ptr<VTLMagazineDocument> document = m_document.lock();
    // Without a live document and its metadata there are no switches to read, so the result is
    // empty and nothing snaps.
    const std::shared_ptr<VTLMagazineDocumentMetadata> metadata = document ? document->metadata() : nullptr;
    if (!metadata)
        return result;
    for (const auto& [className, overlay] : m_pageOverlayLayers) {
        // Besides filtering, this check is what allows the callers' ask functions to dereference
        // the same cast without testing it.
        if (!dynamic_cast<VTLSnapToLinesLayer*>(overlay.get()))
            continue;
        const QString snapSwitch = snapSwitchForOverlayClass(className);
        // A switch absent from the metadata reads as false, so snapping to that overlay is off
        // unless it is turned on there.
        if (snapSwitch.isEmpty() || !metadata->value(snapSwitch).toBool())
            continue;
        const QVariantMap candidates = ask(overlay.get());
        for (const QString& direction : snappableDirections) {
            const QVariantList candidate = candidates.value(direction).toList();
            // A usable answer is a pair of line position and signed distance. Any other size,
            // including the empty list of a missing direction, means the overlay has no line for
            // that direction.
            if (candidate.size() != 2)
                continue;
            const QVariantList stored = result.value(direction).toList();
            // The first pair for a direction is taken as it is; later ones must be strictly
            // nearer. If columns offer distance 3, manual guides -2 and page borders 2, the guides
            // replace the columns (2 < 3) and stay, because 2 is not less than 2.
            if (stored.size() != 2
                || std::fabs(candidate.at(1).toFloat()) < std::fabs(stored.at(1).toFloat()))
                result.insert(direction, candidate);
        }
    }
    return result;
}

QVariantMap VTLWebkitEditingUIOverlayView::findLinesPointCanSnapTo(const QPointF& point,
                                                                   const QStringList& snappableDirections) const
{
    return findLinesCanSnapTo(
        [&](VTLEditingPageOverlayLayer* overlay) {
            // The cast cannot be null here, since findLinesCanSnapTo asks just those overlays that
            // passed it.
            return dynamic_cast<VTLSnapToLinesLayer*>(overlay)->linesPointCanSnapTo(point);
        },
        snappableDirections);
}

QVariantMap VTLWebkitEditingUIOverlayView::findLinesVTLRectCanSnapTo(const QRectF& rect,
                                                                     const QStringList& snappableDirections) const
{
    // Differs from the point query only in the question put to the overlays; switches, requested
    // directions and the choice of the nearest line are handled by the shared merge.
    return findLinesCanSnapTo(
        [&](VTLEditingPageOverlayLayer* overlay) {
            return dynamic_cast<VTLSnapToLinesLayer*>(overlay)->linesVTLRectCanSnapTo(rect);
        },
        snappableDirections);
}
