// Small value types over handles of the engine runtime (VTLWebScriptRuntime): a DOM object
// (any handle), a node, an element, a document and a range.
//
// A value is null when it holds no handle, when its document has been replaced, or when it was
// made from a handle of the wrong kind (a VTLDOMElement made from a text node). Every accessor
// of a null value answers an empty result and does nothing; no accessor raises.
#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <memory>

class QWebFrame;
class QWebElement;
class VTLWebScriptRuntime;
struct VTLWebHandleRecord;

// Engine node types.
enum VTLDOMNodeType : int {
    kVTLDOMElementNode = 1,
    kVTLDOMAttributeNode = 2,
    kVTLDOMTextNode = 3,
    kVTLDOMCDATASectionNode = 4,
    kVTLDOMCommentNode = 8,
    kVTLDOMDocumentNode = 9,
    kVTLDOMDocumentTypeNode = 10,
    kVTLDOMDocumentFragmentNode = 11,
};

class VTLDOMObject
{
public:
    VTLDOMObject() = default;

    bool isNull() const;
    explicit operator bool() const { return !isNull(); }

    // "node", "range", "sheet" (CSS style sheet), "rule" (CSS rule), "style" (style declaration),
    // "window" or "object".
    QString kind() const { return m_kind; }
    // For nodes the node type; for CSS rules the rule type; else 0.
    int subtype() const { return m_subtype; }
    qint64 handle() const;
    VTLWebScriptRuntime* runtime() const;
    QWebFrame* frame() const;

    // Generic access, one evaluation each.
    QVariant property(const QString& name) const;
    bool setProperty(const QString& name, const QVariant& value) const;
    QVariant invoke(const QString& method, const QVariantList& args = {}) const;

    // Same handle of the same document.
    bool operator==(const VTLDOMObject& other) const;
    bool operator!=(const VTLDOMObject& other) const { return !(*this == other); }

    // Made by the runtime from a decoded handle.
    VTLDOMObject(std::shared_ptr<VTLWebHandleRecord> record, QString kind, int subtype);

protected:
    friend class VTLWebScriptRuntime;
    std::shared_ptr<VTLWebHandleRecord> m_record;
    QString m_kind;
    int m_subtype = 0;
};
Q_DECLARE_METATYPE(VTLDOMObject)

class VTLDOMElement;
class VTLDOMDocument;

class VTLDOMNode : public VTLDOMObject
{
public:
    VTLDOMNode() = default;
    // Null unless `object` is a node.
    explicit VTLDOMNode(const VTLDOMObject& object);
    static VTLDOMNode fromVariant(const QVariant& value) { return VTLDOMNode(value.value<VTLDOMObject>()); }
    static QList<VTLDOMNode> listFromVariant(const QVariant& value);

    int nodeType() const { return isNull() ? 0 : m_subtype; }
    bool isElement() const { return nodeType() == kVTLDOMElementNode; }
    bool isTextNode() const { return nodeType() == kVTLDOMTextNode; }
    bool isDocument() const { return nodeType() == kVTLDOMDocumentNode; }

    QString nodeName() const;
    QString nodeValue() const;
    QString textContent() const;
    void setTextContent(const QString& text) const;

    VTLDOMNode parentNode() const;
    VTLDOMElement parentElement() const;
    VTLDOMDocument ownerDocument() const;
    VTLDOMNode firstChild() const;
    VTLDOMNode lastChild() const;
    VTLDOMNode previousSibling() const;
    VTLDOMNode nextSibling() const;
    QList<VTLDOMNode> childNodes() const;
    int childNodeCount() const;
    VTLDOMNode childAt(int index) const;
    bool contains(const VTLDOMNode& other) const;

    VTLDOMNode appendChild(const VTLDOMNode& child) const;
    VTLDOMNode insertBefore(const VTLDOMNode& child, const VTLDOMNode& reference) const;
    VTLDOMNode removeChild(const VTLDOMNode& child) const;
    VTLDOMNode replaceChild(const VTLDOMNode& newChild, const VTLDOMNode& oldChild) const;
    VTLDOMNode cloneNode(bool deep) const;
    void normalize() const;

    // The element in the engine's C++ element API (null for other nodes).
    QWebElement webElement() const;

    // For elements, documents and fragments: the matches in document order.
    QList<VTLDOMElement> querySelectorAll(const QString& selector) const;
    VTLDOMElement querySelector(const QString& selector) const;
};

class VTLDOMElement : public VTLDOMNode
{
public:
    VTLDOMElement() = default;
    // Null unless `object` is an element node.
    explicit VTLDOMElement(const VTLDOMObject& object);
    static VTLDOMElement fromVariant(const QVariant& value) { return VTLDOMElement(value.value<VTLDOMObject>()); }
    // The handle of an element of the engine's C++ element API.
    static VTLDOMElement fromWebElement(const QWebElement& element);
    // Handles of elements of `runtime`'s frame, in one runtime call.
    static QList<VTLDOMElement> listFromWebElements(VTLWebScriptRuntime* runtime, const QList<QWebElement>& elements);

    QString tagName() const;  // lower case
    // Null string when the attribute is absent.
    QString attribute(const QString& name) const;
    bool hasAttribute(const QString& name) const;
    void setAttribute(const QString& name, const QString& value) const;
    void removeAttribute(const QString& name) const;
    QString identifier() const { return attribute(QStringLiteral("id")); }

    QString innerHTML() const;
    QString outerHTML() const;
    void setInnerHTML(const QString& html) const;

    // Inline style.
    QString styleProperty(const QString& name) const;
    QString stylePropertyPriority(const QString& name) const;
    void setStyleProperty(const QString& name, const QString& value, const QString& priority = {}) const;
    void removeStyleProperty(const QString& name) const;
    QString computedStyleProperty(const QString& name) const;

    // Page coordinates of the viewport, CSS pixels.
    QRectF boundingClientRect() const;
    QList<QRectF> clientRects() const;
};

class VTLDOMRange;

class VTLDOMDocument : public VTLDOMNode
{
public:
    VTLDOMDocument() = default;
    explicit VTLDOMDocument(const VTLDOMObject& object);
    // The current document of `frame`.
    static VTLDOMDocument ofFrame(QWebFrame* frame);

    VTLDOMElement documentElement() const;
    VTLDOMElement head() const;
    VTLDOMElement body() const;
    VTLDOMElement elementById(const QString& identifier) const;
    VTLDOMElement createElement(const QString& tagName) const;
    VTLDOMNode createTextNode(const QString& text) const;
    VTLDOMNode createDocumentFragment() const;
    VTLDOMRange createRange() const;
    // Name of the document type ("html"), empty without one.
    QString doctypeName() const;
    // The element at a point of the viewport (CSS pixels).
    VTLDOMElement elementFromPoint(double x, double y) const;
};

class VTLDOMRange : public VTLDOMObject
{
public:
    VTLDOMRange() = default;
    explicit VTLDOMRange(const VTLDOMObject& object);
    static VTLDOMRange fromVariant(const QVariant& value) { return VTLDOMRange(value.value<VTLDOMObject>()); }

    VTLDOMNode startContainer() const;
    int startOffset() const;
    VTLDOMNode endContainer() const;
    int endOffset() const;
    bool collapsed() const;
    VTLDOMNode commonAncestorContainer() const;
    void setStart(const VTLDOMNode& node, int offset) const;
    void setEnd(const VTLDOMNode& node, int offset) const;
    void collapse(bool toStart) const;
    VTLDOMRange cloneRange() const;
    QString toString() const;
    // One rectangle per line box piece, viewport coordinates in CSS pixels.
    QList<QRectF> clientRects() const;
};

// Rectangle of a runtime rectangle map {x, y, width, height}.
QRectF VTLDOMRectFromVariant(const QVariant& value);
