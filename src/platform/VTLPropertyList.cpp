/*
 * Turns property list bytes or a file into a QVariant tree using libplist. The data function
 * checks the size, lets the library parse, then walks the node tree recursively and copies each
 * value into Qt types, so the result does not depend on the library's tree. Failure at any depth
 * fails the whole list: the caller gets an invalid QVariant and, if it passed a string, an error
 * text.
 */
#include "platform/VTLPropertyList.h"

#include <QDateTime>
#include <memory>
#include <QFile>

#include <plist/plist.h>

#include <cstdlib>

namespace {

// Seconds between 1970 and the property lists' epoch, 2001-01-01.
constexpr qint64 kPropertyListEpochOffset = 978307200;

// Lets a unique_ptr<void> own a node tree, as plist_t is itself a void pointer. Only the root may
// be owned this way, because freeing it frees its children.
struct PropertyListNodeDeleter
{
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// Writes *out only on success, so a failed child leaves no half-filled container behind. The root
// has depth 0 and each array or dictionary adds one; the limit bounds the recursion, and with it
// the stack a deeply nested list can use.
bool convertPropertyListNode(plist_t node, int depth, QVariant* out)
{
    if (depth > kVTLPropertyListMaximumDepth)
        return false;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        *out = bool(value);
        return true;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        // A value with all 64 bits set therefore comes out as -1.
        plist_get_uint_val(node, &value);
        // The library keeps negative integers as their two's complement.
        *out = qint64(value);
        return true;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        *out = value;
        return true;
    }
    case PLIST_STRING: {
        // Read by pointer and length: the library's copying getter asserts (and aborts the
        // program) when a string holds a NUL character.
        uint64_t length = 0;
        const char* value = plist_get_string_ptr(node, &length);
        *out = QString::fromUtf8(value ? value : "", value ? int(qMin<uint64_t>(length, uint64_t(kVTLPropertyListMaximumSize))) : 0);
        return true;
    }
    case PLIST_KEY:
        // A key standing where a value belongs: a damaged list (the library's key getter asserts
        // on keys holding a NUL character, so it is not read).
        return false;
    case PLIST_DATA: {
        char* value = nullptr;
        uint64_t length = 0;
        // The library allocates this buffer for the caller. QByteArray copies it, so it can be
        // freed right after.
        plist_get_data_val(node, &value, &length);
        *out = QByteArray(value ? value : "", value ? int(qMin<uint64_t>(length, uint64_t(kVTLPropertyListMaximumSize))) : 0);
        std::free(value);
        return true;
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        // Seconds count from 2001 and may be negative. 86400 seconds and 500000 microseconds give
        // (978307200 + 86400) * 1000 + 500 ms, which is 2001-01-02 00:00:00.500 UTC.
        plist_get_date_val(node, &seconds, &microseconds);
        *out = QDateTime::fromMSecsSinceEpoch((kPropertyListEpochOffset + seconds) * 1000 + microseconds / 1000, Qt::UTC);
        return true;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            QVariant item;
            if (!convertPropertyListNode(plist_array_get_item(node, i), depth + 1, &item))
                return false;
            list << item;
        }
        *out = list;
        return true;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        // The iterator and each key are allocated for the caller, so every way out of the loop
        // frees them. A null value marks the end. The map sorts by key, so the order in the file
        // is lost, and a repeated key keeps its last value.
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            QVariant item;
            const bool converted = convertPropertyListNode(value, depth + 1, &item);
            if (converted)
                map.insert(QString::fromUtf8(key ? key : ""), item);
            std::free(key);
            if (!converted) {
                std::free(iter);
                return false;
            }
        }
        std::free(iter);
        *out = map;
        return true;
    }
    default:
        return false;
    }
}

void setPropertyListError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

// On success *error is left untouched, so an invalid result is what tells of failure, not the
// text.
QVariant VTLPropertyListFromData(const QByteArray& data, QString* error)
{
    if (data.isEmpty() || data.size() > kVTLPropertyListMaximumSize) {
        setPropertyListError(error, QStringLiteral("The property list is empty or too large."));
        return {};
    }
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root) {
        setPropertyListError(error, QStringLiteral("The data is not a property list."));
        return {};
    }
    // Frees the tree on both ways out below.
    std::unique_ptr<void, PropertyListNodeDeleter> owner(root);
    QVariant value;
    if (!convertPropertyListNode(root, 0, &value)) {
        setPropertyListError(error, QStringLiteral("The property list is nested too deeply or holds an unknown type."));
        return {};
    }
    return value;
}

// An empty file, or a read that yields nothing, gets the "empty or too large" text; only a failure
// to open gives the system's own message.
QVariant VTLPropertyListFromFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setPropertyListError(error, file.errorString());
        return {};
    }
    // One byte more than allowed tells a file that is too large from one that fits exactly.
    return VTLPropertyListFromData(file.read(kVTLPropertyListMaximumSize + 1), error);
}
