// The context of one paste of model objects.
//
// VTLThreadSafeModelObjectKeyValueStore: identifier -> model object, guarded by its own lock so it
// can be used from any thread. Registering an object also registers the model objects it refers to
// (parent, sub-tree owner, object-valued keys) and, recursively, its descendants.
//
// VTLAsyncTaskObjectsContext: a store that counts the background tasks started for it (image files
// copied into the target package) and runs its finish callbacks once, when waiting has begun and
// the last task has ended. A waiting context keeps itself alive until then.
//
// VTLModelObjectsPBoardContext: the paste in progress between a source and a target document. It is
// current for both documents from creation until unsetAsCurrentContext; while it is, every pasted
// object that changes its identifier or document registers itself again (VTLModelObject), so the
// context finds each copy under the identifier it had in the source document and under its new one.
// It holds the objects weakly: a context never keeps pasted objects alive.
#pragma once

#include "model/VTLModelDocumentContext.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class VTLThreadSafeModelObjectKeyValueStore : public VTLModelPasteContext,
                                              public std::enable_shared_from_this<VTLThreadSafeModelObjectKeyValueStore>
{
public:
    enum class ValueOwnership { Strong, Weak };

    // Registers the objects with their references and descendants (nullptr entries are skipped).
    explicit VTLThreadSafeModelObjectKeyValueStore(const QList<VTLModelObjectPtr>& objects = {});
    ~VTLThreadSafeModelObjectKeyValueStore() override;
    VTLThreadSafeModelObjectKeyValueStore(const VTLThreadSafeModelObjectKeyValueStore&) = delete;
    VTLThreadSafeModelObjectKeyValueStore& operator=(const VTLThreadSafeModelObjectKeyValueStore&) = delete;

    // How the map holds its values: strongly here, weakly in a paste context.
    ValueOwnership valueOwnership() const { return m_ownership; }

    // A null identifier does nothing; a null object removes the identifier's entry.
    void registerObject(const VTLModelObjectPtr& object, const QString& identifier);
    void registerModelObject(const VTLModelObjectPtr& object) { registerModelObject(object, false); }
    void registerModelObject(const VTLModelObjectPtr& object, bool recursive) override;
    void registerModelObjects(const QList<VTLModelObjectPtr>& objects, bool recursive = false);
    void unregisterObjectForIdentifier(const QString& identifier);
    // Removes the object's identifier and, when recursive, those of its descendants.
    void unregisterModelObject(const VTLModelObjectPtr& object, bool recursive = false);
    VTLModelObjectPtr objectForIdentifier(const QString& identifier) const override;
    int count() const;

protected:
    VTLThreadSafeModelObjectKeyValueStore(const QList<VTLModelObjectPtr>& objects, ValueOwnership ownership);

private:
    struct Entry
    {
        VTLModelObjectPtr strong;
        std::weak_ptr<VTLModelObject> weak;
    };
    bool isRegistered(const QString& identifier) const { return bool(objectForIdentifier(identifier)); }

    const ValueOwnership m_ownership;
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_map;
};

class VTLAsyncTaskObjectsContext : public VTLThreadSafeModelObjectKeyValueStore
{
public:
    using FinishBlock = std::function<void(VTLAsyncTaskObjectsContext& context)>;

    // Contexts are shared: a waiting context is kept alive by the process-wide waiting table.
    static std::shared_ptr<VTLAsyncTaskObjectsContext> create(const QList<VTLModelObjectPtr>& objects = {});

    void incrementTaskCounter();
    // Never goes below 0; ending the last task after waiting has begun runs the finish handling.
    void decrementTaskCounter();
    int taskCount() const { return m_taskCount.load(); }
    // Dropped once the context has finished.
    void addFinishBlock(FinishBlock block);
    // Acts once: finishes at once when no task runs, else when the last task ends.
    void beginWaitingForTaskFinish();
    bool isWaiting() const { return m_isWaiting.load() != 0; }
    bool isFinished() const { return m_finished.load() != 0; }

    QString identifier() const;
    void setIdentifier(const QString& identifier);

    // Contexts waiting for their tasks (for diagnostics and tests).
    static int waitingContextCount();

protected:
    VTLAsyncTaskObjectsContext(const QList<VTLModelObjectPtr>& objects, ValueOwnership ownership);

private:
    void handleAllTasksFinished();

    std::atomic<int32_t> m_taskCount{0};
    std::atomic<int32_t> m_isWaiting{0};
    std::atomic<int32_t> m_finished{0};
    mutable std::mutex m_stateMutex;  // finish blocks and identifier
    std::vector<FinishBlock> m_finishBlocks;
    QString m_identifier;
};

class VTLModelObjectsPBoardContext : public VTLAsyncTaskObjectsContext
{
public:
    using Ptr = std::shared_ptr<VTLModelObjectsPBoardContext>;

    static Ptr create(const QList<VTLModelObjectPtr>& objects = {});

    // The context current for the document; nullptr when the document or its identifier is missing
    // or no paste is in progress.
    static Ptr currentContextForDocument(const VTLModelDocumentContext* document);
    static Ptr currentContextForDocumentIdentifier(const QString& documentIdentifier);
    // Makes the context current (nullptr removes the current one); ignored without an identifier.
    static void setCurrentContext(const Ptr& context, const VTLModelDocumentContext* document);
    // A new context with the objects, current for both documents.
    static Ptr setCurrentContextWithModelObjects(const QList<VTLModelObjectPtr>& objects,
                                                 const VTLModelDocumentContextPtr& sourceDocument,
                                                 const VTLModelDocumentContextPtr& targetDocument);
    // No longer current for those of its documents for which it still is.
    void unsetAsCurrentContext();

    VTLModelDocumentContextPtr sourceDocument() const;
    void setSourceDocument(const VTLModelDocumentContextPtr& document);
    VTLModelDocumentContextPtr targetDocument() const;
    void setTargetDocument(const VTLModelDocumentContextPtr& document);

private:
    using VTLAsyncTaskObjectsContext::VTLAsyncTaskObjectsContext;

    mutable std::mutex m_documentsMutex;
    VTLModelDocumentContextPtr m_sourceDocument;
    VTLModelDocumentContextPtr m_targetDocument;
};
