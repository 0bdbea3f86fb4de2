/*
 * Keeps track of the operations running on a document and hands out one store per document from a
 * process-wide list. Registering links an operation to the store and document, lists it and begins
 * it. Unregistering undoes the links and, after a success, tells observers that the page changed.
 * Running operations are kept twice, in order of registration and by source identifier, and both
 * have to be updated together.
 */
#include "operations/VTLContentOperationStore.h"

#include "foundation/VTLNotifications.h"
#include "platform/VTLKeyValue.h"
#include "web/VTLWebView.h"

#include <vector>

namespace {

struct OperationStoreEntry
{
    // Weak, so the list does not keep a document alive; the store beside it is owned by the list.
    std::weak_ptr<VTLModelDocumentContext> document;
    VTLContentOperationStore::Ptr store;
};

// One store per living document. Entries are matched by the document itself (not only its
// address, which a later document may reuse) and dropped once their document has gone.
std::vector<OperationStoreEntry>& operationStoreEntries()
{
    static std::vector<OperationStoreEntry> entries;
    return entries;
}

} // namespace

VTLContentOperationStore::Ptr VTLContentOperationStore::operationStoreForDocument(const std::shared_ptr<VTLModelDocumentContext>& document)
{
    if (!document)
        return nullptr;
    auto& entries = operationStoreEntries();
    // Clearing happens only on a lookup, so the store of a document that has gone lives on until
    // the next call with a document.
    std::erase_if(entries, [](const OperationStoreEntry& entry) { return entry.document.expired(); });
    for (const OperationStoreEntry& entry : entries)
        if (entry.document.lock() == document)
            return entry.store;
    auto store = std::make_shared<VTLContentOperationStore>();
    store->setDocument(document);
    entries.push_back({document, store});
    return store;
}

VTLContentOperationStore::VTLContentOperationStore() = default;
VTLContentOperationStore::~VTLContentOperationStore() = default;

void VTLContentOperationStore::registerOperation(const VTLContentOperation::Ptr& operation)
{
    if (!operation || operation->identifier().isEmpty())
        return;
    // A second operation with a running identifier is dropped without a signal to the caller: it
    // is neither listed nor begun.
    for (const VTLContentOperation::Ptr& active : std::as_const(m_activeOperations))
        if (active->identifier() == operation->identifier())
            return;
    // shared_from_this needs the store to be owned by a shared_ptr, as operationStoreForDocument
    // makes it.
    operation->setOperationStore(shared_from_this());
    if (const auto document = m_document.lock())
        operation->setDocument(document);
    m_activeOperations.append(operation);
    // An operation with several sources is listed under each of them.
    for (const QString& identifier : operation->sourceIdentifierList())
        m_operationsForSourceIdentifier[identifier].append(operation);
    // Last on purpose: while beginning, the operation can already reach its store and document and
    // is found among the active operations.
    operation->begin();
}

void VTLContentOperationStore::unregisterOperation(const VTLContentOperation::Ptr& operation)
{
    // Matched by the object, not by its identifier, so a second call for the same operation does
    // nothing.
    if (!operation || !m_activeOperations.contains(operation))
        return;
    operation->setOperationStore(nullptr);
    m_activeOperations.removeOne(operation);
    const auto document = m_document.lock();
    const VTLModelObjectPtr container = operation->sourceModelContainer();
    // Posted after the operation has left the active list, so observers asking for active
    // operations no longer find it. An operation that ended without success posts nothing.
    if (operation->state() == VTLContentOperation::FinishedWithSuccess && document && container) {
        QObject* webView = operation->webView();
        VTLPostPageElementsDidChangeNotification(operation.get(), VTLVariantFromObject(container),
                                                 VTLVariantFromObject(document),
                                                 webView ? QVariant::fromValue(webView) : QVariant(), false);
    }
    // The source identifiers are read again here; they must be those of the registration for the
    // index to be emptied.
    for (const QString& identifier : operation->sourceIdentifierList()) {
        auto it = m_operationsForSourceIdentifier.find(identifier);
        if (it == m_operationsForSourceIdentifier.end())
            continue;
        it->removeOne(operation);
        // Emptied lists are removed, so the index does not collect identifiers without operations.
        if (it->isEmpty())
            m_operationsForSourceIdentifier.erase(it);
    }
}

QList<VTLContentOperation::Ptr> VTLContentOperationStore::activeOperations() const
{
    // A copy: a caller can go through it while operations are unregistered.
    return m_activeOperations;
}

bool VTLContentOperationStore::hasActiveOperationsOfType(const std::function<bool(const VTLContentOperation&)>& isOfType) const
{
    for (const VTLContentOperation::Ptr& operation : m_activeOperations)
        if (isOfType(*operation))
            return true;
    return false;
}

QList<VTLContentOperation::Ptr> VTLContentOperationStore::operationsForSourceIdentifier(const QString& identifier) const
{
    return identifier.isEmpty() ? QList<VTLContentOperation::Ptr>() : m_operationsForSourceIdentifier.value(identifier);
}

std::shared_ptr<VTLUndoManager> VTLContentOperationStore::undoManager() const
{
    // Operations without an undo manager are passed over, so the answer may come from a later one.
    for (const VTLContentOperation::Ptr& operation : m_activeOperations)
        if (auto manager = operation->undoManager())
            return manager;
    return nullptr;
}
