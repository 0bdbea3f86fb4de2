/*
 * Runs mask editing for a selected image box: the user moves or resizes the frame while the image
 * shows in a layer beneath the handles. setEditingMask() is the switch; it looks up the model,
 * then enters or leaves the mode. While the mode is on, observers of the transform layer and the
 * model keep the mask layer in step. Value changes go through updateModelWithValue(), which folds
 * a continuous gesture into one undo operation. The values noted on entry let resetUserChanges()
 * go back to the start.
 */
#include "pageeditor/VTLEditingImageBoxSelectionHostLayer.h"

#include "content/VTLContentImageBox.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLRunloop.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectPath.h"
#include "operations/VTLContentOperationStore.h"
#include "pageeditor/VTLEditingSelectionTransformLayer.h"
#include "pageeditor/VTLPageEditorController.h"
#include "platform/VTLLayerAnimation.h"
#include "platform/VTLLayerHelpers.h"
#include "ui/VTLEvent.h"

#include <QApplication>
#include <QTimer>
#include <cmath>

namespace {

const QString kImageHostUndoTable = QStringLiteral("UndoLocalizable");

// Rejects NaN and infinite numbers as well as empty or negative sizes, so a damaged viewport is
// treated like one that was never set.
bool imageHostRectHasArea(const QRectF& r)
{
    return std::isfinite(r.width()) && std::isfinite(r.height()) && r.width() > 0 && r.height() > 0
           && std::isfinite(r.x()) && std::isfinite(r.y());
}

} // namespace

VTLEditingImageSelectionHostLayer::VTLEditingImageSelectionHostLayer() = default;

VTLEditingImageSelectionHostLayer::~VTLEditingImageSelectionHostLayer()
{
    *m_alive = false;
    clearVTLDelegate();
}

bool VTLEditingImageSelectionHostLayer::valueForOwnKey(const QString& key, QVariant* value) const
{
    if (key == kVTLEditingImageSelectionHostLayerEditingMaskKey) {
        *value = m_editingMask;
        return true;
    }
    if (key == kVTLEditingImageSelectionHostLayerCanFinishMaskEditingKey) {
        *value = m_canFinishMaskEditing;
        return true;
    }
    return VTLEditingBoxSelectionHostLayer::valueForOwnKey(key, value);
}

VTLPageEditorController* VTLEditingImageSelectionHostLayer::pageEditorController() const
{
    // A missing link, or a link of some other controller type, gives nullptr, so callers have to
    // check the result.
    const QVariant link = VTLLayerValueForKeyTraversingSuperlayers(this, kVTLWebkitEditingViewControllerKey);
    return dynamic_cast<VTLPageEditorController*>(link.value<VTLEditingViewControllerLink*>());
}

std::shared_ptr<VTLEditingSelectionTransformLayer> VTLEditingImageSelectionHostLayer::transformLayer() const
{
    return std::dynamic_pointer_cast<VTLEditingSelectionTransformLayer>(activeLayer());
}

std::shared_ptr<VTLContentImageBox> VTLEditingImageSelectionHostLayer::lookUpModel() const
{
    const QString identifier = representedIdentifier();
    if (identifier.isEmpty())
        return nullptr;
    // The controller's current selection is asked first; the document's model manager is the
    // fallback when there is no controller or it has no image box under this identifier.
    if (VTLPageEditorController* controller = pageEditorController())
        if (auto box = VTLObjectFromVariant<VTLContentImageBox>(controller->selections().value(identifier)))
            return box;
    if (VTLDocument* document = owningProject())
        if (document->modelManager())
            return document->modelManager()->objectWithIdentifier<VTLContentImageBox>(identifier);
    return nullptr;
}

QRectF VTLEditingImageSelectionHostLayer::transformLayerFrameOnSuperlayer() const
{
    const auto t = transformLayer();
    if (!t)
        return bounds();
    // The inset is negated and then applied to both sides: a required inset of (5, 5) turns bounds
    // of (0, 0, 100, 50) into (-5, -5, 110, 60). Without a transform layer the host's own bounds
    // stand in.
    const QPointF inset = -t->classLayerRequiresInset();
    const QRectF b = t->bounds();
    return QRectF(b.x() + inset.x(), b.y() + inset.y(), b.width() - 2 * inset.x(), b.height() - 2 * inset.y());
}

std::shared_ptr<VTLChangeStream> VTLEditingImageSelectionHostLayer::currentChangeStream() const
{
    const auto document = m_model ? std::dynamic_pointer_cast<VTLDocument>(m_model->document()) : nullptr;
    if (!document)
        return VTLChangeStream::currentChangeStream();
    // The operation store's stream comes before the document's own, so undo steps made while the
    // store has one go there. The global current stream is used when there is no model or its
    // document is not a VTLDocument.
    if (const auto store = VTLContentOperationStore::operationStoreForDocument(document))
        if (auto running = std::dynamic_pointer_cast<VTLChangeStream>(store->undoManager()))
            return running;
    return std::dynamic_pointer_cast<VTLChangeStream>(document->undoManagerPtr());
}

// ---- Entering and leaving

void VTLEditingImageSelectionHostLayer::setCanFinishMaskEditing(bool can)
{
    const bool old = m_canFinishMaskEditing;
    m_canFinishMaskEditing = can;
    didChangeValueForKey(kVTLEditingImageSelectionHostLayerCanFinishMaskEditingKey, old);
}

void VTLEditingImageSelectionHostLayer::setEditingMask(bool editing)
{
    const bool old = m_editingMask;
    if (editing != old) {
        m_editingMask = editing;
        // Looked up afresh on every switch, before entering or leaving, because both write to it.
        // Start values left from an earlier gesture are dropped so that they cannot become the old
        // value of a later undo step.
        m_model = lookUpModel();
        m_continuousUpdateKeyValues.clear();
        if (editing)
            enterMaskEditing();
        else
            leaveMaskEditing();
    }
    // Reported on every call: the mask editing operation ends on any report whose old value is on.
    didChangeValueForKey(kVTLEditingImageSelectionHostLayerEditingMaskKey, old);
}

void VTLEditingImageSelectionHostLayer::enterMaskEditing()
{
    const auto t = transformLayer();
    if (m_model && !imageHostRectHasArea(m_model->standardizedViewport())) {
        // A viewport never set (or damaged) would leave the image without a displayed size: the
        // box starts from its default viewport, else from the whole image.
        QRectF fallback;
        m_model->getDefaultViewportForCurrentBoxState(&fallback, nullptr, nullptr, m_model->imageAsset());
        if (!imageHostRectHasArea(fallback))
            fallback = QRectF(0, 0, 1, 1);
        m_model->setValue(kVTLInspectorPropertiesInlineViewportKey, fallback);
    }
    // Stays in force until this method returns, so the layer changes below take effect together
    // without implicit animations.
    VTLLayerTransaction::ActionsDisabled together;
    const auto mask = visualizationLayerOfClass<VTLEditingMaskImageLayer>();
    m_maskLayer = mask;
    if (m_model)
        mask->setImageURL(m_model->workingImageURL());
    recalculateMaskImagesTransforms();
    mask->setModel(m_model);
    // The callbacks can be called after this layer has gone, so they hold m_alive weakly and do
    // nothing once it has expired.
    const std::weak_ptr<bool> alive = m_alive;
    mask->setCursorHandler([this, alive](VTLEditingMaskImageLayer::Cursor cursor) {
        if (alive.expired())
            return;
        VTLPageEditorController* controller = pageEditorController();
        if (QWidget* view = controller ? controller->overlayView() : nullptr)
            view->setCursor(cursor == VTLEditingMaskImageLayer::Cursor::OpenHand ? Qt::OpenHandCursor : Qt::ArrowCursor);
    });

    if (t) {
        // These three settings are put back by leaveMaskEditing(); a setting added here needs its
        // counterpart there.
        t->setMousePassThroughForInterior(true);
        t->setNeverConstrainsProportions(true);
        t->setTransformLayerStyle(1);
    }
    // The layer itself stays out of the model ("maskEditingLayer"): models never hold views.
    if (m_model)
        m_model->setValue(kVTLContentImageBoxMaskEditingEnabledKey, true);
    if (t) {
        mask->setContentsScale(t->contentsScale());
        // Detached from any earlier parent, then placed directly below the transform layer, so
        // that the handles stay above the image.
        mask->removeFromSuperlayer();
        insertSublayerBelow(mask, t.get());
    }

    // Must be set before the observers are attached, since the first geometry change is measured
    // against it.
    m_prevTransformFrame = transformLayerFrameOnSuperlayer();
    if (t) {
        // Position and bounds are observed separately, so one resize can report twice. The second
        // report then measures from the frame the first one stored and adds just what has changed
        // since.
        m_positionObservation = t->observeKey(QStringLiteral("position"), [this, alive](const QVariant&, const QVariant&) {
            if (!alive.expired())
                transformLayerGeometryDidChange();
        });
        m_boundsObservation = t->observeKey(QStringLiteral("bounds"), [this, alive](const QVariant&, const QVariant&) {
            if (!alive.expired())
                transformLayerGeometryDidChange();
        });
    }
    if (m_model) {
        m_scaleObservation = m_model->observe(kVTLContentImageBoxScaleKey, [this, alive](const VTLKeyValueChange& change) {
            if (alive.expired())
                return;
            if (const auto layer = maskLayer())
                layer->updateMaskScaleToNewScale(change.newValue.toDouble(), change.oldValue.toDouble());
        });
        m_viewportObservation = m_model->observe(kVTLInspectorPropertiesInlineViewportKey, [this, alive](const VTLKeyValueChange&) {
            // The host's own updates need nothing; an undone or redone step moves the image.
            if (alive.expired())
                return;
            const auto stream = currentChangeStream();
            if (!stream || !stream->isPlayingAnAction())
                return;
            // Runs from the event loop, after the current notification has returned. Mask editing
            // may have ended by then, hence the second check of the mode.
            QTimer::singleShot(0, qApp, [this, alive] {
                if (alive.expired() || !m_editingMask)
                    return;
                recalculateMaskImagesTransforms();
                if (m_model)
                    m_model->updateMaskEditingInternals();
            });
        });
        m_angleObservation = m_model->observe(kVTLInspectorMetricsRotationAngleKey, [this, alive](const VTLKeyValueChange&) {
            if (!alive.expired() && m_model)
                m_model->updateMaskEditingInternals();
        });
    }

    setCanFinishMaskEditing(true);
    if (m_model) {
        // Taken after the viewport repair above, so a reset goes back to the repaired viewport and
        // not to the unusable one.
        m_initialScale = m_model->scale();
        m_initialFrame = m_model->frame();
        m_initialViewport = m_model->standardizedViewport();
    }
}

void VTLEditingImageSelectionHostLayer::leaveMaskEditing()
{
    // The cursor handler is removed along with the layer, so a mask layer that is still held
    // elsewhere no longer changes the overlay's cursor.
    if (const auto mask = maskLayer()) {
        mask->setCursorHandler(nullptr);
        mask->removeFromSuperlayer();
    }
    m_maskLayer.reset();
    if (const auto t = transformLayer()) {
        t->setMousePassThroughForInterior(false);
        t->setNeverConstrainsProportions(false);
        t->setTransformLayerStyle(0);
    }
    if (m_model)
        m_model->setValue(kVTLContentImageBoxMaskEditingEnabledKey, false);
    // Dropping the observations ends the updates; entering again creates new ones.
    m_positionObservation.reset();
    m_boundsObservation.reset();
    m_scaleObservation.reset();
    m_viewportObservation.reset();
    m_angleObservation.reset();
}

void VTLEditingImageSelectionHostLayer::recalculateMaskImagesTransforms()
{
    const auto mask = maskLayer();
    if (!mask)
        return;
    // The frame and the viewport are handed over first, then the image's frame is updated from
    // them.
    mask->setMaskTransformFrame(transformLayerFrameOnSuperlayer());
    if (m_model)
        mask->setMaskViewport(m_model->standardizedViewport());
    mask->updateFrameForImage();
}

void VTLEditingImageSelectionHostLayer::transformLayerGeometryDidChange()
{
    const auto mask = maskLayer();
    if (!mask)
        return;
    const QRectF r = transformLayerFrameOnSuperlayer();
    // The change of each component since the last call: from (0, 0, 100, 50) to (-10, 0, 110, 50)
    // gives (-10, 0, 10, 0), the left edge pulled out by 10.
    const QRectF d(r.x() - m_prevTransformFrame.x(), r.y() - m_prevTransformFrame.y(),
                   r.width() - m_prevTransformFrame.width(), r.height() - m_prevTransformFrame.height());
    mask->setMaskTransformFrame(r);
    mask->applyMaskedImageFrameDelta(d);
    recalculateMaskImagesTransforms();
    // Stored last, so that the next change is measured from this frame and no part of a drag is
    // counted twice.
    m_prevTransformFrame = r;
}

// ---- Model updates with undo coalescing

void VTLEditingImageSelectionHostLayer::updateModelWithValue(const QVariant& value, const QString& key, bool continuousChange)
{
    // Counts nested calls: a model change can lead back into this method. The guard below lowers
    // the count on every way out, including the early returns.
    const int depth = ++m_isUpdatingModelValue;
    struct Leave
    {
        std::atomic<int>& counter;
        ~Leave() { --counter; }
    } leave{m_isUpdatingModelValue};
    if (!m_model || key.isEmpty())
        return;
    const auto stream = currentChangeStream();
    if (continuousChange) {
        // Only the outermost change of a gesture remembers where it started; changes made from
        // inside another update (the viewport following a scale) and replays of undo do not.
        if (!m_continuousUpdateKeyValues.contains(key) && depth == 1 && !(stream && stream->isPlayingAnAction()))
            m_continuousUpdateKeyValues.insert(key, m_model->value(key));
        // A continuous change is written straight to the model without an undo step; the closing
        // call with continuousChange false records the whole gesture.
        m_model->setValue(key, value);
        return;
    }
    // The old value is the one from the start of the gesture, if there was one. A scale dragged
    // from 1 over 1.2 to 1.5 and closed with 1.5 is recorded as 1 to 1.5, although the model
    // already holds 1.5.
    const QVariant old = m_continuousUpdateKeyValues.contains(key) ? m_continuousUpdateKeyValues.value(key) : m_model->value(key);
    pushUndoActionForKey(key, old, value,
                         VTLLocalizedString(QStringLiteral("imageMaskEditingUndo_") + key, kImageHostUndoTable));
    m_model->setValue(key, value);
    m_model->notifyElementDidChangeSignificantlyInWebView(nullptr);
    const std::weak_ptr<bool> alive = m_alive;
    // The start values of all keys are cleared later, not here, so that another key closed in the
    // same turn, such as the viewport after a scale, still finds its own.
    VTLRunloopScheduleBlockBeforeNextRunloopIteration([this, alive] {
        if (!alive.expired())
            m_continuousUpdateKeyValues.clear();
    });
}

void VTLEditingImageSelectionHostLayer::pushUndoActionForKey(const QString& key, const QVariant& from, const QVariant& to,
                                                             const QString& label)
{
    const auto stream = currentChangeStream();
    // A gesture that ends where it began leaves no undo step. The caller has to make sure that
    // m_model is set, as it is used below without a check.
    if (!stream || !stream->shouldRegisterUndo() || from == to)
        return;
    const VTLModelObjectPathPtr path = m_model->modelObjectPath();
    if (!path)
        return;
    auto operation = std::make_shared<VTLChangeActionChangeValueOperation>(*path, m_model->document(), key, from, to);
    stream->beginDefaultActionWithLabel(label);
    stream->appendOperationToDefaultAction(operation);
}

void VTLEditingImageSelectionHostLayer::resetUserChanges()
{
    if (!m_model)
        return;
    // The viewport is written last because it can follow a change of scale; this way the noted
    // value is the one that stays. Each value that differs is recorded, so the reset itself can be
    // undone.
    updateModelWithValue(m_initialScale, kVTLContentImageBoxScaleKey, false);
    updateModelWithValue(m_initialFrame, kVTLInspectorMetricsFrameKey, false);
    updateModelWithValue(m_initialViewport, kVTLInspectorPropertiesInlineViewportKey, false);
    // The viewport observer acts just on replayed undo and redo steps, so the mask layer has to be
    // brought up to date here, before the delegate hears of the reset.
    recalculateMaskImagesTransforms();
    callVTLDelegate<VTLEditingImageSelectionHostLayerDelegate>(
        &VTLEditingImageSelectionHostLayerDelegate::editingImageSelectionHostLayerDidResetUserChanges, this);
}

// ---- Hooks of the page editor controller

bool VTLEditingImageSelectionHostLayer::shouldHandleDoubleClickThroughOnEvent(QMouseEvent*, double)
{
    VTLPageEditorController* controller = pageEditorController();
    VTLWebkitEditingUIOverlayView* overlay = controller ? controller->overlayView() : nullptr;
    // Decided by the click count the overlay noted at mouse down, not by the event passed in;
    // without a controller or overlay the answer is false.
    return overlay && overlay->mouseDownClickCount() > 1;
}

bool VTLEditingImageSelectionHostLayer::handleDoubleClickThroughAtPoint(const QPointF&, VTLLayer*, QMouseEvent*)
{
    // Already in mask editing, a double click starts nothing. The result is false in either case,
    // so the caller learns nothing from it about whether a command was sent.
    if (m_editingMask)
        return false;
    // As the first responder would get it: the commands are not validated like menu items.
    if (VTLPageEditorController* controller = pageEditorController())
        controller->performAction(VTLEventOptionKeyIsCurrentlyPressed() ? QStringLiteral("initiateImageFullscreenEditing:")
                                                                        : QStringLiteral("initiateImageMaskEditing:"),
                                  nullptr);
    return false;
}

bool VTLEditingImageSelectionHostLayer::handleCancelOperation()
{
    // Outside mask editing there are no values of an entry to go back to.
    if (!m_editingMask)
        return false;
    // Puts the values back but does not itself switch mask editing off; true tells the caller that
    // the cancel was used up.
    resetUserChanges();
    return true;
}

void VTLEditingImageSelectionHostLayer::selectionLayerDidCancelMouseDownForModelIdentifier(const QString&)
{
    // Ends mask editing if finishing is allowed at the moment, otherwise beeps and keeps the mode.
    if (m_canFinishMaskEditing)
        setEditingMask(false);
    else
        QApplication::beep();
}

void VTLEditingImageSelectionHostLayer::selectionLayerWillDisappear()
{
    // Comes before the base class's part because leaving looks up the model through the
    // superlayers and resets the transform layer. If mask editing is off, this still reports the
    // key but changes nothing.
    setEditingMask(false);
    VTLEditingBoxSelectionHostLayer::selectionLayerWillDisappear();
}
