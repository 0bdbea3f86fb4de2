// An image asset with its image facts and a caption double for the image box tests; the caption
// maker is registered only while a test asks for it.
#pragma once

#include "VTLContentTestSupport.h"

#include "content/VTLContentImageBox.h"
#include "content/VTLContentImageCaption.h"

namespace VTLContentTest {

// "VTLImageAsset": the class image boxes accept; facts set by the test.
class PictureAsset : public ImageAsset, public VTLContentImageAsset
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // Built on the first call and shared by later ones. The factory lambda must not run while
        // cls is being initialised: it constructs a PictureAsset, whose default argument calls
        // staticClass() again.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLImageAsset"), &ImageAsset::staticClass(), [] { return std::make_shared<PictureAsset>(); }, {}, {}});
        return cls;
    }
    explicit PictureAsset(const VTLKeyValueClass& cls = staticClass()) : ImageAsset(cls) {}

    QUrl workingImageURL() const override { return working; }
    QUrl originalImageURL() const override { return original; }
    QSizeF workingImageSize() const override { return workingSize; }
    QSizeF originalImageSize() const override { return originalSize; }
    bool areResourcesAvailable() const override { return available; }
    // Stays false whatever the transparency field holds; only transparencyType() reports that
    // field.
    bool hasTransparency() const override { return false; }
    int transparencyType() const override { return transparency; }

    // Until a test sets them, the URLs are empty and the sizes invalid, since a default QSizeF is
    // -1 by -1.
    QUrl working, original;
    int transparency = 0;
    QSizeF workingSize, originalSize;
    bool available = true;
};

// Gives the working and the original image the same URL, while their sizes may differ. The facts
// are filled in before addAsset, so whatever the library does on adding sees a complete asset.
inline std::shared_ptr<PictureAsset> addPicture(Library& library, const QSizeF& working, const QSizeF& original,
                                                const QUrl& url = {}, bool isDefault = false)
{
    auto asset = VTLModelObject::create<PictureAsset>();
    asset->setValue(QStringLiteral("isDefault"), isDefault);
    asset->workingSize = working;
    asset->originalSize = original;
    asset->working = url;
    asset->original = url;
    library.addAsset(asset);
    return asset;
}

// Stands in for the text library's caption text box.
class CaptionDouble : public VTLContentBox, public VTLContentImageCaption
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLContentCaptionTextBox"), &VTLContentBox::staticClass(),
            [] { return std::make_shared<CaptionDouble>(); }, {}, {}});
        return cls;
    }
    explicit CaptionDouble(const VTLKeyValueClass& cls = staticClass()) : VTLContentBox(cls) {}

    void setSecondaryBox(const std::shared_ptr<VTLContentBox>& imageBox) override { m_imageBox = imageBox; }
    bool visible() const override { return !isHidden(); }
    void setVisible(bool visible) override { setValue(kVTLInspectorMetricsHiddenKey, !visible); }
    bool isSecondaryBox() const override { return true; }
    // Null once the image box is gone: the weak pointer keeps the caption from prolonging its
    // life, and from forming an ownership cycle if the image box holds the caption.
    VTLModelObjectPtr secondaryBox() const override { return m_imageBox.lock(); }
    QStringList acceptedAssetClasses() const override { return {QStringLiteral("VTLTestContentAsset")}; }

private:
    std::weak_ptr<VTLContentBox> m_imageBox;
};

// Registers the caption maker for its lifetime.
struct CaptionMaker
{
    CaptionMaker()
    {
        CaptionDouble::staticClass();
        VTLContentRegisterImageCaptionMaker([] { return VTLModelObject::create<CaptionDouble>(); });
    }
    // Clears the maker rather than restoring an earlier one, so with two overlapping instances the
    // first to end leaves none registered for the other.
    ~CaptionMaker() { VTLContentRegisterImageCaptionMaker({}); }
};

// Calls each staticClass() just to have its static built; the results are dropped. It registers no
// caption maker: a test that wants captions also needs a CaptionMaker alive.
inline void registerImageClasses()
{
    registerClasses();
    PictureAsset::staticClass();
    CaptionDouble::staticClass();
}

} // namespace VTLContentTest
