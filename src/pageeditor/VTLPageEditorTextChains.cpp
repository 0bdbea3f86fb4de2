// Text box chains built and broken by hand: mark one text box, connect another after it (also on
// another page of the same project), disconnect a box from its chain. The mark is the marked box's
// path on the project's private pasteboard, so it outlives a change of the edited page.
#include "pageeditor/VTLPageEditorController.h"

#include "pageeditor/VTLPageEditorRecordedValue.h"

#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLDocument.h"
#include "model/VTLModelObjectPath.h"
#include "platform/VTLPasteboard.h"
#include "text/VTLContentTextBox.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

const QString kVTLTextChainPathKey = QStringLiteral("identifierPath");

// The path stored in a mark; nullptr unless it is a non-empty list of non-empty identifiers.
VTLModelObjectPathPtr textChainPathFromMark(const QJsonValue& mark)
{
    const QJsonValue list = mark.toObject().value(kVTLTextChainPathKey);
    if (!list.isArray() || list.toArray().isEmpty())
        return nullptr;
    QStringList identifiers;
    for (const QJsonValue& identifier : list.toArray()) {
        if (!identifier.isString() || identifier.toString().isEmpty())
            return nullptr;
        identifiers << identifier.toString();
    }
    return VTLModelObjectPath::pathWithIdentifiers(identifiers);
}

} // namespace

void VTLPageEditorController::markTextboxForConnection()
{
    if (m_selections.size() != 1)
        return;
    const VTLModelObjectPtr model = modelObjectWithIdentifier(m_selections.front().identifier);
    const std::shared_ptr<VTLDocument> document = currentDocument();
    if (!dynamic_cast<VTLContentTextBox*>(model.get()) || !document || !document->pasteBoard())
        return;
    const VTLModelObjectPathPtr path = model->modelObjectPath();
    if (!path || !path->isValidPath())
        return;
    QJsonObject mark;
    mark.insert(QStringLiteral("___objc_cls_name"), QStringLiteral("VTLModelObjectPath"));
    mark.insert(kVTLTextChainPathKey, QJsonArray::fromStringList(path->identifierPath()));
    const VTLPasteboardPtr pasteboard = document->pasteBoard();
    pasteboard->declareTypes({kVTLPasteboardTextBoxConnectingPBoardType});
    pasteboard->setPropertyList(mark, kVTLPasteboardTextBoxConnectingPBoardType);
}

void VTLPageEditorController::connectTextboxToPreviouslyMarkedBox()
{
    const std::shared_ptr<VTLDocument> document = currentDocument();
    if (m_selections.size() != 1 || !document || !document->pasteBoard())
        return;
    const VTLPasteboardPtr pasteboard = document->pasteBoard();
    const VTLModelObjectPathPtr path =
        textChainPathFromMark(pasteboard->propertyListForType(kVTLPasteboardTextBoxConnectingPBoardType));
    auto* box = dynamic_cast<VTLContentTextBox*>(modelObjectWithIdentifier(m_selections.front().identifier).get());
    if (!path || !box)
        return;
    box->connectToPrecedingTextBoxAtModelObjectPath(*path);
    pasteboard->clearContents();
}

void VTLPageEditorController::disconnectTextboxFromConnectedBoxes()
{
    if (m_selections.size() != 1)
        return;
    const VTLModelObjectPtr model = modelObjectWithIdentifier(m_selections.front().identifier);
    auto* box = dynamic_cast<VTLContentTextBox*>(model.get());
    if (!box)
        return;
    const bool previous = box->value(kVTLInspectorTextThreadingToPreviousPageKey).toBool();
    const bool next = box->value(kVTLInspectorTextThreadingToNextPageKey).toBool();
    const auto setFlags = [](VTLContentTextBox* each, bool toPrevious, bool toNext) {
        VTLPageEditorSetRecordedValue(each, kVTLInspectorTextThreadingToPreviousPageKey, toPrevious,
                                      QStringLiteral("undoDisconnectTextBox"));
        VTLPageEditorSetRecordedValue(each, kVTLInspectorTextThreadingToNextPageKey, toNext,
                                      QStringLiteral("undoDisconnectTextBox"));
    };
    // The box before it on this page: the end of the chain left behind.
    VTLContentTextBox::Ptr remainingEnd;
    box->iterateOverConnectedTextBoxesInCurrentPageInReverse(
        true, [&](const VTLContentTextBox::Ptr& each, const std::shared_ptr<VTLPage>&, bool& stop) {
            if (each.get() != box) {
                remainingEnd = each;
                stop = true;
            }
        });
    if (previous || next) {
        // The part of the chain left behind on this page takes over the box's links to other pages.
        box->iterateOverConnectedTextBoxesInCurrentPageInReverse(
            true, [&](const VTLContentTextBox::Ptr& each, const std::shared_ptr<VTLPage>&, bool&) {
                if (each.get() == box)
                    setFlags(each.get(), false, false);
                else
                    setFlags(each.get(), previous, next);
            });
    }
    box->connectToPrecedingTextBox(nullptr);
    box->iterateOverConnectedTextBoxesInCurrentPageInReverse(
        false, [&](const VTLContentTextBox::Ptr& each, const std::shared_ptr<VTLPage>&, bool&) {
            setFlags(each.get(), false, false);
        });
    box->connectToSucceedingTextBox(nullptr);
    // The flag alone links nothing while the chain's end still had the box after it on this page:
    // set again on the new end, it links the chain left behind to the next page's text.
    if (next && remainingEnd && !remainingEnd->successorPath())
        VTLPageEditorSetRecordedValue(remainingEnd.get(), kVTLInspectorTextThreadingToNextPageKey, true,
                                      QStringLiteral("undoDisconnectTextBox"));
}
