// What model objects need of the document that owns them. The project document implements this
// interface; model objects hold it weakly and never depend on the document class itself.
#pragma once

#include "platform/VTLKeyValue.h"

#include <QString>
#include <memory>

class VTLError;
class VTLModelManager;
class VTLModelObject;
class VTLNotificationCenter;
using VTLModelObjectPtr = std::shared_ptr<VTLModelObject>;

// The paste in progress for a document: finds pasted objects both under the identifiers they had in
// the source document and under their new ones.
class VTLModelPasteContext
{
public:
    virtual ~VTLModelPasteContext() = default;
    virtual void registerModelObject(const VTLModelObjectPtr& object, bool recursive) = 0;
    virtual VTLModelObjectPtr objectForIdentifier(const QString& identifier) const = 0;
};

// Documents are key-value objects: stored files and error collections are reached by key path.
class VTLModelDocumentContext : public VTLKeyValueObject
{
public:
    using VTLKeyValueObject::VTLKeyValueObject;

    virtual QString identifier() const = 0;
    // The document's own centre; model-value changes are posted there.
    virtual VTLNotificationCenter* notificationCenter() const = 0;
    // The document's registry of its model objects by identifier.
    virtual VTLModelManager* modelManager() const = 0;
    // The paste context current for this document, nullptr when no paste is in progress (by default
    // the one VTLModelObjectsPBoardContext made current for the document's identifier).
    virtual VTLModelPasteContext* currentPasteContext() const;
    // Adds an error to the error collection of that name ("loadingErrorCollection",
    // "savingErrorCollection"); answers NO when the document has no such collection.
    virtual bool addErrorToCollection(const QString& collectionName, const VTLError& error)
    {
        (void)collectionName;
        (void)error;
        return false;
    }
};

using VTLModelDocumentContextPtr = std::shared_ptr<VTLModelDocumentContext>;

// Defined with the error collection (foundation).
extern const QString kVTLDocumentLoadingErrorCollectionName;  // "loadingErrorCollection"
extern const QString kVTLDocumentSavingErrorCollectionName;   // "savingErrorCollection"
