// The change stream: the undo manager of every project document and of the asset library,
// template manager and tags windows. Producers never register undo invocations themselves; they
// open an action under an identifier (or the default action), append change-action operations to
// it and let the stream close it: the stream gathers the operations of one identifier into one
// pending VTLChangeAction, nests begin and commit calls per identifier, commits the default action
// when the main event loop is about to wait, and registers each committed action that holds an
// operation as exactly one undo step (at most 100 steps). A delegate is told of pushes, runs and
// disposals; when the undo manager lets go of a never-undone step the action is disposed of (the
// project document deletes its trash folder then).
//
// Recording rules: record only while shouldRegisterUndo() is YES, which it is not while an action
// plays on this stream, while the stream's registration is disabled, or while recording is
// switched off globally (documents being built). Main thread only.
#pragma once

#include "foundation/VTLAssociatedDelegate.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLChangeAction.h"
#include "model/VTLChangeRecording.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLUndoManager.h"

#include <QHash>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class VTLRunLoopObserver;
class VTLChangeStream;
using VTLChangeStreamPtr = std::shared_ptr<VTLChangeStream>;

extern const QString kVTLChangeStreamDefaultUndoActionIdentifier;  // "VTLChangeStreamDefaultUndoAction"
// Posted on the default centre when global recording goes off and on again; the user info holds
// "enabled" (a boolean).
extern const QString VTLChangeStreamGlobalRegistrationEnabledDidChangeNotification;
extern const QString kVTLChangeStreamGlobalRegistrationEnabledKey;  // "enabled"
constexpr int kVTLChangeStreamLevelsOfUndo = 100;

// Told of pushes, runs and disposals; every method is optional (the defaults change nothing).
class VTLChangeStreamDelegate : public VTLDelegate
{
public:
    virtual bool changeStreamShouldPushAction(VTLChangeStream&, const VTLChangeActionPtr&) { return true; }
    virtual void changeStreamWillPushAction(VTLChangeStream&, const VTLChangeActionPtr&) {}
    virtual void changeStreamDidPushAction(VTLChangeStream&, const VTLChangeActionPtr&) {}
    virtual bool changeStreamWillReturnCanUndo(VTLChangeStream&, bool canUndo) { return canUndo; }
    virtual bool changeStreamWillReturnCanRedo(VTLChangeStream&, bool canRedo) { return canRedo; }
    virtual void changeStreamWillPopUndoAction(VTLChangeStream&) {}
    virtual void changeStreamWillBeginRunningUndoAction(VTLChangeStream&, const VTLChangeActionPtr&) {}
    virtual void changeStreamDidFinishRunningUndoAction(VTLChangeStream&, const VTLChangeActionPtr&) {}
    virtual void changeStreamWillPopRedoAction(VTLChangeStream&) {}
    virtual void changeStreamWillBeginRunningRedoAction(VTLChangeStream&, const VTLChangeActionPtr&) {}
    virtual void changeStreamDidFinishRunningRedoAction(VTLChangeStream&, const VTLChangeActionPtr&) {}
    // The action still carries its sequence number.
    virtual void changeStreamDidDisposeOfAction(VTLChangeStream&, const VTLChangeActionPtr&) {}
};

class VTLChangeStream : public VTLUndoManager,
                        public VTLChangeRecorder,
                        public VTLAssociatedDelegateCarrier,
                        public std::enable_shared_from_this<VTLChangeStream>
{
public:
    using ActionTest = std::function<bool(const VTLChangeActionPtr& action, int index, bool& stop)>;

    static VTLChangeStreamPtr create(quint64 traits = 0);
    ~VTLChangeStream() override;

    // The stream to record into now: the locked one, else what the application's provider answers
    // (sheets, first responder, main window, frontmost document), else nullptr.
    static VTLChangeStreamPtr currentChangeStream();
    static void setCurrentChangeStreamProvider(std::function<VTLChangeStreamPtr()> provider);
    static void lockCurrentChangeStream(const VTLChangeStreamPtr& stream);  // held weakly
    static void unlockCurrentChangeStream();
    static QString identifierForUndoActionForKVOKey(const QString& key);  // "__VLTChangeStreamKVO_<key>"
    // Counted; calls must be paired.
    static void disableUndoRegistrationGlobally();
    static void enableUndoRegistrationGlobally();
    static bool isUndoRegistrationGloballyEnabled();
    static QString randomUndoIdentifier();

    // Opening, relabelling, appending and closing actions.
    void beginDefaultActionWithLabel(const QString& label);
    void beginActionWithIdentifier(const QString& identifier, const QString& label, quint64 traits = 0);
    void updateDefaultActionWithLabel(const QString& label);
    void updateActionWithIdentifier(const QString& identifier, const QString& label);
    void appendOperationToDefaultAction(const VTLChangeActionOperationPtr& operation);
    void appendOperation(const VTLChangeActionOperationPtr& operation, const QString& identifier);
    void commitActionWithIdentifier(const QString& identifier);
    void commitActionOnEndOfCurrentRunloopIterationForIdentifier(const QString& identifier);
    // Commits now what waits for the end of the iteration (the default action among it), for a
    // caller that must count it before the loop next waits (a save taking the change count).
    void commitActionsScheduledForEndOfRunloopIteration();
    VTLChangeActionPtr currentDefaultAction() const;
    VTLChangeActionPtr currentActionForIdentifier(const QString& identifier) const;
    void mapActionIdentifier(const QString& from, const QString& to);
    void pushAction(const VTLChangeActionPtr& action);
    // The most recently registered action that passes the test.
    VTLChangeActionPtr firstActionPassingTest(const ActionTest& test) const;
    QList<VTLChangeActionPtr> changes() const;
    void lockCommitOfActions();
    void unlockCommitOfActions();

    // Called by a running action.
    void willRunUndoAction(const VTLChangeActionPtr& action);
    void didRunUndoAction(const VTLChangeActionPtr& action);
    void willRunRedoAction(const VTLChangeActionPtr& action);
    void didRunRedoAction(const VTLChangeActionPtr& action);

    // The guarded registration: an action registers itself for its next run (undo or redo).
    void prepareWithInvocationTarget(const VTLChangeActionPtr& action, bool performsUndo);

    // Undo manager overrides.
    bool canUndo() const override;
    bool canRedo() const override;
    void undoNestedGroup() override;
    void redo() override;
    void registerUndoInvocation(Invocation invocation) override;  // ignored while only actions register
    void setActionName(const QString& name) override;            // only the stream's own pushes name steps
    void enableUndoRegistration();
    void disableUndoRegistration();

    bool isPlayingAnAction() const override { return m_playingAnAction; }
    void setPlayingAnAction(bool playing);
    bool shouldRegisterUndo() const override { return m_shouldRegisterUndo; }
    void setShouldRegisterUndo(bool should) { m_shouldRegisterUndo = should; }
    bool isRedoing() const override { return VTLUndoManager::isRedoing(); }
    bool onlyRegistersChangeActions() const { return m_onlyRegistersChangeActions; }
    void setOnlyRegistersChangeActions(bool only) { m_onlyRegistersChangeActions = only; }
    // The window controller owning a window's stream (held weakly); it selects folder items after
    // undo and redo.
    std::shared_ptr<VTLHierarchySelectionController> userData() const { return m_userData.lock(); }
    void setUserData(const std::shared_ptr<VTLHierarchySelectionController>& data) { m_userData = data; }
    quint64 traits() const { return m_traits; }
    void setTraits(quint64 traits) { m_traits = traits; }

    // The recorder interface model objects use.
    void appendValueChange(const VTLModelObjectPath& path, const VTLModelDocumentContextPtr& document,
                           const QString& key, const QVariant& fromValue, const QVariant& toValue, quint64 traits,
                           const QString& actionIdentifier) override;
    void appendListInsertion(const VTLModelObjectPath& path, const VTLModelDocumentContextPtr& document, const QString& key,
                             const QList<int>& indexes, const QVariantList& items, quint64 traits,
                             const QString& actionIdentifier) override;
    void beginActionForObject(const VTLModelObject& object, const QString& identifier, const QString& label) override;
    void updateActionForObject(const VTLModelObject& object, const QString& identifier, const QString& label) override;
    void commitActionAtEndOfRunloopForObject(const VTLModelObject& object, const QString& identifier) override;
    QVariant actionValueForObject(const VTLModelObject& object, const QString& key) const override;
    void setActionValueForObject(const VTLModelObject& object, const QString& key, const QVariant& value) override;
    void appendChildrenChange(const VTLModelObject& forObject, const VTLModelObjectPath& parentPath,
                              const VTLModelDocumentContextPtr& document, bool insertion,
                              const std::shared_ptr<VTLModelObject>& child, int index) override;

protected:
    explicit VTLChangeStream(quint64 traits);

private:
    void setUp();
    void updateShouldRegisterUndo();
    QString mappedIdentifierForIdentifier(const QString& identifier) const;  // under m_pendingMutex
    void commitActionWithIdentifierNow(const QString& identifier);
    void scheduleCommitAtEndOfRunloopForIdentifier(const QString& identifier);
    void beginObservingRunloop();
    void stopObservingRunloop();
    void commitRunloopScheduledActions();
    void disposeOfChangeAction(const VTLChangeActionPtr& action);
    VTLChangeActionPtr actionForObject(const VTLModelObject& object) const;

    QList<VTLChangeActionPtr> m_changes;
    QHash<QString, VTLChangeActionPtr> m_pendingActions;
    QHash<QString, QString> m_mappedIdentifiers;
    QHash<QString, qint64> m_pendingActionsCnt;
    QHash<QString, qint64> m_pendingActionRunloopCommitCnt;
    mutable std::mutex m_pendingMutex;
    mutable std::mutex m_changesMutex;
    std::unique_ptr<VTLRunLoopObserver> m_runloopObserver;
    std::atomic<int32_t> m_lockCommitCnt{0};
    QStringList m_deferredCommits;
    bool m_isPushingProperAction = false;
    bool m_playingAnAction = false;
    bool m_shouldRegisterUndo = false;
    bool m_onlyRegistersChangeActions = true;
    std::weak_ptr<VTLHierarchySelectionController> m_userData;
    quint64 m_traits = 0;
    VTLObserverToken m_willUndoToken, m_didUndoToken, m_willRedoToken, m_didRedoToken, m_globalToken;
};

// Any object may carry a change stream and an action identifier of its own (by address; owners
// clear them with VTLRemoveAllAssociatedObjects or clearAssociatedUndoChangeStreamAndIdentifier).
QString VTLAssociatedUndoActionIdentifier(const void* object);
VTLChangeStreamPtr VTLAssociatedUndoChangeStream(const void* object);
void VTLSetAssociatedUndoActionIdentifier(const void* object, const QString& identifier);  // empty removes
void VTLSetAssociatedUndoChangeStream(const void* object, const VTLChangeStreamPtr& stream);  // nullptr removes
void VTLClearAssociatedUndoChangeStreamAndIdentifier(const void* object);
void VTLPropagateAssociatedUndoChangeStreamAndIdentifier(const void* from, const void* to);
void VTLCommitAssociatedUndoChangeStreamAndIdentifier(const void* object);
// Appends to the object's identifier on its stream, else to its stream's default action; NO when
// the object carries neither.
bool VTLAppendUndoOperationForAssociatedUndoChangeStreamAndIdentifier(const void* object,
                                                                      const VTLChangeActionOperationPtr& operation);

// One entry point per recording step, on behalf of an object (its own stream and identifier
// first). An empty identifier means none.
VTLChangeStreamPtr VTLChangeStreamForObject(const void* object);
void VTLChangeStreamBeginActionForObject(const void* object, const QString& identifier, const QString& label);
void VTLChangeStreamUpdateActionForObject(const void* object, const QString& identifier, const QString& label);
void VTLChangeStreamAppendActionForObject(const void* object, const QString& identifier,
                                          const VTLChangeActionOperationPtr& operation);
void VTLChangeStreamCommitActionForObject(const void* object, const QString& identifier);
void VTLChangeStreamCommitActionAtEndOfRunloopForObject(const void* object, const QString& identifier);
