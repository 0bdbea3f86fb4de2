/*
 * Keeps one strip layer per manual guide on a host layer that matches the page rectangle, in step
 * with the page's stored array. The array arrives through setBoundValue() into m_models, from
 * which syncLineLayersFromModels() builds, updates or drops strips. Edits go the other way: adding
 * and moving touch only the layers, while commit and remove rebuild the array and pass it to
 * writeModels(), which mutes the sync as it writes. The host layer exists only while shown, so
 * adding, finding and syncing guides do nothing before setVisible(true).
 */
#include "editor/VTLEditingManualGuidesLayer.h"

#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "model/VTLMagazineDocumentMetadata.h"
#include "model/VTLModelObject.h"
#include "platform/VTLKeyValue.h"
#include "platform/VTLLayerAnimation.h"
#include "platform/VTLLayerConstraint.h"
#include "platform/VTLLayerHelpers.h"

#include <cmath>

namespace {
// Guides reach this far beyond the page on both sides, so they cross the whole overlay.
constexpr double kManualGuideOverhang = 250.0;
constexpr double kManualGuideHalfThickness = 3.0;
// A page keeps at most this many guides shown (a damaged project may hold any number).
constexpr int kManualGuideMaxShown = 1000;

// Null actions for these keys suppress the implicit animation of a change, so a strip jumps along
// with the pointer instead of gliding after it.
QHash<QString, VTLActionPtr> manualGuidesStillActions()
{
    QHash<QString, VTLActionPtr> actions;
    for (const char* key : {"frame", "bounds", "position", "sublayers", "onOrderIn", "onOrderOut", "hidden"})
        actions.insert(QString::fromLatin1(key), VTLNullAction());
    return actions;
}

QString manualGuideIdentifier(const QVariant& lineDict)
{
    return lineDict.toMap().value(kVTLGuideLineIdentifierKey).toString();
}

// Compares distances without their sign but stores them with it. With [100, -2] stored, an offer
// at distance 2 changes nothing and one at 1.5 replaces it. A key without an entry yields an empty
// list, so its first offer is taken.
void offerManualGuideLine(QVariantMap& answer, const QString& key, double line, double distance)
{
    const QVariantList current = answer.value(key).toList();
    if (current.size() == 2 && std::abs(current.at(1).toDouble()) <= std::abs(distance))
        return;  // on a tie the first found stays
    answer.insert(key, QVariantList{line, distance});
}
}  // namespace

VTLEditingManualGuidesLayer::VTLEditingManualGuidesLayer()
{
    setLayoutManager(VTLConstraintLayoutManager::layoutManager());
}

// For bounds at (0, 0) with height 1000 and a page rectangle at (50, 40) sized 600 by 800, the
// result is (50, 160), as 1000 - 40 - 800 = 160. Subtract it to go from layer to host coordinates.
QPointF VTLEditingManualGuidesLayer::pageOriginInLayer() const
{
    // The host layer is the page: the page rectangle measured from this layer's top-left (y down),
    // as the grids and borders place it. Its origin here (y up) is the page's bottom-left corner.
    const QRectF b = bounds();
    const QRectF page = pageRect();
    return QPointF(b.x() + page.x(), b.y() + b.height() - page.y() - page.height());
}

VTLEditingManualGuidesLayer::~VTLEditingManualGuidesLayer() = default;

QVariantMap VTLEditingManualGuidesLayer::overlayLayerBindings() const
{
    // The inner keys are the names setBoundValue() tests; it ignores others, so a rename has to be
    // made in both places.
    return {
        {kVTLEditingPageOverlayLayerTargetDocumentMetadataKey,
         QVariantMap{{QStringLiteral("visible"), kVTLInspectorDocumentShowRulersKey}}},
        {kVTLEditingPageOverlayLayerTargetContentProviderKey,
         QVariantMap{{QStringLiteral("guideLineModels"), kVTLManualGuidesGuideLinesKey}}},
    };
}

void VTLEditingManualGuidesLayer::setBoundValue(const QString& key, const QVariant& value)
{
    if (key == QLatin1String("visible")) {
        setVisible(value.toBool());
    } else if (key == QLatin1String("guideLineModels")) {
        // The array is taken over even during this layer's own write; only the sync is skipped,
        // because the strips already show what is being written.
        m_models = value.toList();
        if (!m_dontObserveModels)
            syncLineLayersFromModels();
    }
}

void VTLEditingManualGuidesLayer::boundObjectDidChange(const QString& target,
                                                       const std::shared_ptr<VTLKeyValueObject>& object)
{
    if (target == kVTLEditingPageOverlayLayerTargetContentProviderKey)
        m_modelOwner = object;
}

// ---- Visibility and placement

void VTLEditingManualGuidesLayer::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    VTLLayerTransaction::ActionsDisabled still;
    if (visible) {
        m_guideHostLayer = VTLLayer::create();
        m_guideHostLayer->setActions(manualGuidesStillActions());
        m_guideHostLayer->setMasksToBounds(false);
        m_guideHostLayer->setContentsScale(contentsScale());
        m_guideHostLayer->setAnchorPoint(QPointF(0, 0));
        m_guideHostLayer->setFrame(QRectF(pageOriginInLayer(), pageRect().size()));
        VTLLayerSetLayoutConstraintsForTopLeftAnchoredFrameInSuperlayerWithRect(m_guideHostLayer.get(), pageRect());
        addSublayer(m_guideHostLayer);
        // Needs the host layer in place, since the sync returns at once without one. m_models is
        // also updated while hidden, so the stored guides reappear without a new bound value.
        syncLineLayersFromModels();
    } else {
        for (const auto& layer : std::as_const(m_guideLayers))
            layer->removeFromSuperlayer();
        // Guides not yet committed are lost here, as they exist only as layers; the stored ones
        // stay in m_models.
        m_guideLayers.clear();
        if (m_guideHostLayer)
            m_guideHostLayer->removeFromSuperlayer();
        m_guideHostLayer.reset();
    }
}

void VTLEditingManualGuidesLayer::setPageRect(const QRectF& rect)
{
    if (rect == pageRect())
        return;
    // The base must take the new rectangle first: pageOriginInLayer() and placeGuideLayer() both
    // read pageRect().
    VTLEditingPageOverlayLayer::setPageRect(rect);
    if (!m_guideHostLayer)
        return;
    VTLLayerTransaction::ActionsDisabled still;
    m_guideHostLayer->setFrame(QRectF(pageOriginInLayer(), rect.size()));
    VTLLayerSetLayoutConstraintsForTopLeftAnchoredFrameInSuperlayerWithRect(m_guideHostLayer.get(), rect);
    for (const auto& layer : std::as_const(m_guideLayers))
        placeGuideLayer(layer.get());
}

// Position and orientation must be set on the layer before the call. On a page 800 high, position
// 100.4 rounds up to 101: a vertical strip spans x 98 to 104, a horizontal one y 696 to 702,
// centred on 800 - 101 = 699. A position that is not finite leaves the old frame.
void VTLEditingManualGuidesLayer::placeGuideLayer(VTLGuidelineLayer* layer) const
{
    // A strip six points thick centred on the whole page point, measured from the page's left or
    // top edge (the host layer is the page, y up), long enough to cross the overlay.
    const QRectF page = pageRect();
    const double p = std::ceil(layer->linePosition());
    if (!std::isfinite(p))
        return;
    if (layer->orientation() == 1)
        layer->setFrame(QRectF(p - kManualGuideHalfThickness, -kManualGuideOverhang, 2 * kManualGuideHalfThickness,
                               page.height() + 2 * kManualGuideOverhang));
    else
        layer->setFrame(QRectF(-kManualGuideOverhang, page.height() - p - kManualGuideHalfThickness,
                               page.width() + 2 * kManualGuideOverhang, 2 * kManualGuideHalfThickness));
}

std::shared_ptr<VTLGuidelineLayer> VTLEditingManualGuidesLayer::makeGuideLayer(const QVariantMap& lineDict)
{
    auto layer = VTLGuidelineLayer::create(lineDict);
    layer->setActions(manualGuidesStillActions());
    layer->setAnchorPoint(QPointF(0, 0));
    layer->setContentsScale(contentsScale());
    return layer;
}

// Both branches round towards the larger page position. With the page origin at (50, 160) and a
// height of 800, a vertical guide at x 149.5 gives ceil(99.5) = 100, and a horizontal one at y
// 259.5 gives 800 - floor(99.5) = 701.
double VTLEditingManualGuidesLayer::pagePositionForLayerPosition(double position, unsigned orientation) const
{
    const QPointF origin = pageOriginInLayer();
    if (orientation == 1)
        return std::ceil(position - origin.x());
    return pageRect().height() - std::floor(position - origin.y());
}

// ---- Editing

QString VTLEditingManualGuidesLayer::addGuideAtPosition(double position, unsigned orientation)
{
    if (!m_guideHostLayer || !std::isfinite(position))
        return {};
    VTLLayerTransaction::ActionsDisabled still;
    auto layer = makeGuideLayer({});
    // Anything but 1 counts as horizontal. The orientation is set first because the position
    // conversion that follows depends on it.
    layer->setOrientation(orientation == 1 ? 1 : 0);
    layer->setLinePosition(pagePositionForLayerPosition(position, layer->orientation()));
    placeGuideLayer(layer.get());
    // Entered here but not in m_models, so the guide can be found and moved by its identifier but
    // is not offered for snapping until committed.
    m_guideLayers.insert(layer->identifier(), layer);
    m_guideHostLayer->addSublayer(layer);
    return layer->identifier();
}

void VTLEditingManualGuidesLayer::updateGuideWithIdentifier(const QString& identifier, double position)
{
    auto layer = guidelineLayerForIdentifier(identifier);
    if (!layer || !std::isfinite(position))
        return;
    VTLLayerTransaction::ActionsDisabled still;
    layer->setLinePosition(pagePositionForLayerPosition(position, layer->orientation()));
    placeGuideLayer(layer.get());
}

// Takes a page position, unlike updateGuideWithIdentifier(), and keeps it unrounded; it is rounded
// up only when the strip is placed or offered for snapping.
void VTLEditingManualGuidesLayer::setLinePosition(double pagePosition, const QString& identifier)
{
    auto layer = guidelineLayerForIdentifier(identifier);
    if (!layer || !std::isfinite(pagePosition))
        return;
    VTLLayerTransaction::ActionsDisabled still;
    layer->setLinePosition(pagePosition);
    placeGuideLayer(layer.get());
}

void VTLEditingManualGuidesLayer::commitGuideWithIdentifier(const QString& identifier)
{
    auto layer = guidelineLayerForIdentifier(identifier);
    if (!layer)
        return;
    // Walking from the end keeps the indexes still to be visited valid after a removal. Every old
    // entry with this identifier goes, so appending the dictionary cannot leave a duplicate.
    QVariantList models = m_models;
    for (int i = models.size() - 1; i >= 0; --i)
        if (manualGuideIdentifier(models.at(i)) == identifier)
            models.removeAt(i);
    models.append(layer->lineDict());
    writeModels(models);
}

void VTLEditingManualGuidesLayer::removeGuideWithIdentifier(const QString& identifier)
{
    auto layer = guidelineLayerForIdentifier(identifier);
    if (!layer)
        return;
    layer->removeFromSuperlayer();
    m_guideLayers.remove(identifier);
    QVariantList models = m_models;
    bool stored = false;
    for (int i = models.size() - 1; i >= 0; --i)
        if (manualGuideIdentifier(models.at(i)) == identifier) {
            models.removeAt(i);
            stored = true;
        }
    // A guide that was never committed just loses its layer: the array is unchanged, so nothing is
    // written and no undo step arises.
    if (stored)
        writeModels(models);
}

void VTLEditingManualGuidesLayer::writeModels(const QVariantList& models)
{
    // Setting the value may come back through setBoundValue() during the call; the flag lets that
    // update m_models without touching the strips.
    m_dontObserveModels = true;
    m_models = models;
    if (auto owner = m_modelOwner.lock()) {
        // Recorded in the page's own project (never another open project's stream) as one step,
        // which marks the project edited so that the guides are saved.
        auto model = std::dynamic_pointer_cast<VTLModelObject>(owner);
        std::shared_ptr<VTLChangeStream> stream;
        if (model)
            if (auto document = std::dynamic_pointer_cast<VTLDocument>(model->document()))
                stream = std::dynamic_pointer_cast<VTLChangeStream>(document->undoManagerPtr());
        if (stream) {
            stream->beginDefaultActionWithLabel(
                VTLLocalizedString(QStringLiteral("undoManualGuides"), QStringLiteral("UndoLocalizable")));
            model->beginRecordingValueChangesIntoChangeStream(stream);
        }
        // Has to lie between the begin and finish of the recording for the change to enter the
        // undo step. Without a stream the value is still written, but no step is begun here.
        owner->setValue(kVTLManualGuidesGuideLinesKey, models);
        if (stream)
            model->finishRecordingValueChangesIntoChangeStream();
    }
    m_dontObserveModels = false;
}

QVariantMap VTLEditingManualGuidesLayer::rulerDictForIdentifier(const QString& identifier) const
{
    auto layer = guidelineLayerForIdentifier(identifier);
    return layer ? layer->lineDict() : QVariantMap();
}

QVariantMap VTLEditingManualGuidesLayer::rulerDictForLayerPoint(const QPointF& point) const
{
    if (!m_guideHostLayer)
        return {};
    const QPointF inHost = point - pageOriginInLayer();
    // The topmost guide under the point wins.
    const auto& layers = m_guideHostLayer->sublayers();
    // Later sublayers lie on top, hence the backward walk. The point is made relative to each
    // strip's own corner before the test.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        auto* guide = dynamic_cast<VTLGuidelineLayer*>(it->get());
        if (guide && !guide->isHidden() && guide->containsPoint(inHost - guide->frame().topLeft()))
            return guide->lineDict();
    }
    return {};
}

std::shared_ptr<VTLGuidelineLayer> VTLEditingManualGuidesLayer::guidelineLayerForIdentifier(const QString& identifier) const
{
    return identifier.isEmpty() ? nullptr : m_guideLayers.value(identifier);
}

// ---- Synchronising from the page

void VTLEditingManualGuidesLayer::syncLineLayersFromModels()
{
    if (!m_guideHostLayer)
        return;
    VTLLayerTransaction::ActionsDisabled still;
    // Identifiers that keep or get a strip: it serves as the duplicate test, as the count against
    // the limit and as the list of survivors for the last loop.
    QSet<QString> seen;
    QVariantList valid;
    bool dropped = false;
    for (const QVariant& model : std::as_const(m_models)) {
        const QVariantMap dict = model.toMap();
        const QString identifier = dict.value(kVTLGuideLineIdentifierKey).toString();
        const double position = dict.value(kVTLGuideLinePositionKey).toDouble();
        // A damaged dictionary (no identifier, no finite position, a duplicate) is dropped.
        if (identifier.isEmpty() || !std::isfinite(position) || seen.contains(identifier)) {
            dropped = true;
            continue;
        }
        valid.append(model);
        // Such a guide is not entered in seen, so a strip it already had is removed by the last
        // loop.
        if (seen.size() >= kManualGuideMaxShown)
            continue;  // kept in the page, not shown
        seen.insert(identifier);
        if (auto existing = m_guideLayers.value(identifier)) {
            // The stored values win (an undone move or recolouring), except while dragged.
            if (identifier != m_draggedIdentifier) {
                existing->setLinePosition(position);
                existing->setOrientation(dict.value(kVTLGuideLineOrientationKey).toUInt() == 1 ? 1 : 0);
                // A temporary guide layer turns the stored colour into the form setColor() takes.
                // A dictionary without a colour leaves the shown one.
                if (dict.contains(kVTLGuideLineColorKey))
                    existing->setColor(VTLGuidelineLayer::create(dict)->color());
            }
            placeGuideLayer(existing.get());
            continue;
        }
        auto layer = makeGuideLayer(dict);
        placeGuideLayer(layer.get());
        m_guideLayers.insert(identifier, layer);
        m_guideHostLayer->addSublayer(layer);
    }
    // Strips whose identifier was not seen leave the tree. erase() already returns the next
    // iterator, so only kept entries step forward.
    for (auto it = m_guideLayers.begin(); it != m_guideLayers.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->removeFromSuperlayer();
        it = m_guideLayers.erase(it);
    }
    if (dropped)
        m_models = valid;  // kept out of the page until this layer next writes it
}

// ---- Snapping

QVariantMap VTLEditingManualGuidesLayer::linesVTLRectCanSnapTo(const QRectF& rect)
{
    // Walks m_models rather than the hash, so ties are settled by the stored order. The position
    // comes from the strip, so a stored guide that has been moved but not committed again is
    // offered where it is shown. For a vertical guide at 100 and a rect from x 97 to 147, the
    // answer holds [100, -3] for MinX and [100, 47] for MaxX.
    QVariantMap answer;
    for (const QVariant& model : std::as_const(m_models)) {
        auto layer = m_guideLayers.value(manualGuideIdentifier(model));
        // A stored guide has no strip while the overlay is hidden or when it lies beyond the shown
        // limit; it is then not offered.
        if (!layer)
            continue;
        // Rounded up as in placeGuideLayer(), so the snap target is the middle of the strip on
        // screen.
        const double line = std::ceil(layer->linePosition());
        if (layer->orientation() == 1) {
            offerManualGuideLine(answer, kVTLSnapToLineMinX, line, rect.left() - line);
            offerManualGuideLine(answer, kVTLSnapToLineMaxX, line, rect.right() - line);
        } else {
            offerManualGuideLine(answer, kVTLSnapToLineMinY, line, rect.top() - line);
            offerManualGuideLine(answer, kVTLSnapToLineMaxY, line, rect.bottom() - line);
        }
    }
    return answer;
}

// A point has no second edge, so only the two Min keys are filled: x 104 near a vertical guide at
// 100 gives [100, 4] under MinX.
QVariantMap VTLEditingManualGuidesLayer::linesPointCanSnapTo(const QPointF& point)
{
    QVariantMap answer;
    for (const QVariant& model : std::as_const(m_models)) {
        auto layer = m_guideLayers.value(manualGuideIdentifier(model));
        if (!layer)
            continue;
        const double line = std::ceil(layer->linePosition());
        if (layer->orientation() == 1)
            offerManualGuideLine(answer, kVTLSnapToLineMinX, line, point.x() - line);
        else
            offerManualGuideLine(answer, kVTLSnapToLineMinY, line, point.y() - line);
    }
    return answer;
}
