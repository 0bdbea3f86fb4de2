// The chain members of VTLContentTextBox: resolving a neighbour's path to the live box held by its
// page, the walks, connect and disconnect with their undo steps, and deletion closing the gap.
// Links are stored as paths, so a neighbour may lie on a page whose elements are not loaded; every
// look-up takes one elements-manager reference on the page and the walks give each one back.
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextChainFonts.h"

#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "model/VTLDocument.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLFontTracker.h"
#include "model/VTLChangeActionConnectTextBoxesOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "platform/VTLDispatchQueue.h"
#include "text/VTLContentTextAsset.h"

namespace {

std::function<void(VTLContentTextBox&, bool)>& chainReflowHandler()
{
    static std::function<void(VTLContentTextBox&, bool)> handler;
    return handler;
}

std::shared_ptr<VTLConnectedTextBoxPath> connectedPathOf(const VTLModelObject* box)
{
    if (!box)
        return nullptr;
    VTLModelObjectPathPtr path = box->modelObjectPath();
    // The elements of a page being pasted wait beside it until the page is loaded: their own path
    // does not pass through the page then, yet the links made by the paste must name it, or no
    // walk reaches the neighbour. (Outside a paste, a copy read from a pasteboard keeps the
    // page's old identifier: its path must not lead to the original page.)
    if (path && path->isValidPath() && path->immediateModelContainerIdentifier().isEmpty())
        if (const auto* element = dynamic_cast<const VTLContentElement*>(box))
            if (VTLModelObjectsPBoardContext::currentContextForDocument(box->document().get()))
                if (const VTLModelObjectPtr page = element->contentElementContainer())
                    path = box->modelObjectPathInContainer(page);
    return path && path->isValidPath() ? VTLConnectedTextBoxPath::pathWithModelObjectPath(*path) : nullptr;
}

// Two nil paths are not equal: detaching a box without predecessor still runs.
bool samePath(const VTLModelObjectPathPtr& a, const VTLModelObjectPathPtr& b)
{
    return a && b && a->isEqual(*b);
}

// Whether a neighbour's link names the box: only then does unlinking the box change the
// neighbour (a replayed step may have given it a link of its own already).
bool linksTo(const std::shared_ptr<VTLConnectedTextBoxPath>& link, const QString& identifier)
{
    return link && link->modelIdentifier() == identifier;
}

QString pageIdentifierOf(const VTLModelObjectPathPtr& path)
{
    return path ? path->immediateModelContainerIdentifier() : QString();
}

} // namespace

void VTLContentTextBoxSetChainReflowHandler(std::function<void(VTLContentTextBox&, bool)> handler)
{
    chainReflowHandler() = std::move(handler);
}

void VTLContentTextBoxRegisterChainServices()
{
    // Change actions that replace a chain's text lay the chain out again through the same hook.
    VTLChangeActionServices services = VTLChangeActionGetServices();
    services.updateTextChain = [](const VTLModelObjectPtr& textBox, const VTLModelObjectPtr&) {
        if (auto* box = dynamic_cast<VTLContentTextBox*>(textBox.get()))
            box->updateBoxTextRangesForEntireChain();
    };
    VTLChangeActionSetServices(std::move(services));
}

bool VTLContentTextBoxGetBoxAtPath(const std::shared_ptr<VTLConnectedTextBoxPath>& path, const VTLModelDocumentContextPtr& document,
                                   VTLContentTextBox::Ptr& box, std::shared_ptr<VTLPage>& page)
{
    box = nullptr;
    page = nullptr;
    if (!path || !document)
        return false;
    const QString pageIdentifier = path->immediateModelContainerIdentifier();
    // A box being pasted links to the copies of its neighbours, which live in the paste context.
    if (const auto context = VTLModelObjectsPBoardContext::currentContextForDocument(document.get()))
        page = std::dynamic_pointer_cast<VTLPage>(context->objectForIdentifier(pageIdentifier));
    if (!page && document->modelManager())
        page = std::dynamic_pointer_cast<VTLPage>(document->modelManager()->objectWithIdentifier(pageIdentifier));
    if (!page)
        return false;
    const VTLPage::ManagerPtr manager = page->acquireContentElementsManager();
    if (!manager) {
        page = nullptr;
        return false;
    }
    box = std::dynamic_pointer_cast<VTLContentTextBox>(manager->childForIdentifier(path->modelIdentifier()));
    return bool(box);
}

void VTLContentTextBoxFreeConnectedBox(std::shared_ptr<VTLPage>& page)
{
    if (page)
        page->unrefContentElementsManager();
    page = nullptr;
}

static bool moveToNeighbour(VTLContentTextBox::Ptr& box, std::shared_ptr<VTLPage>& page, bool freeCurrent, bool predecessor)
{
    if (!box)
        return false;
    VTLContentTextBox::Ptr found;
    std::shared_ptr<VTLPage> foundPage;
    VTLContentTextBoxGetBoxAtPath(predecessor ? box->connectedPredecessorPath() : box->connectedSuccessorPath(), box->document(), found, foundPage);
    if (!found) {
        VTLContentTextBoxFreeConnectedBox(foundPage);
        return false;
    }
    if (freeCurrent)
        VTLContentTextBoxFreeConnectedBox(page);
    box = found;
    page = foundPage;
    return true;
}

bool VTLContentTextBoxGetPredecessorBoxAndFreeCurrentBox(VTLContentTextBox::Ptr& box, std::shared_ptr<VTLPage>& page, bool freeCurrent)
{
    return moveToNeighbour(box, page, freeCurrent, true);
}

bool VTLContentTextBoxGetSuccessorBoxAndFreeCurrentBox(VTLContentTextBox::Ptr& box, std::shared_ptr<VTLPage>& page, bool freeCurrent)
{
    return moveToNeighbour(box, page, freeCurrent, false);
}

// ---- where the neighbours lie ----

static int neighbourPlacement(const VTLContentTextBox& box, const std::shared_ptr<VTLConnectedTextBoxPath>& neighbourPath)
{
    // 0: none; 1: same page; 2: other page (also a neighbour that cannot be found).
    if (!neighbourPath)
        return 0;
    const VTLModelDocumentContextPtr document = box.document();
    const auto neighbour = document && document->modelManager()
                             ? std::dynamic_pointer_cast<VTLModelObject>(document->modelManager()->objectWithIdentifier(neighbourPath->modelIdentifier()))
                             : nullptr;
    if (!neighbour)
        return 2;
    const QString own = pageIdentifierOf(box.modelObjectPath());
    return !own.isEmpty() && own == pageIdentifierOf(neighbour->modelObjectPath()) ? 1 : 2;
}

bool VTLContentTextBox::hasSuccessorInOtherPage() const { return neighbourPlacement(*this, m_successorPath) == 2; }
bool VTLContentTextBox::hasPredecessorInOtherPage() const { return neighbourPlacement(*this, m_predecessorPath) == 2; }
bool VTLContentTextBox::hasSuccessorInSamePage() const { return neighbourPlacement(*this, m_successorPath) == 1; }
bool VTLContentTextBox::hasPredecessorInSamePage() const { return neighbourPlacement(*this, m_predecessorPath) == 1; }

// ---- walks ----

static void walkChain(const VTLContentTextBox& start, bool reverse, bool samePageOnly, const VTLContentTextBox::ChainBlock& block)
{
    const std::shared_ptr<VTLConnectedTextBoxPath> ownPath = connectedPathOf(&start);
    VTLContentTextBox::Ptr box;
    std::shared_ptr<VTLPage> page;
    if (!start.canBeConnected()) {
        // Such a box is its own chain, shown on whatever page is active.
        VTLContentTextBoxGetBoxAtPath(ownPath, start.document(), box, page);
        bool stop = false;
        if (box)
            block(box, page, stop);
        VTLContentTextBoxFreeConnectedBox(page);
        return;
    }
    if (!VTLContentTextBoxGetBoxAtPath(ownPath, start.document(), box, page)) {
        VTLContentTextBoxFreeConnectedBox(page);
        return;
    }
    const QString ownPage = pageIdentifierOf(ownPath);
    // A damaged file may hold a cycle; a walk never visits more boxes than it has seen distinct ones.
    QSet<QString> visited;
    for (;;) {
        bool stop = false;
        visited.insert(box->identifier());
        block(box, page, stop);
        if (stop)
            break;
        const auto next = reverse ? box->predecessorPath() : box->successorPath();
        if (!next || visited.contains(next->modelIdentifier()))
            break;
        if (samePageOnly && next->immediateModelContainerIdentifier() != ownPage)
            break;
        if (!moveToNeighbour(box, page, true, reverse))
            break;
    }
    VTLContentTextBoxFreeConnectedBox(page);
}

void VTLContentTextBox::iterateOverConnectedTextBoxesInReverse(bool reverse, const ChainBlock& block) const
{
    walkChain(*this, reverse, false, block);
}

void VTLContentTextBox::iterateOverConnectedTextBoxesInCurrentPageInReverse(bool reverse, const ChainBlock& block) const
{
    walkChain(*this, reverse, true, block);
}

VTLModelObjectPathPtr VTLContentTextBox::firstTextBoxElementPathInChain() const
{
    VTLModelObjectPathPtr first = modelObjectPath();
    iterateOverConnectedTextBoxesInReverse(true, [&](const Ptr& box, const std::shared_ptr<VTLPage>&, bool&) { first = box->modelObjectPath(); });
    return first;
}

void VTLContentTextBox::iterateOverEntireTextBoxChainWithBlock(const ChainBlock& block) const
{
    const auto document = std::dynamic_pointer_cast<VTLDocument>(this->document());
    VTLPage::setContentElementsManagerCacheEnabled(true, document);
    const VTLModelObjectPathPtr firstPath = firstTextBoxElementPathInChain();
    Ptr first;
    std::shared_ptr<VTLPage> page;
    if (firstPath && firstPath->isValidPath())
        VTLContentTextBoxGetBoxAtPath(VTLConnectedTextBoxPath::pathWithModelObjectPath(*firstPath), this->document(), first, page);
    if (first)
        first->iterateOverConnectedTextBoxesInReverse(false, block);
    VTLContentTextBoxFreeConnectedBox(page);
    VTLPage::setContentElementsManagerCacheEnabled(false, document);
}

void VTLContentTextBox::reflowTextAfterEditing()
{
    if (chainReflowHandler())
        chainReflowHandler()(*this, false);
}

void VTLContentTextBox::updateBoxTextRangesForEntireChain()
{
    if (chainReflowHandler())
        chainReflowHandler()(*this, true);
}

bool VTLContentTextBox::isDefaultTextAsset(const VTLModelObjectPtr& asset)
{
    const auto* contentAsset = dynamic_cast<const VTLContentAsset*>(asset.get());
    return contentAsset && contentAsset->isDefaultAsset();
}

// ---- undo ----

// Recorded in the stream of the box's own document: the current stream may belong to another
// open project. Nested connects of one user action land in one default action, committed by the
// stream at the end of the event-loop turn under the first label.
void VTLContentTextBox::beginChainUndo(const QString& labelKey) const
{
    const std::shared_ptr<VTLChangeStream> stream = recordingChangeStream();
    if (stream && stream->shouldRegisterUndo() && !stream->currentDefaultAction())
        stream->beginDefaultActionWithLabel(VTLLocalizedString(labelKey, QStringLiteral("UndoLocalizable")));
}

void VTLContentTextBox::pushChainUndo(const std::shared_ptr<VTLChangeActionOperation>& operation) const
{
    const std::shared_ptr<VTLChangeStream> stream = recordingChangeStream();
    if (stream && stream->shouldRegisterUndo())
        stream->appendOperationToDefaultAction(operation);
}

// ---- connecting ----

static bool chainContains(const VTLContentTextBox& box, bool reverse, const QString& identifier)
{
    bool found = false;
    box.iterateOverConnectedTextBoxesInReverse(reverse, [&](const VTLContentTextBox::Ptr& visited, const std::shared_ptr<VTLPage>&, bool& stop) {
        if (visited->identifier() == identifier)
            found = stop = true;
    });
    return found;
}

// The live instance of `box` held by its page (one reference taken on `page`).
static VTLContentTextBox::Ptr liveBox(const VTLModelObjectPtr& box, std::shared_ptr<VTLPage>& page)
{
    VTLContentTextBox::Ptr live;
    VTLContentTextBoxGetBoxAtPath(connectedPathOf(box.get()), box->document(), live, page);
    return live ? live : std::dynamic_pointer_cast<VTLContentTextBox>(box);
}

bool VTLContentTextBox::cutLinkForNewNeighbour(const VTLModelObjectPtr& neighbour, bool succeeding,
                                               std::shared_ptr<VTLConnectedTextBoxPath>& newPath, VTLModelObjectPathPtr& ownPath,
                                               VTLModelObjectPtr* oldAsset)
{
    if (neighbour && chainContains(*this, succeeding, neighbour->identifier()))
        return false;
    std::shared_ptr<VTLConnectedTextBoxPath>& link = succeeding ? m_successorPath : m_predecessorPath;
    newPath = connectedPathOf(neighbour.get());
    const std::shared_ptr<VTLConnectedTextBoxPath> oldPath = link;
    if (neighbour && !newPath)
        return false;  // a box on no page cannot be linked to
    beginChainUndo(QStringLiteral("undoConnectTextBoxes"));
    if (samePath(newPath, oldPath))
        return false;
    ownPath = modelObjectPath();
    if (ownPath) {
        auto operation = std::make_shared<VTLChangeActionConnectTextBoxesOperation>(
            *ownPath, document(),
            succeeding ? VTLChangeActionConnectTextBoxesOperation::SucceedingLink : VTLChangeActionConnectTextBoxesOperation::PrecedingLink,
            oldPath, newPath);
        operation->setTraits(2);
        pushChainUndo(operation);
    }

    Ptr old = std::static_pointer_cast<VTLContentTextBox>(shared_from_this());
    std::shared_ptr<VTLPage> oldPage;
    const bool hadNeighbour = moveToNeighbour(old, oldPage, false, !succeeding);
    link = nullptr;
    noteStoredFormChange();  // the paths are stored values set directly here
    if (hadNeighbour) {
        if (oldAsset)
            *oldAsset = old->textAssetObject();
        // The old neighbour lets go of this box on its side too.
        std::shared_ptr<VTLConnectedTextBoxPath>& backLink = succeeding ? old->m_predecessorPath : old->m_successorPath;
        if (linksTo(backLink, identifier())) {
            backLink = nullptr;
            old->noteStoredFormChange();
            if (succeeding)
                old->connectToPrecedingTextBox(nullptr);
            else
                old->connectToSucceedingTextBox(nullptr);
        }
        VTLContentTextBoxFreeConnectedBox(oldPage);
    }
    return true;
}

void VTLContentTextBox::shareTextAssetWithLaterBox(VTLContentTextBox& later)
{
    const VTLModelObjectPtr earlierAsset = textAssetObject();
    if (!earlierAsset || isDefaultTextAsset(earlierAsset)) {
        if (const VTLModelObjectPtr laterAsset = later.textAssetObject())
            assignAsset(laterAsset);
    } else {
        later.assignAsset(earlierAsset);
    }
}

void VTLContentTextBox::connectToPrecedingTextBox(const VTLModelObjectPtr& preceding, bool keepAsset)
{
    std::shared_ptr<VTLConnectedTextBoxPath> newPath;
    VTLModelObjectPathPtr ownPath;
    VTLModelObjectPtr oldAsset;
    if (!cutLinkForNewNeighbour(preceding, false, newPath, ownPath, &oldAsset))
        return;

    const bool replaying = isReplayingRecordedStep();
    if (!preceding) {
        if (keepAsset && !replaying) {
            if (oldAsset)
                assignAsset(oldAsset);
        } else if (!replaying) {
            assignDefaultAsset();
        }
        updateBoxTextRangesForEntireChain();
        return;
    }

    std::shared_ptr<VTLPage> precedingPage;
    const Ptr previous = liveBox(preceding, precedingPage);
    m_predecessorPath = newPath;
    noteStoredFormChange();
    if (previous) {
        if (!replaying)  // the recorded assignments replay on their own
            previous->shareTextAssetWithLaterBox(*this);
        if (hasPredecessorInSamePage())
            setValue(kVTLInspectorTextThreadingToPreviousPageKey, previous->value(kVTLInspectorTextThreadingToPreviousPageKey));
        if (!samePath(previous->successorPath(), ownPath)) {
            previous->connectToSucceedingTextBox(std::static_pointer_cast<VTLModelObject>(shared_from_this()));
            updateBoxTextRangesForEntireChain();
        }
        for (const QString& key : {kVTLInspectorTextBoxIDMLStylesModeKey, kVTLInspectorTextBoxIDMLStylesKey, kVTLContentElementAssetTagIdentifierKey})
            setValue(key, previous->value(key));
    }
    VTLContentTextBoxFreeConnectedBox(precedingPage);
}

void VTLContentTextBox::connectToSucceedingTextBox(const VTLModelObjectPtr& succeeding)
{
    std::shared_ptr<VTLConnectedTextBoxPath> newPath;
    VTLModelObjectPathPtr ownPath;
    if (!cutLinkForNewNeighbour(succeeding, true, newPath, ownPath, nullptr))
        return;

    if (!succeeding) {
        updateBoxTextRangesForEntireChain();
        return;
    }

    std::shared_ptr<VTLPage> succeedingPage;
    const Ptr next = liveBox(succeeding, succeedingPage);
    m_successorPath = newPath;
    noteStoredFormChange();
    if (next) {
        if (!isReplayingRecordedStep())  // the recorded assignments replay on their own
            shareTextAssetWithLaterBox(*next);
        if (hasSuccessorInSamePage())
            setValue(kVTLInspectorTextThreadingToNextPageKey, next->value(kVTLInspectorTextThreadingToNextPageKey));
        if (!samePath(next->predecessorPath(), ownPath)) {
            next->connectToPrecedingTextBox(std::static_pointer_cast<VTLModelObject>(shared_from_this()));
            updateBoxTextRangesForEntireChain();
        }
    }
    VTLContentTextBoxFreeConnectedBox(succeedingPage);
}

void VTLContentTextBox::connectBetweenPrecedingTextBox(const VTLModelObjectPtr& preceding, const VTLModelObjectPtr& succeeding)
{
    connectToPrecedingTextBox(preceding);
    connectToSucceedingTextBox(succeeding);
}

void VTLContentTextBox::connectToPrecedingTextBoxAtModelObjectPath(const VTLModelObjectPath& path)
{
    Ptr box;
    std::shared_ptr<VTLPage> page;
    if (VTLContentTextBoxGetBoxAtPath(VTLConnectedTextBoxPath::pathWithModelObjectPath(path), document(), box, page))
        connectToPrecedingTextBox(box);
    VTLContentTextBoxFreeConnectedBox(page);
}

void VTLContentTextBox::keepUnresolvedLink(const std::shared_ptr<VTLConnectedTextBoxPath>& path, bool succeeding)
{
    if (!path)
        return;
    (succeeding ? m_successorPath : m_predecessorPath) = path;
    noteStoredFormChange();
}

void VTLContentTextBox::disconnectFromConnectedTextBoxes()
{
    const std::shared_ptr<VTLConnectedTextBoxPath> predecessor = m_predecessorPath;
    const std::shared_ptr<VTLConnectedTextBoxPath> successor = m_successorPath;
    beginChainUndo(QStringLiteral("undoDisconnectTextBoxes"));
    if (const VTLModelObjectPathPtr ownPath = modelObjectPath()) {
        auto operation = std::make_shared<VTLChangeActionDisconnectTextBoxesOperation>(*ownPath, document(), predecessor, successor);
        operation->setTraits(2);
        pushChainUndo(operation);
    }
    const Ptr self = std::static_pointer_cast<VTLContentTextBox>(shared_from_this());
    Ptr previous = self, next = self;
    std::shared_ptr<VTLPage> previousPage, nextPage;
    const bool hadPrevious = moveToNeighbour(previous, previousPage, false, true);
    const bool hadNext = moveToNeighbour(next, nextPage, false, false);
    m_predecessorPath = nullptr;
    m_successorPath = nullptr;
    noteStoredFormChange();
    if (hadPrevious) {
        previous->m_successorPath = nullptr;
        previous->noteStoredFormChange();
        previous->connectToSucceedingTextBox(nullptr);
        VTLContentTextBoxFreeConnectedBox(previousPage);
    }
    if (hadNext) {
        next->m_predecessorPath = nullptr;
        next->noteStoredFormChange();
        next->connectToPrecedingTextBox(nullptr);
        VTLContentTextBoxFreeConnectedBox(nextPage);
    }
    // The head of a chain keeps the text; a box cut out of the middle shows the default.
    if (hadPrevious && !isReplayingRecordedStep())
        assignDefaultAsset();
    updateBoxTextRangesForEntireChain();
}

// ---- deletion and restoration ----

void VTLContentTextBox::modelObjectWillBeDeleted()
{
    const std::shared_ptr<VTLConnectedTextBoxPath> predecessor = m_predecessorPath;
    const std::shared_ptr<VTLConnectedTextBoxPath> successor = m_successorPath;
    const Ptr self = std::static_pointer_cast<VTLContentTextBox>(shared_from_this());
    Ptr previous = self, next = self;
    std::shared_ptr<VTLPage> previousPage, nextPage;
    const bool hadPrevious = moveToNeighbour(previous, previousPage, false, true);
    const bool hadNext = moveToNeighbour(next, nextPage, false, false);
    if (hadPrevious && hadNext)
        previous->connectToSucceedingTextBox(next);
    else if (hadPrevious)
        previous->connectToSucceedingTextBox(nullptr);
    else if (hadNext)
        next->connectToPrecedingTextBox(nullptr);
    VTLContentTextBoxFreeConnectedBox(previousPage);
    VTLContentTextBoxFreeConnectedBox(nextPage);
    // The deleted box still names its old neighbours for a later restore.
    m_predecessorPath = predecessor;
    m_successorPath = successor;
    noteStoredFormChange();
    if (const auto project = std::dynamic_pointer_cast<VTLDocument>(document()))
        if (const auto tracker = std::dynamic_pointer_cast<VTLFontTracker>(project->fontTracker()))
            tracker->removeTrackedFontsForAffectedBoxIdentifier(identifier());
    VTLContentBox::modelObjectWillBeDeleted();
}

void VTLContentTextBox::modelObjectHasBeenRestored()
{
    VTLContentBox::modelObjectHasBeenRestored();
    // The steps recorded at the deletion replay before the box is back in its page, so they find
    // no box at its path; the paths kept on the box bring its links back now. A partner that
    // cannot be found (its page is deleted too) stays named, as it was before the deletion.
    const std::shared_ptr<VTLConnectedTextBoxPath> predecessor = std::exchange(m_predecessorPath, nullptr);
    const std::shared_ptr<VTLConnectedTextBoxPath> successor = std::exchange(m_successorPath, nullptr);
    Ptr previous, next;
    std::shared_ptr<VTLPage> previousPage, nextPage;
    VTLContentTextBoxGetBoxAtPath(predecessor, document(), previous, previousPage);
    VTLContentTextBoxGetBoxAtPath(successor, document(), next, nextPage);
    if (previous)
        connectToPrecedingTextBox(previous);
    else if (predecessor && isReplayingRecordedStep())
        keepUnresolvedLink(predecessor, false);
    if (next)
        connectToSucceedingTextBox(next);
    else if (successor && isReplayingRecordedStep())
        keepUnresolvedLink(successor, true);
    VTLContentTextBoxFreeConnectedBox(previousPage);
    VTLContentTextBoxFreeConnectedBox(nextPage);
    // The deletion took the box out of font tracking; a lone box gets no re-flow from the links
    // above, so its fonts are tracked again here, or once the step has ended when its text comes
    // back only with a later operation of the same step.
    const auto self = std::static_pointer_cast<VTLContentTextBox>(shared_from_this());
    if (contentTextAsset()) {
        VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(self, nullptr);
    } else {
        VTLDispatchQueue::main().async([restored = std::weak_ptr<VTLContentTextBox>(self)] {
            if (const auto box = restored.lock(); box && box->document())
                VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(box, nullptr);
        });
    }
}
