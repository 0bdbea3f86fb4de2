// VTLContentCaptionTextBox: the caption of an image box (content/VTLContentImageBox.h), a text box
// that is the image box's child and never part of a chain. The caption of an image box shows one
// text asset; the caption of a slideshow holds one text asset per image (the slideshow maps each
// image to its text) and shows the one named by "textBoxCurrentAssetIdentifier".
//
// Release output is one block "<image box DOM id>_captions" holding one caption element per image
// that has a text (only the first image's for a thumbnail). Rendering it lays the caption out once
// per image and then puts the shown text and its range back without announcing or recording
// anything, so an export never changes what is saved. While an export runs the caption keeps its
// editor DOM as it is (except for the shown text); every caption listens for the export
// notifications, whether made new or read from storage.
//
// On the pasteboard the caption stands for its image box (VTLModelObjectsPBoardSecondaryBox), so
// copying a caption copies the image box once. Main thread only.
#pragma once

#include "content/VTLContentImageCaption.h"
#include "platform/VTLNotificationCenter.h"
#include "text/VTLContentTextBox.h"

#include <atomic>

extern const QString kVTLContentCaptionTextBoxExportedCSSClassName;  // "VTLCaption"

class VTLContentCaptionTextBox : public VTLContentTextBox, public VTLContentImageCaption
{
public:
    using Ptr = std::shared_ptr<VTLContentCaptionTextBox>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentCaptionTextBox(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentCaptionTextBox() override;

    QString readableClassName() const override { return QStringLiteral("Caption"); }
    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    // Registers the class and the image box's caption maker (start-up, with the text classes).
    static void registerAsImageCaptionMaker();

    // ---- VTLContentImageCaption ----
    void setSecondaryBox(const std::shared_ptr<VTLContentBox>& imageBox) override { m_secondaryBox = imageBox; }
    bool visible() const override { return !isHidden(); }
    void setVisible(bool visible) override;
    QString currentTextAssetIdentifier() const override;
    void setCurrentTextAssetIdentifier(const QString& identifier) override;

    // ---- fixed answers ----
    bool isSecondaryBox() const override { return true; }
    VTLModelObjectPtr secondaryBox() const override { return m_secondaryBox.lock(); }
    bool hasSecondaryBox() const override { return false; }
    bool shouldDisplaySelectionSecondaryBox() const override { return true; }
    bool canBeConnected() const override { return false; }
    quint64 assetBehaviorWhenCopying() const override { return 34; }
    // YES exactly for the caption of a box with several images.
    bool acceptsMultipleAssets() const override;
    bool additionOfAssetClearsExistingAssets(const VTLModelObjectPtr&) const override { return !acceptsMultipleAssets(); }

    // YES while at least one export runs (exports of two projects may overlap).
    bool exportRunning() const { return m_runningExports.load() > 0; }

    // ---- assets ----
    // A slideshow caption: the text named by "textBoxCurrentAssetIdentifier", else the first that
    // resolves, else (outside a paste) the default text, newly assigned and mapped to the current
    // image. Any other caption: the text box's answer.
    VTLModelObjectPtr textAssetObject() const override;
    using VTLContentTextBox::assignAsset;
    using VTLContentTextBox::unassignAsset;
    void assignAsset(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options) override;
    void unassignAsset(const VTLModelObjectPtr& asset, bool notify) override;

    // ---- life cycle and paste ----
    void modelObjectHasBeenRestored() override;
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;
    void finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                    const VTLModelDocumentContextPtr& document) override;

    // ---- DOM (VTLContentCaptionTextBoxDOM.cpp) ----
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;
    // Release output: the captions block; other configurations: the text box's nodes.
    QList<VTLDOMNode> contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                              const QVariantMap& attributes) override;
    // One caption element: a "div" holding the text box's first release node (class "caption",
    // positioned absolutely), or an empty "div" when there is none.
    VTLDOMElement createCaptionForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                           const QVariantMap& attributes);
    // "<release DOM id of the image box>_captions".
    QString exportIdentifierNameWithAttributes(const QVariantMap& attributes) const;

private:
    VTLContentImageCaptionOwner* slideShow() const { return VTLContentImageCaptionOwnerOf(m_secondaryBox.lock()); }
    void markAssetsKeptWhenUnreferenced() const;
    // Hides and shows a visible caption again, so that every view rebuilds its DOM.
    void reshow();
    // Shows the text the slideshow maps its current image to, when the caption holds it.
    void showTextOfCurrentImage();

    std::weak_ptr<VTLContentBox> m_secondaryBox;
    std::atomic<int> m_runningExports{0};  // the notifications may come from the export's thread
    bool m_pasting = false;
    bool m_renderingRelease = false;
    QStringList m_pastedAssetIdentifiers;
    // The texts a restore (the undo of the slideshow's deletion) brought back with the caption's
    // saved list, until the rest of that undo step has run: the step's replayed assignments of
    // them are already done.
    QStringList m_restoredAssetIdentifiers;
    VTLObserverToken m_exportStarted;
    VTLObserverToken m_exportFinished;
};
