// Writer and reader of model objects on pasteboards (copy, cut, paste, drag and drop of structure
// items, page elements, assets, folders, tags, templates, upload destinations). Stateless: every
// view that copies or pastes holds its own instance.
//
// Format: under each private type the pasteboard holds one JSON array with one dictionary per
// object written at the top level, in order: the object's propertyListForPasteboardType (its stored
// form plus "__pasteboard_type" and "__pasteboard_docid"; nested model objects in the same form).
//
// Reading takes an ordered list of types and considers only those the pasteboard offers; a later
// type's result replaces an earlier one, so the last offered type decides. Only registered model
// classes are made from what a pasteboard holds; entries that are not dictionaries or do not decode
// are skipped. Main thread only.
#pragma once

#include "model/VTLModelObject.h"
#include "platform/VTLPasteboard.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QVariantList>

// What the writer asks of content boxes: a box that belongs to another box (the caption of an image
// box) is written as that box. Implemented by the box classes.
class VTLModelObjectsPBoardSecondaryBox
{
public:
    virtual ~VTLModelObjectsPBoardSecondaryBox() = default;
    virtual bool isSecondaryBox() const = 0;
    // The partner box: for a caption the image box it belongs to, for an image box its caption.
    virtual VTLModelObjectPtr secondaryBox() const = 0;
};

class VTLModelObjectsPBoardManager
{
public:
    using ItemsByType = QMap<QString, QList<VTLModelObjectPtr>>;

    // YES when the type is given and the pasteboard offers it.
    bool canPasteFromPasteboard(const VTLPasteboard* pasteboard, const QString& type) const;

    // The decoded objects of the last offered type of which at least one decodes (each attached to
    // its source document); empty when none.
    QList<VTLModelObjectPtr> readModelsFromPasteboard(const VTLPasteboard* pasteboard, const QStringList& types) const;
    VTLModelObjectPtr readModelFromPasteboardWithIdentifier(const QString& identifier, const VTLPasteboard* pasteboard,
                                                            const QString& type) const;
    QStringList readModelIdentifiersFromPasteboard(const VTLPasteboard* pasteboard, const QStringList& types) const;
    // The values of the key, of the last offered type that has at least one; empty when none.
    QVariantList readModelValuesForKey(const QString& key, const VTLPasteboard* pasteboard,
                                       const QStringList& types) const;
    // The distinct registered model classes named by the last offered type's dictionaries (no
    // defined order); empty when none. Used to validate drops.
    QList<const VTLKeyValueClass*> readModelClassesFromPasteboard(const VTLPasteboard* pasteboard,
                                                                  const QStringList& types) const;
    // The last offered type's dictionaries themselves, in order; empty when none.
    QList<QJsonObject> readSerializedModelDictionariesFromPasteboard(const VTLPasteboard* pasteboard,
                                                                     const QStringList& types) const;

    // Replaces the pasteboard's content with the items' dictionaries (nothing without a type).
    void writeModelItems(const QList<VTLModelObjectPtr>& items, VTLPasteboard* pasteboard, const QString& type) const;
    void writeModelItemsForTypes(const ItemsByType& itemsByType, VTLPasteboard* pasteboard) const;
    // Sets the key on every entry of the type whose "identifier" is `modelIdentifier`.
    void writeValueForKey(const QString& key, const QJsonValue& value, const QString& modelIdentifier,
                          VTLPasteboard* pasteboard, const QString& type) const;

    // Called by a closing document: drops that document's entries from the types a closing
    // project clears. Other documents' entries, and whatever else the pasteboard holds (other
    // programs' content included), stay.
    void removeAllModelsFromDocumentWithIdentifier(const QString& documentIdentifier, VTLPasteboard* pasteboard) const;

private:
    // The list of the type when it is an array.
    static std::optional<QJsonArray> listForType(const VTLPasteboard* pasteboard, const QString& type);
};
