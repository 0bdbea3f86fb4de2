// One undo step of the change stream: a label and an ordered list of change-action operations.
// Undo runs the operations last to first, redo first to last (the reverse with action trait 1).
// Around each run the action brings the changed object into view and afterwards restores a fitting
// selection, guided by the operations' trait bits; then it registers itself with the stream for
// the opposite direction.
//
// An operation never holds the object it changes: it addresses its target by model-object path
// and a weakly held document and resolves the path again for every run (loading lazily loaded
// sub-trees for the run). Main thread only.
#pragma once

#include "model/VTLModelObject.h"
#include "model/VTLModelObjectPath.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class VTLChangeStream;
class VTLChangeAction;
class VTLChangeActionOperation;
using VTLChangeActionPtr = std::shared_ptr<VTLChangeAction>;
using VTLChangeActionOperationPtr = std::shared_ptr<VTLChangeActionOperation>;

// Operation trait bits.
constexpr quint64 kVTLChangeActionOperationTraitSecondary = 1;       // no view update
constexpr quint64 kVTLChangeActionOperationTraitContentElement = 2;
constexpr quint64 kVTLChangeActionOperationTraitStructureObject = 4;
constexpr quint64 kVTLChangeActionOperationTraitAssetFolderItem = 8;
constexpr quint64 kVTLChangeActionOperationTraitTemplateFolderItem = 16;
constexpr quint64 kVTLChangeActionOperationTraitTags = 32;
// Action trait bit: reverses the run direction.
constexpr quint64 kVTLChangeActionTraitReverseOrder = 1;

// The default label key, and the string table of labels.
extern const QString kVTLChangeActionDefaultLabelKey;  // "Change"
extern const QString kVTLChangeActionLabelTable;       // "UndoLocalizable"
// How long an undo or redo waits by default for the views to show the changed object before it
// runs anyway.
extern const int kVTLChangeActionDisplayWaitTimeoutMs;

// An open store for keys a class does not declare (per-action bookkeeping of producers).
class VTLGenericKeyValueStoringObject
{
public:
    virtual ~VTLGenericKeyValueStoringObject() = default;
    QVariantMap genericKeyValueStore() const;
    void clearGenericKeyValueStore();
    // Nothing for an empty key.
    QVariant valueForUndefinedKey(const QString& key) const;
    // An invalid value removes the key.
    void setValueForUndefinedKey(const QString& key, const QVariant& value);

private:
    mutable std::mutex m_genericValuesMutex;
    QVariantMap m_genericValues;
};

// Optional messages a target receives around each operation run on it.
class VTLChangeActionTarget
{
public:
    virtual ~VTLChangeActionTarget() = default;
    virtual void willBeTargetOfChangeAction(VTLChangeAction& action, VTLChangeActionOperation& operation, bool isRedo)
    {
        (void)action, (void)operation, (void)isRedo;
    }
    virtual void wasTargetOfChangeAction(VTLChangeAction& action, VTLChangeActionOperation& operation, bool isRedo)
    {
        (void)action, (void)operation, (void)isRedo;
    }
};

class VTLChangeActionOperation : public std::enable_shared_from_this<VTLChangeActionOperation>
{
public:
    using OperationList = QList<VTLChangeActionOperationPtr>;

    VTLChangeActionOperation(const VTLModelObjectPath& path, const VTLModelDocumentContextPtr& document);
    virtual ~VTLChangeActionOperation();

    // The class name the commit post-processing and ordering go by.
    virtual QString operationClassName() const { return QStringLiteral("VTLChangeActionOperation"); }
    // Class operation, called once per operation class of an action at commit with the action's list.
    virtual void postprocessOperationsListDuringCommit(OperationList& operations) const { (void)operations; }

    // Redo and undo of the operation on the resolved target (nullptr when it did not resolve).
    virtual void executeForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target);
    virtual void executeReverseForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target);
    // Resolves the target and runs the block with it (also with nullptr when nothing resolves).
    void performBlockWithLoadedObject(const std::function<void(const VTLModelObjectPtr&)>& block);
    virtual VTLModelObjectPathPtr affectedModelObjectPathAfterExecution() const { return m_objectPath; }
    virtual void dispose() {}

    const VTLModelObjectPathPtr& objectPath() const { return m_objectPath; }
    VTLModelDocumentContextPtr document() const { return m_document.lock(); }
    quint64 traits() const { return m_traits; }
    void setTraits(quint64 traits) { m_traits = traits; }
    void addTraits(quint64 traits) { m_traits |= traits; }

private:
    VTLModelObjectPathPtr m_objectPath;
    std::weak_ptr<VTLModelDocumentContext> m_document;
    quint64 m_traits = 0;
};

class VTLChangeAction : public VTLGenericKeyValueStoringObject, public std::enable_shared_from_this<VTLChangeAction>
{
public:
    // The label key is looked up once, in "UndoLocalizable" (the key itself when it has no text).
    static VTLChangeActionPtr create(const QString& labelKey = kVTLChangeActionDefaultLabelKey);
    explicit VTLChangeAction(const QString& labelKey);
    ~VTLChangeAction() override;

    int numChanges() const { return m_operations.size(); }
    VTLChangeActionOperation::OperationList operations() const { return m_operations; }
    // The list itself, for edits in place (the membership index is rebuilt at the next add).
    VTLChangeActionOperation::OperationList& operationsList()
    {
        m_operationSetStale = true;
        return m_operations;
    }
    // NO when the action already holds the operation.
    bool addOperation(const VTLChangeActionOperationPtr& operation);
    void clearOperations()
    {
        m_operations.clear();
        m_operationSet.clear();
        m_operationSetStale = false;
    }

    // Per-class post-processing of the list, just before the stream registers the action.
    void actionWillBeCommitted();
    void performUndoActionWithManager(VTLChangeStream& stream);
    void performRedoActionWithManager(VTLChangeStream& stream);
    // Runs once at the end of the next run; nullptr is ignored.
    void scheduleBlockAtNextEndOfActionExecution(std::function<void()> block);
    void dispose();

    quint64 sequenceNumber() const { return m_sequenceNumber; }
    void setSequenceNumber(quint64 number) { m_sequenceNumber = number; }
    quint64 traits() const { return m_traits; }
    void setTraits(quint64 traits) { m_traits = traits; }
    QString label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    std::shared_ptr<VTLChangeStream> owningChangeStream() const { return m_owningChangeStream.lock(); }
    void setOwningChangeStream(const std::shared_ptr<VTLChangeStream>& stream) { m_owningChangeStream = stream; }

    // The registration count the stream keeps ("_changeActionRefCnt"): answers the new value.
    qint64 changeReferenceCount(qint64 delta);

    // YES while an undo or redo waits for the views to show its object (then undo, redo, save and
    // close must not start).
    static bool isWaitingForDisplay();
    static int displayWaitTimeoutMs();
    static void setDisplayWaitTimeoutMs(int milliseconds);

private:
    void run(VTLChangeStream& stream, bool redo);
    void prepareUIForExecution();
    void postpareUIAfterExecution(VTLChangeStream& stream);
    void executeExecutionEndBlocks();

    std::vector<std::function<void()>> m_executionEndBlocks;
    quint64 m_sequenceNumber = 0;
    quint64 m_traits = 0;
    QString m_label;
    std::weak_ptr<VTLChangeStream> m_owningChangeStream;
    VTLChangeActionOperation::OperationList m_operations;
    // Which operations the list holds, so that adding stays constant time in large actions.
    QSet<const VTLChangeActionOperation*> m_operationSet;
    bool m_operationSetStale = false;
    std::mutex m_refCountMutex;
    qint64 m_refCount = 0;
};
