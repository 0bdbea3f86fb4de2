/*
 * Builds the text styles window and turns what the user does in its list into changes of the
 * target text box. Edits arrive through the list's delegate methods; they rewrite the format list
 * of the box's text or, for the base style, the box's own settings, and then derive the styles
 * afresh from the result for the list to show. Text changes are recorded in the box's own project,
 * at once for a single edit and on the release of the mouse button for a drag.
 */
#include "inspector/VTLStylesPanelController.h"

#include "content/VTLContentConstants.h"
#include "foundation/VTLResources.h"
#include "text/VTLContentTextStyleTextBox.h"
#include "inspector/VTLInspectorRegistry.h"
#include "model/VTLChangeActionChangeTextOperation.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"
#include "platform/VTLUserDefaults.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextEditingOperation.h"
#include "text/VTLContentTextInspectorServices.h"
#include "text/VTLHighlightedText.h"
#include "ui/VTLEvent.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

const QString kVTLStylesPanelWindowIsVisibleKey = QStringLiteral("stylesPanelVisible");
const QString kVTLStylesPanelHighlightTypeIdentifier = QStringLiteral("text-highlight-styles");

namespace {

const QString kStylesPanelPinnedKey = QStringLiteral("stylesCollectionViewPinnedToFloat");
const QString kStylesPanelDebugNoStylesKey = QStringLiteral("debugDisableStyleManagerTextStylesSetting");
const char* const kStylesPanelIsInspectorBoundProperty = "__isStylesPanelInspectorBound";

// Tells whether another visible window fills the screen. Tool windows do not count, so a floating
// palette cannot cause the panel to float.
bool stylesPanelAMainWindowIsFullScreen(const QWidget* panel)
{
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget != panel && widget->isVisible() && widget->isFullScreen() && widget->windowType() != Qt::Tool)
            return true;
    return false;
}

// Null for a box outside a VTLMagazineDocument; callers then change the text without recording it.
VTLChangeStreamPtr stylesPanelStreamOfBox(const VTLContentTextBox& box)
{
    if (const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(box.document()))
        return project->changeStream();
    return nullptr;
}

// The traits content elements give their recorded changes.
constexpr quint64 kStylesPanelContentElementEditTraits = 2;

QString stylesPanelUndoLabel(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("UndoLocalizable"));
}

} // namespace

VTLStylesPanelController::VTLStylesPanelController(QObject* parent) : QObject(parent)
{
    auto* flat = new VTLIOs7StyleWindow;
    flat->setObjectName(QStringLiteral("stylesPanel"));
    flat->setWindowTitle(tr("Text Styles"));
    flat->resize(280, 420);
    flat->setShowsPinButton(true);
    m_pinnedPreference = std::make_unique<VTLPinnedWindowPreference>(VTLUserDefaults::standardUserDefaults(), kStylesPanelPinnedKey);
    m_pinnedPreference->attach(flat);
    if (!flat->pinnedToFloat() && stylesPanelAMainWindowIsFullScreen(flat)) {
        // Floats for the full screen only: the stored choice stays.
        flat->setDelegate(nullptr);
        // The preference learns of pin changes as the window's delegate, so taking it off for this
        // one call keeps the forced value out of the user defaults.
        flat->setPinnedToFloat(true);
        flat->setDelegate(m_pinnedPreference.get());
    }
    // VTLStylesManager's key window check finds the panel by this property.
    flat->setProperty(kVTLStylesPanelWindowPanelIsStylesPanelAssocObjKey.toUtf8(), true);
    flat->setProperty(kStylesPanelIsInspectorBoundProperty, false);
    flat->setMouseTracking(true);
    flat->installEventFilter(this);
    m_window = flat;

    // Undo and redo in the panel act on the project whose text it changes.
    for (const bool redo : {false, true}) {
        auto* item = new QAction(flat);
        item->setObjectName(redo ? QStringLiteral("stylesPanelRedo") : QStringLiteral("stylesPanelUndo"));
        item->setShortcut(redo ? QKeySequence::Redo : QKeySequence::Undo);
        item->setShortcutContext(Qt::WindowShortcut);
        flat->addAction(item);
        connect(item, &QAction::triggered, this, [this, redo] {
            // Looked up on each trigger, since the target may have changed since the action was
            // made. Only without a box does the current stream step in; a box whose project has no
            // stream gets nothing, rather than undoing in some other project.
            const auto box = targetTextBox();
            const VTLChangeStreamPtr stream = box ? stylesPanelStreamOfBox(*box) : VTLChangeStream::currentChangeStream();
            if (!stream)
                return;
            if (redo && stream->canRedo())
                stream->redo();
            else if (!redo && stream->canUndo())
                stream->undo();
        });
    }

    auto* list = new VTLTextStylesListView;
    list->setUsesHashIdentifiersForStyles(true);
    list->setListDelegate(this);
    list->setTargetBoxProvider([this] { return targetTextBox(); });
    flat->setContentView(list);
    m_list = list;
}

VTLStylesPanelController::~VTLStylesPanelController()
{
    // The window was made without a parent and is deleted here. List and window lose their
    // delegates first, so that neither calls into this object or the preference through them while
    // it is being torn down.
    if (m_list)
        m_list->setListDelegate(nullptr);
    if (m_window) {
        m_window->setDelegate(nullptr);
        delete m_window.data();
    }
}

bool VTLStylesPanelController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        // Watching the window's own events covers closing by the user as well as by
        // toggleStylesPanel(). Closing brings both Close and Hide; setStylesPanelVisible() drops
        // the repeat, so the signal goes out once.
        case QEvent::Hide:
        case QEvent::Close:
            clearHighlight();
            setStylesPanelVisible(false);
            break;
        case QEvent::WindowDeactivate:
            clearHighlight();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void VTLStylesPanelController::setStylesPanelVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    emit stylesPanelVisibleChanged(visible);
}

void VTLStylesPanelController::showStylesPanel()
{
    if (const auto box = targetTextBox())
        updateBaseStyleAttributesFromTextBox(*box);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // The event filter reports only hiding, so showing is reported here.
    setStylesPanelVisible(true);
}

void VTLStylesPanelController::toggleStylesPanel()
{
    // Asks the window, not m_visible; close() then reaches the event filter, which clears the
    // highlight and the flag.
    if (m_window->isVisible())
        m_window->close();
    else
        showStylesPanel();
}

// ---- what the styles manager hands over

void VTLStylesPanelController::setTargetTextBox(const std::shared_ptr<VTLContentTextBox>& box)
{
    m_targetTextBox = box;
    // Without a box the list keeps its last background.
    if (box && m_list)
        m_list->setBackgroundColor(box->boxColor());
}

void VTLStylesPanelController::setDynamicStylesBaseFormatAttributes(const QVariantMap& attributes)
{
    if (attributes == m_baseAttributes)
        return;
    m_baseAttributes = attributes;
    if (m_list)
        m_list->setBaseFormatAttributes(attributes);
}

void VTLStylesPanelController::setParsedCharacterStyles(const VTLContentTextStyleArray& styles)
{
    // With this default on, the list stays as it is and so does m_styles; once it is off, the next
    // styles are compared with what was last handed to the list.
    if (VTLUserDefaults::standardUserDefaults().boolForKey(kStylesPanelDebugNoStylesKey))
        return;
    if (styles == m_styles)
        return;
    m_styles = styles;
    if (m_list)
        m_list->setTextStyles(styles);
}

void VTLStylesPanelController::updateForSelectedTextRange(const VTLRange& range)
{
    if (m_list)
        m_list->updateForSelectedTextRange(range);
}

void VTLStylesPanelController::updateBaseStyleAttributesFromTextBox(const VTLContentTextBox& box)
{
    if (!m_list)
        return;
    m_list->updateBaseStyleAttributesFromTextBox(box);
    // The list has worked the attributes out itself. Storing them here too lets a later hand-over
    // of the same ones stop at the comparison in setDynamicStylesBaseFormatAttributes().
    setDynamicStylesBaseFormatAttributes(m_list->baseAttributes());
}

bool VTLStylesPanelController::checkIfPanelShouldRemainBoundAfterInteractionWithOtherWindow()
{
    return m_list && m_list->checkIfShouldRemainInspectorBoundAfterQuickKeyWindowChange();
}

// ---- the list's delegate

void VTLStylesPanelController::textStylesListViewDidSelectTextStyle(VTLTextStylesListView* view, const VTLContentTextStylePtr& style)
{
    // A size field linked to the list lets go: the next size is the selection's again.
    if (view)
        view->setDependantTextField(nullptr);
    QVariantMap info{{kVTLChangedBySelectingStyle, true}};
    if (style && style->formatAttributes().contains(kVTLContentTextFormatTempMissingFontFace))
        info.insert(kVTLContentTextFormatTempMissingFontFace, style->formatAttributes().value(kVTLContentTextFormatTempMissingFontFace));
    // Selecting the style that is already highlighted keeps its highlight and does not reach the
    // inspector. A null style passes this test, so it clears the highlight.
    if (style && style == m_highlightedStyle.lock())
        return;
    const auto box = targetTextBox();
    if (!box)
        return;
    clearHighlight();
    if (const VTLInspectorManager::Ptr manager = VTLInspectorManagerForDocument(box->document().get()))
        manager->updateTextStuffAfterSelection(info);
}

void VTLStylesPanelController::textStylesListViewDidUpdateTextStyleFormatAttributes(VTLTextStylesListView*, const VTLContentTextStylePtr& style,
                                                                                    const QVariantMap& previousAttributes)
{
    updateTextStyleFormatAttributes(style, previousAttributes);
}

void VTLStylesPanelController::textStylesListViewDidBindToInspector(VTLTextStylesListView*)
{
    m_inspectorBound = true;
    m_window->setProperty(kStylesPanelIsInspectorBoundProperty, true);
}

void VTLStylesPanelController::textStylesListViewDidUnbindFromInspector(VTLTextStylesListView*)
{
    m_inspectorBound = false;
    m_window->setProperty(kStylesPanelIsInspectorBoundProperty, false);
}

// ---- highlight and strip

void VTLStylesPanelController::clearHighlight()
{
    const auto box = targetTextBox();
    // Removes only this panel's type of highlight from the project; the remembered style is
    // dropped even when there is no box.
    if (const auto project = box ? std::dynamic_pointer_cast<VTLMagazineDocument>(box->document()) : nullptr)
        project->clearHighlightedTextForHighlightTypeIdentifier(kVTLStylesPanelHighlightTypeIdentifier);
    m_highlightedStyle.reset();
}

void VTLStylesPanelController::highlightTextStyle(const VTLContentTextStylePtr& style)
{
    const auto box = targetTextBox();
    const auto project = box ? std::dynamic_pointer_cast<VTLMagazineDocument>(box->document()) : nullptr;
    if (!style || !project || !box->textAsset())
        return;
    project->setHighlightedText(
        VTLHighlightedText::highlightedTextForAsset(box->textAsset(), style->rangeList(), kVTLStylesPanelHighlightTypeIdentifier));
    // Kept for textStylesListViewDidSelectTextStyle(), which recognises a repeated selection by
    // it, and held weakly, so the list may drop the style meanwhile.
    m_highlightedStyle = style;
}

void VTLStylesPanelController::stripTextStyle(const VTLContentTextStylePtr& style)
{
    // The base style stands for the box's own settings, not for formats on ranges of the text, so
    // there is nothing to strip.
    if (!style || style->isBaseStyle())
        return;
    const auto box = targetTextBox();
    VTLContentTextAsset* asset = box ? box->contentTextAsset() : nullptr;
    if (!box || !asset) {
        style->setFormatAttributes({});
        return;
    }
    // Has to run before the style is emptied just below: the attributes to strip are read from it.
    const VTLContentTextFormatListPtr stripped = VTLContentTextStyleNewFormatListByStrippingStyle(asset->textFormatList(), style);
    style->setFormatAttributes({});
    // One undo step in the box's own project, which the project counts as a change.
    const auto operation = VTLChangeActionChangeTextOperation::operationByRecordingChangeInTextBox(box, [&](const VTLModelObjectPtr&) {
        if (const VTLModelObjectPtr updated = asset->assetByUpdatingValue(VTLVariantFromObject(stripped), kVTLAssetTextFormatListKey))
            box->assignAsset(updated);
    });
    submit(operation, *box, stylesPanelUndoLabel(QStringLiteral("undoStripTextStyle")));
    refreshListStylesFromTextBox(*box);
    if (VTLEditingWebView* view = box->textEditingOperation() ? box->textEditingOperation()->editingWebView() : nullptr)
        box->notifyElementDidChangeSignificantlyInWebView(view);
}

void VTLStylesPanelController::refreshListStylesFromTextBox(VTLContentTextBox& box)
{
    // The text ranges have to be current before the styles are derived. While the box is edited
    // its operation refreshes them; otherwise they are updated along the whole chain of boxes.
    if (VTLContentTextEditingOperation* editing = box.textEditingOperation())
        editing->refreshSelectedTextRangeAndParagraphs();
    else if (box.textAsset())
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(box, box.textAsset());
    VTLContentTextAsset* asset = box.contentTextAsset();
    if (!asset)
        return;
    const QVariantMap base = VTLContentTextFormatDeriveFormatAttributesFromTextBox(&box);
    VTLContentTextStyleArray styles = VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(base, asset->textFormatList());
    const QString text = asset->textContent();
    // Names come from the text, so they must be set before the filter below, which drops the
    // styles that have none.
    VTLContentTextStyleSetNamesFromTextContent(styles, &text);
    setParsedCharacterStyles(VTLContentTextStyleFilterStylesWithNilNames(styles));
}

// ---- editing a style

void VTLStylesPanelController::rewriteText(const VTLContentTextStylePtr& style, const QVariantMap& previous, VTLContentTextBox* box)
{
    VTLContentTextAsset* asset = box ? box->contentTextAsset() : nullptr;
    if (!box || !asset)
        return;
    if (style->isBaseStyle()) {
        const QVariantMap settings = VTLContentTextFormatDeriveInspectorSettingsFromFormatAttributes(style->formatAttributes(), box);
        // The box's own settings are no text: they are recorded as value changes of the box.
        const VTLChangeStreamPtr stream = stylesPanelStreamOfBox(*box);
        const VTLModelObjectPathPtr path = box->modelObjectPath();
        const bool records = path && stream && stream->shouldRegisterUndo() && VTLChangeStream::isUndoRegistrationGloballyEnabled();
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            // Taken before the writes below. The new value is later read back from the box instead
            // of taken from the settings, so the record holds what the box really has, and a
            // setting that did not change adds no operation.
            const QVariant old = box->value(it.key());
            box->setPropertyValue(it.value(), it.key());
            box->setValue(it.key(), it.value());
            if (records && old != box->value(it.key())) {
                auto operation = std::make_shared<VTLChangeActionChangeValueOperation>(*path, box->document(), it.key(), old, box->value(it.key()));
                operation->setTraits(kStylesPanelContentElementEditTraits);
                stream->beginDefaultActionWithLabel(stylesPanelUndoLabel(QStringLiteral("undoEditParsedTextStyleToUpdateText")));
                stream->appendOperationToDefaultAction(operation);
            }
        }
        refreshListStylesFromTextBox(*box);
        return;
    }
    VTLContentTextFormatListPtr list = asset->textFormatList();
    bool removedKey = false;
    // Looks for a key the edit took away. Applying a style sets the attributes it has and does not
    // remove others: with bold and size 12 before and only size 12 now, bold would stay in the
    // text.
    for (auto it = previous.cbegin(); it != previous.cend(); ++it)
        if (!style->formatAttributes().contains(it.key()))
            removedKey = true;
    if (removedKey) {
        // A removed attribute leaves the text: the old style goes before the new one is applied.
        const VTLContentTextStylePtr old = style->copy();
        // The copy stands for the style as it was, so stripping finds the old attributes, bold
        // among them, while the caller's style keeps the new ones.
        old->setFormatAttributes(previous);
        list = VTLContentTextStyleNewFormatListByStrippingStyle(list, old);
    }
    // Starts from the stripped list if there is one, so size 12 is put back and bold is not.
    list = VTLContentTextStyleNewFormatListByApplyingStyle(list, style);
    if (const VTLModelObjectPtr updated = asset->assetByUpdatingValue(VTLVariantFromObject(list), kVTLAssetTextFormatListKey))
        box->assignAsset(updated);
    refreshListStylesFromTextBox(*box);
}

void VTLStylesPanelController::updateTextStyleFormatAttributes(const VTLContentTextStylePtr& style, const QVariantMap& previous)
{
    if (!style)
        return;
    // Taken out before the rewrite, so the marker for a missing font face is not applied to the
    // text.
    if (style->formatAttributes().contains(kVTLContentTextFormatTempMissingFontFace)) {
        QVariantMap attributes = style->formatAttributes();
        attributes.remove(kVTLContentTextFormatTempMissingFontFace);
        style->setFormatAttributes(attributes);
    }
    const auto box = targetTextBox();
    if (!box)
        return;
    const VTLChangeStreamPtr stream = stylesPanelStreamOfBox(*box);
    // Undo may be off for this project or altogether. The text is rewritten all the same, only
    // without a record.
    const bool records = stream && stream->shouldRegisterUndo() && VTLChangeStream::isUndoRegistrationGloballyEnabled();
    if (!records) {
        rewriteText(style, previous, box.get());
    } else if (VTLEventMouseButtonState::shared()->leftMouseCurrentlyDown()) {
        // A drag (the colour panel's): one step when the button comes up.
        if (!m_watchingMouseRelease) {
            // First edit of the drag only. The accumulator takes the box before the rewrite below,
            // so that undo leads back to the text before the drag; later edits reuse it and the
            // connection.
            m_watchingMouseRelease = true;
            m_accumulator = VTLChangeActionChangeTextOperationAccumulator::accumulatorWithTextBox(box);
            connect(VTLEventMouseButtonState::shared(), &VTLEventMouseButtonState::leftMouseCurrentlyDownChanged, this,
                    [this](bool down) {
                        if (!down)
                            mouseReleasedAfterStyleEdits();
                    });
        }
        rewriteText(style, previous, box.get());
        // Called after each rewrite so that the pending operation ends at the latest text.
        m_accumulator->update();
    } else {
        // The rewrite runs as the recorded change itself, so the box must not be altered before
        // this call.
        const auto operation = VTLChangeActionChangeTextOperation::operationByRecordingChangeInTextBox(
            box, [&](const VTLModelObjectPtr&) { rewriteText(style, previous, box.get()); });
        submit(operation, *box, stylesPanelUndoLabel(QStringLiteral("undoEditParsedTextStyleToUpdateText")));
    }
    if (VTLEditingWebView* view = box->textEditingOperation() ? box->textEditingOperation()->editingWebView() : nullptr)
        box->notifyElementDidChangeSignificantlyInWebView(view);
}

void VTLStylesPanelController::mouseReleasedAfterStyleEdits()
{
    if (!m_watchingMouseRelease)
        return;
    // Cleared, along with the connection, before anything is submitted: the next drag then starts
    // with its own accumulator and connection.
    m_watchingMouseRelease = false;
    disconnect(VTLEventMouseButtonState::shared(), &VTLEventMouseButtonState::leftMouseCurrentlyDownChanged, this, nullptr);
    // Moving leaves the member empty. The box comes from the accumulator rather than
    // targetTextBox(), because the target may have changed during the drag and the step belongs to
    // the box that was edited.
    const auto accumulator = std::move(m_accumulator);
    const auto box = accumulator ? std::dynamic_pointer_cast<VTLContentTextBox>(accumulator->targetTextBox()) : nullptr;
    if (box)
        submit(accumulator->currentChangeActionOperation(), *box, stylesPanelUndoLabel(QStringLiteral("undoEditParsedTextStyleToUpdateText")));
}

void VTLStylesPanelController::submit(const std::shared_ptr<VTLChangeActionChangeTextOperation>& operation, VTLContentTextBox& box,
                                      const QString& label)
{
    const VTLChangeStreamPtr stream = stylesPanelStreamOfBox(box);
    // Returning before the action is begun keeps a null operation from opening an undo step with
    // nothing in it.
    if (!operation || !stream || !stream->shouldRegisterUndo())
        return;
    stream->beginDefaultActionWithLabel(label);
    stream->appendOperationToDefaultAction(operation);
}
