// Typing rules: the white-space arithmetic works on plain strings; the DOM side reads the text
// node at the caret, writes the result back and places the caret.
#include "operations/VTLContentOperationTextEditingTypingRules.h"

#include "operations/VTLContentOperationTextEditing.h"
#include "operations/VTLContentOperationTextEditingCommands.h"
#include "operations/VTLContentOperationTextEditingOperationHost.h"

#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMHTMLString.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"

namespace {

const QChar kTypingRulesNoBreakSpace(0x00A0);
// How far before a text node's end the caret may stand for its trailing spaces to be read.
constexpr int kTypingRulesTrailingSpaceRead = 8;

bool typingRulesOnlySpacesOrNoBreakSpaces(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c != QLatin1Char(' ') && c != kTypingRulesNoBreakSpace)
            return false;
    return true;
}

bool typingRulesOnlyOrdinarySpaces(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c != QLatin1Char(' '))
            return false;
    return true;
}

bool typingRulesIsLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029);
}

// Only spaces and no-break spaces between the leading line feed and `end`.
bool typingRulesOnlySpacesAfterLeadingNewline(const QString& text, qint64 end)
{
    if (!text.startsWith(QLatin1Char('\n')) || end < 1 || end > text.size())
        return false;
    for (qint64 i = 1; i < end; ++i)
        if (text.at(int(i)) != QLatin1Char(' ') && text.at(int(i)) != kTypingRulesNoBreakSpace)
            return false;
    return true;
}

bool typingRulesIsBlank(const QString& text)
{
    return text.trimmed().isEmpty() && !text.contains(kTypingRulesNoBreakSpace);
}

// The first character of the first non-empty text node after `node` in document order, within
// the container (null when none).
QChar typingRulesFollowingCharacter(const VTLDOMNode& node, const VTLDOMNode& container)
{
    VTLDOMNode next = VTLDOMFindFirstTextNodeAfterNode(node);
    for (int guard = 0; !next.isNull() && guard < 10000; ++guard) {
        if (!container.isNull() && !container.contains(next))
            return {};
        const QString text = next.textContent();
        if (!text.isEmpty())
            return text.at(0);
        next = VTLDOMFindFirstTextNodeAfterNode(next);
    }
    return {};
}

VTLDOMElement typingRulesContainerOfNode(const VTLTextEditingHost& host, const VTLDOMNode& node)
{
    for (const VTLDOMElement& container : host.textEditingContainers())
        if (container == node || container.contains(node))
            return container;
    return {};
}

// What the rules read of a range, in one call (none for the selection the view has just read).
VTLEditingSelectionFacts typingRulesFactsOfRange(const VTLTextEditingHost& host, const VTLDOMRange& range)
{
    if (range.isNull())
        return {};
    VTLEditingWebView* view = host.textEditingWebView();
    const int parts = VTLEditingSelectionFacts::StartText;
    return view ? view->factsOfRange(range, parts) : VTLEditingSelectionFactsOfRange({}, range, parts);
}

VTLDOMRange typingRulesCollapsedRange(const VTLDOMNode& node, qint64 offset)
{
    return VTLDOMCreateRangeInDocument(node.ownerDocument(), node, int(offset), node, int(offset));
}

} // namespace

bool VTLTextEditingIsTypedWhitespace(QChar character)
{
    return character.category() == QChar::Separator_Space || character == QLatin1Char('\t');
}

bool VTLTextEditingIsVisibleCharacter(QChar character)
{
    return !character.isNull() && !character.isSpace() && !VTLTextEditingIsTypedWhitespace(character)
           && !typingRulesIsLineBreak(character);
}

bool VTLTextEditingTextHiddenAfterBox(const VTLRange& boxRange, const QString& chainText)
{
    if (boxRange.location == VTLNotFound || boxRange.location < 0 || boxRange.length < 0)
        return false;
    const qint64 end = boxRange.location + boxRange.length;
    if (end >= chainText.size())
        return false;
    return !chainText.mid(int(end)).trimmed().isEmpty();
}

bool VTLTextEditingTypedTextTakesWhitespaceRule(const QString& typed, bool inTextNode, const QString& text, qint64 offset)
{
    if (typed.size() != 1)
        return false;
    const QChar c = typed.at(0);
    if (VTLTextEditingIsTypedWhitespace(c))
        return true;
    return inTextNode && !typingRulesIsLineBreak(c) && typingRulesOnlySpacesAfterLeadingNewline(text, offset);
}

VTLTextEditingTextEdit VTLTextEditingTextWithTypedCharacter(const QString& text, qint64 offset, QChar character,
                                                            bool skipLeadingNewline, QChar following)
{
    const qint64 at = qBound<qint64>(0, offset, text.size());
    VTLTextEditingTextEdit edit;
    if (!VTLTextEditingIsTypedWhitespace(character)) {
        // Characters are inserted as typed; only white space is rewritten.
        edit.text = text;
        edit.text.insert(int(at), character);
        edit.caret = at + 1;
        return edit;
    }
    if (at <= 1 && text == QStringLiteral("\n")) {
        // An empty paragraph: the space goes after its line feed, which stays first.
        edit.text = QStringLiteral("\n") + kTypingRulesNoBreakSpace;
        edit.caret = 2;
        return edit;
    }
    // Never before a paragraph's leading line feed.
    const qint64 insertAt = (at == 0 && text.startsWith(QLatin1Char('\n'))) ? 1 : at;
    const VTLRange run = VTLTextWhitespaceRangeAroundIndex(text, insertAt, skipLeadingNewline);
    bool betweenVisible = false;
    if (run.length == 0) {
        const QChar before = run.location > 0 ? text.at(int(run.location - 1)) : QChar();
        const qint64 after = run.location + run.length;
        const QChar next = after < text.size() ? text.at(int(after)) : following;
        betweenVisible = VTLTextEditingIsVisibleCharacter(before) && VTLTextEditingIsVisibleCharacter(next);
    }
    const QString padding = VTLDOMTextWhitespacePaddingForLength(run.length + 1, false, betweenVisible);
    edit.text = text;
    edit.text.replace(int(run.location), int(run.length), padding);
    // The caret stays after the character typed: one to the right of where it was.
    edit.caret = qMin<qint64>(insertAt + 1, edit.text.size());
    if (edit.caret < run.location + 1)
        edit.caret = run.location + 1;
    return edit;
}

VTLTextEditingDeletion VTLTextEditingTextWithDeletedRange(const QString& text, qint64 start, qint64 length)
{
    VTLTextEditingDeletion result;
    if (start < 0 || length <= 0 || start + length > text.size())
        return result;
    // A paragraph's leading line feed is the paragraph boundary: deleting it is a merge.
    if (start == 0 && text.startsWith(QLatin1Char('\n')))
        return result;
    const QString deleted = text.mid(int(start), int(length));
    const bool blank = deleted.trimmed().isEmpty();
    if (!blank && !typingRulesOnlySpacesAfterLeadingNewline(text, start))
        return result;
    result.handled = true;
    result.text = text;
    if (blank) {
        VTLRange run = VTLTextWhitespaceRangeAroundIndex(text, start, false);
        // The run always covers the deleted part.
        const qint64 runStart = qMin<qint64>(run.location, start);
        const qint64 runEnd = qMax<qint64>(run.location + run.length, start + length);
        const QString padding = VTLDOMTextWhitespacePaddingForLength(runEnd - runStart - length, false, false);
        result.text.replace(int(runStart), int(runEnd - runStart), padding);
    } else {
        result.text.remove(int(start), int(length));
        // The characters went from the line's start: spaces after them now begin the line, where
        // the page would drop them, and the caret put before them would read after them.
        qint64 end = start;
        while (end < result.text.size() && result.text.at(int(end)) != QLatin1Char('\n') && result.text.at(int(end)).isSpace())
            ++end;
        if (end > start) {
            const qint64 lineStart = result.text.startsWith(QLatin1Char('\n')) ? 1 : 0;
            result.text.replace(int(lineStart), int(end - lineStart), VTLDOMTextWhitespacePaddingForLength(end - lineStart, false, false));
        }
    }
    return result;
}

bool VTLTextEditingTextTypingAllowed(const VTLTextEditingHost& host, const VTLDOMRange& range)
{
    const VTLEditingSelectionFacts facts = typingRulesFactsOfRange(host, range);
    const VTLDOMNode node = facts.startContainer;
    if (node.isNull() || !node.isTextNode() || !(facts.endContainer == node))
        return true;
    if (facts.startOffset != facts.startTextLength)
        return true;
    for (const VTLDOMElement& container : host.textEditingContainers()) {
        const bool last = container == facts.editingHost ? facts.startIsLastTextOfHost
                                                         : VTLDOMFindLastTextNodeInContainer(container) == node;
        if (!last)
            continue;
        VTLTextEditingBoxState box;
        if (!host.textEditingBoxState(container, &box) || box.successorPath)
            continue;
        if (VTLTextEditingTextHiddenAfterBox(box.textRange, box.chainText))
            return false;
    }
    return true;
}

bool VTLTextEditingHandleTypedText(VTLTextEditingHost& host, const QString& text)
{
    return VTLTextEditingHandleTypedText(host, text, host.textEditingSelectedDOMRange());
}

bool VTLTextEditingHandleTypedText(VTLTextEditingHost& host, const QString& text, const VTLDOMRange& selection)
{
    VTLEditingWebView* webView = host.textEditingWebView();
    const VTLEditingSelectionFacts facts = typingRulesFactsOfRange(host, selection);
    const VTLDOMNode start = facts.startContainer;
    if (!webView || start.isNull())
        return false;
    const bool inTextNode = start.isTextNode();
    const qint64 startOffset = facts.startOffset;
    // The rule reads the text before the caret: the facts hold the node's first characters, which
    // decide unless the caret lies beyond them and they all pass.
    const QString& prefix = facts.startText;
    const bool prefixDecides = prefix.size() >= startOffset || !typingRulesOnlySpacesAfterLeadingNewline(prefix, prefix.size());
    const QString before = !inTextNode ? QString() : prefixDecides ? prefix : start.textContent();

    bool handled = false;
    if (VTLTextEditingTypedTextTakesWhitespaceRule(text, inTextNode, before, startOffset)) {
        const QChar character = text.at(0);
        const bool alphanumeric = character.isLetterOrNumber();
        VTLTextEditingPerformDeleteForCurrentDOMRange(host);
        VTLDOMNode node = inTextNode ? start : VTLDOMFindFirstTextNodeInContainer(start);
        const VTLDOMRange afterDelete = host.textEditingSelectedDOMRange();
        qint64 caret = 0;
        if (node.isNull() || (!inTextNode && !start.contains(node))) {
            node = VTLDOMCreateTextElementInDocument(start.ownerDocument(),
                                                     QString(alphanumeric ? character : kTypingRulesNoBreakSpace));
            VTLDOMAppendNode(start, node);
            caret = 1;
        } else {
            const QString current = node.textContent();
            qint64 offset = (!afterDelete.isNull() && afterDelete.startContainer() == node) ? afterDelete.startOffset()
                                                                                             : (inTextNode ? startOffset : 0);
            // The page puts a caret after spaces that end a line before them: the deletion left
            // the text before the selection's start as it was, and the space goes in there.
            if (inTextNode && offset < startOffset && startOffset <= current.size()
                && typingRulesOnlySpacesOrNoBreakSpaces(QStringView(current).mid(int(offset), int(startOffset - offset))))
                offset = startOffset;
            // A selection deleted from the line's start leaves the spaces after it first on the
            // line, where the page skips them with the caret: the character goes where the
            // selection began, before them.
            if (inTextNode && offset > startOffset && offset <= current.size()
                && typingRulesOnlySpacesOrNoBreakSpaces(QStringView(current).mid(int(startOffset), int(offset - startOffset))))
                offset = startOffset;
            if (!inTextNode && offset == 0 && current.startsWith(QLatin1Char('\n')))
                offset = 1;  // in the paragraph element: after its line feed
            const VTLTextEditingTextEdit edit = VTLTextEditingTextWithTypedCharacter(
                current, offset, character, !inTextNode, typingRulesFollowingCharacter(node, typingRulesContainerOfNode(host, node)));
            VTLDOMTextReplaceText(node, edit.text);
            caret = edit.caret;
        }
        host.textEditingSelectDOMRange(typingRulesCollapsedRange(node, caret), kVTLTextEditingSelectionAffinityDownstream);
        host.textEditingDispatchDidChange();
        handled = true;
    } else if (text.size() == 1 && !VTLTextEditingIsTypedWhitespace(text.at(0))
               && (inTextNode ? before == QStringLiteral("\n") && facts.startTextLength == 1 : true)
               && VTLTextEditingParagraphContainerForNode(start) && VTLDOMTextContent(VTLTextEditingParagraphContainerForNode(start)) == QStringLiteral("\n")) {
        // An empty paragraph holds its line break before its line feed: the engine would type
        // over the break and leave the line feed behind the text. The paragraph gets its line
        // feed and the character, the caret after it.
        const VTLDOMElement paragraph = VTLTextEditingParagraphContainerForNode(start);
        VTLDOMElementRemoveAllChildren(paragraph);
        const VTLDOMNode node = VTLDOMCreateTextElementInDocument(paragraph.ownerDocument(), QStringLiteral("\n") + text);
        VTLDOMAppendNode(paragraph, node);
        host.textEditingSelectDOMRange(typingRulesCollapsedRange(node, 2), kVTLTextEditingSelectionAffinityDownstream);
        host.textEditingDispatchDidChange();
        handled = true;
    } else if (inTextNode && text.size() == 1 && facts.startIsLastTextOfHost && startOffset < facts.startTextLength
               && facts.startTextLength - startOffset <= kTypingRulesTrailingSpaceRead) {
        // Before the spaces that end a box (the space its last line broke at): the engine drops
        // them as invisible when it inserts, which would join the typed word with the next box's
        // first one. The character goes in here, the spaces stay.
        const QString current = start.textContent();
        if (startOffset <= current.size() && typingRulesOnlyOrdinarySpaces(QStringView(current).mid(int(startOffset)))) {
            QString edited = current;
            edited.insert(int(startOffset), text);
            VTLDOMTextReplaceText(start, edited);
            host.textEditingSelectDOMRange(typingRulesCollapsedRange(start, startOffset + 1), kVTLTextEditingSelectionAffinityDownstream);
            host.textEditingDispatchDidChange();
            handled = true;
        }
    }
    return handled;
}

bool VTLTextEditingHandleDeleteWhitespace(VTLTextEditingHost& host, const VTLDOMRange& range)
{
    const VTLDOMNode node = range.startContainer();
    if (node.isNull() || !node.isTextNode() || !(range.endContainer() == node))
        return false;
    const qint64 start = range.startOffset();
    const VTLTextEditingDeletion deletion =
        VTLTextEditingTextWithDeletedRange(node.textContent(), start, qint64(range.endOffset()) - start);
    if (!deletion.handled)
        return false;
    const VTLDOMElement paragraph = VTLTextEditingParagraphContainerForNode(node);
    VTLDOMTextReplaceText(node, deletion.text);
    const QString paragraphText = paragraph.isNull() ? deletion.text : VTLDOMTextContent(paragraph);
    if (!typingRulesIsBlank(paragraphText) || paragraph.isNull()) {
        host.textEditingSelectDOMRange(typingRulesCollapsedRange(node, qMin<qint64>(start, deletion.text.size())),
                                       kVTLTextEditingSelectionAffinityDownstream);
    } else {
        // An emptied paragraph keeps its height with a line break element, and its line feed
        // after it (as the editor writes an empty paragraph), so the page's text keeps counting it.
        const bool lineFeed = deletion.text.startsWith(QLatin1Char('\n'));
        VTLDOMRemoveNode(node);
        VTLDOMAppendNode(paragraph, VTLDOMCreateElementInDocument(paragraph.ownerDocument(), QStringLiteral("br")));
        if (lineFeed)
            VTLDOMAppendNode(paragraph, VTLDOMCreateTextElementInDocument(paragraph.ownerDocument(), QStringLiteral("\n")));
        host.textEditingSelectDOMRange(typingRulesCollapsedRange(paragraph, 0), kVTLTextEditingSelectionAffinityUpstream);
    }
    host.textEditingDispatchDidChange();
    return true;
}

bool VTLTextEditingSelectionStandsBeforeOwnLineFeed(const VTLDOMRange& selection, const VTLDOMElement& paragraph)
{
    if (selection.isNull() || !paragraph || VTLDOMTextContent(paragraph) != QStringLiteral("\n"))
        return false;
    const VTLDOMNode at = selection.startContainer();
    if (at.isTextNode())
        return selection.startOffset() == 0;
    for (int i = selection.startOffset(); i < at.childNodeCount(); ++i)
        if (VTLDOMTextContent(at.childAt(i)).contains(QLatin1Char('\n')))
            return true;
    return false;
}

void VTLTextEditingPerformDeleteForDOMRange(VTLTextEditingHost& host, const VTLDOMRange& range)
{
    if (range.isNull() || range.collapsed())
        return;
    if (VTLTextEditingHandleDeleteIfMultiParagraphSelection(host, range, false))
        return;
    range.invoke(QStringLiteral("deleteContents"));
    host.textEditingSelectDOMRange(range, kVTLTextEditingSelectionAffinityDownstream);
}

void VTLTextEditingPerformDeleteForCurrentDOMRange(VTLTextEditingHost& host)
{
    VTLTextEditingPerformDeleteForDOMRange(host, host.textEditingSelectedDOMRange());
}

// ---- The operation's hooks

bool VTLContentOperationTextEditing::checkTextTypingAllowedForText(const QString& text, const VTLDOMRange& range)
{
    (void)text;
    VTLTextEditingOperationHost host(*this);
    return VTLTextEditingTextTypingAllowed(host, range);
}

bool VTLContentOperationTextEditing::handleTypedText(const QString& text, const VTLDOMRange& selection)
{
    VTLTextEditingOperationHost host(*this);
    return selection.isNull() ? VTLTextEditingHandleTypedText(host, text) : VTLTextEditingHandleTypedText(host, text, selection);
}

bool VTLContentOperationTextEditing::handleDeleteWhitespaceForDeletedRange(const VTLDOMRange& range)
{
    VTLTextEditingOperationHost host(*this);
    return VTLTextEditingHandleDeleteWhitespace(host, range);
}
