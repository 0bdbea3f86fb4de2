/*
 * Gives C++ small value types over nodes, elements, documents and ranges of a page, where each
 * value shares a handle record with its copies. Generic reads, writes and calls go to the runtime
 * named in that record, while much of the element work uses a QWebElement cached there. The typed
 * constructors act as filters: a result of the wrong kind becomes a null value, so look-ups can be
 * chained without a check at each step. Methods that change elements through the element API call
 * VTLWebNotePageChange before they touch the page.
 */
#include "web/VTLDOMObject.h"

#include "web/VTLCSS.h"
#include "web/VTLCSSElementFrames_p.h"
#include "web/VTLWebElementGeometry.h"
#include "web/VTLWebHandleRecord_p.h"
#include "web/VTLWebScriptRuntime.h"

#include <QWebElement>
#include <QWebFrame>

VTLDOMObject::VTLDOMObject(std::shared_ptr<VTLWebHandleRecord> record, QString kind, int subtype)
    : m_record(std::move(record)), m_kind(std::move(kind)), m_subtype(subtype)
{
}

// Nullness is worked out on each call and not stored, so a value can turn null by itself. A record
// made at generation 3 is dead once its runtime reports 4, although m_record still points to it.
// The tests must keep this order, as each one guards the dereference in the next.
bool VTLDOMObject::isNull() const
{
    return !m_record || !m_record->runtime || m_record->runtime->generation() != m_record->generation;
}

// Hides a stale id behind 0, so that an id of an earlier generation is not used with the current
// runtime.
qint64 VTLDOMObject::handle() const
{
    return isNull() ? 0 : m_record->id;
}

// The gate for the other methods: one test of this pointer covers a missing record, a runtime that
// is gone and a replaced document.
VTLWebScriptRuntime* VTLDOMObject::runtime() const
{
    return isNull() ? nullptr : m_record->runtime.data();
}

QWebFrame* VTLDOMObject::frame() const
{
    VTLWebScriptRuntime* rt = runtime();
    return rt ? rt->frame() : nullptr;
}

QVariant VTLDOMObject::property(const QString& name) const
{
    VTLWebScriptRuntime* rt = runtime();
    // The variant holds a plain VTLDOMObject even when the call is made on an element or range,
    // since *this has the base type here. Only that type is declared as a metatype, so code that
    // passes a derived value has to name it, as in fromValue<VTLDOMObject>(child).
    return rt ? rt->get(QVariant::fromValue(*this), name) : QVariant();
}

// Const, like the other setters here, because the change lands in the page while the value keeps
// its record. A null value answers false.
bool VTLDOMObject::setProperty(const QString& name, const QVariant& value) const
{
    VTLWebScriptRuntime* rt = runtime();
    return rt && rt->set(QVariant::fromValue(*this), name, value);
}

// The invalid variant answered for a null value turns into a null node, element or range in
// fromVariant, which lets a chain of calls end quietly.
QVariant VTLDOMObject::invoke(const QString& method, const QVariantList& args) const
{
    VTLWebScriptRuntime* rt = runtime();
    return rt ? rt->call(QVariant::fromValue(*this), method, args) : QVariant();
}

// Two null values are equal whatever their records hold, and a null value never equals a live one.
// The generation needs no comparison: two live values with the same runtime both match its current
// generation. Ids are compared together with the runtime they belong to.
bool VTLDOMObject::operator==(const VTLDOMObject& other) const
{
    if (isNull() || other.isNull())
        return isNull() && other.isNull();
    return m_record->runtime == other.m_record->runtime && m_record->id == other.m_record->id;
}

// Runs a runtime operation with this object as the first argument.
static QVariant domObjectRunOp(const VTLDOMObject& object, const char* op, QVariantList args = {})
{
    VTLWebScriptRuntime* rt = object.runtime();
    if (!rt)
        return {};
    // The object goes in front of the caller's arguments: childAt with {2} is sent as the list
    // (object, 2).
    args.prepend(QVariant::fromValue(object));
    return rt->op(QLatin1String(op), args);
}

// A value that is not a map, or is an empty one, gives a null rectangle. A key missing from a
// filled map reads as 0, so {x: 10, y: 20, width: 30} becomes a rectangle of height 0.
QRectF VTLDOMRectFromVariant(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    if (map.isEmpty())
        return {};
    return QRectF(map.value(QStringLiteral("x")).toDouble(), map.value(QStringLiteral("y")).toDouble(),
                  map.value(QStringLiteral("width")).toDouble(), map.value(QStringLiteral("height")).toDouble());
}

// Keeps the order and the count of the input: an item that is no rectangle map becomes an empty
// rectangle and is not dropped.
static QList<QRectF> rectList(const QVariant& value)
{
    QList<QRectF> rects;
    for (const QVariant& item : value.toList())
        rects << VTLDOMRectFromVariant(item);
    return rects;
}

// ---- node -----------------------------------------------------------------------------------

VTLDOMNode::VTLDOMNode(const VTLDOMObject& object)
    : VTLDOMObject(object)
{
    // Assigning a default value drops the record, which is what makes the result null. A null
    // input without a kind ends here too.
    if (m_kind != QLatin1String("node"))
        *this = VTLDOMNode();
}

// Items that are not nodes stay in the list as null nodes, so positions match the input.
QList<VTLDOMNode> VTLDOMNode::listFromVariant(const QVariant& value)
{
    QList<VTLDOMNode> nodes;
    for (const QVariant& item : value.toList())
        nodes << VTLDOMNode::fromVariant(item);
    return nodes;
}

QString VTLDOMNode::nodeName() const { return property(QStringLiteral("nodeName")).toString(); }
QString VTLDOMNode::nodeValue() const { return property(QStringLiteral("nodeValue")).toString(); }
QString VTLDOMNode::textContent() const { return property(QStringLiteral("textContent")).toString(); }
void VTLDOMNode::setTextContent(const QString& text) const { setProperty(QStringLiteral("textContent"), text); }

VTLDOMNode VTLDOMNode::parentNode() const { return fromVariant(property(QStringLiteral("parentNode"))); }
VTLDOMElement VTLDOMNode::parentElement() const { return VTLDOMElement::fromVariant(property(QStringLiteral("parentElement"))); }
VTLDOMDocument VTLDOMNode::ownerDocument() const
{
    // In the DOM the ownerDocument property of a document is null, so a document has to answer
    // itself. VTLDOMRangeCopy depends on this for a range that starts in the document node.
    if (isDocument())
        return VTLDOMDocument(*this);
    return VTLDOMDocument(property(QStringLiteral("ownerDocument")).value<VTLDOMObject>());
}
VTLDOMNode VTLDOMNode::firstChild() const { return fromVariant(property(QStringLiteral("firstChild"))); }
VTLDOMNode VTLDOMNode::lastChild() const { return fromVariant(property(QStringLiteral("lastChild"))); }
VTLDOMNode VTLDOMNode::previousSibling() const { return fromVariant(property(QStringLiteral("previousSibling"))); }
VTLDOMNode VTLDOMNode::nextSibling() const { return fromVariant(property(QStringLiteral("nextSibling"))); }
// Fetches all children with one runtime operation, where a walk by firstChild and nextSibling
// would need a property read for each node.
QList<VTLDOMNode> VTLDOMNode::childNodes() const { return listFromVariant(domObjectRunOp(*this, "childNodes")); }
int VTLDOMNode::childNodeCount() const { return domObjectRunOp(*this, "childCount").toInt(); }
VTLDOMNode VTLDOMNode::childAt(int index) const { return fromVariant(domObjectRunOp(*this, "childAt", {index})); }
bool VTLDOMNode::contains(const VTLDOMNode& other) const
{
    // As in the DOM, a node contains itself. A null argument is answered here as false without a
    // call.
    return !other.isNull() && invoke(QStringLiteral("contains"), {QVariant::fromValue<VTLDOMObject>(other)}).toBool();
}

// Elements are inserted and removed through the element API; text nodes, fragments and
// documents (which it does not reach) through the runtime.
static bool isSameFrameElement(const VTLDOMNode& a, const VTLDOMNode& b)
{
    // isElement() is false for null values, so a true result also means that both runtimes exist.
    // Elements of different frames have different runtimes and take the runtime path.
    return a.isElement() && b.isElement() && a.runtime() == b.runtime();
}

VTLDOMNode VTLDOMNode::appendChild(const VTLDOMNode& child) const
{
    VTLWebNotePageChange();
    if (isSameFrameElement(*this, child)) {
        // The engine refuses what the DOM refuses (a node into itself): nothing moves then.
        QWebElement parent = webElement();
        parent.appendInside(child.webElement());
        // appendInside returns nothing, so success is read back from the tree: the child is handed
        // back if its parent is now this element, else a null node.
        return child.webElement().parent() == parent ? child : VTLDOMNode();
    }
    return fromVariant(invoke(QStringLiteral("appendChild"), {QVariant::fromValue<VTLDOMObject>(child)}));
}
VTLDOMNode VTLDOMNode::insertBefore(const VTLDOMNode& child, const VTLDOMNode& reference) const
{
    VTLWebNotePageChange();
    // A null reference means "at the end", as in the DOM. A reference that has gone stale counts
    // as null as well.
    if (reference.isNull())
        return appendChild(child);
    // The parent test matters because prependOutside works relative to the reference alone: with a
    // reference from elsewhere, the child would land under that other parent. Such calls go to the
    // runtime, where the DOM decides.
    if (isSameFrameElement(*this, child) && isSameFrameElement(*this, reference)
        && reference.webElement().parent() == webElement()) {
        QWebElement before = reference.webElement();
        // With children A and C, inserting B before C gives A, B, C; a child that already has a
        // parent is moved, not copied.
        before.prependOutside(child.webElement());
        return child.webElement().parent() == webElement() ? child : VTLDOMNode();
    }
    return fromVariant(invoke(QStringLiteral("insertBefore"),
                              {QVariant::fromValue<VTLDOMObject>(child), QVariant::fromValue<VTLDOMObject>(reference)}));
}
VTLDOMNode VTLDOMNode::removeChild(const VTLDOMNode& child) const
{
    VTLWebNotePageChange();
    // takeFromDocument detaches an element from whatever parent it has, so without the parent test
    // a grandchild could be removed through its grandparent.
    if (isSameFrameElement(*this, child) && child.webElement().parent() == webElement()) {
        QWebElement element = child.webElement();
        // Unlike removeFromDocument, this leaves the element usable, so the returned child can be
        // inserted again.
        element.takeFromDocument();
        return child;
    }
    return fromVariant(invoke(QStringLiteral("removeChild"), {QVariant::fromValue<VTLDOMObject>(child)}));
}
// Takes the runtime path for elements too. As in the DOM, the result is the replaced child, not
// the new one.
VTLDOMNode VTLDOMNode::replaceChild(const VTLDOMNode& newChild, const VTLDOMNode& oldChild) const
{
    return fromVariant(invoke(QStringLiteral("replaceChild"),
                              {QVariant::fromValue<VTLDOMObject>(newChild), QVariant::fromValue<VTLDOMObject>(oldChild)}));
}
VTLDOMNode VTLDOMNode::cloneNode(bool deep) const { return fromVariant(invoke(QStringLiteral("cloneNode"), {deep})); }
void VTLDOMNode::normalize() const { invoke(QStringLiteral("normalize")); }

// Asks the runtime for the element on the first call and keeps it in the shared record, so copies
// of this value need not ask again.
QWebElement VTLDOMNode::webElement() const
{
    if (!isElement())
        return {};
    if (!m_record->elementKnown) {
        m_record->element = runtime()->webElement(*this);
        // Set even when the runtime answers a null element, so the question is put once. It also
        // ends the use of pending requests in attribute(), hasAttribute(), setAttribute() and
        // removeAttribute().
        m_record->elementKnown = true;
    }
    return m_record->element;
}

// Selector look-ups of documents and elements go through the element API; fragments (which it
// does not reach) through the runtime.
QList<VTLDOMElement> VTLDOMNode::querySelectorAll(const QString& selector) const
{
    // findAllElements searches the document the frame shows now. The comparison keeps other
    // documents, such as one created by a script, from being answered with matches of the shown
    // page; they use the "qsa" operation below.
    if (isDocument() && frame() && VTLDOMDocument(*this) == VTLDOMDocument::ofFrame(frame()))
        return VTLDOMElement::listFromWebElements(runtime(), frame()->findAllElements(selector).toList());
    if (isElement())
        return VTLDOMElement::listFromWebElements(runtime(), webElement().findAll(selector).toList());
    // Fragments arrive here, and so do null values, for which the operation answers nothing and
    // the list stays empty.
    QList<VTLDOMElement> elements;
    for (const QVariant& item : domObjectRunOp(*this, "qsa", {selector}).toList())
        elements << VTLDOMElement::fromVariant(item);
    return elements;
}

VTLDOMElement VTLDOMNode::querySelector(const QString& selector) const
{
    QWebElement found;
    if (isDocument() && frame() && VTLDOMDocument(*this) == VTLDOMDocument::ofFrame(frame()))
        found = frame()->findFirstElement(selector);
    else if (isElement())
        found = webElement().findFirst(selector);
    else
        return VTLDOMElement::fromVariant(invoke(QStringLiteral("querySelector"), {selector}));
    // value(0) gives a null element when the list comes back empty, where first() would need at
    // least one entry.
    return VTLDOMElement::listFromWebElements(runtime(), {found}).value(0);
}

// ---- element --------------------------------------------------------------------------------

VTLDOMElement::VTLDOMElement(const VTLDOMObject& object)
    : VTLDOMNode(object)
{
    // The base constructor has already cleared anything that is not a node, and that check is
    // needed: a CSS rule object carries its rule type as subtype, and a style rule has type 1, the
    // same number as an element node.
    if (m_subtype != kVTLDOMElementNode)
        *this = VTLDOMElement();
}

// Finds the runtime through the element's own frame and wraps a list of one. A null element, a
// frame without a runtime or an empty answer gives a null element.
VTLDOMElement VTLDOMElement::fromWebElement(const QWebElement& element)
{
    if (element.isNull())
        return {};
    VTLWebScriptRuntime* rt = VTLWebScriptRuntime::forFrame(element.webFrame());
    if (!rt)
        return {};
    const QList<VTLDOMObject> objects = rt->objectsForWebElements({element});
    return objects.isEmpty() ? VTLDOMElement() : VTLDOMElement(objects.first());
}

// Passes the whole list in one runtime call, which is cheaper than calling fromWebElement for each
// element. Without a runtime the list is empty.
QList<VTLDOMElement> VTLDOMElement::listFromWebElements(VTLWebScriptRuntime* runtime, const QList<QWebElement>& elements)
{
    QList<VTLDOMElement> list;
    if (!runtime)
        return list;
    for (const VTLDOMObject& object : runtime->objectsForWebElements(elements))
        list << VTLDOMElement(object);
    return list;
}

// Element work goes through the engine's C++ element API: no script runs, and nothing a page
// script replaces can change what C++ reads.
QString VTLDOMElement::tagName() const { return webElement().tagName().toLower(); }
QString VTLDOMElement::attribute(const QString& name) const
{
    // An element the page has not made yet answers from its request.
    QString pending;
    // Tried before webElement(), which would resolve the element, set elementKnown and so close
    // this path. The isNull() test comes first because m_record may be missing.
    if (!isNull() && !m_record->elementKnown && runtime()->pendingElementAttribute(*this, name, &pending))
        return pending;
    // The engine answers the default value (a null string) for a missing attribute.
    return webElement().attribute(name);
}
bool VTLDOMElement::hasAttribute(const QString& name) const
{
    QString pending;
    // A true result only says that the request could answer. A null string then means the
    // attribute is absent, and an empty one means it is present without text, as in alt="".
    if (!isNull() && !m_record->elementKnown && runtime()->pendingElementAttribute(*this, name, &pending))
        return !pending.isNull();
    return webElement().hasAttribute(name);
}
// A null value is stored as an empty string on both paths, so setting "title" to QString() leaves
// title="" on the element. Use removeAttribute to drop it.
void VTLDOMElement::setAttribute(const QString& name, const QString& value) const
{
    VTLWebNotePageChange();
    // An element the page has not made yet takes it in its request.
    if (!isNull() && !m_record->elementKnown
        && runtime()->changePendingElementAttribute(*this, name, value.isNull() ? QStringLiteral("") : value))
        return;
    QWebElement element = webElement();
    // The engine takes a null string as "no value" and drops the attribute; an empty value is a value.
    element.setAttribute(name, value.isNull() ? QStringLiteral("") : value);
}
void VTLDOMElement::removeAttribute(const QString& name) const
{
    VTLWebNotePageChange();
    // The null string is the mark for removal in a pending request; an empty string here would
    // keep the attribute with an empty value.
    if (!isNull() && !m_record->elementKnown && runtime()->changePendingElementAttribute(*this, name, QString()))
        return;
    QWebElement element = webElement();
    element.removeAttribute(name);
}
QString VTLDOMElement::innerHTML() const { return isNull() ? QString() : webElement().toInnerXml(); }
QString VTLDOMElement::outerHTML() const { return isNull() ? QString() : webElement().toOuterXml(); }
void VTLDOMElement::setInnerHTML(const QString& html) const
{
    VTLWebNotePageChange();
    QWebElement element = webElement();
    // Replaces the whole content, so nodes fetched from inside this element earlier are no longer
    // part of it.
    element.setInnerXml(html);
}
QString VTLDOMElement::styleProperty(const QString& name) const
{
    // Reads the element's own style attribute only; rules from style sheets show up in
    // computedStyleProperty.
    return isNull() ? QString() : webElement().styleProperty(name, QWebElement::InlineStyle);
}
QString VTLDOMElement::stylePropertyPriority(const QString& name) const { return domObjectRunOp(*this, "stylePriority", {name}).toString(); }
void VTLDOMElement::setStyleProperty(const QString& name, const QString& value, const QString& priority) const
{
    VTLWebNotePageChange();
    // The element API takes the priority as part of the value.
    QWebElement element = webElement();
    const bool important = priority.compare(QLatin1String("important"), Qt::CaseInsensitive) == 0;
    // "red" with priority "IMPORTANT" is set as "red !important", as case is ignored. Other
    // priorities are dropped, and an empty value gets no suffix, since " !important" alone is not
    // a value.
    element.setStyleProperty(name, important && !value.isEmpty() ? value + QStringLiteral(" !important") : value);
}
void VTLDOMElement::removeStyleProperty(const QString& name) const
{
    VTLWebNotePageChange();
    QWebElement element = webElement();
    // The null string clears the property, as the element API has no separate call for removal.
    element.setStyleProperty(name, QString());
}
QString VTLDOMElement::computedStyleProperty(const QString& name) const
{
    return isNull() ? QString() : webElement().styleProperty(name, QWebElement::ComputedStyle);
}
// Geometry from the element API where it is exact (whole, untransformed boxes), else from the page.
QRectF VTLDOMElement::boundingClientRect() const
{
    QRectF rect;
    // rect counts only when the call reports true; otherwise the page is asked to measure.
    if (VTLWebElementExactClientRect(webElement(), &rect))
        return rect;
    return VTLDOMRectFromVariant(domObjectRunOp(*this, "boundingRect"));
}
QList<QRectF> VTLDOMElement::clientRects() const
{
    // A block-like box has one client rectangle, its bounding one.
    QRectF rect;
    if (VTLWebElementExactClientRect(webElement(), &rect))
        return {rect};
    // The page can report several rectangles, as for an inline element broken over three lines.
    return rectList(domObjectRunOp(*this, "rects"));
}

// ---- document -------------------------------------------------------------------------------

VTLDOMDocument::VTLDOMDocument(const VTLDOMObject& object)
    : VTLDOMNode(object)
{
    if (m_subtype != kVTLDOMDocumentNode)
        *this = VTLDOMDocument();
}

// Asks the runtime for its document on each call, so the result follows the frame to a new page,
// while a document value kept from before turns null.
VTLDOMDocument VTLDOMDocument::ofFrame(QWebFrame* frame)
{
    VTLWebScriptRuntime* rt = VTLWebScriptRuntime::forFrame(frame);
    return rt ? VTLDOMDocument(rt->document()) : VTLDOMDocument();
}

VTLDOMElement VTLDOMDocument::documentElement() const { return VTLDOMElement::fromVariant(property(QStringLiteral("documentElement"))); }
VTLDOMElement VTLDOMDocument::head() const { return VTLDOMElement::fromVariant(property(QStringLiteral("head"))); }
VTLDOMElement VTLDOMDocument::body() const { return VTLDOMElement::fromVariant(property(QStringLiteral("body"))); }
VTLDOMElement VTLDOMDocument::elementById(const QString& identifier) const
{
    // An empty identifier would leave a bare "#", which is not a valid selector.
    if (identifier.isEmpty() || isNull())
        return {};
    // Escaping is needed because an id may hold characters with a meaning in selectors: "a.b"
    // unescaped would look for id "a" with class "b". Other documents use getElementById, which
    // takes the id as it is.
    if (frame() && *this == VTLDOMDocument::ofFrame(frame()))
        return querySelector(QStringLiteral("#") + VTLCSSIdentifierEscaped(identifier));
    return VTLDOMElement::fromVariant(invoke(QStringLiteral("getElementById"), {identifier}));
}
// The new element belongs to this document but has no parent until it is inserted, for example
// with appendChild.
VTLDOMElement VTLDOMDocument::createElement(const QString& tagName) const
{
    return VTLDOMElement::fromVariant(invoke(QStringLiteral("createElement"), {tagName}));
}
VTLDOMNode VTLDOMDocument::createTextNode(const QString& text) const { return fromVariant(invoke(QStringLiteral("createTextNode"), {text})); }
VTLDOMNode VTLDOMDocument::createDocumentFragment() const { return fromVariant(invoke(QStringLiteral("createDocumentFragment"))); }
VTLDOMRange VTLDOMDocument::createRange() const { return VTLDOMRange::fromVariant(invoke(QStringLiteral("createRange"))); }
QString VTLDOMDocument::doctypeName() const { return domObjectRunOp(*this, "doctypeName").toString(); }
VTLDOMElement VTLDOMDocument::elementFromPoint(double x, double y) const
{
    return VTLDOMElement::fromVariant(domObjectRunOp(*this, "elementFromPoint", {x, y}));
}

// ---- range ----------------------------------------------------------------------------------

VTLDOMRange::VTLDOMRange(const VTLDOMObject& object)
    : VTLDOMObject(object)
{
    // A range has no type number of its own, so the kind alone decides.
    if (m_kind != QLatin1String("range"))
        *this = VTLDOMRange();
}

VTLDOMNode VTLDOMRange::startContainer() const { return VTLDOMNode::fromVariant(property(QStringLiteral("startContainer"))); }
// Counts characters when the container is a text node and children when it is an element. A null
// range also answers 0, so test isNull() where the difference matters.
int VTLDOMRange::startOffset() const { return property(QStringLiteral("startOffset")).toInt(); }
VTLDOMNode VTLDOMRange::endContainer() const { return VTLDOMNode::fromVariant(property(QStringLiteral("endContainer"))); }
int VTLDOMRange::endOffset() const { return property(QStringLiteral("endOffset")).toInt(); }
// False for a null range too, so false alone does not prove that there is content.
bool VTLDOMRange::collapsed() const { return property(QStringLiteral("collapsed")).toBool(); }
VTLDOMNode VTLDOMRange::commonAncestorContainer() const
{
    return VTLDOMNode::fromVariant(property(QStringLiteral("commonAncestorContainer")));
}
// As in the DOM, a start placed behind the current end pulls the end along, and setEnd does the
// same to the start. The order of the two calls therefore matters when both ends move.
void VTLDOMRange::setStart(const VTLDOMNode& node, int offset) const
{
    invoke(QStringLiteral("setStart"), {QVariant::fromValue<VTLDOMObject>(node), offset});
}
void VTLDOMRange::setEnd(const VTLDOMNode& node, int offset) const
{
    invoke(QStringLiteral("setEnd"), {QVariant::fromValue<VTLDOMObject>(node), offset});
}
void VTLDOMRange::collapse(bool toStart) const { invoke(QStringLiteral("collapse"), {toStart}); }
// The copy has its own boundaries; moving them leaves this range as it was.
VTLDOMRange VTLDOMRange::cloneRange() const { return fromVariant(invoke(QStringLiteral("cloneRange"))); }
QString VTLDOMRange::toString() const { return invoke(QStringLiteral("toString")).toString(); }
QList<QRectF> VTLDOMRange::clientRects() const { return rectList(domObjectRunOp(*this, "rects")); }
