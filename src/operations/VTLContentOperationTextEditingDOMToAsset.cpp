// The DOM-to-asset pass of the text editing operation: an edited text container is read back into
// the chain's text asset (the DOM wins within the box's range, the rest of the asset is shifted by
// the length change), the chain flows again, the container is refilled from the model and the
// caret is put back, possibly in the next box of the chain.
#include "operations/VTLContentOperationTextEditing.h"
#include "operations/VTLContentOperationTextEditingTypingRules.h"

#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextBoxDOM.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLContentTextFlowMeasure.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatListParsing.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMTextSnapshot.h"
#include "web/VTLEditingWebView.h"

#include <algorithm>

namespace {

const QString kDOMToAssetTextContentKey = QStringLiteral("textContent");
const QString kDOMToAssetFlowWrappedAttribute = QStringLiteral("data-flow-wrapped");
// Elements deeper below a container are read as their text only.
constexpr int kDOMToAssetReadDepth = 512;

// The rectangle of the caret's line: the line box of the selected characters, or of the character
// before a collapsed caret (a collapsed range has no line box of its own).
std::optional<QRectF> domToAssetCaretLineRect(const VTLDOMElement& container, qint64 location, qint64 length)
{
    qint64 start = location;
    qint64 count = length;
    if (count <= 0) {
        if (start <= 0)
            return std::nullopt;
        start -= 1;
        count = 1;
    }
    const VTLDOMRange range = VTLDOMRangeForNSRangeOfTextWithinContainer(container, start, count);
    if (range.isNull())
        return std::nullopt;
    const QList<QRectF> rects = VTLDOMLineBoxRectsForContentsOfDOMRange(range);
    if (rects.isEmpty())
        return std::nullopt;
    return rects.last();
}

// The first text node below a snapshot node, in document order; nullptr when there is none.
const VTLDOMTextSnapshotNode* domToAssetFirstText(const VTLDOMTextSnapshotNode& node)
{
    for (const VTLDOMTextSnapshotNode& child : node.children) {
        if (child.kind == VTLDOMTextSnapshotNode::Text)
            return &child;
        if (const VTLDOMTextSnapshotNode* found = domToAssetFirstText(child))
            return found;
    }
    return nullptr;
}

// Whether a div below `node` lacks the line feed that begins every paragraph (what the
// preprocessing mends), read from one snapshot: the usual keystroke needs no mending, and the
// walk over every div costs several page calls each.
bool domToAssetDivLacksLineFeed(const VTLDOMTextSnapshotNode& node)
{
    for (qsizetype i = 0; i < node.children.size(); ++i) {
        const VTLDOMTextSnapshotNode& child = node.children.at(i);
        if (child.kind != VTLDOMTextSnapshotNode::Element)
            continue;
        const bool continued = i == 0 && child.attributes.contains(kDOMToAssetFlowWrappedAttribute);
        if (child.tagName == QLatin1String("div") && !continued) {
            const VTLDOMTextSnapshotNode* text = domToAssetFirstText(child);
            if (!text || (!text->text.isEmpty() && !text->text.startsWith(QLatin1Char('\n'))))
                return true;
        }
        if (domToAssetDivLacksLineFeed(child))
            return true;
    }
    return false;
}

// Whether stripping empty nodes (VTLDOMStripEmptyNodes) would remove anything below `node`: a node
// without children that is neither text nor a line break (elements flattened for their depth
// count, since what they held is not known).
bool domToAssetHoldsEmptyNode(const VTLDOMTextSnapshotNode& node, int depth = 0)
{
    if (depth >= kDOMToAssetReadDepth - 1)
        return true;
    for (const VTLDOMTextSnapshotNode& child : node.children) {
        if (child.kind == VTLDOMTextSnapshotNode::Text)
            continue;
        if (child.kind == VTLDOMTextSnapshotNode::Other)
            return true;
        if (child.children.isEmpty() ? child.tagName != QLatin1String("br") : domToAssetHoldsEmptyNode(child, depth + 1))
            return true;
    }
    return false;
}

// The empty paragraph of the container whose line feed stands at `lineFeed` in `shown` (the
// container's text); null when that is no empty paragraph's.
VTLDOMElement domToAssetEmptyParagraphAt(const VTLDOMElement& container, const QString& shown, qint64 lineFeed)
{
    if (lineFeed < 0 || lineFeed >= shown.size() || shown.at(int(lineFeed)) != QLatin1Char('\n')
        || (lineFeed + 1 < shown.size() && shown.at(int(lineFeed + 1)) != QLatin1Char('\n')))
        return {};
    // A box that begins inside a paragraph shows that paragraph first, without its line feed.
    const qsizetype index = QStringView(shown).left(lineFeed).count(QLatin1Char('\n')) + (shown.startsWith(QLatin1Char('\n')) ? 0 : 1);
    const QList<VTLDOMElement> paragraphs = container.querySelectorAll(QStringLiteral("div[data-paragraph]"));
    if (index >= paragraphs.size())
        return {};
    const VTLDOMElement paragraph = paragraphs.at(index);
    return VTLDOMTextContent(paragraph) == QStringLiteral("\n") ? paragraph : VTLDOMElement();
}

} // namespace

// Per container identifier, the snapshot its last read-back answered and the version the page
// knows it by: the next read-back of a container where only text changed sends just that text.
struct VTLTextEditingHeldSnapshots
{
    struct Held
    {
        qint64 version = -1;
        VTLDOMTextSnapshot snapshot;
    };
    QHash<QString, Held> containers;
};

namespace {

// The container read in one page call (VTLDOMReadEditedContainer) with what the pass and the
// parser need of it; `held` is the container's snapshot of its last read-back, replaced by this one.
VTLDOMEditedContainerRead domToAssetReadContainer(const VTLDOMElement& container, const VTLDOMRange& selection, bool typing,
                                                  bool keepScroll, const QVariantMap& selectionFacts, bool factsOnlyIfTouched,
                                                  VTLTextEditingHeldSnapshots::Held& held)
{
    VTLDOMEditedContainerReadOptions options;
    options.selectionFactsOnlyIfTouched = factsOnlyIfTouched;
    options.heldSnapshot = held.version >= 0 ? &held.snapshot : nullptr;
    options.heldSnapshotVersion = held.version;
    options.selectionFacts = selectionFacts;
    options.measureOverflow = typing;
    options.measureShownWhole = typing;
    options.keepScrollWhenOverflowing = keepScroll;
    options.hyphenMarkAttribute = VTLContentTextBoxFakeHyphenMarkAttribute();
    options.hyphenAttribute = VTLContentTextBoxSynthesizedHyphenAttribute();
    static const QStringList attributes = VTLContentTextFormatListParsedAttributeNames() + QStringList{kDOMToAssetFlowWrappedAttribute};
    options.attributes = attributes;
    options.styleProperties = VTLContentTextFormatListParsedStyleProperties();
    options.computedFontOfRootOnly = true;
    VTLDOMEditedContainerRead read = VTLDOMReadEditedContainer(container, selection, options, kDOMToAssetReadDepth);
    if (!read.isNull && read.snapshotVersion >= 0)
        held = {read.snapshotVersion, read.snapshot};
    else
        held = {};
    return read;
}

// An edit's new text of the asset, or nothing when the range lies outside the text.
std::optional<QString> domToAssetReplacedText(const QString& text, qint64 location, qint64 length, const QString& replacement)
{
    if (location < 0 || length < 0 || location > text.size() || location + length > text.size())
        return std::nullopt;
    QString result = text;
    result.replace(int(location), int(length), replacement);
    return result;
}

// Markup as the engine serializes it: an attribute without a value reads `name=""` from the page
// and `name` from the model's writer. Inside tags only; text is never touched.
QString domToAssetMarkupForComparison(const QString& markup)
{
    QString out;
    out.reserve(markup.size());
    bool inTag = false;
    for (qsizetype i = 0; i < markup.size(); ++i) {
        const QChar c = markup.at(i);
        if (c == QLatin1Char('<'))
            inTag = true;
        else if (c == QLatin1Char('>'))
            inTag = false;
        else if (inTag && c == QLatin1Char('=') && markup.mid(i, 3) == QLatin1String("=\"\"")) {
            i += 2;
            continue;
        }
        out.append(c);
    }
    return out;
}

// `list` with every paragraph run beginning at a line feed of `text`: a run beginning elsewhere
// joins the paragraph run before it. The page splits a paragraph that runs on past the box's end
// where something is pasted into it; the box's element then ends with the last pasted paragraph,
// and the part no box shows belongs to that paragraph.
VTLContentTextFormatListPtr domToAssetParagraphsFromLineFeeds(const VTLContentTextFormatListPtr& list, const QString& text)
{
    if (!list)
        return list;
    const auto broken = [&text](const VTLContentTextFormatPtr& run) {
        const qint64 start = qint64(run->startIdx());
        return run->formatIsBlockElement() && start > 0 && start < text.size() && text.at(int(start)) != QLatin1Char('\n');
    };
    const VTLContentTextFormatList::FormatArray formats = list->formats();
    if (std::none_of(formats.cbegin(), formats.cend(), broken))
        return list;
    VTLContentTextFormatList::FormatArray out;
    out.reserve(formats.size());
    int lastBlock = -1;
    for (const VTLContentTextFormatPtr& run : formats) {
        if (broken(run) && lastBlock >= 0 && out.at(lastBlock)->endIdx() == run->startIdx()) {
            // The paragraph takes the run's text: an empty one is empty no longer.
            const VTLContentTextFormatPtr& before = out.at(lastBlock);
            QVariantMap attributes = before->formatAttributes();
            attributes.remove(kVTLContentTextFormatParagraphEmpty);
            out[lastBlock] = VTLContentTextFormat::createFast(before->startIdx(), run->endIdx(), attributes);
            continue;
        }
        if (run->formatIsBlockElement())
            lastBlock = int(out.size());
        out.append(run);
    }
    return VTLContentTextFormatList::create(out);
}

} // namespace

bool VTLContentOperationTextEditing::innerTextBoxExceedsFrameBoundsForTextBoxElement(const VTLDOMElement& container) const
{
    // Asked on every keystroke of a typing step: the edit's selection report has answered it for
    // the box holding the caret, unless the page changed since.
    if (const VTLEditingWebView* view = operationWebView()) {
        const VTLEditingSelectionFacts facts = view->keptSelectionFacts();
        if (facts.has(VTLEditingSelectionFacts::HostBoxOverflow) && facts.editingHost && facts.editingHost == container)
            return facts.hostBoxOverflows;
    }
    // Else one page call (three below, taken when it fails). It only reads, so the selection's
    // facts read for the keystroke still serve the next one.
    const QVariant overflows = VTLDOMRunReadingOperation(container, "editBoxOverflows");
    if (overflows.userType() == QMetaType::Bool)
        return overflows.toBool();
    const VTLDOMElement box = container.parentElement();
    if (!box)
        return false;
    QString height = box.styleProperty(QStringLiteral("height")).trimmed();
    if (height.endsWith(QLatin1String("px")))
        height.chop(2);
    bool ok = false;
    const int value = int(height.toDouble(&ok));
    return ok && value >= 1 && value < VTLDOMScrollHeightForElement(box);
}

bool VTLContentOperationTextEditing::isCaretWithRectInsideTextBoxElement(const QRectF& caretRect, const VTLDOMElement& container,
                                                                          const QRectF& boxFrame) const
{
    (void)container;
    // Both rectangles are in viewport coordinates, so the box's scrolling is already in them; half
    // a pixel of slack absorbs the rounding of line boxes.
    return caretRect.top() >= boxFrame.top() - 0.5 && caretRect.bottom() <= boxFrame.bottom() + 0.5;
}

void VTLContentOperationTextEditing::dispatchWebViewDidChange(VTLEditingWebView* webView, bool ignoreCoalescing)
{
    // Closing a typing step can end this operation (editing moves on to the next box of the
    // chain) and release its last owner while this call still runs.
    const auto keep = weak_from_this().lock();
    finishPasteUnderWay();
    keepLineFeedOfEmptiedParagraph();
    const bool waitingForMouseUp = isObservingAppInteractionEnd();
    // A box followed by another in its chain: the boxes after it show what flows out of it (or
    // back into it) with every key, so the model follows each change there; the undo step stays
    // grouped all the same (the pass below moves its end, as in the chain's last box).
    if (!ignoreCoalescing && isCoalescingTyping() && !waitingForMouseUp && state() == Begun) {
        const auto containers = affectedTextNodes();
        for (auto it = containers.cbegin(); it != containers.cend(); ++it)
            // At the box's start the caret may read before the line feed of an empty paragraph
            // the box begins with: a step with a key typed there is read whole when it closes.
            if (const auto box = textBoxForTextNode(it.value()); box && box->successorPath()) {
                m_typedAtBoxStartInStep = m_typedAtBoxStartInStep
                                          || VTLDOMTextRangeForDOMRangeWithinContainer(selectedDOMRange(), it.value()).location() <= 1;
                if (m_typedAtBoxStartInStep)
                    break;
                m_coalescingTyping.store(false);
                break;
            }
    }
    if (!ignoreCoalescing && isCoalescingTyping()) {
        if (m_shouldSubmitUndoImmediatelyAfterWebViewDidChange && !waitingForMouseUp)
            checkAndPushCoalescedUndoTaskImmediately();
        const auto containers = affectedTextNodes();
        for (auto it = containers.cbegin(); it != containers.cend() && state() == Begun; ++it) {
            const auto box = textBoxForTextNode(it.value());
            if (!box)
                continue;
            if (!waitingForMouseUp)
                updateCoalescedUndoTaskForTextBox(box.get());
            if (!innerTextBoxExceedsFrameBoundsForTextBoxElement(it.value()) || !webView)
                continue;
            // The caret line left the box: the step closes now (its closing runs the full pass).
            const QRectF frame = it.value().parentElement().boundingClientRect();
            for (const QRectF& rect : VTLDOMLineBoxRectsForContentsOfDOMRange(webView->selectedDOMRange()))
                if (rect.bottom() > frame.bottom()) {
                    pushCoalescedUndoBreakingActionImmediately();
                    break;
                }
        }
        return;
    }

    // The pass's own DOM work (refill, caret) must not start it again.
    if (m_inDidChange)
        return;
    m_typedAtBoxStartInStep = false;
    if (webView && webView == operationWebView() && state() == Begun) {
        m_inDidChange = true;
        const auto containers = affectedTextNodes();
        for (auto it = containers.cbegin(); it != containers.cend() && state() == Begun; ++it) {
            const auto box = textBoxForTextNode(it.value());
            if (box)
                readContainerIntoModel(*webView, it.value(), *box, ignoreCoalescing);
        }
        m_inDidChange = false;
    }
    if (m_shouldSubmitUndoImmediatelyAfterWebViewDidChange && !waitingForMouseUp && state() == Begun)
        checkAndPushCoalescedUndoTaskImmediately();
    m_changeInSelection = false;
    m_checkForChangeInSelection = false;
}

void VTLContentOperationTextEditing::readContainerIntoModel(VTLEditingWebView& view, const VTLDOMElement& container,
                                                            VTLContentTextBox& box, bool ignoreCoalescing)
{
    VTLContentTextAsset* asset = box.contentTextAsset();
    if (!asset)
        return;
    const qint64 L0 = box.containsText() ? box.textRange().location : 0;
    const qint64 N0 = box.containsText() ? box.textRange().length : 0;
    const VTLDOMRange selection = selectedDOMRange();
    if (isDebuggerEnabled())
        showInDebugger(QStringLiteral("webkit-html"), container.innerHTML());
    const bool typing = m_isTyping;
    m_isTyping = false;
    const std::optional<VTLDOMTextRange> replacedSelection = std::exchange(m_selectionBeforeMeasuredNewLine, std::nullopt);
    // The last box's caret line is measured where the box is scrolled to (see the refusal below).
    const bool measuresCaretLine = typing && !box.successorPath();
    // One page call reads the container and takes the general pass's first steps; the pass below
    // takes them itself only when that call failed, and mends what the snapshot shows amiss.
    // The same call reads the selection's facts as it leaves it, for the paragraphs asked after the
    // re-flow (and it tells whether the selection is still the one reported).
    // The edit's selection check has usually read them already: they still stand when the call
    // leaves the container and the selection as they were, and are not asked again.
    constexpr int readFactsParts = kEditingSelectionFactsOfAnEdit;
    const VTLEditingSelectionFacts checked = view.keptSelectionFacts();
    const bool checkedStand = selection && !checked.isNull() && checked.has(readFactsParts) && checked.range == selection;
    const quint64 checkedMoves = view.selectionMoveCount();
    if (!m_heldSnapshots)
        m_heldSnapshots = std::make_shared<VTLTextEditingHeldSnapshots>();
    const VTLDOMEditedContainerRead read =
        domToAssetReadContainer(container, selection, typing, measuresCaretLine,
                                selection ? view.selectionFactsRequest(readFactsParts) : QVariantMap(), checkedStand,
                                m_heldSnapshots->containers[box.containerIdentifier()]);
    VTLEditingSelectionFacts readFacts;
    if (!read.isNull && checkedStand && read.untouched) {
        readFacts = checked;
        view.keepSelectionFactsUnmovedSince(checked, checkedMoves);
    } else if (!read.isNull) {
        readFacts = view.takeSelectionFactsAnswer(read.selectionFacts, readFactsParts);
    }
    const quint64 readFactsMoves = view.selectionMoveCount();
    VTLDOMTextRange textRange = VTLDOMTextRange::textRangeWithNSRange(quint64(N0), 0);
    if (selection)
        textRange = read.isNull ? VTLDOMTextRangeForDOMRangeWithinContainer(selection, container) : read.textRange;
    const bool overflow = typing && (read.isNull ? innerTextBoxExceedsFrameBoundsForTextBoxElement(container) : read.overflows);
    if (!isObservingAppInteractionEnd() && !ignoreCoalescing)
        updateCoalescedUndoTaskForTextBox(&box);

    if (read.isNull) {
        VTLDOMNormalize(container, selection);
        if (selection)
            view.setSelectedDOMRange(selection);
    }
    // The usual keystroke: nothing to mend, and the read snapshot is what the parser reads (it holds
    // the container's computed font alone, which is all the parser reads when it is known).
    const VTLDOMTextSnapshotNode* snapshot = !read.isNull && !domToAssetDivLacksLineFeed(read.snapshot.root)
                                                     && VTLContentTextFormatListContainerFontIsKnown(read.snapshot.root)
                                                 ? &read.snapshot.root
                                                 : nullptr;
    const bool mended = !snapshot && preprocessElementForParsing(container, &view, selection, textRange);

    const qint64 r = qint64(textRange.location());
    const qint64 k = std::max<qint64>(0, textRange.length());
    const QString X = snapshot ? snapshot->textContent() : VTLDOMTextContent(container);
    const qint64 D = qint64(X.size()) - N0;
    const qint64 E = L0 + r - D;

    // In an empty paragraph the caret stands after the paragraph's line feed, though the page
    // reads it before the line feed when that follows the caret (after the line break); read
    // before the model's update refills the element.
    bool caretBeforeOwnLineFeed = false;
    // Whether the reading itself stands there too (a line feed mended in before the caret's
    // paragraph's line break already moved it on).
    bool caretReadBeforeOwnLineFeed = false;
    if (k == 0 && selection && r < X.size() && X.at(int(r)) == QLatin1Char('\n')) {
        const VTLDOMElement paragraph = paragraphContainerNodeForNode(selection.startContainer());
        caretBeforeOwnLineFeed = VTLTextEditingSelectionStandsBeforeOwnLineFeed(selection, paragraph);
        VTLDOMTextPosition start;
        caretReadBeforeOwnLineFeed = caretBeforeOwnLineFeed
                                     && (!mended || (VTLDOMNodeStartTextIndexAbsoluteWithinContainer(paragraph, container, &start)
                                                     && qint64(start.textIndex) == r));
    }
    qint64 caretEnd = L0 + r + (caretReadBeforeOwnLineFeed ? 1 : 0);
    // A new line typed at a caret goes on from where that caret stood: in an empty paragraph
    // the engine may put the new paragraph before the caret's own and the caret into it.
    if (replacedSelection && replacedSelection->length() <= 0 && k == 0 && D == 1)
        caretEnd = qint64(replacedSelection->location()) + 1;
    // Refusal: the last box of the chain overflows and the caret's line is no longer visible in
    // it; the user would type into hidden text. (Within the box the caret line decides, wherever
    // the caret stands.)
    bool refused = false;
    if (overflow && !box.successorPath()) {
        const std::optional<QRectF> caretLine = domToAssetCaretLineRect(container, r, k);
        const QRectF frame = container.parentElement().boundingClientRect();
        refused = !caretLine || !isCaretWithRectInsideTextBoxElement(*caretLine, container, frame);
    }
    // Spaces typed where the last box's shown text ends, the text after them hidden: the page shows
    // no change, yet the saved text would take them (as no-break spaces, and the space already
    // there with them). Refused as a key whose line left the box is.
    const auto isSpace = [](QChar c) { return c == QLatin1Char(' ') || c == QChar(0x00A0); };
    if (!refused && typing && !box.successorPath() && k == 0 && D > 0 && r >= D && r <= X.size()
        && std::all_of(X.begin() + (r - D), X.begin() + r, isSpace)) {
        qint64 next = r;
        while (next < X.size() && isSpace(X.at(int(next))))
            ++next;
        if (next == X.size()) {
            // Nothing but spaces up to the box's end: hidden text follows in the boxes' text.
            refused = VTLTextEditingTextHiddenAfterBox(VTLRange{L0, N0}, asset->textContent());
        } else if (overflow) {
            // The box's element runs on past its frame: the next word is hidden there.
            const std::optional<QRectF> nextLine = domToAssetCaretLineRect(container, next + 1, 0);
            refused = nextLine && !isCaretWithRectInsideTextBoxElement(*nextLine, container,
                                                                        container.parentElement().boundingClientRect());
        }
    }

    const QString oldText = asset->textContent();
    const VTLContentTextFormatListPtr oldList = asset->textFormatList();
    std::optional<QString> newText = refused ? std::nullopt : domToAssetReplacedText(oldText, L0, N0, X);
    if (!refused && !newText)
        refused = true;  // the box's range no longer lies in its text: nothing sensible to write
    // Typed characters that the box's element still shows whole: the flow moves the box's break
    // with them instead of laying the box out again (noted while the model still holds the text
    // before them).
    if (!refused && typing && read.shownWhole && !read.isNull && k == 0 && D > 0 && r >= D && r <= X.size()
        && QStringView(X).left(r - D) == QStringView(oldText).mid(L0, r - D)
        && QStringView(X).mid(r) == QStringView(oldText).mid(L0 + r - D, N0 - (r - D)))
        VTLContentTextFlowNoteInsertionShownInPlace(box, r - D, D);

    if (!refused) {
        VTLContentTextFormatListPtr parsed;
        if (snapshot) {
            const auto document = [&view] { return view.domDocument(); };
            parsed = VTLContentTextFormatListForContainerSnapshotAskingDocument(*snapshot, document, quint64(L0), m_fontOverwriteFormat);
        } else {
            parsed = VTLContentTextFormatList::listForContainerElement(container, view.domDocument(), quint64(L0), m_fontOverwriteFormat);
        }
        if (parsed) {
            for (const VTLTextLinkMatch& match : VTLTextLinkMatchesInString(X))
                box.setLinkURL(match.url, VTLRange{match.location + L0, match.length}, parsed.get(), true);
            if (isDebuggerEnabled())
                showInDebugger(QStringLiteral("extracted-fmt"), parsed->fullHumanReadableDescriptionWithTextContent(&X));
        }
        const VTLContentTextFormatListPtr current = asset->textFormatList();
        VTLContentTextFormatListPtr merged = current;
        if (current && parsed) {
            // The parsed runs replace the box's range: only the runs after it move, by the whole
            // length change (a typing step may have changed the text on both sides of the caret).
            const VTLContentTextFormatListPtr shifted = current->updatedListForInsertionOfRangeWithIndex(L0 + N0, D);
            merged = domToAssetParagraphsFromLineFeeds((shifted ? shifted : current)->mergedListWithList(*parsed, VTLRange{L0, N0}, D, true),
                                                       *newText);
        }
        const VTLModelObjectPtr withText = asset->assetByUpdatingValue(*newText, kDOMToAssetTextContentKey);
        VTLContentTextAsset* textAsset = VTLContentTextAssetFromObject(withText);
        const VTLModelObjectPtr updated =
            (textAsset && merged) ? textAsset->assetByUpdatingValue(VTLVariantFromObject(merged), kVTLAssetTextFormatListKey) : withText;
        box.willUpdateLinkKeys();
        if (updated && updated != box.textAssetObject())
            box.assignAsset(updated);
        box.didUpdateLinkKeys();
        box.setTextRange(VTLRange{L0, qint64(X.size())});
        m_lastEditedBox = std::dynamic_pointer_cast<VTLContentTextBox>(box.shared_from_this());
    }

    if (read.isNull || !read.scrolledBack)
        container.parentElement().setProperty(QStringLiteral("scrollTop"), 0);
    bool refilled = reflowTextWhileEditingTextBox(box);

    // Typed into the chain's last box, the text moved the caret past the box's end, into text
    // that no box shows (a word that no longer fits on the last line): the key is refused whole.
    // The caret line measured in the page cannot tell, since the page scrolls it into view.
    bool refusedPastEnd = false;
    if (!refused && typing && k == 0 && D > 0 && !box.successorPath() && box.containsText()
        && caretEnd > box.textRange().location + box.textRange().length) {
        if (VTLContentTextAsset* now = box.contentTextAsset()) {
            const VTLModelObjectPtr withText = now->assetByUpdatingValue(oldText, kDOMToAssetTextContentKey);
            VTLContentTextAsset* textAsset = VTLContentTextAssetFromObject(withText);
            const VTLModelObjectPtr restored =
                (textAsset && oldList) ? textAsset->assetByUpdatingValue(VTLVariantFromObject(oldList), kVTLAssetTextFormatListKey) : withText;
            box.willUpdateLinkKeys();
            if (restored && restored != box.textAssetObject())
                box.assignAsset(restored);
            box.didUpdateLinkKeys();
            box.setTextRange(VTLRange{L0, N0});
            refilled = reflowTextWhileEditingTextBox(box) || refilled;
            refused = true;
            refusedPastEnd = true;
        }
    }

    if (refused) {
        ++m_refusedEditCount;
        VTLDOMStripEmptyNodes(container);
        // The caret goes back where the refused edit began; a selection it replaced comes back whole.
        // (Refused for standing past the box's end, it stands where that was measured from.)
        const qint64 at = std::clamp<qint64>((refusedPastEnd ? caretEnd - L0 : r) - std::max<qint64>(D, 0), 0, N0);
        setUserSelectionFromTextBox(box, replacedSelection ? *replacedSelection : VTLDOMTextRange::textRangeWithNSRange(quint64(L0 + at), 0), container);
        refreshSelectedTextRangeAndParagraphs();
        beep();
        return;
    }

    const qint64 location = box.containsText() ? box.textRange().location : 0;  // after the re-flow
    const qint64 length = box.containsText() ? box.textRange().length : 0;
    const QString text = box.contentTextAsset() ? box.contentTextAsset()->textContent() : QString();
    // A Return at the box's end whose new paragraph starts the next box: the caret goes there,
    // after its line feed. An empty new paragraph is a line of this box: the caret stays in it.
    const qint64 after = L0 + r;
    const bool bump = !m_changeInSelection && r == length && D == 1 && E >= 0 && text.size() > E
                      && text.at(int(E)) == QLatin1Char('\n') && after < text.size() && text.at(int(after)) != QLatin1Char('\n');
    // The caret counts from where the container's text began (the text before it is unchanged):
    // the re-flow may have moved this box's start, and the typed words stay where they are.
    // A key typed into an empty paragraph, the step before a key read first, or a deletion that
    // emptied the caret's paragraph: the caret read before the paragraph's line feed stands
    // after it, and placed anew (the box refilled) it stays in that paragraph instead of going
    // to the end of the one before, where the next key would land.
    const bool emptiedNow = D < 0 && L0 + r + 1 < oldText.size() && oldText.at(int(L0 + r)) == QLatin1Char('\n')
                            && oldText.at(int(L0 + r + 1)) != QLatin1Char('\n');
    const qint64 ownLineFeed = (typing || m_catchingUpWithTyping || emptiedNow) && caretReadBeforeOwnLineFeed ? 1 : 0;
    VTLDOMTextRange caret = VTLDOMTextRange::textRangeWithNSRange(quint64(L0 + r + (bump ? 1 : 0) + ownLineFeed), quint64(k));
    if (m_isPasting && m_hasCoalescedTypingTextRange) {
        const VTLModelObjectPathPtr holder = VTLContentTextBoxIdentifierForInsertionAtIndex(box, caret.location());
        const VTLModelObjectPathPtr own = box.modelObjectPath();
        if (holder && own && holder->identifierPath() != own->identifierPath())
            caret = m_coalescedTypingTextRange;
    }
    // Text typed or deleted so that the caret's paragraph flowed back into the box before (it fits
    // there now; a Backspace in a word that had wrapped on into this box): the box begins with the
    // next paragraph's line feed at the caret, which is no place in this box. The caret stays
    // after the text it stood after, at the end of the box before.
    // (A caret in an empty paragraph the box begins with reads there too, and stays.)
    if (D != 0 && k == 0 && !caretBeforeOwnLineFeed && box.predecessorPath() && box.containsText() && qint64(caret.location()) == location
        && location < text.size() && text.at(int(location)) == QLatin1Char('\n')) {
        jumpToTextBoxAtModelObjectPath(box.predecessorPath(), caret);
        if (state() != Begun)
            return;
    }
    // Neither mended nor refilled, the element still holds the nodes the engine typed into, and
    // its selection (put back after normalizing) stands where the model's caret goes.
    const bool domShowsCaret = !mended && !refilled && selection && caret.location() == quint64(r + location + ownLineFeed)
                               && caret.length() == quint64(k);
    setUserSelectionFromTextBox(box, caret, container, domShowsCaret);
    if (state() != Begun)
        return;  // editing moved on to another box
    // The text position after an empty paragraph's line feed is also where the next paragraph
    // begins: the caret is put into the empty paragraph itself, where the page keeps it.
    if (ownLineFeed && !domShowsCaret && box.containsText()) {
        const qint64 at = box.textRange().location;
        const VTLDOMElement paragraph =
            domToAssetEmptyParagraphAt(container, text.mid(int(at), int(box.textRange().length)), qint64(caret.location()) - 1 - at);
        if (paragraph)
            view.setSelectedDOMRange(VTLDOMCreateRangeInDocument(view.domDocument(), paragraph, 0, paragraph, 0));
    }
    // The element as read held no empty node and is still what was read: nothing to strip.
    if (mended || refilled || !snapshot || domToAssetHoldsEmptyNode(*snapshot))
        VTLDOMStripEmptyNodes(container);
    else if (domShowsCaret)
        // Nor has the selection moved since (the view knows): its facts as read still hold; only
        // the last line's hyphen came in, after every text.
        view.keepSelectionFactsUnmovedSince(readFacts, readFactsMoves);
    refreshSelectedTextRangeAndParagraphs();
    if (isDebuggerEnabled()) {
        showInDebugger(QStringLiteral("generated-html"), container.innerHTML());
        if (VTLContentTextAsset* now = box.contentTextAsset())
            if (const VTLContentTextFormatListPtr list = now->textFormatList()) {
                const QString full = now->textContent();
                showInDebugger(QStringLiteral("full-fmt"), list->fullHumanReadableDescriptionWithTextContent(&full));
            }
    }
}

bool VTLContentOperationTextEditing::preprocessElementForParsing(const VTLDOMElement& container, VTLEditingWebView* webView,
                                                                 const VTLDOMRange& selectedDOMRange, VTLDOMTextRange& textRange)
{
    VTLContentTextBoxStripFakeHyphensFromTextBoxElement(container);
    const VTLDOMTextSnapshot snapshot =
        VTLDOMTextSnapshotOfElement(container, {kDOMToAssetFlowWrappedAttribute}, {}, false);
    if (!snapshot.isNull && !domToAssetDivLacksLineFeed(snapshot.root))
        return false;
    bool mended = false;
    const VTLDOMDocument document = container.ownerDocument();
    const VTLDOMNode caretNode = selectedDOMRange ? selectedDOMRange.startContainer() : VTLDOMNode();
    for (const VTLDOMElement& div : container.querySelectorAll(QStringLiteral("div"))) {
        if (div.hasAttribute(kDOMToAssetFlowWrappedAttribute) && div.parentNode().firstChild() == div)
            continue;
        const VTLDOMNode firstText = VTLDOMFindFirstTextNodeInContainer(div);
        const bool caretInside = caretNode && (caretNode == div || div.contains(caretNode));
        if (firstText) {
            const QString text = firstText.nodeValue();
            if (text.isEmpty() || text.startsWith(QLatin1Char('\n')))
                continue;
            // Typed over an empty paragraph's line break, the engine leaves the line feed written
            // after that break behind the text: it is the paragraph's own, not a second one.
            const VTLDOMNode lastText = VTLDOMFindLastTextNodeInContainer(div);
            const QString last = lastText ? lastText.nodeValue() : QString();
            if (lastText && last.endsWith(QLatin1Char('\n')) && VTLDOMTextContent(div).count(QLatin1Char('\n')) == 1) {
                if (last.size() == 1)
                    VTLDOMRemoveNode(lastText);
                else
                    VTLDOMTextReplaceText(lastText, last.chopped(1));
            }
            // Every paragraph begins with its line feed; the caret moves with the text after it.
            VTLDOMTextPosition before;
            const bool known = VTLDOMNodeStartTextIndexAbsoluteWithinContainer(firstText, container, &before);
            if (caretInside || (known && before.textIndex < textRange.location()))
                textRange.applyDelta(1);
            firstText.parentNode().insertBefore(document.createTextNode(QStringLiteral("\n")), firstText);
            mended = true;
            VTLDOMNormalize(container, selectedDOMRange);
            if (webView && selectedDOMRange)
                webView->setSelectedDOMRange(selectedDOMRange);
        } else {
            const VTLDOMNode innermost = VTLDOMFindInnermostNodeWithinNode(div);
            const VTLDOMNode parent = innermost && innermost != div ? innermost.parentNode() : VTLDOMNode(div);
            if (!parent)
                continue;
            // The caret moves with the text after the line feed: an empty paragraph the engine
            // put before the caret's (Return at a paragraph's start) moves it on too.
            VTLDOMTextPosition before;
            const bool known = VTLDOMNodeStartTextIndexAbsoluteWithinContainer(div, container, &before);
            parent.insertBefore(document.createTextNode(QStringLiteral("\n")), parent.firstChild());
            mended = true;
            if (caretInside || (caretNode && caretNode == div.nextSibling()) || (known && before.textIndex < textRange.location()))
                textRange.applyDelta(1);
        }
    }
    return mended;
}

void VTLContentOperationTextEditing::refreshTextBoxContentsWithCurrentState()
{
    VTLEditingWebView* view = operationWebView();
    if (!view || m_inDidChange)
        return;
    m_inDidChange = true;
    const auto keep = shared_from_this();
    const auto containers = affectedTextNodes();
    for (auto it = containers.cbegin(); it != containers.cend() && state() == Begun; ++it) {
        const auto box = textBoxForTextNode(it.value());
        if (!box)
            continue;
        const VTLDOMRange selection = selectedDOMRange();
        VTLDOMTextRange range = selection ? VTLDOMTextRangeForDOMRangeWithinContainer(selection, it.value())
                                          : VTLDOMTextRange::textRangeWithNSRange(0, 0);
        VTLDOMNormalize(it.value(), selection);
        if (selection)
            view->setSelectedDOMRange(selection);
        if (box->containsText())
            range.applyDelta(box->textRange().location);
        reflowTextWhileEditingTextBox(*box);
        setUserSelectionFromTextBox(*box, range, it.value());
        if (state() != Begun)
            break;
        VTLDOMStripEmptyNodes(it.value());
        refreshSelectedTextRangeAndParagraphs();
        if (isDebuggerEnabled())
            showInDebugger(QStringLiteral("generated-html"), it.value().innerHTML());
    }
    m_inDidChange = false;
}

bool VTLContentOperationTextEditing::reflowTextWhileEditingTextBox(VTLContentTextBox& box)
{
    VTLContentTextBoxUpdateBoxTextRangesDuringEditingOfBox(box, box.textAssetObject());
    // The flow announced the boxes' changes: a page may have emitted one again.
    ++m_editingStep;
    return refillBoxAfterReflow(box);
}

bool VTLContentOperationTextEditing::refillBoxAfterReflow(VTLContentTextBox& box, bool stale)
{
    bool refilled = false;
    const auto containers = affectedTextNodes();
    for (auto it = containers.cbegin(); it != containers.cend(); ++it) {
        // The box's own container (a box element holds its container as a child).
        if (it.key() != box.containerIdentifier())
            continue;
        // The usual keystroke leaves the DOM exactly as the model would write it: refilling would
        // rebuild the same nodes and put the caret back (several milliseconds per key). Only the
        // last line's synthesized hyphen, stripped before parsing, goes back.
        if (!stale && domToAssetMarkupForComparison(box.currentHTMLContentWithAttributes({}))
                          == domToAssetMarkupForComparison(it.value().innerHTML())) {
            VTLContentTextAddLastLineFakeHyphenToTextBoxElement(box, it.value());
        } else {
            box.fillDOMNodeWithTextContent(it.value(), {});
            refilled = true;
        }
    }
    return refilled;
}
