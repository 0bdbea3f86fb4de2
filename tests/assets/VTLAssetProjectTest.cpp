// The asset collection of real projects: stored files, text files, repairs, removal with undo.
#include "VTLAssetTestSupport.h"

#include "assets/VTLAssetAssignmentsList.h"
#include "assets/VTLFontAsset.h"
#include "assets/VTLImageAsset.h"
#include "foundation/VTLErrorCollection.h"
#include "foundation/VTLNotifications.h"
#include "model/VTLChangeStream.h"
#include "platform/VTLNotificationCenter.h"

#include <gtest/gtest.h>

using VTLAssetTest::AssetProjectFixture;

namespace {

// Gathers the tests that run a whole project through its package on disk: a project is made and
// saved, its files are read or altered directly, and it is opened again or saved once more. The
// checks compare three places that must agree, namely the asset objects in memory, the working
// copy under activeDocumentURL and the saved package. Helpers such as open, save, saveAs, dir and
// controller come from the fixture. A project is closed before its package is opened again, and
// identifiers noted beforehand are used to find the same asset afterwards.
class VTLAssetProjectTest : public AssetProjectFixture
{
};

// Sorting makes the comparison independent of the order in which the object gives its keys. The
// order is by character code, so "___objc_cls_name" comes before lower-case names such as
// "children": an underscore is 0x5F and "a" is 0x61.
QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

// Reads the JSON of a freshly saved package key by key, then opens the package and compares it
// with values noted before the close. The key lists are compared whole, so a key added to or
// dropped from the stored format fails here.
TEST_F(VTLAssetProjectTest, ANewProjectStoresThePartsKeysAndReopensWithItsDefaults)
{
    VTLMagazineDocumentPtr project;
    const QString package = savedNewProject(QStringLiteral("New.vantoloproject"), &project);
    const VTLTextAssetPtr text = defaultText(project);
    ASSERT_TRUE(text);

    const QJsonObject assets = json(package + QStringLiteral("/assets.json"));
    EXPECT_EQ(sortedKeys(assets), QStringList({"___objc_cls_name", "children", "defaultAssets", "identifier",
                                               "lastImportIdentifiers", "modelVersion"}));
    EXPECT_EQ(assets.value("___objc_cls_name").toString(), QStringLiteral("VTLAssetCollection"));
    EXPECT_EQ(assets.value("modelVersion").toString(), QStringLiteral("1.0"));
    EXPECT_TRUE(assets.value("identifier").toString().startsWith(QStringLiteral("id-")));
    // The default assets are stored under "defaultAssets" and not among the children, so a new
    // project has an empty child list although it already holds a text.
    EXPECT_EQ(assets.value("children").toArray().size(), 0);
    EXPECT_EQ(assets.value("lastImportIdentifiers").toArray().size(), 0);
    const QJsonObject defaults = assets.value("defaultAssets").toObject();
    // Fonts have no default asset.
    ASSERT_EQ(defaults.keys(), QStringList({"VTLImageAsset", "VTLTextAsset"}));
    const QJsonObject stored = defaults.value("VTLTextAsset").toObject();
    EXPECT_EQ(sortedKeys(stored), QStringList({"___objc_cls_name", "copyOnWrite", "deleteWhenUnreferenced", "globalIdentifier",
                                               "identifier", "internalOnly", "modelVersion", "title"}));
    // Ties the stored entry to the object in memory. The same identifier names the text's folder
    // in the package and its entry in the assignments file.
    EXPECT_EQ(stored.value("identifier").toString(), text->identifier());
    EXPECT_TRUE(stored.value("copyOnWrite").toBool());
    EXPECT_TRUE(stored.value("internalOnly").toBool());

    // The text's two files, and the three boxes of "Hello!" registered as its users.
    EXPECT_EQ(bytes(textFile(package, text->identifier(), QStringLiteral("text-content.txt"))), text->textContent().toUtf8());
    EXPECT_EQ(json(textFile(package, text->identifier(), QStringLiteral("format-list.json"))).value("___objc_cls_name").toString(),
              QStringLiteral("VTLContentTextFormatList"));
    const QJsonObject assignments = json(package + QStringLiteral("/asset-assignments.json"));
    EXPECT_EQ(assignments.value("___objc_cls_name").toString(), QStringLiteral("VTLAssetAssignmentsList"));
    // Assignments are stored as an object from asset identifier to a list of users. One entry is
    // expected for each of the three text boxes.
    EXPECT_EQ(assignments.value("assetAssignments").toObject().value(text->identifier()).toArray().size(), 3);
    EXPECT_EQ(json(package + QStringLiteral("/assets-hierarchy.json")).value("children").toArray().size(), 3);
    // The values are copied before the close, so that the reopened project is compared with what
    // was there at the time of the save.
    const QString identifier = text->identifier(), global = text->globalIdentifier(), content = text->textContent();
    controller.closeDocument(project);

    const VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    // The streamed message is evaluated only when the expectation fails, so first() is not called
    // on an empty list.
    EXPECT_TRUE(reopened->loadingErrorCollection()->errors().isEmpty())
        << reopened->loadingErrorCollection()->errors().first().localizedDescription().toStdString();
    const VTLTextAssetPtr again = defaultText(reopened);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->identifier(), identifier);
    EXPECT_EQ(again->globalIdentifier(), global);
    EXPECT_EQ(again->textContent(), content);
    const auto boxes = textBoxesOf(pageAt(reopened, 0));
    // The count is asserted before the loop, because a loop over no boxes would pass without
    // checking anything.
    ASSERT_EQ(boxes.size(), 3);
    for (const auto& box : boxes)
        EXPECT_EQ(box->textAssetObject(), again);
    // The reverse direction of the loop above: the collection must also know the three boxes as
    // users of the asset, not just the boxes their asset.
    EXPECT_EQ(collectionOf(reopened)->assignedPathsForAssetIdentifier(identifier).size(), 3);
}

// Each case: what is done to the saved text files, what the reopened asset holds, how many
// damaged-asset errors, and whether the text file's bytes must stay as they were.
TEST_F(VTLAssetProjectTest, TextFilesRoundTripAndDamagedOnesKeepTheUserText)
{
    // Mixes two-byte and three-byte UTF-8 characters, an emoji that needs a surrogate pair in a
    // QString, a tab and a CR LF pair. Any line-end conversion or lossy encoding on the way to
    // disk and back would change the string.
    const QString nonAscii = QStringLiteral("\nGr\u00fc\u00dfe \u2014 \u6771\u4eac \U0001F389\r\nzweite Zeile\tund \u00e9");
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, but a space follows where a continuation
    // byte is needed. Decoding therefore gives one U+FFFD in its place, which is the text the
    // "invalid byte" case expects.
    const QByteArray invalid = QByteArray("\nCaf") + char(0xE9) + QByteArray(" au lait");  // Latin-1, not UTF-8
    struct Case
    {
        // Also becomes the package's file name with spaces turned into hyphens, so "missing
        // folder" is saved as "missing-folder.vantoloproject". Names must therefore be unique and
        // free of slashes.
        const char* name;
        // Runs on the closed package and gets the text's own folder, so the damage is found by the
        // next open.
        std::function<void(const QString& folder)> damage;
        QString expectedText;
        // Compared with the damaged-asset errors and also with the total number of loading errors,
        // so an error of another kind fails the case too.
        int damagedErrors;
        // False for the missing folder alone: no user text is left there to keep, and the save
        // writes the default text instead.
        bool bytesKept;
    } cases[] = {
        {"non-ASCII text round-trips", [](const QString&) {}, nonAscii, 0, true},
        {"missing format list", [](const QString& folder) { QFile::remove(folder + QStringLiteral("/format-list.json")); }, nonAscii, 1, true},
        {"missing folder", [](const QString& folder) { QDir(folder).removeRecursively(); }, QLatin1Char('\n') + VTLTextAsset::defaultString(), 1,
         false},
        {"invalid byte", [&](const QString& folder) { VTLTest::writeFile(folder + QStringLiteral("/text-content.txt"), invalid); },
         QStringLiteral("\nCaf\uFFFD au lait"), 1, true},
        {"format list not a list", [](const QString& folder) { VTLTest::writeFile(folder + QStringLiteral("/format-list.json"), "[1,2]"); },
         nonAscii, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTLMagazineDocumentPtr project = newProject();
        const VTLTextAssetPtr text = addText(project, nonAscii);
        ASSERT_TRUE(text);
        // The title is looked for later in the failure reason, which shows that the error tells
        // the user which text was damaged.
        text->setTitle(QStringLiteral("Greetings"));
        const QString package = dir.filePath(QStringLiteral("%1.vantoloproject").arg(QString::fromLatin1(c.name).replace(' ', '-')));
        ASSERT_TRUE(saveAs(project, package));
        const QString identifier = text->identifier();
        controller.closeDocument(project);
        const QString folder = package + QStringLiteral("/assets/text/") + identifier;
        // Checks the file before it is damaged, so a failure further down cannot come from a bad
        // first save.
        EXPECT_EQ(bytes(folder + QStringLiteral("/text-content.txt")), nonAscii.toUtf8());
        c.damage(folder);
        // Taken after the damage on purpose. In the "invalid byte" case the save must leave the
        // 0xE9 byte in the file and not write back the decoded text with U+FFFD.
        const QByteArray before = bytes(folder + QStringLiteral("/text-content.txt"));

        const VTLDocumentPtr reopened = open(package);
        ASSERT_TRUE(reopened);
        const auto asset = std::dynamic_pointer_cast<VTLTextAsset>(collectionOf(reopened)->assetForIdentifier(identifier));
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->textContent(), c.expectedText);
        // A text must have a format list even when its file was missing or held "[1,2]", as the
        // list is stored again by the save below.
        ASSERT_TRUE(asset->textFormatList());
        const QList<VTLError> damaged = errorsWithCode(reopened, kVTLErrorDocumentLoadingDamagedAssetErrorCode);
        EXPECT_EQ(damaged.size(), c.damagedErrors);
        EXPECT_EQ(reopened->loadingErrorCollection()->errors().size(), c.damagedErrors);
        if (!damaged.isEmpty())
            EXPECT_TRUE(damaged.first().localizedFailureReason().contains(QStringLiteral("Greetings")))
                << damaged.first().localizedFailureReason().toStdString();
        // A repaired text does not bar the package from being saved over. A file over the size or
        // run bounds does, as the next test shows.
        EXPECT_FALSE(reopened->savesOnlyToNewPackage());

        // Saved over itself, the text file holds the user's bytes (the repaired list is written).
        ASSERT_TRUE(save(reopened, package));
        if (c.bytesKept)
            EXPECT_EQ(bytes(folder + QStringLiteral("/text-content.txt")), before);
        else
            EXPECT_EQ(bytes(folder + QStringLiteral("/text-content.txt")), c.expectedText.toUtf8());
        // Holds in all the cases: a list file that was removed or replaced is a proper list again
        // after one save.
        EXPECT_EQ(json(folder + QStringLiteral("/format-list.json")).value("___objc_cls_name").toString(),
                  QStringLiteral("VTLContentTextFormatList"));
        controller.closeDocument(reopened);
    }
}

namespace {

// The resident-memory high-water mark, reset, and read in megabytes.
void resetPeakMemory()
{
    // On Linux, writing 5 to clear_refs sets VmHWM back to the current resident size. If the file
    // cannot be opened nothing is reset, and a later reading still contains earlier peaks. The
    // file object closes at the end of the function, which flushes the write.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// "VmHWM" (the peak since the reset) or "VmRSS" (now), in megabytes.
double memoryMB(const QByteArray& field)
{
    // The lines look like "VmRSS:   204800 kB". The field name and colon are cut off, the rest is
    // trimmed and its first word divided by 1024, giving 200.0 here. The result is 0 when the file
    // cannot be opened or has no such field.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace

// A text's files get the bounds of a page's file (size, list entries): at a bound the text
// opens; over it the open lists a loading error naming the file, the file keeps its bytes, and
// the package is never saved over.
TEST_F(VTLAssetProjectTest, TextFilesOverTheBoundsOfPackageFilesAreLoadingErrorsAndNeverSavedOver)
{
    // Both bounds are taken from the constants and not written as numbers, so the cases at a bound
    // and one over it move along when a constant changes.
    const int64_t maxSize = kVTLPersistenceMaximumSubtreeFileSize;
    const int maxRuns = kVTLPersistenceMaximumListEntries;
    // The saved list with `runs` copies of its run, padded with spaces to `size` bytes (0: none).
    const auto formatList = [](const QByteArray& saved, int runs, int64_t size) {
        // Builds the large list as text. The children are swapped for a marker string, the small
        // remainder is serialised once, and the marker is then replaced by the repeated run. A
        // million runs thus never exist as a million JSON objects in the test, which would also
        // blur the memory measured later.
        QJsonObject list = QJsonDocument::fromJson(saved).object();
        const QJsonObject run = list.value(QStringLiteral("children")).toArray().first().toObject();
        list.insert(QStringLiteral("children"), QStringLiteral("@RUNS@"));
        QByteArray bytes = QJsonDocument(list).toJson(QJsonDocument::Compact);
        const QByteArray one = QJsonDocument(run).toJson(QJsonDocument::Compact);
        QByteArray all;
        // Room for the runs, the commas and the two brackets, with one byte to spare. Three runs
        // of 50 bytes need 150 + 2 + 2 = 154 bytes, and 155 are reserved.
        all.reserve(one.size() * runs + runs + 2);
        all.append('[');
        for (int i = 0; i < runs; ++i) {
            if (i)
                all.append(',');
            all.append(one);
        }
        all.append(']');
        // The marker is matched together with its quotation marks, so the string value turns into
        // a real JSON array.
        bytes.replace("\"@RUNS@\"", all);
        // Whitespace after the top-level value is valid JSON, so padding changes the size and
        // nothing else. A size of 0 is never larger than the list and adds nothing.
        if (size > bytes.size())
            bytes.append(QByteArray(size - bytes.size(), ' '));
        return bytes;
    };
    // Sets the length without writing the content, which makes the very large cases quick to
    // prepare: 150 << 20 is 157,286,400 bytes. The file reads as zero bytes and so holds no list,
    // and the open has to turn it down with a loading error.
    const auto sparse = [](const QString& path, int64_t size) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
    };
    struct Case
    {
        const char* name;
        const char* file;  // the file changed
        // Gets the full path of the file to change and the bytes of the saved list, including in
        // the text cases, which ignore them. False means that the file could not be prepared and
        // stops the test.
        std::function<bool(const QString& path, const QByteArray& saved)> write;
        // Chooses between the two sets of checks in the loop: a clean open, or a loading error
        // with saving over the package refused.
        bool overBounds;
        bool savedAs = false;  // Save As tried too (a copy of the whole working copy)
    } cases[] = {
        {"list at the size bound", "format-list.json",
         [&](const QString& path, const QByteArray& saved) { return VTLTest::writeFile(path, formatList(saved, 1, maxSize)); }, false},
        {"list one byte over the size bound", "format-list.json",
         [&](const QString& path, const QByteArray& saved) { return VTLTest::writeFile(path, formatList(saved, 1, maxSize + 1)); }, true},
        {"list of 150 MB", "format-list.json", [&](const QString& path, const QByteArray&) { return sparse(path, 150 << 20); }, true},
        {"list at the run bound", "format-list.json",
         [&](const QString& path, const QByteArray& saved) { return VTLTest::writeFile(path, formatList(saved, maxRuns, 0)); }, false},
        {"list one run over the run bound", "format-list.json",
         [&](const QString& path, const QByteArray& saved) { return VTLTest::writeFile(path, formatList(saved, maxRuns + 1, 0)); }, true,
         true},
        {"list of 1,000,000 runs", "format-list.json",
         [&](const QString& path, const QByteArray& saved) { return VTLTest::writeFile(path, formatList(saved, 1000000, 0)); }, true},
        {"text at the size bound", "text-content.txt",
         [&](const QString& path, const QByteArray&) { return VTLTest::writeFile(path, QByteArray(maxSize, 'a')); }, false},
        {"text one byte over the size bound", "text-content.txt",
         [&](const QString& path, const QByteArray&) { return VTLTest::writeFile(path, QByteArray(maxSize + 1, 'a')); }, true},
        {"text of 128 MB", "text-content.txt", [&](const QString& path, const QByteArray&) { return sparse(path, 128 << 20); }, true},
    };
    // One project serves all the cases. It is saved and closed once, and the two files of its text
    // are then rewritten in the package before each open.
    VTLMagazineDocumentPtr project = newProject();
    const VTLTextAssetPtr text = addText(project, QStringLiteral("Bounded"));
    ASSERT_TRUE(text);
    const QString package = dir.filePath(QStringLiteral("Bounds.vantoloproject"));
    ASSERT_TRUE(saveAs(project, package));
    const QString identifier = text->identifier();
    controller.closeDocument(project);
    const QString folder = package + QStringLiteral("/assets/text/") + identifier;
    // The good contents of both files are kept in memory, to restore them between cases and as the
    // pattern from which the long lists are built.
    const QByteArray savedList = bytes(folder + QStringLiteral("/format-list.json"));
    const QByteArray savedText = bytes(folder + QStringLiteral("/text-content.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.file);
        // Both files are put back first, whichever one the case changes. Otherwise the oversized
        // file of an earlier case would remain and add its own error to the single one expected.
        ASSERT_TRUE(VTLTest::writeFile(folder + QStringLiteral("/format-list.json"), savedList));
        ASSERT_TRUE(VTLTest::writeFile(folder + QStringLiteral("/text-content.txt"), savedText));
        ASSERT_TRUE(c.write(path, savedList));
        const QFileInfo before(path);
        // Size and time are copied out now, since a QFileInfo may look them up late or keep cached
        // values. For the same reason a new QFileInfo is made after the save attempt.
        const int64_t sizeBefore = before.size();
        const QDateTime timeBefore = before.lastModified();

        // What the open takes beyond what the test process holds already.
        resetPeakMemory();
        // Read after the reset, so base is the starting level and the peak minus base is the
        // growth during the open. If the process holds 300 MB and peaks at 420 MB, the result is
        // 120.
        const double base = memoryMB("VmRSS");
        const VTLDocumentPtr reopened = open(package);
        const double peak = memoryMB("VmHWM") - base;
        ASSERT_TRUE(reopened);
        const QList<VTLError> errors = reopened->loadingErrorCollection()->errors();
        // A file exactly at a bound must behave like any other: no error, and the package may be
        // saved over. The remaining checks are for refused files, so the loop goes on to the next
        // case.
        if (!c.overBounds) {
            EXPECT_TRUE(errors.isEmpty()) << errors.first().localizedFailureReason().toStdString();
            EXPECT_FALSE(reopened->savesOnlyToNewPackage());
            controller.closeDocument(reopened);
            continue;
        }
        // A refused file must not first be turned into objects in memory. The list of 1,000,000
        // runs is the case where that would cost the most.
        EXPECT_LT(peak, 500.0);
        ASSERT_EQ(errors.size(), 1);
        // The path is given relative to the package, for instance assets/text/, then the
        // identifier, then /format-list.json. The two-argument form of arg replaces both places in
        // one pass, so a percent sign in the identifier would not be substituted again.
        const QString shown = QStringLiteral("assets/text/%1/%2").arg(identifier, QLatin1String(c.file));
        EXPECT_TRUE((errors.first().localizedDescription() + errors.first().localizedFailureReason()).contains(shown))
            << errors.first().localizedDescription().toStdString();
        EXPECT_TRUE(reopened->savesOnlyToNewPackage());
        // The refusal has to come from save itself and not just from the flag above. Unchanged
        // size and modification time then show that the file was not rewritten, without reading it
        // whole.
        EXPECT_FALSE(save(reopened, package));
        const QFileInfo after(path);
        EXPECT_EQ(after.size(), sizeBefore);
        EXPECT_EQ(after.lastModified(), timeBefore);
        if (c.savedAs) {
            // Nor is the text's stand-in (the repaired list) saved as a new project in its place.
            reopened->savingErrorCollection()->drainErrors();
            const QString copy = dir.filePath(QStringLiteral("Bounds copy.vantoloproject"));
            EXPECT_FALSE(saveAs(reopened, copy));
            // Errors are joined with both their description and their reason, because the check
            // asks what the user is told and not which field or error says it.
            QStringList reasons;
            for (const VTLError& error : reopened->savingErrorCollection()->errors())
                reasons << error.localizedDescription() + QLatin1Char(' ') + error.localizedFailureReason();
            const QString told = reasons.join(QLatin1Char('\n'));
            EXPECT_TRUE(told.contains(QLatin1String("Bounded")) && told.contains(identifier)) << told.toStdString();
            // The refused Save As must not leave a folder for this text at the new place, while
            // the working copy must still hold the oversized file at its full length.
            EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/assets/text/") + identifier));
            EXPECT_EQ(QFileInfo(reopened->activeDocumentURL().toLocalFile() + QStringLiteral("/assets/text/") + identifier + QLatin1Char('/')
                                + QLatin1String(c.file))
                          .size(),
                      sizeBefore);
        }
        controller.closeDocument(reopened);
    }
}

// Provokes a write failure by putting a plain file where a directory is needed. The failed save
// must report an error and leave the package's assets.json byte for byte as it was, although a
// text was added in memory.
TEST_F(VTLAssetProjectTest, ATextFolderThatCannotBeWrittenFailsTheSaveWithAnError)
{
    VTLMagazineDocumentPtr project;
    const QString package = savedNewProject(QStringLiteral("Folder.vantoloproject"), &project);
    addText(project, QStringLiteral("Not to be lost"));
    const QByteArray assetsBefore = bytes(package + QStringLiteral("/assets.json"));
    // A file stands where the working copy's text folder belongs.
    const QString textFolder = project->activeDocumentURL().toLocalFile() + QStringLiteral("/assets/text");
    ASSERT_TRUE(QDir(textFolder).removeRecursively());
    ASSERT_TRUE(VTLTest::writeFile(textFolder, "in the way"));
    // Earlier errors are taken out first, so whatever the collection holds after the save was put
    // there by that save.
    project->savingErrorCollection()->drainErrors();
    EXPECT_FALSE(save(project, package));
    EXPECT_FALSE(project->savingErrorCollection()->errors().isEmpty());
    EXPECT_EQ(bytes(package + QStringLiteral("/assets.json")), assetsBefore);  // the package as it was

    // The synchronisation itself answers NO with an error for a base whose text folder is a file.
    VTLError error;
    // Calls the step that a save goes through directly, with the same blocked folder, to show that
    // it fails by itself and fills in the error passed to it.
    EXPECT_FALSE(collectionOf(project)->storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(
        QStringLiteral("assets/text/"), project->activeDocumentURL(), &error));
    EXPECT_FALSE(error.isNull());
}

// Removes one asset that three boxes use and follows it through memory, the working copy, the
// trash and the package. Undo and redo are then run twice and the package is saved in both states.
TEST_F(VTLAssetProjectTest, RemovingAnAssetUsedByThreeElementsUnassignsThemAndUndoBringsItBack)
{
    VTLMagazineDocumentPtr project;
    const QString package = savedNewProject(QStringLiteral("Remove.vantoloproject"), &project);
    // Index 1 is the second page. The boxes of the default text are on page 0, so the count of
    // three below covers just the boxes added here.
    const VTLPage::Ptr page = pageAt(project, 1);
    ASSERT_TRUE(page);
    for (const double x : {10.0, 200.0, 400.0}) {
        auto box = VTLModelObject::create<VTLContentTextBox>();
        box->setFrame(QRectF(x, 10, 150, 100));
        page->addContentElement(box);
    }
    const auto boxes = textBoxesOf(page);
    ASSERT_EQ(boxes.size(), 3);
    const VTLTextAssetPtr asset = addText(project, QStringLiteral("Used three times"));
    // Marked to go when unreferenced: unassigning its last element inside the removal must not
    // remove it a second time.
    asset->setDeleteWhenUnreferenced(true);
    for (const auto& box : boxes)
        box->assignAsset(asset);
    const auto collection = collectionOf(project);
    // The three assignments must be registered before the removal, or the checks for their absence
    // afterwards would prove nothing.
    ASSERT_EQ(collection->assignedPathsForAssetIdentifier(asset->identifier()).size(), 3);
    ASSERT_TRUE(save(project, package));
    const QString identifier = asset->identifier();
    const QString workingFolder = project->activeDocumentURL().toLocalFile() + QStringLiteral("/assets/text/") + identifier;
    ASSERT_TRUE(QFile::exists(workingFolder + QStringLiteral("/text-content.txt")));
    // The changes made while setting up are finished before the stream is emptied. An edit still
    // pending would otherwise show up later and spoil the count of one undo step.
    VTLContentTest::endEventLoopIteration();
    project->changeStream()->removeAllActions();
    // The application makes the frontmost project's stream the current one (tree changes go there).
    VTLChangeStream::setCurrentChangeStreamProvider([&] { return project->changeStream(); });
    // A scope guard: a shared_ptr runs its deleter even when it holds null, so the provider is
    // cleared on every way out, including a failed ASSERT. The provider refers to the local
    // project, and as the guard is declared later it is destroyed first.
    const std::shared_ptr<void> resetProvider(nullptr, [](void*) { VTLChangeStream::setCurrentChangeStreamProvider({}); });

    int removals = 0;
    VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
        VTLAssetCollectionDidRemoveAssetNotification, nullptr, [&](const VTLNotification&) { ++removals; });
    // Counts the boxes that still name the asset, as seen from the boxes and not from the
    // collection's own table.
    const auto showing = [&](const VTLAssetPtr& shown) {
        int count = 0;
        for (const auto& box : boxes)
            count += box->assignedAssetIdentifiers().contains(shown->identifier()) ? 1 : 0;
        return count;
    };
    // Finds the removed text's file anywhere below _trash and gives an empty string if there is
    // none. The slash after the identifier stops a longer one from matching, as "id-1" is also the
    // beginning of "id-12".
    const auto trashedFile = [&] {
        QDirIterator it(project->activeDocumentURL().toLocalFile() + QStringLiteral("/_trash"), {QStringLiteral("text-content.txt")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/asset-specific/") + identifier + QLatin1Char('/')))
                return path;
        }
        return QString();
    };

    collection->removeAsset(asset);
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(showing(asset), 0);
    EXPECT_FALSE(collection->assetForIdentifier(identifier));
    EXPECT_TRUE(collection->assignedPathsForAssetIdentifier(identifier).isEmpty());
    // The folder is waited for, since it need not be gone at the moment the removal returns.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !QFile::exists(workingFolder); }));
    ASSERT_FALSE(trashedFile().isEmpty());
    EXPECT_EQ(bytes(trashedFile()), QByteArray("\nUsed three times"));
    // Unassigning three boxes and removing the asset must form one step, so that a single undo
    // brings everything back.
    ASSERT_EQ(project->changeStream()->undoCount(), 1);

    // The second round shows that an undo followed by a redo leaves a state from which both work
    // again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        project->changeStream()->undo();
        VTLContentTest::endEventLoopIteration();
        // Looked up by identifier, because undo need not bring back the very object that was
        // removed. The checks below use the restored one.
        const auto restored = std::dynamic_pointer_cast<VTLTextAsset>(collection->assetForIdentifier(identifier));
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->textContent(), QStringLiteral("\nUsed three times"));
        EXPECT_EQ(showing(restored), 3);
        EXPECT_EQ(collection->assignedPathsForAssetIdentifier(identifier).size(), 3);
        // The paths remembered for undo must be used up once the boxes are assigned again.
        EXPECT_TRUE(restored->assignedIdentifierPathsForUndo().isEmpty());

        project->changeStream()->redo();
        VTLContentTest::endEventLoopIteration();
        EXPECT_FALSE(collection->assetForIdentifier(identifier));
        EXPECT_EQ(showing(restored), 0);
        EXPECT_FALSE(trashedFile().isEmpty());
    }
    // One notification for the first removal and one for each of the two redos. The undos must not
    // post any.
    EXPECT_EQ(removals, 3);

    // Saved after the removal, the package no longer holds the text; after an undo, it does again.
    ASSERT_TRUE(save(project, package));
    EXPECT_FALSE(QFile::exists(textFile(package, identifier, QStringLiteral("text-content.txt"))));
    project->changeStream()->undo();
    VTLContentTest::endEventLoopIteration();
    ASSERT_TRUE(save(project, package));
    EXPECT_EQ(bytes(textFile(package, identifier, QStringLiteral("text-content.txt"))), QByteArray("\nUsed three times"));
}

namespace {

// A text asset that counts how often a save takes its files as bytes.
class SerialisationCountingTextAsset : public VTLTextAsset
{
public:
    // The count shows whether a save asked this text for its bytes at all. The counter is mutable
    // because the overridden method is const.
    QHash<QString, QByteArray> assetSpecificFiles() const override
    {
        ++serialised;
        return VTLTextAsset::assetSpecificFiles();
    }
    mutable int serialised = 0;
};

// Fails the save it takes part in once, after the text assets' own synchronisation wrote.
class FailingTextFolderObserver : public VTLDocumentStoragePropagatedDirectoryObserver
{
public:
    bool storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(const QString&, const QUrl& baseURL, VTLError* error) override
    {
        if (!armed)
            return true;
        // Disarmed before it returns, so the next save with the same observer still registered
        // goes through.
        armed = false;
        VTLError::set(error, VTLError::fileSystemDirectoryCreationErrorForURL(baseURL));
        return false;
    }
    bool armed = true;
};

} // namespace

// A save serialises and writes only the texts that changed since the package and the working copy
// held them: edits of the text, of the list's runs in place, files changed behind the asset, and a
// save that failed all make the next one write the text.
TEST_F(VTLAssetProjectTest, SavesWriteOnlyTheTextsThatChanged)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    // The asset is built directly as the counting subclass and is therefore initialised by hand,
    // without stored data.
    auto counted = std::make_shared<SerialisationCountingTextAsset>();
    counted->initWithStorageDictionary(nullptr);
    QString content = QStringLiteral("A long text");
    // The function takes the string by address, so the content is set from the same variable
    // afterwards and matches the list. The saved file is expected to begin with a newline that the
    // literal does not have.
    counted->setTextFormatList(VTLContentTextFormatList::defaultListForString(&content));
    counted->setTextContent(content);
    // addAsset returns the asset that the collection holds. It must be this same object, or the
    // counter read below would not be the one that the saves increase.
    const auto asset = std::dynamic_pointer_cast<SerialisationCountingTextAsset>(collectionOf(project)->addAsset(counted));
    ASSERT_EQ(asset, counted);
    const QString package = dir.filePath(QStringLiteral("Texts.vantoloproject"));
    const QString identifier = asset->identifier();
    const QString textPath = textFile(package, identifier, QStringLiteral("text-content.txt"));
    const QString listPath = textFile(package, identifier, QStringLiteral("format-list.json"));
    // Sets the counter to zero, saves and gives back how often the files were serialised: 1 for a
    // changed text, 0 for an unchanged one. More than 1 would mean that one save took the bytes
    // repeatedly.
    const auto savedOnce = [&](const char* step, bool saveAsNew = false) {
        SCOPED_TRACE(step);
        asset->serialised = 0;
        EXPECT_TRUE(saveAsNew ? saveAs(project, package) : save(project, package));
        return asset->serialised;
    };

    EXPECT_EQ(savedOnce("first save", true), 1);
    EXPECT_EQ(bytes(textPath), QByteArray("\nA long text"));
    EXPECT_EQ(savedOnce("nothing changed"), 0);
    // A text that was not serialised must still be in the package, so skipping the work may not
    // drop its file.
    EXPECT_EQ(bytes(textPath), QByteArray("\nA long text"));

    asset->setValue(kVTLAssetTextContentKey, QStringLiteral("\nAn edited text"));
    EXPECT_EQ(savedOnce("text edited"), 1);
    EXPECT_EQ(bytes(textPath), QByteArray("\nAn edited text"));
    EXPECT_EQ(savedOnce("nothing changed since"), 0);

    // A run added through the list's own store, as the inspector does on a list no other asset shares.
    asset->textFormatList()->insertFormat(
        VTLContentTextFormat::createFast(1, 3, {{QStringLiteral("fFontFace"), QStringLiteral("DejaVuSans-Bold")}}));
    EXPECT_EQ(savedOnce("run inserted in place"), 1);
    EXPECT_TRUE(bytes(listPath).contains("DejaVuSans-Bold"));
    // A list set through the asset's key, as the text editing does, is held by the asset: a run
    // changed through its keys, and the runs replaced through the list's children key, are
    // changes of the asset's files too.
    QString edited = asset->textContent();
    // Works on a copy of the content, as the function gets a pointer to the string it is given.
    const auto held = VTLContentTextFormatList::defaultListForString(&edited);
    held->insertFormat(VTLContentTextFormat::createFast(1, 3, {{QStringLiteral("fFontFace"), QStringLiteral("DejaVuSans-Bold")}}));
    asset->setValue(kVTLAssetTextFormatListKey, VTLVariantFromObject(held));
    EXPECT_EQ(savedOnce("list set through its key"), 1);
    // Changes just the run with the bold face and leaves the others alone. If no run matched,
    // nothing would change and the count of 1 expected below would fail.
    for (const VTLContentTextFormatPtr& run : asset->textFormatList()->formats())
        if (run->formatAttributes().value(QStringLiteral("fFontFace")) == QStringLiteral("DejaVuSans-Bold"))
            run->setValue(kVTLContentTextFormatAttributesKey, QVariantMap{{QStringLiteral("fFontFace"), QStringLiteral("DejaVuSans-Oblique")}});
    EXPECT_EQ(savedOnce("run's attributes set"), 1);
    EXPECT_TRUE(bytes(listPath).contains("DejaVuSans-Oblique"));
    // An empty list of children takes out all the runs, the oblique one included, so its face must
    // vanish from the saved file.
    asset->textFormatList()->setValue(kVTLTreeModelObjectChildrenKey, QVariantList{});
    EXPECT_EQ(savedOnce("runs replaced"), 1);
    EXPECT_FALSE(bytes(listPath).contains("DejaVuSans-Oblique"));

    // The working copy's file removed behind the asset.
    const QString workingText = project->activeDocumentURL().toLocalFile() + QStringLiteral("/assets/text/") + identifier
                              + QStringLiteral("/text-content.txt");
    // The asset in memory and the package are both unchanged here. The count of 1 shows that a
    // save also looks at whether the working copy's file is still there.
    ASSERT_TRUE(QFile::remove(workingText));
    EXPECT_EQ(savedOnce("working copy's file gone"), 1);
    EXPECT_EQ(bytes(workingText), QByteArray("\nAn edited text"));

    // A save that fails after the texts were written leaves them changed for the next one.
    auto failing = std::make_shared<FailingTextFolderObserver>();
    project->persistenceManager().registerSubPathObserver(failing, QStringLiteral("assets/text/"));
    asset->setValue(kVTLAssetTextContentKey, QStringLiteral("\nNot to be lost"));
    asset->serialised = 0;
    // The observer makes this save fail, so the package must keep the previous text. The new text
    // may not be marked as saved either, or the next save would skip it and the edit would be
    // lost.
    EXPECT_FALSE(save(project, package));
    EXPECT_EQ(bytes(textPath), QByteArray("\nAn edited text"));
    EXPECT_EQ(savedOnce("after the failed save"), 1);
    EXPECT_EQ(bytes(textPath), QByteArray("\nNot to be lost"));
    controller.closeDocument(project);

    // Read from the package, a text counts as saved there until it changes.
    const VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    const auto again = std::dynamic_pointer_cast<VTLTextAsset>(collectionOf(reopened)->assetForIdentifier(identifier));
    ASSERT_TRUE(again);
    // The reopened text is an ordinary VTLTextAsset without a counter. The record of its saved
    // files is compared with its current state instead: equal right after reading, different once
    // the content is set.
    ASSERT_TRUE(again->savedFiles());
    const auto state = again->filesState();
    EXPECT_TRUE(again->savedFiles()->state == state);
    ASSERT_TRUE(save(reopened, package));
    again->setValue(kVTLAssetTextContentKey, QStringLiteral("\nEdited after reopening"));
    EXPECT_FALSE(again->savedFiles()->state == again->filesState());
    ASSERT_TRUE(save(reopened, package));
    EXPECT_EQ(bytes(textPath), QByteArray("\nEdited after reopening"));
}

// Adds and removes one asset of each of three classes and reads the name of the latest undo step
// after each action.
TEST_F(VTLAssetProjectTest, AddingAndDeletingAssetsAreNamedUndoSteps)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    // Lets the changes from making the project finish before its stream becomes the current one.
    VTLContentTest::endEventLoopIteration();
    VTLChangeStream::setCurrentChangeStreamProvider([&] { return project->changeStream(); });
    const std::shared_ptr<void> resetProvider(nullptr, [](void*) { VTLChangeStream::setCurrentChangeStreamProvider({}); });
    const auto collection = collectionOf(project);
    struct Case
    {
        // The asset to add, followed by the exact step names expected after adding it and after
        // deleting it.
        VTLAssetPtr asset;
        QString added, deleted;
    };
    auto text = VTLModelObject::create<VTLTextAsset>();
    text->setTextContent(QStringLiteral("\nNamed"));
    const Case cases[] = {
        {text, QStringLiteral("New Text"), QStringLiteral("Delete Text")},
        {VTLModelObject::create<VTLImageAsset>(), QStringLiteral("New Image"), QStringLiteral("Delete Image")},
        {VTLModelObject::create<VTLFontAsset>(), QStringLiteral("New Font"), QStringLiteral("Delete Font")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asset->className().toStdString());
        project->changeStream()->removeAllActions();
        const VTLAssetPtr added = std::dynamic_pointer_cast<VTLAsset>(collection->addAsset(c.asset));
        ASSERT_TRUE(added);
        // Ending the iteration closes the step for adding, so the removal that follows is recorded
        // under its own name.
        VTLContentTest::endEventLoopIteration();
        EXPECT_EQ(project->changeStream()->undoActionName(), c.added);
        collection->removeAsset(added);
        VTLContentTest::endEventLoopIteration();
        EXPECT_EQ(project->changeStream()->undoActionName(), c.deleted);
    }
}

// Faces the texts of a project use (and no text box shows) that neither the system nor the
// project's fonts provide are reported when it opens: once per face and traits, named with them.
TEST_F(VTLAssetProjectTest, FacesOnlyTextsUseThatNothingProvidesAreReportedMissingAtOpenOncePerFaceAndTraits)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    // Hides the fixture's addText inside this test. This one gives the text a run with the given
    // face and traits, so that the face is used by a text that no box shows.
    const auto addText = [&](const QString& face, const QVariantMap& traits) {
        auto text = VTLModelObject::create<VTLTextAsset>();
        QString content = QStringLiteral("Some words");
        VTLContentTextFormatListPtr list = VTLContentTextFormatList::defaultListForString(&content);
        QVariantMap attributes = traits;
        attributes.insert(kVTLContentTextFormatFontFace, face);
        list->insertFormat(VTLContentTextFormat::createFast(1, 4, attributes));
        text->setTextFormatList(list);
        text->setTextContent(content);
        ASSERT_TRUE(collectionOf(project)->addAsset(text));
    };
    const QVariantMap bold{{kVTLContentTextFormatFontWeight, QStringLiteral("bold")}};
    const QVariantMap italic{{kVTLContentTextFormatFontStyle, QStringLiteral("italic")}};
    addText(QStringLiteral("VtlNoSuchFace"), bold);
    addText(QStringLiteral("VtlNoSuchFace"), bold);    // the same face and traits again: one error
    addText(QStringLiteral("VtlNoSuchFace"), italic);  // other traits: an error of their own
    addText(QStringLiteral("DejaVu Sans"), bold);      // installed
    addText(QStringLiteral("VtlProjectFace"), {});     // a font asset of the project provides it
    auto font = VTLModelObject::create<VTLFontAsset>();
    // The font is matched to the face through its global identifier. It is handed to the check
    // below but not added to the project, which is why the same face is missing at the later open.
    font->setGlobalIdentifier(QStringLiteral("VtlProjectFace"));

    // The check as the open runs it, with the project's font asset among the assets.
    VTLErrorCollection errors;
    // One context is shared by all the assets: it gathers the faces they need, and the fonts are
    // checked once at the end. That is how two texts with the same face and traits lead to a
    // single error.
    VTLAssetCollectionConsistencyCheckContext context;
    for (const VTLAssetPtr& asset : collectionOf(project)->allAssets())
        asset->checkConsistencyWithErrorCollection(errors, context);
    context.checkRequiredFontsWithFontAssets({font}, errors);
    QStringList named;
    for (const VTLError& error : errors.errors())
        named << error.localizedDescription();
    // Sorted so that the two checks below do not depend on the order of the errors: "(Bold)" comes
    // before "(Italic)".
    named.sort();
    ASSERT_EQ(named.size(), 2) << named.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(named[0].contains(QLatin1String("VtlNoSuchFace (Bold)"))) << named[0].toStdString();
    EXPECT_TRUE(named[1].contains(QLatin1String("VtlNoSuchFace (Italic)"))) << named[1].toStdString();

    // And at the open of the saved project (which holds no font asset).
    const QString package = dir.filePath(QStringLiteral("Faces.vantoloproject"));
    ASSERT_TRUE(saveAs(project, package));
    controller.closeDocument(project);
    const VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    // Keeps just the errors that name one of the two invented faces, so other loading errors do
    // not affect the count.
    QStringList missing;
    for (const VTLError& error : reopened->loadingErrorCollection()->errors())
        if (error.localizedDescription().contains(QLatin1String("VtlProjectFace"))
            || error.localizedDescription().contains(QLatin1String("VtlNoSuchFace")))
            missing << error.localizedDescription();
    // Three errors: VtlNoSuchFace in bold, VtlNoSuchFace in italic, and VtlProjectFace, for which
    // no font is now at hand. The second bold text adds none.
    EXPECT_EQ(missing.size(), 3) << missing.join(QLatin1Char('\n')).toStdString();
    controller.closeDocument(reopened);
}
