/*
 * Turns storable model objects into stored JSON and back. Writing walks an object's stored entries
 * through VTLStorageCoder, which pushes each value into a sink that builds either a JSON tree or
 * compact text. Reading goes through VTLStoredValue views: a dictionary's class name picks the
 * registered class, a fresh object is filled key by key, and nested values recurse the same way.
 * Both directions share m_preserved, which holds the entries an object could not read, so that
 * writeStorage can put them back until a setter replaces them. Name caches and the stack of
 * loading error scopes are kept per thread.
 */
#include "model/VTLModelStorage.h"
#include "foundation/VTLCSSColor.h"

#include "foundation/VTLError.h"
#include "foundation/VTLRuntime.h"
#include "platform/VTLKeyValueFormats.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

// writeStorage adds this entry to an object's dictionary, and objectFromStoredDictionary looks for
// it to decide which class to create. Without it a dictionary is read back as a plain map.
const QString kVTLStorageClassNameKey = QStringLiteral("___objc_cls_name");

namespace {

// A class that no longer exists and whose stored objects are dropped when read.
const QString kRetiredDroppedClassName = QStringLiteral("VTLContentSlideShowTextBox");

// The class name key starts with three underscores and therefore matches too, which is why the
// caller compares with that key separately.
bool isReservedTransientKey(const QString& key)
{
    // Pasteboard-only entries ("__pasteboard_type", "__snapshot_assets", ...) never become part of
    // an object's stored form.
    return key.startsWith(QLatin1String("__"));
}

QJsonValue jsonFromVariant(const QVariant& v);

QJsonArray jsonArrayFromList(const QVariantList& list)
{
    QJsonArray array;
    for (const QVariant& element : list)
        array.append(jsonFromVariant(element));
    return array;
}

// Hook results are already stored forms; this only changes their container types.
QJsonValue jsonFromVariant(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QVariantList:
        return jsonArrayFromList(v.toList());
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(v.toStringList());
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = v.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            object.insert(it.key(), jsonFromVariant(it.value()));
        return object;
    }
    case QMetaType::Nullptr:
        return QJsonValue::Null;
    default:
        break;
    }
    if (!v.isValid())
        return QJsonValue::Null;
    return QJsonValue::fromVariant(v);
}

// These are the container types collection() can write. A string list takes the same road as a
// variant list, because toList() converts it there.
bool isCollection(const QVariant& v)
{
    const int t = v.userType();
    return t == QMetaType::QVariantList || t == QMetaType::QVariantMap || t == QMetaType::QStringList;
}

// The class name entry of a stored dictionary. "___objc_cls_name" sorts before every key that
// starts with a lowercase letter, so it is normally the first key: looking there first is cheaper
// than Qt's search, which converts keys while comparing.
QJsonObject::const_iterator classNameEntry(const QJsonObject& dictionary)
{
    const auto first = dictionary.constBegin();
    if (first != dictionary.constEnd() && first.key() == kVTLStorageClassNameKey)
        return first;
    // Uppercase letters and digits sort ahead of the underscore, so a dictionary with a key such
    // as "Title" has its class name further back and needs the real search.
    return dictionary.constFind(kVTLStorageClassNameKey);
}

// The dictionary is taken by value, so the caller's copy keeps its content. A class name already
// present is replaced.
QJsonObject withClassName(QJsonObject dictionary, const QString& className)
{
    dictionary.insert(kVTLStorageClassNameKey, className);
    return dictionary;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Encoding

// Sinks: the stored form is written either as a JSON value tree or straight as compact JSON text
// (files and pasteboard data never need the tree). A key is held until its value arrives; a key
// whose value turns out to have no stored form is dropped by the next key or the end of its object.

namespace {

// Builds the tree from the inside out, with one frame per open container. For {"a":[1]} the object
// frame holds the key "a", the array frame collects 1, endArray hands the finished array to
// value(), which inserts it under "a", and endObject finds the stack empty and stores the result.
// The typed calls such as string() are not overridden here, so the base class's versions serve
// them.
class JsonTreeSink : public VTLStorageSink
{
public:
    void beginObject() override { m_stack.push_back(Frame{true, {}, {}, {}}); }
    void beginArray() override { m_stack.push_back(Frame{false, {}, {}, {}}); }
    void endObject() override { finish(); }
    void endArray() override { finish(); }
    // Needs an open container: back() on an empty stack is undefined. The key belongs to its
    // frame, so keys used inside a nested container do not disturb the outer one.
    void key(const QString& key) override { m_stack.back().pendingKey = key; }
    void value(const QJsonValue& value) override
    {
        // With no container open the value is the root of the tree; a second root value would
        // replace the first.
        if (m_stack.empty()) {
            m_result = value;
            m_hasResult = true;
            return;
        }
        Frame& top = m_stack.back();
        if (!top.isObject) {
            top.array.append(value);
        } else if (!top.pendingKey.isNull()) {
            top.object.insert(top.pendingKey, value);
            // The key is used up by one value. A further value without a key of its own is dropped
            // instead of overwriting this one.
            top.pendingKey = QString();
        }
    }
    bool hasResult() const { return m_hasResult; }
    const QJsonValue& result() const { return m_result; }

private:
    struct Frame
    {
        bool isObject;
        QJsonObject object;
        QJsonArray array;
        QString pendingKey;
    };
    // Closes the innermost container. Each call must match an earlier begin call.
    void finish()
    {
        Frame frame = std::move(m_stack.back());
        // The frame has to be popped before value() runs, since value() takes the top frame as the
        // parent that receives the finished container.
        m_stack.pop_back();
        value(frame.isObject ? QJsonValue(frame.object) : QJsonValue(frame.array));
    }
    std::vector<Frame> m_stack;
    QJsonValue m_result;
    // Kept apart from m_result because a JSON null is a real result, while "nothing was written"
    // must stay distinguishable for VTLStorageEncodeValue.
    bool m_hasResult = false;
};

// Bytes as JSON string content: quotes, backslashes and control characters escaped.
void appendJsonEscaped(QByteArray& out, const char* bytes, int size)
{
    for (int i = 0; i < size; ++i) {
        const char c = bytes[i];
        // char may be signed, and then the bytes of a multi-byte UTF-8 character are negative.
        // Compared as unsigned they lie above 0x20 and are copied through unescaped.
        const uchar u = uchar(c);
        if (u >= 0x20 && c != '"' && c != '\\') {
            out.append(c);
            continue;
        }
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out.append(escape);
        }
        }
    }
}

// Appends the text with its quotes. For "aé" the buffer first grows by four bytes, the quote and
// "a" are written directly, the loop stops at index 1, the buffer is cut back to those two bytes,
// and "é" follows as its two UTF-8 bytes before the closing quote.
void appendJsonString(QByteArray& out, const QString& text)
{
    // Plain ASCII (keys, identifiers, most values) is copied straight into the buffer; the rest
    // of a string from its first other character on goes through UTF-8 and the escapes.
    const int start = out.size();
    const int size = text.size();
    // Room for every character as one byte plus both quotes, which is the exact size when the
    // whole string is plain ASCII.
    out.resize(start + size + 2);
    char* p = out.data() + start;
    *p++ = '"';
    const QChar* chars = text.constData();
    int i = 0;
    for (; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            break;
        *p++ = char(c);
    }
    if (i == size) {
        *p = '"';
        return;
    }
    // Keeps the opening quote and the i characters already copied, and gives up the rest of the
    // reserved room, so that the appends below continue right behind them.
    out.resize(start + 1 + i);
    const QByteArray rest = QStringView(text).mid(i).toUtf8();
    appendJsonEscaped(out, rest.constData(), rest.size());
    out.append('"');
}

void appendJsonInteger(QByteArray& out, qint64 number)
{
    // The longest qint64, -9223372036854775808, has 20 characters, so the conversion cannot run
    // out of room and its error result needs no check.
    char digits[24];
    out.append(digits, int(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
}

// Numbers as the platform's JSON writer prints them: whole numbers without a fraction, others in
// the shortest form that reads back to the same double.
void appendJsonNumber(QByteArray& out, double d)
{
    // JSON has no notation for infinity or NaN; printing them as digits or words would make the
    // whole text unreadable to a parser.
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    // Below this bound the conversion to qint64 is in range and loses nothing: 3.0 is written as
    // 3, while 0.5 and very large numbers such as 1e300 go on to the shortest form. Negative zero
    // comes out as 0.
    if (std::floor(d) == d && std::fabs(d) < 9007199254740992.0) {
        appendJsonInteger(out, qint64(d));
        return;
    }
    out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

// Recurses into arrays and objects, so the depth of the calls follows the nesting of the value.
void appendJsonValue(QByteArray& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        // An undefined value is written as null too, because the caller may already have put a
        // comma and a key in front and something must follow them.
        out.append("null");
        break;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double: {
        // A whole number beyond a double's 53 bits is held exactly: written digit for digit.
        const QVariant exact = value.toVariant();
        // A QJsonValue reports the type Double for integers as well; only the type of the variant
        // tells the two apart.
        if (exact.userType() == QMetaType::LongLong)
            appendJsonInteger(out, exact.toLongLong());
        else
            appendJsonNumber(out, value.toDouble());
        break;
    }
    case QJsonValue::String:
        appendJsonString(out, value.toString());
        break;
    case QJsonValue::Array: {
        out.append('[');
        bool first = true;
        for (const QJsonArray array = value.toArray(); const QJsonValue& element : array) {
            if (!first)
                out.append(',');
            first = false;
            appendJsonValue(out, element);
        }
        out.append(']');
        break;
    }
    case QJsonValue::Object: {
        out.append('{');
        bool first = true;
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            appendJsonString(out, it.key());
            out.append(':');
            appendJsonValue(out, it.value());
        }
        out.append('}');
        break;
    }
    }
}

// Writes JSON text in one pass, without looking back. Every write first asks prefix(), which puts
// the comma and the key in front and answers whether the value may be written at all. A container
// that arrives in an object without a key gets a skipped frame, so everything inside it is
// swallowed, which matches how JsonTreeSink drops such a container when it closes.
class JsonTextSink : public VTLStorageSink
{
public:
    explicit JsonTextSink(QByteArray& out) : m_out(out) {}
    void beginObject() override
    {
        if (prefix()) {
            m_out.append('{');
            m_stack.push_back(Frame{true, true});
        } else {
            // The frame is pushed even though nothing is written, so that the matching endObject()
            // removes this frame and not the parent's.
            m_stack.push_back(Frame{true, true, true});
        }
    }
    void beginArray() override
    {
        if (prefix()) {
            m_out.append('[');
            m_stack.push_back(Frame{false, true});
        } else {
            m_stack.push_back(Frame{false, true, true});
        }
    }
    void endObject() override { end('}'); }
    void endArray() override { end(']'); }
    // One pending key is enough for all levels, because prefix() uses it up before a nested
    // container is pushed.
    void key(const QString& key) override { m_pendingKey = key; }
    void value(const QJsonValue& value) override
    {
        if (prefix())
            appendJsonValue(m_out, value);
    }
    void string(const QString& text) override
    {
        if (prefix())
            appendJsonString(m_out, text);
    }
    void asciiString(const char* text, int size) override
    {
        if (!prefix())
            return;
        m_out.append('"');
        // The bytes are copied without a detour through QString, but quotes and control characters
        // are still escaped.
        appendJsonEscaped(m_out, text, size);
        m_out.append('"');
    }
    void number(double number) override
    {
        if (prefix())
            appendJsonNumber(m_out, number);
    }
    void integer(qint64 number) override
    {
        if (prefix())
            appendJsonInteger(m_out, number);
    }
    void unsignedInteger(quint64 number) override
    {
        if (!prefix())
            return;
        // Not passed to appendJsonInteger, where a value above the signed range would turn
        // negative. The largest quint64 has 20 digits, so the buffer suffices.
        char digits[24];
        m_out.append(digits, int(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
    }
    void boolean(bool flag) override
    {
        if (prefix())
            m_out.append(flag ? "true" : "false");
    }

private:
    struct Frame
    {
        bool isObject;
        bool first;
        bool skipped = false;  // a container without a key inside an object: nothing is written
    };
    // Prepares the place for one value and returns false when it must not be written. In
    // {"a":1,"b":2} the first call writes only the key "a" and its colon, the second a comma and
    // then the key "b". Since the comma comes with the value and not with key(), a key whose value
    // has no stored form leaves no trace in the text.
    bool prefix()
    {
        // A root value needs neither comma nor key.
        if (m_stack.empty())
            return true;
        Frame& top = m_stack.back();
        // Tested before anything is written, and nested containers call prefix() too, so skipping
        // is passed down to every level below.
        if (top.skipped)
            return false;
        if (top.isObject && m_pendingKey.isNull())
            return false;
        if (!top.first)
            m_out.append(',');
        top.first = false;
        if (top.isObject) {
            appendJsonString(m_out, m_pendingKey);
            m_out.append(':');
            m_pendingKey = QString();
        }
        return true;
    }
    void end(char close)
    {
        const bool skipped = m_stack.back().skipped;
        m_stack.pop_back();
        // A key left without a value in the closing object must not be taken for the key of the
        // parent's next value.
        m_pendingKey = QString();
        if (!skipped)
            m_out.append(close);
    }
    // The caller's buffer, which has to outlive the sink.
    QByteArray& m_out;
    std::vector<Frame> m_stack;
    QString m_pendingKey;
};

} // namespace

// Writes one value into a sink by its type. value() handles what a stored key holds, element()
// what stands inside a list or map, and the two share plain() and collection(). The functions
// returning bool push nothing into the sink when they return false, so a caller may ignore the
// answer: a pending key is dropped by the sink, and a list simply gets one element less. The
// callback and the sink are held by reference and must outlive the coder.
struct VTLStorageCoder
{
    // May be null; then neither key renaming nor the encode hook applies. writeStorage relies on
    // this for preserved entries.
    const VTLStorableObject* owner;
    const VTLStorageSerializationCallback& callback;
    VTLStorageSink& sink;

    // Strings, numbers, booleans and data as they are (data as base64 text); a kept null.
    bool plain(const QVariant& v) const
    {
        switch (v.userType()) {
        case QMetaType::QString:
            // The type was just checked, so the string can be read in place instead of being
            // copied out of the variant.
            sink.string(*static_cast<const QString*>(v.constData()));
            return true;
        case QMetaType::Bool:
            sink.boolean(v.toBool());
            return true;
        case QMetaType::Int:
        case QMetaType::LongLong:
            sink.integer(v.toLongLong());
            return true;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            // Never through a double: 2^53 + 1 must come back as written.
            sink.unsignedInteger(v.toULongLong());
            return true;
        case QMetaType::QByteArray: {
            // Stored as base64 because JSON has no binary type; typedValue decodes it again for
            // keys declared as data.
            const QByteArray base64 = v.toByteArray().toBase64();
            sink.asciiString(base64.constData(), base64.size());
            return true;
        }
        case QMetaType::Nullptr:
            // A variant holding nullptr stands for a null that was read from storage, and it is
            // written as a null instead of being left out.
            sink.value(QJsonValue(QJsonValue::Null));
            return true;
        default:
            // The remaining numeric types, such as float, are written through a double.
            if (VTLKeyValueIsNumber(v)) {
                sink.number(v.toDouble());
                return true;
            }
            return false;
        }
    }

    // Writes a nested object, or returns false when it is null, is not storable or has no form.
    // shouldBeJSONEncoded() is asked only for elements of lists and maps; an object held directly
    // by a key is written without that question.
    bool storableObject(const VTLKeyValueObjectPtr& object, bool asElement) const
    {
        const auto* storable = dynamic_cast<const VTLStorableObject*>(object.get());
        if (!storable || (asElement && !storable->shouldBeJSONEncoded()))
            return false;
        // A given callback replaces the object's own writeStorage, and returning no dictionary
        // leaves the object out. hasStoredForm() is not consulted on this path, and the class name
        // is added here because the callback's dictionary need not carry it.
        if (callback) {
            std::optional<QJsonObject> dictionary = callback(*storable);
            if (!dictionary)
                return false;
            const QString name = storable->storedClassName();
            sink.value(QJsonValue(name.isEmpty() ? *dictionary : withClassName(*dictionary, name)));
            return true;
        }
        if (!storable->hasStoredForm())
            return false;
        // The object writes itself into the same sink, so no intermediate tree is built for it.
        storable->writeStorage(sink, callback);
        return true;
    }

    // Tries the fixed forms first and the owner's hook last. Colors, dates and geometry are known
    // to value() but not here, so inside a list or map only the hook can give them a form. An
    // object that storableObject() refused also goes on to the hook.
    bool element(const QVariant& v) const
    {
        if (plain(v))
            return true;
        if (VTLKeyValueObjectPtr object = VTLObjectFromVariant(v)) {
            if (storableObject(object, true))
                return true;
        }
        if (isCollection(v)) {
            collection(v);
            return true;
        }
        if (owner) {
            // The null key marks an element of a collection. The base implementation answers
            // undefined for it, so only an override can supply a value here.
            const QJsonValue hooked = owner->encodeObjectForJSONStorage(v, QString());
            if (!hooked.isUndefined()) {
                sink.value(hooked);
                return true;
            }
        }
        return false;
    }

    // Writes a list or map; an empty one is written as an empty container and not left out.
    void collection(const QVariant& v) const
    {
        if (v.userType() == QMetaType::QVariantMap) {
            const QVariantMap map = v.toMap();
            sink.beginObject();
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                QString key = it.key();
                if (owner) {
                    // No stored dictionary exists while writing, so an empty view is passed, and
                    // true marks the direction. A null answer keeps the key's own name.
                    const QString mapped = owner->mapKeyForPropertyStorage(key, VTLStoredValue(), true);
                    if (!mapped.isNull())
                        key = mapped;
                }
                sink.key(key);
                // When the element has no stored form, its key is still pending in the sink and is
                // dropped there.
                element(it.value());
            }
            sink.endObject();
            return;
        }
        sink.beginArray();
        for (const QVariantList list = v.toList(); const QVariant& item : list)
            element(item);
        sink.endArray();
    }

    // The value of a stored key; NO when it has no stored form.
    bool value(const QVariant& v) const
    {
        if (isCollection(v)) {
            collection(v);
            return true;
        }
        if (plain(v))
            return true;
        switch (v.userType()) {
        case QMetaType::QColor: {
            const QString css = VTLCSSStringFromColor(*static_cast<const QColor*>(v.constData()));
            // Without a text for the color the key is left out altogether, as an empty string
            // could not be read back as a color.
            if (css.isEmpty())
                return false;
            sink.string(css);
            return true;
        }
        case QMetaType::QDateTime:
            // typedValue turns the seconds back into a date for keys declared as dates.
            sink.number(VTLSecondsSince1970FromDate(v.toDateTime()));
            return true;
        case QMetaType::QRectF:
            return braces(VTLBraceTextFromRect(*static_cast<const QRectF*>(v.constData())));
        case QMetaType::QSizeF:
            return braces(VTLBraceTextFromSize(*static_cast<const QSizeF*>(v.constData())));
        case QMetaType::QPointF:
            return braces(VTLBraceTextFromPoint(*static_cast<const QPointF*>(v.constData())));
        case QMetaType::QUrl:
            sink.string(v.toUrl().toString(QUrl::FullyEncoded));
            return true;
        default:
            // The type id of a custom type is assigned when it is registered at run time, so it
            // cannot stand as a case label.
            if (v.userType() == qMetaTypeId<VTLRange>())
                return braces(VTLBraceTextFromRange(*static_cast<const VTLRange*>(v.constData())));
            if (VTLKeyValueObjectPtr object = VTLObjectFromVariant(v))
                return storableObject(object, false);
            return false;
        }
    }

    bool braces(const VTLBraceText& text) const
    {
        sink.asciiString(text.data, text.size);
        return true;
    }
};

// No result means the value has no stored form; a value stored as null comes back as a JSON null
// instead. Callers must keep the two apart.
std::optional<QJsonValue> VTLStorageEncodeValue(const QVariant& value, const VTLStorableObject* owner,
                                                const VTLStorageSerializationCallback& callback)
{
    JsonTreeSink sink;
    VTLStorageCoder{owner, callback, sink}.value(value);
    return sink.hasResult() ? std::optional<QJsonValue>(sink.result()) : std::nullopt;
}

// Undefined means "not handled here", and the caller goes on to the standard form. A null key,
// used for elements of collections, has no declaration to look up; with a key, the encoder
// declared for it decides, if there is one.
QJsonValue VTLStorableObject::encodeObjectForJSONStorage(const QVariant& value, const QString& key) const
{
    if (key.isNull())
        return QJsonValue::Undefined;
    const VTLKeyInfo* info = keyValueClass().keyInfo(key);
    return info && info->encoder ? info->encoder(*this, value) : QJsonValue(QJsonValue::Undefined);
}

// A null result keeps the key's name. Overrides are called with true when writing and false when
// reading; when reading they also get the dictionary, so a name can depend on what it contains.
QString VTLStorableObject::mapKeyForPropertyStorage(const QString&, const VTLStoredValue&, bool) const
{
    return {};
}

// An object whose class declares no stored keys is left out of its container instead of appearing
// as an empty dictionary.
bool VTLStorableObject::hasStoredForm() const
{
    return !keyValueClass().storedKeys().empty();
}

// Writes the object as one dictionary. For each stored key a preserved entry comes first, then the
// encode hook, then the standard form of the current value. Preserved entries the class does not
// know follow, and the class name comes last.
void VTLStorableObject::writeStorage(VTLStorageSink& sink, const VTLStorageSerializationCallback& callback) const
{
    const VTLKeyValueClass& cls = keyValueClass();
    const VTLStorageCoder coder{this, callback, sink};
    // Kept entries are written as they were read: no hook of this object applies to them.
    const VTLStorageCoder keptCoder{nullptr, callback, sink};
    QSet<QString> written;
    const VTLStoredValue noDictionary;
    sink.beginObject();
    for (const VTLKeyValueClass::Entry& entry : cls.storedEntries()) {
        const VTLKeyInfo* info = entry.info;
        QString storedKey = mapKeyForPropertyStorage(info->key, noDictionary, true);
        if (storedKey.isNull())
            storedKey = info->key;
        if (!m_preserved.isEmpty()) {
            // Only the loop over preserved entries below reads this set, so it is filled only when
            // there are such entries.
            written.insert(storedKey);
            // Preserved entries of declared keys are filed under the property's key, not under its
            // stored name.
            auto kept = m_preserved.constFind(info->key);
            if (kept != m_preserved.constEnd()) {
                sink.key(storedKey);
                // A null or a value that did not fit its type on reading goes back as it was
                // stored. The property's current value is not what the source held and would
                // overwrite it.
                keptCoder.value(kept.value());
                continue;
            }
        }
        const QVariant v = valueForEntry(entry);
        const QJsonValue hooked = encodeObjectForJSONStorage(v, info->key);
        if (!hooked.isUndefined()) {
            sink.key(info->key);
            sink.value(hooked);
            continue;
        }
        sink.key(storedKey);
        // The result can be ignored: without a stored form the key stays pending and the sink
        // drops it.
        coder.value(v);
    }
    for (auto it = m_preserved.constBegin(); it != m_preserved.constEnd(); ++it) {
        // Entries whose name the class declares, or which the loop above has written, are passed
        // over, so a name is not written twice.
        if (!cls.keyInfo(it.key()) && !written.contains(it.key())) {
            sink.key(it.key());
            keptCoder.value(it.value());
        }
    }
    // An empty name leaves the entry out, and the dictionary then reads back as a plain map and
    // not as an object.
    if (const QString name = storedClassName(); !name.isEmpty()) {
        sink.key(kVTLStorageClassNameKey);
        sink.string(name);
    }
    sink.endObject();
}

// Encoded without an owner, so no hook or renaming touches the entries. Gives an empty object when
// nothing is preserved.
QJsonObject VTLStorableObject::preservedStoredValues() const
{
    return VTLStorageEncodeValue(m_preserved).value_or(QJsonValue()).toObject();
}

// No value means the class has no stored keys at all, which differs from an object whose values
// all happened to have no form.
std::optional<QJsonObject> VTLStorableObject::propertiesJSONDictionary(const VTLStorageSerializationCallback& callback) const
{
    if (!hasStoredForm())
        return std::nullopt;
    JsonTreeSink sink;
    writeStorage(sink, callback);
    return sink.result().toObject();
}

// Folds the missing form into an empty dictionary, for callers that need not tell the two apart.
QJsonObject VTLStorableObject::propertiesJSONDictionary() const
{
    return propertiesJSONDictionary(VTLStorageSerializationCallback()).value_or(QJsonObject());
}

QByteArray VTLStorableObject::propertiesJSONData() const
{
    QByteArray out;
    return writePropertiesJSONData(out) ? out : QByteArray();
}

// The buffer is emptied before the test, so it holds no stale content when the result is false.
// Whatever it contained before is replaced, not appended to.
bool VTLStorableObject::writePropertiesJSONData(QByteArray& out) const
{
    out.resize(0);  // a reserved buffer keeps its memory
    if (!hasStoredForm())
        return false;
    JsonTextSink sink(out);
    writeStorage(sink, VTLStorageSerializationCallback());
    return true;
}

QString VTLStorableObject::propertiesJSONString() const
{
    return QString::fromUtf8(propertiesJSONData());
}

// ---------------------------------------------------------------------------------------------
// Decoding
//
// Stored dictionaries are read as VTLStoredValue views: strings stay UTF-8 until a value needs a
// QString, keys are compared in place, and only values kept as they were stored (or handed to a
// key's decoder) become Qt JSON values.

namespace {

// The key path of a nested value, handed to the owner's decode hook. The index of an array element
// is appended only when a hook is actually asked (objects of known classes never need it).
struct KeyPath
{
    // Points to a string of the caller, which must outlive the path.
    const QString* base = nullptr;
    int index = -1;

    QString text() const
    {
        // With base "items" and index 2 the text is "items.2". Without an index, or with an empty
        // base, the base comes back unchanged, and without a base the result is a null string.
        if (!base || index < 0 || base->isEmpty())
            return base ? *base : QString();
        return *base + QLatin1Char('.') + QString::number(index);
    }
};

QVariant decodeNested(const VTLStoredValue& stored, const VTLStorableObject* owner, const KeyPath& keyPath);

// A stored value that is neither an object nor an array (invalid for those and undefined): null as
// nullptr; whole numbers a double cannot hold exactly keep every digit, the others stay doubles.
QVariant storedScalar(const VTLStoredValue& stored)
{
    switch (stored.type()) {
    case QJsonValue::Null:
        return QVariant::fromValue(nullptr);
    case QJsonValue::Bool:
        return stored.toBool();
    case QJsonValue::Double:
        // 42 becomes the double 42, but 9007199254740993 would round to 9007199254740992, so from
        // this bound on whole numbers stay integers, unsigned when the view offers that.
        if (stored.isInteger() && std::fabs(stored.toDouble()) >= 9007199254740992.0)
            return stored.isUnsignedInteger() ? QVariant(stored.toUnsignedInteger()) : QVariant(stored.toInteger());
        return stored.toDouble();
    case QJsonValue::String:
        return stored.toString();
    default:
        return {};
    }
}

// The registered class for a stored class name. A tree holds few classes, so the last names found
// are kept as bytes and compared before any QString is made.
const VTLKeyValueClass* classForStoredName(const VTLStoredValue& name)
{
    struct Known
    {
        QByteArray name;
        const VTLKeyValueClass* cls;
    };
    // One list per thread, so no lock is needed.
    thread_local std::vector<Known> known;
    const char* bytes = name.utf8();
    const int size = name.utf8Size();
    for (size_t i = 0; i < known.size(); ++i) {
        if (known[i].name.size() == size && std::memcmp(known[i].name.constData(), bytes, size_t(size)) == 0) {
            if (i > 0)
                std::swap(known[i], known[i - 1]);  // the most frequent names move to the front
            // After the swap the hit stands one place further forward: found at index 3 it has
            // moved to 2, and at index 0 nothing was swapped.
            return known[i > 0 ? i - 1 : 0].cls;
        }
    }
    const VTLKeyValueClass* cls = VTLStorageClassFromString(name.toString());
    if (cls) {
        // Classes are never unregistered; a miss is not kept (the class may be registered later).
        if (known.size() >= 16)
            known.pop_back();
        // The bytes belong to the stored document, so the cache needs a copy that outlives it.
        known.push_back(Known{QByteArray(bytes, size), cls});
    }
    return cls;
}

// What a stored dictionary names: an object of a registered class (`object` set), the retired
// class whose objects are dropped, or neither (the dictionary is kept as a map).
struct StoredObject
{
    VTLKeyValueObjectPtr object;
    // Set as soon as a class name entry exists, even if it is unknown or no string.
    // decodeStoredDictionary uses it to choose how the entries are read.
    bool named = false;
    bool dropped = false;
    const VTLStorableObject* storable = nullptr;  // `object` as a storable object, when known
};

// Tells apart what a dictionary stands for. Without a class name all fields stay unset; with a
// class that can be created the object is made and filled; otherwise only the retired name counts
// as dropped, and every other name leaves the dictionary to be kept as a map.
StoredObject objectFromStoredDictionary(const VTLStoredValue& dictionary)
{
    // Written last by this writer, first in Qt's trees: the search from the end finds either soon.
    const VTLStoredValue name = dictionary.value(kVTLStorageClassNameKey);
    if (name.isUndefined())
        return {};
    const VTLKeyValueClass* cls = name.isString() ? classForStoredName(name) : nullptr;
    if (cls && cls->canCreate()) {
        if (auto storable = std::dynamic_pointer_cast<VTLStorableObject>(cls->create())) {
            // The returned object counts, not the one just created: an override may hand back a
            // different one, or null when it cannot use the dictionary.
            VTLKeyValueObjectPtr object = storable->initWithStorageDictionary(&dictionary);
            // Usually the object made; another one (a pasteboard entry's) is cast when needed.
            const VTLStorableObject* known = object.get() == storable.get() ? storable.get() : nullptr;
            return {std::move(object), true, false, known};
        }
        // A registered class that could not read the dictionary: keep the dictionary as stored.
        return {nullptr, true, false};
    }
    // Reached only when the name led to no class that can be created, so registering a class under
    // the retired name would bring its objects back.
    return {nullptr, true, name.equals(kRetiredDroppedClassName)};
}

QVariant decodeStoredDictionary(const VTLStoredValue& dictionary, const VTLStorableObject* owner, const KeyPath& keyPath,
                                bool named);

QVariant decodeNestedObject(const VTLStoredValue& dictionary, const VTLStorableObject* owner, const KeyPath& keyPath)
{
    const StoredObject stored = objectFromStoredDictionary(dictionary);
    if (stored.object)
        return VTLVariantFromObject(stored.object);
    // An invalid variant tells the callers to leave the entry out, so a dropped object leaves no
    // gap or null behind.
    if (stored.dropped)
        return {};
    return decodeStoredDictionary(dictionary, owner, keyPath, stored.named);
}

// A dictionary that did not become an object, as a map of its decoded entries.
QVariant decodeStoredDictionary(const VTLStoredValue& dictionary, const VTLStorableObject* owner, const KeyPath& keyPath,
                                bool named)
{
    QVariantMap map;
    const int count = dictionary.size();
    // A dictionary that names a class but made no object keeps all its key names, the class name
    // among them. The owner's renaming is therefore not applied at this level.
    if (named) {
        const QString path = keyPath.text();
        for (int i = 0; i < count; ++i) {
            const QString key = dictionary.keyAt(i).toString();
            const QString entryPath = path + QLatin1Char('.') + key;
            const QVariant decoded = decodeNested(dictionary.valueAt(i), owner, KeyPath{&entryPath});
            if (decoded.isValid())
                map.insert(key, decoded);
        }
        return map;
    }
    const QString path = owner ? keyPath.text() : QString();
    for (int i = 0; i < count; ++i) {
        QString key = dictionary.keyAt(i).toString();
        const VTLStoredValue value = dictionary.valueAt(i);
        QVariant decoded;
        // The hook is asked before the standard decoding and gets the path with the stored name,
        // for example "style.color". There is no current value and no declaration here, so the
        // base implementation declines and only an override can answer.
        if (owner)
            decoded = owner->decodeObjectFromJSONStorage(value, path + QLatin1Char('.') + key, QVariant(), nullptr);
        if (owner) {
            // Comes after the hook, which sees the name as stored; false marks the reading
            // direction.
            const QString mapped = owner->mapKeyForPropertyStorage(key, dictionary, false);
            if (!mapped.isNull())
                key = mapped;
        }
        if (!decoded.isValid())
            decoded = decodeNested(value, owner, KeyPath{});
        if (decoded.isValid())
            map.insert(key, decoded);
    }
    return map;
}

// The elements of a list key's stored array: objects (with the passive boxes they generate) go to
// `onObject` without a QVariant around them, every other decoded element to `onValue`.
template <class OnObject, class OnValue>
void decodeListElements(const VTLStoredValue& array, const VTLStorableObject* owner, const QString& keyPath,
                        OnObject&& onObject, OnValue&& onValue,
                        const std::function<void(const VTLStoredValue&)>& beforeObject = {})
{
    // Counts what was handed on, not the position in the array. For a key "items" holding a
    // dropped object, an object and a plain dictionary, the dropped one is not counted, the object
    // raises the count to 1, and the dictionary's path is "items.1".
    int decodedCount = 0;  // the index an element's key path names
    for (const VTLStoredValue element : array) {
        VTLKeyValueObjectPtr object;
        const VTLStorableObject* storable = nullptr;
        if (element.isObject()) {
            // Runs before the class is looked up, so it also sees dictionaries that are then
            // dropped or kept as maps.
            if (beforeObject)
                beforeObject(element);
            const StoredObject stored = objectFromStoredDictionary(element);
            if (stored.dropped)
                continue;
            if (!stored.object) {
                // The class lookup has already happened, so the dictionary goes straight to the
                // map form; decodeNestedObject would try to create the object a second time.
                const QVariant decoded = decodeStoredDictionary(element, owner, KeyPath{&keyPath, decodedCount}, stored.named);
                if (decoded.isValid()) {
                    ++decodedCount;
                    onValue(decoded);
                }
                continue;
            }
            object = stored.object;
            storable = stored.storable;
        } else {
            const QVariant decoded = decodeNested(element, owner, KeyPath{&keyPath, decodedCount});
            if (!decoded.isValid())
                continue;
            object = VTLObjectFromVariant(decoded);
            if (!object) {
                ++decodedCount;
                onValue(decoded);
                continue;
            }
        }
        ++decodedCount;
        onObject(object);
        // Needed when initWithStorageDictionary returned another object than the one created,
        // whose storable side is not known yet.
        if (!storable)
            storable = dynamic_cast<const VTLStorableObject*>(object.get());
        // The generated boxes follow directly behind the object they come from and count toward
        // the index, so they shift the paths of later elements.
        if (storable && storable->shouldGeneratePassiveBoxesWhenDecoded()) {
            for (const VTLKeyValueObjectPtr& box : storable->generatePassiveBoxes()) {
                ++decodedCount;
                onObject(box);
            }
        }
    }
}

// Elements that decode to nothing are left out, so the list can be shorter than the array.
// passiveBoxes is set for an array held directly by a declared key and not for arrays nested
// deeper.
QVariantList decodeArray(const VTLStoredValue& array, const VTLStorableObject* owner, const QString& keyPath,
                         bool passiveBoxes)
{
    QVariantList list;
    list.reserve(array.size());
    if (passiveBoxes) {
        decodeListElements(
            array, owner, keyPath, [&list](const VTLKeyValueObjectPtr& object) { list.append(VTLVariantFromObject(object)); },
            [&list](const QVariant& value) { list.append(value); });
        return list;
    }
    for (const VTLStoredValue element : array) {
        QVariant decoded;
        if (owner)
            decoded = owner->decodeObjectFromJSONStorage(element, QString(), QVariant(), nullptr);
        if (!decoded.isValid())
            decoded = decodeNested(element, owner, KeyPath{&keyPath, int(list.size())});
        if (decoded.isValid())
            list.append(decoded);
    }
    return list;
}

QVariant decodeNested(const VTLStoredValue& stored, const VTLStorableObject* owner, const KeyPath& keyPath)
{
    switch (stored.type()) {
    case QJsonValue::Object:
        return decodeNestedObject(stored, owner, keyPath);
    case QJsonValue::Array:
        return decodeArray(stored, owner, keyPath.text(), false);
    default:
        return storedScalar(stored);
    }
}

// A brace form ("{{x, y}, {w, h}}", "{location, length}") read from a stored string.
template <class Parse>
QVariant braceValue(const VTLStoredValue& stored, Parse&& parse)
{
    if (!stored.isString())
        return {};
    // Declared outside the call so that it lives as long as the view made with it.
    VTLStoredStringBuffer buffer;
    if (auto value = parse(stored.toStringView(buffer)))
        return QVariant::fromValue(*value);
    return {};
}

// The in-memory value of a stored entry for a key of a declared type, or an invalid QVariant when
// the entry does not fit the type.
QVariant typedValue(const VTLKeyInfo& info, const VTLStoredValue& stored, const VTLStorableObject& owner)
{
    switch (info.type) {
    case VTLValueType::Color: {
        const QColor color = VTLStorageColorFromStoredValue(stored);
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case VTLValueType::Date:
        return stored.isDouble() ? QVariant(VTLDateFromSecondsSince1970(stored.toDouble())) : QVariant();
    case VTLValueType::Rect:
        return braceValue(stored, [](QStringView text) { return VTLRectFromString(text); });
    case VTLValueType::Size:
        return braceValue(stored, [](QStringView text) { return VTLSizeFromString(text); });
    case VTLValueType::Point:
        return braceValue(stored, [](QStringView text) { return VTLPointFromString(text); });
    case VTLValueType::Range:
        return braceValue(stored, [](QStringView text) { return VTLRangeFromString(text); });
    case VTLValueType::Url:
        return stored.isString() ? QVariant(QUrl(stored.toString())) : QVariant();
    case VTLValueType::Data: {
        if (!stored.isString())
            return {};
        // A bad character makes the whole value unfit. Lenient decoding would skip it and silently
        // replace the stored data with something shorter.
        auto result = QByteArray::fromBase64Encoding(QByteArray(stored.utf8(), stored.utf8Size()),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        return result ? QVariant(result.decoded) : QVariant();
    }
    case VTLValueType::Bool:
    case VTLValueType::Int:
    case VTLValueType::UInt:
    case VTLValueType::Double:
        // Booleans and numbers are accepted for one another, and the coercion fits them to the
        // declared type.
        if (stored.isBool())
            return VTLKeyValueCoerce(info, stored.toBool());
        // Tried before the signed reading, so an unsigned key receives values above the signed
        // maximum unchanged.
        if (info.type == VTLValueType::UInt && stored.isUnsignedInteger())
            return VTLKeyValueCoerce(info, stored.toUnsignedInteger());
        // Above the signed range a signed key cannot hold it (clamped it would change): kept as stored.
        if (info.type == VTLValueType::Int && stored.isUnsignedInteger()
            && stored.toUnsignedInteger() > quint64(std::numeric_limits<qint64>::max()))
            return {};
        if (stored.isInteger() && info.type != VTLValueType::Double)
            return VTLKeyValueCoerce(info, stored.toInteger());  // whole numbers keep all their bits
        return stored.isDouble() ? VTLKeyValueCoerce(info, stored.toDouble()) : QVariant();
    case VTLValueType::String:
        return stored.isString() ? QVariant(stored.toString()) : QVariant();
    case VTLValueType::List:
        return stored.isArray() ? QVariant(decodeArray(stored, &owner, info.key, true)) : QVariant();
    case VTLValueType::Map:
    case VTLValueType::Object:
    case VTLValueType::Any: {
        // An array is decoded here directly and not through decodeNested, because only this way do
        // its objects add their passive boxes.
        QVariant decoded = stored.isArray() ? QVariant(decodeArray(stored, &owner, info.key, true))
                                            : decodeNested(stored, &owner, KeyPath{&info.key});
        return VTLKeyValueCoerce(info, decoded);
    }
    }
    return {};
}

} // namespace

// Anything but a string gives an invalid color, which typedValue reports as not fitting.
QColor VTLStorageColorFromStoredValue(const VTLStoredValue& stored)
{
    if (!stored.isString())
        return QColor();
    VTLStoredStringBuffer buffer;
    return VTLColorFromCSSString(stored.toStringView(buffer));
}

// The walk that list keys use, for callers that want the objects without a variant around them.
// Passive boxes arrive through onObject as well. beforeObject may be empty, but calling an empty
// onObject or onValue would throw.
void VTLStorageDecodeListElements(const VTLStoredValue& array, const VTLStorableObject& owner, const QString& key,
                                  const std::function<void(const VTLKeyValueObjectPtr&)>& onObject,
                                  const std::function<void(const QVariant&)>& onValue,
                                  const std::function<void(const VTLStoredValue&)>& beforeObject)
{
    decodeListElements(array, &owner, key, onObject, onValue, beforeObject);
}

QVariant VTLStorageDecodeValue(const QJsonValue& stored, const VTLStorableObject* owner, const QString& keyPath)
{
    // The views used while decoding refer to this document, so it has to stay alive until the
    // value is complete.
    const VTLStoredDocument document(stored);
    return decodeNested(document.root(), owner, KeyPath{&keyPath});
}

// Copies the structure without creating objects, renaming keys or asking hooks, unlike
// decodeNested. A dictionary naming a class stays a map with that name in it, and nulls stay
// entries of their own, so writing the result restores what was read.
QVariant VTLStorageKeptValue(const VTLStoredValue& stored)
{
    switch (stored.type()) {
    case QJsonValue::Object: {
        QVariantMap map;
        for (int i = 0, n = stored.size(); i < n; ++i)
            map.insert(stored.keyAt(i).toString(), VTLStorageKeptValue(stored.valueAt(i)));
        return map;
    }
    case QJsonValue::Array: {
        QVariantList list;
        list.reserve(stored.size());
        for (const VTLStoredValue element : stored)
            list.append(VTLStorageKeptValue(element));
        return list;
    }
    default:
        return storedScalar(stored);
    }
}

// Returns false when the value has no stored form; the sink has then received nothing, and a key
// set before is still pending.
bool VTLStorageWriteValue(VTLStorageSink& sink, const QVariant& value, const VTLStorableObject* owner,
                          const VTLStorageSerializationCallback& callback)
{
    return VTLStorageCoder{owner, callback, sink}.value(value);
}

namespace {

// A stored value as a key's decoder reads it: a Qt JSON value, except that a whole number a double
// cannot hold exactly comes as the text of its digits (as a double it would come rounded): a decoder
// of strings keeps it digit for digit, one of numbers refuses it.
QJsonValue decoderInput(const VTLStoredValue& stored)
{
    switch (stored.type()) {
    case QJsonValue::Double:
        if (stored.isUnsignedInteger() && stored.toUnsignedInteger() > quint64(std::numeric_limits<qint64>::max()))
            return QString::number(stored.toUnsignedInteger());
        if (stored.isInteger()) {
            const qint64 whole = stored.toInteger();
            const double nearest = double(whole);
            // Checks whether the number survives the trip through a double. 9007199254740993 comes
            // back as 9007199254740992 and is passed as text, while 18014398509481984 is exact and
            // stays a number. The bound is tested first because a double of 2^63, the nearest to
            // the largest qint64, lies outside the range and converting it back would be
            // undefined.
            if (nearest >= 9223372036854775808.0 || qint64(nearest) != whole)
                return QString::number(whole);
        }
        return stored.toJsonValue();
    case QJsonValue::Array: {
        QJsonArray array;
        for (const VTLStoredValue element : stored)
            array.append(decoderInput(element));
        return array;
    }
    case QJsonValue::Object: {
        QJsonObject object;
        for (int i = 0, n = stored.size(); i < n; ++i)
            object.insert(stored.keyAt(i).toString(), decoderInput(stored.valueAt(i)));
        return object;
    }
    default:
        return stored.toJsonValue();
    }
}

} // namespace

// Runs the decoder declared for the key and returns what it makes of the stored and the current
// value. An invalid result means "not handled", and the caller goes on; nested values come without
// a declaration and always get that answer from this implementation.
QVariant VTLStorableObject::decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key,
                                                         const QVariant& current, const VTLKeyInfo* declared) const
{
    Q_UNUSED(key);
    if (!declared || !declared->decoder)
        return {};
    return declared->decoder(*this, decoderInput(stored), current);
}

void VTLStorableObject::setValue(const QString& key, const QVariant& value)
{
    setStoredValue(keyValueClass().entry(key), key, value);
}

// Sets the property and forgets the entry preserved for it. writeStorage prefers a preserved entry
// to the current value, so without the removal the new value would never be written.
void VTLStorableObject::setStoredValue(const VTLKeyValueClass::Entry* entry, const QString& key, const QVariant& value)
{
    if (!m_preserved.isEmpty())
        m_preserved.remove(key);
    setValueForEntry(entry, key, value);
}

// Keys without a default keep the value they were constructed with. A default may depend on the
// object, which at that moment already carries the defaults of the keys before it.
void VTLStorableObject::setPropertiesFromJSONStorageDefaults()
{
    for (const VTLKeyInfo* info : keyValueClass().storedKeys()) {
        if (info->hasDefault())
            setValue(info->key, info->defaultFor(*this));
    }
}

void VTLStorableObject::setPropertiesFromJSONStorageDictionary(const QJsonObject& dictionary)
{
    const VTLStoredDocument document(dictionary);
    setPropertiesFromJSONStorageDictionary(document.root());
}

// Reads in three steps: find the member for each key, read the members into the properties, then
// preserve what no key claimed. A missing key gets its default. A present one is tried by the
// decoder, an object already held, the direct read and the declared type, in that order, and is
// preserved as stored when none of them takes it.
void VTLStorableObject::setPropertiesFromJSONStorageDictionary(const VTLStoredValue& dictionary)
{
    const VTLKeyValueClass& cls = keyValueClass();
    const std::vector<VTLKeyValueClass::Entry>& entries = cls.storedEntries();
    const int count = int(entries.size());
    // The stored names of the keys in this dictionary (a class may rename keys per dictionary).
    // Filled only when some key is renamed (most classes rename none).
    QVarLengthArray<QString, 32> renamed;
    bool mapped = false;
    for (int i = 0; i < count; ++i) {
        const QString lookup = mapKeyForPropertyStorage(entries[size_t(i)].info->key, dictionary, false);
        if (lookup.isNull())
            continue;
        if (!mapped)
            renamed.resize(count);
        mapped = true;
        renamed[i] = lookup;
    }
    auto lookupAt = [&](int i) -> const QString& {
        return mapped && !renamed[i].isNull() ? renamed[i] : entries[size_t(i)].info->key;
    };
    // Each key's member in the dictionary. Without renamed keys one walk through the dictionary
    // finds them all, cheaper than a search per key.
    const int members = dictionary.size();
    QVarLengthArray<int, 32> found(count);
    // -1 marks a key that the dictionary does not contain.
    std::fill(found.begin(), found.end(), -1);
    // Counts the members accounted for. When it reaches the size of the dictionary, nothing is
    // left to preserve and the last step can be skipped.
    int consumed = 0;
    if (!mapped) {
        // This writer stores keys in the order of the class's text-ordered table, so the key after
        // the last one found is tried before any hashing (another order is still read right, just
        // slower).
        const std::vector<int>& inTextOrder = cls.storedIndexesInTextOrder();
        size_t next = 0;
        for (int m = 0; m < members; ++m) {
            const VTLStoredValue key = dictionary.keyAt(m);
            int index = -1;
            if (next < inTextOrder.size() && key.equals(entries[size_t(inTextOrder[next])].info->key)) {
                index = inTextOrder[next++];
            } else if (key.equals(kVTLStorageClassNameKey)) {
                // Counted although no key reads it, since otherwise every dictionary with a class
                // name would seem to have an unread member.
                ++consumed;
                continue;
            } else if (index = cls.storedIndex(key.toString()); index >= 0) {
                // Continues behind the key just found. With the text order a, b, c and a
                // dictionary holding a and c, "a" is met at once, "c" is not the expected "b" and
                // is looked up, and the expectation then moves past "c".
                next = size_t(std::find(inTextOrder.begin(), inTextOrder.end(), index) - inTextOrder.begin()) + 1;
            }
            if (index >= 0) {
                found[index] = m;
                ++consumed;
            }
        }
    } else {
        consumed = dictionary.contains(kVTLStorageClassNameKey) ? 1 : 0;
        for (int i = 0; i < count; ++i) {
            found[i] = dictionary.indexOfKey(lookupAt(i));
            consumed += found[i] >= 0 ? 1 : 0;
        }
    }

    for (int i = 0; i < count; ++i) {
        const VTLKeyValueClass::Entry& entry = entries[size_t(i)];
        const VTLKeyInfo* info = entry.info;
        const QString& key = info->key;
        if (found[i] < 0) {
            // Set through setValue, which also clears an entry preserved by an earlier read.
            if (info->hasDefault())
                setValue(key, info->defaultFor(*this));
            continue;
        }
        const VTLStoredValue stored = dictionary.valueAt(found[i]);
        // Tested before the decoder, which therefore is not called for a null. The default is not
        // applied either, since it is meant for missing keys.
        if (stored.isNull()) {
            // A JSON null leaves the property as it is; the null itself is written back.
            m_preserved.insert(key, QVariant::fromValue(nullptr));
            continue;
        }
        const QVariant current = valueForEntry(entry);
        const QVariant hooked = decodeObjectFromJSONStorage(stored, key, current, info);
        if (hooked.isValid()) {
            setValue(key, hooked);
            continue;
        }
        // A stored dictionary read into the object the property holds already.
        if (stored.isObject() && (info->type == VTLValueType::Object || info->type == VTLValueType::Any)) {
            if (auto target = VTLObjectFromVariant<VTLStorableObject>(current)) {
                // Filling the held object keeps its identity, so others pointing to it see the new
                // values. The class named in the stored dictionary is not consulted.
                target->setPropertiesFromJSONStorageDictionary(stored);
                continue;
            }
        }
        if (readStoredValue(entry, stored)) {
            if (!m_preserved.isEmpty())
                m_preserved.remove(key);
            continue;
        }
        const QVariant decoded = typedValue(*info, stored, *this);
        if (decoded.isValid()) {
            setValue(key, decoded);
        } else {
            qWarning().noquote() << QStringLiteral("%1: the stored value of \"%2\" does not fit its type; it is kept as stored")
                                        .arg(className(), key);
            // The property keeps its present value, and the stored one goes back into the next
            // written form until the property is set.
            m_preserved.insert(key, VTLStorageKeptValue(stored));
        }
    }
    // A dictionary with five members, of which three are read and one is the class name, has
    // consumed 4 and so one entry to preserve. With renamed keys two keys may find the same
    // member, so the count proves nothing and the members are always checked.
    if (members > consumed || mapped) {
        // Entries this class does not read (a newer or retired key) are kept and written back.
        QSet<QString> read;
        for (int i = 0; i < count; ++i)
            read.insert(lookupAt(i));
        for (int m = 0; m < members; ++m) {
            const QString key = dictionary.keyAt(m).toString();
            if (key != kVTLStorageClassNameKey && !isReservedTransientKey(key) && !read.contains(key))
                m_preserved.insert(key, VTLStorageKeptValue(dictionary.valueAt(m)));
        }
    }
}

// Fills a newly created object, from the defaults when the dictionary is null. The object must
// already be owned by a shared pointer, or shared_from_this() throws. Overrides may return a
// different object, and callers have to use the returned one.
VTLKeyValueObjectPtr VTLStorableObject::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    if (dictionary)
        setPropertiesFromJSONStorageDictionary(*dictionary);
    else
        setPropertiesFromJSONStorageDefaults();
    // Has to follow the reading, because derived values depend on properties that are complete
    // only now.
    calculatePropertiesAfterJSONDeserialization();
    return shared_from_this();
}

QStringList VTLStorableObject::allPropertiesForJSONStorage() const
{
    QStringList keys;
    for (const VTLKeyInfo* info : keyValueClass().storedKeys())
        keys.append(info->key);
    return keys;
}

// Keys without a default are absent from the map. The defaults are worked out for this object and
// not set on it.
QVariantMap VTLStorableObject::allPropertyDefaultValuesForStorage() const
{
    QVariantMap defaults;
    for (const VTLKeyInfo* info : keyValueClass().storedKeys()) {
        if (info->hasDefault())
            defaults.insert(info->key, info->defaultFor(*this));
    }
    return defaults;
}

// ---------------------------------------------------------------------------------------------
// Classes and top-level objects

const VTLKeyValueClass* VTLStorageClassFromString(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    // Classes are never unregistered, so names once found stay valid; misses are not remembered
    // (a class may be registered later).
    thread_local QHash<QString, const VTLKeyValueClass*> found;
    auto it = found.constFind(name);
    if (it != found.constEnd())
        return it.value();
    const VTLKeyValueClass* cls = VTLKeyValueClass::fromClass(VTLClassFromString(name));
    if (cls)
        found.insert(name, cls);
    return cls;
}

// Null when the dictionary has no class name or names a class that is not registered.
const VTLKeyValueClass* VTLStorageClassForDictionary(const QJsonObject& dictionary)
{
    return VTLStorageClassFromString(VTLStorageClassNameOfDictionary(dictionary));
}

// Null for a dictionary without a class name, for a class that cannot be created and for the
// retired class; callers cannot tell these cases apart.
VTLKeyValueObjectPtr VTLStorageObjectFromDictionary(const VTLStoredValue& dictionary)
{
    return objectFromStoredDictionary(dictionary).object;
}

VTLKeyValueObjectPtr VTLStorageObjectFromDictionary(const QJsonObject& dictionary)
{
    const VTLStoredDocument document(dictionary);
    return VTLStorageObjectFromDictionary(document.root());
}

// The error is set when the root is not a dictionary, be it malformed text or, for example, an
// array; the parser's message is logged only for malformed text. A root dictionary that yields no
// object gives null without setting the error.
VTLKeyValueObjectPtr VTLStorageObjectFromData(const QByteArray& json, const QString& name, VTLError* error)
{
    const VTLStoredDocument document(json);
    const VTLStoredValue root = document.root();
    if (!root.isObject()) {
        if (!document.isValid())
            qWarning().noquote() << QStringLiteral("%1: %2").arg(name, document.errorString());
        VTLError::set(error, VTLError::fileSystemObjectSerializationErrorForObjectName(name));
        return nullptr;
    }
    return VTLStorageObjectFromDictionary(root);
}

VTLKeyValueObjectPtr VTLStorageObjectFromFile(const QString& path, VTLError* error)
{
    QFile file(path);
    // An empty path is refused before the file is touched.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        VTLError::set(error, VTLError::fileSystemErrorGenericReadErrorWithNSError(
                                 VTLError::errorWithDescription(kVTLPOSIXErrorDomain, file.error(), file.errorString()),
                                 QUrl::fromLocalFile(path)));
        return nullptr;
    }
    return VTLStorageObjectFromData(file.readAll(), path, error);
}

// Keeps the order but skips elements that are not dictionaries or make no object, so positions in
// the result need not match those in the array.
QList<VTLKeyValueObjectPtr> VTLStorageObjectsFromArray(const QJsonArray& array)
{
    QList<VTLKeyValueObjectPtr> objects;
    // Braces are needed: with parentheses the line would declare a function instead of a variable.
    const VTLStoredDocument document{QJsonValue(array)};
    for (const VTLStoredValue element : document.root()) {
        if (!element.isObject())
            continue;
        if (VTLKeyValueObjectPtr object = VTLStorageObjectFromDictionary(element))
            objects.append(object);
    }
    return objects;
}

// Empty both when the entry is missing and when it is not a string.
QString VTLStorageClassNameOfDictionary(const QJsonObject& dictionary)
{
    const auto nameIt = classNameEntry(dictionary);
    return nameIt == dictionary.constEnd() ? QString() : nameIt.value().toString();
}

QJsonObject VTLStorageDictionarySettingClassName(const QJsonObject& dictionary, const QString& className)
{
    return withClassName(dictionary, className);
}

// ---------------------------------------------------------------------------------------------
// Loading errors

struct VTLStorageLoadingErrorScope::Impl
{
    QList<VTLError> errors;
};

namespace {
// The open scopes of this thread, innermost last. The pointers are not owned; each scope removes
// its own when it ends.
thread_local std::vector<VTLStorageLoadingErrorScope::Impl*> tErrorScopes;
}

VTLStorageLoadingErrorScope::VTLStorageLoadingErrorScope() : m_impl(std::make_unique<Impl>())
{
    // The address stays valid because the Impl lives on the heap for as long as the scope does.
    tErrorScopes.push_back(m_impl.get());
}

VTLStorageLoadingErrorScope::~VTLStorageLoadingErrorScope()
{
    // Removed by value and not from the end, so scopes may end in any order. A scope must end on
    // the thread that opened it, as another thread's list does not contain it.
    tErrorScopes.erase(std::remove(tErrorScopes.begin(), tErrorScopes.end(), m_impl.get()), tErrorScopes.end());
}

// The reference is valid only as long as the scope exists.
const QList<VTLError>& VTLStorageLoadingErrorScope::errors() const
{
    return m_impl->errors;
}

// Only the innermost scope of the current thread receives the error; outer scopes are not told.
// Without an open scope the log entry is all that remains.
void VTLStorageLoadingErrorScope::report(const VTLError& error)
{
    qWarning().noquote() << "Loading error:" << error.localizedDescription();
    if (!tErrorScopes.empty())
        tErrorScopes.back()->errors.append(error);
}
