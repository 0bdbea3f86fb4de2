/*
 * Takes font files through import, registration, saving, reopening and pasting, and checks at each
 * stage that the asset's stored location leads to a file inside the project's own working copy.
 * The fixture tests write a renamed system font to disk, hand it to a project's collection or
 * place it there directly, then compare location, bytes and registered face. Registration and
 * paste copies finish later than the calls that start them, so the tests poll with a time limit
 * before reading the results. The last test needs no project: it maps plain face values to style
 * and stretch numbers.
 */
#include "VTLAssetImportTestSupport.h"

#include "foundation/VTLErrorCollection.h"
#include "model/VTLModelObjectsPBoardContext.h"

#include <QFileInfo>
#include <QJsonObject>

using namespace VTLAssetTest;

namespace {

class VTLFontAssetTest : public AssetProjectFixture
{
protected:
    // The base fixture comes first, then the application's font collection, so both are in place
    // before a test body imports a font or looks a face up by name.
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        VTLFontCreateApplicationCollection();
    }
    VTLAssetPtr importFont(const std::shared_ptr<VTLAssetCollection>& collection, const QString& path, QList<VTLError>* errors = nullptr)
    {
        return importFontFile(collection, path, errors);
    }
    // The name alone would not be enough: after reopening, the same PostScript name has to be
    // found at the reopened project's copy. Canonical paths keep a symbolic link or a ".." in
    // either path from hiding a match.
    static bool hasRegisteredFaceInFile(const QString& postScriptName, const QString& file)
    {
        for (const auto& face : VTLFontAllFaces())
            if (face->postScriptName == postScriptName && QFileInfo(face->file).canonicalFilePath() == QFileInfo(file).canonicalFilePath())
                return true;
        return false;
    }

    FastFontCollation fast;
};

} // namespace

TEST_F(VTLFontAssetTest, AnImportedOpenTypeFontLivesInThePackageAndIsUsableByNameAfterReopening)
{
    const QString family = QStringLiteral("VtlAssetImportSerif");
    // The renamed face is looked up as family plus "-Regular", here VtlAssetImportSerif-Regular,
    // and the asset's global identifier must be that same name.
    const QString postScript = family + "-Regular";
    const QString source = dir.filePath("Serif.otf");
    ASSERT_TRUE(writeRenamedFont(source, kOpenTypeCFFFont, family));
    // Read now because the source is deleted further down; the working copy and the saved package
    // are both compared with these bytes.
    const QByteArray fontBytes = bytes(source);

    VTLMagazineDocumentPtr project = newProject();
    const auto asset = std::dynamic_pointer_cast<VTLFontAsset>(importFont(collectionOf(project), source));
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->globalIdentifier(), postScript);
    EXPECT_EQ(asset->fontFamilyName(), family);
    EXPECT_EQ(asset->fontStyle(), 0);
    EXPECT_EQ(collectionOf(project)->assetForGlobalIdentifier(postScript), asset);
    // The file is named after the asset's identifier, not after Serif.otf; only the extension
    // comes from the source.
    const QString relative = "assets/fonts/" + asset->identifier() + ".otf";
    EXPECT_EQ(asset->propertiesJSONDictionary().value("fontURL").toString(), relative);
    const QString copy = asset->fontFileURL().toLocalFile();
    EXPECT_EQ(QDir::cleanPath(copy), QDir::cleanPath(project->activeDocumentURL().toLocalFile() + "/" + relative));
    EXPECT_EQ(bytes(copy), fontBytes);

    // The copy is what gets registered: the source may go away.
    ASSERT_TRUE(QFile::remove(source));
    // Registration does not have to be finished when the import returns, hence the polling, with
    // 20 seconds as the limit.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return hasRegisteredFaceInFile(postScript, copy); }, 20000));
    EXPECT_FALSE(asset->fontAtPointSize(12).isNull());

    const QString package = dir.filePath("Fonts.vantoloproject");
    ASSERT_TRUE(saveAs(project, package));
    EXPECT_EQ(bytes(package + "/" + relative), fontBytes);
    // Kept as a plain string because the reopened document has its own asset objects; the
    // identifier is what links the two.
    const QString identifier = asset->identifier();
    controller.closeDocument(project);

    const VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    const auto read = std::dynamic_pointer_cast<VTLFontAsset>(collectionOf(reopened)->assetForIdentifier(identifier));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->globalIdentifier(), postScript);
    EXPECT_TRUE(errorsWithCode(reopened, kVTLErrorDocumentLoadingDamagedAssetErrorCode).isEmpty());
    const QString reopenedCopy = read->fontFileURL().toLocalFile();
    // The font must come from the reopened document's working copy, not from a path remembered
    // from the closed one.
    EXPECT_TRUE(reopenedCopy.startsWith(reopened->activeDocumentURL().toLocalFile()));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return hasRegisteredFaceInFile(postScript, reopenedCopy); }, 20000));
    EXPECT_FALSE(VTLFont::fontWithName(postScript, 12).isNull());
}

TEST_F(VTLFontAssetTest, EveryStoredLocationResolvesToAFileOfTheWorkingCopyOrToNothing)
{
    VTLMagazineDocumentPtr project = newProject();
    const QString workingCopy = QDir::cleanPath(project->activeDocumentURL().toLocalFile());
    // A bare extension stands for the asset's own file: ".ttf" with the identifier "id-font" gives
    // assets/fonts/id-font.ttf. A location outside the working copy gives no file and counts as
    // damage, while a missing location gives no file and no damage.
    const struct
    {
        const char* name;
        QString stored;
        QString resolved;  // relative to the working copy; empty: no file
        bool damaged;
    } cases[] = {
        {"package-relative", "assets/fonts/id-font.ttf", "assets/fonts/id-font.ttf", false},
        {"extension", ".ttf", "assets/fonts/id-font.ttf", false},
        {"inside, absolute", QUrl::fromLocalFile(workingCopy + "/assets/fonts/id-font.ttf").toString(), "assets/fonts/id-font.ttf", false},
        {"leaves the package", "../../../../etc/passwd", "", true},
        {"absolute elsewhere", QUrl::fromLocalFile(dir.filePath("x.ttf")).toString(), "", true},
        {"nothing", "", "", false},
    };
    // A real font exists at the outside location, so that case fails to resolve because of where
    // the file is and not because it is absent.
    ASSERT_TRUE(writeRenamedFont(dir.filePath("x.ttf"), kTrueTypeFont, "VtlAssetResolveSans"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each removal below takes the file into the trash.
        ASSERT_TRUE(writeRenamedFont(workingCopy + "/assets/fonts/id-font.ttf", kTrueTypeFont, "VtlAssetResolveSans"));
        // The asset is built from a stored dictionary instead of an import, which lets fontURL
        // hold locations that an import would not write.
        QJsonObject stored{{"___objc_cls_name", "VTLFontAsset"}, {"identifier", "id-font"}, {"globalIdentifier", "X"}};
        // For the empty case the key is left out altogether, not stored as an empty string.
        if (!c.stored.isEmpty())
            stored.insert("fontURL", c.stored);
        const auto asset = VTLStorageObjectFromDictionary<VTLFontAsset>(stored);
        ASSERT_TRUE(asset);
        collectionOf(project)->addAsset(asset);
        const QUrl file = asset->fontFileURL();
        EXPECT_EQ(QDir::cleanPath(file.toLocalFile()).toStdString(),
                  c.resolved.isEmpty() ? std::string() : (workingCopy + "/" + c.resolved).toStdString());
        EXPECT_EQ(asset->fontAtPointSize(12).isNull(), c.resolved.isEmpty());
        // Availability follows whether a location is stored, not whether it resolves:
        // "../../../../etc/passwd" yields no file, yet the resources count as available.
        EXPECT_EQ(asset->areResourcesAvailable(), !c.stored.isEmpty());
        VTLErrorCollection errors;
        VTLAssetCollectionConsistencyCheckContext context;
        asset->checkConsistencyWithErrorCollection(errors, context);
        EXPECT_EQ(errors.hasErrors(), c.damaged);
        // What is written back is what was read.
        if (!c.stored.isEmpty())
            EXPECT_EQ(asset->propertiesJSONDictionary().value("fontURL").toString().toStdString(), c.stored.toStdString());
        // Each case uses the identifier "id-font", so this asset has to leave the collection
        // before the next one joins it.
        collectionOf(project)->removeAsset(asset);
    }
}

TEST_F(VTLFontAssetTest, APastedFontIsCopiedBeforeThePasteCompletesAndStoredByExtension)
{
    const QString source = dir.filePath("Paste.ttf");
    ASSERT_TRUE(writeRenamedFont(source, kTrueTypeFont, "VtlAssetPasteSans"));
    VTLMagazineDocumentPtr project = newProject();
    VTLMagazineDocumentPtr other = newProject();
    const auto asset = std::dynamic_pointer_cast<VTLFontAsset>(importFont(collectionOf(project), source));
    ASSERT_TRUE(asset);

    // The context is made current before importAsset() runs and is unset only after its finish
    // block has been called.
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({asset}, project, other);
    const auto pasted = std::dynamic_pointer_cast<VTLFontAsset>(collectionOf(other)->importAsset(asset, collectionOf(project).get()));
    ASSERT_TRUE(pasted);
    const QString otherCopy = QDir::cleanPath(other->activeDocumentURL().toLocalFile());
    bool completed = false;
    QString fileAtCompletion;
    // Added before the waiting begins, so the completion cannot be missed. The path is taken
    // inside the block, which shows that the location already resolves at that moment and not just
    // some time later.
    context->addFinishBlock([&](VTLAsyncTaskObjectsContext&) {
        completed = true;
        fileAtCompletion = pasted->fontFileURL().toLocalFile();
    });
    context->beginWaitingForTaskFinish();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return completed; }, 30000));
    context->unsetAsCurrentContext();
    EXPECT_EQ(QDir::cleanPath(fileAtCompletion).toStdString(),
              (otherCopy + "/assets/fonts/" + pasted->identifier() + ".ttf").toStdString());
    EXPECT_EQ(bytes(fileAtCompletion), bytes(source));
    // A pasted asset stores only the extension, unlike an imported one, which stores the whole
    // path relative to the package.
    EXPECT_EQ(pasted->propertiesJSONDictionary().value("fontURL").toString(), ".ttf");
    EXPECT_EQ(pasted->globalIdentifier(), asset->globalIdentifier());
}

// A box pasted into another project brings its assets as clipboard snapshots: each snapshot is
// pasted for the target (its font copied there) and then imported. The snapshot itself joins the
// target's library, so the copy made for it is the pasted asset's file and no other is left.
TEST_F(VTLFontAssetTest, ASnapshotPastedIntoAnotherProjectLeavesOneFontFileItsAssetNames)
{
    const QString source = dir.filePath("Boxed.ttf");
    ASSERT_TRUE(writeRenamedFont(source, kTrueTypeFont, "VtlAssetBoxedSans"));
    VTLMagazineDocumentPtr project = newProject();
    VTLMagazineDocumentPtr other = newProject();
    const auto asset = std::dynamic_pointer_cast<VTLFontAsset>(importFont(collectionOf(project), source));
    ASSERT_TRUE(asset);
    const QString fonts = QDir::cleanPath(other->activeDocumentURL().toLocalFile()) + "/assets/fonts";

    // The second round pastes the same asset again; it must leave the folder with one file and the
    // library with no extra asset.
    for (int paste = 0; paste < 2; ++paste) {
        SCOPED_TRACE(paste);
        const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({asset}, project, other);
        const QJsonObject snapshot = asset->propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
        const VTLModelObjectPtr pastedSnapshot = VTLModelObject::pasteWithPasteboardDictionary(snapshot, collectionOf(other), other);
        ASSERT_TRUE(pastedSnapshot);
        const auto imported = std::dynamic_pointer_cast<VTLFontAsset>(collectionOf(other)->importAsset(pastedSnapshot, collectionOf(project).get()));
        ASSERT_TRUE(imported);
        bool completed = false;
        context->addFinishBlock([&](VTLAsyncTaskObjectsContext&) { completed = true; });
        context->beginWaitingForTaskFinish();
        ASSERT_TRUE(VTLTest::waitUntil([&] { return completed; }, 30000));
        context->unsetAsCurrentContext();
        VTLContentTest::endEventLoopIteration();
        // Hidden files are listed too, so a leftover copy under a dot name would also break the
        // count of one.
        const QStringList files = QDir(fonts).entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
        EXPECT_EQ(QDir::cleanPath(imported->fontFileURL().toLocalFile()).toStdString(), (fonts + "/" + files.first()).toStdString());
        EXPECT_EQ(bytes(fonts + "/" + files.first()), bytes(source));
        // Compared with the source project instead of a fixed number, so the check does not depend
        // on what a new project's library holds at the start.
        EXPECT_EQ(collectionOf(other)->allAssets().size(), collectionOf(project)->allAssets().size());
    }
}

TEST(VTLFontAssetFaces, StyleAndStretchComeFromTheFace)
{
    // Slants 100 and 110 both give style 1, and 0 gives style 0. Width 100 is stretch 0, the
    // narrower 75 and 87 give 1, and the wider 125 gives 2.
    const struct
    {
        int slant, width, style, stretch;
    } cases[] = {{0, 100, 0, 0}, {100, 75, 1, 1}, {110, 125, 1, 2}, {0, 87, 0, 1}};
    for (const auto& c : cases) {
        VTLFontFace face;
        face.slant = c.slant;
        face.width = c.width;
        EXPECT_EQ(VTLFontAssetStyleForFace(face), c.style);
        EXPECT_EQ(VTLFontAssetStretchForFace(face), c.stretch);
    }
}
