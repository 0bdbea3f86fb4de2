// The operations running on one document. Registering an operation begins it; unregistering a
// successfully finished operation on a page posts the page-elements-did-change notification. One
// store per document, made on first use and kept with the document (associated object
// "__vtlContentOperationStoreForDocument").
//
// Main thread only.
#pragma once

#include "operations/VTLContentOperation.h"

#include <QHash>
#include <QList>
#include <functional>

class VTLContentOperationStore : public std::enable_shared_from_this<VTLContentOperationStore>
{
public:
    using Ptr = std::shared_ptr<VTLContentOperationStore>;

    // The document's store, made when it has none; nullptr for no document.
    static Ptr operationStoreForDocument(const std::shared_ptr<VTLModelDocumentContext>& document);

    VTLContentOperationStore();
    ~VTLContentOperationStore();

    // Nothing for an operation without identifier or with an identifier already registered.
    void registerOperation(const VTLContentOperation::Ptr& operation);
    // Nothing unless this very operation is registered under its identifier.
    void unregisterOperation(const VTLContentOperation::Ptr& operation);

    // In order of registration.
    QList<VTLContentOperation::Ptr> activeOperations() const;
    bool hasActiveOperationsOfType(const std::function<bool(const VTLContentOperation&)>& isOfType) const;
    template <class T>
    bool hasActiveOperationsOfType() const
    {
        return hasActiveOperationsOfType([](const VTLContentOperation& o) { return dynamic_cast<const T*>(&o) != nullptr; });
    }
    // Empty for an empty identifier or none registered for it.
    QList<VTLContentOperation::Ptr> operationsForSourceIdentifier(const QString& identifier) const;
    // The first undo manager of an operation, in order of registration.
    std::shared_ptr<VTLUndoManager> undoManager() const;

    std::shared_ptr<VTLModelDocumentContext> document() const { return m_document.lock(); }
    void setDocument(const std::shared_ptr<VTLModelDocumentContext>& document) { m_document = document; }

private:
    QList<VTLContentOperation::Ptr> m_activeOperations;
    QHash<QString, QList<VTLContentOperation::Ptr>> m_operationsForSourceIdentifier;
    std::weak_ptr<VTLModelDocumentContext> m_document;
};
