/*
 * Replays the linking of text boxes and the removal of a box from its chain. Both operations store
 * the neighbours as paths and pass them to linkSide, which finds the box in the document and
 * links, unlinks or keeps the path on one side. A link operation handles a single side and picks
 * the path for redo or undo; a disconnect operation restores both sides on undo. Targets that are
 * not text boxes are left alone.
 */
#include "model/VTLChangeActionConnectTextBoxesOperation.h"

#include "model/VTLChangeActionServices.h"

namespace {

// Links one side of the box to the box at the path; without a path that side is unlinked. A path
// that does not resolve is kept on that side as it was recorded.
void linkSide(VTLChangeActionTextBox& box, const std::shared_ptr<VTLConnectedTextBoxPath>& path,
              const VTLModelDocumentContextPtr& document, bool succeeding)
{
    const auto link = [&box, succeeding](const VTLModelObjectPtr& other) {
        if (succeeding)
            box.connectToSucceedingTextBox(other);
        else
            box.connectToPrecedingTextBox(other);
    };
    // A null path is a recorded state, "no neighbour on this side", and differs from a path that
    // finds no box: the first clears the side, the second goes to keepUnresolvedLink.
    if (!path) {
        link(nullptr);
        return;
    }
    if (VTLModelObjectPtr other = path->loadReferencedModelInDocument(document)) {
        link(other);
        // Each successful load is paired with an unload, made only after the link because linking
        // needs the loaded box.
        path->unloadReferencedModel(other);
    } else {
        box.keepUnresolvedLink(path, succeeding);
    }
}

} // namespace

VTLChangeActionConnectTextBoxesOperation::VTLChangeActionConnectTextBoxesOperation(
    const VTLModelObjectPath& boxPath, const VTLModelDocumentContextPtr& document, quint64 type,
    const std::shared_ptr<VTLConnectedTextBoxPath>& previousConnectedPath,
    const std::shared_ptr<VTLConnectedTextBoxPath>& nextConnectedPath)
    : VTLChangeActionOperation(boxPath, document),
      m_previousConnectedPath(previousConnectedPath),
      m_nextConnectedPath(nextConnectedPath),
      m_type(type)
{
}

void VTLChangeActionConnectTextBoxesOperation::executeForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    connectTextBox(target, m_nextConnectedPath, m_type);
}

void VTLChangeActionConnectTextBoxesOperation::executeReverseForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    connectTextBox(target, m_previousConnectedPath, m_type);
}

void VTLChangeActionConnectTextBoxesOperation::connectTextBox(const VTLModelObjectPtr& target,
                                                              const std::shared_ptr<VTLConnectedTextBoxPath>& path,
                                                              quint64 type)
{
    if (auto* box = dynamic_cast<VTLChangeActionTextBox*>(target.get()))
        linkSide(*box, path, document(), type != PrecedingLink);
    // The flag follows the type alone: a succeeding link sets it on redo and undo alike, even when
    // the path is null and the side gets unlinked.
    m_wasPredecessor = type == SucceedingLink;
}

VTLModelObjectPathPtr VTLChangeActionConnectTextBoxesOperation::affectedModelObjectPathAfterExecution() const
{
    return m_wasPredecessor ? objectPath() : nullptr;
}

VTLChangeActionDisconnectTextBoxesOperation::VTLChangeActionDisconnectTextBoxesOperation(
    const VTLModelObjectPath& boxPath, const VTLModelDocumentContextPtr& document,
    const std::shared_ptr<VTLConnectedTextBoxPath>& previousPredecessorPath,
    const std::shared_ptr<VTLConnectedTextBoxPath>& previousSuccessorPath)
    : VTLChangeActionOperation(boxPath, document),
      m_previousPredecessorPath(previousPredecessorPath),
      m_previousSuccessorPath(previousSuccessorPath)
{
}

void VTLChangeActionDisconnectTextBoxesOperation::executeForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    // Redo needs no paths, since the box itself drops its neighbours.
    if (auto* box = dynamic_cast<VTLChangeActionTextBox*>(target.get()))
        box->disconnectFromConnectedTextBoxes();
}

void VTLChangeActionDisconnectTextBoxesOperation::executeReverseForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    auto* box = dynamic_cast<VTLChangeActionTextBox*>(target.get());
    if (!box)
        return;
    // The sides are restored one by one. For B taken out from between A and C, B is linked back to
    // A and then to C; if B was first in its chain, the predecessor path is null, that side is
    // cleared and only C is linked.
    linkSide(*box, m_previousPredecessorPath, document(), false);
    linkSide(*box, m_previousSuccessorPath, document(), true);
}
