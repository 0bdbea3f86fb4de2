/*
 * Moves model objects to and from a pasteboard, where each type holds a JSON array with one
 * dictionary per object. Reading goes through listForType(), which filters out types that are not
 * offered or hold no array; callers then get decoded objects, raw dictionaries, single values or
 * classes. When several types are asked for, their results are not merged: a later type in the
 * list replaces an earlier one. Writing declares the types, then stores one array per type, and
 * single entries can be patched or removed later by rewriting the array. The methods keep no state
 * between calls.
 */
#include "model/VTLModelObjectsPBoardManager.h"

#include "foundation/VTLPasteboardTypes.h"

#include <QJsonArray>

namespace {

// Decodes one entry as a pasteboard dictionary of the type. The type marker is dropped first: the
// type is passed along, and the class would otherwise route the dictionary through the pasteboard
// path a second time.
VTLModelObjectPtr decodeEntry(QJsonObject dictionary, const QString& type)
{
    dictionary.remove(kVTLPasteboardTypeKey);
    return VTLModelObject::modelForPasteboardDictionary(dictionary, type);
}

// The registered model class a dictionary names, or nullptr: nothing else may be made from it.
const VTLKeyValueClass* modelClassForDictionary(const QJsonObject& dictionary)
{
    const VTLKeyValueClass* cls = VTLStorageClassForDictionary(dictionary);
    return cls && cls->isSubclassOf(&VTLModelObject::staticClass()) ? cls : nullptr;
}

// The item that stands for `item` when it is written: a secondary box is written as its partner.
VTLModelObjectPtr itemToWrite(const VTLModelObjectPtr& item)
{
    if (const auto* box = dynamic_cast<const VTLModelObjectsPBoardSecondaryBox*>(item.get()); box && box->isSecondaryBox()) {
        // Without a partner the box falls through and is written as itself. A null item also
        // passes through unchanged and is sorted out by writeModelItemsForTypes().
        if (VTLModelObjectPtr partner = box->secondaryBox())
            return partner;
    }
    return item;
}

} // namespace

// An absent result means the type is not offered or is not an array, while an empty array is a
// valid answer. readSerializedModelDictionariesFromPasteboard() relies on that difference. A null
// pasteboard is accepted, so callers need no check of their own.
std::optional<QJsonArray> VTLModelObjectsPBoardManager::listForType(const VTLPasteboard* pasteboard, const QString& type)
{
    if (!pasteboard || type.isEmpty() || !pasteboard->hasType(type))
        return std::nullopt;
    const QJsonValue list = pasteboard->propertyListForType(type);
    if (!list.isArray())
        return std::nullopt;
    return list.toArray();
}

bool VTLModelObjectsPBoardManager::canPasteFromPasteboard(const VTLPasteboard* pasteboard, const QString& type) const
{
    // Looks at the offered types without reading the content, so a true answer can still be
    // followed by an empty result from the read methods.
    return pasteboard && !type.isEmpty() && pasteboard->hasType(type);
}

// ---------------------------------------------------------------------------------------------
// Reading

QList<VTLModelObjectPtr> VTLModelObjectsPBoardManager::readModelsFromPasteboard(const VTLPasteboard* pasteboard,
                                                                                const QStringList& types) const
{
    QList<VTLModelObjectPtr> result;
    for (const QString& type : types) {
        const std::optional<QJsonArray> list = listForType(pasteboard, type);
        if (!list)
            continue;
        QList<VTLModelObjectPtr> decoded;
        for (const QJsonValue& entry : *list) {
            if (!entry.isObject())
                continue;
            if (VTLModelObjectPtr object = decodeEntry(entry.toObject(), type))
                decoded.append(object);
        }
        // A type replaces the result so far if at least one of its entries could be decoded. For
        // types {A, B}, two objects from A and none from B give A's two; two from A and one from B
        // give just B's one. Order the types from least to most preferred.
        if (!decoded.isEmpty())
            result = decoded;
    }
    return result;
}

VTLModelObjectPtr VTLModelObjectsPBoardManager::readModelFromPasteboardWithIdentifier(const QString& identifier,
                                                                                      const VTLPasteboard* pasteboard,
                                                                                      const QString& type) const
{
    if (identifier.isNull())
        return nullptr;
    const std::optional<QJsonArray> list = listForType(pasteboard, type);
    if (!list)
        return nullptr;
    for (const QJsonValue& entry : *list) {
        const QJsonObject dictionary = entry.toObject();
        // Identifiers are compared on the raw dictionary, so just the matching entry is decoded.
        // The first match decides: if it cannot be decoded the answer is nullptr, and later
        // entries are not tried.
        if (entry.isObject() && dictionary.value(kVTLModelObjectIdentifierKey).toString() == identifier)
            return decodeEntry(dictionary, type);
    }
    return nullptr;
}

QStringList VTLModelObjectsPBoardManager::readModelIdentifiersFromPasteboard(const VTLPasteboard* pasteboard,
                                                                             const QStringList& types) const
{
    QStringList identifiers;
    // Reads the identifiers straight from the dictionaries without creating objects, so entries
    // that could not be decoded are listed too.
    for (const QVariant& value : readModelValuesForKey(kVTLModelObjectIdentifierKey, pasteboard, types))
        identifiers.append(value.toString());
    return identifiers;
}

QVariantList VTLModelObjectsPBoardManager::readModelValuesForKey(const QString& key, const VTLPasteboard* pasteboard,
                                                                 const QStringList& types) const
{
    QVariantList result;
    if (key.isNull())
        return result;
    for (const QString& type : types) {
        const std::optional<QJsonArray> list = listForType(pasteboard, type);
        if (!list)
            continue;
        QVariantList values;
        for (const QJsonValue& entry : *list) {
            const QJsonValue value = entry.toObject().value(key);
            // Entries without the key are left out, so positions in the result need not match
            // positions in the list: three entries of which the second lacks the key give two
            // values. An entry that is not an object turns into an empty dictionary and is skipped
            // the same way.
            if (!value.isUndefined() && !value.isNull())
                values.append(value.toVariant());
        }
        if (!values.isEmpty())
            result = values;
    }
    return result;
}

QList<QJsonObject> VTLModelObjectsPBoardManager::readSerializedModelDictionariesFromPasteboard(
    const VTLPasteboard* pasteboard, const QStringList& types) const
{
    // The last offered type's list counts as it is, even when empty.
    std::optional<QJsonArray> last;
    for (const QString& type : types) {
        // Unlike readModelsFromPasteboard(), an empty array here replaces an earlier type's
        // entries: two dictionaries under A and an empty array under B give nothing. A type that
        // is not offered leaves the earlier list standing.
        if (std::optional<QJsonArray> list = listForType(pasteboard, type))
            last = std::move(list);
    }
    QList<QJsonObject> dictionaries;
    if (last) {
        for (const QJsonValue& entry : *last) {
            if (entry.isObject())
                dictionaries.append(entry.toObject());
        }
    }
    return dictionaries;
}

QList<const VTLKeyValueClass*> VTLModelObjectsPBoardManager::readModelClassesFromPasteboard(
    const VTLPasteboard* pasteboard, const QStringList& types) const
{
    QList<const VTLKeyValueClass*> classes;
    for (const QJsonObject& dictionary : readSerializedModelDictionariesFromPasteboard(pasteboard, types)) {
        const VTLKeyValueClass* cls = modelClassForDictionary(dictionary);
        // Each class appears once, in the order of its first entry; three entries of classes X, Y
        // and X give X, Y. Dictionaries that name no registered model class are passed over.
        if (cls && !classes.contains(cls))
            classes.append(cls);
    }
    return classes;
}

// ---------------------------------------------------------------------------------------------
// Writing

void VTLModelObjectsPBoardManager::writeModelItems(const QList<VTLModelObjectPtr>& items, VTLPasteboard* pasteboard,
                                                   const QString& type) const
{
    if (type.isEmpty())
        return;
    writeModelItemsForTypes({{type, items}}, pasteboard);
}

void VTLModelObjectsPBoardManager::writeModelItemsForTypes(const ItemsByType& itemsByType, VTLPasteboard* pasteboard) const
{
    // With nothing to write, the pasteboard is left before any type is declared, so its present
    // content stays as it is.
    if (itemsByType.isEmpty() || !pasteboard)
        return;
    // The types are declared together before the first list is stored. A type whose items all turn
    // out unwritable stays declared but gets no list.
    pasteboard->declareTypes(itemsByType.keys());
    for (auto it = itemsByType.cbegin(); it != itemsByType.cend(); ++it) {
        const QString& type = it.key();
        if (type.isEmpty())
            continue;
        // An image box and its caption are one entry, whichever of them is listed and in which
        // order; an object listed twice is written once.
        QList<VTLModelObjectPtr> collected;
        for (const VTLModelObjectPtr& item : it.value()) {
            const VTLModelObjectPtr written = itemToWrite(item);
            // Compares object identity after the partner has been substituted. A list of caption,
            // image box and image box again thus collapses to the image box, at the position of
            // the caption.
            if (written && !collected.contains(written))
                collected.append(written);
        }
        QJsonArray list;
        for (const VTLModelObjectPtr& item : collected) {
            const QJsonObject dictionary = item->propertyListForPasteboardType(type);
            // An empty dictionary means the object has nothing to offer for this type, so it
            // leaves no entry behind.
            if (!dictionary.isEmpty())
                list.append(dictionary);
        }
        if (!list.isEmpty())
            pasteboard->setPropertyList(list, type);
    }
}

void VTLModelObjectsPBoardManager::writeValueForKey(const QString& key, const QJsonValue& value,
                                                    const QString& modelIdentifier, VTLPasteboard* pasteboard,
                                                    const QString& type) const
{
    // An undefined value is refused, but a JSON null is accepted and stored;
    // readModelValuesForKey() later treats such an entry as having no value.
    if (key.isEmpty() || value.isUndefined() || modelIdentifier.isNull())
        return;
    std::optional<QJsonArray> list = listForType(pasteboard, type);
    if (!list || list->isEmpty())
        return;
    bool replaced = false;
    for (int i = 0; i < list->size(); ++i) {
        const QJsonValue entry = list->at(i);
        QJsonObject dictionary = entry.toObject();
        if (!entry.isObject() || dictionary.value(kVTLModelObjectIdentifierKey).toString() != modelIdentifier)
            continue;
        dictionary.insert(key, value);
        // The array and the dictionary are copies of the pasteboard's content, so the changed
        // dictionary goes back into the array here and the array back to the pasteboard below. The
        // loop runs on after a hit, so every entry with this identifier gets the value.
        list->replace(i, dictionary);
        replaced = true;
    }
    if (replaced)
        pasteboard->setPropertyList(*list, type);
}

// ---------------------------------------------------------------------------------------------
// Cleaning on document close

void VTLModelObjectsPBoardManager::removeAllModelsFromDocumentWithIdentifier(const QString& documentIdentifier,
                                                                             VTLPasteboard* pasteboard) const
{
    // The empty identifier has to be turned away: an entry without a document identifier reads as
    // an empty string, would compare equal, and would be removed.
    if (documentIdentifier.isEmpty() || !pasteboard)
        return;
    // Only lists that held the document's entries are rewritten; a pasteboard without any is left
    // alone, so another program's clipboard content is never touched.
    for (const QString& type : VTLPasteboardTypesToRemoveOnDocumentClosing()) {
        const std::optional<QJsonArray> list = listForType(pasteboard, type);
        if (!list)
            continue;
        QJsonArray kept;
        for (const QJsonValue& entry : *list) {
            if (entry.isObject()
                && entry.toObject().value(kVTLPasteboardDocumentIdentifierKey).toString() == documentIdentifier)
                continue;
            // Entries that are not objects, or that belong to other documents, are kept in their
            // order.
            kept.append(entry);
        }
        // Equal sizes mean that nothing was filtered out, so the write is skipped.
        if (kept.size() == list->size())
            continue;
        // A list left without entries is withdrawn as a type instead of being stored empty, since
        // canPasteFromPasteboard() goes by the presence of the type alone. Of three entries, two
        // from the closing document leave a list of one; three from it remove the type.
        if (kept.isEmpty())
            pasteboard->removeType(type);
        else
            pasteboard->setPropertyList(kept, type);
    }
}
