/*
 * Connects the asset classes to the parts of the program that reach them only through interfaces.
 * One start-up call registers stored classes, asset classes and importers, then gives documents a
 * parts provider and fills the asset slots of the content and undo service tables. After that a
 * document drives the provider: it asks for a collection, reports a package read and announces a
 * save, and these calls find the collection again by casting what the document holds. A
 * process-wide flag guards the registration, while the service slots can be filled again at will.
 */
#include "assets/VTLAssetServices.h"

#include "assets/VTLAssetAssignmentsList.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetTagCollection.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "assets/VTLDocumentFontTracker.h"
#include "assets/VTLFontAsset.h"
#include "assets/VTLImageAsset.h"
#include "assets/VTLLoremIpsumTextAsset.h"
#include "assets/VTLPageThumbnailRendering.h"
#include "assets/VTLTagIdentifierValueTransformers.h"
#include "content/VTLContentServices.h"
#include "foundation/VTLErrorCollection.h"
#include "graphics/VTLGraphicsLibraries.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentParts.h"
#include "text/VTLTextClasses.h"

namespace {

// Holds no state of its own, so the one instance installed at start-up can serve any number of
// documents; what it works on comes in as the document argument.
class VTLAssetsPartsProvider : public VTLDocumentPartsProvider
{
public:
    VTLKeyValueObjectPtr makeAssetCollection(VTLDocument& document) override
    {
        return VTLAssetCollection::createForDocumentClass(document.className());
    }
    VTLKeyValueObjectPtr makeFontTracker(VTLDocument& document) override
    {
        (void)document;
        return std::make_shared<VTLDocumentFontTracker>();
    }
    void documentDidReadPackage(VTLDocument& document, VTLErrorCollection& loadingErrors) override
    {
        // The cast gives null for a document without a collection or with another implementation
        // of it, and the read then adds no errors from here.
        const auto collection = std::dynamic_pointer_cast<VTLAssetCollection>(document.assetCollection());
        if (!collection)
            return;
        QList<VTLError> errors;
        // Loading runs first because the consistency check looks at assets that should already
        // have their data; its errors therefore also stand before those of the check in
        // `loadingErrors`.
        collection->loadAssetSpecificDataFromDocument(&document, &errors);
        loadingErrors.addErrorsFromArray(errors);
        collection->checkAssetsConsistencyWithErrorCollection(&loadingErrors);
    }
    // Before a save: files no asset names leave the working copy (none while an import runs), and
    // the save carries only what assets name.
    void documentWillWritePackage(VTLDocument& document) override
    {
        if (const auto collection = std::dynamic_pointer_cast<VTLAssetCollection>(document.assetCollection())) {
            // Setting aside comes before selecting, so the selection is made over a working copy
            // already rid of unnamed files. While an import runs nothing is set aside, and the
            // selection alone keeps such files out of the save.
            collection->setAsideFilesNoAssetNames();
            collection->selectFilesAssetsNameForSave();
        }
    }
    // Entries of "assets.json" that could not become assets: saves over the package are refused.
    QList<VTLError> damageFoundInPackage(VTLDocument& document) override
    {
        const auto collection = std::dynamic_pointer_cast<VTLAssetCollection>(document.assetCollection());
        return collection ? collection->damageErrors() : QList<VTLError>();
    }
};

} // namespace

void VTLAssetsRegister()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the work rather than after it, so a call made from within the registration
    // returns at once. The flag is a plain bool without a lock, which is one reason for the
    // main-thread rule.
    registered = true;
    // Before any import can start a worker: these libraries write process state as they start.
    VTLGraphicsStartLibraries();
    VTLTextRegisterClasses();
    // The returned descriptions are dropped on purpose: the calls are made so that the classes are
    // described now, not at some later first use.
    VTLAssetAssignmentPath::staticClass();
    VTLAssetAssignmentsList::staticClass();
    VTLAssetSourceListHierarchyItem::staticClass();
    VTLAssetCollection::staticClass();
    VTLDocumentFontTracker::staticClass();
    VTLAssetTag::staticClass();
    VTLAssetTagCollection::staticClass();
    VTLTagIdentifierValueTransformersRegister();
    // Every project keeps a page thumbnail manager of its own, made when first asked for.
    VTLDocument::setPageThumbnailRenderingManagerFactory(
        [](const std::shared_ptr<VTLDocument>&) { return std::make_shared<VTLPageThumbnailRenderingManager>(); });
    VTLAsset::registerAssetClass(VTLTextAsset::staticClass(), &VTLTextAsset::defaultAssetsForDocumentClass);
    VTLAsset::registerAssetClass(VTLLoremIpsumTextAsset::staticClass(), {}, false);
    // The lambda only adapts the signature: the registry passes a document class name, which the
    // default images do not depend on.
    VTLAsset::registerAssetClass(VTLImageAsset::staticClass(), [](const QString&) { return VTLImageAsset::defaultAssets(); });
    VTLAsset::registerAssetClass(VTLFontAsset::staticClass(), {});
    VTLAssetImporter::registerImporterClass(VTLImageAssetImporter::classInfo());
    VTLAssetImporter::registerImporterClass(VTLFontAssetImporter::classInfo());

    // Installed after the classes above, so that a document made through the provider finds them
    // registered.
    VTLDocumentSetPartsProvider(std::make_shared<VTLAssetsPartsProvider>());

    VTLAssetsInstallLibraryServices();
}

void VTLAssetsInstallLibraryServices()
{
    // The table is copied, one slot is changed and the whole is written back, so services that
    // others have installed survive.
    VTLContentServices content = VTLContentGetServices();
    // The returned pointer does not own the collection: the shared pointer it comes from ends with
    // the statement, so the collection must be held elsewhere while the pointer is used. It is
    // null when the document has no such collection.
    content.assetLibrary = [](const VTLModelDocumentContextPtr& document) -> VTLContentAssetLibrary* {
        return VTLAssetCollectionOfDocument(document).get();
    };
    VTLContentSetServices(content);

    VTLChangeActionServices actions = VTLChangeActionGetServices();
    actions.assetCollection = [](const VTLModelDocumentContextPtr& document) -> VTLChangeActionAssetCollection* {
        return VTLAssetCollectionOfDocument(document).get();
    };
    actions.serializedTextAssetsEqual = &VTLTextAsset::serializedTextAssetIsEqualToSerializedTextAsset;
    VTLChangeActionSetServices(actions);
}
