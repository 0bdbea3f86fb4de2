// Hostile "assets.json" files: unsafe or repeated identifiers, entries that are not assets, file
// URLs outside the working copy, and a very large library. Nothing outside the package is read or
// written (a decoy beside the packages is hashed), and saving never changes the damaged files.
#include "VTLAssetTestSupport.h"

#include "foundation/VTLFileSys.h"
#include "model/VTLChangeStream.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using VTLAssetTest::AssetProjectFixture;

namespace {

// An asset whose stored "fileURL" names its file, as image and font assets keep theirs: an absolute
// path, or a path relative to the working copy, resolved without any check of its own.
class FileAsset : public VTLAsset
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestFileAsset"),
            &VTLAsset::staticClass(),
            [] { return std::make_shared<FileAsset>(); },
            {VTLKey(QStringLiteral("fileURL"), VTLValueType::String).stored()},
            {},
        });
        return cls;
    }
    explicit FileAsset(const VTLKeyValueClass& cls = staticClass()) : VTLAsset(cls) {}
    QHash<QString, QUrl> associatedFileURLsForKeys() const override
    {
        const QString stored = value(QStringLiteral("fileURL")).toString();
        const VTLDocument* project = owningDocument();
        if (stored.isEmpty() || !project)
            return {};
        if (QDir::isAbsolutePath(stored))
            return {{QStringLiteral("fileURL"), QUrl::fromLocalFile(stored)}};
        return {{QStringLiteral("fileURL"), QUrl::fromLocalFile(project->activeDocumentURL().toLocalFile() + QLatin1Char('/') + stored)}};
    }
};

class VTLAssetHostileFilesTest : public AssetProjectFixture
{
protected:
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        FileAsset::staticClass();
    }
    static QJsonObject textAsset(const QString& identifier)
    {
        return {{"___objc_cls_name", "VTLTextAsset"}, {"identifier", identifier}, {"modelVersion", "1.0"},
                {"globalIdentifier", identifier + QStringLiteral("-global")}};
    }
};

// The files of the temporary folder outside every package and working copy. A save's replaced
// package waits beside it under ".VANTOLO_TEMP_DELETE_" until the background deletes it.
QMap<QString, QByteArray> outsidePackages(QMap<QString, QByteArray> files)
{
    for (auto it = files.begin(); it != files.end();)
        it = it.key().contains(QStringLiteral(".vantoloproject")) || it.key().contains(QStringLiteral("/active/"))
                     || it.key().contains(QStringLiteral("/.VANTOLO_TEMP_DELETE_"))
                 ? files.erase(it)
                 : std::next(it);
    return files;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

TEST_F(VTLAssetHostileFilesTest, DamagedEntriesAreReportedKeptAndNeverTouchAnythingOutside)
{
    const QString base = savedNewProject(QStringLiteral("Base.vantoloproject"));
    const QJsonObject baseAssets = json(base + QStringLiteral("/assets.json"));
    const QString decoy = dir.filePath(QStringLiteral("decoy.txt"));
    ASSERT_TRUE(VTLTest::writeFile(decoy, "SECRET DECOY"));
    const QString decoyRelative = QStringLiteral("../../decoy.txt");  // from the working copy
    const QByteArray decoyHash = QCryptographicHash::hash(bytes(decoy), QCryptographicHash::Sha256);

    struct Case
    {
        const char* name;
        QJsonArray children;
        QJsonObject defaults;  // replaces "defaultAssets" when not empty
        bool damaged;          // saves over the package are refused
    } cases[] = {
        {"identifier ../x", {textAsset(QStringLiteral("../x"))}, {}, true},
        {"identifier /etc", {textAsset(QStringLiteral("/etc"))}, {}, true},
        {"identifier ..", {textAsset(QStringLiteral(".."))}, {}, true},
        {"identifier with a separator", {textAsset(QStringLiteral("id-A/../../../decoy.txt"))}, {}, true},
        {"duplicate identifiers", {textAsset(QStringLiteral("id-SAME")), textAsset(QStringLiteral("id-SAME"))}, {}, true},
        {"an entry that is not an asset",
         {QJsonObject{{"___objc_cls_name", "VTLAssetCollection"}, {"identifier", "id-NESTED"}, {"children", QJsonArray{}}}}, {}, true},
        {"default asset ../y", {}, {{"VTLTextAsset", textAsset(QStringLiteral("../y"))}}, true},
        {"absolute file URL",
         {QJsonObject{{"___objc_cls_name", "VTLTestFileAsset"}, {"identifier", "id-ABS"}, {"fileURL", decoy}}}, {}, false},
        {"../ file URL",
         {QJsonObject{{"___objc_cls_name", "VTLTestFileAsset"}, {"identifier", "id-REL"}, {"fileURL", decoyRelative}}}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char('/'), QLatin1Char('_')) + ".vantoloproject");
        ASSERT_TRUE(VTLFileSysCopyFile(base, package, false));
        QJsonObject assets = baseAssets;
        assets.insert("children", c.children);
        if (!c.defaults.isEmpty())
            assets.insert("defaultAssets", c.defaults);
        const QByteArray hostile = compact(assets);
        ASSERT_TRUE(VTLTest::writeFile(package + QStringLiteral("/assets.json"), hostile));
        const QMap<QString, QByteArray> outside = tree(dir.path());

        const VTLDocumentPtr opened = open(package);
        ASSERT_TRUE(opened);
        const QList<VTLError> errors = opened->loadingErrorCollection()->errors();
        EXPECT_FALSE(errors.isEmpty());
        for (const VTLError& error : errors)
            EXPECT_FALSE(error.localizedDescription().isEmpty());
        EXPECT_EQ(opened->savesOnlyToNewPackage(), c.damaged);
        const auto collection = collectionOf(opened);
        ASSERT_TRUE(collection);
        for (const VTLAssetPtr& asset : collection->allAssets())
            if (const auto* text = dynamic_cast<const VTLTextAsset*>(asset.get()))
                EXPECT_FALSE(text->textContent().contains(QStringLiteral("SECRET")));
        EXPECT_TRUE(collection->defaultAssetForClass(&VTLTextAsset::staticClass()));

        // Removing every asset moves nothing from outside the working copy.
        for (const VTLAssetPtr& asset : collection->allAssets())
            collection->removeAsset(asset);
        VTLContentTest::endEventLoopIteration();

        if (c.damaged) {
            EXPECT_FALSE(save(opened, package));
            EXPECT_EQ(bytes(package + QStringLiteral("/assets.json")), hostile);
            // A new package keeps the damaged entries as they were read.
            const QString copy = package + QStringLiteral("-copy.vantoloproject");
            ASSERT_TRUE(saveAs(opened, copy));
            const QJsonObject saved = json(copy + QStringLiteral("/assets.json"));
            for (const QJsonValue& child : c.children)
                if (child.toObject().value("___objc_cls_name") != QLatin1String("VTLTextAsset")
                    || !VTLPersistenceIsSafePathComponent(child.toObject().value("identifier").toString()))
                    EXPECT_TRUE(saved.value("children").toArray().contains(child)) << compact(child.toObject()).constData();
        } else {
            EXPECT_TRUE(save(opened, package));
        }
        controller.closeDocument(opened);

        EXPECT_EQ(QCryptographicHash::hash(bytes(decoy), QCryptographicHash::Sha256), decoyHash);
        // Outside the packages and the working copies nothing appeared, changed or went.
        EXPECT_EQ(outsidePackages(tree(dir.path())), outsidePackages(outside));
    }
}

TEST_F(VTLAssetHostileFilesTest, AHundredThousandAssetsOpenWithinBoundsAndOneErrorPerKind)
{
    const QString package = savedNewProject(QStringLiteral("Large.vantoloproject"));
    QJsonObject assets = json(package + QStringLiteral("/assets.json"));
    QJsonArray children;
    for (int i = 0; i < 100000; ++i)
        children.append(textAsset(QStringLiteral("id-%1").arg(i)));
    assets.insert("children", children);
    ASSERT_TRUE(VTLTest::writeFile(package + QStringLiteral("/assets.json"), compact(assets)));

    QElapsedTimer timer;
    timer.start();
    // A bound against work that grows with the square of the count, not a speed goal: a loaded
    // test machine took a minute.
    const VTLDocumentPtr opened = open(package, 180000);
    ASSERT_TRUE(opened);
    const qint64 elapsed = timer.elapsed();
    EXPECT_LT(elapsed, 180000);
    std::cout << "100,000 text assets without files opened in " << elapsed << " ms" << std::endl;
    const auto collection = collectionOf(opened);
    EXPECT_EQ(collection->allAssets().size(), 100000);
    EXPECT_FALSE(opened->savesOnlyToNewPackage());
    // Every asset lacks its files; the errors of equal assets are one.
    const QList<VTLError> damaged = errorsWithCode(opened, kVTLErrorDocumentLoadingDamagedAssetErrorCode);
    EXPECT_GE(damaged.size(), 1);
    EXPECT_LE(opened->loadingErrorCollection()->errors().size(), 2);
    EXPECT_EQ(std::dynamic_pointer_cast<VTLTextAsset>(collection->assetForIdentifier(QStringLiteral("id-99999")))->textContent(),
              QLatin1Char('\n') + VTLTextAsset::defaultString());
}

// An associated file goes to the trash under its path in the working copy and comes back to the
// same path on undo, also when a folder above the working copy is named "assets" too.
TEST_F(VTLAssetHostileFilesTest, AssociatedFilesGoToTheTrashAndBackByTheirPathInTheWorkingCopy)
{
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("assets/active")));
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const QString workingCopy = project->activeDocumentURL().toLocalFile();
    const QString relative = QStringLiteral("assets/fonts/sub/face.ttf");
    ASSERT_TRUE(VTLTest::writeFile(workingCopy + QLatin1Char('/') + relative, "FONT BYTES"));
    auto asset = VTLModelObject::create<FileAsset>();
    asset->setValue(QStringLiteral("fileURL"), relative);
    const auto collection = collectionOf(project);
    ASSERT_EQ(collection->addAsset(asset), asset);
    VTLContentTest::endEventLoopIteration();
    project->changeStream()->removeAllActions();
    VTLChangeStream::setCurrentChangeStreamProvider([&] { return project->changeStream(); });
    const std::shared_ptr<void> resetProvider(nullptr, [](void*) { VTLChangeStream::setCurrentChangeStreamProvider({}); });

    collection->removeAsset(asset);
    VTLContentTest::endEventLoopIteration();
    EXPECT_FALSE(QFile::exists(workingCopy + QLatin1Char('/') + relative));
    QDirIterator trashed(workingCopy + QStringLiteral("/_trash"), {QStringLiteral("face.ttf")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(trashed.hasNext());
    EXPECT_TRUE(trashed.next().endsWith(QStringLiteral("/asset-associated/") + relative));

    project->changeStream()->undo();
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(bytes(workingCopy + QLatin1Char('/') + relative), QByteArray("FONT BYTES"));
    EXPECT_TRUE(collection->assetForIdentifier(asset->identifier()));
    controller.closeDocument(project);
}
