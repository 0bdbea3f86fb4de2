/*
 * Collects change operations into pending actions keyed by identifier and turns a finished action
 * into one undo step. Begins raise a count per identifier and commits lower it; when the count
 * runs out, the action leaves the pending table and pushAction registers it with the undo manager
 * base as its own group. Default actions are committed by a run loop observer, others on request,
 * and both wait while commits are locked. A reference count on the action then tracks its
 * registrations, and the last one to go disposes of it. The free functions at the end route calls
 * by the stream or identifier associated with an object.
 */
#include "model/VTLChangeStream.h"

#include "foundation/VTLRandomization.h"
#include "foundation/VTLRuntime.h"
#include "foundation/VTLThreading.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeActionInsertIntoListOperation.h"
#include "model/VTLChangeActionTreeModelChildrenOperation.h"
#include "model/VTLDocument.h"
#include "platform/VTLRunLoopObserver.h"

// Lets a stream pointer travel in a QVariant, which is how the association table further down
// stores it.
Q_DECLARE_METATYPE(VTLChangeStreamPtr)

const QString kVTLChangeStreamDefaultUndoActionIdentifier = QStringLiteral("VTLChangeStreamDefaultUndoAction");
const QString VTLChangeStreamGlobalRegistrationEnabledDidChangeNotification =
    QStringLiteral("VTLChangeStreamGlobalRegistrationEnabledDidChangeNotification");
const QString kVTLChangeStreamGlobalRegistrationEnabledKey = QStringLiteral("enabled");

namespace {
// A counter rather than a flag, so disabling can nest; recording is off for every stream while it
// is above zero.
std::atomic<int32_t> gGlobalUndoRegistrationDisabled{0};
std::mutex gCurrentMutex;
// Weak, so locking a stream as the current one does not keep it alive. Once it is gone,
// currentChangeStream falls back to the provider as if nothing were locked.
std::weak_ptr<VTLChangeStream> gLockedChangeStream;
std::function<VTLChangeStreamPtr()> gCurrentProvider;

// Association keys: their addresses are the keys of the side table.
const char kAssociatedUndoIdentifierKey[] = "_associatedUndoIdentifier";
const char kAssociatedChangeStreamKey[] = "_associatedChangeStream";

bool globallyDisabled()
{
    return gGlobalUndoRegistrationDisabled.load() > 0;
}

// The stream of the project that holds `object`; null for objects outside a project.
VTLChangeStreamPtr changeStreamOfOwningDocument(const VTLModelObject* object)
{
    // Both casts can fail: a document context that is not a VTLDocument, or an undo manager that
    // is not a change stream, gives null, and the caller goes on to its next choice.
    const auto owner = object ? std::dynamic_pointer_cast<VTLDocument>(object->document()) : nullptr;
    return owner ? std::dynamic_pointer_cast<VTLChangeStream>(owner->undoManagerPtr()) : nullptr;
}

void installRecorderProvider()
{
    // Runs again for each stream created. The lambda captures nothing, so replacing the installed
    // provider with a new copy changes no behaviour.
    VTLSetChangeRecorderProvider([](const VTLModelObject* object, const VTLModelObject* owner) -> std::shared_ptr<VTLChangeRecorder> {
        // A change of an object belongs to its own project, never to whichever one is current
        // (another open project's undo would change this one); a stream the object carries wins.
        // A removed child may have left its document already: its owner's project decides.
        if (VTLChangeStreamPtr associated = VTLAssociatedUndoChangeStream(object))
            return associated;
        // An owner outside every project that carries a history of its own (the application-wide
        // tags) records the insertions and removals of its children there.
        if (VTLChangeStreamPtr associated = owner && !owner->document() ? VTLAssociatedUndoChangeStream(owner) : nullptr)
            return associated;
        if (VTLChangeStreamPtr own = changeStreamOfOwningDocument(owner))
            return own;
        if (VTLChangeStreamPtr own = changeStreamOfOwningDocument(object))
            return own;
        // An object outside every project (a removed page's box, placed by an import that ended
        // late) records nowhere: the current stream is another project's, whose undo would
        // change what that project no longer holds.
        const bool inDocument = (object && object->document()) || (owner && owner->document());
        // Only a lookup with neither object nor owner, or with one that sits in a document whose
        // stream was not found, gets as far as the current stream.
        if ((object || owner) && !inDocument)
            return nullptr;
        return VTLChangeStream::currentChangeStream();
    });
}

// Whether the object names its own stream or action: then the per-object entry points decide.
bool carriesOwnRecording(const VTLModelObject& object)
{
    // An identifier alone is enough. The per-object entry points call the identifier-based methods
    // of a stream, not the recorder methods that test this, so the two sides do not call each
    // other in a loop.
    return VTLAssociatedUndoChangeStream(&object) || !VTLAssociatedUndoActionIdentifier(&object).isEmpty();
}
}

// ---------------------------------------------------------------------------------------------
// Class operations

VTLChangeStreamPtr VTLChangeStream::create(quint64 traits)
{
    // A shared pointer must own the stream from the start: shared_from_this in
    // prepareWithInvocationTarget throws without an owner, and weak_from_this would give an empty
    // pointer, so run loop commits would do nothing.
    VTLChangeStreamPtr stream(new VTLChangeStream(traits));
    stream->setUp();
    installRecorderProvider();
    return stream;
}

VTLChangeStreamPtr VTLChangeStream::currentChangeStream()
{
    // The provider is copied under the mutex and called after it is released. The mutex is not
    // recursive, so a provider that came back to any of these class functions would otherwise
    // deadlock.
    std::function<VTLChangeStreamPtr()> provider;
    {
        std::lock_guard<std::mutex> lock(gCurrentMutex);
        if (VTLChangeStreamPtr locked = gLockedChangeStream.lock())
            return locked;
        provider = gCurrentProvider;
    }
    return provider ? provider() : nullptr;
}

void VTLChangeStream::setCurrentChangeStreamProvider(std::function<VTLChangeStreamPtr()> provider)
{
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    gCurrentProvider = std::move(provider);
}

void VTLChangeStream::lockCurrentChangeStream(const VTLChangeStreamPtr& stream)
{
    // Locks do not nest: a second call replaces the first stream, and a single unlock clears
    // whatever is set.
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    gLockedChangeStream = stream;
}

void VTLChangeStream::unlockCurrentChangeStream()
{
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    gLockedChangeStream.reset();
}

QString VTLChangeStream::identifierForUndoActionForKVOKey(const QString& key)
{
    // The prefix keeps identifiers derived from property keys apart from other action identifiers;
    // the key "title" gives "__VLTChangeStreamKVO_title".
    return QStringLiteral("__VLTChangeStreamKVO_") + key;
}

void VTLChangeStream::disableUndoRegistrationGlobally()
{
    // fetch_add returns the value before the addition, so the test holds only for the step from 0
    // to 1. Two nested disables post one notification, since the second changes nothing for
    // observers.
    if (gGlobalUndoRegistrationDisabled.fetch_add(1) + 1 == 1)
        VTLNotificationCenter::defaultCenter().post(VTLChangeStreamGlobalRegistrationEnabledDidChangeNotification, nullptr,
                                                    {{kVTLChangeStreamGlobalRegistrationEnabledKey, false}});
}

void VTLChangeStream::enableUndoRegistrationGlobally()
{
    // The loop lowers the counter but stops at zero, so a surplus enable is ignored instead of
    // cancelling a later disable. A failed exchange reloads current and the test runs again with
    // the fresh value.
    int32_t current = gGlobalUndoRegistrationDisabled.load();
    while (current > 0 && !gGlobalUndoRegistrationDisabled.compare_exchange_weak(current, current - 1)) {
    }
    // After a successful exchange current still holds the value from before the decrement, so 1
    // means the counter has just reached zero. With two disables open, the first enable sees 2 and
    // posts nothing.
    if (current == 1)
        VTLNotificationCenter::defaultCenter().post(VTLChangeStreamGlobalRegistrationEnabledDidChangeNotification, nullptr,
                                                    {{kVTLChangeStreamGlobalRegistrationEnabledKey, true}});
}

bool VTLChangeStream::isUndoRegistrationGloballyEnabled()
{
    return !globallyDisabled();
}

QString VTLChangeStream::randomUndoIdentifier()
{
    return VTLRandomizationGloballyUniqueString();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

VTLChangeStream::VTLChangeStream(quint64 traits) : m_traits(traits) {}

void VTLChangeStream::setUp()
{
    setLevelsOfUndo(kVTLChangeStreamLevelsOfUndo);
    // Computes the cached flag before any notification arrives; from here on it is refreshed only
    // when one of its inputs changes.
    updateShouldRegisterUndo();
    VTLNotificationCenter& center = VTLNotificationCenter::defaultCenter();
    // The sender filter is the address of the undo manager part. The stream also has the recorder
    // interface as a base, so the address of the whole object need not be the same one.
    const void* self = static_cast<VTLUndoManager*>(this);
    // The will and did notifications bracket a run. Between them changes made by the running
    // action itself are not to be recorded, or undoing would pile up new undo steps.
    m_willUndoToken = center.addObserver(VTLUndoManagerWillUndoChangeNotification, self,
                                         [this](const VTLNotification&) { setPlayingAnAction(true); });
    m_didUndoToken = center.addObserver(VTLUndoManagerDidUndoChangeNotification, self,
                                        [this](const VTLNotification&) { setPlayingAnAction(false); });
    m_willRedoToken = center.addObserver(VTLUndoManagerWillRedoChangeNotification, self,
                                         [this](const VTLNotification&) { setPlayingAnAction(true); });
    m_didRedoToken = center.addObserver(VTLUndoManagerDidRedoChangeNotification, self,
                                        [this](const VTLNotification&) { setPlayingAnAction(false); });
    // Observed without a sender filter, because the global switch posts with a null sender and
    // concerns all streams alike.
    m_globalToken = center.addObserver(VTLChangeStreamGlobalRegistrationEnabledDidChangeNotification, nullptr,
                                       [this](const VTLNotification&) { updateShouldRegisterUndo(); });
}

VTLChangeStream::~VTLChangeStream()
{
    // The observers capture a bare this, so their tokens are given up before anything else is
    // taken apart.
    m_willUndoToken.reset();
    m_didUndoToken.reset();
    m_willRedoToken.reset();
    m_didRedoToken.reset();
    m_globalToken.reset();
    stopObservingRunloop();
    QList<VTLChangeActionPtr> remaining;
    {
        // The list is swapped out under the mutex and disposed of outside it, so dispose runs with
        // no lock held. Unlike disposeOfChangeAction, this path does not tell the delegate about
        // the single actions.
        std::lock_guard<std::mutex> lock(m_changesMutex);
        remaining.swap(m_changes);
    }
    for (const VTLChangeActionPtr& action : remaining)
        action->dispose();
    clearVTLDelegate();
}

void VTLChangeStream::setPlayingAnAction(bool playing)
{
    // The flag has to change before the recomputation, which reads it.
    m_playingAnAction = playing;
    updateShouldRegisterUndo();
}

void VTLChangeStream::enableUndoRegistration()
{
    VTLUndoManager::enableUndoRegistration();
    updateShouldRegisterUndo();
}

void VTLChangeStream::disableUndoRegistration()
{
    VTLUndoManager::disableUndoRegistration();
    updateShouldRegisterUndo();
}

void VTLChangeStream::updateShouldRegisterUndo()
{
    // Three independent switches must all allow recording: the global counter, the run in progress
    // and the undo manager's own registration state. Any new input needs a call to this method
    // wherever it changes, since the result is cached. The global counter notifies only when it
    // leaves or reaches zero, which is enough because only then does globallyDisabled change its
    // answer.
    m_shouldRegisterUndo = !globallyDisabled() && !m_playingAnAction && isUndoRegistrationEnabled();
}

// ---------------------------------------------------------------------------------------------
// Pending actions

QString VTLChangeStream::mappedIdentifierForIdentifier(const QString& identifier) const
{
    // An identifier without a mapping stands for itself. The table is read without locking here,
    // so callers hold m_pendingMutex already; locking again would deadlock.
    return m_mappedIdentifiers.value(identifier, identifier);
}

void VTLChangeStream::beginDefaultActionWithLabel(const QString& label)
{
    // Three default begins in one iteration raise the count to 3 and schedule three commits; the
    // third commit pushes a single action with everything recorded in between. The label of the
    // first begin stands unless updateDefaultActionWithLabel changes it.
    beginActionWithIdentifier(kVTLChangeStreamDefaultUndoActionIdentifier, label, 0);
    // Every default begin is matched by exactly one commit at the end of the iteration.
    if (!globallyDisabled())
        scheduleCommitAtEndOfRunloopForIdentifier(kVTLChangeStreamDefaultUndoActionIdentifier);
}

void VTLChangeStream::beginActionWithIdentifier(const QString& identifier, const QString& label, quint64 traits)
{
    // While recording is off globally, begins and commits are both ignored, so neither side moves
    // the count.
    if (globallyDisabled() || identifier.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    const QString mapped = mappedIdentifierForIdentifier(identifier);
    // Only the first begin creates the action and uses the label and traits. Later begins under
    // the same identifier, or under one mapped to it, ignore both and just raise the count.
    if (!m_pendingActions.contains(mapped)) {
        VTLChangeActionPtr action = VTLChangeAction::create(label);
        action->setTraits(traits);
        m_pendingActions.insert(mapped, action);
        // Starts at 0 because the shared increment below counts this first begin too.
        m_pendingActionsCnt.insert(mapped, 0);
    }
    m_pendingActionsCnt[mapped] += 1;
}

void VTLChangeStream::updateDefaultActionWithLabel(const QString& label)
{
    updateActionWithIdentifier(kVTLChangeStreamDefaultUndoActionIdentifier, label);
}

void VTLChangeStream::updateActionWithIdentifier(const QString& identifier, const QString& label)
{
    if (globallyDisabled() || identifier.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    const QString mapped = mappedIdentifierForIdentifier(identifier);
    if (mapped != identifier)
        return;  // a mapped identifier cannot relabel the action it feeds
    // Without a pending action there is nothing to relabel and the call has no effect.
    if (VTLChangeActionPtr action = m_pendingActions.value(mapped))
        action->setLabel(label);
}

void VTLChangeStream::appendOperationToDefaultAction(const VTLChangeActionOperationPtr& operation)
{
    appendOperation(operation, kVTLChangeStreamDefaultUndoActionIdentifier);
}

void VTLChangeStream::appendOperation(const VTLChangeActionOperationPtr& operation, const QString& identifier)
{
    if (globallyDisabled() || identifier.isEmpty() || !operation)
        return;
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    const QString mapped = mappedIdentifierForIdentifier(identifier);
    // Operations that arrive through a mapping are marked secondary, the same trait the commit
    // gives to operations that must not decide what is selected after a run.
    if (mapped != identifier)
        operation->addTraits(kVTLChangeActionOperationTraitSecondary);
    // No action is opened on demand: an operation whose identifier has no pending action is
    // dropped, so the begin must come before the first append.
    if (VTLChangeActionPtr action = m_pendingActions.value(mapped))
        action->addOperation(operation);
}

void VTLChangeStream::commitActionWithIdentifier(const QString& identifier)
{
    // The default action is refused because beginDefaultActionWithLabel has already scheduled one
    // commit for each of its begins. An extra one here would use up the count early and cut the
    // action in two.
    if (globallyDisabled() || identifier.isEmpty() || identifier == kVTLChangeStreamDefaultUndoActionIdentifier)
        return;
    commitActionWithIdentifierNow(identifier);
}

void VTLChangeStream::commitActionOnEndOfCurrentRunloopIterationForIdentifier(const QString& identifier)
{
    if (globallyDisabled() || identifier.isEmpty() || identifier == kVTLChangeStreamDefaultUndoActionIdentifier)
        return;
    scheduleCommitAtEndOfRunloopForIdentifier(identifier);
}

void VTLChangeStream::commitActionsScheduledForEndOfRunloopIteration()
{
    // Does at once what the observer would do later, for callers that need the scheduled actions
    // on the undo stack now.
    commitRunloopScheduledActions();
}

VTLChangeActionPtr VTLChangeStream::currentDefaultAction() const
{
    return currentActionForIdentifier(kVTLChangeStreamDefaultUndoActionIdentifier);
}

VTLChangeActionPtr VTLChangeStream::currentActionForIdentifier(const QString& identifier) const
{
    // The result is null when no action is open under the identifier. A mapped identifier returns
    // the action it feeds.
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return m_pendingActions.value(mappedIdentifierForIdentifier(identifier));
}

void VTLChangeStream::commitActionWithIdentifierNow(const QString& identifier)
{
    if (globallyDisabled() || identifier.isEmpty())
        return;
    // The identifier is stored even when it is already in the list: each entry stands for one
    // commit, and dropping repeats would leave the count too high for the action ever to be
    // pushed.
    if (m_lockCommitCnt.load() != 0) {
        // Held back: committed on the main queue once the last lock is gone.
        m_deferredCommits.append(identifier);
        return;
    }
    VTLChangeActionPtr action;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        const QString mapped = mappedIdentifierForIdentifier(identifier);
        // Gives back one begin. After two begins the first commit leaves 2 - 1 = 1 and the action
        // stays open; the second reaches 0 and takes it out. A commit without a begin computes -1,
        // finds no action to take and pushes nothing.
        const qint64 count = m_pendingActionsCnt.value(mapped, 0) - 1;
        if (count > 0) {
            m_pendingActionsCnt.insert(mapped, count);
        } else {
            action = m_pendingActions.take(mapped);
            m_pendingActionsCnt.remove(mapped);
            // Mappings that fed this action end with it, so those identifiers stand for themselves
            // again and can open actions of their own.
            for (auto it = m_mappedIdentifiers.begin(); it != m_mappedIdentifiers.end();) {
                if (it.value() == mapped)
                    it = m_mappedIdentifiers.erase(it);
                else
                    ++it;
            }
        }
    }
    // Pushing happens after the pending mutex is released, since delegates called on the way may
    // begin or append to actions, which takes the same mutex. An action without changes is
    // discarded, so it leaves no empty undo step.
    if (action && action->numChanges() > 0)
        pushAction(action);
}

void VTLChangeStream::scheduleCommitAtEndOfRunloopForIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return;
    {
        // Counts requests per resolved identifier, so repeated schedules lead to as many commits
        // and stay in balance with the begins. The inner scope ends the lock before the observer
        // is set up.
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pendingActionRunloopCommitCnt[mappedIdentifierForIdentifier(identifier)] += 1;
    }
    beginObservingRunloop();
}

void VTLChangeStream::beginObservingRunloop()
{
    // One observer serves all scheduled identifiers, so later requests in the same iteration only
    // add to the counts.
    if (m_runloopObserver)
        return;
    // A weak pointer, because the stream owns the observer and a shared one in the callback would
    // make the two keep each other alive.
    std::weak_ptr<VTLChangeStream> weakSelf = weak_from_this();
    m_runloopObserver = std::make_unique<VTLRunLoopObserver>(VTLRunLoopActivity::BeforeWaiting, 0, false, [weakSelf] {
        if (VTLChangeStreamPtr stream = weakSelf.lock())
            stream->commitRunloopScheduledActions();
    });
}

void VTLChangeStream::stopObservingRunloop()
{
    if (!m_runloopObserver)
        return;
    m_runloopObserver->invalidate();
    m_runloopObserver.reset();
}

void VTLChangeStream::commitRunloopScheduledActions()
{
    QHash<QString, qint64> scheduled;
    {
        // The counts are swapped out before any commit runs, so a request made by a delegate
        // during these commits goes into a fresh table and is handled in a later pass.
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        scheduled.swap(m_pendingActionRunloopCommitCnt);
    }
    // Must come before the commits: a request made during them then installs a new observer.
    // Stopping afterwards would remove that one and leave its commits waiting for the next
    // request.
    stopObservingRunloop();
    // The table is a hash, so actions with different identifiers are pushed in no defined order. A
    // count of 3 for one identifier gives three commits, matching three begins.
    for (auto it = scheduled.cbegin(); it != scheduled.cend(); ++it)
        for (qint64 i = 0; i < it.value(); ++i)
            commitActionWithIdentifierNow(it.key());
}

void VTLChangeStream::mapActionIdentifier(const QString& from, const QString& to)
{
    // The default identifier cannot be redirected, though it may be the target. Its begins and
    // scheduled commits therefore keep reaching the same action.
    if (from.isEmpty() || to.isEmpty() || from == kVTLChangeStreamDefaultUndoActionIdentifier)
        return;
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // When the target is itself redirected, the final identifier is stored instead, because a
    // lookup follows one step only. With B mapped to C, mapping A to B stores A to C.
    const auto targetMapping = m_mappedIdentifiers.constFind(to);
    if (targetMapping != m_mappedIdentifiers.constEnd()) {
        m_mappedIdentifiers.insert(from, targetMapping.value());
        return;
    }
    VTLChangeActionPtr target = m_pendingActions.value(to);
    // There is no open action to feed, so an older mapping is removed as well and the identifier
    // stands for itself.
    if (!target) {
        m_mappedIdentifiers.remove(from);
        return;
    }
    // Operations already collected under the source move to the end of the target's list in their
    // old order, without the secondary trait that later appends through the mapping receive.
    if (VTLChangeActionPtr source = m_pendingActions.take(from)) {
        for (const VTLChangeActionOperationPtr& operation : source->operations())
            target->addOperation(operation);
    }
    // From here on, begins, appends and commits under the source identifier act on the target's
    // action and its count.
    m_mappedIdentifiers.insert(from, to);
}

// ---------------------------------------------------------------------------------------------
// Pushing and registration

void VTLChangeStream::pushAction(const VTLChangeActionPtr& action)
{
    if (globallyDisabled() || !action || action->numChanges() == 0)
        return;
    // True is the answer when no delegate replies. A veto drops the action for good when it comes
    // from a commit, which has already taken it out of the pending table.
    bool shouldPush = true;
    callVTLDelegateReturning(&VTLChangeStreamDelegate::changeStreamShouldPushAction, &shouldPush, *this, action);
    if (!shouldPush)
        return;
    callVTLDelegate(&VTLChangeStreamDelegate::changeStreamWillPushAction, *this, action);
    action->actionWillBeCommitted();
    // Lets setActionName through for this push even when the stream accepts change actions only,
    // so it must be set before the name is given.
    m_isPushingProperAction = true;
    // A group of its own makes the whole action one step for the user, and gives the drop watch
    // below something to attach to before the group is closed.
    beginUndoGrouping();
    prepareWithInvocationTarget(action, true);
    setActionName(action->label());
    if (action->sequenceNumber() != 0) {
        // The step's end is the undo manager letting go of it; the last registration gone
        // disposes of the action.
        std::weak_ptr<VTLChangeStream> weakSelf = weak_from_this();
        // prepareWithInvocationTarget adds one per registration and this takes one back when the
        // group is let go; disposal runs only when the count lands on zero. The block holds the
        // action strongly so it still exists at that moment, but the stream only weakly, so with
        // the stream gone no disposal is attempted through it.
        addDropWatchToOpenGroup([weakSelf, action] {
            const qint64 remaining = action->changeReferenceCount(-1);
            if (remaining == 0)
                if (VTLChangeStreamPtr stream = weakSelf.lock())
                    stream->disposeOfChangeAction(action);
        });
    }
    endUndoGrouping();
    m_isPushingProperAction = false;
    callVTLDelegate(&VTLChangeStreamDelegate::changeStreamDidPushAction, *this, action);
}

void VTLChangeStream::prepareWithInvocationTarget(const VTLChangeActionPtr& action, bool performsUndo)
{
    // With registration off nothing is registered, listed or counted.
    if (!action || !isUndoRegistrationEnabled())
        return;
    // Calls the base version directly, because the override in this class discards invocations
    // when only change actions are accepted. The bare this avoids a cycle: the invocation lives in
    // this stream's own undo manager, and a shared pointer would keep the stream alive through it.
    VTLUndoManager::registerUndoInvocation([this, action, performsUndo] {
        if (performsUndo)
            action->performUndoActionWithManager(*this);
        else
            action->performRedoActionWithManager(*this);
    });
    {
        std::lock_guard<std::mutex> lock(m_changesMutex);
        // The same action may be registered more than once, for undo and for redo. It is listed
        // once, while its reference count rises with each registration.
        if (!m_changes.contains(action))
            m_changes.append(action);
    }
    action->setOwningChangeStream(shared_from_this());
    action->changeReferenceCount(1);
}

void VTLChangeStream::registerUndoInvocation(Invocation invocation)
{
    // In this mode plain invocations registered by other code are ignored, so the stack holds
    // change actions only.
    if (m_onlyRegistersChangeActions)
        return;
    VTLUndoManager::registerUndoInvocation(std::move(invocation));
}

void VTLChangeStream::setActionName(const QString& name)
{
    // Follows the same rule as registerUndoInvocation: a name from elsewhere would label a step to
    // which that code contributed nothing.
    if (!m_onlyRegistersChangeActions || m_isPushingProperAction)
        VTLUndoManager::setActionName(name);
}

void VTLChangeStream::disposeOfChangeAction(const VTLChangeActionPtr& action)
{
    if (!action)
        return;
    {
        // Leaves the list first, so changes() no longer offers the action while it is being
        // disposed of.
        std::lock_guard<std::mutex> lock(m_changesMutex);
        m_changes.removeAll(action);
    }
    action->dispose();
    // The delegate is told before this method clears the owning stream and sequence number.
    callVTLDelegate(&VTLChangeStreamDelegate::changeStreamDidDisposeOfAction, *this, action);
    action->setOwningChangeStream(nullptr);
    action->setSequenceNumber(0);
}

VTLChangeActionPtr VTLChangeStream::firstActionPassingTest(const ActionTest& test) const
{
    if (!test)
        return nullptr;
    // Walks a copy, so the test may push or dispose of actions without disturbing the loop or
    // meeting the mutex. The test ends the walk itself by setting stop; returning true only
    // remembers the action.
    const QList<VTLChangeActionPtr> all = changes();
    VTLChangeActionPtr found;
    bool stop = false;
    for (int i = 0; i < all.size() && !stop; ++i)
        if (test(all.at(i), i, stop))
            found = all.at(i);
    return found;
}

QList<VTLChangeActionPtr> VTLChangeStream::changes() const
{
    // Returns a copy made under the mutex; later pushes and disposals do not show up in it.
    std::lock_guard<std::mutex> lock(m_changesMutex);
    return m_changes;
}

void VTLChangeStream::lockCommitOfActions()
{
    // Locks nest. Operations can still be appended meanwhile; only the commits are held back.
    m_lockCommitCnt.fetch_add(1);
}

void VTLChangeStream::unlockCommitOfActions()
{
    // fetch_sub returns the old value, so now is the count after this unlock. After two locks the
    // first unlock gives 1 and does nothing, and the second gives 0 and releases the held commits.
    const int32_t now = m_lockCommitCnt.fetch_sub(1) - 1;
    // An unlock without a lock would leave the counter at -1, and since commits wait for any value
    // other than 0 they would stay blocked; it is set back to 0.
    if (now < 0) {
        m_lockCommitCnt.store(0);
        return;
    }
    if (now != 0 || m_deferredCommits.isEmpty())
        return;
    // Emptied before the dispatch, so identifiers are handed over once. If commits are locked
    // again before the block runs, commitActionWithIdentifierNow simply puts them back into the
    // list.
    QStringList deferred;
    deferred.swap(m_deferredCommits);
    std::weak_ptr<VTLChangeStream> weakSelf = weak_from_this();
    VTLThreadingDispatchBlockOnMainThread(
        [weakSelf, deferred] {
            if (VTLChangeStreamPtr stream = weakSelf.lock())
                for (const QString& identifier : deferred)
                    stream->commitActionWithIdentifierNow(identifier);
        },
        false);
}

// ---------------------------------------------------------------------------------------------
// Runs

void VTLChangeStream::willRunUndoAction(const VTLChangeActionPtr& action)
{
    callVTLDelegate(&VTLChangeStreamDelegate::changeStreamWillBeginRunningUndoAction, *this, action);
}

void VTLChangeStream::didRunUndoAction(const VTLChangeActionPtr& action)
{
    callVTLDelegate(&VTLChangeStreamDelegate::changeStreamDidFinishRunningUndoAction, *this, action);
}

void VTLChangeStream::willRunRedoAction(const VTLChangeActionPtr& action)
{
    callVTLDelegate(&VTLChangeStreamDelegate::changeStreamWillBeginRunningRedoAction, *this, action);
}

void VTLChangeStream::didRunRedoAction(const VTLChangeActionPtr& action)
{
    callVTLDelegate(&VTLChangeStreamDelegate::changeStreamDidFinishRunningRedoAction, *this, action);
}

bool VTLChangeStream::canUndo() const
{
    // The undo manager's own answer is the starting value and is also passed to the delegate,
    // which may replace it; with no reply it stands.
    bool answer = VTLUndoManager::canUndo();
    callVTLDelegateReturning(&VTLChangeStreamDelegate::changeStreamWillReturnCanUndo, &answer,
                             const_cast<VTLChangeStream&>(*this), answer);
    return answer;
}

bool VTLChangeStream::canRedo() const
{
    bool answer = VTLUndoManager::canRedo();
    callVTLDelegateReturning(&VTLChangeStreamDelegate::changeStreamWillReturnCanRedo, &answer,
                             const_cast<VTLChangeStream&>(*this), answer);
    return answer;
}

void VTLChangeStream::undoNestedGroup()
{
    // No step starts while another one runs or waits for its display.
    if (isUndoing() || isRedoing() || VTLChangeAction::isWaitingForDisplay())
        return;
    // The delegate hears of it before the step leaves the stack, and only when a step may start,
    // since the guard above returns first.
    callVTLDelegate(&VTLChangeStreamDelegate::changeStreamWillPopUndoAction, *this);
    VTLUndoManager::undoNestedGroup();
}

void VTLChangeStream::redo()
{
    if (isUndoing() || isRedoing() || VTLChangeAction::isWaitingForDisplay())
        return;
    callVTLDelegate(&VTLChangeStreamDelegate::changeStreamWillPopRedoAction, *this);
    VTLUndoManager::redo();
}

// ---------------------------------------------------------------------------------------------
// The recorder interface

void VTLChangeStream::appendValueChange(const VTLModelObjectPath& path, const VTLModelDocumentContextPtr& document,
                                        const QString& key, const QVariant& fromValue, const QVariant& toValue,
                                        quint64 traits, const QString& actionIdentifier)
{
    auto operation = std::make_shared<VTLChangeActionChangeValueOperation>(path, document, key, fromValue, toValue);
    operation->addTraits(traits);
    // An empty identifier means the default action, which must already be open: the append itself
    // begins nothing and the change would be dropped.
    appendOperation(operation, actionIdentifier.isEmpty() ? kVTLChangeStreamDefaultUndoActionIdentifier : actionIdentifier);
}

void VTLChangeStream::appendListInsertion(const VTLModelObjectPath& path, const VTLModelDocumentContextPtr& document,
                                          const QString& key, const QList<int>& indexes, const QVariantList& items,
                                          quint64 traits, const QString& actionIdentifier)
{
    auto operation = std::make_shared<VTLChangeActionInsertIntoListOperation>(path, document, key, indexes, items);
    operation->addTraits(traits);
    appendOperation(operation, actionIdentifier.isEmpty() ? kVTLChangeStreamDefaultUndoActionIdentifier : actionIdentifier);
}

VTLChangeActionPtr VTLChangeStream::actionForObject(const VTLModelObject& object) const
{
    // Uses only the identifier associated with the object and looks in this stream alone, so the
    // result is null when that action is not open here.
    const QString identifier = VTLAssociatedUndoActionIdentifier(&object);
    return identifier.isEmpty() ? currentDefaultAction() : currentActionForIdentifier(identifier);
}

// As a recorder, the stream records into itself (the provider chose it for the object), unless the
// object carries a stream or action of its own.
void VTLChangeStream::beginActionForObject(const VTLModelObject& object, const QString& identifier, const QString& label)
{
    // Associations come first, then the passed identifier, then the default action. Updating below
    // uses the same order; if the two differed, a label could land on another action than the one
    // begun.
    if (carriesOwnRecording(object))
        VTLChangeStreamBeginActionForObject(&object, identifier, label);
    else if (!identifier.isEmpty())
        beginActionWithIdentifier(identifier, label);
    else
        beginDefaultActionWithLabel(label);
}

void VTLChangeStream::updateActionForObject(const VTLModelObject& object, const QString& identifier, const QString& label)
{
    if (carriesOwnRecording(object))
        VTLChangeStreamUpdateActionForObject(&object, identifier, label);
    else if (!identifier.isEmpty())
        updateActionWithIdentifier(identifier, label);
    else
        updateDefaultActionWithLabel(label);
}

void VTLChangeStream::commitActionAtEndOfRunloopForObject(const VTLModelObject& object, const QString& identifier)
{
    // With no identifier and no association nothing is scheduled, because
    // beginDefaultActionWithLabel has already asked for the matching commit.
    if (carriesOwnRecording(object))
        VTLChangeStreamCommitActionAtEndOfRunloopForObject(&object, identifier);
    else if (!identifier.isEmpty())
        commitActionOnEndOfCurrentRunloopIterationForIdentifier(identifier);
}

QVariant VTLChangeStream::actionValueForObject(const VTLModelObject& object, const QString& key) const
{
    const VTLChangeActionPtr action = actionForObject(object);
    // Without an open action the answer is an invalid QVariant, the same as for no value at all to
    // a caller that only tests validity.
    return action ? action->valueForUndefinedKey(key) : QVariant();
}

void VTLChangeStream::setActionValueForObject(const VTLModelObject& object, const QString& key, const QVariant& value)
{
    // The values live on the pending action, so with none open the value is not kept.
    if (const VTLChangeActionPtr action = actionForObject(object))
        action->setValueForUndefinedKey(key, value);
}

void VTLChangeStream::appendChildrenChange(const VTLModelObject& forObject, const VTLModelObjectPath& parentPath,
                                           const VTLModelDocumentContextPtr& document, bool insertion,
                                           const std::shared_ptr<VTLModelObject>& child, int index)
{
    // The operation addresses the parent and stores the child's properties, so a later run can
    // re-create a child that no longer exists.
    auto operation = std::make_shared<VTLChangeActionTreeModelChildrenOperation>(parentPath, document);
    if (insertion)
        operation->insertChild(child, index);
    else
        operation->removeChild(child, index);
    // Such an object has a stream or an identifier, so the entry point settles the operation on
    // that association and does not fall back to the current stream.
    if (carriesOwnRecording(forObject))
        VTLChangeStreamAppendActionForObject(&forObject, QString(), operation);
    else
        appendOperationToDefaultAction(operation);
}

// ---------------------------------------------------------------------------------------------
// Associations and the per-object entry points

QString VTLAssociatedUndoActionIdentifier(const void* object)
{
    // A null object and one without an entry both read as an empty string, which callers take to
    // mean no identifier.
    return object ? VTLAssociatedObjectForKey(object, kAssociatedUndoIdentifierKey).toString() : QString();
}

VTLChangeStreamPtr VTLAssociatedUndoChangeStream(const void* object)
{
    // A missing entry is an invalid QVariant, whose value converts to a null pointer.
    return object ? VTLAssociatedObjectForKey(object, kAssociatedChangeStreamKey).value<VTLChangeStreamPtr>() : nullptr;
}

void VTLSetAssociatedUndoActionIdentifier(const void* object, const QString& identifier)
{
    if (!object)
        return;
    // Setting an empty identifier removes the entry, so the table does not keep one that means the
    // same as none.
    if (identifier.isEmpty())
        VTLClearAssociatedObjectForKey(object, kAssociatedUndoIdentifierKey);
    else
        VTLSetAssociatedObject(object, kAssociatedUndoIdentifierKey, identifier);
}

void VTLSetAssociatedUndoChangeStream(const void* object, const VTLChangeStreamPtr& stream)
{
    if (!object)
        return;
    // The stored variant holds a shared pointer, so the association itself keeps the stream alive;
    // setting null is how it is released.
    if (!stream)
        VTLClearAssociatedObjectForKey(object, kAssociatedChangeStreamKey);
    else
        VTLSetAssociatedObject(object, kAssociatedChangeStreamKey, QVariant::fromValue(stream));
}

void VTLClearAssociatedUndoChangeStreamAndIdentifier(const void* object)
{
    VTLSetAssociatedUndoChangeStream(object, nullptr);
    VTLSetAssociatedUndoActionIdentifier(object, QString());
}

void VTLPropagateAssociatedUndoChangeStreamAndIdentifier(const void* from, const void* to)
{
    // Overwrites what the target carried: a source without a stream or identifier clears that
    // entry on the target.
    VTLSetAssociatedUndoChangeStream(to, VTLAssociatedUndoChangeStream(from));
    VTLSetAssociatedUndoActionIdentifier(to, VTLAssociatedUndoActionIdentifier(from));
}

void VTLCommitAssociatedUndoChangeStreamAndIdentifier(const void* object)
{
    const QString identifier = VTLAssociatedUndoActionIdentifier(object);
    const VTLChangeStreamPtr stream = VTLAssociatedUndoChangeStream(object);
    // Needs both parts; an object with a stream but no identifier records into the default action,
    // which commits itself.
    if (stream && !identifier.isEmpty())
        stream->commitActionWithIdentifier(identifier);
}

bool VTLAppendUndoOperationForAssociatedUndoChangeStreamAndIdentifier(const void* object,
                                                                      const VTLChangeActionOperationPtr& operation)
{
    const QString identifier = VTLAssociatedUndoActionIdentifier(object);
    const VTLChangeStreamPtr stream = VTLAssociatedUndoChangeStream(object);
    // True means the object claims the operation, so the caller must not try another stream. An
    // identifier without a stream claims it too, and the operation then goes nowhere.
    if (!identifier.isEmpty()) {
        if (stream)
            stream->appendOperation(operation, identifier);
        return true;
    }
    if (stream) {
        stream->appendOperationToDefaultAction(operation);
        return true;
    }
    return false;
}

VTLChangeStreamPtr VTLChangeStreamForObject(const void* object)
{
    // The association wins over the current stream, so an object that carries its own history
    // stays out of whichever project is active. The result may still be null.
    if (VTLChangeStreamPtr stream = VTLAssociatedUndoChangeStream(object))
        return stream;
    return VTLChangeStream::currentChangeStream();
}

void VTLChangeStreamBeginActionForObject(const void* object, const QString& identifier, const QString& label)
{
    const VTLChangeStreamPtr stream = VTLChangeStreamForObject(object);
    if (!stream)
        return;
    // The object's own identifier overrides the passed one. With "A" associated and "B" passed,
    // "A" is begun; with neither, the default action is.
    const QString associated = VTLAssociatedUndoActionIdentifier(object);
    if (!associated.isEmpty())
        stream->beginActionWithIdentifier(associated, label);
    else if (!identifier.isEmpty())
        stream->beginActionWithIdentifier(identifier, label);
    else
        stream->beginDefaultActionWithLabel(label);
}

void VTLChangeStreamUpdateActionForObject(const void* object, const QString& identifier, const QString& label)
{
    const VTLChangeStreamPtr stream = VTLChangeStreamForObject(object);
    if (!stream)
        return;
    // Same precedence as for beginning, so the label reaches the action that was begun for this
    // object.
    const QString associated = VTLAssociatedUndoActionIdentifier(object);
    if (!associated.isEmpty())
        stream->updateActionWithIdentifier(associated, label);
    else if (!identifier.isEmpty())
        stream->updateActionWithIdentifier(identifier, label);
    else
        stream->updateDefaultActionWithLabel(label);
}

void VTLChangeStreamAppendActionForObject(const void* object, const QString& identifier,
                                          const VTLChangeActionOperationPtr& operation)
{
    if (VTLAppendUndoOperationForAssociatedUndoChangeStreamAndIdentifier(object, operation))
        return;
    // Reached only by objects with neither a stream nor an identifier of their own, so the passed
    // identifier can be used as it is.
    const VTLChangeStreamPtr stream = VTLChangeStream::currentChangeStream();
    if (!stream)
        return;
    if (!identifier.isEmpty())
        stream->appendOperation(operation, identifier);
    else
        stream->appendOperationToDefaultAction(operation);
}

void VTLChangeStreamCommitActionForObject(const void* object, const QString& identifier)
{
    const VTLChangeStreamPtr stream = VTLChangeStreamForObject(object);
    const QString associated = VTLAssociatedUndoActionIdentifier(object);
    // With no identifier from either side nothing happens, since the default action is committed
    // by its own schedule.
    if (stream && (!associated.isEmpty() || !identifier.isEmpty()))
        stream->commitActionWithIdentifier(associated.isEmpty() ? identifier : associated);
}

void VTLChangeStreamCommitActionAtEndOfRunloopForObject(const void* object, const QString& identifier)
{
    const VTLChangeStreamPtr stream = VTLChangeStreamForObject(object);
    const QString associated = VTLAssociatedUndoActionIdentifier(object);
    // Differs from the immediate commit only in timing: the request is counted and carried out
    // with the other scheduled ones, so operations appended until then still join the action.
    if (stream && (!associated.isEmpty() || !identifier.isEmpty()))
        stream->commitActionOnEndOfCurrentRunloopIterationForIdentifier(associated.isEmpty() ? identifier : associated);
}
