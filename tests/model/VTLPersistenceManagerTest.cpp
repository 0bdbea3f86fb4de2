#include "VTLModelTestSupport.h"

#include "foundation/VTLFileSys.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLPersistedModelObjectManager.h"
#include "model/VTLPackageLock.h"
#include "model/VTLPackageSaveJournal.h"
#include "model/VTLPersistenceManager.h"
#include "common/VTLTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <thread>

using VTLModelTest::Item;

namespace {

QByteArray persistenceReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString itemTitle(const QVariant& v)
{
    auto item = VTLObjectFromVariant<Item>(v);
    return item ? item->title() : QString();
}

std::shared_ptr<Item> makeItem(const QString& title)
{
    auto item = VTLModelObject::create<Item>();
    item->setValue(QStringLiteral("title"), title);
    return item;
}

// An observer that writes into the package being saved, as the document does with user data.
class WritingObserver : public VTLDocumentStoragePropagatedDirectoryObserver
{
public:
    VTLPersistenceManager* manager = nullptr;
    QStringList prepared;
    QList<QUrl> synchronized;
    bool storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(const QString& subPath, const QUrl& baseURL,
                                                                          VTLError*) override
    {
        synchronized << baseURL;
        manager->storeUserData("fresh", QStringLiteral("mainWindow.json"), baseURL);
        (void)subPath;
        return true;
    }
    void storagePropagatedDirectoryObserverPrepareForPropagationOfManagedSubDirectory(const QString& subPath,
                                                                                      const QUrl&, const QUrl&) override
    {
        prepared << subPath;
    }
};

class VTLPersistenceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VTLModelRegisterBaseClasses();
        Item::staticClass();
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
    }
    QString path(const QString& relative) const { return root + QLatin1Char('/') + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    // A working copy in "wc" with its folders and a document registered; saves go to the package
    // returned, each over the one before.
    QString prepareSavesOfAWorkingCopy();

    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/persist-XXXXXX")};
    QString root;
    VTLPersistenceManager manager;
    std::shared_ptr<Item> document;
};

} // namespace

TEST_F(VTLPersistenceManagerTest, RegisteredFilesAreReadInKeyPathOrderAndWrittenCompactly)
{
    auto document = makeItem(QStringLiteral("doc"));
    auto collection = makeItem(QStringLiteral("collection"));
    document->setValue(QStringLiteral("anything"), VTLVariantFromObject(collection));
    collection->setValue(QStringLiteral("anything"), QVariantMap{{QStringLiteral("folders"), 3}});
    // Registered nested first: reading must still set the outer value before the inner one.
    manager.registerObjectForJSONSerialization(document, QStringLiteral("anything.anything"), QStringLiteral("hierarchy.json"));
    manager.registerObjectForJSONSerialization(document, QStringLiteral("anything"), QStringLiteral("assets.json"));
    manager.registerObjectForJSONSerialization(nullptr, QStringLiteral("x"), QStringLiteral("x.json"));
    EXPECT_EQ(manager.registeredSubPaths().size(), 2);

    QList<bool> results;
    manager.writeRegisteredSerializableObjectsToBaseURL(url("pkg"), [&](bool ok, const VTLError&) { results << ok; });
    EXPECT_EQ(results, (QList<bool>{true, true}));
    EXPECT_EQ(persistenceReadAll(path("pkg/hierarchy.json")), QByteArray("{\"folders\":3}"));
    EXPECT_FALSE(persistenceReadAll(path("pkg/assets.json")).contains('\n'));

    auto reread = makeItem(QStringLiteral("other"));
    VTLPersistenceManager reader;
    reader.registerObjectForJSONSerialization(reread, QStringLiteral("anything.anything"), QStringLiteral("hierarchy.json"));
    reader.registerObjectForJSONSerialization(reread, QStringLiteral("anything"), QStringLiteral("assets.json"));
    reader.registerObjectForJSONSerialization(reread, QStringLiteral("extra"), QStringLiteral("fonts.json"));
    QList<VTLError> errors;
    EXPECT_FALSE(reader.readRegisteredSerializableObjectsFromBaseURL(url("pkg"), &errors));  // no fonts.json
    EXPECT_EQ(errors.size(), 1);
    auto readCollection = VTLObjectFromVariant<Item>(reread->value(QStringLiteral("anything")));
    ASSERT_TRUE(readCollection);
    EXPECT_EQ(readCollection->title(), QStringLiteral("collection"));
    EXPECT_EQ(readCollection->value(QStringLiteral("anything")).toMap().value(QStringLiteral("folders")).toInt(), 3);

    // A released target is dropped at the next write, without an error.
    reread.reset();
    results.clear();
    reader.writeRegisteredSerializableObjectsToBaseURL(url("pkg2"), [&](bool ok, const VTLError&) { results << ok; });
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(reader.registeredSubPaths().isEmpty());
}

TEST_F(VTLPersistenceManagerTest, ReadingRejectsScalarsAndKeepsPlainObjectsAndArrays)
{
    struct Case { QByteArray content; int kind; };  // 0 invalid, 1 map, 2 list, 3 object
    const QList<Case> cases = {{"\"text\"", 0}, {"12", 0}, {"null", 0}, {"{\"a\":1}", 1}, {"[1,2]", 2},
                               {"{\"___objc_cls_name\":\"VTLTestItem\",\"title\":\"t\"}", 3}, {"{broken", 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(VTLTest::writeFile(path("f.json"), c.content));
        VTLError error;
        const QVariant v = manager.readSerializableObjectFromURL(url("f.json"), &error);
        const int kind = !v.isValid() ? 0 : v.type() == QVariant::Map ? 1 : v.type() == QVariant::List ? 2 : 3;
        EXPECT_EQ(kind, c.kind) << c.content.constData();
        EXPECT_EQ(error.isNull(), c.kind != 0) << c.content.constData();
    }
    EXPECT_EQ(itemTitle(manager.readSerializableObjectFromURL(url("f.json"))), QString());
}

// Reporting the errors of objects a newer version wrote must not add to the list being walked.
TEST_F(VTLPersistenceManagerTest, ObjectsFromANewerVersionAreReportedOnceEach)
{
    ASSERT_TRUE(VTLTest::writeFile(path("f.json"),
        "{\"___objc_cls_name\":\"VTLTreeModelObject\",\"children\":["
        "{\"___objc_cls_name\":\"VTLTreeModelObject\",\"modelVersion\":\"99.0\"},"
        "{\"___objc_cls_name\":\"VTLTreeModelObject\",\"modelVersion\":\"98.0\"}]}"));
    VTLStorageLoadingErrorScope scope;
    VTLError error;
    EXPECT_TRUE(VTLObjectFromVariant(manager.readSerializableObjectFromURL(url("f.json"), &error)));
    EXPECT_TRUE(error.isNull());
    ASSERT_EQ(scope.errors().size(), 2);
    EXPECT_TRUE(scope.errors().at(0).localizedDescription().contains(QStringLiteral("99.0")));
    EXPECT_TRUE(scope.errors().at(1).localizedDescription().contains(QStringLiteral("98.0")));
}

TEST_F(VTLPersistenceManagerTest, SubtreesAreSharedCountedAndWrittenBackOnLastUnload)
{
    const QString rel = VTLPersistenceSubtreeRelativePath(QStringLiteral("page-elements/"), QStringLiteral("id-P1"),
                                                          QStringLiteral("elements.json"));
    EXPECT_EQ(rel, QStringLiteral("page-elements/id-P1/elements.json"));
    auto page = makeItem(QStringLiteral("page")), other = makeItem(QStringLiteral("other"));
    const QString id = kVTLPersistenceContentElementsSubtreeIdentifier;

    // Missing file: the default, and no file until the write-back.
    const QVariant first = manager.loadSubTreeFromRelativePath(rel, page, QStringLiteral("elements"),
                                                               VTLVariantFromObject(makeItem("new")), id, url("wc"));
    EXPECT_EQ(itemTitle(first), QStringLiteral("new"));
    EXPECT_FALSE(QFile::exists(path("wc/") + rel));
    const QVariant again = manager.loadSubTreeFromRelativePath(rel, page, QStringLiteral("elements"), {}, id, url("wc"));
    const QVariant shared = manager.loadSubTreeFromRelativePath(rel, other, QStringLiteral("elements"), {}, id, url("wc"));
    EXPECT_EQ(VTLObjectFromVariant(again), VTLObjectFromVariant(first));
    EXPECT_EQ(VTLObjectFromVariant(shared), VTLObjectFromVariant(first));
    // The same key with another file is refused.
    EXPECT_FALSE(manager.loadSubTreeFromRelativePath(QStringLiteral("page-elements/x/elements.json"), page,
                                                     QStringLiteral("elements"), {}, id, url("wc")).isValid());

    EXPECT_TRUE(manager.unloadSubtreeForContainerElement(page, QStringLiteral("elements"), id, url("wc")));
    EXPECT_TRUE(manager.unloadSubtreeForContainerElement(page, QStringLiteral("elements"), id, url("wc")));
    EXPECT_FALSE(QFile::exists(path("wc/") + rel));
    EXPECT_FALSE(manager.unloadSubtreeForContainerElement(other, QStringLiteral("elements"), id, url("wc")));
    EXPECT_TRUE(QFile::exists(path("wc/") + rel));
    EXPECT_EQ(manager.loadedSubtreeEntryCount(id), 0);
    EXPECT_EQ(itemTitle(manager.loadSubTreeFromRelativePath(rel, page, QStringLiteral("elements"), {}, id, url("wc"))),
              QStringLiteral("new"));
}

TEST_F(VTLPersistenceManagerTest, UnsafeIdentifiersNeverBecomePaths)
{
    for (const QString& bad : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a/b"), QString()})
        EXPECT_TRUE(VTLPersistenceSubtreeRelativePath(QStringLiteral("page-elements/"), bad,
                                                      QStringLiteral("elements.json")).isNull()) << bad.toStdString();
    ASSERT_TRUE(VTLTest::writeFile(path("outside/elements.json"), "{}"));
    auto page = makeItem(QStringLiteral("page"));
    const QString escaping = QStringLiteral("page-elements/../../outside/elements.json");
    EXPECT_FALSE(manager.loadSubTreeFromRelativePath(escaping, page, QStringLiteral("e"), QVariantMap(),
                                                     kVTLPersistenceContentElementsSubtreeIdentifier, url("wc")).isValid());
    manager.setTrashesURL(url("wc/_trash/000000000001"));
    manager.deleteSubtreeFromRelativePath(escaping, page, QStringLiteral("e"), kVTLPersistenceContentElementsSubtreeIdentifier,
                                          path("wc/") + escaping);
    // A target path that is not the relative path inside a package deletes nothing either.
    manager.deleteSubtreeFromRelativePath(QStringLiteral("page-elements/p/elements.json"), page, QStringLiteral("e"),
                                          kVTLPersistenceContentElementsSubtreeIdentifier, path("outside/elements.json"));
    EXPECT_TRUE(QFile::exists(path("outside/elements.json")));
}

// A package read and written in place (no working copy) never reads or writes through a link:
// not at a file's place, not in a folder on its way.
TEST_F(VTLPersistenceManagerTest, LinksInAPackageAreNeverFollowed)
{
    ASSERT_TRUE(VTLTest::writeFile(path("outside/structure.json"), "{\"secret\":1}"));
    ASSERT_TRUE(VTLTest::writeFile(path("outside/p1/elements.json"), "{\"secret\":2}"));
    ASSERT_TRUE(QDir().mkpath(path("pkg")));
    ASSERT_TRUE(QFile::link(path("outside/structure.json"), path("pkg/structure.json")));
    ASSERT_TRUE(QFile::link(path("outside"), path("pkg/page-elements")));
    manager.setBaseURL(url("pkg"));
    auto document = makeItem(QStringLiteral("doc"));
    manager.registerObjectForJSONSerialization(document, QString(), QStringLiteral("structure.json"));
    const auto values = manager.readRegisteredSerializableValuesFromBaseURL(url("pkg"));
    ASSERT_EQ(values.size(), 1);
    EXPECT_FALSE(values.first().value.isValid());
    EXPECT_TRUE(values.first().fileExists);
    EXPECT_TRUE(values.first().error.localizedDescription().contains(QStringLiteral("structure.json")));

    VTLError error;
    auto page = makeItem(QStringLiteral("page"));
    const QVariant loaded = manager.loadSubTreeFromRelativePath(QStringLiteral("page-elements/p1/elements.json"), page,
                                                                QStringLiteral("e"), QVariantMap(),
                                                                kVTLPersistenceContentElementsSubtreeIdentifier, url("pkg"), &error);
    EXPECT_EQ(loaded, QVariant(QVariantMap()));  // the default, not the outside file
    EXPECT_FALSE(error.isNull());

    // Writes replace a link at the file's place and refuse one on the way.
    bool ok = true;
    manager.writeData("{}", url("pkg/structure.json"), [&](bool written, const VTLError&) { ok = written; });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(QFileInfo(path("pkg/structure.json")).isSymLink());
    manager.writeData("{}", url("pkg/page-elements/p1/elements.json"), [&](bool written, const VTLError&) { ok = written; });
    EXPECT_FALSE(ok);
    EXPECT_EQ(persistenceReadAll(path("outside/structure.json")), QByteArray("{\"secret\":1}"));
    EXPECT_EQ(persistenceReadAll(path("outside/p1/elements.json")), QByteArray("{\"secret\":2}"));
}

TEST_F(VTLPersistenceManagerTest, DeletedSubtreeGoesToTheTrashAndComesBack)
{
    const QString id = kVTLPersistenceContentElementsSubtreeIdentifier;
    const QString rel = QStringLiteral("page-elements/id-P1/elements.json");
    ASSERT_TRUE(VTLTest::writeFile(path("wc/") + rel, makeItem("stored")->propertiesJSONData()));
    manager.setTrashesURL(url("wc/_trash/000000000001"));
    auto page = makeItem(QStringLiteral("page")), other = makeItem(QStringLiteral("other"));
    manager.loadSubTreeFromRelativePath(rel, page, QStringLiteral("e"), {}, id, url("wc"));
    manager.loadSubTreeFromRelativePath(rel, other, QStringLiteral("e"), {}, id, url("wc"));

    manager.deleteSubtreeFromRelativePath(rel, page, QStringLiteral("e"), id, path("wc/") + rel);
    EXPECT_TRUE(QFile::exists(path("wc/_trash/000000000001/page-elements/id-P1/_trashedSubtree_elements.json")));
    EXPECT_FALSE(QFile::exists(path("wc/page-elements/id-P1")));
    EXPECT_TRUE(QFile::exists(path("wc/page-elements")));
    // The other user's entry is never written again.
    manager.synchronizeLoadedSubtreesWithBaseURL(url("wc"), id);
    EXPECT_FALSE(QFile::exists(path("wc/") + rel));

    // Undo: loading again while the same trash folder is current restores it.
    auto restored = manager.loadSubTreeFromRelativePath(rel, page, QStringLiteral("e"), {}, id, url("wc"));
    EXPECT_EQ(itemTitle(restored), QStringLiteral("stored"));
    EXPECT_FALSE(QFile::exists(path("wc/_trash/000000000001/page-elements/id-P1/_trashedSubtree_elements.json")));
}

TEST_F(VTLPersistenceManagerTest, FailedWriteBackIsKeptUntilASaveWritesIt)
{
    const QString id = kVTLPersistenceContentElementsSubtreeIdentifier;
    const QString rel = QStringLiteral("page-elements/id-P1/elements.json");
    auto page = makeItem(QStringLiteral("page"));
    manager.loadSubTreeFromRelativePath(rel, page, QStringLiteral("e"), VTLVariantFromObject(makeItem("kept")), id, url("wc"));
    ASSERT_TRUE(VTLTest::writeFile(path("blocked"), "a file where a folder should be"));
    EXPECT_FALSE(manager.unloadSubtreeForContainerElement(page, QStringLiteral("e"), id, url("blocked")));
    EXPECT_EQ(manager.loadedSubtreeEntryCount(id), 1);
    manager.synchronizeLoadedSubtreesWithBaseURL(url("wc"), id);
    EXPECT_EQ(manager.loadedSubtreeEntryCount(id), 0);
    EXPECT_TRUE(persistenceReadAll(path("wc/") + rel).contains("kept"));
}

TEST_F(VTLPersistenceManagerTest, ConcurrentFirstLoadsGiveOneObject)
{
    const QString id = kVTLPersistenceContentElementsSubtreeIdentifier;
    for (int round = 0; round < 20; ++round) {
        const QString rel = QStringLiteral("page-elements/p%1/elements.json").arg(round);
        ASSERT_TRUE(VTLTest::writeFile(path("wc/") + rel, makeItem("x")->propertiesJSONData()));
        std::vector<std::shared_ptr<Item>> containers;
        for (int i = 0; i < 6; ++i)
            containers.push_back(makeItem(QString::number(i)));
        std::vector<VTLKeyValueObjectPtr> results(containers.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < containers.size(); ++i)
            threads.emplace_back([&, i] {
                results[i] = VTLObjectFromVariant(
                    manager.loadSubTreeFromRelativePath(rel, containers[i], QStringLiteral("e"), {}, id, url("wc")));
            });
        for (auto& t : threads)
            t.join();
        for (const auto& r : results)
            EXPECT_EQ(r, results[0]);
    }
}

TEST_F(VTLPersistenceManagerTest, UserDataPathHasTheLoginNameAndGoneProvidersAreDropped)
{
    EXPECT_TRUE(VTLPersistenceManager::directoryForUserData().startsWith(QStringLiteral("user-data/")));
    auto provider = std::make_shared<int>(1);
    manager.registerObjectForUserData(provider, [](const QString& identifier) { return identifier.toUtf8(); },
                                      QStringLiteral("mainWindow.json"));
    manager.requestAndStoreUserDataAtURL(url("pkg"));
    EXPECT_EQ(manager.loadUserDataWithIdentifier(QStringLiteral("mainWindow.json"), url("pkg")), QByteArray("mainWindow.json"));
    EXPECT_TRUE(QFile::exists(path("pkg/") + VTLPersistenceManager::directoryForUserData() + "/mainWindow.json"));
    EXPECT_TRUE(manager.loadUserDataWithIdentifier(QStringLiteral("missing.json"), url("pkg")).isNull());
    EXPECT_FALSE(manager.storeUserData("x", QStringLiteral("../escape"), url("pkg")));

    provider.reset();
    QFile::remove(path("pkg/") + VTLPersistenceManager::directoryForUserData() + "/mainWindow.json");
    manager.requestAndStoreUserDataAtURL(url("pkg"));
    EXPECT_TRUE(manager.loadUserDataWithIdentifier(QStringLiteral("mainWindow.json"), url("pkg")).isNull());
}

TEST_F(VTLPersistenceManagerTest, DeleteDeprecatedFilesStaysInsideThePackage)
{
    EXPECT_FALSE(manager.deleteDeprecatedFilesAtTargetURL(url("missing")));
    ASSERT_TRUE(VTLTest::writeFile(path("pkg/assets/text/a.txt"), "a"));
    ASSERT_TRUE(VTLTest::writeFile(path("victim"), "v"));
    EXPECT_TRUE(manager.deleteDeprecatedFilesAtTargetURL(url("pkg")));  // empty list
    manager.filesDeletedSubPathList() << QStringLiteral("assets/text/a.txt") << QStringLiteral("../victim");
    EXPECT_FALSE(manager.deleteDeprecatedFilesAtTargetURL(url("pkg")));
    EXPECT_FALSE(QFile::exists(path("pkg/assets/text/a.txt")));
    EXPECT_TRUE(QFile::exists(path("victim")));
    VTLError untouched;
    EXPECT_FALSE(manager.deleteFile(url("nothing-here"), &untouched));
    EXPECT_TRUE(untouched.isNull());
}

namespace {

// A working copy with two propagated folders and an image asset.
void makeWorkingCopy(const QString& wc)
{
    VTLTest::writeFile(wc + "/page-elements/p1/elements.json", "{\"v\":1}");
    VTLTest::writeFile(wc + "/assets/images/original/a.jpg", QByteArray(70000, 'a'));
    VTLTest::writeFile(wc + "/assets/images/original/b.jpg", QByteArray(50000, 'b'));
    VTLTest::writeFile(wc + "/user-data/old/mainWindow.json", "old");
    VTLTest::writeFile(wc + "/_trash/000000000001/x", "trash");
}

void registerFolders(VTLPersistenceManager& manager)
{
    for (const char* sub : {"page-elements/", "assets/images/original/", "user-data/"})
        manager.registerSubPathForStoragePropagation(QString::fromLatin1(sub));
}

// What a save carries of the images: the two named files and the `more` given.
std::shared_ptr<VTLPersistenceSaveSelection> imagesNamed(const QStringList& more = {})
{
    auto selection = std::make_shared<VTLPersistenceSaveSelection>(QStringList{QStringLiteral("assets/images/original/")});
    for (const QString& name : QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")} + more)
        selection->addNamed(QStringLiteral("assets/images/original/") + name);
    return selection;
}

QString VTLPersistenceManagerTest::prepareSavesOfAWorkingCopy()
{
    makeWorkingCopy(path("wc"));
    registerFolders(manager);
    document = makeItem(QStringLiteral("doc"));
    manager.registerObjectForJSONSerialization(document, QString(), QStringLiteral("structure.json"));
    const QString package = path("User.vantoloproject");
    manager.registerPreviousSavedDocumentURLForSubPathPropagationOptimization(QUrl::fromLocalFile(package));
    return package;
}

ino_t inode(const QString& path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// A held-back write answers after its caller has returned: the answer it then gives goes nowhere.
TEST(VTLPersistenceWriteAnswerTest, AnAnswerAfterTheCallerLookedIsDropped)
{
    VTLPersistenceResultHandler late;
    {
        VTLPersistenceWriteAnswer answer;
        late = answer.handler();
        bool success = true;
        EXPECT_FALSE(answer.take(&success));
        EXPECT_TRUE(success);  // left as it was
    }
    late(false, VTLError());  // the caller and its answer are gone

    VTLPersistenceWriteAnswer answer;
    answer.handler()(false, VTLError::fileSystemInvalidArgumentsErrorWithDescription(QStringLiteral("not written")));
    answer.handler()(true, VTLError());  // only the first answer counts
    bool success = true;
    VTLError error;
    ASSERT_TRUE(answer.take(&success, &error));
    EXPECT_FALSE(success);
    EXPECT_FALSE(error.isNull());  // the first answer's, not the second's
}

TEST_F(VTLPersistenceManagerTest, SaveFillsASiblingAndSwapsItInWithFreshUserData)
{
    makeWorkingCopy(path("wc"));
    registerFolders(manager);
    auto observer = std::make_shared<WritingObserver>();
    observer->manager = &manager;
    manager.registerSubPathObserver(observer, QStringLiteral("user-data/"));
    auto document = makeItem(QStringLiteral("doc"));
    manager.registerObjectForJSONSerialization(document, QString(), QStringLiteral("structure.json"));

    // Writes into the working copy during the save are not held back.
    bool workingCopyWritten = false;
    manager.setCopyProgressUpdateBlock([&](const QString&, const QString&, int64_t, int64_t, bool, const VTLError&) {
        manager.writeData("now", url("wc/assets/text/t.txt"), [&](bool ok, const VTLError&) { workingCopyWritten = ok; });
        return true;
    });
    EXPECT_TRUE(manager.savePackage(url("wc"), url("User.vantoloproject")));
    EXPECT_TRUE(workingCopyWritten);
    EXPECT_EQ(persistenceReadAll(path("User.vantoloproject/page-elements/p1/elements.json")), QByteArray("{\"v\":1}"));
    EXPECT_TRUE(persistenceReadAll(path("User.vantoloproject/structure.json")).contains("\"doc\""));
    EXPECT_EQ(persistenceReadAll(path("User.vantoloproject/") + VTLPersistenceManager::directoryForUserData() + "/mainWindow.json"),
              QByteArray("fresh"));
    EXPECT_FALSE(QFile::exists(path("User.vantoloproject/_trash")));
    EXPECT_EQ(observer->synchronized.size(), 1);
    EXPECT_NE(observer->synchronized[0], url("User.vantoloproject"));  // written into the sibling
    EXPECT_TRUE(QDir(root).entryList({kVTLPersistenceSavingPackagePrefix + "*"}, QDir::AllEntries | QDir::Hidden).isEmpty());

    // Saving in place again: unchanged assets stay the same files (linked), a changed one is copied.
    const ino_t before = inode(path("User.vantoloproject/assets/images/original/a.jpg"));
    VTLTest::writeFile(path("wc/assets/images/original/b.jpg"), QByteArray(50000, 'c'));
    manager.filesChangedSubPathList() << QStringLiteral("assets/images/original/b.jpg");
    manager.registerPreviousSavedDocumentURLForSubPathPropagationOptimization(url("User.vantoloproject"));
    EXPECT_TRUE(manager.savePackage(url("wc"), url("User.vantoloproject")));
    EXPECT_EQ(inode(path("User.vantoloproject/assets/images/original/a.jpg")), before);
    EXPECT_EQ(persistenceReadAll(path("User.vantoloproject/assets/images/original/b.jpg")), QByteArray(50000, 'c'));
}

TEST_F(VTLPersistenceManagerTest, SaveOverThePreviousSaveLinksWhatDidNotChangeAndFollowsTheWorkingCopy)
{
    makeWorkingCopy(path("wc"));
    VTLTest::writeFile(path("wc/page-elements/p2/elements.json"), "p2");
    VTLTest::writeFile(path("wc/page-elements/p2/deep/more.json"), "deep");
    registerFolders(manager);
    const QString package = path("User.vantoloproject");
    ASSERT_TRUE(manager.savePackage(url("wc"), url("User.vantoloproject")));
    manager.registerPreviousSavedDocumentURLForSubPathPropagationOptimization(url("User.vantoloproject"));

    // Changed (same size, not listed), removed, added; and two files the save wrote into the new
    // package before the propagation: one the working copy also has, one it lacks.
    VTLTest::writeFile(path("wc/page-elements/p1/elements.json"), "{\"v\":2}");
    QDir(path("wc/page-elements/p2")).removeRecursively();
    VTLTest::writeFile(path("wc/page-elements/p3/elements.json"), "p3");
    VTLTest::writeFile(path("wc/page-elements/p3/deep/more.json"), "deep");
    const QUrl staging = manager.beginPackageSave(url("User.vantoloproject"));
    ASSERT_FALSE(staging.isEmpty());
    ASSERT_TRUE(VTLTest::writeFile(staging.toLocalFile() + "/page-elements/p1/elements.json", "stale"));
    ASSERT_TRUE(VTLTest::writeFile(staging.toLocalFile() + "/page-elements/stray/elements.json", "stray"));
    manager.propagateManagedSubPathsFromBaseURL(url("wc"), url("User.vantoloproject"));
    EXPECT_FALSE(manager.lastSubPathPropagationFailed());
    ASSERT_TRUE(manager.finishPackageSave(true));

    EXPECT_EQ(persistenceReadAll(package + "/page-elements/p1/elements.json"), QByteArray("{\"v\":2}"));
    EXPECT_FALSE(QFile::exists(package + "/page-elements/p2"));
    EXPECT_FALSE(QFile::exists(package + "/page-elements/stray"));
    EXPECT_EQ(persistenceReadAll(package + "/page-elements/p3/deep/more.json"), QByteArray("deep"));
    EXPECT_EQ(persistenceReadAll(package + "/assets/images/original/b.jpg"), QByteArray(50000, 'b'));

    // Unchanged files are the old package's (linked); a cancelled save leaves the package as it was.
    const ino_t image = inode(package + "/assets/images/original/a.jpg");
    VTLTest::writeFile(path("wc/page-elements/p3/elements.json"), "p3 again");
    manager.setCopyProgressUpdateBlock([&](const QString&, const QString&, int64_t, int64_t, bool, const VTLError&) {
        manager.cancelCurrentSubPathPropagation();
        return false;
    });
    EXPECT_FALSE(manager.savePackage(url("wc"), url("User.vantoloproject")));
    EXPECT_EQ(persistenceReadAll(package + "/page-elements/p3/elements.json"), QByteArray("p3"));
    EXPECT_EQ(inode(package + "/assets/images/original/a.jpg"), image);
    EXPECT_TRUE(QDir(root).entryList({kVTLPersistenceSavingPackagePrefix + "*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    manager.setCopyProgressUpdateBlock({});
    ASSERT_TRUE(manager.savePackage(url("wc"), url("User.vantoloproject")));
    EXPECT_EQ(inode(package + "/assets/images/original/a.jpg"), image);
    EXPECT_EQ(persistenceReadAll(package + "/page-elements/p3/elements.json"), QByteArray("p3 again"));

    // A save that propagates nothing keeps the propagated folders of the previous save.
    ASSERT_FALSE(manager.beginPackageSave(url("User.vantoloproject")).isEmpty());
    ASSERT_TRUE(manager.finishPackageSave(true));
    EXPECT_EQ(inode(package + "/assets/images/original/a.jpg"), image);
    EXPECT_EQ(persistenceReadAll(package + "/page-elements/p3/deep/more.json"), QByteArray("deep"));

    // The document writes its loaded pages into the package after the copies: bytes the copy
    // brought already leave the file as it is (the old package's), other bytes replace it.
    struct PageWriter : VTLDocumentStoragePropagatedDirectoryObserver
    {
        VTLPersistenceManager* manager = nullptr;
        QByteArray bytes;
        bool storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(const QString&, const QUrl& baseURL,
                                                                              VTLError*) override
        {
            manager->writeData(bytes, QUrl::fromLocalFile(baseURL.toLocalFile() + "/page-elements/p3/elements.json"));
            return true;
        }
    };
    auto writer = std::make_shared<PageWriter>();
    writer->manager = &manager;
    writer->bytes = "p3 again";
    manager.registerSubPathObserver(writer, QStringLiteral("page-elements/"));
    const ino_t page = inode(package + "/page-elements/p3/elements.json");
    ASSERT_TRUE(manager.savePackage(url("wc"), url("User.vantoloproject")));
    EXPECT_EQ(inode(package + "/page-elements/p3/elements.json"), page);
    writer->bytes = "p3 edited";
    ASSERT_TRUE(manager.savePackage(url("wc"), url("User.vantoloproject")));
    EXPECT_EQ(persistenceReadAll(package + "/page-elements/p3/elements.json"), QByteArray("p3 edited"));

    // Rewriting a working-copy file with its own bytes leaves it alone, so the save links it.
    const ino_t linked = inode(package + "/page-elements/p1/elements.json");
    bool written = false;
    manager.writeData("{\"v\":2}", url("wc/page-elements/p1/elements.json"), [&](bool ok, const VTLError&) { written = ok; });
    EXPECT_TRUE(written);
    ASSERT_TRUE(manager.savePackage(url("wc"), url("User.vantoloproject")));
    EXPECT_EQ(inode(package + "/page-elements/p1/elements.json"), linked);
}

// Saves over the previous save look only into folders that changed since it, as the kernel saw
// them: changes made behind the manager's back, in the working copy or in the package, still
// reach the package, and a failed save leaves what it took for the next one.
TEST_F(VTLPersistenceManagerTest, SavesOverThePreviousSaveMissNoChangeBehindTheirBack)
{
    makeWorkingCopy(path("wc"));
    for (const char* page : {"p2", "p3", "p4"})
        VTLTest::writeFile(path("wc/page-elements/%1/elements.json").arg(page), "page");
    registerFolders(manager);
    const QString package = path("User.vantoloproject");
    const auto save = [&] {
        manager.registerPreviousSavedDocumentURLForSubPathPropagationOptimization(url("User.vantoloproject"));
        return manager.savePackage(url("wc"), url("User.vantoloproject"));
    };
    ASSERT_TRUE(save());
    ASSERT_TRUE(save());  // the first save over the previous one compares everything
    const ino_t unchangedPage = inode(package + "/page-elements/p4/elements.json");

    const QList<std::pair<const char*, std::function<void()>>> behindTheBack = {
        {"working-copy file written in place", [&] {
             QFile file(path("wc/page-elements/p2/elements.json"));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write(" and more");
         }},
        {"package file replaced by somebody else", [&] {
             ASSERT_TRUE(VTLTest::writeFile(package + "/page-elements/p3/elements.json", "tampered"));
         }},
        {"nested folders made in the working copy", [&] {
             ASSERT_TRUE(VTLTest::writeFile(path("wc/page-elements/p5/deep/more.json"), "deep"));
         }},
    };
    for (const auto& [name, change] : behindTheBack) {
        SCOPED_TRACE(name);
        change();
        ASSERT_TRUE(save());
        EXPECT_EQ(persistenceReadAll(package + "/page-elements/p2/elements.json"), persistenceReadAll(path("wc/page-elements/p2/elements.json")));
        EXPECT_EQ(persistenceReadAll(package + "/page-elements/p3/elements.json"), QByteArray("page"));
        EXPECT_EQ(persistenceReadAll(package + "/page-elements/p5/deep/more.json"), persistenceReadAll(path("wc/page-elements/p5/deep/more.json")));
    }
    EXPECT_EQ(inode(package + "/page-elements/p4/elements.json"), unchangedPage);  // moved, never looked into

    // Folders outside the propagated ones move over whole, unless a link stands in them (never
    // carried into a package: the folder's files are then linked one by one, the link left out).
    ASSERT_TRUE(VTLTest::writeFile(package + "/assets/text/t.json", "text"));
    ASSERT_TRUE(VTLTest::writeFile(package + "/assets/text/deeper/u.json", "deeper"));
    ASSERT_TRUE(save());
    const ino_t textFolder = inode(package + "/assets/text");
    ASSERT_TRUE(save());
    EXPECT_EQ(inode(package + "/assets/text"), textFolder);
    EXPECT_EQ(persistenceReadAll(package + "/assets/text/deeper/u.json"), QByteArray("deeper"));
    ASSERT_TRUE(QFile::link(path("wc/page-elements/p1/elements.json"), package + "/assets/text/deeper/link.json"));
    ASSERT_TRUE(save());
    EXPECT_NE(inode(package + "/assets/text"), textFolder);
    EXPECT_FALSE(QFileInfo(package + "/assets/text/deeper/link.json").isSymLink());
    EXPECT_EQ(persistenceReadAll(package + "/assets/text/t.json"), QByteArray("text"));
    EXPECT_EQ(persistenceReadAll(package + "/assets/text/deeper/u.json"), QByteArray("deeper"));
    // Folders nested deeper than a thread's stack would take, walked one by one.
    QString deep = package + "/assets/deep";
    for (int i = 0; i < 600; ++i)
        deep += "/d";
    ASSERT_TRUE(VTLTest::writeFile(deep + "/bottom.json", "bottom"));
    ASSERT_TRUE(save());
    EXPECT_EQ(persistenceReadAll(deep + "/bottom.json"), QByteArray("bottom"));

    // A cancelled save took the change from the record; the next save still carries it.
    ASSERT_TRUE(VTLTest::writeFile(path("wc/page-elements/p4/elements.json"), "edited"));
    manager.setCopyProgressUpdateBlock([&](const QString&, const QString&, int64_t, int64_t, bool, const VTLError&) {
        manager.cancelCurrentSubPathPropagation();
        return false;
    });
    EXPECT_FALSE(save());
    EXPECT_EQ(persistenceReadAll(package + "/page-elements/p4/elements.json"), QByteArray("page"));
    manager.setCopyProgressUpdateBlock({});
    ASSERT_TRUE(save());
    EXPECT_EQ(persistenceReadAll(package + "/page-elements/p4/elements.json"), QByteArray("edited"));
}

TEST_F(VTLPersistenceManagerTest, CancelledSaveLeavesThePackageAsItWasAndDropsHeldWrites)
{
    makeWorkingCopy(path("wc"));
    registerFolders(manager);
    ASSERT_TRUE(VTLTest::writeFile(path("User.vantoloproject/structure.json"), "old"));
    auto observer = std::make_shared<WritingObserver>();
    observer->manager = &manager;
    manager.registerSubPathObserver(observer, QStringLiteral("page-elements/"));
    manager.setCopyProgressUpdateBlock([&](const QString&, const QString&, int64_t, int64_t, bool, const VTLError&) {
        manager.cancelCurrentSubPathPropagation();
        return false;
    });
    manager.propagateManagedSubPathsFromBaseURL(url("wc"), url("User.vantoloproject"));
    EXPECT_TRUE(manager.subPathProgagationWasCanceled());
    EXPECT_EQ(QDir(path("User.vantoloproject")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("structure.json")});
    EXPECT_TRUE(QDir(root).entryList({kVTLPersistenceSavingPackagePrefix + "*"}, QDir::AllEntries | QDir::Hidden).isEmpty());

    // Cancelled before the first folder: nothing starts, and the call returns.
    manager.setCopyProgressUpdateBlock({});
    observer->prepared.clear();
    std::thread canceller([&] { manager.cancelCurrentSubPathPropagation(); });
    canceller.join();
    manager.propagateManagedSubPathsFromBaseURL(url("wc"), url("wc"));  // into itself: nothing to copy
    EXPECT_TRUE(observer->prepared.isEmpty());
}

// ---- Killing a saving process ----

namespace {

const char* kKillChildEnv = "VTL_PERSISTENCE_KILL_CHILD";
const char* kKillStepEnv = "VTL_PERSISTENCE_KILL_STEP";  // "<saves>:<step>": dies at that move of the next save
const char* kKillOrphansEnv = "VTL_PERSISTENCE_KILL_ORPHANS";  // set: an import writes files no save may carry

// Every file of the package, relative path -> content ("/" for folders).
QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), it.fileInfo().isDir() ? QByteArray("/") : persistenceReadAll(path));
    }
    return files;
}

// What a save leaves beside the package: temporary packages, parts folders, journals.
QStringList saveLeftovers(const QString& folder)
{
    return QDir(folder).entryList({kVTLPersistenceSavingPackagePrefix + "*", kVTLPackageSaveJournalPrefix + "*"},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Starts the saving child; `killStep` ("<saves>:<step>") makes it kill itself at that move.
void startKillChild(QProcess& child, const QString& root, const QString& killStep = QString(), bool orphans = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kKillChildEnv), root);
    if (orphans)
        env.insert(QString::fromLatin1(kKillOrphansEnv), QStringLiteral("1"));
    if (!killStep.isEmpty())
        env.insert(QString::fromLatin1(kKillStepEnv), killStep);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=VTLPersistenceKillChild.*")});
}

// The package is one whole generation (its files parse and carry the same number); answers it.
int wholeGeneration(const QString& package)
{
    VTLPersistenceManager reader;
    const QString title = itemTitle(reader.readSerializableObjectFromURL(QUrl::fromLocalFile(package + "/structure.json")));
    EXPECT_TRUE(title.startsWith(QStringLiteral("gen"))) << title.toStdString();
    const QByteArray generation = title.mid(3).toLatin1();
    EXPECT_EQ(persistenceReadAll(package + "/page-elements/p1/elements.json"), "gen" + generation);
    EXPECT_EQ(persistenceReadAll(package + "/assets/images/original/a.jpg").left(8), "gen" + generation.rightJustified(5, '0'));
    EXPECT_EQ(persistenceReadAll(package + "/assets/images/original/b.jpg"), QByteArray(50000, 'b'));
    EXPECT_EQ(persistenceReadAll(package + "/user-data/old/mainWindow.json"), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(package + "/" + kVTLPackageSaveCommittedMarker));
    return generation.toInt();
}

} // namespace

// Not a test of its own: the saving child of the kill tests, started with this filter.
TEST(VTLPersistenceKillChild, SaveInALoop)
{
    const QByteArray folder = qgetenv(kKillChildEnv);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of the kill test";
    VTLModelRegisterBaseClasses();
    const QString root = QString::fromLocal8Bit(folder);
    VTLPersistenceManager manager;
    registerFolders(manager);
    auto document = makeItem(QStringLiteral("doc"));
    manager.registerObjectForJSONSerialization(document, QString(), QStringLiteral("structure.json"));
    manager.registerPreviousSavedDocumentURLForSubPathPropagationOptimization(QUrl::fromLocalFile(root + "/User.vantoloproject"));
    int generation = 1;
    const QList<QByteArray> killStep = qgetenv(kKillStepEnv).split(':');
    if (killStep.size() == 2)
        VTLPackageSaveSetStepHookForTesting([&, saves = killStep[0].toInt(), step = killStep[1].toInt()](int current) {
            if (generation > saves && current == step)
                ::raise(SIGKILL);
            return true;
        });
    // Orphans: an import writes files no asset names yet, before and while each save copies; the
    // saves carry only the named ones.
    const bool orphans = !qgetenv(kKillOrphansEnv).isEmpty();
    std::atomic<bool> importing{orphans};
    std::thread importer([&] {
        for (int n = 0; importing; n = (n + 1) % 32)
            VTLTest::writeFile(root + "/wc/assets/images/original/import-" + QString::number(n) + ".jpg", QByteArray(3000, 'i'));
    });
    const auto stopImporter = qScopeGuard([&] {
        importing = false;
        importer.join();
    });
    for (;; ++generation) {
        // Every file of one generation carries the generation number.
        const QByteArray g = QByteArray::number(generation);
        if (orphans)
            manager.setSaveSelection(imagesNamed());
        document->setValue(QStringLiteral("title"), QString::fromLatin1("gen" + g));
        VTLTest::writeFile(root + "/wc/page-elements/p1/elements.json", "gen" + g);
        VTLTest::writeFile(root + "/wc/assets/images/original/a.jpg", "gen" + g.rightJustified(5, '0') + QByteArray(200000, 'x'));
        manager.filesChangedSubPathList() = QStringList{QStringLiteral("assets/images/original/a.jpg")};
        if (manager.savePackage(QUrl::fromLocalFile(root + "/wc"), QUrl::fromLocalFile(root + "/User.vantoloproject"))) {
            QSaveFile saved(root + "/saved");  // whole or not at all, like the package
            if (saved.open(QIODevice::WriteOnly) && saved.write(g) == g.size())
                saved.commit();
        }
    }
}

const char* kRivalEnv = "VTL_PERSISTENCE_RIVAL";  // "<working copy>:<first generation>:<saves>"

// Not a test of its own: one of two processes saving the same package (generations first, first
// + 2, ...); a refused save's message goes to "refused-<working copy>".
TEST(VTLPersistenceKillChild, RivalSaves)
{
    const QList<QByteArray> setting = qgetenv(kRivalEnv).split(':');
    if (setting.size() != 3)
        GTEST_SKIP() << "runs only as a child of the rival test";
    VTLModelRegisterBaseClasses();
    Item::staticClass();
    const QString root = QString::fromLocal8Bit(qgetenv(kKillChildEnv));
    const QString wc = root + '/' + QString::fromLatin1(setting[0]);
    VTLPersistenceManager manager;
    registerFolders(manager);
    auto document = makeItem(QStringLiteral("doc"));
    manager.registerObjectForJSONSerialization(document, QString(), QStringLiteral("structure.json"));
    const QUrl package = QUrl::fromLocalFile(root + "/User.vantoloproject");
    manager.registerPreviousSavedDocumentURLForSubPathPropagationOptimization(package);
    QFile refusals(root + "/refused-" + QString::fromLatin1(setting[0]));
    ASSERT_TRUE(refusals.open(QIODevice::WriteOnly | QIODevice::Append));
    for (int i = 0, generation = setting[1].toInt(); i < setting[2].toInt(); ++i, generation += 2) {
        const QByteArray g = QByteArray::number(generation);
        document->setValue(QStringLiteral("title"), QString::fromLatin1("gen" + g));
        VTLTest::writeFile(wc + "/page-elements/p1/elements.json", "gen" + g);
        VTLTest::writeFile(wc + "/assets/images/original/a.jpg", "gen" + g.rightJustified(5, '0') + QByteArray(200000, 'x'));
        manager.filesChangedSubPathList() = QStringList{QStringLiteral("assets/images/original/a.jpg")};
        QStringList why;
        if (!manager.savePackage(QUrl::fromLocalFile(wc), package, [&](bool ok, const VTLError& error) {
                if (!ok)
                    why << error.localizedDescription() + ' ' + error.localizedFailureReason();
            }))
            refusals.write((why.join(' ') + '\n').toUtf8());
        refusals.flush();
    }
}

// Two processes save one package at their own pace: every save is whole or refused with its
// reason, and the package is always one whole generation of one of them.
TEST_F(VTLPersistenceManagerTest, TwoProcessesSavingOnePackageNeverMixOrDestroyIt)
{
    makeWorkingCopy(path("wcA"));
    makeWorkingCopy(path("wcB"));
    const QString package = path("User.vantoloproject");
    for (int round = 0; round < 3; ++round) {
        QProcess a, b;
        for (auto [child, setting] : {std::pair{&a, QStringLiteral("wcA:1:25")}, std::pair{&b, QStringLiteral("wcB:2:25")}}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kKillChildEnv), root);
            env.insert(QString::fromLatin1(kRivalEnv), setting);
            child->setProcessEnvironment(env);
            child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=VTLPersistenceKillChild.RivalSaves")});
        }
        ASSERT_TRUE(a.waitForFinished(120000));
        ASSERT_TRUE(b.waitForFinished(120000));
        EXPECT_EQ(a.exitCode(), 0);
        EXPECT_EQ(b.exitCode(), 0);
        ASSERT_TRUE(VTLPackageSaveRecover(package));
        EXPECT_GT(wholeGeneration(package), 0);
        for (const char* name : {"refused-wcA", "refused-wcB"})
            for (const QByteArray& line : persistenceReadAll(path(QString::fromLatin1(name))).split('\n'))
                if (!line.isEmpty())
                    EXPECT_TRUE(line.contains("Another save of")) << line.constData();
        // Nothing of a running save was taken for a leftover: no save lacks its temporary package.
        for (const char* name : {"refused-wcA", "refused-wcB"})
            EXPECT_FALSE(persistenceReadAll(path(QString::fromLatin1(name))).contains("disappeared"));
    }
}

// Killed at any moment, also while it moves folders: after the recovery an open runs, the package
// is the last saved generation or the next one, never a mix. A copy of the package taken before
// that recovery opens whole or says that it is incomplete.
TEST_F(VTLPersistenceManagerTest, KilledSaveLeavesTheOldOrTheNewPackage)
{
    makeWorkingCopy(path("wc"));
    // A folder outside the propagated ones: every save moves it over whole.
    ASSERT_TRUE(VTLTest::writeFile(path("User.vantoloproject/assets/text/deep/t.json"), "text"));
    QRandomGenerator random(20261214);
    for (int round = 0; round < 25; ++round) {
        // Half the rounds die at one of the moves (-1: right after the exchange) of the save after
        // a random number of saves; the others are killed from outside somewhere in that save.
        const int saves = int(random.bounded(1, 5));
        const bool atAMove = round % 2 == 1;
        QProcess child;
        startKillChild(child, root, atAMove ? QStringLiteral("%1:%2").arg(saves).arg(random.bounded(-1, 7)) : QString());
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(VTLTest::waitUntil([&] { return persistenceReadAll(path("saved")).toInt() >= saves; }, 20000));
        if (!atAMove || !child.waitForFinished(5000))
            child.kill();  // SIGKILL, and nothing once it has gone (a pid of 0 would be our whole group)
        child.waitForFinished();

        const QString package = path("User.vantoloproject");
        const QString copy = path("Copy.vantoloproject");
        ASSERT_TRUE(VTLFileSysCopyFile(package, copy, true));
        ASSERT_TRUE(VTLPackageSaveRecover(package));
        ASSERT_TRUE(QFile::exists(package));
        ASSERT_TRUE(VTLPackageSaveRecover(copy));  // no journal beside the copy
        VTLError incomplete;
        if (VTLPackageIsComplete(copy, &incomplete)) {
            wholeGeneration(copy);
            EXPECT_EQ(persistenceReadAll(copy + "/assets/text/deep/t.json"), QByteArray("text"));
        } else
            EXPECT_TRUE(incomplete.localizedDescription().contains(QStringLiteral("Copy.vantoloproject")));
        EXPECT_TRUE(QDir(copy).removeRecursively());
        const int generation = wholeGeneration(package);
        EXPECT_EQ(persistenceReadAll(package + "/assets/text/deep/t.json"), QByteArray("text"));
        const int saved = persistenceReadAll(path("saved")).toInt();
        // Either the last reported save or the one after it.
        EXPECT_TRUE(generation == saved || generation == saved + 1) << generation << " after " << saved;
        QFile::remove(path("saved"));
    }
}

// Saves racing an import that writes files no asset names yet, killed at any moment: the package
// recovered is a whole generation and holds only the named files; the import's files stay in the
// working copy.
TEST_F(VTLPersistenceManagerTest, KilledSavesRacingAnImportNeverCarryItsFiles)
{
    makeWorkingCopy(path("wc"));
    QRandomGenerator random(20261216);
    for (int round = 0; round < 8; ++round) {
        const int saves = int(random.bounded(1, 4));
        const bool atAMove = round % 2 == 1;
        QProcess child;
        startKillChild(child, root, atAMove ? QStringLiteral("%1:%2").arg(saves).arg(random.bounded(-1, 7)) : QString(), true);
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(VTLTest::waitUntil([&] { return persistenceReadAll(path("saved")).toInt() >= saves; }, 20000));
        if (!atAMove || !child.waitForFinished(5000))
            child.kill();
        child.waitForFinished();

        const QString package = path("User.vantoloproject");
        ASSERT_TRUE(VTLPackageSaveRecover(package));
        wholeGeneration(package);
        EXPECT_EQ(QDir(package + "/assets/images/original").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
        EXPECT_FALSE(QDir(path("wc/assets/images/original")).entryList({QStringLiteral("import-*")}).isEmpty());
        QFile::remove(path("saved"));
    }
}

// Below the selected folders a save carries only the named entries and the folders on the way to
// them; a file it left out goes into the package with the first save that names it, although the
// folder did not change since (it moves over from the old package otherwise).
TEST_F(VTLPersistenceManagerTest, ASaveCarriesOnlyTheNamedFilesAndTheFirstSaveNamingOneCarriesIt)
{
    const QString package = prepareSavesOfAWorkingCopy();
    const QStringList imported{QStringLiteral("import.jpg"), QStringLiteral("sub/deep.jpg")};
    for (const QString& file : imported)
        ASSERT_TRUE(VTLTest::writeFile(path("wc/assets/images/original/" + file), "imported " + file.toUtf8()));
    const auto images = [&] {
        QStringList files = tree(package + "/assets/images/original").keys();
        files.sort();
        return files;
    };
    const QStringList named{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};

    // A new package (copied), then saves over it (mirrored; the third with the folder records).
    for (int save = 0; save < 3; ++save) {
        manager.setSaveSelection(imagesNamed());
        ASSERT_TRUE(manager.savePackage(url("wc"), QUrl::fromLocalFile(package)));
        EXPECT_EQ(images(), named) << "save " << save;
        EXPECT_EQ(persistenceReadAll(package + "/page-elements/p1/elements.json"), QByteArray("{\"v\":1}"));
        for (const QString& file : imported)
            EXPECT_TRUE(QFile::exists(path("wc/assets/images/original/" + file)));
    }
    // Their assets exist now.
    manager.setSaveSelection(imagesNamed(imported));
    ASSERT_TRUE(manager.savePackage(url("wc"), QUrl::fromLocalFile(package)));
    EXPECT_EQ(images(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("import.jpg"),
                                     QStringLiteral("sub"), QStringLiteral("sub/deep.jpg")}));
    EXPECT_EQ(persistenceReadAll(package + "/assets/images/original/sub/deep.jpg"), QByteArray("imported sub/deep.jpg"));
    // Named no more: out of the package again. A save given no selection carries everything.
    manager.setSaveSelection(imagesNamed());
    ASSERT_TRUE(manager.savePackage(url("wc"), QUrl::fromLocalFile(package)));
    EXPECT_EQ(images(), named);
    ASSERT_TRUE(manager.savePackage(url("wc"), QUrl::fromLocalFile(package)));
    EXPECT_EQ(images().size(), 5);
}

// Files being written aside (renamed over their target when complete) can vanish while a save
// lists and copies: they never go into the package, whether it is copied anew or saved over, with
// a selection or without, and the file they become is saved with the next save.
TEST_F(VTLPersistenceManagerTest, FilesStillBeingWrittenAsideStayOutOfThePackage)
{
    const QString package = prepareSavesOfAWorkingCopy();
    const QString aside = kVTLFileSysInProgressWritePrefix + QStringLiteral("0123-");
    const QStringList folders{QStringLiteral("page-elements/p1"), QStringLiteral("assets/images/original")};
    const auto inProgress = [&] {
        QStringList found = tree(package).keys();
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [](const QString& file) { return !file.contains(kVTLFileSysInProgressWritePrefix); }),
                    found.end());
        return found;
    };
    for (int save = 0; save < 3; ++save) {
        for (const QString& folder : folders)
            ASSERT_TRUE(VTLTest::writeFile(path("wc/" + folder + "/" + aside + "picture.jpg"), "half written"));
        if (save == 1)
            manager.setSaveSelection(imagesNamed());
        ASSERT_TRUE(manager.savePackage(url("wc"), QUrl::fromLocalFile(package))) << "save " << save;
        EXPECT_EQ(inProgress(), QStringList()) << "save " << save;
        EXPECT_EQ(persistenceReadAll(package + "/page-elements/p1/elements.json"), QByteArray("{\"v\":1}"));
    }
    // Complete now: the next save carries the file under its own name.
    ASSERT_TRUE(QFile::rename(path("wc/page-elements/p1/" + aside + "picture.jpg"), path("wc/page-elements/p1/picture.jpg")));
    ASSERT_TRUE(manager.savePackage(url("wc"), QUrl::fromLocalFile(package)));
    EXPECT_EQ(persistenceReadAll(package + "/page-elements/p1/picture.jpg"), QByteArray("half written"));
}

// A save killed before the exchange is undone, one killed after it is finished; recovering again
// changes nothing, and nothing of the save is left beside the package.
TEST_F(VTLPersistenceManagerTest, RecoveryUndoesTheMovesBeforeTheExchangeAndFinishesAfterIt)
{
    makeWorkingCopy(path("wc"));
    const QString package = path("User.vantoloproject");
    // The second save dies at that move: 0 the first, 1 after the pages' folder left the old
    // package, 4 inside the image folder's moves, -1 right after the exchange.
    const struct
    {
        int step;
        int generation;
    } cases[] = {{0, 1}, {1, 1}, {4, 1}, {-1, 2}};
    for (const auto& c : cases) {
        QDir(package).removeRecursively();
        QProcess child;
        startKillChild(child, root, QStringLiteral("1:%1").arg(c.step));
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForFinished(20000)) << "the child did not reach move " << c.step;
        ASSERT_EQ(persistenceReadAll(path("saved")), QByteArray("1"));
        ASSERT_TRUE(QFile::exists(VTLPackageSaveJournalPath(package))) << c.step;

        ASSERT_TRUE(VTLPackageSaveRecover(package)) << c.step;
        EXPECT_EQ(wholeGeneration(package), c.generation) << c.step;
        const QMap<QString, QByteArray> recovered = tree(package);
        EXPECT_TRUE(saveLeftovers(root).isEmpty()) << saveLeftovers(root).join(' ').toStdString();
        ASSERT_TRUE(VTLPackageSaveRecover(package));
        EXPECT_EQ(tree(package), recovered);
        QFile::remove(path("saved"));
    }
}

// A move that fails undoes the moves before it at once: the package is byte for byte the old one.
TEST_F(VTLPersistenceManagerTest, FailedMoveLeavesThePackageAsItWas)
{
    makeWorkingCopy(path("wc"));
    registerFolders(manager);
    const QString package = path("User.vantoloproject");
    ASSERT_TRUE(manager.savePackage(url("wc"), url("User.vantoloproject")));
    manager.registerPreviousSavedDocumentURLForSubPathPropagationOptimization(url("User.vantoloproject"));
    VTLTest::writeFile(path("wc/page-elements/p1/elements.json"), "{\"v\":2}");
    VTLTest::writeFile(path("wc/page-elements/p9/elements.json"), "new page");
    QFile::remove(path("wc/assets/images/original/b.jpg"));
    const QMap<QString, QByteArray> before = tree(package);
    for (int failing : {0, 2, 5}) {
        int reached = -2;
        VTLPackageSaveSetStepHookForTesting([&](int step) {
            reached = std::max(reached, step);
            return step != failing;
        });
        EXPECT_FALSE(manager.savePackage(url("wc"), url("User.vantoloproject")));
        EXPECT_EQ(reached, failing);
        EXPECT_EQ(tree(package), before) << failing;
        EXPECT_TRUE(saveLeftovers(root).isEmpty()) << saveLeftovers(root).join(' ').toStdString();
    }
    VTLPackageSaveSetStepHookForTesting({});
    ASSERT_TRUE(manager.savePackage(url("wc"), url("User.vantoloproject")));
    EXPECT_EQ(persistenceReadAll(package + "/page-elements/p9/elements.json"), QByteArray("new page"));
    EXPECT_FALSE(QFile::exists(package + "/assets/images/original/b.jpg"));
}

// A journal is only followed when every path in it belongs to this package's save: one naming
// anything else fails the recovery and moves nothing.
TEST_F(VTLPersistenceManagerTest, RecoveryRefusesAJournalThatNamesOtherPaths)
{
    ASSERT_TRUE(VTLTest::writeFile(path("User.vantoloproject/structure.json"), "old"));
    ASSERT_TRUE(VTLTest::writeFile(path("victim/x"), "victim"));
    const QString sibling = kVTLPersistenceSavingPackagePrefix + "User.vantoloproject_" + VTLUUIDString();
    const QString journal = VTLPackageSaveJournalPath(path("User.vantoloproject"));
    // Followed, each would move or delete "victim": a step "back" from it, a sibling named so.
    const struct
    {
        QString sibling;
        QString movedTo;
    } cases[] = {{sibling, "victim"}, {sibling, "User.vantoloproject/../victim"}, {"victim", QString()}};
    for (const auto& c : cases) {
        QJsonArray steps;
        if (!c.movedTo.isEmpty())
            steps.append(QJsonArray{c.sibling + "/back", c.movedTo});
        const QJsonObject object{{"version", 1}, {"package", "User.vantoloproject"}, {"sibling", c.sibling},
                                 {"parts", c.sibling + "_parts"}, {"steps", steps}};
        ASSERT_TRUE(VTLTest::writeFile(journal, QJsonDocument(object).toJson()));
        EXPECT_FALSE(VTLPackageSaveRecover(path("User.vantoloproject"))) << c.movedTo.toStdString();
        EXPECT_EQ(persistenceReadAll(path("victim/x")), QByteArray("victim"));
        EXPECT_TRUE(QFile::exists(journal));
    }
}

// Saving one package never removes what a save of another package left beside it (its journal
// may still need it), only its own leftovers.
// A save removes what dead processes left beside it: its own package's leftovers, other packages'
// ones that no save holds and no recovery needs, and unfinished deletions; never those of a save
// that runs ("Issue_2" held) or waits for recovery ("Issue_3" has a journal).
TEST_F(VTLPersistenceManagerTest, SaveRemovesOnlyLeftoversOfDeadProcesses)
{
    makeWorkingCopy(path("wc"));
    const QString uuid = VTLUUIDString();
    const auto leftover = [&](const char* name) { return kVTLPersistenceSavingPackagePrefix + name + "_" + uuid; };
    for (const QString& name : {leftover("Issue"), leftover("Issue") + "_parts", leftover("Issue_2"),
                                leftover("Issue_2") + "_parts", leftover("Issue_3"), leftover("Issue_4"),
                                QStringLiteral(".VANTOLO_TEMP_DELETE_") + uuid})
        ASSERT_TRUE(VTLTest::writeFile(path(name + "/x"), "x"));
    ASSERT_TRUE(VTLTest::writeFile(VTLPackageSaveJournalPath(path("Issue_3")), "{}"));

    auto running = VTLPackageLock::acquire(path("Issue_2"), VTLPackageLock::Kind::Save);
    ASSERT_TRUE(running);
    ASSERT_TRUE(manager.savePackage(url("wc"), url("Issue")));
    // An item set aside just now may be a running replacement's parked item (put back if its
    // swap fails): only older ones are taken.
    const QStringList kept = {QStringLiteral(".VANTOLO_TEMP_DELETE_") + uuid, leftover("Issue_2"),
                              leftover("Issue_2") + "_parts", leftover("Issue_3")};
    EXPECT_TRUE(VTLTest::waitUntil([&] {
        return QDir(root).entryList({QStringLiteral(".VANTOLO_TEMP_*")}, QDir::AllEntries | QDir::Hidden) == kept;
    })) << QDir(root).entryList({QStringLiteral(".VANTOLO_TEMP_*")}, QDir::AllEntries | QDir::Hidden).join(' ').toStdString();
    VTLFileSysRemoveUnfinishedDeletionsInFolder(root, 0);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !QFile::exists(path(kept.first())); }));
}

// A deletion keeps the name of what it set aside: the set-aside leftovers of saves of a package
// that no save holds now (a quit or a kill cut their removal short) go at the next save at once;
// those of a running save, and items of any other name, still wait.
TEST_F(VTLPersistenceManagerTest, SetAsideLeftoversOfIdlePackagesGoAtOnce)
{
    makeWorkingCopy(path("wc"));
    const auto leftover = [&](const char* name) { return kVTLPersistenceSavingPackagePrefix + name + "_" + VTLUUIDString(); };
    const auto setAside = [&](const QString& name) { return QStringLiteral(".VANTOLO_TEMP_DELETE_") + VTLUUIDString() + "_" + name; };
    const QString ownSave = setAside(leftover("Issue")), ownParts = setAside(leftover("Issue") + "_parts"),
                  idle = setAside(leftover("Idle")), running = setAside(leftover("Busy")), other = setAside("notes.txt");
    for (const QString& name : {ownSave, ownParts, idle, running, other})
        ASSERT_TRUE(VTLTest::writeFile(path(name + "/x"), "x"));
    EXPECT_EQ(VTLFileSysNameOfUnfinishedDeletion(other), QStringLiteral("notes.txt"));
    EXPECT_TRUE(VTLFileSysNameOfUnfinishedDeletion(QStringLiteral(".VANTOLO_TEMP_DELETE_") + VTLUUIDString()).isNull());

    auto busy = VTLPackageLock::acquire(path("Busy"), VTLPackageLock::Kind::Save);
    ASSERT_TRUE(busy);
    ASSERT_TRUE(manager.savePackage(url("wc"), url("Issue")));
    // An item already set aside is never set aside once more (its removal, already running, and a
    // second one under the longer name raced, and one could be left behind).
    for (const QString& entry : QDir(root).entryList({QStringLiteral(".VANTOLO_TEMP_*")}, QDir::AllEntries | QDir::Hidden))
        EXPECT_EQ(entry.count(QStringLiteral(".VANTOLO_TEMP_DELETE_")), 1) << entry.toStdString();
    const QStringList kept = QStringList{running, other};
    EXPECT_TRUE(VTLTest::waitUntil([&] {
        QStringList now = QDir(root).entryList({QStringLiteral(".VANTOLO_TEMP_*")}, QDir::AllEntries | QDir::Hidden);
        QStringList expected = kept;
        expected.sort();
        return now == expected;
    })) << QDir(root).entryList({QStringLiteral(".VANTOLO_TEMP_*")}, QDir::AllEntries | QDir::Hidden).join(' ').toStdString();
}

namespace {

class ItemFileManager : public VTLPersistedModelObjectManager
{
public:
    using VTLPersistedModelObjectManager::VTLPersistedModelObjectManager;
    std::shared_ptr<Item> model;
    bool configured = false;
    void configureWithDeserializedModel(const VTLKeyValueObjectPtr& loaded) override
    {
        configured = true;
        model = std::dynamic_pointer_cast<Item>(loaded);
        if (!model)
            model = makeItem(QStringLiteral("empty"));
    }
    VTLKeyValueObjectPtr managedModel() const override { return model; }
};

} // namespace

TEST_F(VTLPersistenceManagerTest, PersistedModelFileIsLoadedStoredAndNeverReplacedWhenDamaged)
{
    struct Case { QByteArray content; bool exists; bool storable; };
    // Only a missing file may be written; anything there that gives no model is kept.
    const QList<Case> cases = {{"", false, true},
                               {"[1,2]", true, false},
                               {"{damaged", true, false},
                               {"{\"title\":\"no class\"}", true, false},
                               {"{\"___objc_cls_name\":\"VTLFavouritesOfTheFuture\",\"title\":\"x\"}", true, false}};
    for (const Case& c : cases) {
        const QString file = path("favourites/new/favs.json");
        QFile::remove(file);
        if (c.exists)
            ASSERT_TRUE(VTLTest::writeFile(file, c.content));
        ItemFileManager manager(QUrl::fromLocalFile(file));
        manager.setup();
        EXPECT_TRUE(manager.configured);
        EXPECT_EQ(manager.model->title(), QStringLiteral("empty"));
        manager.model->setValue(QStringLiteral("title"), QStringLiteral("servers"));
        EXPECT_EQ(manager.storeModelObject(), c.storable) << c.content.constData();
        EXPECT_EQ(persistenceReadAll(file).contains("servers"), c.storable);
        if (!c.storable)
            EXPECT_EQ(persistenceReadAll(file), c.content);
    }
    ItemFileManager reread(QUrl::fromLocalFile(path("favourites/new/favs.json")));
    reread.setup();
    EXPECT_EQ(reread.model->title(), QStringLiteral("empty"));  // the damaged file stays as it was
}

TEST(VTLDocumentStructureModelObjectTest, DefaultsAndStoredForm)
{
    VTLModelRegisterBaseClasses();
    auto object = VTLModelObject::create<VTLDocumentStructureModelObject>();
    ASSERT_TRUE(object);
    EXPECT_FALSE(object->title().isEmpty());
    EXPECT_TRUE(object->automaticallyTracksChildrenForUndo());
    EXPECT_EQ(object->operationTraitsForChangeStreamRecording(), 4u);
    object->setValue(kVTLDocumentStructureModelTypeKey, QStringLiteral("issue"));
    const QJsonObject stored = object->propertiesJSONDictionary();
    EXPECT_TRUE(stored.contains(QStringLiteral("title")));
    EXPECT_TRUE(stored.contains(QStringLiteral("author")));
    EXPECT_TRUE(stored.contains(QStringLiteral("documentStructureDescription")));
    EXPECT_FALSE(stored.contains(QStringLiteral("documentStructureType")));
}
