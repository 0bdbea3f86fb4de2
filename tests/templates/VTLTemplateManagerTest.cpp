/*
 * Runs the template manager on a real store folder and compares the files on disk with the objects
 * in memory, through starts, opening, importing, exporting, failed saves, deletion and hiding. A
 * test typically makes a change, waits for the background work, compares hashes of a folder tree
 * or rereads a pack's metadata file, and restarts the manager to see what was kept. Opening a pack
 * file keeps a usable identifier and reports errors in the fixture's `failures`, while importing
 * gives a new identifier and hands pack and error to a callback. The `VTLTemplatePackFiles` tests
 * need no manager and call the document's static functions directly.
 */
#include "templates/VTLTemplateTestSupport.h"

#include "model/VTLChangeStreamTestSupport.h"
#include "model/VTLChangeStream.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace VTLTemplateTest;

namespace {

class VTLTemplateManagerTest : public TemplateStoreFixture
{
protected:
    // Opens a pack file as the program does, to its end (registered or its failure shown).
    static void openPackFile(const QString& path)
    {
        // The callback tells that the open has ended, well or not; `waitForStores` then lets the
        // saves that registering began finish. A failed ASSERT leaves only this helper, so the
        // calling tests check the number of packs or failures themselves.
        bool done = false;
        manager().openTemplatePackFile(QUrl::fromLocalFile(path), [&done] { done = true; });
        ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
        waitForStores();
    }
};

// A pack package written by hand as another program or user might hand it over.
void writePackage(const QString& path, const QString& identifier, const QString& title)
{
    // The identifier goes only into the JSON and not into the path, so it can be any text, even
    // one that is no file name. The file is closed when `info` goes out of scope, so a reader sees
    // it complete.
    QDir().mkpath(path);
    QFile info(path + QStringLiteral("/template-info.json"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(QJsonDocument(QJsonObject{{QStringLiteral("___objc_cls_name"), QStringLiteral("VTLTemplatePackMetadata")},
                                         {QStringLiteral("title"), title},
                                         {QStringLiteral("templatePackIdentifier"), identifier}})
                   .toJson());
}

} // namespace

TEST_F(VTLTemplateManagerTest, AFirstStartMakesTheStoreAndOneDefaultPackWhichTheNextStartShowsAgain)
{
    // The fixture has already started the manager, so these folders exist before the test has
    // called anything.
    for (const char* folder : {"TemplatePacks", "TemplateManager", ".TrashedTemplatePacks"})
        EXPECT_TRUE(QFileInfo(support + QLatin1Char('/') + QLatin1String(folder)).isDir()) << folder;
    ASSERT_EQ(manager().templatePacks().size(), 1);
    const auto pack = manager().defaultTemplatePack();
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->title(), QStringLiteral("My Templates"));
    EXPECT_TRUE(VTLTemplatePackMetadata::isValidTemplatePackIdentifier(pack->identifier()));
    EXPECT_EQ(pack->identifier(), pack->metadata()->templatePackIdentifier());
    EXPECT_TRUE(QFileInfo(storePath(pack->identifier()) + QStringLiteral("/template-info.json")).isFile());
    // The tree: header, all templates, the pack root with its asset collection item.
    const auto children = manager().templateHierarchy()->children();
    ASSERT_EQ(children.size(), 3);
    EXPECT_EQ(children[2], pack->templatePackHierarchyRoot());
    EXPECT_EQ(pack->templatePackHierarchyRoot()->name(), QStringLiteral("My Templates"));
    EXPECT_TRUE(std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(pack->templatePackHierarchyRoot()->children().value(0))->isAssetCollection());

    ASSERT_TRUE(manager().saveTemplatesStateToPersistenceStore());
    const QString identifier = pack->identifier();
    // The stored order names the packs' root items in the tree, not the packs, so this identifier
    // and not the pack's is expected in the file. The header and the item for all templates are
    // not part of it.
    const QString rootItem = pack->templatePackHierarchyRoot()->identifier();
    EXPECT_EQ(storedOrder(), QStringList{rootItem});

    restart();
    ASSERT_EQ(manager().templatePacks().size(), 1);
    EXPECT_EQ(manager().defaultTemplatePack()->identifier(), identifier);
    EXPECT_EQ(manager().templatePackOrder(), QStringList{rootItem});
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VTLTemplateManagerTest, TheStoredOrderIsKeptAndEntriesOfMissingPacksLeaveTheRewrittenFile)
{
    QMap<QString, QString> itemOfTitle;
    for (const QString& title : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
        itemOfTitle[title] = manager().registerAndAddTemplatePackWithName(title)->templatePackHierarchyRoot()->identifier();
    ASSERT_TRUE(manager().saveTemplatesStateToPersistenceStore());
    const QString defaultItem = manager().defaultTemplatePack()->templatePackHierarchyRoot()->identifier();
    // Written after the save, which would otherwise replace it. It holds an unknown entry and "A"
    // a second time, and it leaves out "D" and the default pack.
    QJsonArray order{itemOfTitle["A"], itemOfTitle["C"], QStringLiteral("id-gone"), itemOfTitle["B"], itemOfTitle["A"]};
    ASSERT_TRUE(VTLFileSysWriteFileAtomically(support + QStringLiteral("/TemplateManager/templates-hierarchy.json"),
                                              QJsonDocument(order).toJson()));

    restart();
    const QStringList titles = packTitlesInTreeOrder();
    ASSERT_EQ(titles.size(), 5);
    // "A" keeps its first place and its second entry has no effect; "B" moves up because the entry
    // before it names no pack.
    EXPECT_EQ(titles.mid(0, 3), (QStringList{"A", "C", "B"}));
    // Packs the order does not name follow in the store's order.
    EXPECT_TRUE(titles.mid(3).contains(QStringLiteral("D")) && titles.mid(3).contains(QStringLiteral("My Templates")));
    // The start has written the file anew. The old one had five entries too: the unknown one and
    // the second "A" went, "D" and the default pack came, so the count alone would not show the
    // change.
    const QStringList rewritten = storedOrder();
    EXPECT_EQ(rewritten.size(), 5);
    EXPECT_FALSE(rewritten.contains(QStringLiteral("id-gone")));
    EXPECT_TRUE(rewritten.contains(defaultItem));
    // The first pack in the tree is the default from now on.
    EXPECT_EQ(manager().defaultTemplatePack()->title(), QStringLiteral("A"));
}

TEST_F(VTLTemplateManagerTest, PackFilesWithHostileIdentifiersAreInstalledUnderNewOnesAndNothingLandsOutsideTheStore)
{
    // The pack files lie in a folder of their own beside the store, so that a write in the wrong
    // place shows as an extra entry there or in the folder above.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    const QString installed = VTLTemplatePackMetadata::randomTemplatePackIdentifier();
    // Identifiers that cannot serve as a folder name have to be replaced: paths upwards, a bare
    // separator, an empty one and one of 10000 characters. The fifth ends in a valid identifier
    // and must not be cut down to it. Only the last is valid as it stands and is kept.
    const struct
    {
        QString identifier;
        bool keepsIdentifier;
    } cases[] = {
        {QStringLiteral("../../x"), false},
        {QStringLiteral("/"), false},
        {QString(), false},
        {QString(10000, QLatin1Char('A')), false},
        {QStringLiteral("../") + installed, false},
        {installed, true},
    };
    int number = 0;
    for (const auto& c : cases) {
        const QString file = outside + QStringLiteral("/pack-%1.duzezuzevoverevizav").arg(number++);
        // `number` has been raised by now, so the file "pack-0" has the title "Hostile 1", and the
        // last case is "pack-5" with "Hostile 6".
        writePackage(file, c.identifier, QStringLiteral("Hostile %1").arg(number));
        const int before = manager().templatePacks().size();
        openPackFile(file);
        ASSERT_EQ(manager().templatePacks().size(), before + 1) << number;
        // A newly opened pack is appended, so the last one is the pack of this case.
        const auto pack = manager().templatePacks().last();
        EXPECT_EQ(pack->title(), QStringLiteral("Hostile %1").arg(number));
        EXPECT_TRUE(VTLTemplatePackMetadata::isValidTemplatePackIdentifier(pack->identifier()));
        // Compares two truths: the identifier must be unchanged exactly when the case says it is
        // kept.
        EXPECT_EQ(pack->identifier() == c.identifier, c.keepsIdentifier) << number;
        EXPECT_TRUE(QFileInfo(storePath(pack->identifier())).isDir());
    }
    // A pack whose identifier is installed already changes nothing.
    openPackFile(outside + QStringLiteral("/pack-5.duzezuzevoverevizav"));
    // The default pack and the six cases make 7. "pack-5" is the case that kept its identifier, so
    // opening it again finds that identifier taken.
    EXPECT_EQ(manager().templatePacks().size(), 7);
    // Nothing was written beside the store or the test's folders.
    for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        EXPECT_TRUE(QStringList({"active", "support", "outside"}).contains(name)) << name.toStdString();
    // The six pack files are still the only entries; nothing was unpacked or staged next to them.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 6);
    for (const QString& name : storedFolders())
        EXPECT_TRUE(VTLTemplatePackMetadata::isValidTemplatePackIdentifier(name)) << name.toStdString();
    EXPECT_TRUE(failures.isEmpty());

    restart();
    // The packs can also be read back from the folders they were given.
    EXPECT_EQ(manager().templatePacks().size(), 7);
}

TEST_F(VTLTemplateManagerTest, PacksWithLinksAreRefusedWithAnErrorAndTheirDecoysAreNeitherCopiedNorChanged)
{
    const QString decoyFile = dir.filePath(QStringLiteral("decoy.txt"));
    const QString decoyFolder = dir.filePath(QStringLiteral("decoy-folder"));
    QDir().mkpath(decoyFolder);
    QFile file(decoyFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("secret");
    file.close();
    QFile inner(decoyFolder + QStringLiteral("/inner.txt"));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.write("inner secret");
    inner.close();
    // Taken before the linked pack exists, so it holds the decoys and the whole store as they were
    // at the start.
    const auto before = tree(dir.path());

    const QString linked = dir.filePath(QStringLiteral("linked.duzezuzevoverevizav"));
    writePackage(linked, VTLTemplatePackMetadata::randomTemplatePackIdentifier(), QStringLiteral("Links"));
    // One link points to a file and one to a folder, so both a plain copy and a walk into
    // subfolders would meet one.
    ASSERT_TRUE(QFile::link(decoyFile, linked + QStringLiteral("/assets.json")));
    ASSERT_TRUE(QFile::link(decoyFolder, linked + QStringLiteral("/assets")));
    const auto packFiles = tree(linked);

    const int packs = manager().templatePacks().size();
    openPackFile(linked);
    // Opening reports the refusal to the user, once and with the file's name. The import below
    // hands its error to the callback instead.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QStringLiteral("linked.duzezuzevoverevizav")));

    bool finished = false;
    VTLError error;
    VTLTemplateManager::PackPtr imported;
    manager().importTemplatePackFromURL(QUrl::fromLocalFile(linked), nullptr, [&](const auto& pack, const VTLError& e) {
        finished = true;
        imported = pack;
        error = e;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }, 30000));
    // A refusal gives no pack and a set error; the callback still runs, so a caller waiting for it
    // is not left hanging.
    EXPECT_FALSE(imported);
    EXPECT_FALSE(error.isNull());

    EXPECT_EQ(manager().templatePacks().size(), packs);
    // No half copy is left in the store or its staging place.
    EXPECT_EQ(storedFolders().size(), packs) << storedFolders().join(QLatin1Char(' ')).toStdString();
    // The order file is the only entry allowed here. Hidden entries are listed as well, so a copy
    // left under a dotted name would be found.
    EXPECT_EQ(QDir(support + QStringLiteral("/TemplateManager")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("templates-hierarchy.json")});
    // The decoys hash as before, and no copy of them is anywhere in the store.
    auto after = tree(dir.path());
    // A file that is gone gives an empty value from `after.value`, so this loop catches deleted
    // files as well as changed ones.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    // The comparison goes by hash, so a copy of "decoy.txt" would be found in the store under
    // whatever name it had been given.
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (it.key().startsWith(support))
            EXPECT_NE(it.value(), before.value(decoyFile)) << it.key().toStdString();
    // The refused pack is left as it was handed over, links included.
    EXPECT_EQ(tree(linked), packFiles);
}

TEST_F(VTLTemplateManagerTest, AnExportedPackImportsAsASecondPackWithANewIdentifierAndTheSameTitle)
{
    const auto pack = manager().defaultTemplatePack();
    const auto exportPack = [&](const QString& path) {
        bool done = false;
        VTLError error;
        pack->exportToURL(QUrl::fromLocalFile(path), nullptr, [&](const VTLError& e) {
            done = true;
            error = e;
        });
        // An EXPECT and not an ASSERT, because ASSERT returns without a value and this lambda
        // returns the error.
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        return error;
    };
    const QString exported = dir.filePath(QStringLiteral("My Templates.duzezuzevoverevizav"));
    ASSERT_TRUE(exportPack(exported).isNull());
    // The export is a copy with the pack's own identifier; the pack keeps its folder.
    EXPECT_EQ(VTLTemplatePackDocument::metadataForTemplatePackAtURL(QUrl::fromLocalFile(exported))->templatePackIdentifier(),
              pack->identifier());
    // Exporting must not turn the copy into the pack's working document, or later saves would go
    // into the exported file. The path ends in a slash because the URL names a folder.
    EXPECT_EQ(pack->activeDocumentURL().toLocalFile(), storePath(pack->identifier()) + QLatin1Char('/'));
    // An export into a folder that cannot be written gives an error naming the file.
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    // The case is left out where the folder cannot be made read-only.
    if (setWritable(locked, false)) {
        const VTLError refused = exportPack(locked + QStringLiteral("/Refused.duzezuzevoverevizav"));
        setWritable(locked, true);
        // The file's name may stand in either of the two texts, so they are searched together.
        EXPECT_TRUE((refused.localizedDescription() + refused.localizedFailureReason()).contains(QStringLiteral("Refused.duzezuzevoverevizav")));
        // Hidden entries count too, so a partly written export would show.
        EXPECT_TRUE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    bool finished = false;
    VTLTemplateManager::PackPtr imported;
    manager().importTemplatePackFromURL(QUrl::fromLocalFile(exported), nullptr, [&](const auto& made, const VTLError&) {
        finished = true;
        imported = made;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }, 30000));
    ASSERT_TRUE(imported);
    // The exported file still carries the first pack's identifier, which is in use here, so the
    // import needs a new one. The root item needs one as well, because the stored order tells
    // packs apart by their root items.
    EXPECT_NE(imported->identifier(), pack->identifier());
    EXPECT_EQ(imported->title(), pack->title());
    EXPECT_NE(imported->templatePackHierarchyRoot()->identifier(), pack->templatePackHierarchyRoot()->identifier());
    EXPECT_TRUE(manager().templatePackIsRegistered(pack));
    EXPECT_TRUE(manager().templatePackIsRegistered(imported));
    // Read from the file in the store: the new identifier has to be written there, not only set in
    // memory, or the folder's name and its metadata would disagree at the next start.
    EXPECT_EQ(VTLTemplatePackDocument::metadataForTemplatePackAtURL(QUrl::fromLocalFile(storePath(imported->identifier())))
                  ->templatePackIdentifier(),
              imported->identifier());

    // A damaged pack file: an error, the store unchanged.
    const QString damaged = dir.filePath(QStringLiteral("damaged.duzezuzevoverevizav"));
    QDir().mkpath(damaged);
    QFile info(damaged + QStringLiteral("/template-info.json"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // The text stops inside a string, so it is not valid JSON.
    info.write("{\"___objc_cls_name\": \"VTLTemplatePackMe");
    info.close();
    const auto store = tree(storePath());
    // Reset because the flag is still true from the first import and the wait below would end at
    // once. `imported` still holds the first import's pack, so the check for no pack passes only
    // if the callback overwrote it.
    finished = false;
    VTLError error;
    manager().importTemplatePackFromURL(QUrl::fromLocalFile(damaged), nullptr, [&](const auto& made, const VTLError& e) {
        finished = true;
        imported = made;
        error = e;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }, 30000));
    EXPECT_FALSE(imported);
    EXPECT_TRUE((error.localizedDescription() + error.localizedFailureReason()).contains(QStringLiteral("damaged.duzezuzevoverevizav")));
    EXPECT_EQ(tree(storePath()), store);
}

TEST_F(VTLTemplateManagerTest, AStoreThatFailsIsShownOnceNamingThePackAndTheNextSaveWritesItOnceWritable)
{
    const auto pack = manager().registerAndAddTemplatePackWithName(QStringLiteral("Read Only"));
    // The new pack must be on disk before its folder is locked, so that the rename below is the
    // only change left to save.
    waitForStores();
    ASSERT_TRUE(failures.isEmpty());
    pack->metadata()->setTitle(QStringLiteral("Renamed While Read Only"));
    // The pack's folder refuses the files written aside and swapped in.
    if (!setWritable(storePath(pack->identifier()), false))
        GTEST_SKIP() << "the store's folder cannot be made read-only here";
    // Three saves fail in a row, two direct ones and one in the background, and the test expects a
    // single message for all of them. The direct ones still return false each time, so the caller
    // learns of every failure.
    EXPECT_FALSE(manager().saveTemplatesStateToPersistenceStore());
    manager().saveTemplatesStateToPersistenceStoreInBackground();
    waitForStores();
    EXPECT_FALSE(manager().saveTemplatesStateToPersistenceStore());
    ASSERT_TRUE(setWritable(storePath(pack->identifier()), true));
    // The message names the pack by its new title, although that title has not reached the disk.
    ASSERT_EQ(failures.size(), 1) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failures.first().contains(QStringLiteral("Renamed While Read Only")));
    EXPECT_EQ(pack->title(), QStringLiteral("Renamed While Read Only"));

    // Nothing is changed between the failed saves and this one, so the rename must have stayed
    // marked as unsaved.
    EXPECT_TRUE(manager().saveTemplatesStateToPersistenceStore());
    EXPECT_EQ(VTLTemplatePackDocument::metadataForTemplatePackAtURL(QUrl::fromLocalFile(storePath(pack->identifier())))->title(),
              QStringLiteral("Renamed While Read Only"));
    // A save that succeeds adds no message.
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(VTLTemplateManagerTest, APackDeletedInTheTemplateTreeWaitsInTheTrashUntilQuittingAndItsUndoBringsItBack)
{
    const auto pack = manager().registerAndAddTemplatePackWithName(QStringLiteral("Doomed"));
    waitForStores();
    const QString identifier = pack->identifier();
    const auto root = pack->templatePackHierarchyRoot();
    const QString rootIdentifier = root->identifier();
    const QString trashed = support + QStringLiteral("/.TrashedTemplatePacks/") + identifier;
    // The folder's files by their path inside it, with their hashes.
    const auto hashes = [](const QString& folder) {
        // The paths are cut to the part inside the folder, so the lists of the store folder and
        // the trash folder can be compared directly. The map is sorted by path, which gives both
        // lists the same order.
        QStringList result;
        const QMap<QString, QByteArray> files = tree(folder);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            result << it.key().mid(folder.size()) + QLatin1Char(' ') + QString::fromLatin1(it.value().toHex());
        return result;
    };
    const auto files = hashes(storePath(identifier));
    ASSERT_FALSE(files.isEmpty());
    const auto stream = manager().changeStream();
    ASSERT_TRUE(stream);
    // Searches by identifier and returns a null pointer when the item is not at the top level, so
    // the result serves both as a yes or no and as the item itself.
    const auto inTree = [&] {
        for (const VTLModelObjectPtr& child : manager().templateHierarchy()->children())
            if (child->identifier() == rootIdentifier)
                return std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(child);
        return VTLTemplateSourceListHierarchyItemPtr();
    };

    // The pack root leaves the tree as one undoable step of the template tree's history.
    manager().templateHierarchy()->removeChild(root);
    // Ends the current turn of the event loop before the history is asked, so that the removal and
    // what follows from it count as one step.
    VTLChangeStreamTest::endEventLoopIteration();
    ASSERT_TRUE(stream->canUndo());
    // Only the tree was changed; the manager follows by dropping the pack and moving its folder to
    // the trash. The folder is moved whole, as the equal hashes show, and this is done without
    // waiting for a background save.
    EXPECT_FALSE(manager().templatePackByIdentifier(identifier));
    EXPECT_FALSE(QFileInfo::exists(storePath(identifier)));
    EXPECT_EQ(hashes(trashed), files);
    EXPECT_FALSE(inTree());

    // Undo puts the item back and joins the restored pack to it; its files are as they were.
    stream->undo();
    // Looked up again by identifier, since the restored pack need not be the object the test began
    // with.
    const auto restored = manager().templatePackByIdentifier(identifier);
    ASSERT_TRUE(restored);
    const auto back = inTree();
    ASSERT_TRUE(back);
    // Item and pack point to each other, and both directions have to be joined again; otherwise
    // the tree would show a pack it could not reach, or the reverse.
    EXPECT_EQ(restored->templatePackHierarchyRoot(), back);
    EXPECT_EQ(back->templatePack(), restored);
    EXPECT_EQ(back->name(), QStringLiteral("Doomed"));
    EXPECT_FALSE(QFileInfo::exists(trashed));
    EXPECT_EQ(hashes(storePath(identifier)), files);
    // The place in the order comes back too, so a save after the undo lists the pack again.
    EXPECT_TRUE(manager().templatePackOrder().contains(rootIdentifier));

    // Deleted again and the program quits: the trash is emptied and the pack is gone for good.
    stream->redo();
    // Redo goes the same way as the first deletion, with the folder back in the trash and not yet
    // removed.
    EXPECT_FALSE(manager().templatePackByIdentifier(identifier));
    EXPECT_FALSE(inTree());
    EXPECT_TRUE(QFileInfo(trashed).isDir());
    manager().applicationWillTerminate();
    // Until this call the trash held the files an undo needs; quitting empties it, hidden entries
    // included.
    EXPECT_TRUE(QDir(support + QStringLiteral("/.TrashedTemplatePacks")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    restart();
    EXPECT_FALSE(manager().templatePackByIdentifier(identifier));
    EXPECT_FALSE(QFileInfo::exists(storePath(identifier)));
}

TEST_F(VTLTemplateManagerTest, WhenTheProgramHidesThePacksAreStoredInTheBackground)
{
    const auto pack = manager().registerAndAddTemplatePackWithName(QStringLiteral("Before Hiding"));
    waitForStores();
    pack->metadata()->setTitle(QStringLiteral("Renamed Before Hiding"));
    // Rereads the title from the file at each call, so it shows what is stored and not what the
    // pack has in memory.
    const auto storedTitle = [&] {
        return VTLTemplatePackDocument::metadataForTemplatePackAtURL(QUrl::fromLocalFile(storePath(pack->identifier())))->title();
    };
    // The rename alone must not have written anything yet, or the test could not tell what caused
    // the save.
    ASSERT_EQ(storedTitle(), QStringLiteral("Before Hiding"));

    // What the platform reports when the program's windows are hidden.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
    // This has to be asked before `waitForStores`, which waits until the save is over. The signal
    // is emitted by hand, so its handlers run before the line ends.
    EXPECT_TRUE(manager().isSaving());  // under way, not done: the files are written on a worker
    waitForStores();
    EXPECT_EQ(storedTitle(), QStringLiteral("Renamed Before Hiding"));
    EXPECT_TRUE(failures.isEmpty());
}

// A pack file is copied on a worker (a pack of pictures takes long to copy): with the workers held,
// the open returns having copied nothing, and the pack is registered once its copy is in.
TEST_F(VTLTemplateManagerTest, APackFileIsCopiedOffTheMainThreadAndRegisteredOnceIn)
{
    const QString identifier = VTLTemplatePackMetadata::randomTemplatePackIdentifier();
    const QString file = dir.filePath(QStringLiteral("outside/aside.duzezuzevoverevizav"));
    writePackage(file, identifier, QStringLiteral("Copied Aside"));
    VTLAssetTest::GlobalQueueHold hold;
    // Without the workers held, the copy could finish before the next checks and they would depend
    // on timing.
    ASSERT_TRUE(hold.isHolding());

    const int before = manager().templatePacks().size();
    bool done = false;
    manager().openTemplatePackFile(QUrl::fromLocalFile(file), [&done] { done = true; });
    // No event loop runs between the open and these checks, so they show what the call itself did:
    // no callback, no new pack, no folder in the store.
    EXPECT_FALSE(done);
    EXPECT_EQ(manager().templatePacks().size(), before);
    EXPECT_FALSE(QFileInfo::exists(storePath(identifier)));

    // The copy can only start after this; waiting for `done` first would run into the time limit.
    hold.release();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
    waitForStores();
    ASSERT_EQ(manager().templatePacks().size(), before + 1);
    EXPECT_EQ(manager().templatePacks().last()->identifier(), identifier);
    EXPECT_EQ(manager().templatePacks().last()->title(), QStringLiteral("Copied Aside"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

#if !defined(__SANITIZE_ADDRESS__)
// A pack's small files are read as large as they are: under an address-space cap well below the
// persistence limit (1 GiB), a pack of a few hundred bytes is read and its structure rewritten.
TEST(VTLTemplatePackFiles, SmallFilesAreReadWithoutABufferOfTheLimit)
{
    QTemporaryDir pack;
    writePackage(pack.path(), QStringLiteral("pack-1"), QStringLiteral("Small"));
    {
        // The inner block closes the file at its end, so its contents are on disk before the pack
        // is read.
        QFile structure(pack.filePath(QStringLiteral("structure.json")));
        ASSERT_TRUE(structure.open(QIODevice::WriteOnly));
        structure.write(QJsonDocument(QJsonObject{{QStringLiteral("___objc_cls_name"), QStringLiteral("VTLStructureRoot")},
                                                  {QStringLiteral("padding"), QString(400, QLatin1Char('x'))}})
                            .toJson());
    }
    QFile statm(QStringLiteral("/proc/self/statm"));
    ASSERT_TRUE(statm.open(QIODevice::ReadOnly));
    // The first number in statm is the process's whole address space in pages; times the page size
    // it gives bytes.
    const qint64 used = statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
    ASSERT_GT(used, 0);
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    rlimit capped = before;
    // The cap is what is in use now plus 256 MiB. A buffer of 1 GiB would not fit under it, while
    // files of a few hundred bytes need next to nothing. Only the soft limit is lowered, so the
    // process may raise it back to the old value.
    capped.rlim_cur = rlim_t(used + (256 << 20));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    const auto metadata = VTLTemplatePackDocument::metadataForTemplatePackAtURL(QUrl::fromLocalFile(pack.path()));
    const bool preprocessed = VTLTemplatePackDocument::preprocessImportedTemplatePackAtURL(QUrl::fromLocalFile(pack.path()));
    // The limit is restored before the first check, so neither a failing ASSERT nor the test's own
    // output runs under the cap.
    setrlimit(RLIMIT_AS, &before);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->title(), QStringLiteral("Small"));
    EXPECT_TRUE(preprocessed);
    QFile structure(pack.filePath(QStringLiteral("structure.json")));
    ASSERT_TRUE(structure.open(QIODevice::ReadOnly));
    // The file was written with the class name "VTLStructureRoot"; finding the other name proves
    // that the structure was read, changed and written back.
    EXPECT_EQ(QJsonDocument::fromJson(structure.readAll()).object().value(QStringLiteral("___objc_cls_name")).toString(),
              QStringLiteral("VTLTemplatesStructureRoot"));
}
#endif

// A pack's metadata file that is no regular file (a named pipe, a folder, a link) is refused, and
// a pipe is never waited on: after 30 s a writer opens it, so a waiting read ends and is told.
TEST(VTLTemplatePackFiles, AMetadataFileThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    const QString decoy = dir.filePath(QStringLiteral("decoy.json"));
    writePackage(dir.filePath(QStringLiteral("model")), QStringLiteral("pack-1"), QStringLiteral("Decoy"));
    // The decoy is a complete, readable metadata file. If the link to it were followed, the read
    // would succeed, so a refusal can only be due to the link itself.
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("model/template-info.json")), decoy));
    const struct
    {
        const char* what;
        // The makers have different lambda types, one of them with a capture, so the field is a
        // `std::function`.
        std::function<bool(const QString&)> make;
    } cases[] = {
        {"a named pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"a folder", [](const QString& path) { return QDir().mkpath(path); }},
        {"a link", [&](const QString& path) { return QFile::link(decoy, path); }},
    };
    int number = 0;
    for (const auto& c : cases) {
        const QString pack = dir.filePath(QStringLiteral("pack-%1").arg(number++));
        const QString info = pack + QStringLiteral("/template-info.json");
        ASSERT_TRUE(QDir().mkpath(pack));
        ASSERT_TRUE(c.make(info)) << c.what;
        std::mutex lock;
        std::condition_variable wake;
        bool done = false;
        std::atomic<bool> waited{false};
        // Opening a named pipe for reading blocks until some process opens it for writing. The
        // read below runs on the test's thread, so only a second thread can end such a wait and
        // let the test report it instead of hanging.
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> held(lock);
            // The condition is checked before sleeping and after each wake-up, so a read that is
            // already over ends the loop at once. Otherwise the loop comes round every 30 s, in
            // case the reader opens the pipe again.
            while (!wake.wait_for(held, std::chrono::seconds(30), [&] { return done; })) {
                waited = true;
                // With `O_NONBLOCK` the open fails at once when no reader is there, so the
                // watchdog cannot get stuck itself. Closing right away gives a waiting reader the
                // end of the file.
                if (const int fd = ::open(QFile::encodeName(info).constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close(fd);
            }
        });
        const auto metadata = VTLTemplatePackDocument::metadataForTemplatePackAtURL(QUrl::fromLocalFile(pack));
        {
            std::lock_guard<std::mutex> held(lock);
            // Set under the lock, so the change cannot fall between the watchdog's check and its
            // sleep, where the wake-up would be lost.
            done = true;
        }
        wake.notify_all();
        // The thread uses the locals of this pass by reference and has to end before they go;
        // destroying a thread that was not joined would also end the program.
        watchdog.join();
        EXPECT_FALSE(metadata) << c.what;
        EXPECT_FALSE(waited.load()) << "the read waited on " << c.what;
    }
}

TEST_F(VTLTemplateManagerTest, APackHoldingATemplateOfANewerVersionImportsWithoutItAndSaysWhichItLeftOut)
{
    const QString exported = dir.filePath(QStringLiteral("Newer.duzezuzevoverevizav"));
    exportDefaultPackWithTemplate(QStringLiteral("Later"), exported);
    // The template as a newer version writes it; the pack's own description stays.
    QFile structure(exported + QStringLiteral("/structure.json"));
    ASSERT_TRUE(structure.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(structure.readAll()).object();
    // Closed here because the same `QFile` is opened again below, for writing.
    structure.close();
    QJsonArray children = root.value(QStringLiteral("children")).toArray();
    ASSERT_EQ(children.size(), 1);
    // JSON values are copies: changing `stored` does not change `children`, nor `children` the
    // root. Each level is therefore put back into the one above before the file is written.
    QJsonObject stored = children.first().toObject();
    ASSERT_EQ(stored.value(QStringLiteral("title")).toString(), QStringLiteral("Later"));
    stored.insert(QStringLiteral("modelVersion"), QStringLiteral("9.0"));
    children.replace(0, stored);
    root.insert(QStringLiteral("children"), children);
    // Truncating matters if the new text is shorter, since the rest of the old one would otherwise
    // stay behind it.
    ASSERT_TRUE(structure.open(QIODevice::WriteOnly | QIODevice::Truncate));
    structure.write(QJsonDocument(root).toJson());
    structure.close();

    // Imported from the template manager: the pack, and an error naming the file and the template.
    VTLError error;
    const auto imported = importPack(exported, &error);
    // Pack and error come together here: an error does not mean that there is no pack, so callers
    // must look at both.
    ASSERT_TRUE(imported);
    // The pack held just the one template, so leaving it out leaves the imported pack empty.
    EXPECT_TRUE(imported->allTemplates().isEmpty());
    EXPECT_EQ(error.localizedDescription().toStdString(),
              "The template pack “Newer.duzezuzevoverevizav” was imported without some of its templates.");
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("“Later”"))) << error.localizedFailureReason().toStdString();

    // Opened with the program under an identifier not installed yet: installed, and the same said.
    auto metadata = VTLTemplatePackDocument::metadataForTemplatePackAtURL(QUrl::fromLocalFile(exported));
    // The exported file still has the default pack's identifier. That one is installed, and
    // opening such a file would change nothing, so it gets a fresh one first.
    metadata->setTemplatePackIdentifier(VTLTemplatePackMetadata::randomTemplatePackIdentifier());
    ASSERT_TRUE(VTLTemplatePackDocument::updateTemplatePackMetadata(metadata, QUrl::fromLocalFile(exported)));
    // Cleared so that the single message expected below can only come from this open.
    failures.clear();
    openPackFile(exported);
    // The pack is installed although a failure is reported, under the identifier the file carries.
    ASSERT_TRUE(manager().templatePackByIdentifier(metadata->templatePackIdentifier()));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QStringLiteral("“Later”"))) << failures.first().toStdString();
}
