// Text-box links: the linking of a box to its preceding (type 0) or succeeding (type 1) box, and
// the removal of a box from its chain, kept as the paths of the neighbouring boxes. Paths that no
// longer resolve leave that link unchanged.
#pragma once

#include "model/VTLChangeAction.h"

// One operation covers one side of one box: the type picks the side, and the two paths give the
// neighbour on that side before and after the change. Redo and undo share connectTextBox and
// differ only in the path they hand it.
class VTLChangeActionConnectTextBoxesOperation : public VTLChangeActionOperation
{
public:
    enum Type : quint64 { PrecedingLink = 0, SucceedingLink = 1 };

    VTLChangeActionConnectTextBoxesOperation(const VTLModelObjectPath& boxPath, const VTLModelDocumentContextPtr& document,
                                             quint64 type, const std::shared_ptr<VTLConnectedTextBoxPath>& previousConnectedPath,
                                             const std::shared_ptr<VTLConnectedTextBoxPath>& nextConnectedPath);

    QString operationClassName() const override { return QStringLiteral("VTLChangeActionConnectTextBoxesOperation"); }
    void executeForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;
    void executeReverseForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;
    // The box, when it received a successor; none otherwise.
    VTLModelObjectPathPtr affectedModelObjectPathAfterExecution() const override;

    quint64 type() const { return m_type; }
    // Meaningful only after a redo or undo has run.
    bool wasPredecessor() const { return m_wasPredecessor; }
    std::shared_ptr<VTLConnectedTextBoxPath> previousConnectedPath() const { return m_previousConnectedPath; }
    std::shared_ptr<VTLConnectedTextBoxPath> nextConnectedPath() const { return m_nextConnectedPath; }

private:
    // Links the side given by the type to the box at the path, or clears it for a null path, and
    // then updates m_wasPredecessor.
    void connectTextBox(const VTLModelObjectPtr& box, const std::shared_ptr<VTLConnectedTextBoxPath>& path, quint64 type);

    // Stays false until the first run, so affectedModelObjectPathAfterExecution gives null before
    // that.
    bool m_wasPredecessor = false;
    // Null when the side had no neighbour before the change; undo then unlinks it.
    std::shared_ptr<VTLConnectedTextBoxPath> m_previousConnectedPath;
    // Null when the change itself removed the link; redo then unlinks the side.
    std::shared_ptr<VTLConnectedTextBoxPath> m_nextConnectedPath;
    quint64 m_type = PrecedingLink;
};

// Redo detaches the box from both sides in one call, so the stored paths serve undo alone. They
// have to be taken before the box is disconnected, as the operation does not read them from the
// box.
class VTLChangeActionDisconnectTextBoxesOperation : public VTLChangeActionOperation
{
public:
    VTLChangeActionDisconnectTextBoxesOperation(const VTLModelObjectPath& boxPath, const VTLModelDocumentContextPtr& document,
                                                const std::shared_ptr<VTLConnectedTextBoxPath>& previousPredecessorPath,
                                                const std::shared_ptr<VTLConnectedTextBoxPath>& previousSuccessorPath);

    QString operationClassName() const override { return QStringLiteral("VTLChangeActionDisconnectTextBoxesOperation"); }
    void executeForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;
    void executeReverseForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;

    std::shared_ptr<VTLConnectedTextBoxPath> previousPredecessorPath() const { return m_previousPredecessorPath; }
    std::shared_ptr<VTLConnectedTextBoxPath> previousSuccessorPath() const { return m_previousSuccessorPath; }

private:
    // Null for a box that had no predecessor; undo then clears that side and still restores the
    // other.
    std::shared_ptr<VTLConnectedTextBoxPath> m_previousPredecessorPath;
    std::shared_ptr<VTLConnectedTextBoxPath> m_previousSuccessorPath;
};
