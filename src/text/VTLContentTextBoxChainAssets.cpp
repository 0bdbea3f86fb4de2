// One text asset for a whole chain: assigning or removing an asset on one box moves every box of
// its chain, the IDML style groups the box keeps survive a stripping assignment, and a pasted box
// gets its links back to the copies of its neighbours.
#include "text/VTLContentTextBox.h"

#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "model/VTLDocument.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextChainFonts.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"

void VTLContentTextBox::assignAssetNoChainPropagation(const VTLModelObjectPtr& asset)
{
    if (asset && !hasAsset(asset))
        VTLContentBox::assignAsset(asset, 0, {{kVTLContentElementAssignAssetOptionNotify, false}});
}

void VTLContentTextBox::unassignAssetNoChainPropagation(const VTLModelObjectPtr& asset)
{
    if (asset && hasAsset(asset))
        VTLContentBox::unassignAsset(asset, false);
}

namespace {

// The placeholder text asks for a layout even when the assignment is quiet: its text is made to
// fill the boxes it is shown in.
bool VTLContentTextBoxAssetIsPlaceholderText(const VTLModelObjectPtr& asset)
{
    static const VTLKeyValueClass* const placeholder = VTLKeyValueClass::named(QStringLiteral("VTLLoremIpsumTextAsset"));
    return asset && placeholder && asset->keyValueClass().isSubclassOf(placeholder);
}

} // namespace

bool VTLContentTextBox::spreadAssetOverChain(const VTLModelObjectPtr& asset)
{
    bool changed = false;
    iterateOverEntireTextBoxChainWithBlock([&](const Ptr& box, const std::shared_ptr<VTLPage>&, bool&) {
        if (box.get() == this || box->hasAsset(asset))
            return;
        if (const VTLModelObjectPtr current = box->textAssetObject())
            box->unassignAssetNoChainPropagation(current);
        box->assignAssetNoChainPropagation(asset);
        changed = true;
    });
    return changed;
}

QStringList VTLContentTextBox::formatKeysForIDMLAssignmentStyle(quint64 group)
{
    switch (group) {
    case 0:
        return {QStringLiteral("fFontFace"), QStringLiteral("fTempFontFaceUnrelatedToBox"), QStringLiteral("fTempFontInheritsBoxTraits"),
                QStringLiteral("fTempMissingErrorFont")};
    case 1:
        return {QStringLiteral("fFontSize")};
    case 2:
        return {QStringLiteral("fColor")};
    case 3:
        return {QStringLiteral("fFontWeight"), QStringLiteral("fFontStyle")};
    case 4:
        return {QStringLiteral("fLineHeight"), QStringLiteral("fMarginTop"), QStringLiteral("fMarginBottom")};
    default:
        return {};
    }
}

QStringList VTLContentTextBox::listOfFormatKeysOfIDMLAssignmentStyles()
{
    QStringList keys;
    for (quint64 group = 0; group < 5; ++group)
        keys += formatKeysForIDMLAssignmentStyle(group);
    return keys;
}

VTLModelObjectPtr VTLContentTextBox::assetStrippedOfIDMLFormats(const VTLModelObjectPtr& asset) const
{
    VTLContentTextAsset* text = VTLContentTextAssetFromObject(asset);
    if (!text || !text->textFormatList())
        return asset;
    QStringList stripped = listOfFormatKeysOfIDMLAssignmentStyles();
    if (value(kVTLInspectorTextBoxIDMLStylesModeKey).toBool()) {
        const quint64 mask = value(kVTLInspectorTextBoxIDMLStylesKey).toULongLong();
        for (quint64 group = 0; group < 5; ++group)
            if (mask & (quint64(1) << group))
                for (const QString& key : formatKeysForIDMLAssignmentStyle(group))
                    stripped.removeAll(key);
    }
    // Runs are shared between lists: strip on a new list, never on the asset's own runs.
    const VTLContentTextFormatListPtr list = VTLModelObject::create<VTLContentTextFormatList>();
    for (const VTLContentTextFormatPtr& format : text->textFormatList()->formats())
        list->insertFormat(format);
    for (const VTLContentTextFormatPtr& format : list->formats())
        for (const QString& key : stripped)
            if (format->formatAttributes().contains(key))
                list->stripFormat(VTLContentTextFormat::createFast(format->startIdx(), format->endIdx(), {{key, format->formatAttributes().value(key)}}),
                                  true);
    const VTLModelObjectPtr updated = text->assetByUpdatingValue(VTLVariantFromObject(list), kVTLAssetTextFormatListKey);
    return updated ? updated : asset;
}

void VTLContentTextBox::assignAsset(const VTLModelObjectPtr& givenAsset, qint64 index, const QVariantMap& options)
{
    if (!givenAsset || !acceptsAsset(givenAsset))
        return;
    const bool notify = options.value(kVTLContentElementAssignAssetOptionNotify, true).toBool();
    // While the box is edited, the editor lays its text out itself.
    const bool laysOut = (notify || VTLContentTextBoxAssetIsPlaceholderText(givenAsset)) && !editingOperation();
    const bool replaying = isReplayingRecordedStep();
    if (!options.value(kVTLContentElementAssignAssetOptionAllowMultipleDefaultAssets).toBool() && hasAsset(givenAsset)) {
        if (!replaying && spreadAssetOverChain(givenAsset) && laysOut)
            updateBoxTextRangesForEntireChain();
        return;
    }
    VTLModelObjectPtr asset = givenAsset;
    if (notify) {
        if (options.value(kVTLContentElementAssignAssetOptionShouldStripFormats).toBool())
            asset = assetStrippedOfIDMLFormats(asset);
        if (!replaying)
            spreadAssetOverChain(asset);
    }
    VTLContentBox::assignAsset(asset, index, options);
    if (laysOut)
        updateBoxTextRangesForEntireChain();
}

void VTLContentTextBox::assignTextAsset(const VTLModelObjectPtr& asset)
{
    assignAsset(asset);
    // A replayed text step gives its asset to the whole chain: the edit recorded no assignment of
    // the other boxes (typing into the placeholder gives every box of the chain a new text).
    if (asset && hasAsset(asset) && isReplayingRecordedStep() && spreadAssetOverChain(asset) && !editingOperation())
        updateBoxTextRangesForEntireChain();
}

void VTLContentTextBox::unassignAsset(const VTLModelObjectPtr& asset, bool notify)
{
    const auto document = std::dynamic_pointer_cast<VTLDocument>(this->document());
    VTLPage::setContentElementsManagerCacheEnabled(true, document);
    if (!isReplayingRecordedStep()) {
        iterateOverEntireTextBoxChainWithBlock([&](const Ptr& box, const std::shared_ptr<VTLPage>&, bool&) {
            if (box.get() != this)
                box->unassignAssetNoChainPropagation(asset);
        });
    }
    VTLContentBox::unassignAsset(asset, notify);
    if (!editingOperation())
        updateBoxTextRangesForEntireChain();
    if (!hasAnyAsset())
        assignDefaultAssetForDocument(this->document(), {{kVTLContentElementAssignAssetOptionNotify, notify}});
    VTLPage::setContentElementsManagerCacheEnabled(false, document);
}

bool VTLContentTextBox::shouldSerializeAssetDuringPasteboardSerialization(const VTLModelObjectPtr& asset) const
{
    return asset && !isDefaultTextAsset(asset);
}

quint64 VTLContentTextBox::assetBehaviorWhenCopying() const
{
    const bool chained = m_predecessorPath || m_successorPath || m_parkedPredecessorPath || m_parkedSuccessorPath;
    return chained ? 36 : 34;
}

void VTLContentTextBox::prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                       const VTLModelDocumentContextPtr& document)
{
    m_parkedPredecessorPath = m_predecessorPath;
    m_parkedSuccessorPath = m_successorPath;
    m_predecessorPath = nullptr;
    m_successorPath = nullptr;
    noteStoredFormChange();
    VTLContentBox::prepareForPastingIntoContainer(container, topLevel, document);
}

void VTLContentTextBox::finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                   const VTLModelDocumentContextPtr& document)
{
    VTLContentBox::finishPastingIntoContainer(container, topLevel, document);
    finishPastingChainLinks(document);
    // The pasted text brings its fonts: "fonts.json" and the exported web fonts must know them.
    VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(std::static_pointer_cast<VTLContentTextBox>(shared_from_this()),
                                                                       nullptr);
}

void VTLContentTextBox::finishPastingChainLinks(const VTLModelDocumentContextPtr& document)
{
    const auto context = VTLModelObjectsPBoardContext::currentContextForDocument(document.get());
    if (!context)
        return;  // the parked links stay: the box still counts as chained when copied on
    bool lost = false;
    // The copy of a neighbour that was pasted too, when it lies on a page.
    auto pastedNeighbour = [&](const std::shared_ptr<VTLConnectedTextBoxPath>& parked) -> VTLModelObjectPtr {
        const auto neighbour = std::dynamic_pointer_cast<VTLContentElement>(context->objectForIdentifier(parked->modelIdentifier()));
        if (neighbour && neighbour->contentElementContainer())
            return neighbour;
        lost = true;
        return nullptr;
    };
    if (const auto parked = std::exchange(m_parkedPredecessorPath, nullptr))
        if (const VTLModelObjectPtr neighbour = pastedNeighbour(parked))
            connectToPrecedingTextBox(neighbour, false);
    if (const auto parked = std::exchange(m_parkedSuccessorPath, nullptr))
        if (const VTLModelObjectPtr neighbour = pastedNeighbour(parked))
            connectToSucceedingTextBox(neighbour);
    if (lost)
        updateBoxTextRangesForEntireChain();
}
