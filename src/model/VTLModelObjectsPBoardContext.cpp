/*
 * Keeps a lock-guarded map from identifier to model object for a paste, counts the background
 * tasks tied to it, and publishes it per document so that model code can find it. Construction
 * registers the given objects and what they refer to, and lookups then go by identifier. Finish
 * callbacks run once the task count is 0 and waiting has begun, whichever comes last. Two
 * process-wide tables hold strong references, one for waiting contexts and one for the context
 * current for a document, so a current context lives at least until it is replaced or unset.
 */
#include "model/VTLModelObjectsPBoardContext.h"

#include "foundation/VTLLocked.h"
#include "foundation/VTLRandomization.h"
#include "model/VTLModelObject.h"
#include "model/VTLTreeModelObject.h"

namespace {

// The model objects an object refers to through its own fields: the parent and sub-tree owner of a
// tree object, and every object-valued key held in a plain slot (computed keys are not asked, so
// registering never loads anything).
QList<VTLModelObjectPtr> referencedModelObjects(const VTLModelObject& object)
{
    QList<VTLModelObjectPtr> references;
    if (const auto* tree = dynamic_cast<const VTLTreeModelObject*>(&object)) {
        references.append(tree->parentObject());
        references.append(tree->managedSubtreeOwner());
    }
    const VTLKeyValueClass& cls = object.keyValueClass();
    for (const VTLKeyInfo* info : cls.allKeys()) {
        // The getter and slot checks come before value() is called, so a key whose value is
        // computed is passed over without running its getter.
        if (info->type != VTLValueType::Object || info->getter || cls.slotIndex(info->key) < 0)
            continue;
        // The cast gives nullptr for an empty slot or for an object that is not a model object;
        // those entries, like a missing parent or owner, are dropped in one go below.
        references.append(std::dynamic_pointer_cast<VTLModelObject>(object.value(info->key).value<VTLKeyValueObjectPtr>()));
    }
    references.removeAll(nullptr);
    return references;
}

// Strong references by context identifier. They keep a waiting context alive when the code that
// started it has let go of its own pointer.
struct WaitingTable
{
    std::mutex mutex;
    QHash<QString, std::shared_ptr<VTLAsyncTaskObjectsContext>> contexts;
};

WaitingTable& waitingTable()
{
    static WaitingTable table;
    return table;
}

// One entry per document identifier, so a paste between two documents appears twice with the same
// context.
struct CurrentTable
{
    std::mutex mutex;
    QHash<QString, VTLModelObjectsPBoardContext::Ptr> contexts;  // by document identifier
};

CurrentTable& currentTable()
{
    static CurrentTable table;
    return table;
}

} // namespace

// What the model layer asks of every document: the paste in progress, from the process-wide table
// (the table keeps the context alive while it is current).
VTLModelPasteContext* VTLModelDocumentContext::currentPasteContext() const
{
    // The shared pointer is a temporary, so the caller gets a plain pointer without ownership. It
    // must not be kept beyond the point where the context stops being current, unless someone else
    // holds the context.
    return VTLModelObjectsPBoardContext::currentContextForDocument(this).get();
}

// ---------------------------------------------------------------------------------------------
// Store

VTLThreadSafeModelObjectKeyValueStore::VTLThreadSafeModelObjectKeyValueStore(const QList<VTLModelObjectPtr>& objects)
    : VTLThreadSafeModelObjectKeyValueStore(objects, ValueOwnership::Strong)
{
}

VTLThreadSafeModelObjectKeyValueStore::VTLThreadSafeModelObjectKeyValueStore(const QList<VTLModelObjectPtr>& objects,
                                                                             ValueOwnership ownership)
    : m_ownership(ownership)
{
    // Room for at least 20 entries, since the references and descendants usually outnumber the
    // objects passed in: 3 objects reserve 20, 50 objects reserve 50.
    m_map.reserve(std::max(20, int(objects.size())));
    registerModelObjects(objects, true);
}

VTLThreadSafeModelObjectKeyValueStore::~VTLThreadSafeModelObjectKeyValueStore() = default;

void VTLThreadSafeModelObjectKeyValueStore::registerObject(const VTLModelObjectPtr& object, const QString& identifier)
{
    if (identifier.isNull())
        return;
    // Held for the map access alone. The mutex is not recursive, so the tree walks that call this
    // method must not hold it themselves.
    std::lock_guard lock(m_mutex);
    if (!object) {
        m_map.remove(identifier);
        return;
    }
    // An existing entry is overwritten, so the latest object registered under an identifier wins.
    // The weak pointer is set in both ownership modes because lookups read that one; the strong
    // pointer merely decides whether the map keeps the object alive.
    Entry& entry = m_map[identifier];
    entry.weak = object;
    entry.strong = m_ownership == ValueOwnership::Strong ? object : nullptr;
}

void VTLThreadSafeModelObjectKeyValueStore::registerModelObject(const VTLModelObjectPtr& object, bool recursive)
{
    if (!object)
        return;
    // The object is entered before its references are followed. Parent and child refer to each
    // other, and finding this entry is what ends the recursion.
    registerObject(object, object->identifier());
    for (const VTLModelObjectPtr& reference : referencedModelObjects(*object)) {
        // References are followed recursively even when the caller asked for a plain registration.
        // Registering one box of a page that is not yet known therefore enters the page too, and
        // through it the page's other descendants. A live object already held under the identifier
        // is left in place and not walked again.
        if (!isRegistered(reference->identifier()))
            registerModelObject(reference, true);
    }
    if (!recursive)
        return;
    if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(object)) {
        tree->applyBlockToChildren(
            [this](const VTLModelObjectPtr& child, bool&) {
                // Descendants are entered by identifier alone; their own object-valued keys are
                // not followed from here. In a weak store an entry whose object has died counts as
                // unregistered and is filled again.
                if (child && !isRegistered(child->identifier()))
                    registerObject(child, child->identifier());
            },
            true);
    }
}

void VTLThreadSafeModelObjectKeyValueStore::registerModelObjects(const QList<VTLModelObjectPtr>& objects, bool recursive)
{
    for (const VTLModelObjectPtr& object : objects)
        registerModelObject(object, recursive);
}

void VTLThreadSafeModelObjectKeyValueStore::unregisterObjectForIdentifier(const QString& identifier)
{
    registerObject(nullptr, identifier);
}

void VTLThreadSafeModelObjectKeyValueStore::unregisterModelObject(const VTLModelObjectPtr& object, bool recursive)
{
    if (!object)
        return;
    unregisterObjectForIdentifier(object->identifier());
    if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(object); tree && recursive) {
        tree->applyBlockToChildren(
            [this](const VTLModelObjectPtr& child, bool&) {
                if (child)
                    unregisterObjectForIdentifier(child->identifier());
            },
            true);
    }
}

VTLModelObjectPtr VTLThreadSafeModelObjectKeyValueStore::objectForIdentifier(const QString& identifier) const
{
    if (identifier.isNull())
        return nullptr;
    std::lock_guard lock(m_mutex);
    const auto it = m_map.constFind(identifier);
    // For a weakly held object that has been destroyed, lock() gives nullptr, so callers see the
    // same answer as for an unknown identifier.
    return it == m_map.constEnd() ? nullptr : it->weak.lock();
}

int VTLThreadSafeModelObjectKeyValueStore::count() const
{
    std::lock_guard lock(m_mutex);
    // Entries of destroyed objects stay in the map until they are overwritten or removed, so the
    // map can be larger than this count.
    return int(std::count_if(m_map.cbegin(), m_map.cend(), [](const Entry& entry) { return !entry.weak.expired(); }));
}

// ---------------------------------------------------------------------------------------------
// Task-counting context

VTLAsyncTaskObjectsContext::VTLAsyncTaskObjectsContext(const QList<VTLModelObjectPtr>& objects, ValueOwnership ownership)
    : VTLThreadSafeModelObjectKeyValueStore(objects, ownership), m_identifier(VTLRandomizationGloballyUniqueString())
{
}

std::shared_ptr<VTLAsyncTaskObjectsContext> VTLAsyncTaskObjectsContext::create(const QList<VTLModelObjectPtr>& objects)
{
    return std::shared_ptr<VTLAsyncTaskObjectsContext>(new VTLAsyncTaskObjectsContext(objects, ValueOwnership::Strong));
}

void VTLAsyncTaskObjectsContext::incrementTaskCounter()
{
    m_taskCount.fetch_add(1);
}

void VTLAsyncTaskObjectsContext::decrementTaskCounter()
{
    int32_t count = m_taskCount.load();
    do {
        // A failed exchange reloads the count, so this test is repeated on the fresh value. With
        // two tasks ending at once from 2, one thread takes 2 to 1, the other retries with 1 and
        // takes it to 0.
        if (count <= 0)
            return;  // nothing was running: a stray call must not finish the context
    } while (!m_taskCount.compare_exchange_weak(count, count - 1));
    // Here count is the value before the decrement, so 1 identifies the single call that ended the
    // last task. Before waiting has begun nothing happens, which lets the count touch 0 between
    // two tasks without finishing the context.
    if (count == 1 && isWaiting())
        handleAllTasksFinished();
}

void VTLAsyncTaskObjectsContext::addFinishBlock(FinishBlock block)
{
    if (!block)
        return;
    std::lock_guard lock(m_stateMutex);
    // Checked under the same mutex that guards the hand-over of the blocks. The finished flag is
    // raised before that hand-over, so a block is either accepted in time to run or dropped, and
    // none is left behind in the list.
    if (!isFinished())
        m_finishBlocks.push_back(std::move(block));
}

// The context must be owned by a shared pointer, since shared_from_this() is used. With no task
// running, the finish blocks run on the calling thread before this returns.
void VTLAsyncTaskObjectsContext::beginWaitingForTaskFinish()
{
    if (m_isWaiting.exchange(1) != 0)
        return;
    // Entered in the table before the count is looked at, so a last task ending on another thread
    // in between cannot leave the context behind in the table.
    const auto self = std::static_pointer_cast<VTLAsyncTaskObjectsContext>(shared_from_this());
    {
        WaitingTable& table = waitingTable();
        std::lock_guard lock(table.mutex);
        table.contexts.insert(identifier(), self);
    }
    // A task may end after the waiting flag is set but before the table entry exists. Its finish
    // handling then finds nothing to remove, and this second call takes the entry out.
    if (m_taskCount.load() == 0)
        handleAllTasksFinished();
}

void VTLAsyncTaskObjectsContext::handleAllTasksFinished()
{
    // Keeps the context alive while its callbacks run, though the table lets go of it.
    const auto self = std::static_pointer_cast<VTLAsyncTaskObjectsContext>(shared_from_this());
    // Finish handling can be entered twice, by the last task and by beginWaitingForTaskFinish().
    // The exchange lets one of them run the blocks, while the table clean-up below is done by
    // both.
    if (m_finished.exchange(1) == 0) {
        std::vector<FinishBlock> blocks;
        {
            std::lock_guard lock(m_stateMutex);
            // The blocks are moved out and run without the lock, because a block may call
            // identifier() or addFinishBlock(), which take the same mutex. They run on the thread
            // that ended the last task or began the waiting.
            blocks.swap(m_finishBlocks);
        }
        for (FinishBlock& block : blocks)
            block(*this);
    }
    std::shared_ptr<VTLAsyncTaskObjectsContext> removed;
    {
        WaitingTable& table = waitingTable();
        std::lock_guard lock(table.mutex);
        const auto it = table.contexts.find(identifier());
        // Identifiers can be set freely, so the pointer is compared as well: another context
        // waiting under the same identifier keeps its entry.
        if (it != table.contexts.end() && it->get() == this) {
            removed = *it;
            table.contexts.erase(it);
        }
    }
}

QString VTLAsyncTaskObjectsContext::identifier() const
{
    return VTLLockedRead(m_stateMutex, m_identifier);
}

// The waiting table is keyed by the identifier in force when waiting begins, so it has to be set
// before then.
void VTLAsyncTaskObjectsContext::setIdentifier(const QString& identifier)
{
    VTLLockedWrite(m_stateMutex, m_identifier, identifier);
}

int VTLAsyncTaskObjectsContext::waitingContextCount()
{
    WaitingTable& table = waitingTable();
    std::lock_guard lock(table.mutex);
    return int(table.contexts.size());
}

// ---------------------------------------------------------------------------------------------
// Paste context

VTLModelObjectsPBoardContext::Ptr VTLModelObjectsPBoardContext::create(const QList<VTLModelObjectPtr>& objects)
{
    return Ptr(new VTLModelObjectsPBoardContext(objects, ValueOwnership::Weak));
}

VTLModelObjectsPBoardContext::Ptr VTLModelObjectsPBoardContext::currentContextForDocument(const VTLModelDocumentContext* document)
{
    return document ? currentContextForDocumentIdentifier(document->identifier()) : nullptr;
}

VTLModelObjectsPBoardContext::Ptr VTLModelObjectsPBoardContext::currentContextForDocumentIdentifier(const QString& documentIdentifier)
{
    if (documentIdentifier.isEmpty())
        return nullptr;
    CurrentTable& table = currentTable();
    std::lock_guard lock(table.mutex);
    // A document without a paste in progress yields a null pointer. The returned copy keeps the
    // context alive for the caller even if another thread unsets it meanwhile.
    return table.contexts.value(documentIdentifier);
}

void VTLModelObjectsPBoardContext::setCurrentContext(const Ptr& context, const VTLModelDocumentContext* document)
{
    const QString identifier = document ? document->identifier() : QString();
    if (identifier.isEmpty())
        return;
    Ptr previous;  // released outside the lock: it may hold the last reference to documents
    CurrentTable& table = currentTable();
    // Declared after previous on purpose: locals are destroyed in reverse order, so the mutex is
    // free again before the old context is released.
    std::lock_guard lock(table.mutex);
    previous = table.contexts.take(identifier);
    if (context)
        table.contexts.insert(identifier, context);
}

VTLModelObjectsPBoardContext::Ptr VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(
    const QList<VTLModelObjectPtr>& objects, const VTLModelDocumentContextPtr& sourceDocument,
    const VTLModelDocumentContextPtr& targetDocument)
{
    // The objects are registered before the context becomes current, so other code finds it
    // already filled. The context holds both documents and the table holds the context, which is
    // why a paste has to end with unsetAsCurrentContext().
    Ptr context = create(objects);
    context->setSourceDocument(sourceDocument);
    context->setTargetDocument(targetDocument);
    setCurrentContext(context, sourceDocument.get());
    // When source and target are the same document, this replaces the entry just made with the
    // same context, leaving one entry.
    setCurrentContext(context, targetDocument.get());
    return context;
}

void VTLModelObjectsPBoardContext::unsetAsCurrentContext()
{
    // Identifiers are gathered before the table is locked, so no document code and no other mutex
    // is involved while it is held.
    QStringList identifiers;
    for (const VTLModelDocumentContextPtr& document : {sourceDocument(), targetDocument()}) {
        if (document)
            identifiers.append(document->identifier());
    }
    QList<Ptr> released;  // released outside the lock
    CurrentTable& table = currentTable();
    std::lock_guard lock(table.mutex);
    for (const QString& identifier : identifiers) {
        const auto it = table.contexts.find(identifier);
        // A newer paste may have taken over one of the documents; its context stays current. For a
        // paste within one document the second pass finds no entry and does nothing.
        if (!identifier.isEmpty() && it != table.contexts.end() && it->get() == this) {
            // The table may hold the last references, so this copy also keeps the context itself
            // alive until the method ends.
            released.append(*it);
            table.contexts.erase(it);
        }
    }
}

VTLModelDocumentContextPtr VTLModelObjectsPBoardContext::sourceDocument() const
{
    // Documents have a mutex of their own, so reading them does not contend with object lookups or
    // with the finish handling.
    return VTLLockedRead(m_documentsMutex, m_sourceDocument);
}

void VTLModelObjectsPBoardContext::setSourceDocument(const VTLModelDocumentContextPtr& document)
{
    VTLLockedWrite(m_documentsMutex, m_sourceDocument, document);
}

VTLModelDocumentContextPtr VTLModelObjectsPBoardContext::targetDocument() const
{
    return VTLLockedRead(m_documentsMutex, m_targetDocument);
}

void VTLModelObjectsPBoardContext::setTargetDocument(const VTLModelDocumentContextPtr& document)
{
    VTLLockedWrite(m_documentsMutex, m_targetDocument, document);
}
