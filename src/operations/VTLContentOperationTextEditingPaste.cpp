#include "operations/VTLContentOperationTextEditingPaste.h"

#include "operations/VTLContentOperationTextEditingCommands.h"
#include "operations/VTLContentOperationTextEditingTypingRules.h"

#include "foundation/VTLRandomization.h"
#include "text/VTLContentTextFormatListCompatibleDOM.h"
#include "web/VTLCSS.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLDOMUntrustedFragment.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLPasteCleaning.h"

#include <QCoreApplication>
#include <QStringBuilder>

namespace {

// A text node of just the paragraph's line feed goes; one beginning with it loses it (only that
// character: the engine splits a long text into several adjacent nodes, which stay as they are).
void pasteTrimLeadingNewline(const VTLDOMNode& textNode)
{
    if (textNode.isNull())
        return;
    const QString text = textNode.textContent();
    if (text == QStringLiteral("\n"))
        VTLDOMRemoveNode(textNode);
    else if (text.startsWith(QLatin1Char('\n')))
        textNode.invoke(QStringLiteral("deleteData"), {0, 1});
}

// The elements strictly between `node` and `paragraph`, outermost first.
QList<VTLDOMNode> pasteWrapperChain(const VTLDOMNode& node, const VTLDOMNode& paragraph)
{
    QList<VTLDOMNode> chain;
    if (paragraph.isNull())
        return chain;
    for (VTLDOMNode at = node.isElement() ? node : node.parentNode(); !at.isNull() && !(at == paragraph);
         at = at.parentNode()) {
        if (at.isDocument() || chain.size() > 64)
            return {};
        chain.prepend(at);
    }
    return chain;
}

// Pasted text and line breaks go into shallow copies of the inline elements around the caret,
// and pasted paragraphs take the current paragraph's inline style.
void pasteAdoptSurroundings(const VTLDOMNode& pasted, const VTLDOMRange& range)
{
    const VTLDOMNode start = range.startContainer();
    const VTLDOMElement paragraph = VTLTextEditingParagraphContainerForNode(start);
    const QString styleText = VTLCSSStyleTextForElement(paragraph);
    if (styleText.isNull())
        return;
    const QList<VTLDOMNode> chain = pasteWrapperChain(start, paragraph);
    QList<VTLDOMNode> toWrap;
    VTLDOMPerformBlockOnChildrenWithRecursion(pasted, true, [&](const VTLDOMNode& node, bool*) {
        if (node.isElement() && node.parentNode() == pasted && !styleText.isEmpty())
            VTLCSSAppendToStyleTextForElement(node, styleText);
        else if (node.isTextNode() || VTLDOMTagNameForElement(node) == QStringLiteral("br"))
            toWrap.append(node);
    });
    if (chain.isEmpty())
        return;
    for (const VTLDOMNode& node : std::as_const(toWrap)) {
        VTLDOMNode outer, inner;
        for (const VTLDOMNode& wrapper : chain) {
            const VTLDOMNode copy = VTLDOMCloneNodeDeep(wrapper, false);
            if (outer.isNull())
                outer = copy;
            else
                inner.appendChild(copy);
            inner = copy;
        }
        VTLDOMReplaceNode(node, outer);
        inner.appendChild(node);
    }
}

// Above these a paste keeps its text and its lines, not its markup.
constexpr int kPasteMaximumElements = 2000;
constexpr int kPasteMaximumParagraphs = 2000;

bool pasteIsLarge(const VTLDOMNode& node)
{
    const VTLDOMObject elements(node.invoke(QStringLiteral("querySelectorAll"), {QStringLiteral("*")}).value<VTLDOMObject>());
    return elements.property(QStringLiteral("length")).toInt() > kPasteMaximumElements;
}

// At most kPasteMaximumParagraphs lines: the rest of the text joins the last one.
QString pasteWithBoundedLines(const QString& text)
{
    int lines = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\n'))
            continue;
        if (++lines >= kPasteMaximumParagraphs) {
            QString bounded = text.left(i);
            QString rest = text.mid(i);
            rest.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            return bounded + rest;
        }
    }
    return text;
}

// Whether a paste of `characters` in `lines` lines goes in; the alert is shown when not.
bool pasteSizeIsAccepted(VTLTextEditingHost& host, qsizetype characters, qsizetype lines = 0)
{
    if (characters <= kVTLTextEditingPasteMaximumCharacters && lines <= kVTLTextEditingPasteMaximumLines)
        return true;
    host.textEditingAlertPasteTooLarge(characters, lines);
    return false;
}

// The editor's paragraph markup of cleaned paragraphs: each a paragraph div with a fresh id whose
// text begins with its line feed (what the node conversion makes of a cleaned fragment, without a
// page call per node).
QString pasteEditorParagraphsMarkup(const VTLHTMLPasteParagraphs& cleaned)
{
    QString markup;
    qsizetype size = 0;
    for (const QString& paragraph : cleaned.paragraphs)
        size += paragraph.size() + 80;
    markup.reserve(int(std::min<qsizetype>(size, 1 << 28)));
    for (const QString& paragraph : cleaned.paragraphs)
        markup += QStringLiteral("<div data-paragraph=\"\" id=\"") % VTLRandomizationGloballyUniqueString()
                  % QStringLiteral("\">\n") % paragraph % QStringLiteral("</div>");
    return markup;
}

} // namespace

namespace {

// Closing the typing step before a paste or drop may flow the caret on into another box, and
// editing goes there with it: the insertion is then that box's editing's (the view's delegate
// now), at the caret placed there, instead of going into a page whose editing has ended.
VTLWebEditingDelegate* pasteEditingMovedOnTo(VTLTextEditingHost& host, VTLEditingWebView* webView)
{
    return webView && host.textEditingHasEnded() ? webView->editingDelegate() : nullptr;
}

} // namespace

QString VTLTextEditingPasteTooLargeMessage(qsizetype characters, qsizetype lines)
{
    const QLocale locale;
    if (lines <= kVTLTextEditingPasteMaximumLines)
        return QCoreApplication::translate("VTLTextEditing",
                                           "The pasted text is too long for a text box: %1 characters. At most %2 "
                                           "characters can be pasted at once.")
            .arg(locale.toString(qlonglong(characters)), locale.toString(qlonglong(kVTLTextEditingPasteMaximumCharacters)));
    return QCoreApplication::translate("VTLTextEditing",
                                       "The pasted text is too large for a text box: %1 characters in %2 paragraphs and "
                                       "line breaks. At most %3 of those can be pasted at once.")
        .arg(locale.toString(qlonglong(characters)), locale.toString(qlonglong(lines)),
             locale.toString(qlonglong(kVTLTextEditingPasteMaximumLines)));
}

bool VTLTextEditingInsertCleanedParagraphs(VTLTextEditingHost& host, const VTLHTMLPasteParagraphs& paragraphs,
                                           const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    VTLEditingWebView* webView = host.textEditingWebView();
    if (!webView || paragraphs.paragraphs.isEmpty() || !pasteSizeIsAccepted(host, paragraphs.textLength, paragraphs.lines))
        return false;
    const bool replaces = !range.isNull() && !range.collapsed();
    host.textEditingWillInsert(action, replaces);
    if (VTLWebEditingDelegate* next = pasteEditingMovedOnTo(host, webView))
        return next->webViewShouldInsertCleanedParagraphs(webView, paragraphs, webView->selectedDOMRange(), action);
    // At a caret the paste goes into the model as it is; the page gets only what the box shows.
    if (!replaces && host.textEditingPasteParagraphsIntoModel(paragraphs))
        return false;
    // One parse in an inert document and one import: the page gets the whole paste in a bounded
    // number of steps, whatever its length.
    const VTLDOMNode fragment = VTLDOMFragmentFromCleanedHTML(webView->domDocument(), pasteEditorParagraphsMarkup(paragraphs));
    if (fragment.isNull() || fragment.firstChild().isNull())
        return false;
    VTLTextEditingPerformPasteOfNode(host, fragment);
    return false;
}

void VTLTextEditingPerformPasteOfNode(VTLTextEditingHost& host, const VTLDOMNode& node)
{
    if (node.isNull())
        return;
    VTLTextEditingPerformDeleteForCurrentDOMRange(host);
    const VTLDOMRange selection = host.textEditingSelectedDOMRange();
    const VTLDOMElement paragraph = VTLTextEditingParagraphContainerForNode(selection.startContainer());
    if (!paragraph.isNull()) {
        const VTLDOMNode parent = paragraph.parentNode();
        const QList<VTLDOMNode> parts = VTLDOMSplitNodeAtRangeEdges(paragraph, selection);
        if (parts.size() == 2 && !parent.isNull()) {
            const VTLDOMNode head = parts.at(0);
            const VTLDOMNode tail = parts.at(1);
            VTLDOMReplaceNode(paragraph, head);
            VTLDOMNode last = head;
            const VTLDOMNode first = node.firstChild();
            if (!first.isNull()) {
                const VTLDOMNode lastPasted = node.lastChild();
                pasteTrimLeadingNewline(VTLDOMFindFirstTextNodeInContainer(first));
                VTLDOMAppendAllChildrenOfNodeToNode(head, first);
                VTLDOMRemoveNode(first);
                // The other paragraphs go in together, in a bounded number of page calls however
                // many there are.
                if (!(lastPasted == first)) {
                    const VTLDOMNode rest = VTLDOMCreateFragmentInDocument(head.ownerDocument());
                    VTLDOMAppendAllChildrenOfNodeToNode(rest, node);
                    parent.insertBefore(rest, head.nextSibling());
                    last = lastPasted;
                }
            }
            pasteTrimLeadingNewline(VTLDOMFindFirstTextNodeInContainer(tail));
            VTLDOMNode end = last.lastChild();
            if (end.isNull())
                end = last;
            VTLDOMAppendAllChildrenOfNodeToNode(last, tail);
            // The caret after the pasted content: the end of its last text node.
            VTLDOMNode caretNode = end.isTextNode() ? end : VTLDOMFindLastTextNodeInContainer(end);
            if (caretNode.isNull())
                caretNode = end;
            const int offset = caretNode.isTextNode() ? caretNode.textContent().size()
                               : (caretNode == last ? 0 : caretNode.childNodeCount());
            host.textEditingSelectDOMRange(VTLDOMCreateRangeInDocument(caretNode.ownerDocument(), caretNode, offset, caretNode, offset),
                                           kVTLTextEditingSelectionAffinityDownstream);
        }
    }
    host.textEditingDispatchDidChange();
}

bool VTLTextEditingShouldInsertText(VTLTextEditingHost& host, const QString& text, const VTLDOMRange& range,
                                   VTLWebViewInsertAction action)
{
    const bool replaces = !range.isNull() && !range.collapsed();
    host.textEditingWillInsert(action, replaces);
    if (action == kVTLWebViewInsertActionTyped) {
        bool insert = true;
        if (!VTLTextEditingTextTypingAllowed(host, range)) {
            host.textEditingBeep();
            insert = false;
        } else if (VTLTextEditingHandleTypedText(host, text)) {
            insert = false;
        }
        host.textEditingSetCoalescingTyping(true);
        return insert;
    }
    return VTLTextEditingInsertPastedText(host, text, range);
}

bool VTLTextEditingInsertPastedText(VTLTextEditingHost& host, const QString& text, const VTLDOMRange& range)
{
    VTLEditingWebView* webView = host.textEditingWebView();
    if (!pasteSizeIsAccepted(host, text.size()))
        return false;
    const VTLDOMNode pasted = webView ? VTLContentTextFormatListCompatibleDOMNodeFromString(webView->domDocument(),
                                                                                          pasteWithBoundedLines(text))
                                      : VTLDOMNode();
    if (pasted.isNull())
        return true;  // no text at all: nothing the web view could insert either
    pasteAdoptSurroundings(pasted, range.isNull() ? host.textEditingSelectedDOMRange() : range);
    VTLTextEditingPerformPasteOfNode(host, pasted);
    return false;
}

bool VTLTextEditingShouldInsertNode(VTLTextEditingHost& host, const VTLDOMNode& node, const VTLDOMRange& range,
                                    VTLWebViewInsertAction action)
{
    const bool replaces = !range.isNull() && !range.collapsed();
    if (action != kVTLWebViewInsertActionPasted && action != kVTLWebViewInsertActionDropped) {
        host.textEditingWillInsert(action, replaces);
        const QString text = node.textContent().trimmed();
        if (!text.isEmpty())
            VTLTextEditingShouldInsertText(host, text, range, kVTLWebViewInsertActionTyped);
        return false;
    }
    // The node is the cleaned fragment of what was pasted; its text stands in for the plain text
    // of the pasteboard when it cannot be made into paragraphs.
    if (!pasteSizeIsAccepted(host, node.textContent().size()))
        return false;
    // Plain text (nothing but a text node): each of its lines is a paragraph. Kept as it is, a line
    // feed would sit inside a paragraph, where the page shows it as a space.
    VTLEditingWebView* webView = host.textEditingWebView();
    const VTLDOMNode first = node.firstChild();
    if (!first.isNull() && first.isTextNode() && first.nextSibling().isNull()) {
        host.textEditingWillInsert(action, replaces);
        if (VTLWebEditingDelegate* next = pasteEditingMovedOnTo(host, webView))
            return next->webViewShouldInsertNode(webView, node, webView->selectedDOMRange(), action);
        VTLTextEditingInsertPastedText(host, first.textContent(), range);
        return false;
    }
    // A large paste goes in as its text: the conversion works element by element in the page.
    const VTLDOMNode paragraphs =
        pasteIsLarge(node) ? VTLDOMNode() : VTLContentTextFormatListCompatibleDOMNodeFromNode(node);
    host.textEditingWillInsert(action, replaces);
    if (VTLWebEditingDelegate* next = pasteEditingMovedOnTo(host, webView))
        return next->webViewShouldInsertNode(webView, node, webView->selectedDOMRange(), action);
    if (paragraphs.isNull()) {
        const QString text = node.textContent().trimmed();
        if (!text.isEmpty())
            VTLTextEditingShouldInsertText(host, text, range, action);
        return false;
    }
    VTLTextEditingPerformPasteOfNode(host, paragraphs);
    return false;
}
