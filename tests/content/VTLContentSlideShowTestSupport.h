// Text assets and a slideshow-aware caption double for the slideshow tests. The double follows the
// caption text box's rules for boxes with several images: one text per image, the owner's mapping
// kept true on assignment and on paste. Its maker is registered while a test holds a
// SlideShowCaptionMaker.
#pragma once

#include "VTLContentImageTestSupport.h"

#include "content/VTLContentSlideShowBox.h"
#include "model/VTLModelObjectsPBoardContext.h"

namespace VTLContentTest {

// "VTLTextAsset": the class captions accept.
class TextAsset : public Asset
{
public:
    // The declaration is a function-local static, so it is built on the first call and every later
    // call returns the same object. registerSlideShowClasses calls this for that effect alone and
    // drops the result.
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTextAsset"), &Asset::staticClass(), [] { return std::make_shared<TextAsset>(); }, {}, {}});
        return cls;
    }
    explicit TextAsset(const VTLKeyValueClass& cls = staticClass()) : Asset(cls) {}
};

inline std::shared_ptr<TextAsset> addText(Library& library, const QString& globalIdentifier, bool isDefault = false)
{
    // The identifier and the default flag are set before the library receives the text, so
    // whatever looks at it on addition finds both in place.
    auto text = VTLModelObject::create<TextAsset>();
    text->setValue(QStringLiteral("globalIdentifier"), globalIdentifier);
    text->setValue(QStringLiteral("isDefault"), isDefault);
    library.addAsset(text);
    return text;
}

class SlideShowCaptionDouble : public VTLContentBox, public VTLContentImageCaption
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // The one key declared here holds the identifier of the text now shown. It is stored and
        // announced, so it is saved with the box and observers hear of a change.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestSlideShowCaption"),
            &VTLContentBox::staticClass(),
            [] { return std::make_shared<SlideShowCaptionDouble>(); },
            {VTLKey(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey, VTLValueType::String).stored().announced()},
            {}});
        return cls;
    }
    explicit SlideShowCaptionDouble(const VTLKeyValueClass& cls = staticClass()) : VTLContentBox(cls) {}

    void setSecondaryBox(const std::shared_ptr<VTLContentBox>& imageBox) override { m_imageBox = imageBox; }
    bool visible() const override { return !isHidden(); }
    void setVisible(bool visible) override { setValue(kVTLInspectorMetricsHiddenKey, !visible); }
    QString currentTextAssetIdentifier() const override { return value(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey).toString(); }
    void setCurrentTextAssetIdentifier(const QString& identifier) override
    {
        setValue(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey, identifier);
    }
    bool isSecondaryBox() const override { return true; }
    VTLModelObjectPtr secondaryBox() const override { return m_imageBox.lock(); }

    QStringList acceptedAssetClasses() const override { return {QStringLiteral("VTLTextAsset")}; }
    // Without an owner, because no image box was set or it has gone, the double acts as a caption
    // with a single text: a new text then clears the old one.
    bool acceptsMultipleAssets() const override { return owner() != nullptr; }
    bool additionOfAssetClearsExistingAssets(const VTLModelObjectPtr&) const override { return !acceptsMultipleAssets(); }
    quint64 assetBehaviorWhenCopying() const override { return 34; }

    using VTLContentBox::assignAsset;
    // Assigns a text for the slideshow's current image. If image A is current and mapped to T1,
    // assigning T2 first takes T1 out, then adds T2, then maps A to T2. During a paste both
    // mapping steps are skipped, since finishPastingIntoContainer rebuilds the mapping itself.
    void assignAsset(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options) override
    {
        const auto* content = dynamic_cast<const VTLContentAsset*>(asset.get());
        // A text already held is ignored, except a default one: several images may each need their
        // own entry for the default text.
        if (!asset || (hasAsset(asset) && !(content && content->isDefaultAsset())))
            return;
        VTLContentImageCaptionOwner* slideShow = owner();
        if (!m_pasting && slideShow) {
            const QString mapped =
                slideShow->slideShowAssetIdToTextBoxAssetIdMapping().value(slideShow->slideShowCurrentImageIdentifier()).toString();
            if (!mapped.isEmpty() && mapped != asset->identifier())
                if (const VTLModelObjectPtr old = assetForIdentifier(mapped))
                    VTLContentBox::unassignAsset(old, false);
        }
        QVariantMap o = options;
        // The caller's options are const, so the flag goes into a copy. It lets a default text be
        // added again when there is one text per image.
        o.insert(kVTLContentElementAssignAssetOptionAllowMultipleDefaultAssets, acceptsMultipleAssets());
        VTLContentBox::assignAsset(asset, index, o);
        // Notify counts as true when the option is absent. The identifier is read back from the
        // base class after the assignment instead of being taken from the argument.
        if (!m_pasting && slideShow && o.value(kVTLContentElementAssignAssetOptionNotify, true).toBool())
            slideShow->updateTextAssetIdForCurrentImageId(lastAssignedAssetIdentifier());
    }
    using VTLContentBox::unassignAsset;
    void unassignAsset(const VTLModelObjectPtr& asset, bool notify) override
    {
        if (!asset)
            return;
        // The current identifier is cleared whichever text is removed, and before the base class
        // acts, so it cannot go on naming a text that has left.
        setValue(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey, QVariant());
        VTLContentBox::unassignAsset(asset, notify);
    }

    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override
    {
        m_pasting = true;
        // The list is noted before the base class runs, because finishPastingIntoContainer pairs
        // old and new texts by their position in it.
        m_copied = assignedAssetIdentifiers();
        VTLContentBox::prepareForPastingIntoContainer(container, topLevel, document);
    }
    void finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                    const VTLModelDocumentContextPtr& document) override
    {
        VTLContentBox::finishPastingIntoContainer(container, topLevel, document);
        if (VTLModelObjectsPBoardContext::currentContextForDocument(document.get())) {
            // Fills the list up with default texts until it is as long as the copied one, so
            // positions match again: with three copied and one left, two are added.
            while (assignedAssetIdentifiers().size() < m_copied.size() && defaultAsset()) {
                const qsizetype before = assignedAssetIdentifiers().size();
                VTLContentBox::assignAsset(defaultAsset(), kVTLContentElementInsertionAfterIndex,
                                           {{kVTLContentElementAssignAssetOptionAllowMultipleDefaultAssets, true}});
                // An assignment that adds nothing would repeat for ever, so the loop ends there.
                if (assignedAssetIdentifiers().size() == before)
                    break;
            }
            if (VTLContentImageCaptionOwner* slideShow = owner()) {
                // This is a copy of the owner's mapping, so mapImageId can change the original
                // during the loop. An image mapped to the second copied text ends up mapped to the
                // second text now held.
                const QVariantMap mapping = slideShow->slideShowAssetIdToTextBoxAssetIdMapping();
                for (auto it = mapping.cbegin(); it != mapping.cend(); ++it) {
                    const qsizetype i = m_copied.indexOf(it.value().toString());
                    if (i >= 0 && assignedAssetIdentifiers().size() > i)
                        slideShow->mapImageId(it.key(), assignedAssetIdentifiers().at(i));
                }
            }
        }
        // Reset even when no pasteboard context was current; otherwise later assignments would go
        // on skipping the mapping.
        m_copied.clear();
        m_pasting = false;
    }

private:
    // The result owns nothing and may be null, so each caller tests it and uses it within the one
    // call.
    VTLContentImageCaptionOwner* owner() const { return VTLContentImageCaptionOwnerOf(m_imageBox.lock()); }

    // Weak, so the caption does not keep its image box alive.
    std::weak_ptr<VTLContentBox> m_imageBox;
    bool m_pasting = false;
    QStringList m_copied;
};

struct SlideShowCaptionMaker
{
    SlideShowCaptionMaker()
    {
        SlideShowCaptionDouble::staticClass();
        VTLContentRegisterImageCaptionMaker([] { return VTLModelObject::create<SlideShowCaptionDouble>(); });
    }
    // Registers an empty maker instead of restoring an earlier one, so when two holders overlap,
    // the end of either leaves none registered.
    ~SlideShowCaptionMaker() { VTLContentRegisterImageCaptionMaker({}); }
};

inline void registerSlideShowClasses()
{
    registerImageClasses();
    TextAsset::staticClass();
    SlideShowCaptionDouble::staticClass();
}

} // namespace VTLContentTest
