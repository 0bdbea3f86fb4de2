#include "text/VTLContentCaptionTextBox.h"

#include "content/VTLContentElementDeclarations.h"
#include "foundation/VTLNotifications.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "text/VTLContentTextAsset.h"

#include <QCoreApplication>

const QString kVTLContentCaptionTextBoxExportedCSSClassName = QStringLiteral("VTLCaption");

namespace {

VTLContentAsset* contentAsset(const VTLModelObjectPtr& asset)
{
    return dynamic_cast<VTLContentAsset*>(asset.get());
}

} // namespace

const VTLKeyValueClass& VTLContentCaptionTextBox::staticClass()
{
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLContentCaptionTextBox"),
            &VTLContentTextBox::staticClass(),
            [] { return std::make_shared<VTLContentCaptionTextBox>(); },
            {VTLKey(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey, VTLValueType::String).stored().announced()},
            {},
        });
        VTLContentElementDeclareClass(c, {std::nullopt, [](VTLContentElementTables& tables) {
                                              tables.inspectorKeysForUndoTracking.insert(
                                                  kVTLContentSlideshowCaptionCurrentAssetIdentifierKey, true);
                                          }});
        return c;
    }();
    return cls;
}

VTLContentCaptionTextBox::VTLContentCaptionTextBox(const VTLKeyValueClass& cls) : VTLContentTextBox(cls)
{
    // Made new or read from storage alike, the caption follows exports: while one runs its editor
    // DOM must not show the per-image layouts of the release rendering.
    VTLNotificationCenter& center = VTLNotificationCenter::defaultCenter();
    m_exportStarted = center.addObserver(VTLDocumentExportStartedNotification, nullptr,
                                         [this](const VTLNotification&) { ++m_runningExports; });
    m_exportFinished = center.addObserver(VTLDocumentExportFinishedNotification, nullptr, [this](const VTLNotification&) {
        int running = m_runningExports.load();
        while (running > 0 && !m_runningExports.compare_exchange_weak(running, running - 1)) {
        }
    });
}

VTLContentCaptionTextBox::~VTLContentCaptionTextBox() = default;

VTLKeyValueObjectPtr VTLContentCaptionTextBox::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr result = VTLContentTextBox::initWithStorageDictionary(dictionary);
    if (result.get() == this)
        // Its changes are its own undo steps, not part of the image box's.
        setRefusesAutomaticUndoTrackingAsChild(true);
    return result;
}

void VTLContentCaptionTextBox::registerAsImageCaptionMaker()
{
    staticClass();
    VTLContentRegisterImageCaptionMaker([] { return VTLModelObject::create<VTLContentCaptionTextBox>(); });
}

void VTLContentCaptionTextBox::setVisible(bool visible)
{
    setValue(kVTLInspectorMetricsHiddenKey, !visible);
}

QString VTLContentCaptionTextBox::currentTextAssetIdentifier() const
{
    return value(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey).toString();
}

void VTLContentCaptionTextBox::setCurrentTextAssetIdentifier(const QString& identifier)
{
    setValue(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey, identifier.isEmpty() ? QVariant() : QVariant(identifier));
}

bool VTLContentCaptionTextBox::acceptsMultipleAssets() const
{
    return slideShow() != nullptr;
}

VTLModelObjectPtr VTLContentCaptionTextBox::textAssetObject() const
{
    VTLContentImageCaptionOwner* owner = slideShow();
    if (!owner)
        return VTLContentTextBox::textAssetObject();
    if (const QString current = currentTextAssetIdentifier(); !current.isEmpty())
        if (VTLModelObjectPtr asset = resolveAssetIdentifier(current))
            return asset;
    if (VTLModelObjectPtr asset = anyAssignedAsset())
        return asset;
    // Neither a paste nor a release rendering changes the caption's texts on its own, nor does a
    // read while the caption is outside its project (a deleted slideshow being restored: nothing
    // resolves before it is back, and its saved texts come back with it) or while an undo or redo
    // runs (its own operations bring back the texts the step had).
    if (m_pasting || m_renderingRelease || !hasDocument() || isReplayingRecordedStep())
        return nullptr;
    // A slideshow caption always shows a text: an image without one gets the default text.
    auto* self = const_cast<VTLContentCaptionTextBox*>(this);
    self->assignAsset(defaultAsset(), kVTLContentElementInsertionAfterIndex, {{kVTLContentElementAssignAssetOptionNotify, false}});
    const QString last = lastAssignedAssetIdentifier();
    if (last.isEmpty())
        return nullptr;
    owner->updateTextAssetIdForCurrentImageId(last);
    return resolveAssetIdentifier(last);
}

void VTLContentCaptionTextBox::assignAsset(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options)
{
    const VTLContentAsset* content = contentAsset(asset);
    if (!asset || (hasAsset(asset) && !(content && content->isDefaultAsset())))
        return;
    VTLContentImageCaptionOwner* owner = slideShow();
    // A replayed step brings back the texts and the slideshow's mapping by their own operations;
    // the caption then only shows what the mapping gives its current image.
    if (owner && isReplayingRecordedStep()) {
        // Images without a text of their own share the default text: each has its entry, and a
        // replayed step brings its entry back beside the others (the list never collapses).
        if (m_restoredAssetIdentifiers.removeOne(asset->identifier()))
            return;
        QVariantMap o = options;
        o.insert(kVTLContentElementAssignAssetOptionAllowMultipleDefaultAssets, acceptsMultipleAssets());
        VTLContentTextBox::assignAsset(asset, index, o);
        showTextOfCurrentImage();
        return;
    }
    if (!m_pasting && owner) {
        // The current image never keeps two texts.
        const QString mapped = owner->slideShowAssetIdToTextBoxAssetIdMapping().value(owner->slideShowCurrentImageIdentifier()).toString();
        // Removed from this box alone: the text box's removal would refill an empty box with the
        // default text, which would then stay behind unmapped.
        if (!mapped.isEmpty() && mapped != asset->identifier())
            if (const VTLModelObjectPtr old = assetForIdentifier(mapped))
                unassignAssetNoChainPropagation(old);
    }
    QVariantMap o = options;
    o.insert(kVTLContentElementAssignAssetOptionAllowMultipleDefaultAssets, acceptsMultipleAssets());
    VTLContentTextBox::assignAsset(asset, index, o);
    if (!m_pasting && owner && o.value(kVTLContentElementAssignAssetOptionNotify, true).toBool())
        owner->updateTextAssetIdForCurrentImageId(lastAssignedAssetIdentifier());
}

void VTLContentCaptionTextBox::unassignAsset(const VTLModelObjectPtr& asset, bool notify)
{
    if (!asset)
        return;
    setValue(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey, QVariant());
    if (slideShow() && isReplayingRecordedStep()) {
        // The step's own operations bring back the texts it had: no default text refills the
        // caption in between (it would stay as an entry no image maps to).
        unassignAssetNoChainPropagation(asset);
        showTextOfCurrentImage();
        return;
    }
    VTLContentTextBox::unassignAsset(asset, notify);
    if (isReplayingRecordedStep())
        showTextOfCurrentImage();
}

void VTLContentCaptionTextBox::showTextOfCurrentImage()
{
    VTLContentImageCaptionOwner* owner = slideShow();
    if (!owner)
        return;
    const QString mapped = owner->slideShowAssetIdToTextBoxAssetIdMapping().value(owner->slideShowCurrentImageIdentifier()).toString();
    if (!mapped.isEmpty() && hasAssetWithIdentifier(mapped))
        setCurrentTextAssetIdentifier(mapped);
}

void VTLContentCaptionTextBox::markAssetsKeptWhenUnreferenced() const
{
    for (const VTLModelObjectPtr& asset : assignedAssets())
        if (VTLContentAsset* content = contentAsset(asset))
            content->setDeleteWhenUnreferenced(false);
}

void VTLContentCaptionTextBox::reshow()
{
    if (!visible())
        return;
    setVisible(false);
    setVisible(true);
}

void VTLContentCaptionTextBox::modelObjectHasBeenRestored()
{
    VTLContentTextBox::modelObjectHasBeenRestored();
    if (isReplayingRecordedStep()) {
        m_restoredAssetIdentifiers = assignedAssetIdentifiers();
        std::weak_ptr<VTLContentCaptionTextBox> weak = std::static_pointer_cast<VTLContentCaptionTextBox>(shared_from_this());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [weak] {
                if (const auto self = weak.lock())
                    self->m_restoredAssetIdentifiers.clear();
            },
            Qt::QueuedConnection);
    }
    markAssetsKeptWhenUnreferenced();
    reshow();
}

void VTLContentCaptionTextBox::prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                              const VTLModelDocumentContextPtr& document)
{
    m_pasting = true;
    m_pastedAssetIdentifiers = assignedAssetIdentifiers();
    VTLContentTextBox::prepareForPastingIntoContainer(container, topLevel, document);
    markAssetsKeptWhenUnreferenced();
}

void VTLContentCaptionTextBox::finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                          const VTLModelDocumentContextPtr& document)
{
    VTLContentTextBox::finishPastingIntoContainer(container, topLevel, document);
    if (VTLModelObjectsPBoardContext::currentContextForDocument(document.get())) {
        // As many texts as were copied; stop when the library gives no further default text.
        while (assignedAssetIdentifiers().size() < m_pastedAssetIdentifiers.size()) {
            const qsizetype before = assignedAssetIdentifiers().size();
            VTLContentTextBox::assignAsset(defaultAsset(), kVTLContentElementInsertionAfterIndex,
                                           {{kVTLContentElementAssignAssetOptionAllowMultipleDefaultAssets, true}});
            if (assignedAssetIdentifiers().size() == before)
                break;
        }
        // Each image shows the pasted text at the position its copied text had.
        if (VTLContentImageCaptionOwner* owner = slideShow()) {
            const QStringList assigned = assignedAssetIdentifiers();
            const QVariantMap mapping = owner->slideShowAssetIdToTextBoxAssetIdMapping();
            for (auto it = mapping.cbegin(); it != mapping.cend(); ++it) {
                const qsizetype position = m_pastedAssetIdentifiers.indexOf(it.value().toString());
                if (position >= 0 && position < assigned.size())
                    owner->mapImageId(it.key(), assigned.at(position));
            }
        }
    }
    reshow();
    m_pastedAssetIdentifiers.clear();
    m_pasting = false;
}
