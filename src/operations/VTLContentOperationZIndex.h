// VTLContentOperationZIndex: changes the stacking order of the selected boxes of a page (bring to
// front, send to back, move forward, send backward). It orders the page's typed boxes by their
// computed CSS z-index, moves the selected ones within that order (selected boxes never pass one
// another) and renumbers every box: its "zIndex" becomes its position in the new order, from 0.
// All renumberings form one undo step labelled by the action; a box the user did not select is
// marked secondary (trait bit 1).
//
// z-indexes are whole numbers throughout. DOM boxes without a model (a stale element, a passive
// box drawn for another one) are ordered with the others but neither written nor recorded.
//
// Main thread only.
#pragma once

#include "operations/VTLContentOperation.h"
#include "web/VTLDOMObject.h"

class VTLContentOperationZIndex : public VTLContentOperation
{
public:
    enum Action : qint32 { BringToFront = 0, SendToBack = 1, MoveForward = 2, SendBackward = 3 };

    explicit VTLContentOperationZIndex(const QString& identifier = {}, const QVariantMap& properties = {});

    void begin() override;
    void applyZIndexAction(qint32 action);
    void finish(bool success) override;

    // Identifier -> the z-index it is to receive.
    QHash<QString, qint64> elementLayers() const { return m_elementLayers; }

    static bool canSendElementForward(const VTLDOMElement& element, const VTLDOMDocument& document);
    static bool canSendElementBackwards(const VTLDOMElement& element, const VTLDOMDocument& document);
    // The undo label of an action; empty for another value.
    static QString labelForAction(qint32 action);

private:
    void recordAction(qint32 action, const QStringList& zSortedIdentifiers);

    QHash<QString, VTLDOMElement> m_targetElements;
    QHash<QString, qint64> m_elementLayers;
};
