/*
 * Turns foreign DOM content or plain text into paragraph divs. A node is cloned, then handled in
 * two phases: planChildren walks the untouched structure and lists a replacement for each node
 * that must change, and apply carries the list out in the same order. The order matters, because a
 * parent must be replaced before the steps of its children run. Afterwards loose inline content at
 * the top is gathered into paragraphs, and trailing white space is cut. Plain text skips the plan
 * and is built line by line, with newParagraph shared by both ways.
 */
#include "text/VTLContentTextFormatListCompatibleDOM.h"

#include "web/VTLWebLinkTarget.h"

#include "foundation/VTLRandomization.h"
#include "web/VTLCSS.h"
#include "web/VTLDOMFunctions.h"

#include <QSet>
#include <vector>

namespace {

// Marks the element inside a replacement that is to receive the old node's children. The selector
// in apply spells this name out, so the two must change together.
const QString kReplacementAppendTarget = QStringLiteral("replacementAppendTarget");

bool isNewline(QChar c)
{
    // The range takes in line feed, vertical tab, form feed and carriage return; the others are
    // the next line control and the Unicode line and paragraph separators.
    const ushort u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isBlank(QChar c)  // white space that is not a newline
{
    return !isNewline(c) && c.isSpace();
}

// Makes `div` an editor paragraph; answers the span that carries the source's style, if any.
VTLDOMElement prepareDivElement(const VTLDOMElement& div, const VTLDOMElement& source)
{
    const VTLDOMDocument document = div.ownerDocument();
    div.setAttribute(QStringLiteral("data-paragraph"), QString());
    div.setAttribute(QStringLiteral("id"), VTLRandomizationGloballyUniqueString());
    // The line feed goes in before the span and before any content, so that the paragraph's text
    // begins with it.
    div.appendChild(document.createTextNode(QStringLiteral("\n")));
    if (source.isNull() || !source.hasAttribute(QStringLiteral("style")))
        return {};
    const VTLDOMElement span = document.createElement(QStringLiteral("span"));
    span.setAttribute(QStringLiteral("style"), source.attribute(QStringLiteral("style")));
    // The span, not the div, must take the source's children, or its style would not reach them;
    // apply finds it by this mark.
    span.setAttribute(kReplacementAppendTarget, QString());
    div.appendChild(span);
    return span;
}

// When `source` is null or has no style attribute, `*styleSpan` becomes null and the div itself
// takes the content.
VTLDOMElement newParagraph(const VTLDOMDocument& document, const VTLDOMElement& source, VTLDOMElement* styleSpan = nullptr)
{
    const VTLDOMElement div = document.createElement(QStringLiteral("div"));
    const VTLDOMElement span = prepareDivElement(div, source);
    if (styleSpan)
        *styleSpan = span;
    return div;
}

// Only colour and font survive a paste; inherited values are resolved where the element stands.
void reduceStyle(const VTLDOMElement& element)
{
    static const QSet<QString> kept = {QStringLiteral("color"),      QStringLiteral("font"),
                                       QStringLiteral("font-family"), QStringLiteral("font-style"),
                                       QStringLiteral("font-weight"), QStringLiteral("font-size")};
    if (element.isNull() || !element.hasAttribute(QStringLiteral("style")))
        return;
    QVariantMap style = VTLCSSParseStyleStringAsDictionary(element.attribute(QStringLiteral("style")));
    // Names are compared in lower case. For example, "color:red;margin:0" keeps only the colour.
    for (auto it = style.begin(); it != style.end();)
        it = kept.contains(it.key().toLower()) ? std::next(it) : style.erase(it);
    bool inherits = false;
    for (const QVariant& value : style)
        inherits = inherits || value.toString().trimmed() == QLatin1String("inherit");
    if (inherits)
        style = VTLCSSStyleDictionaryReplaceInheritedKeysWithComputedStyleFromElement(style, element);
    QString text;
    // The map iterates in key order, so for lower-case names "font" is written before "font-size"
    // and the rest. In CSS a later shorthand would reset the longer properties.
    for (auto it = style.constBegin(); it != style.constEnd(); ++it)
        text += QStringLiteral("%1:%2;").arg(it.key(), it.value().toString());
    if (text.isEmpty())
        element.removeAttribute(QStringLiteral("style"));
    else
        element.setAttribute(QStringLiteral("style"), text);
}

// A kept inline element is made anew with only what the parser reads of it (its reduced style;
// face, size and colour of a font element): pasted event handlers and other attributes would
// otherwise run or live on in the editor's page.
VTLDOMElement cleanCopy(const VTLDOMElement& element, const VTLDOMDocument& document)
{
    // This changes the element in the cloned tree while planning, when no replacement has been
    // made yet and the element still has its own ancestors to inherit from.
    reduceStyle(element);
    const QString tag = element.tagName();
    const VTLDOMElement copy = document.createElement(tag);
    QStringList names{QStringLiteral("style")};
    if (tag == QLatin1String("font"))
        names << QStringLiteral("face") << QStringLiteral("size") << QStringLiteral("color");
    for (const QString& name : names)
        if (element.hasAttribute(name))
            copy.setAttribute(name, element.attribute(name));
    // The copy has no children yet; apply moves them over from the original.
    return copy;
}

// One planned step. Both nodes are handles, so `node` can still be found after an earlier step has
// moved it into a new parent.
struct Replacement
{
    VTLDOMNode node;
    VTLDOMNode replacement;  // null: the node is removed
};

// Visits the descendants of `parent` in document order and notes what becomes of each; the
// inside of a removed node is not visited (it goes with it).
void planChildren(const VTLDOMNode& root, const VTLDOMNode& parent, const VTLDOMDocument& document,
                  std::vector<Replacement>& plan)
{
    // A node's own step is added before those of its descendants, and nothing is moved here, so
    // `parent == root` still tells the original depth.
    for (const VTLDOMNode& child : parent.childNodes()) {
        const bool atTop = parent == root;
        if (child.isTextNode()) {
            // Text beside the paragraphs stays (it joins a paragraph after the plan); white
            // space between them goes.
            if (atTop && child.textContent().trimmed().isEmpty())
                plan.push_back({child, {}});
            // Text deeper down needs no step: it moves along when its parent's children are moved.
            continue;
        }
        // What is neither text nor element, such as a comment, is removed.
        if (!child.isElement()) {
            plan.push_back({child, {}});
            continue;
        }
        const VTLDOMElement element(child);
        const QString tag = element.tagName();
        static const QSet<QString> blocks = {
            QStringLiteral("div"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
            QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("li"), QStringLiteral("blockquote"), QStringLiteral("pre"),
            QStringLiteral("dt"), QStringLiteral("dd"), QStringLiteral("tr"), QStringLiteral("address")};
        const bool dropped = tag == QLatin1String("script") || tag == QLatin1String("style");
        // A paragraph: a p anywhere, another block at the top (its text stays).
        if (tag == QLatin1String("p") || (atTop && blocks.contains(tag))) {
            VTLDOMElement span;
            plan.push_back({child, newParagraph(document, element, &span)});
            // Only the new span is reduced. It is null when the source had no style, and
            // reduceStyle then returns at once.
            reduceStyle(span);
        } else if (tag == QLatin1String("i") || tag == QLatin1String("b") || tag == QLatin1String("font")) {
            plan.push_back({child, cleanCopy(element, document)});
        } else if (tag == QLatin1String("br")) {
            if (atTop) {
                // A line break between paragraphs becomes a paragraph of its own: "a", br, "b" at
                // the top end as three paragraphs, the middle one holding just the br.
                const VTLDOMElement div = newParagraph(document, {});
                div.appendChild(document.createElement(QStringLiteral("br")));
                plan.push_back({child, div});
            } else {
                plan.push_back({child, cleanCopy(element, document)});
            }
        } else if (tag == QLatin1String("span")) {
            if (element.attribute(QStringLiteral("class")) == QLatin1String("Apple-converted-space")) {
                // The whole span gives way to one plain space. Its children are not planned, since
                // apply moves none into a text node.
                plan.push_back({child, document.createTextNode(QStringLiteral(" "))});
                continue;
            }
            plan.push_back({child, cleanCopy(element, document)});
        } else if (tag == QLatin1String("a")) {
            reduceStyle(element);
            // Link targets reach exported pages that readers tap: other schemes lose the link.
            const QString href = element.attribute(QStringLiteral("href"));
            VTLDOMElement link;
            if (VTLContentTextFormatListPastedLinkTargetIsAllowed(href)) {
                link = document.createElement(QStringLiteral("a"));
                // An anchor without a target stays without one; an empty href would be a link to
                // the page itself.
                if (!href.isNull())
                    link.setAttribute(QStringLiteral("href"), href);
            } else {
                // Only the link is lost: the children are still visited below and move into this
                // span.
                link = document.createElement(QStringLiteral("span"));
            }
            plan.push_back({child, link});
        } else if (dropped) {
            plan.push_back({child, {}});
            continue;
        } else {
            // Any other element keeps its text (in a plain span).
            plan.push_back({child, document.createElement(QStringLiteral("span"))});
        }
        planChildren(root, child, document, plan);
    }
}

void apply(const Replacement& step)
{
    // Read when the step runs, not when it was planned: by now this is the replacement of the
    // original parent, if that had one.
    const VTLDOMNode parent = step.node.parentNode();
    if (parent.isNull())
        return;
    if (step.replacement.isNull()) {
        parent.removeChild(step.node);
        return;
    }
    // The old node leaves the tree with its children still in it; they are moved to the target
    // below, where their own steps will find them.
    parent.replaceChild(step.replacement, step.node);
    if (step.replacement.isTextNode())
        return;
    VTLDOMNode target = step.replacement;
    const VTLDOMElement marked = step.replacement.querySelector(QStringLiteral("[replacementAppendTarget]"));
    if (!marked.isNull()) {
        // The mark is only for this step and must not stay in the result.
        marked.removeAttribute(kReplacementAppendTarget);
        target = marked;
    }
    VTLDOMAppendAllChildrenOfNodeToNode(target, step.node);
}

VTLDOMNode lastTextNode(const VTLDOMNode& node)
{
    // Searches backwards and depth first, so the first text node met is the last in document
    // order, however deep it lies. Null when there is none.
    const QList<VTLDOMNode> children = node.childNodes();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (it->isTextNode())
            return *it;
        const VTLDOMNode inner = lastTextNode(*it);
        if (!inner.isNull())
            return inner;
    }
    return {};
}

QString withoutTrailingSpace(const QString& text)
{
    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

// Pasting has no rule of its own: a change in VTLLinkTargetIsAllowed also changes which pasted
// anchors planChildren keeps as links.
bool VTLContentTextFormatListPastedLinkTargetIsAllowed(const QString& href)
{
    return VTLLinkTargetIsAllowed(href);
}

VTLDOMNode VTLContentTextFormatListCompatibleDOMNodeFromNode(const VTLDOMNode& node)
{
    if (node.isNull())
        return {};
    // The plan edits styles and moves nodes, so it works on a clone and leaves the caller's tree
    // as it was.
    const VTLDOMNode root = node.cloneNode(true);
    // A document has no owner document, so it serves as its own.
    const VTLDOMDocument document = node.isDocument() ? VTLDOMDocument(node) : node.ownerDocument();
    std::vector<Replacement> plan;
    planChildren(root, root, document, plan);
    for (const Replacement& step : plan)
        apply(step);

    // Runs of text and inline elements beside the paragraphs become paragraphs (an empty paste
    // one empty paragraph).
    VTLDOMElement run;
    for (const VTLDOMNode& child : root.childNodes()) {
        // The attribute can be relied on here: the plan replaces every top-level element, and only
        // prepareDivElement sets it on the new ones.
        if (child.isElement() && VTLDOMElement(child).hasAttribute(QStringLiteral("data-paragraph"))) {
            run = VTLDOMElement();
            continue;
        }
        if (run.isNull()) {
            // The first loose node opens a paragraph in its place and the following ones join it
            // until a real paragraph ends the run. So "a", b, p, "c" give three paragraphs: "a"
            // with b, the p, and "c".
            run = newParagraph(document, {});
            root.insertBefore(run, child);
        }
        run.appendChild(child);
    }
    if (root.firstChild().isNull())
        root.appendChild(newParagraph(document, {}));
    // Adjacent text nodes must be joined before the trimming. With "\n", "foo" and " " apart, the
    // last one is blank and would be left alone; joined they are "\nfoo ", which becomes "\nfoo".
    root.normalize();
    for (const VTLDOMNode& child : root.childNodes()) {
        if (!child.isElement() || !VTLDOMElement(child).hasAttribute(QStringLiteral("data-paragraph")))
            continue;
        const VTLDOMNode text = lastTextNode(child);
        const QString value = text.nodeValue();
        // Text that is all white space stays, because trimming it would also take the line feed an
        // empty paragraph begins with.
        if (!text.isNull() && !value.trimmed().isEmpty())
            text.setTextContent(withoutTrailingSpace(value));
    }
    return root;
}

VTLDOMNode VTLContentTextFormatListCompatibleDOMNodeFromString(const VTLDOMDocument& document, const QString& text)
{
    if (text.isNull() || document.isNull())
        return {};
    const VTLDOMNode fragment = document.createDocumentFragment();
    int start = 0;
    // `i` runs one past the last character, so the end of the text closes a line as a newline
    // does. "a\nb" gives the ranges 0 to 1 and 2 to 3; an empty text gives one empty paragraph,
    // and a final newline adds one.
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isNewline(text.at(i)))
            continue;
        int from = start, to = i;
        // Blanks are cut at both ends of the line; a line of blanks alone ends with `from == to`
        // and counts as empty.
        while (from < to && isBlank(text.at(from)))
            ++from;
        while (to > from && isBlank(text.at(to - 1)))
            --to;
        const VTLDOMElement div = newParagraph(document, {});
        if (to > from)
            div.appendChild(document.createTextNode(text.mid(from, to - from)));
        else
            div.appendChild(document.createElement(QStringLiteral("br")));
        fragment.appendChild(div);
        start = i + 1;
    }
    return fragment.childNodeCount() > 0 ? fragment : VTLDOMNode();
}
