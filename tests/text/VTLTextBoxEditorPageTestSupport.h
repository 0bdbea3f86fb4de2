// A text box on an offscreen editor page (tests/content's page fixture) with a two-paragraph text,
// and a library that holds text assets, copy-on-write ones among them, so that asset changes undo.
#pragma once

#include "content/VTLContentEditorPageTestSupport.h"

#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLTextClasses.h"

namespace VTLTextBoxTest {

using namespace VTLContentTest;

// The project library of the content tests, also for text assets: undo brings an asset back by
// its identifier, and a chain whose asset goes gets no placeholder.
class TextLibrary : public Library
{
public:
    using Library::Library;
    using Library::importAsset;
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset) override
    {
        if (asset && assets.contains(asset->identifier()))
            return assets.value(asset->identifier());
        return Library::importAsset(asset, nullptr);
    }
    VTLModelObjectPtr defaultAssetForClass(const QString&) override { return nullptr; }
};

// A text asset that answers every list update with a new asset in the library, as the asset
// library's text assets do.
class CopyOnWriteTextAsset : public VTLInMemoryTextAsset
{
public:
    static std::shared_ptr<CopyOnWriteTextAsset> make(const QString& text, const VTLContentTextFormatListPtr& list, Library& library,
                                                      const VTLModelDocumentContextPtr& document)
    {
        auto asset = VTLModelObject::create<CopyOnWriteTextAsset>();
        asset->m_text = text;
        asset->m_library = &library;
        asset->setTextFormatList(list);
        asset->setDocument(document);
        library.assets.insert(asset->identifier(), asset);
        return asset;
    }
    QString textContent() const override { return m_text; }
    bool updatingValueAtKeyPathReturnsDifferentAsset(const QString&) const override { return true; }
    VTLModelObjectPtr assetByUpdatingValue(const QVariant& value, const QString& keyPath) override
    {
        if (keyPath != kVTLAssetTextFormatListKey)
            return sharedModelObject();
        ++copiesMade;
        return make(m_text, VTLObjectFromVariant<VTLContentTextFormatList>(value), *m_library, document());
    }

    static inline int copiesMade = 0;

private:
    QString m_text;
    Library* m_library = nullptr;
};

struct TextBoxPageFixture : EditorPageFixture
{
    std::shared_ptr<VTLContentTextBox> box;
    std::shared_ptr<VTLInMemoryTextAsset> asset;

    void SetUp() override
    {
        EditorPageFixture::SetUp();
        VTLTextRegisterClasses();
        project.library = std::make_shared<TextLibrary>(project.document);
        services.add(project);
        box = add<VTLContentTextBox>(QRectF(10, 20, 200, 100));
        box->setValue(QStringLiteral("font"), QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 16.0}});
        box->setValue(kVTLInspectorTextLineSpacingKey, 24.0);
        box->setValue(kVTLInspectorTextParagraphMarginTopKey, 8.0);
        box->setValue(kVTLInspectorTextParagraphMarginBottomKey, 4.0);
    }
    // Two paragraphs, the first one with the box's line spacing.
    void assignText(const QString& text = QStringLiteral("\nFirst one\nSecond one"))
    {
        asset = VTLInMemoryTextAsset::assetWithText(text);
        assignTextAsset(asset);
    }
    void assignTextAsset(const std::shared_ptr<VTLInMemoryTextAsset>& given)
    {
        asset = given;
        project.library->assets.insert(asset->identifier(), asset);
        asset->setDocument(project.document);
        box->assignAsset(asset);
        box->setTextRange({0, asset->textContent().size()});
    }
    QString inlineStyle(const QString& property) const { return element(box->containerIdentifier()).styleProperty(property); }
};

// Counts the chain re-flows the box asks for while it lives, settled and live alike (in place of
// the flow's hooks).
struct ReflowCounter
{
    int reflows = 0;
    ReflowCounter()
    {
        VTLContentTextBoxSetChainReflowHandler([this](VTLContentTextBox&, bool) { ++reflows; });
        VTLContentTextBoxSetLiveReflowHandler([this](VTLContentTextBox&) { ++reflows; });
    }
    ~ReflowCounter()
    {
        VTLContentTextBoxSetChainReflowHandler(nullptr);
        VTLContentTextBoxSetLiveReflowHandler(nullptr);
    }
};

} // namespace VTLTextBoxTest
