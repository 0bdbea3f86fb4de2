// VTLContentSlideShowBox: an image box that holds several image assets and shows one of them, the
// current image ("slideShowCurrentImageIdentifier"). For every image it keeps a viewport record
// (content/VTLContentImageViewport.h: inline and full-screen viewport and scale) in
// "slideShowImageViewports", and the caption text asset shown with it in
// "slideShowAssetIdToTextBoxAssetIdMapping"; its caption holds one text asset per image.
//
// The image box's live keys ("propertiesImageInlineViewport", "propertiesFullscreenViewport",
// "scale") describe the current image only and are not stored; switching images stores the old
// image's live values into its record and applies the new image's record (an image seen for the
// first time gets the image box's default viewport, stored at once). Removing the current image
// makes its neighbour in "assignedAssetIdentifiers" current (the next, else the previous).
//
// The box owns one passive box, the indicator (content/VTLContentIndicatorBox.h), put after it in
// its page's elements while it holds a real image; it is never stored and is made again on
// reading. Asset-assignment undo records the record of the image assigned or unassigned through
// the virtual key "assetAssignmentUndoViewports" (set, it merges the records it holds into the
// table), and a mapping change the entries that changed through the virtual key
// "slideShowImageTextMappingEntries" (set, it merges them; a null text removes the entry), so that
// every step stays small however many images the box holds. Stored under model version "1.0.1"; older dictionaries lose
// "boundContentElementIdentifiers", keep a stored caption child and get a new slideshow's other
// children.
//
// The box observes "vtlAssetCollectionDidUpdateLastImportedIdentifiersNotification" on the default
// centre from creation (and from the undo of its deletion) until it is deleted or destroyed.
//
// Main thread only.
#pragma once

#include "model/VTLInspectorKeys.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentImageCaption.h"
#include "content/VTLContentImageViewport.h"
#include "platform/VTLNotificationCenter.h"

#include <QMap>
#include <QPointer>
#include <optional>

class VTLContentIndicatorBox;

// One row of the inspector's slideshow image list: an image and its caption text (either may be
// missing).
struct VTLImageTextAssetContainer
{
    VTLModelObjectPtr imageAsset;
    VTLModelObjectPtr textAsset;
};

extern const QString kVTLContentSlideShowBoxCurrentImageIdentifierKey;      // "slideShowCurrentImageIdentifier"
extern const QString kVTLContentSlideShowBoxImageViewportsKey;              // "slideShowImageViewports"
extern const QString kVTLContentSlideShowBoxAssetsImageTextMappingKey;      // "slideShowAssetIdToTextBoxAssetIdMapping"
extern const QString kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey; // "assetAssignmentUndoViewports"
extern const QString kVTLContentSlideShowBoxImageTextMappingEntriesKey;     // "slideShowImageTextMappingEntries"
extern const QString kVTLContentSlideShowBoxIndicatorBoxName;               // "indicatorBox"

class VTLContentSlideShowBox : public VTLContentImageBox, public VTLContentImageCaptionOwner
{
public:
    using Ptr = std::shared_ptr<VTLContentSlideShowBox>;
    using ViewportTable = QMap<QString, VTLContentImageViewport>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentSlideShowBox(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentSlideShowBox() override;

    QString readableClassName() const override { return QStringLiteral("Slideshow Box"); }
    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    QString currentExpectedModelVersion() const override { return QStringLiteral("1.0.1"); }
    std::optional<QJsonObject> migrateStorageDictionary(const QJsonObject& dictionary, const QString& fromVersion,
                                                        const QString& toVersion) override;

    // A new slideshow made from an image box through its pasteboard form: its assets, caption
    // (its text mapped to the first image) and its viewports and scale as the first image's
    // record. nullptr when the image box gives no pasteboard form.
    static Ptr slideShowWithContentImageBox(const VTLContentImageBox::Ptr& imageBox);

    // ---- passive box ----
    bool shouldGeneratePassiveBoxesWhenDecoded() const override { return true; }
    bool shouldHavePassiveBoxes() const override { return true; }
    QMap<QString, VTLModelObjectPtr> passiveBoxes() const override { return m_passiveBoxes; }
    // The indicator, when the box holds a real image; it replaces an earlier one.
    QList<VTLKeyValueObjectPtr> generatePassiveBoxes() const override;
    // Adds the indicator after the box in its page's elements or removes it, after the images.
    void refreshIndicatorBox();
    std::shared_ptr<VTLContentIndicatorBox> indicatorBox() const;

    // ---- current image ----
    QString slideShowCurrentImageIdentifier() const override { return m_currentImageIdentifier; }
    // Plain setter (neither recorded nor announced); see the .cpp for the steps.
    void setSlideShowCurrentImageIdentifier(const QString& identifier);
    // Move by key-value coding (recorded and announced), wrapping; nothing without images.
    void nextImage();
    void previousImage();
    VTLModelObjectPtr imageAsset() const override;

    QRectF viewportForAssetIdentifier(const QString& identifier) const override;
    QRectF fullscreenViewportForAssetIdentifier(const QString& identifier) const override;
    QSizeF workingImageSizeForAssetIdentifier(const QString& identifier) const override;
    QSizeF originalImageSizeForAssetIdentifier(const QString& identifier) const override;
    QUrl workingImageURLForAssetIdentifier(const QString& identifier) const override;
    QUrl originalImageURLForAssetIdentifier(const QString& identifier) const override;

    ViewportTable slideShowImageViewports() const { return m_viewports; }
    // Takes the table and applies the current image's record when it has one.
    void setSlideShowImageViewports(const ViewportTable& table);

    // ---- captions ----
    QVariantMap slideShowAssetIdToTextBoxAssetIdMapping() const override { return m_mapping; }
    void mapImageId(const QString& imageIdentifier, const QString& textIdentifier) override;
    void updateTextAssetIdForCurrentImageId(const QString& textIdentifier) override;
    // One entry per assigned identifier, in order.
    QList<VTLImageTextAssetContainer> slideshowAssets() const;

    // ---- assets ----
    bool acceptsMultipleAssets() const override { return true; }
    bool acceptsDuplicateAssets() const override { return true; }
    bool additionOfAssetClearsExistingAssets(const VTLModelObjectPtr&) const override { return false; }
    using VTLContentImageBox::assignAsset;
    void assignAsset(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options) override;
    using VTLContentImageBox::unassignAsset;
    // Removes the image's record too.
    void unassignAsset(const VTLModelObjectPtr& asset, bool notify) override;
    // Notifies; removes the record when asked.
    void unassignAssetRemoveViewport(const VTLModelObjectPtr& asset, bool removeViewport);
    // A drop of as many items as the box has images makes the first current (the drop replaced
    // them all), then the image box's handling runs.
    bool contentElementHandleDragOperationForDraggingInfo(const VTLContentElementDraggingInfo& info, VTLWebView* targetView) override;
    // The document's default image, then the first assigned image becomes current (a new
    // slideshow placed in a document gets it this way).
    void assignDefaultAsset() override;

    // ---- paste, mask editing, undo, deletion ----
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;
    void finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                    const VTLModelDocumentContextPtr& document) override;
    void setMaskEditingEnabled(bool enabled) override;
    void updateMaskEditingInternals() override;
    // While mask editing the other images' inline viewports follow the frame (their images stay
    // put on the page); the indicator follows always.
    void setFrame(const QRectF& frame) override;
    QVariant assetAssignmentUndoValueForAsset(const QString& key, const QString& assetIdentifier) const override;
    QVariant valueForUndefinedKey(const QString& key) const override;
    void setValueForUndefinedKey(const QString& key, const QVariant& value) override;
    void setValue(const QString& key, const QVariant& value) override;
    void modelObjectWillBeDeleted() override;
    void modelObjectHasBeenRestored() override;

    // ---- output (VTLContentSlideShowBoxDOM.cpp) ----
    QList<VTLDOMNode> contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                              const QVariantMap& attributes) override;
    // Always exactly one rule.
    QList<VTLCSSRuleRef> contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes) override;
    QStringList extraCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const override;
    // The per-image lists the reader runtime reads: one entry per assigned position (an image
    // assigned twice has two), ":" between entries; a thumbnail recipe writes the first only.
    QList<QPair<QString, QString>> extraHtmlAttributesForReleaseWithAttributes(const QVariantMap& attributes) const override;
    // Changes made while assets are being imported are kept and applied once the import count is 0.
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;
    void updatePassiveBoxesEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;
    // Applies the held-back changes once no asset is being imported (else looks again later).
    void flushDeferredUpdates();

private:
    // Shows the caption text mapped to the image in the caption.
    void showCaptionTextOfImage(const QString& imageIdentifier);
    // The mapping lives only in this box: a change of it made with an asset change is recorded as
    // a value step beside the asset operations, so undo and redo restore every image's text.
    // `before`: the entries that may have changed, as they were (invalid: absent).
    void recordMappingChange(const QVariantMap& before);
    void recordCurrentImageChange(const QString& before);
    void recordSecondaryChange(const QString& key, const QVariant& before, const QVariant& after);
    // The entries of these images as the mapping holds them now (invalid: absent).
    QVariantMap mappingEntries(const QStringList& imageIdentifiers) const;
    // Merges entries into the mapping (a null or invalid text removes the entry).
    void mergeMappingEntries(const QVariantMap& entries);

    struct PendingUpdate
    {
        QPointer<QObject> view;  // the web view, gone when it was closed meanwhile
        QString keyPath;
        QVariantMap userInfo;
    };
    int importingAssetCount() const;
    void deferUpdateUntilImportsEnd(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo);

    struct PasteState
    {
        QVariantMap mapping;
        ViewportTable viewports;
        qsizetype currentPosition = -1;
        QStringList assigned;
        QStringList captionAssigned;
    };

    void setUp();
    void observeLastImported();
    void lastImportedIdentifiersDidUpdate();
    void storeViewport(const QString& identifier);
    void applyViewport(const std::optional<VTLContentImageViewport>& record);
    QString defaultAssetIdentifier() const;
    std::shared_ptr<VTLContentIndicatorBox> makeIndicator() const;
    // Whether an assigned identifier is not the default asset's.
    bool hasRealImage() const;

    QString m_currentImageIdentifier;
    ViewportTable m_viewports;
    QVariantMap m_mapping;
    mutable QMap<QString, VTLModelObjectPtr> m_passiveBoxes;
    std::optional<PasteState> m_paste;
    VTLObserverToken m_lastImportedToken;
    bool m_decoding = false;
    bool m_applyingViewport = false;  // a record is being applied to the live keys
    bool m_removeViewportOnUnassign = true;
    QList<PendingUpdate> m_deferredUpdates;
};
