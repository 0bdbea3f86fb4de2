// What content elements need of the asset library (subsystem 10, built later): the per-document
// library of assets and the asset objects themselves. The asset library implements both beside its
// VTLChangeActionAssetCollection (model/VTLChangeActionServices.h) and registers its look-up with
// VTLContentSetServices (content/VTLContentServices.h). Until then no element resolves an asset and
// every element keeps its identifier list as it was read.
//
// Assets are model objects (identifier, document, pasteboard form); the asset-specific operations
// are reached by casting an asset to VTLContentAsset. Main thread only, like all model mutation.
#pragma once

#include "foundation/VTLError.h"
#include "model/VTLModelObject.h"
#include "model/VTLModelObjectPath.h"

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QStringList>
#include <QUrl>
#include <functional>

// An asset of the library (image, font, text).
class VTLContentAsset
{
public:
    virtual ~VTLContentAsset() = default;
    // YES for the library's placeholder asset of its class.
    virtual bool isDefaultAsset() const = 0;
    // The assignment paths (model-object paths of the elements showing the asset).
    virtual void addAssignedIdentifierPath(const VTLModelObjectPath& path) = 0;
    virtual void removeAssignedIdentifierPath(const VTLModelObjectPath& path) = 0;
    virtual void setCopyOnWrite(bool copyOnWrite) = 0;
    // NO keeps the asset in the library while no element shows it (a pasted or restored caption's
    // texts wait for their boxes); libraries without automatic deletion ignore it.
    virtual void setDeleteWhenUnreferenced(bool deleteWhenUnreferenced) { (void)deleteWhenUnreferenced; }
};

// The image facts of an image asset (reached by casting an asset to it): the working image (the
// reduced copy the editor shows) and the original (the imported file), their pixel sizes (the zero
// size when unknown), whether the files are present, and whether the image has transparency.
class VTLContentImageAsset
{
public:
    virtual ~VTLContentImageAsset() = default;
    virtual QUrl workingImageURL() const = 0;
    virtual QUrl originalImageURL() const = 0;
    virtual QSizeF workingImageSize() const = 0;
    virtual QSizeF originalImageSize() const = 0;
    virtual bool areResourcesAvailable() const = 0;
    virtual bool hasTransparency() const = 0;
    // 0 unknown, 1 opaque, 2 transparent; unknown makes the export decode the image to decide.
    virtual int transparencyType() const { return 0; }
};

// The asset library of one document.
class VTLContentAssetLibrary
{
public:
    using ImportFinishBlock = std::function<void(const QList<VTLModelObjectPtr>& assets, const QList<VTLError>& errors)>;

    virtual ~VTLContentAssetLibrary() = default;

    // nullptr for a null or unknown identifier.
    virtual VTLModelObjectPtr assetForIdentifier(const QString& identifier) const = 0;
    // Identifier -> asset for those identifiers the library holds (internal assets only when asked).
    virtual QHash<QString, VTLModelObjectPtr> assetsForIdentifiers(const QStringList& identifiers,
                                                                   bool includeInternalAssets) const = 0;
    virtual bool isDefaultAssetIdentifier(const QString& identifier) const = 0;
    // The default asset of the class (registered class name); with several, the next one in turn.
    virtual VTLModelObjectPtr defaultAssetForClass(const QString& className) = 0;
    // The asset now in the library: an existing one with the same global identifier or identifier,
    // else the given one.
    virtual VTLModelObjectPtr addAsset(const VTLModelObjectPtr& asset) = 0;
    // The local asset with the same global identifier, else the default asset of the class when the
    // source asset is a default asset, else a pasted copy.
    virtual VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset, VTLContentAssetLibrary* sourceLibrary) = 0;
    virtual void registerAssignmentPath(const VTLModelObjectPath& path, const QString& assetIdentifier) = 0;
    // The number of assets being imported now.
    virtual int numImportingAssets() const = 0;
    // Imports the files as new assets; `finished` is called once, on the main thread.
    virtual void importFilesAsNewAssets(const QList<QUrl>& files, ImportFinishBlock finished) = 0;
    // Assigns `assets` to `elements` (in that order) by their element tags' names; nothing by default.
    virtual void autoAssignAssetsToContentElementArrayByTagName(const QList<VTLModelObjectPtr>& elements,
                                                                const QList<VTLModelObjectPtr>& assets)
    {
        (void)elements, (void)assets;
    }
};
