/*
 * Runs one mask editing session on an image box and turns its net result into a single undo step
 * in the document's stream. begin() stores the starting values, creates the private change stream,
 * then either switches the host's editing mask on or presents the fullscreen chooser. A change of
 * the observed mask, or the chooser's callback, later reports the end to the delegate, whose part
 * is to call finish(). finish(true) compares the stored values with the live ones, so it depends
 * on begin() having run.
 */
#include "operations/VTLContentOperationImageMaskEditing.h"

#include "content/VTLContentImageBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "editor/VTLEditingMaskImageLayer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLDocument.h"
#include "model/VTLModelObjectPath.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLWebView.h"

#include <QWidget>
#include <cmath>

namespace {

VTLImageMaskEditingPanelMaker& maskEditingPanelMaker()
{
    // A function-local static is built on first use, so a maker can be registered even during
    // another source file's static initialisation. It is empty until then.
    static VTLImageMaskEditingPanelMaker maker;
    return maker;
}

VTLFullscreenImageSelectorMaker& maskEditingFullscreenSelectorMaker()
{
    static VTLFullscreenImageSelectorMaker maker;
    return maker;
}

// Trait bit of steps made inside mask editing: their undo never scrolls the box into view.
constexpr quint64 kMaskEditingStepTraits = 1;

} // namespace

void VTLContentOperationImageMaskEditingSetPanelMaker(VTLImageMaskEditingPanelMaker maker)
{
    maskEditingPanelMaker() = std::move(maker);
}

void VTLContentOperationImageMaskEditingSetFullscreenSelectorMaker(VTLFullscreenImageSelectorMaker maker)
{
    maskEditingFullscreenSelectorMaker() = std::move(maker);
}

// The observation of the host starts here, not in begin(), so it is already in place when begin()
// switches the editing mask on.
VTLContentOperationImageMaskEditing::VTLContentOperationImageMaskEditing(const std::shared_ptr<VTLContentImageBox>& box,
                                                                         const VTLLayerPtr& selectionHostLayer, bool fullscreen,
                                                                         VTLContentOperationImageMaskEditingDelegate* delegate)
    : m_imageBox(box), m_fullscreenEditing(fullscreen)
{
    setVTLDelegate(delegate);
    setSelectionHostLayer(selectionHostLayer);
}

VTLContentOperationImageMaskEditing::~VTLContentOperationImageMaskEditing()
{
    *m_alive = false;
    // Ends the observation before the members its callback uses are destroyed.
    setSelectionHostLayer(nullptr);
    m_fullscreenSelectionController.reset();
    // The stream is handed out as a shared pointer and can outlive the operation; without this it
    // would keep a pointer to a destroyed delegate.
    if (m_changeStream)
        m_changeStream->clearVTLDelegate();
}

// Null when the delegate is missing or of another type; each caller tests for that and then skips
// its report.
VTLContentOperationImageMaskEditingDelegate* VTLContentOperationImageMaskEditing::maskEditingDelegate() const
{
    return dynamic_cast<VTLContentOperationImageMaskEditingDelegate*>(vtlDelegate());
}

// begin() and registerFinalUndoAction() both walk this list, so the fullscreen flag must not
// change between them: a key not stored at begin would read as an invalid old value and be
// recorded as changed.
QStringList VTLContentOperationImageMaskEditing::relevantKeys() const
{
    // The chooser also sets the fullscreen opacity and background: they belong to the same step.
    if (m_fullscreenEditing)
        return {kVTLInspectorPropertiesFullscreenViewportKey, kVTLInspectorPropertiesFullscreenOpacityKey,
                kVTLInspectorPropertiesFullscreenBackgroundColorKey};
    return {kVTLInspectorMetricsFrameKey, kVTLInspectorPropertiesInlineViewportKey,
            QString::fromLatin1(kVTLEditingVantoloTypeAttributeScale)};
}

void VTLContentOperationImageMaskEditing::setSelectionHostLayer(const VTLLayerPtr& layer)
{
    if (layer == m_selectionHostLayer)
        return;
    m_editingMaskObservation.reset();
    m_selectionHostLayer = layer;
    if (!layer)
        return;
    // The callback checks this weak copy before touching the operation, so a late call after
    // destruction does nothing.
    const std::weak_ptr<bool> alive = m_alive;
    m_editingMaskObservation = layer->observeKey(kVTLEditingImageSelectionHostLayerEditingMaskKey,
                                                 [this, alive](const QVariant& oldValue, const QVariant& newValue) {
                                                     if (!alive.expired())
                                                         editingMaskDidChange(oldValue, newValue);
                                                 });
}

// ---- Life

void VTLContentOperationImageMaskEditing::begin()
{
    VTLContentOperation::begin();
    m_storedUndoValues.clear();
    if (m_imageBox) {
        // A key without a valid value is left out; the later lookup then gives an invalid
        // QVariant, so a value that appears during editing still counts as a change.
        for (const QString& key : relevantKeys()) {
            const QVariant value = m_imageBox->value(key);
            if (value.isValid())
                m_storedUndoValues.insert(key, value);
        }
        if (std::dynamic_pointer_cast<VTLContentSlideShowBox>(m_imageBox))
            m_currentImageAtBegin = m_imageBox->value(kVTLContentSlideShowBoxCurrentImageIdentifierKey).toString();
    }
    // The stream and its delegate must be ready before either mode starts, because switching the
    // mask on can open the panel through the observer, and steps made there belong in this stream.
    m_changeStream = VTLChangeStream::create();
    m_changeStream->setVTLDelegate(this);
    // Fullscreen editing can report its end from inside begin(), when there is no image or no
    // chooser.
    if (m_fullscreenEditing) {
        beginFullscreenEditing();
        return;
    }
    // A host that cannot edit masks leaves the operation registered until the controller ends it.
    if (auto* host = dynamic_cast<VTLEditingImageMaskEditingHost*>(m_selectionHostLayer.get()))
        host->setEditingMask(true);
}

void VTLContentOperationImageMaskEditing::editingMaskDidChange(const QVariant& oldValue, const QVariant& newValue)
{
    // The delegate may drop the last reference while it finishes the operation.
    const Ptr self = std::static_pointer_cast<VTLContentOperationImageMaskEditing>(shared_from_this());
    if (!oldValue.toBool() && newValue.toBool()) {
        beginMaskEditing();
        return;
    }
    if (!oldValue.toBool())
        return;
    // Its end is reported once: the host may begin mask editing again for another operation.
    m_editingMaskObservation.reset();
    // Inline mask editing always ends with success: a cancel restored the values first.
    if (VTLContentOperationImageMaskEditingDelegate* delegate = maskEditingDelegate())
        delegate->contentOperationFinished(*this, true);
}

void VTLContentOperationImageMaskEditing::beginMaskEditing()
{
    const VTLImageMaskEditingPanelMaker& maker = maskEditingPanelMaker();
    if (!maker || m_maskEditController)
        return;
    m_maskEditController = maker(*this, m_imageBox, m_selectionHostLayer);
    QWidget* window = m_maskEditController ? m_maskEditController->detachedWindow() : nullptr;
    if (!window)
        return;
    // The delegate gets the window before it is shown, so it can place it without a visible jump.
    if (VTLContentOperationImageMaskEditingDelegate* delegate = maskEditingDelegate())
        delegate->contentOperationRequestedDetachedWindow(*this, window, m_maskEditController);
    window->show();
    window->raise();
    window->activateWindow();
}

void VTLContentOperationImageMaskEditing::beginFullscreenEditing()
{
    if (!m_fullscreenSelectionController && maskEditingFullscreenSelectorMaker())
        m_fullscreenSelectionController = maskEditingFullscreenSelectorMaker()();
    const QImage image = m_imageBox ? m_imageBox->generateImageWithOriginalSize() : QImage();
    QWidget* window = nullptr;
    if (VTLWebkitEditingUIOverlayView* overlay = overlayView())
        window = overlay->window();
    else if (VTLWebView* view = webView())
        window = view->window();
    // Without an image there is nothing to choose from: the operation ends without success.
    if (image.isNull() || !m_fullscreenSelectionController) {
        if (VTLContentOperationImageMaskEditingDelegate* delegate = maskEditingDelegate())
            delegate->contentOperationFinished(*this, false);
        return;
    }
    // The box can be dereferenced here: a null box gives a null image, which has already returned
    // above.
    m_fullscreenSelectionController->prepareWindowForPresentation(image, QSizeF(image.size()), m_imageBox->viewport(),
                                                                  m_imageBox->sizeOfContentElementContainer(),
                                                                  m_imageBox->fullscreenViewport(), m_imageBox);
    const std::weak_ptr<bool> alive = m_alive;
    m_fullscreenSelectionController->presentModalWindowInWindow(window, [this, alive](const QRectF& viewport, bool cancelled) {
        if (!alive.expired())
            fullscreenImageSelectorDidFinish(viewport, cancelled);
    });
}

void VTLContentOperationImageMaskEditing::fullscreenImageSelectorDidFinish(const QRectF& viewport, bool cancelled)
{
    const Ptr self = std::static_pointer_cast<VTLContentOperationImageMaskEditing>(shared_from_this());
    const bool finite = std::isfinite(viewport.x()) && std::isfinite(viewport.y()) && std::isfinite(viewport.width())
                        && std::isfinite(viewport.height());
    // The viewport is written before the report, because the finish that follows compares live
    // values with the stored ones. NaN or infinite parts are not written.
    if (!cancelled && m_imageBox && finite)
        m_imageBox->setFullscreenViewportForCurrentBoxViewport(viewport);
    if (VTLContentOperationImageMaskEditingDelegate* delegate = maskEditingDelegate())
        delegate->contentOperationFinished(*this, !cancelled);
}

void VTLContentOperationImageMaskEditing::finish(bool success)
{
    // The state is not advanced: the store posts no page-elements-did-change for this operation.
    if (success)
        registerFinalUndoAction();
}

// Records the net change only: with the other keys unchanged and scale going from 1 to 2 and back
// to 1, old equals now and nothing is recorded; if it stays at 2, one action holds one operation
// from 1 to 2. The private stream's steps are not copied.
void VTLContentOperationImageMaskEditing::registerFinalUndoAction()
{
    const auto document = std::dynamic_pointer_cast<VTLDocument>(this->document());
    // Needs a document whose undo manager is a change stream that currently accepts undo;
    // otherwise the edits stay in the box without a final undo step.
    const auto stream = document ? std::dynamic_pointer_cast<VTLChangeStream>(document->undoManagerPtr()) : nullptr;
    if (!stream || !stream->shouldRegisterUndo() || !m_imageBox)
        return;
    // A slideshow that shows another image now holds the edits in that image's stored viewport;
    // its live keys describe the new image and must not be recorded as this edit.
    if (!m_currentImageAtBegin.isEmpty()
        && m_imageBox->value(kVTLContentSlideShowBoxCurrentImageIdentifierKey).toString() != m_currentImageAtBegin)
        return;
    const VTLModelObjectPathPtr path = m_imageBox->modelObjectPath();
    if (!path)
        return;
    bool begun = false;
    for (const QString& key : relevantKeys()) {
        const QVariant old = m_storedUndoValues.value(key);
        const QVariant now = m_imageBox->value(key);
        if (old == now)
            continue;
        // The action is opened at the first difference, so an edit without a net change leaves no
        // empty undo step.
        if (!begun) {
            stream->beginDefaultActionWithLabel(
                VTLLocalizedString(QStringLiteral("imageMaskEditingFinalUndo"), QStringLiteral("UndoLocalizable")));
            begun = true;
        }
        auto change = std::make_shared<VTLChangeActionChangeValueOperation>(*path, document, key, old, now);
        change->addTraits(kVTLContentOperationUndoTraits);
        stream->appendOperationToDefaultAction(change);
    }
    // Recorded once: a second end report (editing mask reported on twice) adds no second step.
    m_storedUndoValues.clear();
    // The live values become the new baseline, so a second call compares 2 with 2 in the example
    // above.
    for (const QString& key : relevantKeys())
        if (const QVariant value = m_imageBox->value(key); value.isValid())
            m_storedUndoValues.insert(key, value);
}

// ---- The operation's own change stream

void VTLContentOperationImageMaskEditing::changeStreamWillPushAction(VTLChangeStream& stream, const VTLChangeActionPtr& action)
{
    if (&stream != m_changeStream.get() || !action)
        return;
    for (const VTLChangeActionOperationPtr& operation : action->operations())
        operation->addTraits(kMaskEditingStepTraits);
}

// An undone step of the private stream is followed by an update of the box's mask editing
// internals; other streams are ignored. Redo is handled the same way.
void VTLContentOperationImageMaskEditing::changeStreamDidFinishRunningUndoAction(VTLChangeStream& stream, const VTLChangeActionPtr&)
{
    if (&stream == m_changeStream.get() && m_imageBox)
        m_imageBox->updateMaskEditingInternals();
}

void VTLContentOperationImageMaskEditing::changeStreamDidFinishRunningRedoAction(VTLChangeStream& stream, const VTLChangeActionPtr&)
{
    if (&stream == m_changeStream.get() && m_imageBox)
        m_imageBox->updateMaskEditingInternals();
}
