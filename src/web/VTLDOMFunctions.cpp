#include "web/VTLDOMFunctions.h"

#include "web/VTLCSSElementFrames_p.h"

#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"

#include <QHash>
#include <QRegularExpression>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QXmlStreamReader>

namespace {

QVariant domFunctionsOperationOnObject(const VTLDOMObject& object, const char* operation, QVariantList args, bool reading)
{
    VTLWebScriptRuntime* rt = object.runtime();
    if (!rt)
        return {};
    args.prepend(QVariant::fromValue(object));
    return reading ? rt->readingOp(QLatin1String(operation), args) : rt->op(QLatin1String(operation), args);
}

} // namespace

QVariant VTLDOMRunOperation(const VTLDOMObject& object, const char* operation, QVariantList args)
{
    return domFunctionsOperationOnObject(object, operation, std::move(args), false);
}

QVariant VTLDOMRunReadingOperation(const VTLDOMObject& object, const char* operation, QVariantList args)
{
    return domFunctionsOperationOnObject(object, operation, std::move(args), true);
}

namespace {

QVariant handle(const VTLDOMObject& object)
{
    return QVariant::fromValue(object);
}

QVariant domFunctionsRunOp(const VTLDOMObject& object, const char* op, QVariantList args = {})
{
    return VTLDOMRunOperation(object, op, std::move(args));
}

bool isHTMLElement(const VTLDOMNode& node)
{
    return node.isElement() && domFunctionsRunOp(node, "isInstance", {QStringLiteral("HTMLElement")}).toBool();
}

// One white-space character, as the class attribute separates its names (compiled once: class
// tests run for every element of every page written).
const QRegularExpression& classSeparator()
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    return space;
}

// Class attribute pieces, split at every single white-space character.
QStringList classPieces(const QString& value)
{
    return value.split(classSeparator());
}

bool isBlank(const QStringList& pieces)
{
    // A blank attribute ("", " ") splits into empty pieces only.
    return pieces.join(QString()).trimmed().isEmpty();
}

// The class attribute with `className` added (null: unchanged). A name that is empty or holds
// white space is no class: it would add several (a reader script acts on some) and is left out.
QString classAttributeAddingClass(const QString& value, const QString& className)
{
    if (className.isEmpty() || className.contains(classSeparator()))
        return {};
    QStringList pieces = classPieces(value);
    if (isBlank(pieces))
        return className;
    if (pieces.contains(className))
        return {};
    pieces << className;
    return pieces.join(QLatin1Char(' '));
}

} // namespace

// ---- lookup and attributes ---------------------------------------------------------------

VTLDOMElement VTLDOMElementForIdentifier(const VTLDOMDocument& document, const QString& identifier)
{
    return document.elementById(identifier);
}

VTLDOMElement VTLDOMElementForIdentifierCheckingClass(const VTLDOMDocument& document, const QString& identifier,
                                                      const QString& className)
{
    VTLDOMElement element = document.elementById(identifier);
    if (element && domFunctionsRunOp(element, "isInstance", {className}).toBool())
        return element;
    return {};
}

QHash<QString, VTLDOMElement> VTLDOMDescendantsWithIdentifierSuffixFromIdentifiers(const VTLDOMDocument& document,
                                                                                    const QStringList& identifiers,
                                                                                    const QString& suffix)
{
    QHash<QString, VTLDOMElement> result;
    const QVariantMap map = domFunctionsRunOp(document, "descendantsWithSuffix", {identifiers, suffix}).toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        VTLDOMElement element = VTLDOMElement::fromVariant(it.value());
        if (element)
            result.insert(it.key(), element);
    }
    return result;
}

bool VTLDOMAttributeExistsForDomElement(const VTLDOMNode& node, const QString& name)
{
    return node.isElement() && VTLDOMElement(node).hasAttribute(name);
}

QString VTLDOMAttributeForDomElement(const VTLDOMNode& node, const QString& name)
{
    return node.isElement() ? VTLDOMElement(node).attribute(name) : QString();
}

void VTLDOMSetAttributeForDomElement(const VTLDOMNode& node, const QString& name, const QString& value)
{
    if (!node.isElement())
        return;
    if (value.isNull())
        VTLDOMElement(node).removeAttribute(name);
    else
        VTLDOMElement(node).setAttribute(name, value);
}

void VTLDOMRemoveAttributeFromDomElement(const VTLDOMNode& node, const QString& name)
{
    if (node.isElement())
        VTLDOMElement(node).removeAttribute(name);
}

QString VTLDOMIdentifierForDomElement(const VTLDOMNode& node)
{
    return VTLDOMAttributeForDomElement(node, QStringLiteral("id"));
}

void VTLDOMSetIdentifierForDomElement(const VTLDOMNode& node, const QString& identifier)
{
    VTLDOMSetAttributeForDomElement(node, QStringLiteral("id"), identifier);
}

QString VTLDOMTagNameForElement(const VTLDOMNode& node)
{
    return node.isElement() ? VTLDOMElement(node).tagName() : QString();
}

VTLDOMDocument VTLDOMDocumentForElement(const VTLDOMNode& node)
{
    return node.ownerDocument();
}

VTLWebView* VTLDOMWebViewForElement(const VTLDOMNode& node)
{
    QWebFrame* frame = node.frame();
    return frame && frame->page() ? qobject_cast<VTLWebView*>(frame->page()->view()) : nullptr;
}

bool VTLDOMNodeIsDivNode(const VTLDOMNode& node)
{
    return VTLDOMTagNameForElement(node) == QLatin1String("div");
}

bool VTLDOMNodeFirstChildIsBRTag(const VTLDOMNode& node)
{
    return VTLDOMTagNameForElement(node.firstChild()) == QLatin1String("br");
}

// ---- classes and element state -----------------------------------------------------------

void VTLDOMElementAddClass(const VTLDOMNode& element, const QString& className)
{
    if (!isHTMLElement(element))
        return;
    VTLDOMElement el(element);
    const QString value = classAttributeAddingClass(el.attribute(QStringLiteral("class")), className);
    if (!value.isNull())
        el.setAttribute(QStringLiteral("class"), value);
}

void VTLDOMElementRemoveClass(const VTLDOMNode& element, const QString& className)
{
    if (!isHTMLElement(element))
        return;
    VTLDOMElement el(element);
    QStringList pieces = classPieces(el.attribute(QStringLiteral("class")));
    if (!isBlank(pieces))
        pieces.removeAll(className);
    el.setAttribute(QStringLiteral("class"), isBlank(pieces) ? QString() : pieces.join(QLatin1Char(' ')));
}

bool VTLDOMElementHasClass(const VTLDOMNode& element, const QString& className)
{
    // The attribute first: an element not made yet answers it without a call into the page.
    return classPieces(VTLDOMElement(element).attribute(QStringLiteral("class"))).contains(className) && isHTMLElement(element);
}

bool VTLDOMContentEditableForDomNode(const VTLDOMNode& node)
{
    return isHTMLElement(node)
        && node.property(QStringLiteral("contentEditable")).toString().toLower() == QLatin1String("true");
}

void VTLDOMSetContentEditableForDomElement(const VTLDOMNode& element, bool editable)
{
    if (isHTMLElement(element))
        element.setProperty(QStringLiteral("contentEditable"), editable ? QStringLiteral("true") : QStringLiteral("false"));
}

void VTLDOMFocusDomElement(const VTLDOMNode& element)
{
    if (element.isElement())
        element.invoke(QStringLiteral("focus"));
}

void VTLDOMBlurDomElement(const VTLDOMNode& element)
{
    if (element.isElement())
        element.invoke(QStringLiteral("blur"));
}

void VTLDOMDisableUserSelect(const VTLDOMNode& element)
{
    if (element.isElement())
        VTLDOMElement(element).setStyleProperty(QStringLiteral("-webkit-user-select"), QStringLiteral("none"),
                                                QStringLiteral("important"));
}

void VTLDOMEnableUserSelect(const VTLDOMNode& element)
{
    if (element.isElement())
        VTLDOMElement(element).removeStyleProperty(QStringLiteral("-webkit-user-select"));
}

void VTLDOMSetInnerHTML(const VTLDOMNode& element, const QString& html)
{
    if (isHTMLElement(element))
        VTLDOMElement(element).setInnerHTML(html);
}

void VTLDOMForceRedrawingOfNode(const VTLDOMNode& element)
{
    if (element.isElement())
        domFunctionsRunOp(element, "forceRedraw");
}

int VTLDOMScrollHeightForElement(const VTLDOMNode& element)
{
    return element.isElement() ? element.property(QStringLiteral("scrollHeight")).toInt() : 0;
}

int VTLDOMOffsetHeightForElement(const VTLDOMNode& element)
{
    return element.isElement() ? element.property(QStringLiteral("offsetHeight")).toInt() : 0;
}

QList<QRectF> VTLDOMLineBoxRectsForElement(const VTLDOMNode& element)
{
    return element.isElement() ? VTLDOMElement(element).clientRects() : QList<QRectF>();
}

// ---- creation ----------------------------------------------------------------------------

VTLDOMElement VTLDOMCreateElementInDocument(const VTLDOMDocument& document, const QString& tagName)
{
    return document.createElement(tagName);
}

void VTLDOMElementAttributes::set(const QString& name, const QString& value)
{
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i).first != name)
            continue;
        if (value.isNull())
            m_list.removeAt(i);
        else
            m_list[i].second = value;
        return;
    }
    if (!value.isNull())
        m_list.append({name, value});
}

void VTLDOMElementAttributes::addClass(const QString& className)
{
    QString current;
    for (const auto& attribute : std::as_const(m_list))
        if (attribute.first == QLatin1String("class"))
            current = attribute.second;
    const QString value = classAttributeAddingClass(current, className);
    if (!value.isNull())
        set(QStringLiteral("class"), value);
}

VTLDOMElement VTLDOMCreateElementWithAttributesInDocument(const VTLDOMDocument& document, const QString& tagName,
                                                          const VTLDOMElementAttributes& attributes)
{
    VTLWebScriptRuntime* runtime = document.runtime();
    if (!runtime)
        return {};
    QVariantList list;
    for (const auto& attribute : attributes.list())
        list << QVariant(QVariantList{attribute.first, attribute.second});
    return VTLDOMElement(runtime->makeElementLater(document, tagName, list));
}

VTLDOMElement VTLDOMCreateElementWithIdentifierInDocument(const VTLDOMDocument& document, const QString& tagName,
                                                          const QString& identifier)
{
    VTLDOMElementAttributes attributes;
    attributes.set(QStringLiteral("id"), identifier.isNull() ? QStringLiteral("") : identifier);
    return VTLDOMCreateElementWithAttributesInDocument(document, tagName, attributes);
}

VTLDOMNode VTLDOMCreateTextElementInDocument(const VTLDOMDocument& document, const QString& text)
{
    return document.createTextNode(text);
}

VTLDOMNode VTLDOMCreateFragmentInDocument(const VTLDOMDocument& document)
{
    return document.createDocumentFragment();
}

VTLDOMNode VTLDOMCreateFragmentInDocumentWithHTMLString(const VTLDOMDocument& document, const QUrl& baseURL,
                                                        const QString& html)
{
    // Relative URLs of the markup resolve against the document's base, which the engine's
    // contextual fragment parsing uses already; an explicit base needs no further step here.
    Q_UNUSED(baseURL);
    return VTLDOMNode::fromVariant(domFunctionsRunOp(document, "fragmentFromHTML", {html}));
}

// ---- children and finders ----------------------------------------------------------------

int VTLDOMNumberOfChildNodes(const VTLDOMNode& node)
{
    return node.childNodeCount();
}

VTLDOMNode VTLDOMChildAtIndex(const VTLDOMNode& node, int index)
{
    return index < 0 ? VTLDOMNode() : node.childAt(index);
}

namespace {

// One element of well-formed markup: its name, attributes and child elements.
struct DOMMarkupElement
{
    QString name;
    QXmlStreamAttributes attributes;
    QList<DOMMarkupElement> children;
};

// Reads the element the reader stands at; false for text or anything but elements inside.
bool readDOMMarkupElement(QXmlStreamReader& reader, DOMMarkupElement* element, int depth)
{
    element->name = reader.name().toString();
    element->attributes = reader.attributes();
    while (depth < 16 && reader.readNext() != QXmlStreamReader::Invalid) {
        if (reader.isEndElement())
            return true;
        if (!reader.isStartElement())
            return false;
        element->children.append(DOMMarkupElement());
        if (!readDOMMarkupElement(reader, &element->children.last(), depth + 1))
            return false;
    }
    return false;
}

// Whether the element already has the markup's elements and attribute names (and nothing more),
// so that setting the attribute values gives what parsing the markup in its place would.
bool domElementMatchesMarkup(const QWebElement& element, const DOMMarkupElement& markup)
{
    if (element.localName() != markup.name || element.attributeNames().size() != markup.attributes.size())
        return false;
    for (const QXmlStreamAttribute& attribute : markup.attributes)
        if (!attribute.namespaceUri().isEmpty() || !element.hasAttribute(attribute.name().toString()))
            return false;
    QWebElement child = element.firstChild();
    for (const DOMMarkupElement& wanted : markup.children) {
        if (child.isNull() || !domElementMatchesMarkup(child, wanted))
            return false;
        child = child.nextSibling();
    }
    return child.isNull();
}

void setDOMElementAttributesFromMarkup(QWebElement element, const DOMMarkupElement& markup)
{
    for (const QXmlStreamAttribute& attribute : markup.attributes) {
        const QString name = attribute.name().toString();
        if (element.attribute(name) != attribute.value())
            element.setAttribute(name, attribute.value().toString());
    }
    QWebElement child = element.firstChild();
    for (const DOMMarkupElement& wanted : markup.children) {
        setDOMElementAttributesFromMarkup(child, wanted);
        child = child.nextSibling();
    }
}

// Whether two markups have the same elements and attribute names, in the same order.
bool sameDOMMarkupStructure(const DOMMarkupElement& a, const DOMMarkupElement& b)
{
    if (a.name != b.name || a.attributes.size() != b.attributes.size() || a.children.size() != b.children.size())
        return false;
    for (int i = 0; i < a.attributes.size(); ++i)
        if (a.attributes[i].qualifiedName() != b.attributes[i].qualifiedName())
            return false;
    for (int i = 0; i < a.children.size(); ++i)
        if (!sameDOMMarkupStructure(a.children[i], b.children[i]))
            return false;
    return true;
}

bool parseDOMMarkup(const QString& html, DOMMarkupElement* markup)
{
    QXmlStreamReader reader(html);
    return reader.readNext() == QXmlStreamReader::StartDocument && reader.readNext() == QXmlStreamReader::StartElement
        && readDOMMarkupElement(reader, markup, 0) && reader.readNext() == QXmlStreamReader::EndDocument;
}

// The element last brought to a markup by attribute values, per container identifier: a
// following markup of the same structure for the same element needs neither the comparison with
// the element's tree nor the look at its parent's markup, and the same markup no parsing.
struct DOMMarkupUpdate
{
    QWebElement element;
    QString html;
    DOMMarkupElement markup;
    // Where the attribute values stand in `html`, in the markup's order (empty when unknown).
    QVector<QPair<int, int>> valueSpans;
};

// The attribute values of `markup` (element by element, each element's before its children's).
void collectDOMMarkupAttributes(const DOMMarkupElement& markup, QVector<const QXmlStreamAttribute*>* attributes)
{
    for (const QXmlStreamAttribute& attribute : markup.attributes)
        attributes->append(&attribute);
    for (const DOMMarkupElement& child : markup.children)
        collectDOMMarkupAttributes(child, attributes);
}

// Where the values of `markup`'s attributes stand in `html`, the markup it was read from: the text
// between the quotes within tags, each after its attribute's name and '=' (namespace declarations,
// which the reader does not list as attributes, stay part of the text around). Empty where the
// text holds other quoted values (a declaration's pseudo-attributes, say).
QVector<QPair<int, int>> domMarkupValueSpans(const QString& html, const DOMMarkupElement& markup)
{
    QVector<const QXmlStreamAttribute*> attributes;
    collectDOMMarkupAttributes(markup, &attributes);
    QVector<QPair<int, int>> spans;
    bool inTag = false;
    for (int i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!inTag) {
            inTag = c == QLatin1Char('<');
            continue;
        }
        if (c == QLatin1Char('>')) {
            inTag = false;
            continue;
        }
        if (c != QLatin1Char('"') && c != QLatin1Char('\''))
            continue;
        const int end = html.indexOf(c, i + 1);
        if (end < 0)
            return {};
        // The name before: `name="`, maybe with white space around the '='.
        int nameEnd = i - 1;
        while (nameEnd >= 0 && html.at(nameEnd).isSpace())
            --nameEnd;
        if (nameEnd < 0 || html.at(nameEnd) != QLatin1Char('='))
            return {};
        --nameEnd;
        while (nameEnd >= 0 && html.at(nameEnd).isSpace())
            --nameEnd;
        int nameStart = nameEnd;
        while (nameStart >= 0 && !html.at(nameStart).isSpace() && html.at(nameStart) != QLatin1Char('<'))
            --nameStart;
        const QStringRef name(&html, nameStart + 1, nameEnd - nameStart);
        const int valueStart = i + 1;
        i = end;
        // Namespace declarations are no attributes of the reader's: their text is compared as is.
        if (name == QLatin1String("xmlns") || name.startsWith(QLatin1String("xmlns:")))
            continue;
        if (spans.size() >= attributes.size() || name != attributes.at(spans.size())->qualifiedName())
            return {};
        spans.append({valueStart, end - valueStart});
    }
    return spans.size() == attributes.size() ? spans : QVector<QPair<int, int>>();
}

// The stored markup's attributes (none in a namespace: see domElementMatchesMarkup) take `values`
// in the order collectDOMMarkupAttributes lists them.
void assignDOMMarkupValues(DOMMarkupElement* markup, const QStringList& values, int* next)
{
    for (QXmlStreamAttribute& attribute : markup->attributes)
        attribute = QXmlStreamAttribute(attribute.qualifiedName().toString(), values.at((*next)++));
    for (DOMMarkupElement& child : markup->children)
        assignDOMMarkupValues(&child, values, next);
}

// `html` read as the last markup with other attribute values: the same text around the values,
// and values that stand for themselves (no references, nothing the reader would normalise or
// refuse: white space other than spaces, control characters; nothing beyond plain characters).
// Fills `markup` and `spans` from the last markup's structure; false where `html` differs otherwise.
bool domMarkupWithValuesChanged(const DOMMarkupUpdate& last, const QString& html, DOMMarkupElement* markup,
                                QVector<QPair<int, int>>* spans)
{
    if (last.valueSpans.isEmpty())
        return false;
    QStringList values;
    int oldAt = 0, newAt = 0;
    for (const QPair<int, int>& span : last.valueSpans) {
        const int around = span.first - oldAt;
        if (newAt + around > html.size() || QStringRef(&html, newAt, around) != QStringRef(&last.html, oldAt, around))
            return false;
        newAt += around;
        const QChar quote = last.html.at(span.first - 1);
        const int end = html.indexOf(quote, newAt);
        if (end < 0)
            return false;
        for (int i = newAt; i < end; ++i) {
            const QChar c = html.at(i);
            if (c == QLatin1Char('&') || c == QLatin1Char('<') || c.unicode() < 0x20 || c.unicode() >= 0xd800)
                return false;
        }
        spans->append({newAt, end - newAt});
        values.append(html.mid(newAt, end - newAt));
        newAt = end;
        oldAt = span.first + span.second;
    }
    if (QStringRef(&html, newAt, html.size() - newAt) != QStringRef(&last.html, oldAt, last.html.size() - oldAt))
        return false;
    *markup = last.markup;
    int next = 0;
    assignDOMMarkupValues(markup, values, &next);
    return true;
}

using DOMMarkupUpdates = QHash<QString, DOMMarkupUpdate>;

DOMMarkupUpdates& domMarkupUpdates(VTLWebScriptRuntime* runtime)
{
    std::shared_ptr<void>& slot = runtime->domMarkupUpdates();
    if (!slot)
        slot = std::make_shared<DOMMarkupUpdates>();
    return *std::static_pointer_cast<DOMMarkupUpdates>(slot);
}

// Brings `element` to the markup by setting attribute values, where that gives the same DOM as
// parsing the markup in its place; false (nothing changed) otherwise.
bool updateDOMElementAttributesFromMarkup(DOMMarkupUpdates& updates, const QString& identifier, const QWebElement& element,
                                          const QString& html)
{
    auto last = updates.find(identifier);
    const bool sameElement = last != updates.end() && last->element == element;
    if (sameElement && last->html == html) {
        setDOMElementAttributesFromMarkup(element, last->markup);
        return true;
    }
    DOMMarkupElement markup;
    QVector<QPair<int, int>> spans;
    // A resize gives the same markup with other numbers: the stored structure takes them unparsed.
    const bool valuesOnly = sameElement && domMarkupWithValuesChanged(*last, html, &markup, &spans);
    if (!valuesOnly && !parseDOMMarkup(html, &markup))
        return false;
    if (!valuesOnly && (!sameElement || !sameDOMMarkupStructure(markup, last->markup))) {
        if (!domElementMatchesMarkup(element, markup))
            return false;
        // Text or comments among the elements would stay. The element API gives markup of HTML
        // elements only: the parent's, where anything but tags (or a '>' within a value) counts.
        static const QRegularExpression textOrComment(QStringLiteral("^[^<]|>[^<]|<[!?]"));
        const QWebElement parent = element.parent();
        if (parent.isNull() || textOrComment.match(parent.toInnerXml()).hasMatch())
            return false;
    }
    setDOMElementAttributesFromMarkup(element, markup);
    if (updates.size() >= 4096 && last == updates.end())
        updates.clear();
    if (!valuesOnly)
        spans = domMarkupValueSpans(html, markup);
    updates.insert(identifier, DOMMarkupUpdate{element, html, std::move(markup), std::move(spans)});
    return true;
}

} // namespace

bool VTLDOMReplaceFirstChildOfElementWithIdentifier(const VTLWebView* view, const QString& identifier, const QString& html)
{
    VTLWebScriptRuntime* runtime = view && !identifier.isEmpty() ? VTLWebScriptRuntime::forFrame(view->mainFrame()) : nullptr;
    QWebElement element = runtime ? runtime->elementById(identifier) : QWebElement();
    if (element.isNull())
        return false;
    if (html.isEmpty())
        return true;
    VTLWebNotePageChange();
    QWebElement first = element.firstChild();
    // Elements already there only take the markup's attribute values: a resized selection would
    // otherwise build every box's elements and their drawing anew.
    if (first.isNull())
        element.appendInside(html);
    else if (!updateDOMElementAttributesFromMarkup(domMarkupUpdates(runtime), identifier, first, html))
        first.replace(html);
    return true;
}

VTLDOMNode VTLDOMFirstChild(const VTLDOMNode& node)
{
    return node.firstChild();
}

VTLDOMNode VTLDOMLastChild(const VTLDOMNode& node)
{
    return node.lastChild();
}

qint64 VTLDOMIndexOfChild(const VTLDOMNode& parent, const VTLDOMNode& child)
{
    if (parent.isNull() || child.isNull())
        return -1;
    return domFunctionsRunOp(parent, "indexOf", {handle(child)}).toLongLong();
}

VTLDOMElement VTLDOMParentElement(const VTLDOMNode& node)
{
    return node.parentElement();
}

VTLDOMNode VTLDOMFindPreviousSiblingOfNode(const VTLDOMNode& node)
{
    if (!node.isElement() || node.parentElement().isNull())
        return {};
    return node.previousSibling();
}

VTLDOMNode VTLDOMFindNextSiblingOfNode(const VTLDOMNode& node)
{
    if (!node.isElement() || node.parentElement().isNull())
        return {};
    return node.nextSibling();
}

VTLDOMNode VTLDOMFindInnermostNodeWithinNode(const VTLDOMNode& node)
{
    return VTLDOMNode::fromVariant(domFunctionsRunOp(node, "innermost"));
}

VTLDOMNode VTLDOMFindOutermostNodeWithMultipleChildrenFromNode(const VTLDOMNode& node)
{
    VTLDOMNode current = node;
    for (;;) {
        VTLDOMElement parent = current.parentElement();
        if (parent.isNull() || parent.childNodeCount() > 1)
            return current;
        current = parent;
    }
}

VTLDOMElement VTLDOMFindParentElementMatchingBlock(const VTLDOMNode& node,
                                                   const std::function<bool(const VTLDOMElement&)>& block)
{
    for (VTLDOMElement parent = node.parentElement(); parent; parent = parent.parentElement())
        if (block(parent))
            return parent;
    return {};
}

VTLDOMElement VTLDOMFindSurroundingDivFromNode(const VTLDOMNode& node)
{
    return VTLDOMFindParentElementMatchingBlock(node, [](const VTLDOMElement& e) { return e.tagName() == QLatin1String("div"); });
}

QList<VTLDOMElement> VTLDOMNodesMatchingSelector(const VTLDOMNode& node, const QString& selector)
{
    return node.querySelectorAll(selector);
}

void VTLDOMPerformBlockOnElementsMatchingSelector(const VTLDOMNode& node, const QString& selector,
                                                  const VTLDOMNodeBlock& block)
{
    bool stop = false;
    for (const VTLDOMElement& element : node.querySelectorAll(selector)) {
        block(element, &stop);
        if (stop)
            return;
    }
}

static bool walkChildren(const VTLDOMNode& node, bool recursive, const VTLDOMNodeBlock& block)
{
    bool stop = false;
    for (const VTLDOMNode& child : node.childNodes()) {
        block(child, &stop);
        if (stop)
            return true;
        if (recursive && walkChildren(child, true, block))
            return true;
    }
    return false;
}

void VTLDOMPerformBlockOnChildrenWithRecursion(const VTLDOMNode& node, bool recursive, const VTLDOMNodeBlock& block)
{
    if (block)
        walkChildren(node, recursive, block);
}

void VTLDOMPerformBlockOnChildren(const VTLDOMNode& node, const VTLDOMNodeBlock& block)
{
    VTLDOMPerformBlockOnChildrenWithRecursion(node, false, block);
}

// ---- tree edits --------------------------------------------------------------------------

void VTLDOMAppendNode(const VTLDOMNode& parent, const VTLDOMNode& child)
{
    if (!child)
        return;
    // Two elements the page has not made yet: done when they are made (a box and its inner nodes).
    if (VTLWebScriptRuntime* runtime = parent.runtime(); runtime && runtime->appendPendingElement(parent, child))
        return;
    parent.appendChild(child);
}

void VTLDOMInsertNodeAtPosition(const VTLDOMNode& parent, const VTLDOMNode& node, int index)
{
    domFunctionsRunOp(parent, "insertAt", {handle(node), index});
}

void VTLDOMReplaceNode(const VTLDOMNode& oldNode, const VTLDOMNode& newNode)
{
    if (newNode)
        oldNode.parentNode().replaceChild(newNode, oldNode);
}

void VTLDOMRemoveNode(const VTLDOMNode& node)
{
    node.parentNode().removeChild(node);
}

void VTLDOMSwapNodes(const VTLDOMNode& a, const VTLDOMNode& b)
{
    domFunctionsRunOp(a, "swap", {handle(b)});
}

void VTLDOMMoveNodeToPosition(const VTLDOMNode& node, int index)
{
    VTLDOMElement parent = node.parentElement();
    if (parent.isNull())
        return;
    // The index counts the list before the move: the node's own slot goes when it moves right.
    const qint64 current = VTLDOMIndexOfChild(parent, node);
    VTLDOMNode reference = parent.childAt(index);
    if (index == current || reference == node)
        return;
    parent.removeChild(node);
    if (reference)
        parent.insertBefore(node, current < index ? reference.nextSibling() : reference);
    else
        parent.appendChild(node);
}

void VTLDOMElementRemoveAllChildren(const VTLDOMNode& node)
{
    domFunctionsRunOp(node, "removeAll");
}

void VTLDOMRemoveAllNodes(const VTLDOMNode& node)
{
    domFunctionsRunOp(node, "removeAll");
}

void VTLDOMRemoveNodesBeforeNode(const VTLDOMNode& node, const VTLDOMNode& stopAncestor)
{
    domFunctionsRunOp(node, "removeSiblings", {handle(stopAncestor), false});
}

void VTLDOMRemoveNodesAfterNode(const VTLDOMNode& node, const VTLDOMNode& stopAncestor)
{
    domFunctionsRunOp(node, "removeSiblings", {handle(stopAncestor), true});
}

void VTLDOMAppendAllChildrenOfNodeToNode(const VTLDOMNode& target, const VTLDOMNode& source)
{
    if (source)
        domFunctionsRunOp(target, "moveChildren", {handle(source)});
}

VTLDOMNode VTLDOMCloneNode(const VTLDOMNode& node)
{
    return node.cloneNode(true);
}

VTLDOMNode VTLDOMCloneNodeDeep(const VTLDOMNode& node, bool deep)
{
    return node.cloneNode(deep);
}

void VTLDOMTextReplaceText(const VTLDOMNode& textNode, const QString& text)
{
    if (!textNode.isTextNode())
        return;
    // This node only: the text nodes beside it (a merged paragraph's, say) keep their text. Emptied,
    // the node goes, so no empty text stands where the editing rules look for a node's first text.
    if (text.isEmpty()) {
        if (const VTLDOMNode parent = textNode.parentNode())
            parent.removeChild(textNode);
        return;
    }
    textNode.setProperty(QStringLiteral("data"), text);
}

void VTLDOMAppendStringToTextNode(const VTLDOMNode& textNode, const QString& text)
{
    if (!textNode.isTextNode())
        return;
    VTLDOMNode parent = textNode.parentNode();
    VTLDOMNode added = textNode.ownerDocument().createTextNode(text);
    parent.insertBefore(added, textNode.nextSibling());
    parent.normalize();
}

void VTLDOMChopTextNode(const VTLDOMNode& textNode, int count)
{
    if (!textNode.isTextNode() || count <= 0)
        return;
    const QString whole = textNode.property(QStringLiteral("wholeText")).toString();
    textNode.invoke(QStringLiteral("replaceWholeText"), {whole.left(qMax(0, whole.size() - count))});
}

void VTLDOMInjectCSSFileFromURL(const VTLDOMDocument& document, const QUrl& url)
{
    const QList<VTLDOMElement> heads = document.querySelectorAll(QStringLiteral("head"));
    if (heads.isEmpty() || !url.isValid())
        return;
    VTLDOMElement link = document.createElement(QStringLiteral("link"));
    link.setAttribute(QStringLiteral("rel"), QStringLiteral("stylesheet"));
    link.setAttribute(QStringLiteral("type"), QStringLiteral("text/css"));
    link.setAttribute(QStringLiteral("href"), url.toString(QUrl::FullyEncoded));
    heads.first().appendChild(link);
}

// ---- index paths, splitting and clean-up -------------------------------------------------

QList<int> VTLDOMIndexPathForNode(const VTLDOMNode& root, const VTLDOMNode& node)
{
    QList<int> path;
    VTLWebScriptRuntime* rt = node.runtime();
    if (!rt)
        return path;
    for (const QVariant& index : rt->op(QStringLiteral("indexPath"), {handle(root), handle(node)}).toList())
        path << index.toInt();
    return path;
}

VTLDOMNode VTLDOMNodeAtIndexPath(const VTLDOMNode& root, const QList<int>& path)
{
    QVariantList list;
    for (int index : path)
        list << index;
    return VTLDOMNode::fromVariant(domFunctionsRunOp(root, "nodeAtPath", {list}));
}

QList<VTLDOMNode> VTLDOMSplitNodeAtRangeEdges(const VTLDOMNode& node, const VTLDOMRange& range)
{
    if (range.isNull())
        return {};
    return VTLDOMNode::listFromVariant(domFunctionsRunOp(node, "splitAtRange", {handle(range)}));
}

void VTLDOMNormalize(const VTLDOMNode& container, const VTLDOMRange& range)
{
    domFunctionsRunOp(container, "normalizeKeeping", {range.isNull() ? QVariant() : handle(range)});
}

void VTLDOMStripEmptyNodes(const VTLDOMNode& root)
{
    domFunctionsRunOp(root, "stripEmpty");
}
