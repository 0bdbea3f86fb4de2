// What the tests of text boxes on the pages of a real project share: the project's text assets.
#pragma once

#include "content/VTLContentServices.h"
#include "model/VTLChangeActionServices.h"
#include "text/VTLContentTextAsset.h"

#include <QHash>

namespace VTLTextTest {

using TextAsset = std::shared_ptr<VTLInMemoryTextAsset>;

// The text assets of one project, with its default text; also the change stream's view of them,
// so undo of assignments finds the assets again.
class TextLibrary : public VTLContentAssetLibrary, public VTLChangeActionAssetCollection
{
public:
    TextLibrary()
    {
        defaultText = add(QStringLiteral("Default"));
        defaultText->setDefaultAsset(true);
    }
    TextAsset add(const QString& text)
    {
        TextAsset asset = VTLInMemoryTextAsset::assetWithText(text);
        assets.insert(asset->identifier(), asset);
        return asset;
    }
    VTLModelObjectPtr assetForIdentifier(const QString& identifier) const override { return assets.value(identifier); }
    QHash<QString, VTLModelObjectPtr> assetsForIdentifiers(const QStringList& identifiers, bool) const override
    {
        QHash<QString, VTLModelObjectPtr> found;
        for (const QString& identifier : identifiers)
            if (assets.contains(identifier))
                found.insert(identifier, assets.value(identifier));
        return found;
    }
    bool isDefaultAssetIdentifier(const QString& identifier) const override { return identifier == defaultText->identifier(); }
    VTLModelObjectPtr defaultAssetForClass(const QString&) override { return defaultText; }
    VTLModelObjectPtr addAsset(const VTLModelObjectPtr& asset) override
    {
        assets.insert(asset->identifier(), asset);
        return asset;
    }
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset, VTLContentAssetLibrary*) override { return addAsset(asset); }
    void registerAssignmentPath(const VTLModelObjectPath&, const QString&) override {}
    int numImportingAssets() const override { return 0; }
    void importFilesAsNewAssets(const QList<QUrl>&, ImportFinishBlock finished) override { finished({}, {}); }

    // VTLChangeActionAssetCollection: an undo step's snapshot stands for the asset it was taken of.
    void suspendAutomaticUnreferencedAssetDeletion() override {}
    void resumeAutomaticUnreferencedAssetDeletion() override {}
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset) override
    {
        if (!asset)
            return nullptr;
        if (const VTLModelObjectPtr known = assets.value(asset->identifier()))
            return known;
        return addAsset(asset);
    }

    QHash<QString, VTLModelObjectPtr> assets;
    TextAsset defaultText;
};

} // namespace VTLTextTest
