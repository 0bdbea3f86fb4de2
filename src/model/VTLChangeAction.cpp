/*
 * Replays a recorded group of changes backwards for undo or forwards for redo. Operations are
 * collected in order and get one chance to postprocess the list at commit. Both directions then
 * share one run routine: it brings the affected element on screen, applies each operation to its
 * loaded target, runs blocks queued for the end, and restores selections in the windows.
 * Notifications to the stream bracket the work, and the stream gets the action back last. A
 * process-wide counter marks the time spent waiting for a display, and a small mutex-guarded
 * key-value store stands apart from this flow.
 */
#include "model/VTLChangeAction.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLRunloop.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelManager.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

const QString kVTLChangeActionDefaultLabelKey = QStringLiteral("Change");
const QString kVTLChangeActionLabelTable = QStringLiteral("UndoLocalizable");
const int kVTLChangeActionDisplayWaitTimeoutMs = 5000;

namespace {
std::atomic<int> gWaitingForDisplay{0};
std::atomic<int> gDisplayWaitTimeoutMs{kVTLChangeActionDisplayWaitTimeoutMs};
}

// ---------------------------------------------------------------------------------------------
// Generic key-value store

QVariantMap VTLGenericKeyValueStoringObject::genericKeyValueStore() const
{
    // The returned map is built before the lock is released, so the caller holds its own copy and
    // later writes to the store do not show in it.
    std::lock_guard<std::mutex> lock(m_genericValuesMutex);
    return m_genericValues;
}

void VTLGenericKeyValueStoringObject::clearGenericKeyValueStore()
{
    std::lock_guard<std::mutex> lock(m_genericValuesMutex);
    m_genericValues.clear();
}

QVariant VTLGenericKeyValueStoringObject::valueForUndefinedKey(const QString& key) const
{
    if (key.isEmpty())
        return {};
    std::lock_guard<std::mutex> lock(m_genericValuesMutex);
    return m_genericValues.value(key);
}

void VTLGenericKeyValueStoringObject::setValueForUndefinedKey(const QString& key, const QVariant& value)
{
    if (key.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_genericValuesMutex);
    // An invalid variant removes the key instead of being stored, so a removed key and one never
    // set both read back as an invalid variant.
    if (value.isValid())
        m_genericValues.insert(key, value);
    else
        m_genericValues.remove(key);
}

// ---------------------------------------------------------------------------------------------
// Operation base

VTLChangeActionOperation::VTLChangeActionOperation(const VTLModelObjectPath& path, const VTLModelDocumentContextPtr& document)
    : m_objectPath(path.copy()), m_document(document)
{
}

VTLChangeActionOperation::~VTLChangeActionOperation() = default;

void VTLChangeActionOperation::executeForChangeAction(VTLChangeAction&, const VTLModelObjectPtr&) {}

void VTLChangeActionOperation::executeReverseForChangeAction(VTLChangeAction&, const VTLModelObjectPtr&) {}

void VTLChangeActionOperation::performBlockWithLoadedObject(const std::function<void(const VTLModelObjectPtr&)>& block)
{
    if (!block)
        return;
    // The target is loaded only for the length of the block and unloaded right after it. The early
    // return below keeps the fallback from running the block a second time.
    if (VTLModelObjectPtr target = m_objectPath->loadReferencedModelInDocument(document())) {
        block(target);
        m_objectPath->unloadReferencedModel(target);
        return;
    }
    // Objects outside any document (tags, folders of the library windows) are found process-wide.
    block(VTLModelManager::sharedManager().objectWithIdentifier<VTLModelObject>(m_objectPath->modelIdentifier()));
}

// ---------------------------------------------------------------------------------------------
// Action

VTLChangeActionPtr VTLChangeAction::create(const QString& labelKey)
{
    return std::make_shared<VTLChangeAction>(labelKey);
}

VTLChangeAction::VTLChangeAction(const QString& labelKey)
    : m_label(VTLLocalizedString(labelKey, kVTLChangeActionLabelTable))
{
}

VTLChangeAction::~VTLChangeAction()
{
    dispose();
}

// Returns false for null and for an operation already held. Duplicates are recognised by pointer,
// not by content, so two equal but separate operations are both accepted.
bool VTLChangeAction::addOperation(const VTLChangeActionOperationPtr& operation)
{
    if (!operation)
        return false;
    // The set only mirrors the list to make the duplicate check fast. Once marked stale it is
    // rebuilt from the list, which decides what is held, before it is consulted.
    if (m_operationSetStale) {
        m_operationSet.clear();
        for (const VTLChangeActionOperationPtr& held : std::as_const(m_operations))
            m_operationSet.insert(held.get());
        m_operationSetStale = false;
    }
    if (m_operationSet.contains(operation.get()))
        return false;
    m_operationSet.insert(operation.get());
    m_operations.append(operation);
    return true;
}

// Calls the commit hook once per operation class, on the first operation of that class, and hands
// it the whole list. With operations of classes A, A and B, the hook runs twice: on the first A
// and on B.
void VTLChangeAction::actionWillBeCommitted()
{
    QSet<QString> seen;
    // Looping over a copy keeps the iteration valid, and its operations alive, even if a hook
    // changes the list it is given.
    const VTLChangeActionOperation::OperationList snapshot = m_operations;
    for (const VTLChangeActionOperationPtr& operation : snapshot) {
        const QString name = operation->operationClassName();
        if (seen.contains(name))
            continue;
        seen.insert(name);
        operation->postprocessOperationsListDuringCommit(operationsList());
    }
}

void VTLChangeAction::performUndoActionWithManager(VTLChangeStream& stream)
{
    run(stream, false);
}

void VTLChangeAction::performRedoActionWithManager(VTLChangeStream& stream)
{
    run(stream, true);
}

void VTLChangeAction::run(VTLChangeStream& stream, bool redo)
{
    // Requires that a shared pointer owns the action, as create() arranges. Holding one here also
    // keeps the action alive while the display wait below turns the event loop.
    const VTLChangeActionPtr self = shared_from_this();
    prepareUIForExecution();
    if (redo)
        stream.willRunRedoAction(self);
    else
        stream.willRunUndoAction(self);

    // A copy is reversed, so the recorded order stays intact for the next run.
    VTLChangeActionOperation::OperationList order = m_operations;
    const bool reversed = (m_traits & kVTLChangeActionTraitReverseOrder) != 0;
    // Undo normally goes last to first and redo first to last; the trait swaps the two. For
    // operations A, B, C without it, undo runs C, B, A and redo A, B, C; with it, undo runs A, B,
    // C and redo C, B, A.
    if (redo == reversed)
        std::reverse(order.begin(), order.end());
    for (const VTLChangeActionOperationPtr& operation : order) {
        operation->performBlockWithLoadedObject([&](const VTLModelObjectPtr& target) {
            // Casting a null target gives null, so the two messages are skipped in that case,
            // while the operation itself is still called and has to cope with a null target.
            auto* messages = dynamic_cast<VTLChangeActionTarget*>(target.get());
            if (messages)
                messages->willBeTargetOfChangeAction(*this, *operation, redo);
            if (redo)
                operation->executeForChangeAction(*this, target);
            else
                operation->executeReverseForChangeAction(*this, target);
            if (messages)
                messages->wasTargetOfChangeAction(*this, *operation, redo);
        });
    }
    executeExecutionEndBlocks();

    if (redo)
        stream.didRunRedoAction(self);
    else
        stream.didRunUndoAction(self);
    postpareUIAfterExecution(stream);
    stream.prepareWithInvocationTarget(self, redo);
}

bool VTLChangeAction::isWaitingForDisplay()
{
    return gWaitingForDisplay.load() > 0;
}

int VTLChangeAction::displayWaitTimeoutMs()
{
    return gDisplayWaitTimeoutMs.load();
}

void VTLChangeAction::setDisplayWaitTimeoutMs(int milliseconds)
{
    // A negative value becomes 0, and with 0 the wait loop is never entered: a display not
    // finished at once is logged and the change proceeds.
    gDisplayWaitTimeoutMs.store(qMax(0, milliseconds));
}

void VTLChangeAction::prepareUIForExecution()
{
    VTLChangeActionOperationPtr shown;
    // Only the first content element operation not marked secondary decides what is shown; without
    // one there is nothing to wait for.
    for (const VTLChangeActionOperationPtr& operation : m_operations) {
        const quint64 t = operation->traits();
        if ((t & kVTLChangeActionOperationTraitContentElement) && !(t & kVTLChangeActionOperationTraitSecondary)) {
            shown = operation;
            break;
        }
    }
    if (!shown)
        return;
    const auto& lookup = VTLChangeActionGetServices().documentUIController;
    VTLDocumentUIController* controller = lookup ? lookup(shown->document()) : nullptr;
    if (!controller)
        return;

    struct WaitState
    {
        bool done = false;
        QEventLoop* loop = nullptr;
    };
    // Shared with the callback because the display may finish after the wait has timed out, when
    // locals of this function no longer exist.
    auto state = std::make_shared<WaitState>();
    const bool willCall = controller->updateViewsForDisplayOfModelObjectPath(shown->objectPath(), [state] {
        state->done = true;
        if (state->loop)
            state->loop->quit();
    });
    // The callback may already have run inside the call, in which case done is set and no waiting
    // is needed.
    if (!willCall || state->done)
        return;
    // The event loop keeps turning while the page is shown; the wait is bounded so that a display
    // that never finishes cannot hang the undo, and the counter keeps undo, redo, save and close
    // from starting meanwhile.
    ++gWaitingForDisplay;
    QElapsedTimer elapsed;
    elapsed.start();
    // Waits in slices of at most about 100 ms, so the time limit is checked again even if the
    // callback never comes. With a limit of 5000 ms that is some 50 slices; a finished display
    // ends its slice early.
    while (!state->done && elapsed.elapsed() < displayWaitTimeoutMs()) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        // The loop is destroyed at the end of this pass, so a later callback must not find a
        // pointer to it.
        state->loop = nullptr;
    }
    --gWaitingForDisplay;
    if (!state->done)
        VTLLog(QStringLiteral("display of the changed object did not finish in time; running the change anyway"));
}

void VTLChangeAction::postpareUIAfterExecution(VTLChangeStream& stream)
{
    QList<VTLModelObjectPathPtr> structure, hierarchy, templates, tags;
    // Adds a path unless it is null or equals one already listed. The first occurrence keeps its
    // place, which matters because the first structure path is the one displayed.
    const auto addUnique = [](QList<VTLModelObjectPathPtr>& list, const VTLModelObjectPathPtr& path) {
        if (!path)
            return;
        for (const VTLModelObjectPathPtr& listed : list)
            if (listed->isEqual(*path))
                return;
        list.append(path);
    };
    const auto& services = VTLChangeActionGetServices();
    VTLModelDocumentContextPtr document;
    bool firstSelection = true;
    for (const VTLChangeActionOperationPtr& operation : m_operations) {
        // After the loop this holds the document of the last operation, secondary ones included,
        // and the structure update below looks up its controller with it.
        document = operation->document();
        const quint64 t = operation->traits();
        if (t & kVTLChangeActionOperationTraitSecondary)
            continue;
        // The traits are tested in order and the first match wins, so an operation carrying
        // several is handled under one kind only.
        if (t & kVTLChangeActionOperationTraitContentElement) {
            const VTLModelObjectPathPtr path = operation->affectedModelObjectPathAfterExecution();
            VTLDocumentUIController* controller = services.documentUIController ? services.documentUIController(document) : nullptr;
            if (path && controller) {
                // The flag is true for the first element selected and false for the rest: three
                // elements give true, false, false. It is cleared only after a selection call, so
                // skipped operations do not use it up.
                controller->selectContentElementAtPath(path, firstSelection);
                firstSelection = false;
            }
        } else if (t & kVTLChangeActionOperationTraitStructureObject) {
            addUnique(structure, operation->affectedModelObjectPathAfterExecution());
        } else if (t & kVTLChangeActionOperationTraitAssetFolderItem) {
            addUnique(hierarchy, operation->affectedModelObjectPathAfterExecution());
        } else if (t & kVTLChangeActionOperationTraitTemplateFolderItem) {
            addUnique(templates, operation->affectedModelObjectPathAfterExecution());
        } else if (t & kVTLChangeActionOperationTraitTags) {
            addUnique(tags, operation->affectedModelObjectPathAfterExecution());
        }
    }
    if (!structure.isEmpty()) {
        if (VTLDocumentUIController* controller = services.documentUIController ? services.documentUIController(document) : nullptr) {
            controller->updateViewsForSelectionOfStructureModelObjectPaths(structure);
            // The empty callback means nothing waits here, unlike the display before the run.
            controller->updateViewsForDisplayOfModelObjectPath(structure.first(), {});
        }
    }
    const std::shared_ptr<VTLHierarchySelectionController> windowController = stream.userData();
    if (windowController && !hierarchy.isEmpty())
        windowController->updateViewsForSelectionOfHierarchyItemsAtModelObjectPaths(hierarchy);
    if (windowController && !templates.isEmpty())
        windowController->updateViewsForSelectionOfHierarchyItemsAtModelObjectPaths(templates);
    if (!tags.isEmpty()) {
        QStringList identifiers;
        for (const VTLModelObjectPathPtr& path : tags)
            identifiers.append(path->modelIdentifier());
        VTLTagsSelectionController* tagsController = services.tagsPanelController ? services.tagsPanelController() : nullptr;
        // Tag selection is deferred to the run loop, so the identifiers are captured by value; the
        // local list is gone by then.
        if (tagsController)
            VTLRunloopScheduleBlockBeforeNextRunloopIteration(
                [tagsController, identifiers] { tagsController->selectTagsWithIdentifiers(identifiers); });
    }
}

void VTLChangeAction::scheduleBlockAtNextEndOfActionExecution(std::function<void()> block)
{
    if (block)
        m_executionEndBlocks.push_back(std::move(block));
}

void VTLChangeAction::executeExecutionEndBlocks()
{
    std::vector<std::function<void()>> blocks;
    // Swapping first makes each block run once. A block scheduled by one of these lands in the
    // emptied member and waits for the next execution, without disturbing this loop.
    blocks.swap(m_executionEndBlocks);
    for (const auto& block : blocks)
        block();
}

void VTLChangeAction::dispose()
{
    // The list is not cleared, so an explicit call followed by destruction reaches each
    // operation's dispose twice.
    for (const VTLChangeActionOperationPtr& operation : m_operations)
        operation->dispose();
}

// Adds delta and returns the resulting count under one lock, so a caller learns the exact value
// its own change produced: from 1, a delta of -1 returns 0. A delta of 0 just reads the count.
// Nothing is released here at zero; acting on it is up to the caller.
qint64 VTLChangeAction::changeReferenceCount(qint64 delta)
{
    std::lock_guard<std::mutex> lock(m_refCountMutex);
    m_refCount += delta;
    return m_refCount;
}
