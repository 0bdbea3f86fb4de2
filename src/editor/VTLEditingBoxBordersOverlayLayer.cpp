/*
 * Shows the borders, tag badges and chain links of a page's boxes in one host layer, which
 * setVisible creates and removes. A new manager or page rectangle rebuilds the layers; smaller
 * model changes arrive through key observation in elementDidChange, which updates the layers
 * concerned. Box layers are keyed by the box's identifier and links by both ends. Links take their
 * geometry from the box layers, so boxes must be laid out first. A click on a badge opens a
 * popover, whose answers return through the two tagPopover methods; the closing one writes the tag
 * to the model.
 */
#include "editor/VTLEditingBoxBordersOverlayLayer.h"

#include "content/VTLContentBox.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentServices.h"
#include "content/VTLContentTagStore.h"
#include "content/VTLContentTextThreading.h"
#include "editor/VTLBoxBorderLayer.h"
#include "editor/VTLBoxConnectionLayer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "foundation/VTLCSSColor.h"
#include "foundation/VTLRect.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "platform/VTLLayerConstraint.h"
#include "platform/VTLLayerHelpers.h"
#include "platform/VTLLayerHostWidget.h"

#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

namespace {

const QString kBordersChildrenKey = QStringLiteral("children");
const QString kBordersHiddenKey = QStringLiteral("hidden");
constexpr double kBorderFadeDuration = 0.2;

// Held in a function so that it is built at first use, whatever the order of static
// initialisation. While it is empty, showTagPopoverForLayer falls back to presentBordersTagMenu.
VTLEditingBoxBordersOverlayLayer::TagPopoverPresenter& bordersTagPopoverPresenter()
{
    static VTLEditingBoxBordersOverlayLayer::TagPopoverPresenter presenter;
    return presenter;
}

std::function<QList<VTLKeyValueObjectPtr>()>& bordersTagListProvider()
{
    static std::function<QList<VTLKeyValueObjectPtr>()> provider;
    return provider;
}

// The default popover: a menu of "No Tag" and the offered tags; each choice is shown on the badge,
// and the menu's closing (after the choice is reported) ends the popover.
void presentBordersTagMenu(const std::weak_ptr<VTLBoxTagPopoverClient>& client, const VTLKeyValueObjectPtr& tag,
                           unsigned tagOrder, QWidget* view, const QRectF& rectInView)
{
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The client is held weakly, so a choice made after the overlay has gone does nothing.
    // tagOrder is the order at opening: the menu changes the tag but not its order.
    const auto choose = [client, tagOrder](const VTLKeyValueObjectPtr& chosen) {
        if (auto c = client.lock())
            c->tagPopoverDidUpdateSelectedTag(chosen, tagOrder);
    };
    QAction* none = menu->addAction(QObject::tr("No Tag"));
    none->setCheckable(true);
    none->setChecked(!tag);
    QObject::connect(none, &QAction::triggered, menu, [choose] { choose(nullptr); });
    const QList<VTLKeyValueObjectPtr> tags = bordersTagListProvider() ? bordersTagListProvider()() : QList<VTLKeyValueObjectPtr>();
    for (const VTLKeyValueObjectPtr& offered : tags) {
        if (!offered)
            continue;
        QAction* item = menu->addAction(offered->value(QStringLiteral("name")).toString());
        item->setCheckable(true);
        // Tags are compared by identifier, because the tag that showTagPopoverForLayer passes in
        // is a copy and not one of the offered objects.
        item->setChecked(tag && tag->value(QStringLiteral("identifier")) == offered->value(QStringLiteral("identifier")));
        QObject::connect(item, &QAction::triggered, menu, [choose, offered] { choose(offered); });
    }
    // The menu hides before it reports the chosen action: close once the report is through.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [client] {
        // A zero timer fires once control is back in the event loop. The order matters because
        // tagPopoverDidClose writes whatever tag the badge then holds into the model. It also runs
        // when the menu is dismissed without a choice.
        QTimer::singleShot(0, [client] {
            if (auto c = client.lock())
                c->tagPopoverDidClose();
        });
    });
    // Without a view the rectangle is taken to be in screen coordinates already.
    menu->popup(view ? view->mapToGlobal(rectInView.bottomLeft().toPoint()) : rectInView.bottomLeft().toPoint());
}

// A null manager gives an empty list, which lets rebuildBoxLayers remove the old borders through
// its ordinary path.
QList<std::shared_ptr<VTLContentBox>> contentBoxesOfManager(const VTLContentElementsManager* manager)
{
    QList<std::shared_ptr<VTLContentBox>> boxes;
    if (!manager)
        return boxes;
    if (const auto all = manager->flattenedChildren()) {
        for (const VTLModelObjectPtr& object : *all)
            if (auto box = std::dynamic_pointer_cast<VTLContentBox>(object))
                boxes.append(box);
    }
    return boxes;
}

// The element and its descendants, depth first.
QList<VTLModelObjectPtr> selfAndDescendants(const VTLModelObjectPtr& element)
{
    // The element comes first even when it is not a tree object, so a leaf yields just itself. A
    // null element yields a list with one null entry, which callers have to check for.
    QList<VTLModelObjectPtr> all{element};
    if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(element))
        if (const auto below = tree->flattenedChildren())
            all.append(*below);
    return all;
}

QColor bordersColorFromValue(const QVariant& value)
{
    // The stored type is checked as well, since QVariant also reports a string as convertible to
    // QColor, and strings have to go through the CSS parser.
    if (value.canConvert<QColor>() && value.userType() == QMetaType::QColor)
        return value.value<QColor>();
    return VTLColorFromCSSString(value.toString());
}

} // namespace

void VTLEditingBoxBordersOverlayLayer::setTagPopoverPresenter(TagPopoverPresenter presenter)
{
    bordersTagPopoverPresenter() = std::move(presenter);
}

void VTLEditingBoxBordersOverlayLayer::setTagListProvider(std::function<QList<VTLKeyValueObjectPtr>()> provider)
{
    bordersTagListProvider() = std::move(provider);
}

VTLEditingBoxBordersOverlayLayer::VTLEditingBoxBordersOverlayLayer()
{
    setLayoutManager(VTLConstraintLayoutManager::layoutManager());
}

VTLEditingBoxBordersOverlayLayer::~VTLEditingBoxBordersOverlayLayer()
{
    // The host layer can outlive this object if something else holds it, so its pointer back here
    // is cleared first.
    if (m_hostLayer)
        m_hostLayer->setDelegate(nullptr);
}

// ---- Settings

QVariantMap VTLEditingBoxBordersOverlayLayer::overlayLayerBindings() const
{
    // Pairs each key that setBoundValue handles here with the metadata name it is bound to, so a
    // new setting has to be added in both places.
    return {{kVTLEditingPageOverlayLayerTargetDocumentMetadataKey,
             QVariantMap{{QStringLiteral("visible"), QStringLiteral("documentBoxBordersVisible")},
                         {QStringLiteral("boxColor"), QStringLiteral("documentBoxBordersColor")}}}};
}

void VTLEditingBoxBordersOverlayLayer::setBoundValue(const QString& key, const QVariant& value)
{
    if (key == QLatin1String("visible"))
        setVisible(value.toBool());
    else if (key == QLatin1String("boxColor"))
        setBoxColor(bordersColorFromValue(value));
    else
        VTLEditingPageOverlayLayer::setBoundValue(key, value);
}

void VTLEditingBoxBordersOverlayLayer::setVisible(bool visible)
{
    // Acts on a change alone. Turning the overlay off drops the box layers, but the observations
    // set up for the manager stay, so the model is still followed while nothing is shown.
    if (visible != m_visible) {
        if (visible)
            makeBordersHostLayer();
        else
            clearBordersHostLayer();
    }
    m_visible = visible;
}

void VTLEditingBoxBordersOverlayLayer::setBoxColor(const QColor& color)
{
    if (color == m_boxColor)
        return;
    m_boxColor = color;
    // An invalid colour is drawn black, the colour both layer classes start with. It is stored as
    // given, so that makeNewBorderLayer and makeNewConnectionLayer can leave that default alone.
    const QColor drawn = color.isValid() ? color : QColor(Qt::black);
    for (const auto& layer : std::as_const(m_boxLayers))
        layer->setBorderColor(drawn);
    for (const auto& layer : std::as_const(m_connectionLayers))
        layer->setLineColor(drawn);
}

void VTLEditingBoxBordersOverlayLayer::setPageRect(const QRectF& rect)
{
    if (rect == pageRect())
        return;
    VTLEditingPageOverlayLayer::setPageRect(rect);
    if (m_hostLayer)
        VTLLayerSetLayoutConstraintsForTopLeftAnchoredFrameInSuperlayerWithRect(m_hostLayer.get(), rect);
    // configureBorderGeometry turns y over with the page height, so a new rectangle means laying
    // out the borders again, and then the links that hang on them.
    rebuildBoxLayers();
    rebuildConnectionLayers();
}

// ---- Host layer

void VTLEditingBoxBordersOverlayLayer::makeBordersHostLayer()
{
    if (m_hostLayer)
        return;
    m_hostLayer = VTLLayer::create();
    m_hostLayer->setName(QStringLiteral("VTLBoxBordersHost"));
    // As delegate, this object answers actionForLayer for the host and can stop its implicit
    // animations.
    m_hostLayer->setDelegate(this);
    VTLLayerCancelImplicitAnimationOfFrameChange(m_hostLayer.get());
    // The scale is set before the rebuild below, because new border and link layers copy it from
    // the host.
    VTLLayerInheritContentsScaleFromLayer(m_hostLayer.get(), this);
    m_hostLayer->setMasksToBounds(false);
    addSublayer(m_hostLayer);
    // The page rectangle is measured from this overlay's top-left, y downwards.
    VTLLayerSetLayoutConstraintsForTopLeftAnchoredFrameInSuperlayerWithRect(m_hostLayer.get(), pageRect());
    // Without a manager there is nothing to show yet; contentElementsManagerDidChange builds the
    // layers when one arrives.
    if (m_manager) {
        rebuildBoxLayers();
        rebuildConnectionLayers();
    }
}

void VTLEditingBoxBordersOverlayLayer::clearBordersHostLayer()
{
    if (!m_hostLayer)
        return;
    m_hostLayer->removeFromSuperlayer();
    m_hostLayer->setDelegate(nullptr);
    m_hostLayer.reset();
    m_boxLayers.clear();
    m_borderFrames.clear();
}

VTLActionPtr VTLEditingBoxBordersOverlayLayer::actionForLayer(VTLLayer* layer, const QString& key, bool* handled)
{
    Q_UNUSED(key)
    if (layer == m_hostLayer.get() && !hostedLayerAnimationsEnabled()) {
        *handled = true;
        // Setting handled marks the null action as the answer, while the plain nullptr below
        // leaves the choice open.
        return VTLNullAction();
    }
    return nullptr;
}

// ---- Border layers

std::shared_ptr<VTLBoxBorderLayer> VTLEditingBoxBordersOverlayLayer::borderLayerForIdentifier(const QString& identifier) const
{
    return m_boxLayers.value(identifier);
}

std::shared_ptr<VTLBoxBorderLayer> VTLEditingBoxBordersOverlayLayer::makeNewBorderLayer()
{
    auto layer = VTLBoxBorderLayer::create();
    if (m_boxColor.isValid())
        layer->setBorderColor(m_boxColor);
    // This also recomputes the border's hairline width for the host's scale.
    if (m_hostLayer)
        layer->setContentsScale(m_hostLayer->contentsScale());
    return layer;
}

void VTLEditingBoxBordersOverlayLayer::rebuildBoxLayers()
{
    if (!m_hostLayer)
        return;
    QList<std::shared_ptr<VTLContentBox>> boxes = contentBoxesOfManager(m_manager.get());
    // Boxes are added in ascending zIndex, so higher ones end up above. The stable sort keeps the
    // manager's order among equals: for zIndex 2, 0, 2 the second box comes first, then the first,
    // then the third.
    std::stable_sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a->zIndex() < b->zIndex(); });
    // Old layers are reused in whatever order the map yields them, so a layer may now serve
    // another box. That is why its hidden count is cleared and its geometry and tag are set afresh
    // below.
    QList<std::shared_ptr<VTLBoxBorderLayer>> pool = m_boxLayers.values();
    m_boxLayers.clear();
    m_borderFrames.clear();
    for (const auto& box : std::as_const(boxes)) {
        std::shared_ptr<VTLBoxBorderLayer> layer;
        if (!pool.isEmpty()) {
            layer = pool.takeFirst();
            VTLLayerClearHiddenCount(layer.get());
        } else {
            layer = makeNewBorderLayer();
        }
        // Removing a reused layer and adding it again moves it to the end, which gives the
        // sublayers the sorted order.
        if (layer->superlayer())
            layer->removeFromSuperlayer();
        m_hostLayer->addSublayer(layer);
        configureBorderGeometry(layer.get(), *box);
        configureBorderTag(layer.get(), *box);
        if (box->isHidden())
            VTLLayerIncrementHiddenCount(layer.get());
        // The layer has to be in the map before hideLayerForBoxWithIdentifier can find it.
        m_boxLayers.insert(box->identifier(), layer);
        if (m_selectedIdentifiers.contains(box->identifier()) || m_secondarySelectedIdentifiers.contains(box->identifier()))
            hideLayerForBoxWithIdentifier(box->identifier());
    }
    // The pool now holds the layers beyond the number of boxes: with 5 old layers and 3 boxes, 2
    // are removed here.
    for (const auto& left : std::as_const(pool))
        left->removeFromSuperlayer();
}

void VTLEditingBoxBordersOverlayLayer::configureBorderGeometry(VTLBoxBorderLayer* layer, const VTLContentBox& box)
{
    ++m_borderLayoutCount;
    const VTLRect r = box.vtlRectFrame();
    // Remembered so that elementDidChange can tell a real change of geometry from a repeated
    // report of the same frame.
    m_borderFrames.insert(box.identifier(), r);
    // The position is the box's centre. On a page 800 high, a box at (50, 100) sized 300 by 200
    // gets x = 50 + 150 = 200 and y = 800 - 100 - 100 = 600.
    const double w = r.size.width(), h = r.size.height();
    // This scope object keeps implicit actions off until the method returns, so the border does
    // not trail behind its box.
    VTLLayerTransaction::ActionsDisabled followsAtOnce;
    layer->setAffineTransform(VTLRectAffineTransformForRect(r));
    layer->setNeedsDisplay();
    layer->setNeedsLayout();
    // Page coordinates grow downwards; the host layer's grow upwards from the page's bottom.
    layer->setPosition(QPointF(r.origin.x() + w / 2, pageRect().height() - r.origin.y() - h / 2));
    layer->setBounds(QRectF(0, 0, w, h));
}

void VTLEditingBoxBordersOverlayLayer::configureBorderTag(VTLBoxBorderLayer* layer, const VTLModelObject& element)
{
    const auto* content = dynamic_cast<const VTLContentElement*>(&element);
    const VTLModelObjectPtr own = content ? content->elementTag() : nullptr;
    if (own) {
        VTLContentTagStore* store = VTLContentSharedTagStore();
        // The tag store's object is preferred when the store knows the identifier; without a store
        // or a match the element's own tag serves.
        const VTLModelObjectPtr shared = store ? store->tagForIdentifier(own->identifier()) : nullptr;
        layer->setTag(shared ? shared : own);
        // Clamped before narrowing: with a 32-bit unsigned, -1 becomes 0 and 5000000000 becomes
        // 4294967295, where a bare cast would wrap both.
        layer->setTagOrder(unsigned(qBound<qint64>(0, element.value(kVTLContentElementAssetTagOrderKey).toLongLong(),
                                                   std::numeric_limits<unsigned>::max())));
    } else {
        layer->setTag(nullptr);
    }
    layer->setShowTagLayer(content && content->shouldAcceptElementTags());
}

void VTLEditingBoxBordersOverlayLayer::addBorderForInsertedBox(const std::shared_ptr<VTLContentBox>& box)
{
    // The caller makes sure that the identifier has no layer yet; the insert below would replace
    // the entry and leave the old layer in the host.
    auto layer = makeNewBorderLayer();
    // A box inserted while there is no host still gets its entry in m_boxLayers, and the next
    // rebuild takes that layer into its pool.
    if (m_hostLayer)
        m_hostLayer->addSublayer(layer);
    m_boxLayers.insert(box->identifier(), layer);
    configureBorderGeometry(layer.get(), *box);
    configureBorderTag(layer.get(), *box);
    if (box->isHidden())
        VTLLayerIncrementHiddenCount(layer.get());
}

void VTLEditingBoxBordersOverlayLayer::hideLayerForBoxWithIdentifier(const QString& identifier)
{
    const auto layer = m_boxLayers.value(identifier);
    // Unknown identifiers are ordinary here, since a selection may hold models that are not boxes
    // of this page.
    if (identifier.isEmpty() || !layer)
        return;
    // The duration belongs to the transaction and not to this layer, so the earlier value is put
    // back once the width has been changed.
    const double previous = VTLLayerTransaction::animationDuration();
    VTLLayerTransaction::setAnimationDuration(kBorderFadeDuration);
    layer->hideBorder();
    VTLLayerTransaction::setAnimationDuration(previous);
}

void VTLEditingBoxBordersOverlayLayer::showLayerForBoxWithIdentifier(const QString& identifier)
{
    const auto layer = m_boxLayers.value(identifier);
    if (identifier.isEmpty() || !layer)
        return;
    const double previous = VTLLayerTransaction::animationDuration();
    VTLLayerTransaction::setAnimationDuration(kBorderFadeDuration);
    layer->showBorder();
    VTLLayerTransaction::setAnimationDuration(previous);
}

// ---- Selection

namespace {
QStringList bordersIdentifiersOfModels(const QVariantList& models)
{
    QStringList identifiers;
    // Entries that hold no model object are skipped, so the result can be shorter than the input.
    for (const QVariant& value : models)
        if (auto model = VTLObjectFromVariant<VTLModelObject>(value))
            identifiers.append(model->identifier());
    return identifiers;
}
} // namespace

void VTLEditingBoxBordersOverlayLayer::selectedModelObjectsDidChange(const QVariantList& models)
{
    updateBorderVisibility(bordersIdentifiersOfModels(models), &m_selectedIdentifiers);
}

void VTLEditingBoxBordersOverlayLayer::secondarySelectedModelObjectsDidChange(const QVariantList& models)
{
    updateBorderVisibility(bordersIdentifiersOfModels(models), &m_secondarySelectedIdentifiers);
}

// Touches only the difference between the lists: going from A, B to B, C hides C's border, shows
// A's again and leaves B alone. The stored list is replaced last, since both loops need the old
// one.
void VTLEditingBoxBordersOverlayLayer::updateBorderVisibility(const QStringList& identifiers, QStringList* previous)
{
    for (const QString& identifier : identifiers)
        if (!previous->contains(identifier))
            hideLayerForBoxWithIdentifier(identifier);
    for (const QString& identifier : std::as_const(*previous))
        if (!identifiers.contains(identifier))
            showLayerForBoxWithIdentifier(identifier);
    *previous = identifiers;
}

// ---- The page's elements

void VTLEditingBoxBordersOverlayLayer::contentElementsManagerDidChange(VTLContentElementsManager* manager)
{
    if (manager == m_manager.get())
        return;
    // Observation ends while m_manager still names the old manager, because its descendants have
    // to be walked to find the entries to drop.
    if (m_manager)
        stopObservingElement(m_manager);
    // Shared ownership keeps the manager alive for as long as it is observed. shared_from_this
    // requires that a shared_ptr already owns it.
    m_manager = manager ? std::dynamic_pointer_cast<VTLContentElementsManager>(manager->shared_from_this()) : nullptr;
    // The setting is saved and put back, not simply switched on again, because animations may have
    // been off before the call.
    const bool animations = hostedLayerAnimationsEnabled();
    setHostedLayerAnimationsEnabled(false);
    rebuildBoxLayers();
    rebuildConnectionLayers();
    setHostedLayerAnimationsEnabled(animations);
    if (m_manager)
        beginObservingElement(m_manager);
}

void VTLEditingBoxBordersOverlayLayer::beginObservingElement(const std::shared_ptr<VTLModelObject>& element)
{
    // The callback captures this, so the observations must not outlive the overlay; they are kept
    // in its own member m_observations.
    const auto observer = [this](const VTLKeyValueChange& change) { elementDidChange(change); };
    for (const VTLModelObjectPtr& object : selfAndDescendants(element)) {
        // An object that is already observed is skipped, so a second call for the same subtree
        // does not make its changes arrive twice.
        if (!object || m_observations.count(object->identifier()))
            continue;
        std::vector<VTLKeyValueObservation> observations;
        // Children are observed on every object, as boxes can come and go at any depth. The other
        // keys matter for boxes alone, and the chain paths for threaded text boxes.
        observations.push_back(object->observe(kBordersChildrenKey, observer));
        if (dynamic_cast<VTLContentBox*>(object.get())) {
            for (const QString& key : {kVTLContentBoxVtlFrameRectKey, kVTLInspectorMetricsZIndexPropertyKey, kBordersHiddenKey,
                                       kVTLContentElementAssetTagIdentifierKey, kVTLContentElementAssetTagOrderKey})
                observations.push_back(object->observe(key, observer));
        }
        if (dynamic_cast<VTLContentThreadedTextBox*>(object.get())) {
            observations.push_back(object->observe(QStringLiteral("predecessorPath"), observer));
            observations.push_back(object->observe(QStringLiteral("successorPath"), observer));
        }
        m_observations[object->identifier()] = std::move(observations);
    }
}

// Ends observation by dropping the stored handles. It walks the element's present descendants, so
// it has to run while they are still attached to it.
void VTLEditingBoxBordersOverlayLayer::stopObservingElement(const std::shared_ptr<VTLModelObject>& element)
{
    for (const VTLModelObjectPtr& object : selfAndDescendants(element))
        if (object)
            m_observations.erase(object->identifier());
}

void VTLEditingBoxBordersOverlayLayer::elementDidChange(const VTLKeyValueChange& change)
{
    VTLKeyValueObject* object = change.object;
    if (!object)
        return;
    // Children are handled before the host layer is checked, so that a hidden overlay still starts
    // and stops observing elements as they come and go.
    if (change.key == kBordersChildrenKey) {
        // Inserted elements are read from newValue and removed ones from oldValue. Other kinds of
        // change give an empty list and so have no effect.
        const auto items = change.kind == VTLKeyValueChange::Kind::Insertion ? change.newValue.toList()
                           : change.kind == VTLKeyValueChange::Kind::Removal ? change.oldValue.toList()
                                                                              : QVariantList();
        for (const QVariant& item : items) {
            const auto element = VTLObjectFromVariant<VTLModelObject>(item);
            if (!element)
                continue;
            // An inserted or removed element can hold boxes at any depth, so its whole subtree is
            // walked.
            for (const VTLModelObjectPtr& each : selfAndDescendants(element)) {
                auto box = std::dynamic_pointer_cast<VTLContentBox>(each);
                if (!box)
                    continue;
                if (change.kind == VTLKeyValueChange::Kind::Insertion) {
                    if (!m_boxLayers.contains(box->identifier()))
                        addBorderForInsertedBox(box);
                } else if (const auto layer = m_boxLayers.take(box->identifier())) {
                    layer->removeFromSuperlayer();
                    m_borderFrames.remove(box->identifier());
                }
            }
            if (change.kind == VTLKeyValueChange::Kind::Insertion)
                beginObservingElement(element);
            else
                stopObservingElement(element);
        }
        return;
    }
    // From here on the changes adjust existing layers. Without a host they can be dropped, since
    // the rebuild on showing reads the boxes' current values.
    if (!m_hostLayer)
        return;
    auto* model = dynamic_cast<VTLModelObject*>(object);
    if (!model)
        return;
    const QString identifier = model->identifier();
    const auto layer = m_boxLayers.value(identifier);
    if (change.key == kVTLContentBoxVtlFrameRectKey) {
        if (auto* box = dynamic_cast<VTLContentBox*>(model); box && layer) {
            const VTLRect frame = box->vtlRectFrame();
            // Origin, size and angle must all match the frame last laid out for the report to be
            // ignored; a rotation alone still leads to a new layout.
            const auto laidOut = m_borderFrames.constFind(identifier);
            if (laidOut != m_borderFrames.constEnd() && laidOut->origin == frame.origin && laidOut->size == frame.size
                && laidOut->angle == frame.angle)
                return;
            configureBorderGeometry(layer.get(), *box);
            // Links hang on this box's corners, so they are laid out after it, from its new
            // geometry.
            reflowConnectionLayersOfBox(identifier);
        }
    } else if (change.key == kVTLInspectorMetricsZIndexPropertyKey) {
        if (!layer)
            return;
        // Taken out before the count of sublayers is read, so that this count is the highest index
        // at which the layer can go back in.
        layer->removeFromSuperlayer();
        // rebuildConnectionLayers puts links at the bottom, so a box's index starts after them. A
        // link that is not in the host takes up no index and is not counted.
        quint32 links = 0;
        for (const auto& connection : std::as_const(m_connectionLayers))
            links += connection->superlayer() == m_hostLayer.get() ? 1 : 0;
        // As unsigned 32-bit numbers: a negative zIndex ends on top, like a very large one.
        const quint32 wanted = links + quint32(change.newValue.toLongLong());
        // With 2 links in the host and zIndex 3 the wanted index is 5; if 4 sublayers are left, it
        // is cut to 4, the top.
        m_hostLayer->insertSublayer(layer, int(std::min<quint32>(wanted, quint32(m_hostLayer->sublayers().size()))));
    } else if (change.key == kBordersHiddenKey) {
        if (!layer)
            return;
        // Counted once per state, even if a setting is reported twice.
        const bool hidden = change.newValue.toBool();
        if (hidden && VTLLayerHiddenCount(layer.get()) == 0)
            VTLLayerIncrementHiddenCount(layer.get());
        else if (!hidden && VTLLayerHiddenCount(layer.get()) > 0)
            VTLLayerDecrementHiddenCount(layer.get());
    } else if (change.key == QLatin1String("predecessorPath") || change.key == QLatin1String("successorPath")) {
        // A changed path can add, drop or redirect links, so the list is collected anew instead of
        // being patched.
        rebuildConnectionLayers();
    } else if (change.key == kVTLContentElementAssetTagIdentifierKey || change.key == kVTLContentElementAssetTagOrderKey) {
        if (layer)
            configureBorderTag(layer.get(), *model);
    }
}

// ---- Tag badges

bool VTLEditingBoxBordersOverlayLayer::handleMouseUpOnLayer(const QPointF& point, QMouseEvent* event, QWidget* view)
{
    if (!m_hostLayer || !event)
        return false;
    // hitTest expects a point in the superlayer's coordinates, while the point arrives in this
    // layer's own, so it is converted one level up.
    const QPointF above = superlayer() ? convertPointToLayer(point, superlayer()) : point;
    // The cast yields null when the hit layer is not a badge or nothing was hit, and the method
    // then reports the release as not handled.
    const auto badge = std::dynamic_pointer_cast<VTLBoxTagLayer>(hitTest(above));
    // Qt has no click count on a release: the overlay view remembers whether the press was the
    // second of a double click.
    const auto* overlayView = qobject_cast<VTLWebkitEditingUIOverlayView*>(view);
    // A view of another class has no count to ask, so the release is then taken as a single click.
    const bool singleClick = !overlayView || overlayView->mouseDownClickCount() == 1;
    if (!badge || !singleClick)
        return false;
    showTagPopoverForLayer(badge, view);
    return true;
}

void VTLEditingBoxBordersOverlayLayer::showTagPopoverForLayer(const std::shared_ptr<VTLBoxTagLayer>& badge, QWidget* view)
{
    VTLKeyValueObjectPtr copy;
    if (auto tag = std::dynamic_pointer_cast<VTLModelObject>(badge->tag())) {
        // The popover works on a copy with the badge's order written into it, so its edits do not
        // reach the tag object that the badge shows.
        copy = tag->copyByPasteboardingIntoContainer(nullptr, nullptr);
        if (copy)
            copy->setValue(kVTLContentTagOrderKey, qint64(badge->tagOrder()));
    }
    // If the view is not a layer host widget, the rectangle stays in the badge's own coordinates.
    QRectF rect = badge->visibleBounds();
    if (auto* host = qobject_cast<VTLLayerHostWidget*>(view))
        rect = host->convertRectFromLayer(rect, badge.get());
    // Recorded before the presenter runs, as it may answer at once and both tagPopover methods
    // look the badge up here.
    m_currentTagLayer = badge;
    m_popoverOpen = true;
    const auto client = std::dynamic_pointer_cast<VTLBoxTagPopoverClient>(sharedPointer());
    if (const TagPopoverPresenter& presenter = bordersTagPopoverPresenter())
        presenter(client.get(), copy, badge->tagOrder(), view, rect);
    else
        presentBordersTagMenu(client, copy, badge->tagOrder(), view, rect);
}

void VTLEditingBoxBordersOverlayLayer::tagPopoverDidUpdateSelectedTag(const VTLKeyValueObjectPtr& tag, unsigned tagOrder)
{
    // A choice changes the badge alone; the model is written when the popover closes, so trying
    // several tags makes one undo step. The badge may have gone in the meantime, hence the lock.
    if (const auto badge = m_currentTagLayer.lock()) {
        badge->setTag(tag);
        badge->setTagOrder(tagOrder);
    }
}

void VTLEditingBoxBordersOverlayLayer::tagPopoverDidClose()
{
    const auto badge = m_currentTagLayer.lock();
    // Cleared before the early returns below, so that a popover whose badge or box has gone does
    // not leave m_popoverOpen set.
    m_currentTagLayer.reset();
    m_popoverOpen = false;
    if (!badge || !m_manager)
        return;
    // The badge does not know its box, so the enclosing border is found first and then looked up
    // by value in m_boxLayers to get the identifier.
    VTLBoxBorderLayer* border = nullptr;
    for (VTLLayer* up = badge->superlayer(); up && !border; up = up->superlayer())
        border = dynamic_cast<VTLBoxBorderLayer*>(up);
    QString identifier;
    for (auto it = m_boxLayers.cbegin(); border && it != m_boxLayers.cend() && identifier.isEmpty(); ++it)
        if (it.value().get() == border)
            identifier = it.key();
    // A box removed while the popover was open has no entry any more, and the choice is dropped.
    if (identifier.isEmpty())
        return;
    const auto element = std::dynamic_pointer_cast<VTLContentElement>(m_manager->childForIdentifier(identifier));
    if (!element)
        return;
    // The element gets a copy of its own, carrying the order, and does not share the badge's
    // object. For a badge without a tag the copy stays null, and that null is written as the new
    // value.
    VTLModelObjectPtr copy;
    if (auto tag = std::dynamic_pointer_cast<VTLModelObject>(badge->tag())) {
        copy = tag->copyByPasteboardingIntoContainer(nullptr, nullptr);
        if (copy)
            copy->setValue(kVTLContentTagOrderKey, qint64(badge->tagOrder()));
    }
    // One step of the box's own project (never the frontmost one's): Undo takes the tag back, and
    // the project counts as edited. The chain's boxes follow the box on undo as they do here.
    const auto stream = std::dynamic_pointer_cast<VTLChangeStream>(VTLChangeRecorderForObject(element.get()));
    // Without a stream, or with one that is not registering undo, the tag is still written but no
    // action is opened.
    const bool recording = stream && stream->shouldRegisterUndo();
    if (recording) {
        // The action is opened before recording starts, and recording before the write, because
        // the write is the change that has to be captured.
        stream->beginDefaultActionWithLabel(VTLLocalizedString(QStringLiteral("undoBoxTag"), QStringLiteral("UndoLocalizable")));
        element->beginRecordingValueChangesIntoChangeStream(stream);
    }
    element->setValue(kVTLContentElementAssetTagKey, VTLVariantFromObject(copy));
    if (recording)
        element->finishRecordingValueChangesIntoChangeStream();
    // Shows the order that the element reports after the write, which need not be the one sent,
    // clamped as in configureBorderTag.
    badge->setTagOrder(unsigned(qBound<qint64>(0, element->value(kVTLContentElementAssetTagOrderKey).toLongLong(),
                                               std::numeric_limits<unsigned>::max())));
}

// ---- Chain links

std::shared_ptr<VTLBoxConnectionLayer> VTLEditingBoxBordersOverlayLayer::connectionLayerForLink(const QString& from,
                                                                                               const QString& to) const
{
    // The key must be built just as rebuildConnectionLayers builds it. Direction counts: A_B and
    // B_A are different links.
    return m_connectionLayers.value(from + QLatin1Char('_') + to);
}

std::shared_ptr<VTLBoxConnectionLayer> VTLEditingBoxBordersOverlayLayer::makeNewConnectionLayer()
{
    auto layer = VTLBoxConnectionLayer::create();
    if (m_boxColor.isValid())
        layer->setLineColor(m_boxColor);
    if (m_hostLayer)
        layer->setContentsScale(m_hostLayer->contentsScale());
    return layer;
}

void VTLEditingBoxBordersOverlayLayer::rebuildConnectionLayers()
{
    if (!m_hostLayer)
        return;
    m_connectedBoxes.clear();
    if (m_manager) {
        if (const auto all = m_manager->flattenedChildren()) {
            for (const VTLModelObjectPtr& object : *all) {
                const auto* threaded = dynamic_cast<const VTLContentThreadedTextBox*>(object.get());
                if (!threaded)
                    continue;
                // A link between two boxes of the page can be found twice, as A's successor and as
                // B's predecessor, and the contains check keeps one. A link to a box outside the
                // manager is found from this side alone, which is why both paths are read.
                const auto append = [this](const QString& from, const QString& to) {
                    const QPair<QString, QString> link(from, to);
                    if (!from.isEmpty() && !to.isEmpty() && !m_connectedBoxes.contains(link))
                        m_connectedBoxes.append(link);
                };
                if (const VTLModelObjectPathPtr path = threaded->predecessorPath())
                    append(path->modelIdentifier(), object->identifier());
                if (const VTLModelObjectPathPtr path = threaded->successorPath())
                    append(object->identifier(), path->modelIdentifier());
            }
        }
    }
    QList<std::shared_ptr<VTLBoxConnectionLayer>> pool = m_connectionLayers.values();
    m_connectionLayers.clear();
    for (const auto& [from, to] : std::as_const(m_connectedBoxes)) {
        std::shared_ptr<VTLBoxConnectionLayer> layer = pool.isEmpty() ? makeNewConnectionLayer() : pool.takeFirst();
        if (layer->superlayer())
            layer->removeFromSuperlayer();
        // Index 0 keeps links beneath the borders, as the zIndex handling in elementDidChange
        // expects. The insert comes before configureConnectionLayer, which may take the layer out
        // again.
        m_hostLayer->insertSublayer(layer, 0);
        configureConnectionLayer(layer.get(), from, to);
        m_connectionLayers.insert(from + QLatin1Char('_') + to, layer);
    }
    for (const auto& left : std::as_const(pool))
        left->removeFromSuperlayer();
}

void VTLEditingBoxBordersOverlayLayer::configureConnectionLayer(VTLBoxConnectionLayer* layer, const QString& from,
                                                                const QString& to)
{
    ++m_connectionLayoutCount;
    const auto fromLayer = m_boxLayers.value(from);
    const auto toLayer = m_boxLayers.value(to);
    VTLLayer* host = m_hostLayer.get();
    if (!host)
        return;
    QRectF frame;
    if (fromLayer && toLayer) {
        const QRectF f = fromLayer->bounds(), t = toLayer->bounds();
        // y grows upwards in the border layers: (maxX, minY) is a box's bottom-right corner.
        const QPointF p1 = host->convertPointFromLayer(QPointF(f.right(), f.top()), fromLayer.get());
        const QPointF p2 = host->convertPointFromLayer(QPointF(t.left(), t.bottom()), toLayer.get());
        // Takes the smallest rectangle around both points. The minimum of 1 keeps an exactly
        // horizontal or vertical link from getting empty bounds.
        frame = QRectF(std::min(p1.x(), p2.x()), std::min(p1.y(), p2.y()), std::max(std::fabs(p2.x() - p1.x()), 1.0),
                       std::max(std::fabs(p2.y() - p1.y()), 1.0));
        // Flipped when exactly one of the comparisons holds. From (100, 50) to (200, 300) neither
        // does, so the line runs from (minX, minY) to (maxX, maxY); with the second point at (200,
        // 10) only the y comparison holds, and the other diagonal is drawn.
        layer->setFlippedLine((p1.x() > p2.x()) != (p1.y() > p2.y()));
        layer->setType(VTLBoxConnectionLayer::Line);
    } else if (toLayer) {
        const QRectF t = toLayer->bounds();
        // For a box 200 high the arrow's square spans x -20 to 0 and y 185 to 205 in the box's
        // coordinates, beside its top-left corner.
        frame = host->convertRectFromLayer(QRectF(t.left() - 20, t.bottom() - 15, 20, 20), toLayer.get());
        layer->setType(VTLBoxConnectionLayer::ArrowBeforeBox);
    } else if (fromLayer) {
        const QRectF f = fromLayer->bounds();
        // For a box 300 wide the square spans x 300 to 320 and y -5 to 15, beside the bottom-right
        // corner.
        frame = host->convertRectFromLayer(QRectF(f.right(), f.top() - 5, 20, 20), fromLayer.get());
        layer->setType(VTLBoxConnectionLayer::ArrowAfterBox);
    } else {
        // With neither end in m_boxLayers there is no geometry to place the link by, so it leaves
        // the host.
        layer->removeFromSuperlayer();
        return;
    }
    layer->setPosition(frame.center());
    layer->setBounds(QRectF(0, 0, frame.width(), frame.height()));
}

void VTLEditingBoxBordersOverlayLayer::reflowConnectionLayersOfBox(const QString& identifier)
{
    if (identifier.isEmpty())
        return;
    // Redoes the geometry of existing links alone. The list is being iterated, so
    // configureConnectionLayer must not change m_connectedBoxes.
    for (const auto& [from, to] : std::as_const(m_connectedBoxes)) {
        if (from != identifier && to != identifier)
            continue;
        if (const auto layer = connectionLayerForLink(from, to))
            configureConnectionLayer(layer.get(), from, to);
    }
}
