// Editing commands: the command table, the deletions across boxes (on the chain's text) and the
// paragraph merges (on the container's DOM).
#include "operations/VTLContentOperationTextEditingCommands.h"

#include "operations/VTLContentOperationTextEditing.h"
#include "operations/VTLContentOperationTextEditingDebugger.h"
#include "operations/VTLContentOperationTextEditingOperationHost.h"
#include "operations/VTLContentOperationTextEditingTypingRules.h"

#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextHTMLEditorSpitter.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"

#include <tuple>

namespace {

VTLDOMRange commandsCollapsedRange(const VTLDOMNode& node, qint64 offset)
{
    return VTLDOMCreateRangeInDocument(node.ownerDocument(), node, int(offset), node, int(offset));
}

bool commandsIsBrElement(const VTLDOMNode& node)
{
    return node.isElement() && VTLDOMTagNameForElement(node) == QStringLiteral("br");
}

// The paragraph's first text node loses its leading line feed (a node of just the line feed goes).
void commandsDropLeadingNewline(const VTLDOMElement& paragraph)
{
    const VTLDOMNode first = VTLDOMFindFirstTextNodeInContainer(paragraph);
    if (first.isNull())
        return;
    const QString text = first.textContent();
    if (!text.startsWith(QLatin1Char('\n')))
        return;
    if (text.size() > 1) {
        VTLDOMTextReplaceText(first, text.mid(1));
        return;
    }
    VTLDOMRemoveNode(first);
    // An empty paragraph keeps its height with a line break; merged, the break has no use.
    if (paragraph.childNodeCount() == 1 && commandsIsBrElement(paragraph.firstChild()))
        VTLDOMElementRemoveAllChildren(paragraph);
}

QString commandsDebuggerHTML(const VTLDOMElement& container)
{
    return container.innerHTML();
}

void commandsShowInDebugger(const VTLDOMElement& container)
{
    VTLContentOperationTextEditingDebugger& debugger = VTLContentOperationTextEditingDebugger::sharedDebugger();
    if (!debugger.enabled())
        return;
    const QString html = commandsDebuggerHTML(container);
    debugger.setHTMLForKey(html, kVTLContentOperationTextEditingDebugViewWebkitHTMLKey);
    debugger.setHTMLForKey(html, kVTLContentOperationTextEditingDebugViewGeneratedHTMLKey);
}

struct CommandsBoxState
{
    VTLDOMElement container;
    VTLTextEditingBoxState box;
    QString text;  // the chain's text
    VTLContentTextFormatListPtr list;
    VTLDOMRange selection;
    qint64 r = 0, k = 0;  // the selection within the container
    qint64 L = 0, N = 0;  // the box's range
};

// Deletes the character at `index` of the chain's text and puts the caret at `caret` (absolute).
bool commandsDeleteChainCharacter(VTLTextEditingHost& host, const CommandsBoxState& state, qint64 index,
                                  const VTLRange& caret)
{
    const VTLTextEditingChainText changed = VTLTextEditingChainTextByDeletingCharacter(state.text, state.list, index);
    if (!changed.ok) {
        host.textEditingBeep();
        return true;
    }
    host.textEditingAssignText(state.container, changed.text, changed.list);
    host.textEditingReflowBox(state.container);
    // A caret where the box now begins, before the line feed of its first paragraph (an empty
    // paragraph went there), is no place in this box: it stands at the end of the box before.
    VTLTextEditingBoxState now;
    if (caret.length == 0 && host.textEditingBoxState(state.container, &now) && now.predecessorPath
        && now.textRange.location == caret.location && caret.location < now.chainText.size()
        && now.chainText.at(int(caret.location)) == QLatin1Char('\n')
        && host.textEditingJumpToTextBox(now.predecessorPath, caret))
        return true;
    host.textEditingSetUserSelection(state.container, caret);
    commandsShowInDebugger(state.container);
    return true;
}

// Whether `text` holds only ordinary spaces from `from` on (and at least one).
bool commandsOnlySpacesFrom(const QString& text, qint64 from)
{
    if (from < 0 || from >= text.size())
        return false;
    for (qint64 i = from; i < text.size(); ++i)
        if (text.at(int(i)) != QLatin1Char(' '))
            return false;
    return true;
}

// Over a selection that ends before the spaces that end the box, the engine drops those spaces
// with the selection as invisible: the selection goes here, in place, the spaces stay. True when
// it did.
bool commandsDeleteSelectionBeforeEndingSpaces(VTLTextEditingHost& host, const VTLDOMElement& container)
{
    const VTLDOMRange selection = host.textEditingSelectedDOMRange();
    const VTLDOMTextRange t = VTLDOMTextRangeForDOMRangeWithinContainer(selection, container);
    const VTLDOMNode node = selection ? selection.startContainer() : VTLDOMNode();
    if (!(t.length() > 0 && node.isTextNode() && selection.endContainer() == node
          && commandsOnlySpacesFrom(VTLDOMTextContent(container), qint64(t.location()) + t.length())))
        return false;
    const qint64 at = selection.startOffset();
    node.invoke(QStringLiteral("deleteData"), {at, selection.endOffset() - at});
    // A space left just before them would fold into them on the page (the caret after it reading
    // before it): it stays visible as a no-break space.
    const QString text = node.textContent();
    if (at > 0 && at < text.size() && text.at(int(at - 1)) == QLatin1Char(' ') && text.at(int(at)) == QLatin1Char(' '))
        node.invoke(QStringLiteral("replaceData"), {at - 1, 1, QString(QChar(0x00A0))});
    host.textEditingSelectDOMRange(commandsCollapsedRange(node, at), kVTLTextEditingSelectionAffinityDownstream);
    return true;
}

// Over a selection that begins a paragraph (just after its line feed), the engine's new line leaves
// the caret in the empty paragraph it makes before: the selection goes here first, in place, and
// the engine breaks the paragraph at a caret at its start, which stays with the text after it.
void commandsDeleteSelectionFromParagraphStart(VTLTextEditingHost& host)
{
    const VTLDOMRange selection = host.textEditingSelectedDOMRange();
    const VTLDOMNode node = selection ? selection.startContainer() : VTLDOMNode();
    if (selection.isNull() || selection.collapsed() || !node.isTextNode() || !(selection.endContainer() == node) || selection.startOffset() != 1
        || !node.textContent().startsWith(QLatin1Char('\n')))
        return;
    const VTLTextEditingDeletion deletion =
        VTLTextEditingTextWithDeletedRange(node.textContent(), 1, qint64(selection.endOffset()) - 1);
    if (!deletion.handled)
        return;
    VTLDOMTextReplaceText(node, deletion.text);
    host.textEditingSelectDOMRange(commandsCollapsedRange(node, 1), kVTLTextEditingSelectionAffinityDownstream);
}

// Deleting the character just before the spaces that end a box (the space its last line broke
// at) or a container: the engine drops those spaces with it as invisible, which joins the box's
// last word with the next box's first. The character goes here, the spaces stay. Only a plain
// character after a visible one or a space: whatever else the engine's rules decide. A plain
// space before it would fold into them on the page: it stays visible as a no-break space.
bool commandsDeleteBeforeEndingSpaces(VTLTextEditingHost& host, const CommandsBoxState& st, bool backward)
{
    constexpr qint64 kMostEndingSpaces = 8;
    const VTLDOMNode node = st.selection.startContainer();
    if (st.k != 0 || node.isNull() || !node.isTextNode() || !(st.selection.endContainer() == node)
        || !(VTLDOMFindLastTextNodeInContainer(st.container) == node))
        return false;
    QString text = node.textContent();
    const qint64 at = qint64(st.selection.startOffset()) - (backward ? 1 : 0);
    if (at < 1 || at + 1 >= text.size() || text.size() - (at + 1) > kMostEndingSpaces)
        return false;
    const QChar deleted = text.at(int(at));
    const QChar before = text.at(int(at - 1));
    const bool spaceBefore = before == QLatin1Char(' ') || before == QChar(0x00A0);
    if (!VTLTextEditingIsVisibleCharacter(deleted) || deleted.isSurrogate() || deleted.isMark()
        || !(VTLTextEditingIsVisibleCharacter(before) || spaceBefore))
        return false;
    for (qint64 i = at + 1; i < text.size(); ++i)
        if (text.at(int(i)) != QLatin1Char(' '))
            return false;
    text.remove(int(at), 1);
    if (before == QLatin1Char(' '))
        text[int(at - 1)] = QChar(0x00A0);
    VTLDOMTextReplaceText(node, text);
    host.textEditingSelectDOMRange(commandsCollapsedRange(node, at), kVTLTextEditingSelectionAffinityDownstream);
    host.textEditingSetCoalescingTyping(true);
    host.textEditingDispatchDidChange();
    commandsShowInDebugger(st.container);
    return true;
}

} // namespace

bool VTLTextEditingIsParagraphElement(const VTLDOMNode& node)
{
    return VTLDOMNodeIsDivNode(node) && VTLDOMAttributeExistsForDomElement(node, kVTLContentTextFormatHTMLEditorPlayoutBlockParagraphAttr);
}

VTLDOMElement VTLTextEditingParagraphContainerForNode(const VTLDOMNode& node)
{
    if (!node.isElement() && !node.isTextNode())
        return {};
    if (VTLTextEditingIsParagraphElement(node))
        return VTLDOMElement(node);
    return VTLDOMFindParentElementMatchingBlock(node, [](const VTLDOMElement& e) { return VTLTextEditingIsParagraphElement(e); });
}

VTLTextEditingChainText VTLTextEditingChainTextByDeletingCharacter(const QString& text,
                                                                   const VTLContentTextFormatListPtr& list, qint64 index)
{
    VTLTextEditingChainText result;
    // The chain's first line feed opens its first paragraph and never goes.
    if (index <= 0 || index >= text.size() || !list)
        return result;
    const bool lineFeed = text.at(int(index)) == QLatin1Char('\n');
    result.ok = true;
    result.text = text;
    result.text.remove(int(index), 1);
    // The runs lose the character [index, index + 1); a paragraph run that started with it now
    // starts where the one before ends, and the two become one with the first one's attributes.
    VTLContentTextFormatListPtr shifted = list->updatedListForInsertionOfRangeWithIndex(index + 1, -1, false);
    // An empty paragraph's run goes with its line feed: nothing joins (the run starting at the
    // index afterwards is the next paragraph's, which keeps its own line feed).
    bool emptyParagraph = false;
    if (lineFeed)
        for (const VTLContentTextFormatPtr& run : list->formats())
            if (run->formatAttributes().contains(kVTLContentTextFormatParagraphWrapped) && run->startIdx() == quint64(index)
                && run->endIdx() == quint64(index + 1))
                emptyParagraph = true;
    if (lineFeed && !emptyParagraph) {
        VTLContentTextFormatList::FormatArray formats = shifted->formats();
        int before = -1, after = -1;
        for (int i = 0; i < formats.size(); ++i) {
            const VTLContentTextFormatPtr& run = formats.at(i);
            if (!run->formatAttributes().contains(kVTLContentTextFormatParagraphWrapped))
                continue;
            if (run->endIdx() == quint64(index) && run->startIdx() < quint64(index))
                before = i;
            else if (run->startIdx() == quint64(index) && after < 0)
                after = i;
        }
        if (before >= 0 && after >= 0) {
            // An empty paragraph before takes the next one's text: it is empty no longer.
            const VTLContentTextFormatPtr& first = formats.at(before);
            QVariantMap attributes = first->formatAttributes();
            if (formats.at(after)->endIdx() > formats.at(after)->startIdx())
                attributes.remove(kVTLContentTextFormatParagraphEmpty);
            formats[before] = VTLContentTextFormat::createFast(first->startIdx(), formats.at(after)->endIdx(), attributes);
            formats.removeAt(after);
            shifted = VTLContentTextFormatList::create(formats);
            shifted->sortFormatsByStartIndex();
        }
    }
    result.list = shifted;
    return result;
}

VTLContentTextFormatListPtr VTLTextEditingListWithFontSize(const VTLContentTextFormatListPtr& list, qint64 start,
                                                           qint64 end, double size)
{
    if (!list || start < 0 || end <= start || !(size > 0))
        return list;
    VTLContentTextFormatListPtr copy = list->copy();
    copy->insertFormat(VTLContentTextFormat::createFast(quint64(start), quint64(end), {{kVTLContentTextFormatFontSize, size}}));
    copy->collapsedList();
    return copy;
}

void VTLTextEditingMergeParagraphs(VTLTextEditingHost& host, const VTLDOMElement& target, const VTLDOMElement& source,
                                   VTLTextEditingSelectionAffinity affinity, bool insideCommand)
{
    if (target.isNull() || source.isNull() || target == source)
        return;
    VTLDOMRange caret;
    const QString targetText = VTLDOMTextContent(target);
    if (targetText == QStringLiteral("\n") || targetText.isEmpty()) {
        // An empty paragraph before (or one a deletion emptied of its line feed, where a caret
        // would stand on a text node that normalizing removes): it goes, the source stays as it is.
        VTLDOMRemoveNode(target);
        caret = commandsCollapsedRange(source, 0);
    } else if (!VTLDOMNodeContainsTextNode(source) || VTLDOMTextContent(source) == QStringLiteral("\n")) {
        // An emptied paragraph (its line feed, or only the line break that kept its height, left):
        // it goes whole, and the caret stands at the end of the paragraph before. Merged, its line
        // break would stay as an empty line with the caret after it.
        VTLDOMRemoveNode(source);
        const VTLDOMNode targetLast = VTLDOMFindLastTextNodeInContainer(target);
        // Spaces ending the paragraph before (where a box's last line once broke) are not shown,
        // and the page cannot put the caret after them: they stay visible as no-break spaces.
        if (!targetLast.isNull()) {
            const QString text = targetLast.textContent();
            qsizetype from = text.size();
            while (from > 0 && text.at(from - 1) == QLatin1Char(' '))
                --from;
            if (from < text.size())
                VTLDOMTextReplaceText(targetLast, text.left(from) + QString(text.size() - from, QChar(0x00A0)));
        }
        caret = targetLast.isNull() ? commandsCollapsedRange(target, target.childNodeCount())
                                    : commandsCollapsedRange(targetLast, targetLast.textContent().size());
    } else {
        commandsDropLeadingNewline(source);
        VTLDOMNode targetLast = VTLDOMFindLastTextNodeInContainer(target);
        if (!targetLast.isNull()) {
            const QString text = targetLast.textContent();
            if (text.endsWith(QLatin1Char('\n')) && text.size() > 1) {
                VTLDOMTextReplaceText(targetLast, text.chopped(1));
            } else if (text == QStringLiteral("\n") && target.childNodeCount() > 1) {
                VTLDOMRemoveNode(targetLast);
                if (target.childNodeCount() == 1 && commandsIsBrElement(target.firstChild()))
                    VTLDOMElementRemoveAllChildren(target);
                targetLast = {};
            }
        }
        // A line break that only kept the target's height goes once text follows it.
        if (target.childNodeCount() > 0 && commandsIsBrElement(target.lastChild()) && VTLDOMNodeContainsTextNode(source))
            VTLDOMRemoveNode(target.lastChild());
        const VTLDOMNode sourceFirstText = VTLDOMFindFirstTextNodeInContainer(source);
        VTLDOMAppendAllChildrenOfNodeToNode(target, source);
        VTLDOMRemoveNode(source);
        if (!sourceFirstText.isNull()) {
            if (!targetLast.isNull() && target.contains(targetLast)) {
                caret = commandsCollapsedRange(targetLast, targetLast.textContent().size());
            } else {
                VTLDOMNode outer = VTLDOMFindOutermostNodeWithMultipleChildrenFromNode(sourceFirstText);
                caret = commandsCollapsedRange(outer.isNull() ? sourceFirstText : outer, 0);
            }
        } else {
            const VTLDOMNode last = target.lastChild();
            if (last.isTextNode()) {
                caret = commandsCollapsedRange(last, last.textContent().size());
            } else if (const VTLDOMNode inner = VTLDOMFindFirstTextNodeInContainer(last); last.isElement() && !inner.isNull()) {
                caret = commandsCollapsedRange(inner, inner.textContent().size());
            } else {
                caret = commandsCollapsedRange(target, target.childNodeCount());
            }
        }
    }
    host.textEditingSelectDOMRange(caret, affinity);
    if (insideCommand)
        host.textEditingDispatchDidChange();
}

void VTLTextEditingDeleteAcrossParagraphs(VTLTextEditingHost& host, const VTLDOMElement& p1, const VTLDOMElement& p2,
                                          const VTLDOMRange& range, bool insideCommand)
{
    if (p1.isNull() || p2.isNull() || range.isNull())
        return;
    VTLDOMElement first = p1, last = p2;
    VTLTextEditingSelectionAffinity affinity = kVTLTextEditingSelectionAffinityDownstream;
    const VTLDOMNode parent = p1.parentNode();
    if (p1.parentNode() == p2.parentNode() && VTLDOMIndexOfChild(parent, p2) < VTLDOMIndexOfChild(parent, p1)) {
        std::swap(first, last);
        affinity = kVTLTextEditingSelectionAffinityUpstream;
    }
    const VTLDOMNode startNode = range.startContainer();
    const VTLDOMNode endNode = range.endContainer();
    const int startOffset = range.startOffset();
    const int endOffset = range.endOffset();
    // Which nodes the range covers is decided before any text changes.
    QList<VTLDOMNode> covered;
    for (const VTLDOMElement& paragraph : {first, last})
        VTLDOMPerformBlockOnChildrenWithRecursion(paragraph, true, [&](const VTLDOMNode& node, bool*) {
            if (!(node == startNode) && !(node == endNode) && !node.contains(startNode) && !node.contains(endNode)
                && VTLDOMRangeContainsNode(range, node))
                covered.append(node);
        });
    if (startNode.isTextNode())
        VTLDOMTextReplaceText(startNode, startNode.textContent().left(startOffset));
    if (endNode.isTextNode())
        VTLDOMTextReplaceText(endNode, endNode.textContent().mid(endOffset));
    for (const VTLDOMNode& node : std::as_const(covered))
        if (node.parentNode())
            VTLDOMRemoveNode(node);
    // Whole paragraphs between the two go.
    for (VTLDOMNode between = first.nextSibling(); !between.isNull() && !(between == last);) {
        const VTLDOMNode next = between.nextSibling();
        VTLDOMRemoveNode(between);
        between = next;
    }
    const VTLDOMNode headLast = VTLDOMFindLastTextNodeInContainer(first);
    host.textEditingSelectDOMRange(headLast.isNull() ? commandsCollapsedRange(first, 0)
                                                     : commandsCollapsedRange(headLast, headLast.textContent().size()),
                                   affinity);
    VTLTextEditingMergeParagraphs(host, first, last, affinity, insideCommand);
}

namespace {

// The paragraph whose beginning a collapsed selection stands at, and the paragraph before it
// (null when the selection stands elsewhere). In an empty paragraph the caret may stand in its
// line feed's text as well.
std::pair<VTLDOMElement, VTLDOMElement> commandsParagraphsAtBeginning(const VTLDOMRange& s)
{
    const VTLDOMNode node = s.startContainer();
    if (node.isNull() || !(s.endContainer() == node))
        return {};
    // A selection begun after a paragraph's line feed holds that paragraph's first characters:
    // deleting it takes them, and the paragraphs stay apart.
    if (node.isTextNode() && s.startOffset() == 1 && !s.collapsed())
        return {};
    VTLDOMElement paragraph;
    if (VTLTextEditingIsParagraphElement(node)) {
        if (VTLDOMRangeBeginsAtBeginOfContainer(VTLDOMElement(node), s))
            paragraph = VTLDOMElement(node);
    } else if (node.isTextNode() && s.startOffset() <= 1 && node.textContent() == QStringLiteral("\n")) {
        const VTLDOMElement holder = VTLTextEditingParagraphContainerForNode(node);
        if (holder && VTLDOMTextContent(holder) == QStringLiteral("\n"))
            paragraph = holder;
    } else if (node.isTextNode() && s.startOffset() <= 1 && node.textContent().startsWith(QLatin1Char('\n'))) {
        // Just after the line feed that opens a paragraph with text: the paragraphs merge here, not
        // in the engine, which drops the space a wrapped line ends with (the box's last space).
        const VTLDOMElement holder = VTLTextEditingParagraphContainerForNode(node);
        if (holder && VTLDOMFindFirstTextNodeInContainer(holder) == node)
            paragraph = holder;
    }
    if (paragraph.isNull())
        return {};
    const VTLDOMNode previous = VTLDOMFindPreviousSiblingOfNode(paragraph);
    if (!VTLTextEditingIsParagraphElement(previous))
        return {};
    return {paragraph, VTLDOMElement(previous)};
}

// The paragraph whose end a collapsed selection stands at, and the paragraph after it (null when
// the selection stands elsewhere).
std::pair<VTLDOMElement, VTLDOMElement> commandsParagraphsAtEnd(const VTLDOMRange& s)
{
    const VTLDOMNode node = s.startContainer();
    if (node.isNull() || !(s.endContainer() == node) || s.startOffset() != s.endOffset())
        return {};
    const VTLDOMElement paragraph = VTLTextEditingParagraphContainerForNode(node);
    if (paragraph.isNull() || !VTLDOMRangeEndsAtEndOfContainer(paragraph, s))
        return {};
    const VTLDOMNode next = VTLDOMFindNextSiblingOfNode(paragraph);
    if (!VTLTextEditingIsParagraphElement(next))
        return {};
    return {paragraph, VTLDOMElement(next)};
}

} // namespace

bool VTLTextEditingHandleDeleteBackwardIfParagraphBeginning(VTLTextEditingHost& host, bool insideCommand)
{
    auto [paragraph, previous] = commandsParagraphsAtBeginning(host.textEditingSelectedDOMRange());
    if (paragraph.isNull())
        return false;
    if (insideCommand) {
        host.textEditingBreakTypingStep();
        // Closing the typing step brings the page's text into the model and may fill the element
        // again: the paragraphs are found again where the caret now stands.
        std::tie(paragraph, previous) = commandsParagraphsAtBeginning(host.textEditingSelectedDOMRange());
        if (paragraph.isNull())
            return false;
    }
    VTLTextEditingMergeParagraphs(host, previous, paragraph, kVTLTextEditingSelectionAffinityUpstream, insideCommand);
    return true;
}

bool VTLTextEditingHandleDeleteForwardIfParagraphEnd(VTLTextEditingHost& host, bool insideCommand)
{
    auto [paragraph, next] = commandsParagraphsAtEnd(host.textEditingSelectedDOMRange());
    if (paragraph.isNull())
        return false;
    if (insideCommand) {
        host.textEditingBreakTypingStep();
        // Closing the typing step may fill the element again (see the backward case).
        std::tie(paragraph, next) = commandsParagraphsAtEnd(host.textEditingSelectedDOMRange());
        if (paragraph.isNull())
            return false;
    }
    VTLTextEditingMergeParagraphs(host, paragraph, next, kVTLTextEditingSelectionAffinityDownstream, insideCommand);
    return true;
}

bool VTLTextEditingHandleDeleteIfMultiParagraphSelection(VTLTextEditingHost& host, const VTLDOMRange& s, bool insideCommand)
{
    if (s.isNull() || s.startContainer() == s.endContainer())
        return false;
    const QString ancestorIdentifier = VTLDOMIdentifierForDomElement(VTLDOMRangeCommonAncestor(s));
    bool withinOneBox = false;
    for (const VTLDOMElement& container : host.textEditingContainers())
        withinOneBox = withinOneBox || (!ancestorIdentifier.isEmpty() && container.identifier() == ancestorIdentifier);
    if (!withinOneBox)
        return false;
    const VTLDOMElement first = VTLTextEditingParagraphContainerForNode(s.startContainer());
    VTLDOMElement last = VTLTextEditingParagraphContainerForNode(s.endContainer());
    if (first.isNull() || last.isNull() || first == last)
        return false;
    VTLDOMRange range = s;
    if (VTLDOMRangeBeginsAtBeginOfContainer(last, commandsCollapsedRange(s.endContainer(), s.endOffset()))) {
        // Ending where a paragraph begins, before its line feed: that paragraph is not part of
        // the selection, which ends with the paragraph before it.
        const VTLDOMNode previous = VTLDOMFindPreviousSiblingOfNode(last);
        if (!VTLTextEditingIsParagraphElement(previous))
            return false;
        last = VTLDOMElement(previous);
        range = s.cloneRange();
        range.setEnd(last, last.childNodeCount());
        if (first == last) {
            // Within one paragraph: deleted in place, as the engine would without the boundary.
            range.invoke(QStringLiteral("deleteContents"));
            host.textEditingSelectDOMRange(commandsCollapsedRange(s.startContainer(), s.startOffset()),
                                           kVTLTextEditingSelectionAffinityDownstream);
            if (insideCommand)
                host.textEditingDispatchDidChange();
            return true;
        }
    }
    if (insideCommand)
        host.textEditingBreakTypingStep();
    VTLTextEditingDeleteAcrossParagraphs(host, first, last, range, insideCommand);
    return true;
}

bool VTLTextEditingDoCommandBySelector(VTLTextEditingHost& host, const QString& selector)
{
    host.textEditingSetFontOverwriteFormat(nullptr);
    if (selector == QStringLiteral("changeColor:")) {
        if (host.textEditingColorBelongsToInspector())
            return true;
        host.textEditingTypingStepWaitsForColorChange();
        return false;
    }
    if (selector == QStringLiteral("cancelOperation:")) {
        host.textEditingExit();
        return true;
    }
    // Commands that decide by the box's range or the chain's text at a box edge.
    const bool readsModelAtEdges = selector == QStringLiteral("deleteBackward:") || selector == QStringLiteral("deleteForward:")
                                   || selector == QStringLiteral("moveRight:") || selector == QStringLiteral("moveDown:")
                                   || selector == QStringLiteral("scrollToEndOfDocument:")
                                   || selector == QStringLiteral("scrollPageDown:");
    bool result = false;
    for (const VTLDOMElement& container : host.textEditingContainers()) {
        CommandsBoxState st;
        st.container = container;
        VTLRange range;
        const auto read = [&] {
            if (!host.textEditingBoxState(container, &st.box))
                return false;
            st.text = st.box.chainText;
            st.list = st.box.list;
            st.selection = host.textEditingSelectedDOMRange();
            const VTLDOMTextRange t = VTLDOMTextRangeForDOMRangeWithinContainer(st.selection, container);
            st.r = qint64(t.location());
            st.k = qMax<qint64>(0, t.length());
            range = st.box.textRange;
            st.L = range.location == VTLNotFound ? 0 : range.location;
            st.N = range.location == VTLNotFound ? 0 : range.length;
            return true;
        };
        if (!read())
            continue;
        // At an edge, text typed into the page but not yet into the model would be decided on
        // (and written over) with the model's older text and range. The end is where the page's
        // text ends, which deletions still only in the page leave short of the model's range.
        const auto atEnd = [&] { return st.r + st.k >= st.N - 1 || st.r + st.k >= qint64(VTLDOMTextContent(container).size()) - 1; };
        if (readsModelAtEdges && ((st.r <= 1 && st.k == 0) || atEnd())) {
            if (!host.textEditingBringModelUpToDate())
                return true;
            if (!read())
                continue;
        }
        const qint64 E = st.L + st.N;
        const qint64 X = st.text.size();
        bool handled = false;

        if (selector == QStringLiteral("insertNewline:")) {
            host.textEditingBreakTypingStepForNewline();
            // The engine then breaks the paragraph at the caret as it does before those spaces.
            if (!commandsDeleteSelectionBeforeEndingSpaces(host, container)) {
                commandsDeleteSelectionFromParagraphStart(host);
                // A selection ending where a paragraph begins ends with the paragraph before (as
                // for a deletion): the engine would join the two before breaking.
                const VTLDOMRange selection = host.textEditingSelectedDOMRange();
                const VTLDOMElement last = selection && !selection.collapsed() ? VTLTextEditingParagraphContainerForNode(selection.endContainer()) : VTLDOMElement();
                if (last && last != VTLTextEditingParagraphContainerForNode(selection.startContainer())
                    && VTLDOMRangeBeginsAtBeginOfContainer(last, commandsCollapsedRange(selection.endContainer(), selection.endOffset())))
                    VTLTextEditingHandleDeleteIfMultiParagraphSelection(host, selection, false);
            }
        } else if ((selector == QStringLiteral("deleteBackward:") || selector == QStringLiteral("deleteForward:"))
                   && commandsDeleteSelectionBeforeEndingSpaces(host, container)) {
            host.textEditingDispatchDidChange();
            handled = true;
        } else if (selector == QStringLiteral("moveLeft:") || selector == QStringLiteral("moveUp:")) {
            if (st.r == 0)
                handled = host.textEditingJumpToTextBox(st.box.predecessorPath, VTLMakeRange(st.L, 0));
        } else if (selector == QStringLiteral("moveRight:") || selector == QStringLiteral("moveDown:")) {
            const VTLDOMNode node = st.selection.startContainer();
            const bool atEnd = st.r + st.k >= st.N
                               || (node == st.selection.endContainer() && VTLDOMNodeIsEmptyForVTLDOMRangePositioningPurposes(node)
                                   && st.r + st.k >= st.N - 1);
            if (E < X && atEnd)
                handled = host.textEditingJumpToTextBox(st.box.successorPath, VTLMakeRange(E, 0));
        } else if (selector == QStringLiteral("scrollToBeginningOfDocument:") || selector == QStringLiteral("scrollPageUp:")) {
            if (!host.textEditingJumpToTextBox(st.box.predecessorPath, VTLMakeRange(st.L, 0)))
                host.textEditingBeep();
            handled = true;
        } else if (selector == QStringLiteral("scrollToEndOfDocument:") || selector == QStringLiteral("scrollPageDown:")) {
            if (E < X) {
                if (!host.textEditingJumpToTextBox(st.box.successorPath, VTLMakeRange(E, 0)))
                    host.textEditingBeep();
                handled = true;
            }
        } else if (selector == QStringLiteral("changeFont:")) {
            host.textEditingRefreshInspectorFontItems();
            const QString face = host.textEditingFontPanelFace();
            if (!face.isEmpty() && st.k > 0)
                host.textEditingSetFontOverwriteFormat(
                    VTLContentTextFormat::createFast(quint64(st.r), quint64(st.r + st.k), {{kVTLContentTextFormatFontFace, face}}));
        } else if (selector == QStringLiteral("changeAttributes:")) {
            const double size = host.textEditingFontPanelSize();
            if (size > 0 && st.k > 0) {
                host.textEditingRecordStyleChange([&] {
                    // Closing the typing step may have brought typed text into the model: the
                    // chain is read again, else the change would put the older text back.
                    VTLTextEditingBoxState now;
                    if (!host.textEditingBoxState(container, &now))
                        return;
                    const qint64 L = now.textRange.location == VTLNotFound ? 0 : now.textRange.location;
                    const VTLContentTextFormatListPtr list =
                        VTLTextEditingListWithFontSize(now.list, L + st.r, L + st.r + st.k, size);
                    host.textEditingAssignText(container, now.chainText, list);
                    host.textEditingReflowBox(container);
                    VTLContentOperationTextEditingDebugger& debugger = VTLContentOperationTextEditingDebugger::sharedDebugger();
                    if (debugger.enabled() && list) {
                        debugger.setStringForKey(QStringLiteral(""), kVTLContentOperationTextEditingDebugViewExtractedFmtKey);
                        debugger.setStringForKey(list->fullHumanReadableDescriptionWithTextContent(&now.chainText),
                                                 kVTLContentOperationTextEditingDebugViewFullFmtKey);
                    }
                });
            }
            handled = true;
        } else if (selector == QStringLiteral("deleteBackward:")) {
            bool toParagraphRules = true;
            // The box's start: before or after the line feed of the paragraph the box begins with
            // (the caret may stand on either side of it).
            const bool afterBoxLineFeed = st.r == 1 && st.k == 0 && st.L > 0 && st.L < X && st.text.at(int(st.L)) == QLatin1Char('\n')
                                          && VTLDOMTextContent(container).startsWith(QLatin1Char('\n'));
            // After the space that ends the chain's last box, between its last word and a word no
            // box shows: deleting it joins the two, which then flow on past the box's end with the
            // caret. Refused, as Delete before that space is.
            const auto joining = [&st](qint64 at) { return st.text.at(int(at)) != QLatin1Char(' ') && st.text.at(int(at)) != QLatin1Char('\n'); };
            if (!st.box.successorPath && st.k == 0 && st.N > 0 && E >= 2 && E < X && host.textEditingPlacedCaret(container, st.r) >= st.N
                && st.text.at(int(E - 1)) == QLatin1Char(' ') && joining(E - 2) && joining(E)) {
                host.textEditingBeep();
                handled = true;
            } else if ((st.r == 0 && st.k == 0) || afterBoxLineFeed) {
                toParagraphRules = false;
                if (range.location == VTLNotFound || st.L == 0) {
                    const VTLDOMNode start = st.selection.startContainer();
                    if (start.parentNode() == container && VTLDOMIndexOfChild(container, start) > 0) {
                        toParagraphRules = true;
                    } else {
                        host.textEditingBeep();
                        handled = true;
                    }
                } else {
                    // The paragraph's line feed goes (the paragraphs merge), else the character
                    // before the box: the previous box's last.
                    const qint64 index = st.L < X && st.text.at(int(st.L)) == QLatin1Char('\n') ? st.L : st.L - 1;
                    handled = commandsDeleteChainCharacter(host, st, index, VTLMakeRange(index, 0));
                }
            }
            if (toParagraphRules && !handled)
                handled = commandsDeleteBeforeEndingSpaces(host, st, true) || VTLTextEditingHandleDeleteBackwardIfParagraphBeginning(host, true)
                          || VTLTextEditingHandleDeleteIfMultiParagraphSelection(host, st.selection, true);
        } else if (selector == QStringLiteral("deleteForward:")) {
            // In an empty paragraph that ends the box the page's caret reads before its line feed,
            // yet stands at the box's end: what follows is the next box's.
            const VTLDOMNode at = st.selection.startContainer();
            const VTLDOMElement holder = at.isNull() ? VTLDOMElement() : VTLTextEditingParagraphContainerForNode(at);
            const bool inEndingEmptyParagraph = st.k == 0 && st.N > 0 && st.r == st.N - 1 && E <= X
                                                && st.text.at(int(E - 1)) == QLatin1Char('\n') && holder
                                                && VTLDOMTextContent(holder) == QStringLiteral("\n");
            // A caret put after the spaces that end the box stands at its end.
            const qint64 r = st.k == 0 ? host.textEditingPlacedCaret(container, st.r) : st.r;
            if (st.k == 0 && (r >= st.N || inEndingEmptyParagraph)) {
                if (!st.box.successorPath || E >= X) {
                    host.textEditingBeep();
                    handled = true;
                } else {
                    handled = commandsDeleteChainCharacter(host, st, E, VTLMakeRange(E, 0));
                }
            } else if (st.k == 0 && E < X && commandsOnlySpacesFrom(VTLDOMTextContent(container), st.r)) {
                // Before the spaces that end the box: the engine sees nothing to delete there (they
                // are not shown); the space after the caret goes, in the chain's text. In the
                // chain's last box it would join the last word with text no box shows, taking the
                // caret there: refused, as a key is.
                if (st.box.successorPath) {
                    handled = commandsDeleteChainCharacter(host, st, st.L + st.r, VTLMakeRange(st.L + st.r, 0));
                } else {
                    host.textEditingBeep();
                    handled = true;
                }
            } else {
                handled = commandsDeleteBeforeEndingSpaces(host, st, false) || VTLTextEditingHandleDeleteForwardIfParagraphEnd(host, true)
                          || VTLTextEditingHandleDeleteIfMultiParagraphSelection(host, st.selection, true);
            }
        }
        if (handled)
            commandsShowInDebugger(container);
        result = handled;
    }
    return result;
}

// ---- The operation's hooks

bool VTLContentOperationTextEditing::doCommandBySelector(VTLEditingWebView* webView, const QString& selector)
{
    (void)webView;
    if (selector.startsWith(QLatin1String("delete")) || selector.startsWith(QLatin1String("insert")))
        takeInSpacesLeftOutOfPlacedSelection();
    // In the chain's last box a new line is measured as a typed key is, at once: where its line
    // would leave the frame it is refused whole, never later with the keys after it.
    if (selector == QLatin1String("insertNewline:") || selector == QLatin1String("insertLineBreak:")) {
        bool inLastBox = false;
        for (const auto& box : affectedTextBoxes())
            inLastBox = inLastBox || !box->successorPath();
        if (inLastBox) {
            // A pending step (a deletion, say) is read first: measured with the new line, the two
            // would cancel out and a line leaving the frame would pass.
            if (!bringModelUpToDateWithTyping())
                return true;
            m_isTyping = true;
            // The caret or selection before the new line: where a refused one puts it back, and
            // where the new line's caret goes on from.
            const QVariant before = currentDOMTextRange();
            if (before.isValid() && before.value<VTLDOMTextRange>().length() >= 0)
                m_selectionBeforeMeasuredNewLine = before.value<VTLDOMTextRange>();
        }
    }
    VTLTextEditingOperationHost host(*this);
    const bool handled = VTLTextEditingDoCommandBySelector(host, selector);
    // Done here, its pass (if any) has run: the selection is no later edit's to put back.
    if (handled)
        m_selectionBeforeMeasuredNewLine.reset();
    m_engineDeletes = !handled && state() == Begun && selector.startsWith(QLatin1String("delete"));
    return handled;
}

void VTLContentOperationTextEditing::keepLineFeedOfEmptiedParagraph()
{
    if (!std::exchange(m_engineDeletes, false))
        return;
    const VTLDOMRange selection = selectedDOMRange();
    const VTLDOMNode node = selection ? selection.startContainer() : VTLDOMNode();
    const VTLDOMElement paragraph = node.isNull() ? VTLDOMElement() : VTLTextEditingParagraphContainerForNode(node);
    // A paragraph that goes on from the box before has no line feed of its own here.
    if (paragraph.isNull() || paragraph.hasAttribute(QStringLiteral("data-flow-wrapped")) || !VTLDOMTextContent(paragraph).isEmpty()
        || paragraph.querySelectorAll(QStringLiteral("br")).isEmpty())
        return;
    VTLDOMAppendNode(paragraph, VTLDOMCreateTextElementInDocument(paragraph.ownerDocument(), QStringLiteral("\n")));
}

void VTLContentOperationTextEditing::performDeleteForCurrentDOMRange()
{
    performDeleteForDOMRange(selectedDOMRange());
}

void VTLContentOperationTextEditing::performDeleteForDOMRange(const VTLDOMRange& range)
{
    VTLTextEditingOperationHost host(*this);
    VTLTextEditingPerformDeleteForDOMRange(host, range);
}
