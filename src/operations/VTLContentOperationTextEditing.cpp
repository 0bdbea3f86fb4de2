#include "operations/VTLContentOperationTextEditing.h"

#include "content/VTLPage.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"
#include "model/VTLChangeActionChangeTextOperation.h"
#include "model/VTLDocument.h"
#include "model/VTLModelDocumentContext.h"
#include "operations/VTLContentOperationStore.h"
#include "operations/VTLContentOperationTextEditingCommands.h"
#include "operations/VTLContentOperationTextEditingOperationHost.h"
#include "operations/VTLContentOperationTextEditingTypingRules.h"
#include "operations/VTLTextEditingFontItems.h"
#include "platform/VTLLayer.h"
#include "platform/VTLUserDefaults.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextChainFonts.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMHTMLString.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <mutex>
#include <utility>

const QString kVTLContentOperationTextEditingName = QStringLiteral("TextEditingOperationName");
const QString kVTLTextEditingDisableTypingCoalescingPreferenceKey = QStringLiteral("debugDisableTextTypingCoalescing");
const QString kVTLTextEditingOperationSheetIdentifier = QStringLiteral("editing-operation-sheet");
const QString kVTLUndoTextBoxEditingOperationOutsideOfOperationKey = QStringLiteral("undoTextBoxEditingOperationOutsideOfOperation");
const QString kVTLChangeActionChangeTextOperationCoalescedUndoIdentifier = QStringLiteral("editTextUndoCoalesced");

namespace {

// One call from the web view into the operation is one editing step; calls made inside it join
// it. The operation is kept alive until the step ends.
class TextEditingStepScope
{
public:
    TextEditingStepScope(std::shared_ptr<const void> keep, int& depth, quint64& step) : m_keep(std::move(keep)), m_depth(depth)
    {
        if (m_depth++ == 0)
            ++step;
    }
    ~TextEditingStepScope() { --m_depth; }
    TextEditingStepScope(const TextEditingStepScope&) = delete;
    TextEditingStepScope& operator=(const TextEditingStepScope&) = delete;

private:
    std::shared_ptr<const void> m_keep;
    int& m_depth;
};

const QString kTextEditingParagraphAttribute = QStringLiteral("data-paragraph");
const QString kTextEditingParagraphWrappedKey = QStringLiteral("paragraph-wrapped");

} // namespace

// ---- Host layers ---------------------------------------------------------------------------------

VTLTextEditingHostLayer::~VTLTextEditingHostLayer() = default;

namespace {
std::function<bool(VTLContentOperationTextEditing&, const VTLModelObjectPathPtr&, const VTLDOMTextRange&)>& textEditingJumpHandler()
{
    static std::function<bool(VTLContentOperationTextEditing&, const VTLModelObjectPathPtr&, const VTLDOMTextRange&)> handler;
    return handler;
}
} // namespace

namespace {
// The editing session's change stream while a jump starts editing in another box: the operation
// the jump begins takes it over, so undo and redo reach every typing step of the session.
std::shared_ptr<VTLChangeStream>& textEditingHandedOnStream()
{
    static std::shared_ptr<VTLChangeStream> stream;
    return stream;
}

class TextEditingStreamHandOn
{
public:
    explicit TextEditingStreamHandOn(const std::shared_ptr<VTLChangeStream>& stream) { textEditingHandedOnStream() = stream; }
    ~TextEditingStreamHandOn() { textEditingHandedOnStream().reset(); }
    TextEditingStreamHandOn(const TextEditingStreamHandOn&) = delete;
    TextEditingStreamHandOn& operator=(const TextEditingStreamHandOn&) = delete;
};
} // namespace

void VTLContentOperationTextEditingSetJumpHandler(
    std::function<bool(VTLContentOperationTextEditing&, const VTLModelObjectPathPtr&, const VTLDOMTextRange&)> handler)
{
    textEditingJumpHandler() = std::move(handler);
}

// ---- Life cycle ------------------------------------------------------------------------------------

VTLContentOperationTextEditing::VTLContentOperationTextEditing(const QString& identifier, const QVariantMap& properties)
    : VTLContentOperation(identifier, properties)
{
    setOperationProperty(localizedName(kVTLContentOperationTextEditingName), kVTLContentOperationNameKey);
}

VTLContentOperationTextEditing::~VTLContentOperationTextEditing()
{
    *m_alive = false;
    if (m_changeStream && m_changeStream->vtlDelegate() == static_cast<VTLChangeStreamDelegate*>(this))
        m_changeStream->clearVTLDelegate();
    // An operation dropped without finishing leaves the view as it found it.
    if (m_editingEnabled && operationWebView())
        setEditingEnabled(false);
}

QVariant VTLContentOperationTextEditing::operationPropertyForKey(const QString& key) const
{
    // The web view is a typed property of the base; the text boxes ask for it by key.
    if (key == kVTLContentOperationPropertiesWebViewKey)
        return QVariant::fromValue<QObject*>(webView());
    return VTLContentOperation::operationPropertyForKey(key);
}

VTLEditingWebView* VTLContentOperationTextEditing::operationWebView() const
{
    return qobject_cast<VTLEditingWebView*>(webView());
}

std::shared_ptr<VTLUndoManager> VTLContentOperationTextEditing::undoManager() const
{
    return m_changeStream;
}

QMenu* VTLContentOperationTextEditing::contextMenuForEvent(QMouseEvent* event)
{
    (void)event;
    VTLEditingWebView* view = operationWebView();
    if (!view)
        return nullptr;
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString table = QStringLiteral("EditingLocalizable");
    const std::pair<const char*, const char*> items[] = {
        {"CopyInContextMenu", "copy:"},
        {"PasteInContextMenu", "paste:"},
        {"PasteAndMatchStyleInContextMenu", "pasteAsPlainText:"},
    };
    for (const auto& [key, action] : items) {
        QAction* item = menu->addAction(VTLLocalizedString(QString::fromLatin1(key), table));
        QPointer<VTLEditingWebView> target(view);
        const QString selector = QString::fromLatin1(action);
        QObject::connect(item, &QAction::triggered, menu, [target, selector] {
            if (target)
                target->triggerEditingAction(selector);
        });
        item->setEnabled(view->isEditingActionEnabled(selector));
    }
    return menu;
}

void VTLContentOperationTextEditing::begin()
{
    if (state() != Created)
        return;
    setSelectedTextRange({VTLNotFound, 0});
    setSelectedParagraphs({});
    m_lastSelectedDOMRanges.clear();
    VTLContentOperation::begin();
    static std::once_flag committerSet;
    std::call_once(committerSet, [] {
        VTLDocument::setPendingEditsCommitter([](VTLDocument& document) {
            const auto store = VTLContentOperationStore::operationStoreForDocument(
                std::dynamic_pointer_cast<VTLModelDocumentContext>(document.weak_from_this().lock()));
            if (!store)
                return;
            for (const VTLContentOperation::Ptr& operation : store->activeOperations())
                if (const auto editing = std::dynamic_pointer_cast<VTLContentOperationTextEditing>(operation))
                    editing->commitPendingTyping();
        });
    });
    m_changeStream = std::exchange(textEditingHandedOnStream(), nullptr);
    if (!m_changeStream)
        m_changeStream = VTLChangeStream::create();
    m_changeStream->setVTLDelegate(static_cast<VTLChangeStreamDelegate*>(this));
    setEditingEnabled(true);

    const auto self = std::dynamic_pointer_cast<VTLContentTextEditingOperation>(shared_from_this());
    const auto boxes = affectedTextBoxes();
    for (const auto& box : boxes) {
        box->setEditingOperation(self);
        // Pages of the chain stay loaded while the text flows through them.
        if (auto document = std::dynamic_pointer_cast<VTLDocument>(box->document()))
            VTLPage::setContentElementsManagerCacheEnabled(true, document);
        beginUpdatingStylesManager();
        m_originalSerializedAsset = deferredSerializedTextAssetOfBox(*box);
        m_lastEditedBox = box;
        resetCoalescedUndoBaseState();
        if (isDebuggerEnabled()) {
            const VTLDOMElement container = affectedTextNodes().value(box->containerIdentifier());
            const QString html = container ? container.innerHTML() : QString();
            showInDebugger(QStringLiteral("webkit-html"), html);
            showInDebugger(QStringLiteral("generated-html"), html);
        }
    }
}

void VTLContentOperationTextEditing::finish(bool success)
{
    if (state() != Begun)
        return;
    // Kept alive to the end: finishing may drop the last reference held elsewhere.
    const auto keep = shared_from_this();
    finishPasteUnderWay();
    if (state() != Begun)
        return;
    // Nothing typed is lost: the DOM the user sees goes into the model before editing ends (the
    // pass runs only while the operation is still begun, so this comes first).
    if (isCoalescingTyping()) {
        m_coalescingTyping.store(false);
        dispatchWebViewDidChange(operationWebView(), true);
    }
    if (state() != Begun)
        return;  // the pass moved editing to another box, which finished this operation
    // The pending typing step is a step of the session: a jump hands the stream on with it.
    if (hasPendingTypingStep() && !isObservingAppInteractionEnd())
        pushCoalescedUndoTaskForTextBox(m_coalescedTypingBox.lock().get());
    VTLContentOperation::finish(success);
    cancelCoalescedUndoTask();
    setEditingEnabled(false);
    if (const auto first = firstActiveTextBox())
        first->setSelectedParagraphs({});
    finishUpdatingStylesManager();
    m_isObservingAppInteractionEnd.store(false);
    finishEditedBoxes();
    // A stream handed on belongs to the operation that took it over.
    if (m_changeStream && m_changeStream->vtlDelegate() == static_cast<VTLChangeStreamDelegate*>(this))
        m_changeStream->clearVTLDelegate();
    m_changeStream.reset();
}

void VTLContentOperationTextEditing::finishEditedBoxes()
{
    std::shared_ptr<VTLContentTextBox> last;
    for (const auto& box : affectedTextBoxes()) {
        box->setEditingOperation(nullptr);
        last = box;
        // The chain is laid out to its end once editing is over, then its fonts are tracked. The
        // font tracking snapshots the chain here and computes on a worker: no lock is held while
        // it runs, and the pages stay cached until its completion.
        std::weak_ptr<VTLContentTextBox> weakBox = box;
        const auto document = std::dynamic_pointer_cast<VTLDocument>(box->document());
        std::weak_ptr<VTLDocument> weakDocument = document;
        QMetaObject::invokeMethod(qApp, [weakBox, weakDocument] {
            const auto laidOut = weakBox.lock();
            if (!laidOut) {
                if (const auto doc = weakDocument.lock())
                    VTLPage::setContentElementsManagerCacheEnabled(false, doc);
                return;
            }
            VTLContentTextBoxUpdateBoxTextRangesAfterEditingOfBox(*laidOut, laidOut->textAssetObject());
            // The font tracking completes on its worker; the pages' cache belongs to the main thread.
            VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(laidOut, [weakDocument] {
                QMetaObject::invokeMethod(qApp, [weakDocument] {
                    if (const auto doc = weakDocument.lock())
                        VTLPage::setContentElementsManagerCacheEnabled(false, doc);
                }, Qt::QueuedConnection);
            });
        }, Qt::QueuedConnection);
    }
    if (!last)
        last = m_lastEditedBox.lock();
    if (!last)
        return;
    // One step for the whole run, in the stream of the operation's own document (not whatever
    // stream the interface holds now, which may be another project's).
    const QString label = VTLLocalizedString(kVTLUndoTextBoxEditingOperationOutsideOfOperationKey, QStringLiteral("UndoLocalizable"));
    pushEditingUndoActionToChangeStream(recordingChangeStream(), label, *last, m_originalSerializedAsset, QVariant(),
                                        deferredSerializedTextAssetOfBox(*last), QVariant());
}

// ---- Properties ------------------------------------------------------------------------------------

void VTLContentOperationTextEditing::setSelectedTextRange(const VTLRange& range)
{
    m_selectedTextRange = range;
    if (const auto box = firstActiveTextBox())
        box->setSelectedTextRange(range);
    updateTextStylesManagerSelectionForSelectedRange(range);
}

void VTLContentOperationTextEditing::setSelectedParagraphs(const QList<std::shared_ptr<VTLContentTextFormat>>& paragraphs)
{
    m_selectedParagraphs = paragraphs;
    if (const auto box = firstActiveTextBox())
        box->setSelectedParagraphs(paragraphs);
}

void VTLContentOperationTextEditing::setCoalescingTyping(bool coalescing)
{
    if (VTLUserDefaults::standardUserDefaults().boolForKey(kVTLTextEditingDisableTypingCoalescingPreferenceKey))
        return;
    m_coalescingTyping.store(coalescing);
}

void VTLContentOperationTextEditing::setEditingEnabled(bool enabled)
{
    if (enabled == m_editingEnabled)
        return;
    VTLEditingWebView* view = operationWebView();
    const auto document = this->document();
    const auto documentStream = recordingChangeStream();
    if (view) {
        view->setShouldMaintainInactiveSelection(enabled);
        const VTLDOMDocument dom = view->domDocument();
        const QHash<QString, VTLDOMElement> containers = affectedTextNodes();
        if (enabled) {
            view->pushEditingDelegate(this);
            view->setSelectionParagraphAttribute(kTextEditingParagraphAttribute);
            if (documentStream)
                documentStream->disableUndoRegistration();
            const VTLDOMObject sheet = VTLCSSStyleSheetWithIdentifierCreateIfMissing(dom, kVTLTextEditingOperationSheetIdentifier, true);
            for (auto it = containers.cbegin(); it != containers.cend(); ++it) {
                VTLDOMSetContentEditableForDomElement(it.value(), true);
                if (sheet)
                    VTLCSSAddRuletoStyleSheet(sheet, QStringLiteral("#%1").arg(it.key()), QStringLiteral("outline: none ! important;"));
                VTLDOMFocusDomElement(it.value());
            }
        } else {
            VTLCSSRemoveStyleSheetWithIdentifier(dom, kVTLTextEditingOperationSheetIdentifier);
            view->popEditingDelegate(this);
            view->setSelectionParagraphAttribute({});
            m_selectedParagraphs.clear();
            setSelectedTextRange({VTLNotFound, 0});
            if (documentStream && !documentStream->isUndoRegistrationEnabled())
                documentStream->enableUndoRegistration();
            for (auto it = containers.cbegin(); it != containers.cend(); ++it) {
                VTLDOMSetContentEditableForDomElement(it.value(), false);
                VTLDOMBlurDomElement(it.value());
            }
            view->setSelectedDOMRange({});
        }
    } else if (!enabled && documentStream && !documentStream->isUndoRegistrationEnabled()) {
        documentStream->enableUndoRegistration();
    }
    (void)document;
    m_editingEnabled = enabled;
}

// ---- Edited boxes ----------------------------------------------------------------------------------

QHash<QString, std::shared_ptr<VTLContentTextBox>> VTLContentOperationTextEditing::affectedTextBoxes() const
{
    QHash<QString, std::shared_ptr<VTLContentTextBox>> boxes;
    for (const QString& identifier : sourceIdentifierList())
        if (auto box = std::dynamic_pointer_cast<VTLContentTextBox>(sourceModelWithIdentifier(identifier)))
            boxes.insert(identifier, box);
    return boxes;
}

QHash<QString, VTLDOMElement> VTLContentOperationTextEditing::affectedTextNodes() const
{
    VTLEditingWebView* view = operationWebView();
    if (!view)
        return {};
    // Asked several times per keystroke: the last answer stands while its elements are still in
    // the page (a new page makes every handle null; a box emitted again leaves the old element).
    // Within one editing step the page is searched once: nothing in a step but the re-flow (which
    // starts a new one) re-emits a box. The editable element holding the selection, as the view
    // keeps it, is in the page without asking.
    bool cachedValid = m_textNodesCached;
    const bool checkedThisStep = m_editingStepDepth > 0 && m_textNodesCheckedStep == m_editingStep;
    const VTLDOMElement selectionHost = checkedThisStep ? VTLDOMElement() : view->keptSelectionFacts().editingHost;
    VTLDOMDocument dom;
    for (auto it = m_textNodesCache.cbegin(); cachedValid && it != m_textNodesCache.cend(); ++it) {
        if (it.value().isNull()) {
            cachedValid = false;
        } else if (!checkedThisStep && !(it.value() == selectionHost)) {
            if (dom.isNull())
                dom = view->domDocument();
            cachedValid = !dom.isNull() && dom.contains(it.value());
        }
    }
    m_textNodesCheckedStep = m_editingStep;
    if (cachedValid)
        return m_textNodesCache;
    if (dom.isNull())
        dom = view->domDocument();
    if (dom.isNull())
        return {};
    QHash<QString, VTLDOMElement> containers;
    QHash<QString, QString> boxesOfContainers;
    const auto boxes = affectedTextBoxes();
    for (auto it = boxes.cbegin(); it != boxes.cend(); ++it) {
        const VTLDOMElement boxElement = VTLDOMElementForIdentifier(dom, it.key());
        const QString containerIdentifier = it.value()->containerIdentifier();
        const VTLDOMElement container = VTLDOMElementForIdentifier(dom, containerIdentifier);
        if (boxElement && container && boxElement.contains(container)) {
            containers.insert(containerIdentifier, container);
            if (container.parentElement() == boxElement)
                boxesOfContainers.insert(containerIdentifier, it.key());
        }
    }
    m_textNodesCache = containers;
    m_textNodesBoxes = boxesOfContainers;
    m_textNodesCached = !containers.isEmpty();
    return containers;
}

std::shared_ptr<VTLContentTextBox> VTLContentOperationTextEditing::firstActiveTextBox() const
{
    for (const QString& identifier : sourceIdentifierList())
        if (auto box = std::dynamic_pointer_cast<VTLContentTextBox>(sourceModelWithIdentifier(identifier)))
            return box;
    return nullptr;
}

std::shared_ptr<VTLContentTextBox> VTLContentOperationTextEditing::textBoxForTextNode(const VTLDOMNode& container) const
{
    // A container found by affectedTextNodes: its box is known (the box whose element is its parent).
    if (m_textNodesCached && !container.isNull())
        for (auto it = m_textNodesCache.cbegin(); it != m_textNodesCache.cend(); ++it)
            if (it.value() == container) {
                const auto box = m_textNodesBoxes.constFind(it.key());
                if (box != m_textNodesBoxes.cend())
                    return affectedTextBoxes().value(box.value());
                break;
            }
    const VTLDOMElement parent = container.parentElement();
    const QString identifier = parent ? parent.identifier() : QString();
    return affectedTextBoxes().value(identifier);
}

// ---- Offered operations ----------------------------------------------------------------------------

void VTLContentOperationTextEditing::placeInsertionCaretAtEndOfContent()
{
    VTLEditingWebView* view = operationWebView();
    if (!view)
        return;
    const auto containers = affectedTextNodes();
    for (auto it = containers.cbegin(); it != containers.cend(); ++it) {
        const auto box = textBoxForTextNode(it.value());
        if (!box)
            continue;
        const qint64 end = box->containsText() ? box->textRange().length : 0;
        const VTLDOMTextRange caret = VTLDOMTextRange::textRangeWithNSRange(quint64(end), 0);
        const VTLDOMRange range = VTLDOMRangeForTextRangeWithinContainer(view->domDocument(), caret, it.value());
        if (range)
            view->setSelectedDOMRange(range);
    }
}

bool VTLContentOperationTextEditing::placeInsertionCaretAtPagePoint(const QPointF& pagePoint)
{
    VTLEditingWebView* view = operationWebView();
    if (!view)
        return false;
    VTLDOMRange caret = VTLDOMCaretRangeFromPoint(view, pagePoint.x(), pagePoint.y());
    if (caret.isNull() || !textContainerNodeForNode(caret.startContainer()))
        return false;
    caret.collapse(true);
    // Right of a wrapped line the point answers the place after the line's trailing spaces, which
    // is the next line's start: typing there would join the next line's first word. The caret goes
    // where the line ends, before those spaces, as the engine's own editing puts it.
    const VTLDOMNode node = caret.startContainer();
    if (node.isTextNode()) {
        const QString text = node.textContent();
        const int offset = caret.startOffset();
        int lineEnd = offset;
        while (lineEnd > 0 && lineEnd <= text.size() && text.at(lineEnd - 1) == QLatin1Char(' '))
            --lineEnd;
        if (lineEnd > 0 && lineEnd < offset && offset < text.size()) {
            const VTLDOMDocument document = view->domDocument();
            const QList<QRectF> last = VTLDOMLineBoxRectsForContentsOfDOMRange(
                VTLDOMCreateRangeInDocument(document, node, lineEnd - 1, node, lineEnd));
            const QList<QRectF> next = VTLDOMLineBoxRectsForContentsOfDOMRange(
                VTLDOMCreateRangeInDocument(document, node, offset, node, offset + 1));
            // (A click at the next line's start answers the same place and keeps it.) A range at a
            // line's start may also answer an empty rectangle at the end of the line before.
            if (!last.isEmpty() && !next.isEmpty() && next.last().top() >= last.first().bottom() - 1
                && pagePoint.y() < next.last().top())
                caret = VTLDOMCreateRangeInDocument(document, node, lineEnd, node, lineEnd);
        }
    }
    view->setSelectedDOMRange(caret);
    return true;
}

QVariant VTLContentOperationTextEditing::currentDOMTextRange() const
{
    QVariant result;
    for (const auto& box : affectedTextBoxes()) {
        const VTLDOMTextRange range = currentTextRangeForUndoInTextBox(*box);
        result = QVariant::fromValue(range);
    }
    return result;
}

void VTLContentOperationTextEditing::selectDOMTextRange(const QVariant& value)
{
    if (!value.canConvert<VTLDOMTextRange>())
        return;
    const VTLDOMTextRange range = value.value<VTLDOMTextRange>();
    // Putting the caret back may refill the box from the model: grouped typing, still only in the
    // DOM, goes into the model first.
    if (!bringModelUpToDateWithTyping())
        return;
    const auto containers = affectedTextNodes();
    for (auto it = containers.cbegin(); it != containers.cend(); ++it)
        if (const auto box = textBoxForTextNode(it.value()))
            setUserSelectionFromTextBox(*box, range, it.value());
}

bool VTLContentOperationTextEditing::bringModelUpToDateWithTyping()
{
    finishPasteUnderWay();
    if (state() != Begun)
        return false;
    if (!isCoalescingTyping())
        return true;
    const auto keep = weak_from_this().lock();
    m_coalescingTyping.store(false);
    const bool catchingUp = std::exchange(m_catchingUpWithTyping, true);
    dispatchWebViewDidChange(operationWebView(), true);
    m_catchingUpWithTyping = catchingUp;
    return state() == Begun;
}

void VTLContentOperationTextEditing::refreshSelectedTextRangeAndParagraphs()
{
    // The selection is read with what the update asks of it, in one call.
    VTLEditingWebView* view = operationWebView();
    if (view && state() == Begun) {
        view->setSelectionParagraphAttribute(kTextEditingParagraphAttribute);
        const VTLDOMRange current = view->selectionFacts(VTLEditingSelectionFacts::TextPositions).range;
        if (current) {
            updateSelectedTextRangeAndParagraphsForSelectedDOMRange(current);
            return;
        }
    }
    updateSelectedTextRangeAndParagraphsForSelectedDOMRange(selectedDOMRange());
}

// ---- Selection -------------------------------------------------------------------------------------

VTLDOMRange VTLContentOperationTextEditing::selectedDOMRange() const
{
    VTLEditingWebView* view = operationWebView();
    const VTLDOMRange current = view ? view->selectedDOMRange() : VTLDOMRange();
    if (current)
        return current;
    const auto first = firstActiveTextBox();
    return first ? m_lastSelectedDOMRanges.value(first->identifier()) : VTLDOMRange();
}

void VTLContentOperationTextEditing::updateSelectedTextRangeAndParagraphsForSelectedDOMRange(const VTLDOMRange& range)
{
    QList<std::shared_ptr<VTLContentTextFormat>> paragraphs;
    VTLRange selected{VTLNotFound, 0};
    const auto containers = affectedTextNodes();
    VTLEditingWebView* view = operationWebView();
    // The range's ends, their paragraphs and its text positions in the editable element holding
    // it come in one call (none when they are the selection's, which the view keeps); only the
    // paragraphs between two ends are looked up besides.
    if (view)
        view->setSelectionParagraphAttribute(kTextEditingParagraphAttribute);
    const VTLEditingSelectionFacts facts = range.isNull() || !view
                                               ? VTLEditingSelectionFacts()
                                               : view->factsOfRange(range, VTLEditingSelectionFacts::TextPositions);
    const VTLDOMNode start = facts.startContainer;
    const VTLDOMNode end = facts.endContainer;
    const VTLDOMElement startParagraph = facts.startParagraph;
    const VTLDOMElement endParagraph = facts.collapsed ? startParagraph : facts.endParagraph;
    for (auto it = containers.cbegin(); it != containers.cend(); ++it) {
        const auto box = textBoxForTextNode(it.value());
        if (!box || facts.isNull())
            continue;
        const bool holdsStart = !facts.editingHost.isNull() && facts.editingHost == it.value();
        const bool intersects = holdsStart || it.value().contains(start) || (end != start && it.value().contains(end));
        if (intersects) {
            VTLContentTextAsset* asset = box->contentTextAsset();
            const VTLContentTextFormatListPtr list = asset ? asset->textFormatList() : nullptr;
            const VTLRange boxRange = box->containsText() ? box->textRange() : VTLRange{0, 0};
            QList<VTLDOMElement> touched;
            if (startParagraph && startParagraph == endParagraph) {
                touched << startParagraph;
            } else {
                const QString selector = QStringLiteral("div[%1]").arg(kTextEditingParagraphAttribute);
                const QList<VTLDOMElement> all = it.value().querySelectorAll(selector);
                const qsizetype first = startParagraph ? all.indexOf(startParagraph) : 0;
                const qsizetype last = endParagraph ? all.indexOf(endParagraph) : all.size() - 1;
                for (qsizetype i = std::max<qsizetype>(first, 0); i <= last && i < all.size(); ++i)
                    touched << all.at(i);
            }
            for (const VTLDOMElement& paragraph : std::as_const(touched)) {
                if (!list)
                    break;
                const QString identifier = paragraph == startParagraph ? facts.startParagraphIdentifier
                                           : paragraph == endParagraph ? facts.endParagraphIdentifier
                                                                       : paragraph.identifier();
                const QVariantMap match{{kTextEditingParagraphWrappedKey, identifier}};
                paragraphs << list->textFormatsWithMatchingProperties(match, {}, boxRange);
            }
            const VTLDOMTextRange relative =
                holdsStart ? facts.textRangeInHost : VTLDOMTextRangeForDOMRangeWithinContainer(range, it.value());
            selected = VTLRange{qint64(relative.location()), std::max<qint64>(0, relative.length())};
        }
    }
    setSelectedParagraphs(paragraphs);
    setSelectedTextRange(selected);
}

void VTLContentOperationTextEditing::setUserSelectionFromTextBox(VTLContentTextBox& box, VTLDOMTextRange range,
                                                                 const VTLDOMElement& container, bool domShowsRange)
{
    const VTLModelObjectPathPtr holder = VTLContentTextBoxIdentifierForInsertionAtIndex(box, range.location());
    const VTLModelObjectPathPtr own = box.modelObjectPath();
    if (holder && own && holder->identifierPath() != own->identifierPath()) {
        jumpToTextBoxAtModelObjectPath(holder, range);
        return;
    }
    VTLEditingWebView* view = operationWebView();
    m_placedCaret = -1;
    if (!container || !view)
        return;
    if (box.containsText()) {
        const qint64 shift = std::min<qint64>(box.textRange().location, qint64(range.location()));
        range.applyDelta(-shift);
        // Past the chain's last box (a paste that ran on into text no box shows): the caret stands
        // at the end of what the box shows, placed there as any other caret.
        if (!box.successorPath() && range.length() <= 0 && qint64(range.location()) > box.textRange().length)
            range = VTLDOMTextRange::textRangeWithNSRange(quint64(box.textRange().length), 0);
    }
    // One call: the range is found and selected in the page; none found, the caret goes to the end.
    if (!domShowsRange && !view->setSelectedTextRange(container, range)) {
        placeInsertionCaretAtEndOfContent();
        return;
    }
    notePlacedSelection(range);
}

void VTLContentOperationTextEditing::notePlacedSelection(const VTLDOMTextRange& range)
{
    VTLEditingWebView* view = operationWebView();
    m_placedCaret = view ? qint64(range.location()) : -1;
    m_placedLength = std::max<qint64>(0, range.length());
    m_placedCaretMoves = view ? view->selectionMoveCount() : 0;
}

void VTLContentOperationTextEditing::selectTextRangeInContainer(const VTLDOMElement& container, const VTLDOMTextRange& range)
{
    VTLEditingWebView* view = operationWebView();
    if (!view || !container)
        return;
    const VTLDOMRange dom = VTLDOMRangeForTextRangeWithinContainer(view->domDocument(), range, container);
    if (!dom)
        return;
    view->setSelectedDOMRange(dom);
    notePlacedSelection(range);
}

VTLDOMTextRange VTLContentOperationTextEditing::placedSelectionInContainer(const VTLDOMElement& container, const VTLDOMTextRange& shown) const
{
    VTLEditingWebView* view = operationWebView();
    if (m_placedCaret < 0 || m_placedLength <= 0 || !view || !container || view->selectionMoveCount() != m_placedCaretMoves)
        return shown;
    const qint64 start = qint64(shown.location());
    const qint64 end = start + std::max<qint64>(0, shown.length());
    const qint64 placedEnd = m_placedCaret + m_placedLength;
    if (start != m_placedCaret || end >= placedEnd)
        return shown;
    const QString content = VTLDOMTextContent(container);
    if (placedEnd != content.size())
        return shown;
    for (qint64 i = end; i < placedEnd; ++i)
        if (content.at(int(i)) != QLatin1Char(' '))
            return shown;
    return VTLDOMTextRange::textRangeWithNSRange(quint64(m_placedCaret), quint64(m_placedLength));
}

void VTLContentOperationTextEditing::takeInSpacesLeftOutOfPlacedSelection()
{
    VTLEditingWebView* view = operationWebView();
    if (m_placedCaret < 0 || m_placedLength <= 0 || !view)
        return;
    const VTLDOMRange selection = view->selectedDOMRange();
    const VTLDOMElement container = selection ? textContainerNodeForNode(selection.startContainer()) : VTLDOMElement();
    if (!container || selection.collapsed())
        return;
    const VTLDOMTextRange shown = VTLDOMTextRangeForDOMRangeWithinContainer(selection, container);
    const VTLDOMTextRange placed = placedSelectionInContainer(container, shown);
    const qint64 shownEnd = qint64(shown.location()) + std::max<qint64>(0, shown.length());
    const qint64 placedEnd = qint64(placed.location()) + std::max<qint64>(0, placed.length());
    m_placedCaret = -1;
    if (placedEnd <= shownEnd)
        return;
    const VTLDOMRange spaces = VTLDOMRangeForTextRangeWithinContainer(
        view->domDocument(), VTLDOMTextRange::textRangeWithNSRange(quint64(shownEnd), quint64(placedEnd - shownEnd)), container);
    if (!spaces)
        return;
    // Deleted in place: the page's selection, which ends before them, stays as it is.
    const VTLDOMNode node = spaces.startContainer();
    if (node.isTextNode() && spaces.endContainer() == node)
        node.invoke(QStringLiteral("deleteData"), {spaces.startOffset(), spaces.endOffset() - spaces.startOffset()});
    else
        spaces.invoke(QStringLiteral("deleteContents"));
}

bool VTLContentOperationTextEditing::insertTypedTextAtPlacedCaret(const QString& text, const VTLDOMRange& range)
{
    VTLEditingWebView* view = operationWebView();
    if (m_placedCaret < 0 || m_placedLength != 0 || !view || view->selectionMoveCount() != m_placedCaretMoves || range.isNull()
        || text.size() != 1 || (text.at(0).isSpace() && text.at(0) != QLatin1Char(' ')))
        return false;
    const VTLDOMElement container = textContainerNodeForNode(range.startContainer());
    if (!container)
        return false;
    const qint64 shown = qint64(VTLDOMTextRangeForDOMRangeWithinContainer(range, container).location());
    if (!placedCaretStandsAfterSpaces(container, shown))
        return false;
    const VTLDOMRange at = VTLDOMRangeForTextRangeWithinContainer(
        view->domDocument(), VTLDOMTextRange::textRangeWithNSRange(quint64(m_placedCaret), 0), container);
    if (!at || !at.startContainer().isTextNode())
        return false;
    // A space goes there under the white space rules; the caret after it stays after the spaces.
    if (text.at(0) == QLatin1Char(' '))
        return handleTypedText(text, at);
    const VTLDOMNode node = at.startContainer();
    QString edited = node.textContent();
    const int offset = at.startOffset();
    if (offset < 0 || offset > edited.size())
        return false;
    edited.insert(offset, text);
    VTLDOMTextReplaceText(node, edited);
    view->setSelectedDOMRange(VTLDOMCreateRangeInDocument(node.ownerDocument(), node, offset + 1, node, offset + 1));
    dispatchWebViewDidChange(view);
    return true;
}

bool VTLContentOperationTextEditing::placedCaretStandsAfterSpaces(const VTLDOMElement& container, qint64 shown) const
{
    VTLEditingWebView* view = operationWebView();
    if (m_placedCaret < 0 || m_placedLength != 0 || !view || view->selectionMoveCount() != m_placedCaretMoves || !container)
        return false;
    constexpr qint64 kMostSpacesBetween = 8;
    if (m_placedCaret <= shown || m_placedCaret - shown > kMostSpacesBetween)
        return false;
    const QString content = VTLDOMTextContent(container);
    if (m_placedCaret > content.size())
        return false;
    for (qint64 i = shown; i < m_placedCaret; ++i)
        if (content.at(int(i)) != QLatin1Char(' ') && content.at(int(i)) != QChar(0x00A0))
            return false;
    return true;
}

bool VTLContentOperationTextEditing::typeOverSelectionAcrossParagraphs(const QString& text)
{
    VTLEditingWebView* view = operationWebView();
    if (!view || text.size() != 1)
        return false;
    // A space over a selection that begins a paragraph would stand first on the line, where the
    // page does not show it: it is typed as a no-break space. Other spaces are the engine's.
    QString typed = text;
    const VTLDOMRange selected = selectedDOMRange();
    if (VTLTextEditingIsTypedWhitespace(text.at(0))) {
        const VTLDOMElement first = selected ? paragraphContainerNodeForNode(selected.startContainer()) : VTLDOMElement();
        if (!first)
            return false;
        // Nothing before the selection in its paragraph but the paragraph's line feed.
        const quint64 before = VTLDOMTextRangeForDOMRangeWithinContainer(selected, first).location();
        if (before > (VTLDOMTextContent(first).startsWith(QLatin1Char('\n')) ? 1u : 0u))
            return false;
        typed = QString(QChar(0x00A0));
    }
    VTLTextEditingOperationHost host(*this);
    if (!VTLTextEditingHandleDeleteIfMultiParagraphSelection(host, selected, false))
        return false;
    const VTLDOMRange caret = selectedDOMRange();
    VTLDOMNode node = caret ? caret.startContainer() : VTLDOMNode();
    int offset = caret ? caret.startOffset() : 0;
    if (node.isNull()) {
        dispatchWebViewDidChange(view);
        return true;
    }
    if (node.isTextNode()) {
        const QString current = node.textContent();
        // The page puts a caret after spaces that now end the line before them: the text before
        // the selection's start is as it was, and the character goes where the selection began.
        if (node == selected.startContainer() && offset < selected.startOffset() && selected.startOffset() <= current.size()
            && QStringView(current).mid(offset, selected.startOffset() - offset).count(QLatin1Char(' ')) == selected.startOffset() - offset)
            offset = selected.startOffset();
        // Spaces the merge left first on the line are skipped by the page's caret: the character
        // goes before them, where the selection began.
        const int lineStart = current.startsWith(QLatin1Char('\n')) ? 1 : 0;
        const VTLDOMElement paragraph = paragraphContainerNodeForNode(node);
        if (offset > lineStart && offset <= current.size() && paragraph && VTLDOMFindFirstTextNodeInContainer(paragraph) == node
            && QStringView(current).mid(lineStart, offset - lineStart).count(QLatin1Char(' ')) == offset - lineStart)
            offset = lineStart;
        node.invoke(QStringLiteral("insertData"), {offset, typed});
    } else {
        const VTLDOMNode added = node.ownerDocument().createTextNode(typed);
        const VTLDOMNode before = node.childAt(offset);
        if (before.isNull())
            node.appendChild(added);
        else
            node.insertBefore(added, before);
        node = added;
        offset = 0;
    }
    view->setSelectedDOMRange(VTLDOMCreateRangeInDocument(node.ownerDocument(), node, offset + 1, node, offset + 1));
    dispatchWebViewDidChange(view);
    return true;
}

bool VTLContentOperationTextEditing::jumpToTextBoxAtModelObjectPath(const VTLModelObjectPathPtr& path, const VTLDOMTextRange& range)
{
    if (m_exiting || !path || path->identifierPath().size() < 2)
        return false;
    // The host that started this operation selects the box and starts a new operation there;
    // deselecting this box finishes this one.
    const auto keep = shared_from_this();
    const TextEditingStreamHandOn handOn(m_changeStream);
    for (const auto& layer : sourceLayers())
        if (auto* host = dynamic_cast<VTLTextEditingHostLayer*>(layer.get()))
            return host->jumpToTextBoxForTextEditing(*this, path, range);
    if (const auto& handler = textEditingJumpHandler())
        return handler(*this, path, range);
    return false;
}

VTLDOMElement VTLContentOperationTextEditing::textContainerNodeForNode(const VTLDOMNode& node) const
{
    if (node.isNull())
        return {};
    const auto containers = affectedTextNodes();
    for (auto it = containers.cbegin(); it != containers.cend(); ++it)
        if (it.value() == node || it.value().contains(node))
            return it.value();
    return {};
}

VTLDOMElement VTLContentOperationTextEditing::paragraphContainerNodeForNode(const VTLDOMNode& node) const
{
    if (!node.isElement() && !node.isTextNode())
        return {};
    VTLDOMElement element = node.isElement() ? VTLDOMElement(node) : node.parentElement();
    while (element) {
        if (element.tagName() == QLatin1String("div") && element.hasAttribute(kTextEditingParagraphAttribute))
            return element;
        element = element.parentElement();
    }
    return {};
}

void VTLContentOperationTextEditing::exitTextEditing()
{
    // The hosts finish this operation through the controller, which may drop its last reference.
    const auto keep = shared_from_this();
    // Finishing closes a pending typing step, whose text may flow the caret on into another box:
    // editing ends all the same.
    m_exiting = true;
    for (const auto& layer : sourceLayers())
        if (auto* host = dynamic_cast<VTLTextEditingHostLayer*>(layer.get()))
            host->endTextEditing();
}

// ---- Editing delegate ------------------------------------------------------------------------------

bool VTLContentOperationTextEditing::webViewShouldInsertText(VTLEditingWebView* webView, const QString& text,
                                                             const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    const TextEditingStepScope step(weak_from_this().lock(), m_editingStepDepth, m_editingStep);
    if (state() != Begun)
        return false;
    takeInSpacesLeftOutOfPlacedSelection();
    updateCoalescedUndoLabelForWebViewInsertAction(action);
    if (!hasPendingTypingStep())
        for (const auto& box : affectedTextBoxes()) {
            m_coalescedTypingTextRange = currentTextRangeForUndoInTextBox(*box);
            m_hasCoalescedTypingTextRange = true;
        }
    if (action == kVTLWebViewInsertActionTyped) {
        m_isTyping = true;
        // A paste's mark lasts until the loop next idles, which keys typed in a quick run may not
        // let it do: a typed key is no paste, and its caret follows what was typed.
        m_isPasting = false;
    } else
        setIsPasting(true);
    // The key handler has just read the selection: its facts are kept.
    VTLEditingWebView* view = operationWebView();
    bool collapsed = !range.isNull() && (view ? view->factsOfRange(range, VTLEditingSelectionFacts::StartText).collapsed
                                               : range.collapsed());
    // A selection of nothing but an empty paragraph's line break and line feed, up to the next
    // paragraph's start (where a caret put after that line feed can land), is the caret in that
    // paragraph: typed over, the key would go into the next paragraph.
    VTLDOMRange emptyParagraphCaret;
    if (!collapsed && !range.isNull() && view && action == kVTLWebViewInsertActionTyped) {
        const VTLDOMElement paragraph = paragraphContainerNodeForNode(range.startContainer());
        if (paragraph && range.startOffset() == 0 && VTLDOMTextContent(paragraph) == QLatin1String("\n")
            && paragraphContainerNodeForNode(range.endContainer()) == paragraph.nextSibling()
            && VTLDOMTextRangeForDOMRangeWithinContainer(range, paragraph.parentNode()).length() <= 1) {
            emptyParagraphCaret = VTLDOMCreateRangeInDocument(view->domDocument(), paragraph, 0, paragraph, 0);
            view->setSelectedDOMRange(emptyParagraphCaret);
            collapsed = true;
        }
    }
    if (!range.isNull() && !collapsed)
        checkAndPushCoalescedUndoTaskImmediately();
    if (action != kVTLWebViewInsertActionTyped)
        return shouldInsertPastedText(operationWebView(), text, range, action);
    // In the chain's last box the model follows every key: a key whose line would leave the frame
    // is then refused alone, never with the keys of the step before it.
    bool inLastBox = false;
    for (const auto& box : affectedTextBoxes())
        inLastBox = inLastBox || !box->successorPath();
    VTLDOMRange keyRange = emptyParagraphCaret ? emptyParagraphCaret : range;
    if (inLastBox && isCoalescingTyping()) {
        // A deletion's step is still only in the page: the model catches up (the pass may refill
        // the element, so the selection is read again).
        const QVariant before = collapsed ? currentDOMTextRange() : QVariant();
        if (!bringModelUpToDateWithTyping()) {
            // The catch-up flowed the caret's text into another box (a deletion let it fit the
            // box before again) and editing went there with the caret: the key is that box's
            // editing's, at the caret placed there, not lost.
            m_isTyping = false;
            VTLWebEditingDelegate* next = webView ? webView->editingDelegate() : nullptr;
            if (next && next != static_cast<VTLWebEditingDelegate*>(this))
                return next->webViewShouldInsertText(webView, text, webView->selectedDOMRange(), action);
            return false;
        }
        keyRange = selectedDOMRange();
        // The step flowed the text at the caret on past the box's end (a word joined with the one
        // after it no longer fits): the key would go into text no box shows, and is refused.
        for (const auto& box : affectedTextBoxes())
            if (before.isValid() && !box->successorPath() && box->containsText()
                && qint64(before.value<VTLDOMTextRange>().location()) > box->textRange().location + box->textRange().length) {
                m_isTyping = false;
                ++m_refusedEditCount;
                beep();
                return false;
            }
    }
    // Its pass has run whole: nothing of it waits in the page.
    if (!collapsed && !range.isNull() && typeOverSelectionAcrossParagraphs(text))
        return false;
    bool insert = true;
    if (!checkTextTypingAllowedForText(text, keyRange)) {
        m_isTyping = false;  // no pass follows to take it
        ++m_refusedEditCount;
        beep();
        insert = false;
    } else if (collapsed && insertTypedTextAtPlacedCaret(text, keyRange)) {
        insert = false;
    } else if (handleTypedText(text, keyRange.isNull() || !collapsed || !(keyRange == range) ? VTLDOMRange() : keyRange)) {
        insert = false;
    }
    // Grouped only when the engine changes the page next: a key the rules put in themselves has
    // had its pass, and a Return after it must find the step closed.
    if (!inLastBox && insert)
        setCoalescingTyping(true);
    return insert;
}

bool VTLContentOperationTextEditing::webViewShouldInsertNode(VTLEditingWebView* webView, const VTLDOMNode& node,
                                                             const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    const TextEditingStepScope step(weak_from_this().lock(), m_editingStepDepth, m_editingStep);
    (void)webView;
    if (state() != Begun)
        return false;
    takeInSpacesLeftOutOfPlacedSelection();
    // The view hands over only cleaned fragments; whatever the hook decides, the raw clipboard or
    // drop never reaches the engine from here.
    return shouldInsertPastedNode(operationWebView(), node, range, action);
}

bool VTLContentOperationTextEditing::webViewShouldDeleteDOMRange(VTLEditingWebView* webView, const VTLDOMRange& range)
{
    const TextEditingStepScope step(weak_from_this().lock(), m_editingStepDepth, m_editingStep);
    if (state() != Begun)
        return false;
    const VTLEditingSelectionFacts current = webView ? webView->selectionFacts() : VTLEditingSelectionFacts();
    if (!current.isNull() && current.collapsed)
        setCoalescingTyping(true);
    return !handleDeleteWhitespaceForDeletedRange(range);
}

bool VTLContentOperationTextEditing::webViewShouldApplyStyle(VTLEditingWebView* webView, const QVariantMap& style,
                                                             const VTLDOMRange& range)
{
    QVariantMap declaration = style;
    return webViewShouldApplyStyle(webView, &declaration, range);
}

bool VTLContentOperationTextEditing::webViewShouldApplyStyle(VTLEditingWebView* webView, QVariantMap* style,
                                                             const VTLDOMRange& range)
{
    const TextEditingStepScope step(weak_from_this().lock(), m_editingStepDepth, m_editingStep);
    (void)webView;
    if (state() != Begun)
        return false;
    if (!range.isNull() && !range.collapsed() && !isObservingAppInteractionEnd()) {
        checkAndPushCoalescedUndoTaskImmediately();
        m_coalescedTypingUndoLabel = QStringLiteral("undoTextBoxEditingOperationChangedStyle");
        pushCoalescedUndoBreakingActionImmediately();
    }
    if (style)
        VTLTextEditingNormalizeStyleColor(*style);
    return true;
}

void VTLTextEditingNormalizeStyleColor(QVariantMap& style)
{
    // One spelling per colour ("#f00", "rgb(255, 0, 0)" and "red" all become "#ff0000"), so equal
    // colours make equal runs; a value that is no colour is left for the engine to refuse.
    const auto found = style.find(QStringLiteral("color"));
    if (found == style.end())
        return;
    const QString css = VTLColor::colorFromCSSRepresentation(found.value().toString().trimmed()).CSSRepresentation();
    if (!css.isEmpty())
        found.value() = css;
}

bool VTLContentOperationTextEditing::webViewDoCommandBySelector(VTLEditingWebView* webView, const QString& selector)
{
    const TextEditingStepScope step(weak_from_this().lock(), m_editingStepDepth, m_editingStep);
    if (state() != Begun)
        return false;
    if (selector == QLatin1String("cancelOperation:")) {
        exitTextEditing();
        return true;
    }
    m_fontOverwriteFormat.reset();
    m_checkForChangeInSelection = false;
    // As a typed key, an edit by a key (Return, Backspace, Delete) is no paste: its caret follows
    // the edit, not the selection before a paste made just before it.
    if (selector.startsWith(QLatin1String("insert")) || selector.startsWith(QLatin1String("delete")))
        m_isPasting = false;
    m_isDoingCommandBySelector = true;
    m_editingMovedOnBeforeCommand = false;
    const auto keep = shared_from_this();
    const bool handled = doCommandBySelector(webView, selector);
    m_isDoingCommandBySelector = false;
    // The typing brought into the model before the command flowed on into another box, and editing
    // went there with the caret: the key is that box's editing's, not lost.
    if (std::exchange(m_editingMovedOnBeforeCommand, false) && state() != Begun && webView) {
        VTLWebEditingDelegate* next = webView->editingDelegate();
        if (next && next != static_cast<VTLWebEditingDelegate*>(this))
            return next->webViewDoCommandBySelector(webView, selector);
    }
    return handled;
}

bool VTLContentOperationTextEditing::webViewShouldChangeSelectedDOMRange(VTLEditingWebView* webView, const VTLDOMRange& current,
                                                                         const VTLDOMRange& proposed, bool stillSelecting)
{
    const TextEditingStepScope step(weak_from_this().lock(), m_editingStepDepth, m_editingStep);
    (void)current, (void)stillSelecting;
    if (state() != Begun)
        return true;
    // A keystroke's selection arrives just before its edit, whose pass into the model reports the
    // selection it ends with: reading the paragraphs now as well would be thrown away.
    const bool passFollows = webView && webView == operationWebView() && webView->isReportingContentChange()
                             && !isCoalescingTyping() && !m_inDidChange;
    if (!passFollows)
        updateSelectedTextRangeAndParagraphsForSelectedDOMRange(proposed);
    if (m_checkForChangeInSelection)
        m_changeInSelection = true;
    // The proposed range is the view's own copy of the selection (a live range like a clone of
    // it): kept as it is, the question costs no call.
    for (const auto& box : affectedTextBoxes())
        m_lastSelectedDOMRanges.insert(box->identifier(), proposed);
    if (!hasPendingTypingStep())
        for (const auto& box : affectedTextBoxes()) {
            m_coalescedTypingTextRange = currentTextRangeForUndoInTextBox(*box);
            m_hasCoalescedTypingTextRange = true;
        }
    return true;
}

void VTLContentOperationTextEditing::webViewDidChangeSelection(VTLEditingWebView* webView)
{
    const TextEditingStepScope step(weak_from_this().lock(), m_editingStepDepth, m_editingStep);
    if (state() != Begun || !webView)
        return;
    if (m_moveSelectionIdx != 0) {
        const VTLDOMRange range = selectedDOMRange();
        if (range && range.startContainer().isTextNode() && m_moveSelectionNode)
            range.setStart(m_moveSelectionNode, m_moveSelectionIdx);
        m_moveSelectionIdx = 0;
        if (range)
            webView->setSelectedDOMRange(range);
    }
    reportMissingFontsOfSelection();
    // An edit's own selection needs no forced redraw: the engine repaints the edited element, and
    // the pass that follows (at once, or when the typing step closes) redraws what it refills.
    if (webView->isReportingContentChange())
        return;
    // With no typing step pending the box holds what the flow laid out, all of which it shows: a
    // scroll the engine made to reveal the caret (a last line a pixel lower than the flow
    // measured) is undone in the same call. A pending step's text may overflow, and the caret in
    // it stays in view.
    const bool toTop = !hasPendingTypingStep();
    for (const VTLDOMElement& container : affectedTextNodes())
        VTLDOMRunOperation(container, "redrawEditBox", {toTop});
}

void VTLContentOperationTextEditing::reportMissingFontsOfSelection()
{
    VTLTextEditingFontItemsTarget* target = VTLTextEditingFontItemsTargetGet();
    if (!target)
        return;
    QVariantMap fontState;
    const VTLRange selected = selectedTextRange();
    if (const auto box = firstActiveTextBox(); box && selected.location != VTLNotFound) {
        const VTLContentTextAsset* asset = box->contentTextAsset();
        const VTLContentTextFormatListPtr list = asset ? asset->textFormatList() : nullptr;
        const qint64 offset = box->containsText() ? box->textRange().location : 0;
        if (list)
            fontState = VTLTextEditingMissingFontStateForRange(*list, {selected.location + offset, selected.length});
    }
    target->updateFontItemsScheduleBeforeNextRunloop(document(), fontState);
}

void VTLContentOperationTextEditing::webViewDidChange(VTLEditingWebView* webView)
{
    const TextEditingStepScope step(weak_from_this().lock(), m_editingStepDepth, m_editingStep);
    if (state() != Begun)
        return;
    dispatchWebViewDidChange(webView);
}

VTLUndoManager* VTLContentOperationTextEditing::undoManagerForWebView(VTLEditingWebView* webView)
{
    (void)webView;
    return m_changeStream.get();
}

// ---- Helpers ---------------------------------------------------------------------------------------

QJsonObject VTLContentOperationTextEditing::serializedTextAssetOfBox(const VTLContentTextBox& box)
{
    const VTLModelObjectPtr asset = box.textAssetObject();
    return asset ? asset->propertyListForPasteboardType(kVTLPasteboardAssetsPBoardType) : QJsonObject();
}

VTLDeferredJsonObject VTLContentOperationTextEditing::deferredSerializedTextAssetOfBox(const VTLContentTextBox& box)
{
    if (const VTLContentTextAsset* text = box.contentTextAsset())
        return text->deferredPropertyListForPasteboardType(kVTLPasteboardAssetsPBoardType);
    return serializedTextAssetOfBox(box);
}

bool VTLContentOperationTextEditing::serializedTextAssetsEqual(const QJsonObject& a, const QJsonObject& b)
{
    const auto& equal = VTLChangeActionGetServices().serializedTextAssetsEqual;
    return equal ? equal(a, b) : a == b;
}

void VTLContentOperationTextEditing::beep()
{
    QApplication::beep();
}

bool VTLContentOperationTextEditing::pushEditingUndoActionToChangeStream(const std::shared_ptr<VTLChangeStream>& stream,
                                                                         const QString& title, VTLContentTextBox& box,
                                                                         const VTLDeferredJsonObject& oldSerializedAsset,
                                                                         const QVariant& oldSelectedRange,
                                                                         const VTLDeferredJsonObject& newSerializedAsset,
                                                                         const QVariant& newSelectedRange)
{
    if (!stream || !stream->shouldRegisterUndo())
        return false;
    if (!oldSerializedAsset.marksDiffer(newSerializedAsset) && serializedTextAssetsEqual(oldSerializedAsset.value(), newSerializedAsset.value()))
        return false;
    const VTLModelObjectPathPtr path = box.modelObjectPath();
    if (!path)
        return false;
    auto operation = std::make_shared<VTLChangeActionChangeTextOperation>(*path, document(), oldSerializedAsset, newSerializedAsset);
    operation->addTraits(kVTLChangeActionOperationTraitContentElement);
    if (m_editingEnabled) {
        operation->addTraits(kVTLChangeActionOperationTraitSecondary);
        operation->setPrevSelectedDOMTextRange(oldSelectedRange);
        operation->setNextSelectedDOMTextRange(newSelectedRange);
    }
    stream->beginActionWithIdentifier(kVTLChangeActionChangeTextOperationCoalescedUndoIdentifier, title);
    stream->appendOperation(operation, kVTLChangeActionChangeTextOperationCoalescedUndoIdentifier);
    stream->commitActionWithIdentifier(kVTLChangeActionChangeTextOperationCoalescedUndoIdentifier);
    return true;
}

VTLDOMTextRange VTLContentOperationTextEditing::currentTextRangeForUndoInTextBox(const VTLContentTextBox& box) const
{
    const VTLDOMRange selection = selectedDOMRange();
    VTLDOMTextRange range = textRangeForUndoInTextBox(box, selection);
    VTLEditingWebView* view = operationWebView();
    // A caret in an empty paragraph reads from the page as standing before the paragraph's line
    // feed, which is also where the paragraph before it ends: it stands after it, where typing
    // goes (and a selection that begins in it begins there). The page is asked only where the
    // chain's text has an empty paragraph at the caret, or while a typing step is pending (the
    // chain's text then lags behind the page's).
    if (range.length() >= 0 && selection) {
        const VTLContentTextAsset* asset = box.contentTextAsset();
        const QString text = asset ? asset->textContent() : QString();
        const qint64 at = qint64(range.location());
        bool emptyParagraph = false;
        if (hasPendingTypingStep()) {
            emptyParagraph = at > 0 && VTLTextEditingSelectionStandsBeforeOwnLineFeed(selection, paragraphContainerNodeForNode(selection.startContainer()));
        } else if (at > 0 && at < text.size() && text.at(int(at)) == QLatin1Char('\n')
                   && (at + 1 == text.size() || text.at(int(at + 1)) == QLatin1Char('\n'))) {
            const VTLDOMElement paragraph = paragraphContainerNodeForNode(selection.startContainer());
            emptyParagraph = paragraph && VTLDOMTextContent(paragraph) == QLatin1String("\n");
        }
        if (emptyParagraph) {
            if (range.length() == 0)
                range.applyDelta(1);
            else
                range.setTextRange(quint64(at + 1), quint64(range.length() - 1));
        }
    }
    if (m_placedCaret < 0 || !view)
        return range;
    const qint64 shift = box.containsText() ? box.textRange().location : 0;
    if (m_placedLength == 0 && range.length() <= 0) {
        // A caret put after the spaces that end the box reads from the page as standing before
        // them; typing goes where it was put (see insertTypedTextAtPlacedCaret).
        const VTLDOMElement container = VTLDOMElementForIdentifier(view->domDocument(), box.containerIdentifier());
        if (placedCaretStandsAfterSpaces(container, qint64(range.location()) - shift))
            return VTLDOMTextRange::textRangeWithNSRange(quint64(m_placedCaret + shift), 0);
        return range;
    }
    if (m_placedLength <= 0 || range.length() <= 0)
        return range;
    range.applyDelta(-shift);
    range = placedSelectionInContainer(VTLDOMElementForIdentifier(view->domDocument(), box.containerIdentifier()), range);
    range.applyDelta(shift);
    return range;
}

VTLDOMTextRange VTLContentOperationTextEditing::textRangeForUndoInTextBox(const VTLContentTextBox& box, const VTLDOMRange& range) const
{
    VTLEditingWebView* view = operationWebView();
    if (!view || range.isNull())
        return {};
    // The selection's facts, when the view keeps them, hold the positions in the box's container.
    const VTLEditingSelectionFacts kept = view->keptSelectionFacts();
    if (!kept.isNull() && kept.range == range && kept.has(VTLEditingSelectionFacts::TextPositions) && !kept.editingHost.isNull()
        && kept.editingHostIdentifier == box.containerIdentifier()) {
        VTLDOMTextRange relative = kept.textRangeInHost;
        if (box.containsText())
            relative.applyDelta(box.textRange().location);
        return relative;
    }
    const VTLDOMElement container = VTLDOMElementForIdentifier(view->domDocument(), box.containerIdentifier());
    if (!container)
        return {};
    VTLDOMTextRange relative = VTLDOMTextRangeForDOMRangeWithinContainer(range, container);
    if (box.containsText())
        relative.applyDelta(box.textRange().location);
    return relative;
}

void VTLContentOperationTextEditing::updateWebViewWithChangedFormats()
{
    refreshTextBoxContentsWithCurrentState();
}

void VTLContentOperationTextEditing::updateTextAssetAndWebViewWhileRecordingUndoActionWithName(const QString& name,
                                                                                                const TextBoxBlock& block)
{
    if (!block)
        return;
    const bool buttonDown = QApplication::mouseButtons() & Qt::LeftButton;
    if (!buttonDown)
        checkAndPushCoalescedUndoTaskImmediately();
    for (const auto& box : affectedTextBoxes()) {
        const VTLModelObjectPtr assetBefore = box->textAssetObject();
        if (buttonDown) {
            m_coalescedTypingUndoLabel = name;
            updateCoalescedUndoTaskToWaitForUserInteractionEndForTextBox(box.get());
            block(*box);
            refreshTextBoxContentsWithCurrentState();
        } else {
            const auto operation = VTLChangeActionChangeTextOperation::operationByRecordingChangeInTextBox(
                box, [&block, this](const VTLModelObjectPtr& target) {
                    if (auto* textBox = dynamic_cast<VTLContentTextBox*>(target.get()))
                        block(*textBox);
                    refreshTextBoxContentsWithCurrentState();
                });
            if (operation && m_changeStream && m_changeStream->shouldRegisterUndo()) {
                m_changeStream->beginActionWithIdentifier(kVTLChangeActionChangeTextOperationCoalescedUndoIdentifier, name);
                m_changeStream->appendOperation(operation, kVTLChangeActionChangeTextOperationCoalescedUndoIdentifier);
                m_changeStream->commitActionWithIdentifier(kVTLChangeActionChangeTextOperationCoalescedUndoIdentifier);
            }
            resetCoalescedUndoBaseState();
            refreshTextBoxContentsWithCurrentState();
        }
        if (box->textAssetObject() != assetBefore)
            refreshSelectedTextRangeAndParagraphs();
        m_lastEditedBox = box;
    }
}
