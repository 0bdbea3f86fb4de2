// The stored form as it is read: JSON text parsed once into a compact, read-only tree whose
// strings stay UTF-8 (most of them inside the text itself), so reading an object asks for a
// QString only where a value becomes one. Every storage dictionary is read through these views:
// files and pasteboard data straight from their bytes, QJsonObject trees after writing them out.
//
// A VTLStoredValue points into its VTLStoredDocument and is valid while the document lives.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

class VTLStoredDocument;
struct VTLStoredDocumentData;

// Room for a string read as UTF-16: short ASCII strings are widened into `chars`, others made
// into `text`.
struct VTLStoredStringBuffer
{
    char16_t chars[64];
    QString text;
};

class VTLStoredValue
{
public:
    VTLStoredValue() = default;  // undefined

    QJsonValue::Type type() const { return m_node ? QJsonValue::Type(m_node->type) : QJsonValue::Undefined; }
    bool isUndefined() const { return !m_node; }
    bool isNull() const { return type() == QJsonValue::Null; }
    bool isBool() const { return type() == QJsonValue::Bool; }
    bool isDouble() const { return type() == QJsonValue::Double; }
    bool isString() const { return type() == QJsonValue::String; }
    bool isArray() const { return type() == QJsonValue::Array; }
    bool isObject() const { return type() == QJsonValue::Object; }

    bool toBool() const;
    double toDouble() const;
    // Whole numbers written without fraction or exponent keep all 64 bits.
    bool isInteger() const;
    // Clamped to the signed range (never wrapped), also for numbers with a fraction or exponent.
    qint64 toInteger() const;
    // Whole numbers from 0 to 2^64 - 1, exactly.
    bool isUnsignedInteger() const;
    quint64 toUnsignedInteger() const;
    QString toString() const;  // empty unless a string
    // A string as UTF-16 in `buffer` (short ASCII strings need no allocation); empty unless a string.
    QStringView toStringView(VTLStoredStringBuffer& buffer) const;
    // A string's UTF-8 bytes (nullptr, 0 for other values); `isAscii` when all are below 0x80.
    const char* utf8() const;
    int utf8Size() const;
    bool isAscii() const;
    // A string equal to `text`, compared without making a QString.
    inline bool equals(QStringView text) const;
    bool equals(QLatin1String text) const;

    // Arrays: the elements; objects: the members (names are string values).
    int size() const { return isArray() || isObject() ? int(m_node->size) : 0; }
    VTLStoredValue at(int index) const;
    inline VTLStoredValue keyAt(int index) const;
    inline VTLStoredValue valueAt(int index) const;
    // The index of the member named `key` (the last one when a name repeats), or -1; its value,
    // undefined when none.
    int indexOfKey(QStringView key) const;
    VTLStoredValue value(QStringView key) const { return valueAt(indexOfKey(key)); }
    bool contains(QStringView key) const { return !value(key).isUndefined(); }

    // The same value as a Qt JSON tree (for hooks and values kept as they were stored).
    QJsonValue toJsonValue() const;
    QJsonObject toJsonObject() const;
    QJsonArray toJsonArray() const;

    // Two views of the same stored value.
    bool operator==(const VTLStoredValue& other) const { return m_node == other.m_node; }
    bool operator!=(const VTLStoredValue& other) const { return m_node != other.m_node; }

    // One value of a stored document.
    enum NodeFlag : quint8 {
        kAscii = 1,      // a string whose bytes are all below 0x80
        kUnescaped = 2,  // a string decoded into the unescaped strings
        kInteger = 4,    // a number held exactly in `integer`
        kUnsigned = 8,   // with kInteger: `integer` holds the bits of a whole number above the signed range
    };
    struct Node
    {
        quint8 type = QJsonValue::Undefined;
        quint8 flags = 0;
        quint32 size = 0;  // string bytes, array elements or object members
        union {
            double number;
            qint64 integer;
            quint64 offset;  // string bytes (in the text or the unescaped strings), or the first child
            bool flag;
        };
        Node() : offset(0) {}
    };

    class Iterator
    {
    public:
        Iterator(const VTLStoredDocumentData* document, const Node* node) : m_document(document), m_node(node) {}
        VTLStoredValue operator*() const { return VTLStoredValue(m_document, m_node); }
        Iterator& operator++()
        {
            ++m_node;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_node != other.m_node; }

    private:
        const VTLStoredDocumentData* m_document;
        const Node* m_node;
    };
    // The elements of an array (nothing for other values).
    Iterator begin() const;
    Iterator end() const;

private:
    friend class VTLStoredDocument;
    bool equalsNonAscii(QStringView text) const;
    VTLStoredValue(const VTLStoredDocumentData* document, const Node* node) : m_document(document), m_node(node) {}
    const VTLStoredDocumentData* m_document = nullptr;
    const Node* m_node = nullptr;
};

// Memory for the node lists of large documents: whole blocks the kernel may back with large
// pages, since touching tens of megabytes page by page costs more than parsing them.
void* VTLStoredNodesAllocate(size_t bytes);
void VTLStoredNodesFree(void* p);

template <class T>
struct VTLStoredNodeAllocator
{
    using value_type = T;
    VTLStoredNodeAllocator() = default;
    template <class U>
    VTLStoredNodeAllocator(const VTLStoredNodeAllocator<U>&) {}
    T* allocate(size_t count) { return static_cast<T*>(VTLStoredNodesAllocate(count * sizeof(T))); }
    void deallocate(T* p, size_t) { VTLStoredNodesFree(p); }
    template <class U>
    bool operator==(const VTLStoredNodeAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const VTLStoredNodeAllocator<U>&) const { return false; }
};

// What a document holds; views read it directly.
struct VTLStoredDocumentData
{
    QByteArray text;
    std::vector<char> unescaped;
    // Children before their container, the root last.
    std::vector<VTLStoredValue::Node, VTLStoredNodeAllocator<VTLStoredValue::Node>> nodes;
    QString error;

    const char* stringBytes(const VTLStoredValue::Node& node) const
    {
        return (node.flags & VTLStoredValue::kUnescaped) ? unescaped.data() + node.offset : text.constData() + node.offset;
    }
};

inline VTLStoredValue VTLStoredValue::keyAt(int index) const
{
    if (!isObject() || index < 0 || quint32(index) >= m_node->size)
        return {};
    return VTLStoredValue(m_document, m_document->nodes.data() + m_node->offset + 2 * quint64(index));
}

inline VTLStoredValue VTLStoredValue::valueAt(int index) const
{
    if (!isObject() || index < 0 || quint32(index) >= m_node->size)
        return {};
    return VTLStoredValue(m_document, m_document->nodes.data() + m_node->offset + 2 * quint64(index) + 1);
}

inline bool VTLStoredValue::equals(QStringView text) const
{
    if (!isString())
        return false;
    if (!(m_node->flags & kAscii))
        return equalsNonAscii(text);
    if (qsizetype(m_node->size) != text.size())
        return false;
    const char* bytes = m_document->stringBytes(*m_node);
    const QChar* chars = text.data();
    for (quint32 i = 0; i < m_node->size; ++i) {
        if (chars[i].unicode() != uchar(bytes[i]))
            return false;
    }
    return true;
}

class VTLStoredDocument
{
public:
    VTLStoredDocument();
    // Parses JSON text (RFC 8259, UTF-8); on failure the root is undefined and `errorString` says
    // why and where.
    explicit VTLStoredDocument(const QByteArray& json);
    // A Qt JSON tree.
    explicit VTLStoredDocument(const QJsonValue& value);
    explicit VTLStoredDocument(const QJsonObject& object) : VTLStoredDocument(QJsonValue(object)) {}
    ~VTLStoredDocument();
    VTLStoredDocument(VTLStoredDocument&&) noexcept;
    VTLStoredDocument& operator=(VTLStoredDocument&&) noexcept;

    bool isValid() const;
    VTLStoredValue root() const;
    QString errorString() const;

private:
    std::unique_ptr<VTLStoredDocumentData> d;  // views point here, so moving keeps them valid
};
