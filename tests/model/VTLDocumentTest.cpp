/*
 * Drives project documents through their life on disk: a new project gets a working copy in the
 * `active` folder, its model is edited, a save writes it to a package, and opening or reverting
 * reads that package into another working copy. The fixture's helpers run these steps and answer
 * whether they succeeded, and the tests then compare file bytes, tree snapshots and model values.
 * A document holds its package until it is closed, so a test closes it before opening the package
 * in another document. The storage UI, the change stream provider and the change action services
 * are set for the whole process, so a test that replaces one has to think of the tests after it.
 */
#include "VTLDocumentTestSupport.h"

// The lookup compares the whole string, and a trailing slash is part of the key.
// "cache/page-rendering" is found as 10 but gives 0 with a slash added, while "article-data/" is
// found as 12 with its slash. Callers must pass the path in the exact form of the table, since 0
// stands for no match.
TEST(VTLDocumentPackageTest, DirectoryTypesAreLookedUpExactly)
{
    EXPECT_EQ(VTLDocumentDirectoryTypeFromPathPartial(QStringLiteral("cache/page-rendering")), 10u);
    EXPECT_EQ(VTLDocumentDirectoryTypeFromPathPartial(QStringLiteral("cache/page-rendering/")), 0u);
    EXPECT_EQ(VTLDocumentDirectoryTypeFromPathPartial(QStringLiteral("user-data")), 0u);
    EXPECT_EQ(VTLDocumentDirectoryTypeFromPathPartial(QStringLiteral("article-data/")), 12u);
    // Zero is the "no match" answer of the lookup above, so it has no path of its own, and 13 lies
    // just past 12, the highest type found above. Both give a null string, which `isNull` tells
    // apart from one that is merely empty.
    EXPECT_TRUE(VTLDocumentPathPartialForDirectoryType(0).isNull());
    EXPECT_TRUE(VTLDocumentPathPartialForDirectoryType(13).isNull());
    EXPECT_EQ(VTLDocumentPathPartialForDirectoryType(11), QStringLiteral("_trash/"));
}

TEST(VTLDocumentPackageTest, ProgressTexts)
{
    // 180 MB left at 1 MB/s: three minutes.
    EXPECT_TRUE(VTLDocumentRemainingTimeText(180000000, 1.0).startsWith(QStringLiteral("~ 3 - 4 ")));
    // 30,000,000 bytes at 1 MB/s take 30 seconds. Below one minute the range form "~ n - m" gives
    // way to this fixed sentence.
    EXPECT_EQ(VTLDocumentRemainingTimeText(30000000, 1.0), QStringLiteral("Less than a minute"));
    // With a rate of 0 no time can be derived, so the text is empty and the display shows no
    // estimate.
    EXPECT_TRUE(VTLDocumentRemainingTimeText(1000, 0).isEmpty());
    auto document = VTLDocument::create<VTLMagazineDocument>();
    // Progress is passed as a fraction from 0 to 1 and shown as whole percent, so 0.5 becomes "50
    // %".
    EXPECT_EQ(document->progressDescriptionTextForState(VTLDocumentStorageProgressState::LoadingCopying, 0.5),
              QStringLiteral("50 % loaded"));
    // Although a progress of 1 is passed, the reading state stays indeterminate and cannot be
    // cancelled, unlike the copying before it. The document has no file yet, so its title falls
    // back to "Untitled Project".
    const auto reading = document->progressConfigurationForState(VTLDocumentStorageProgressState::LoadingReading, 1);
    EXPECT_FALSE(reading.cancelEnabled);
    EXPECT_FALSE(reading.determinate);
    EXPECT_EQ(reading.title, QStringLiteral("Opening “Untitled Project”"));
    document->close();
}

// Follows one project through its first write, a save, a close and a reopen, and compares the
// reopened model with the first by its JSON bytes rather than field by field. Anything that
// serialises differently after a round trip therefore fails here, even a property this test does
// not know about.
TEST_F(VTLDocumentTest, NewProjectSavesClosesAndReopensEqual)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    // The first write made a locked working copy holding the registered files only.
    const QString workingCopy = QDir::cleanPath(project->activeDocumentURL().toLocalFile());
    // `cleanPath` drops a trailing slash from the folder URL. Without that the parent path would
    // be computed from an empty last component, and the paths built below would hold a double
    // slash.
    EXPECT_EQ(QFileInfo(workingCopy).path(), QDir::cleanPath(active));
    EXPECT_TRUE(workingCopy.endsWith(QStringLiteral(".vantoloproject")));
    for (const char* name : {"structure.json", "assets.json", "assets-hierarchy.json", "asset-assignments.json",
                             "fonts.json", "metadata.json"})
        EXPECT_TRUE(QFile::exists(workingCopy + QLatin1Char('/') + QLatin1String(name))) << name;
    // The lock is a file beside the working copy, named after it with ".lock" added, not a file
    // inside it. It can thus never be copied into a package along with the working copy's
    // contents.
    EXPECT_TRUE(QFile::exists(workingCopy + QStringLiteral(".lock")));
    // Building the initial structure and metadata leaves no undo step, so a user cannot undo a new
    // project into nothing.
    EXPECT_FALSE(project->undoManager()->canUndo());

    auto root = structureRoot(project);
    ASSERT_TRUE(root);
    root->setTitle(QStringLiteral("Spring Issue"));
    auto child = VTLModelObject::create<VTLDocumentStructureModelObject>();
    child->setTitle(QStringLiteral("Ressort"));
    root->appendChild(child);
    project->metadata()->setDocumentColumnsGridNumColumns(6);
    project->metadata()->setSelectedExportTemplateIdentifier(QStringLiteral("tpl-1"));
    // A file an asset put into the working copy, recorded as changed.
    ASSERT_TRUE(VTLTest::writeFile(workingCopy + QStringLiteral("/assets/images/original/a.jpg"), "JPEG"));
    // The file was written behind the document's back, so it has to be reported. The record ends
    // up in the changed list, which is expected to be empty again after the save below.
    project->registerFileChanged(QUrl::fromLocalFile(workingCopy + QStringLiteral("/assets/images/original/a.jpg")));

    int didSave = 0;
    // Observing with the project as sender keeps the notifications of other documents out of the
    // count.
    VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
        VTLDocumentDidSaveNotification, project.get(), [&](const VTLNotification&) { ++didSave; });
    const QString package = path(QStringLiteral("Spring.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    EXPECT_EQ(didSave, 1);
    // SaveAs moves the document over to the new package: its file URL changes, the edited state
    // ends and the records of changed files are used up. The working copy stays where it was,
    // which is why `workingCopy` is still valid for the checks after the close.
    EXPECT_EQ(QDir::cleanPath(project->fileURL().toLocalFile()), package);
    EXPECT_FALSE(project->isDocumentEdited());
    EXPECT_TRUE(project->persistenceManager().filesChangedSubPathList().isEmpty());
    EXPECT_EQ(readAll(package + QStringLiteral("/assets/images/original/a.jpg")), QByteArray("JPEG"));
    // Keeps the bytes as written, so that the reopened tree can be compared with the file as well
    // as with the tree in memory.
    const QByteArray savedStructure = readAll(package + QStringLiteral("/structure.json"));

    int willClose = 0;
    VTLObserverToken closeToken = VTLNotificationCenter::defaultCenter().addObserver(
        VTLDocumentWillCloseNotification, project.get(), [&](const VTLNotification&) { ++willClose; });
    controller.closeDocument(project);
    // The controller has already closed the document, but `project` still keeps the object alive.
    // The call must therefore be harmless on a closed document, and the counter below shows that
    // it posts no second notification.
    project->close();  // a second close does nothing
    EXPECT_EQ(willClose, 1);
    EXPECT_FALSE(QFile::exists(workingCopy));
    EXPECT_TRUE(project->activeDocumentURL().isEmpty());

    VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    auto again = std::dynamic_pointer_cast<VTLMagazineDocument>(reopened);
    ASSERT_TRUE(again);
    EXPECT_FALSE(reopened->loadingErrorCollection()->hasErrors());
    EXPECT_FALSE(reopened->savesOnlyToNewPackage());
    auto reopenedRoot = structureRoot(reopened);
    ASSERT_TRUE(reopenedRoot);
    // The old tree is still held by `root` after its document closed, so both trees can be
    // serialised and compared.
    EXPECT_EQ(reopenedRoot->propertiesJSONData(), root->propertiesJSONData());
    EXPECT_EQ(reopenedRoot->propertiesJSONData(), savedStructure);
    // Reading must also attach the tree to its document. A tree without that link would serialise
    // the same and pass the two checks above.
    EXPECT_EQ(reopenedRoot->document().get(), reopened.get());
    EXPECT_EQ(again->metadata()->documentColumnsGridNumColumns(), 6u);
    EXPECT_EQ(again->metadata()->selectedExportTemplateIdentifier(), QStringLiteral("tpl-1"));
    // This value was never set here, so it shows that an untouched default survives the round trip
    // next to the changed settings.
    EXPECT_EQ(again->metadata()->documentBaselineGridStartOffset(), 64.0);

    // Opening copied the package into a new working copy of its own.
    const QString reopenedCopy = QDir::cleanPath(reopened->activeDocumentURL().toLocalFile());
    EXPECT_NE(reopenedCopy, workingCopy);
    EXPECT_EQ(QFileInfo(reopenedCopy).path(), QDir::cleanPath(active));
    EXPECT_EQ(readAll(reopenedCopy + QStringLiteral("/assets/images/original/a.jpg")), QByteArray("JPEG"));
    EXPECT_EQ(visibleEntries(active).size(), 2);  // the copy and its lock
    // Closing removes both the copy and its lock, so the folder that held two entries ends up
    // empty.
    controller.closeDocument(reopened);
    EXPECT_FALSE(QFile::exists(reopenedCopy));
    EXPECT_TRUE(visibleEntries(active).isEmpty());
}

// A change made in the iteration that saves belongs to the save: the saved project is unedited
// once the loop has gone to wait, whether or not the loop waited before the save took the change
// count (storing at once never lets it; the save entry does only while it waits for background work).
TEST_F(VTLDocumentTest, AChangeOfTheSavingIterationBelongsToTheSave)
{
    // The two ways to save differ in whether the event loop gets to run before the change count is
    // taken. The first calls the document directly, the second goes through the fixture's helper,
    // which needs `this`.
    const struct
    {
        const char* name;
        std::function<bool(const VTLMagazineDocumentPtr&, const QString&)> save;
    } entries[] = {
        {"store", [](const VTLMagazineDocumentPtr& project, const QString& package) {
             return project->storeDocumentAtUserURL(QUrl::fromLocalFile(package));
         }},
        {"save", [this](const VTLMagazineDocumentPtr& project, const QString& package) {
             return save(project, package, VTLSaveOperation::SaveAs);
         }},
    };
    for (const auto& entry : entries) {
        VTLMagazineDocumentPtr project = newProject();
        ASSERT_TRUE(project);
        auto child = VTLModelObject::create<VTLDocumentStructureModelObject>();
        child->setTitle(QStringLiteral("Changed"));
        structureRoot(project)->appendChild(child);
        // The appended child sits in a default action that is still open and is closed only when
        // the loop iteration ends. Without this check the test could pass on a change that was
        // already recorded before the save began.
        ASSERT_TRUE(project->changeStream()->currentDefaultAction()) << entry.name;
        const QString package = path(QLatin1String(entry.name) + QStringLiteral(".vantoloproject"));
        ASSERT_TRUE(entry.save(project, package)) << entry.name;
        // Ends the iteration after the save, which closes the open action. Were its change counted
        // now as a new one, the project would turn edited although the package already holds it.
        VTLChangeStreamTest::endEventLoopIteration();
        // The undo step must survive: the save takes over the change count, not the history.
        EXPECT_TRUE(project->changeStream()->canUndo()) << entry.name;
        EXPECT_FALSE(project->isDocumentEdited()) << entry.name;
        EXPECT_TRUE(readAll(package + QStringLiteral("/structure.json")).contains("Changed")) << entry.name;
        controller.closeDocument(project);
    }
}

// Damage must make a document that still opens but refuses to write over its source, so that the
// parts it could not read are not lost. The snapshot of the damaged package is compared after the
// open, the refused save, the save under a new name and the close.
TEST_F(VTLDocumentTest, DamagedPackageOpensWithErrorsAndIsNeverOverwritten)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const QString package = path(QStringLiteral("Damaged.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    controller.closeDocument(project);

    // An unreadable asset file and a structure object whose identifier would leave its folder.
    ASSERT_TRUE(VTLTest::writeFile(package + QStringLiteral("/assets.json"), "{ this is not JSON"));
    QJsonObject structure = QJsonDocument::fromJson(readAll(package + QStringLiteral("/structure.json"))).object();
    // Copying the root gives a child that is valid in everything but its identifier, so an error
    // can only come from "..". Its children are emptied so that nothing else nests below it.
    QJsonObject child = structure;
    child.insert(QStringLiteral("identifier"), QStringLiteral(".."));
    child.insert(QStringLiteral("children"), QJsonArray());
    structure.insert(QStringLiteral("children"), QJsonArray{child});
    ASSERT_TRUE(VTLTest::writeFile(package + QStringLiteral("/structure.json"), QJsonDocument(structure).toJson()));
    // No structure entry refers to this folder. It shows that content the model does not know is
    // still carried into a package saved from the damaged one.
    ASSERT_TRUE(VTLTest::writeFile(package + QStringLiteral("/page-elements/keep/elements.json"), "{}"));
    // Taken after the damage is done, so the later comparisons measure what the document does and
    // not what this test did.
    const QMap<QString, QByteArray> before = snapshotTree(package);

    auto ui = std::make_shared<RecordingUI>();
    VTLDocumentSetStorageUI(ui);
    VTLDocumentPtr damaged = open(package);
    ASSERT_TRUE(damaged);
    damaged->windowControllerDidLoadWindow(nullptr);  // loading ends with the main window
    EXPECT_TRUE(damaged->savesOnlyToNewPackage());
    // The unreadable asset file and the bad identifier each add an error, hence at least two. They
    // are gathered in one collection and shown in a single panel.
    EXPECT_GE(damaged->loadingErrorCollection()->errorCount(), 2u);
    EXPECT_EQ(ui->panelsShown, 1);
    // A sub-tree under the unsafe identifier is refused, never read from outside its folder.
    auto holder = VTLModelObject::create<VTLDocumentStructureModelObject>();
    EXPECT_FALSE(damaged->loadContentElementsForIdentifier(QStringLiteral(".."), holder, QStringLiteral("elements"),
                                                           QVariantMap())
                     .isValid());

    // Saving over the original is refused; the package stays as it was.
    EXPECT_FALSE(save(damaged, package, VTLSaveOperation::Save));
    // A refused save has to give its reason in the collection for saving, which is separate from
    // the one for loading.
    EXPECT_TRUE(damaged->savingErrorCollection()->hasErrors());
    EXPECT_EQ(snapshotTree(package), before);
    // The refusal leaves the document tied to the package it came from.
    EXPECT_EQ(QDir::cleanPath(damaged->fileURL().toLocalFile()), package);

    // Saving as a new package works and leaves the original alone.
    const QString copy = path(QStringLiteral("Recovered.vantoloproject"));
    ASSERT_TRUE(save(damaged, copy, VTLSaveOperation::SaveAs));
    EXPECT_TRUE(QFile::exists(copy + QStringLiteral("/structure.json")));
    EXPECT_EQ(readAll(copy + QStringLiteral("/page-elements/keep/elements.json")), QByteArray("{}"));
    EXPECT_EQ(snapshotTree(package), before);
    controller.closeDocument(damaged);
    EXPECT_EQ(snapshotTree(package), before);
}

// A document created directly, without `newProject`, has no structure root. Its save must fail
// before anything appears at the target, since a package without a structure would be written as
// if it were a project, and the document must not take on the URL of a package that does not
// exist.
TEST_F(VTLDocumentTest, SaveWithoutStructureRootFails)
{
    auto document = VTLDocument::create<VTLMagazineDocument>();
    const QString package = path(QStringLiteral("Empty.vantoloproject"));
    EXPECT_FALSE(save(document, package, VTLSaveOperation::SaveAs));
    EXPECT_TRUE(document->savingErrorCollection()->hasErrors());
    EXPECT_FALSE(QFile::exists(package));
    EXPECT_TRUE(document->fileURL().isEmpty());
    document->close();
}

// Only a successful SaveAs may change where the document belongs. SaveTo writes a copy and leaves
// the document with its package, and a failed SaveAs leaves it there as well.
TEST_F(VTLDocumentTest, SaveToAndFailedSavesKeepTheFileURL)
{
    VTLMagazineDocumentPtr project = newProject();
    const QString package = path(QStringLiteral("Main.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));

    structureRoot(project)->setTitle(QStringLiteral("Copy"));
    const QString copy = path(QStringLiteral("Copy.vantoloproject"));
    ASSERT_TRUE(save(project, copy, VTLSaveOperation::SaveTo));
    // Both URLs stay on Main, so the next plain save goes there and not to the copy.
    EXPECT_EQ(QDir::cleanPath(project->fileURL().toLocalFile()), package);
    EXPECT_EQ(QDir::cleanPath(project->userDocumentURL().toLocalFile()), package);
    EXPECT_TRUE(readAll(copy + QStringLiteral("/structure.json")).contains("Copy"));
    // The title set before the SaveTo reached the copy only. The package of the document still
    // holds the state of its own last save.
    EXPECT_FALSE(readAll(package + QStringLiteral("/structure.json")).contains("Copy"));

    // A target below a plain file cannot be written.
    ASSERT_TRUE(VTLTest::writeFile(path(QStringLiteral("plain")), "x"));
    EXPECT_FALSE(save(project, path(QStringLiteral("plain/Bad.vantoloproject")), VTLSaveOperation::SaveAs));
    EXPECT_EQ(QDir::cleanPath(project->fileURL().toLocalFile()), package);
    // The URL noted for the running save must be dropped when it fails, or the document would go
    // on pointing at a target that was never written.
    EXPECT_TRUE(project->provisionalFileUrl().isEmpty());
}

namespace {

// Cancels the running save from inside its propagation and reports an error there.
class CancellingObserver : public VTLDocumentStoragePropagatedDirectoryObserver
{
public:
    // Not owned. The test sets it before registering the observer and keeps the project alive for
    // as long as the observer is registered.
    VTLDocument* document = nullptr;
    bool storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(const QString&, const QUrl&,
                                                                          VTLError* error) override
    {
        // The cancel comes before the error is reported, so the save is already marked as
        // cancelled when the failure reaches it and can decide against an alert.
        document->cancelCopying();
        VTLError::set(error, VTLError::genericErrorWithReason(QStringLiteral("observer")));
        return false;
    }
};

} // namespace

// A user who cancels should not be told that the save failed, but the silence may not outlast that
// one save. The test cancels from within a save, then provokes a plain error and a failing save
// and expects both to be shown.
TEST_F(VTLDocumentTest, CancelledSaveWithholdsOnlyItsOwnAlert)
{
    auto ui = std::make_shared<RecordingUI>();
    VTLDocumentSetStorageUI(ui);
    VTLMagazineDocumentPtr project = newProject();
    const QString package = path(QStringLiteral("Cancel.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    // A successful save shows its progress but no error panel. The count of 0 is the base for the
    // checks after the cancel.
    EXPECT_EQ(ui->panelsShown, 0);
    EXPECT_GE(ui->progressShown, 1);
    const QMap<QString, QByteArray> before = snapshotTree(package);

    auto observer = std::make_shared<CancellingObserver>();
    observer->document = project.get();
    // The observer is called when a save reaches this sub-directory, so the cancel arrives in the
    // middle of the work and not before it starts.
    project->persistenceManager().registerSubPathObserver(observer, QStringLiteral("cache/asset-rendering"));
    structureRoot(project)->setTitle(QStringLiteral("Never saved"));
    EXPECT_FALSE(save(project, package, VTLSaveOperation::Save));
    // The save answers false because it was cancelled, no panel appears, and the package still has
    // the bytes from before. What had been prepared by then must not show in it.
    EXPECT_TRUE(project->copyingCanceled());
    EXPECT_EQ(ui->panelsShown, 0);
    EXPECT_EQ(snapshotTree(package), before);

    // Later errors are shown again.
    project->persistenceManager().deregisterSubPathObserver(observer.get(), QStringLiteral("cache/asset-rendering"));
    // The document still carries its cancelled save at this point. Were that mark consulted for
    // every error, this one would be swallowed.
    EXPECT_TRUE(project->presentError(VTLError::genericErrorWithReason(QStringLiteral("later"))));
    EXPECT_EQ(ui->alertsShown, 1);
    ASSERT_TRUE(VTLTest::writeFile(path(QStringLiteral("plain")), "x"));
    EXPECT_FALSE(save(project, path(QStringLiteral("plain/Bad.vantoloproject")), VTLSaveOperation::SaveAs));
    EXPECT_EQ(ui->panelsShown, 1);
    // The save after the cancel goes through.
    EXPECT_TRUE(save(project, package, VTLSaveOperation::Save));
    // The edit was not lost with the cancelled save: it stays in the model, and the next save
    // writes it.
    EXPECT_TRUE(readAll(package + QStringLiteral("/structure.json")).contains("Never saved"));
}

// Tells working copies in use from abandoned ones by their locks. A copy goes when it has no lock
// or when the process named in its lock has ended, and stays while a live document holds it.
TEST_F(VTLDocumentTest, EmptyingTheWorkingCopyFolderSkipsHeldCopies)
{
    VTLMagazineDocumentPtr project = newProject();
    const QString held = QDir::cleanPath(project->activeDocumentURL().toLocalFile());
    // A copy left without a lock, and one whose lock belongs to a process that has ended.
    const QString orphan = QDir(active).filePath(QStringLiteral("A.vantoloproject"));
    const QString stale = QDir(active).filePath(QStringLiteral("B.vantoloproject"));
    ASSERT_TRUE(VTLTest::writeFile(orphan + QStringLiteral("/structure.json"), "{}"));
    ASSERT_TRUE(VTLTest::writeFile(stale + QStringLiteral("/structure.json"), "{}"));
    // Runs a short program to its end to get the lock of a process that is no longer there.
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    ASSERT_TRUE(ended.waitForFinished());
    // QProcess answers 0 once its process has ended, in which case 999999 is used as the number of
    // a process presumed not to run.
    const qint64 deadPid = ended.processId() ? ended.processId() : 999999;
    // The lock text starts with the process number on a line of its own, followed by a program
    // name. The number is what ties the lock to a process.
    ASSERT_TRUE(VTLTest::writeFile(stale + QStringLiteral(".lock"),
                                   QByteArray::number(deadPid > 0 ? deadPid : 999999) + "\ntrue\n\n"));

    // Two copies are removed, A without a lock and B with a stale one. The count does not include
    // the held copy, nor B's lock file as an item of its own.
    EXPECT_EQ(VTLDocumentEmptyActiveDocumentStorage(), 2);
    EXPECT_TRUE(QFile::exists(held + QStringLiteral("/structure.json")));
    EXPECT_FALSE(QFile::exists(orphan));
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_FALSE(QFile::exists(stale + QStringLiteral(".lock")));
    // A second instance cannot take the held copy.
    EXPECT_FALSE(VTLWorkingCopyLock::acquire(held));
    controller.closeDocument(project);
    EXPECT_TRUE(visibleEntries(active).isEmpty());
}

// Files that an action removes are kept in a trash folder named after the action's sequence
// number, padded to twelve digits. The folder in use is that of the next action, except while an
// undo runs, when it must be the folder of the action being undone.
TEST_F(VTLDocumentTest, UndoActionsGetTrashFoldersBySequenceNumber)
{
    VTLMagazineDocumentPtr project = newProject();
    const QString trash = project->activeDocumentURLForDirectoryType(VTLDocumentDirectoryTypeTrash).toLocalFile();
    EXPECT_EQ(project->trashesDocumentURL().toLocalFile(), trash + QStringLiteral("000000000001"));
    // The document and its persistence manager each hold the location, and the two must agree,
    // because files are moved through the manager.
    EXPECT_EQ(project->persistenceManager().trashesURL(), project->trashesDocumentURL());
    auto stream = project->changeStream();
    ASSERT_TRUE(stream);
    auto action = std::make_shared<VTLChangeAction>(QStringLiteral("label"));
    // Pushing gives the action number 1 and moves the document on to folder 2, so what the next
    // action throws away does not mix with the files of this one. It also counts as one change.
    project->changeStreamWillPushAction(*stream, action);
    EXPECT_EQ(action->sequenceNumber(), 1u);
    EXPECT_EQ(project->trashesDocumentURL().toLocalFile(), trash + QStringLiteral("000000000002"));
    EXPECT_TRUE(project->isDocumentEdited());
    // For the length of the undo the manager looks in folder 1, where this action's files are, and
    // goes back to 2 when the undo has finished. The undo also takes the change count from one
    // back to zero, which is why the document ends up unedited.
    project->changeStreamWillBeginRunningUndoAction(*stream, action);
    EXPECT_EQ(project->persistenceManager().trashesURL().toLocalFile(), trash + QStringLiteral("000000000001"));
    project->changeStreamDidFinishRunningUndoAction(*stream, action);
    EXPECT_EQ(project->persistenceManager().trashesURL().toLocalFile(), trash + QStringLiteral("000000000002"));
    EXPECT_FALSE(project->isDocumentEdited());
}

// With two projects open, a change is recorded in its own project's history, and a change of an
// object that left its project (a box placed on a removed page by an import that ended late) in
// none: never in the frontmost project's.
TEST_F(VTLDocumentTest, ChangesAreRecordedInTheirOwnProjectOrNowhere)
{
    // Two documents are needed, because with a single one a change recorded through the current
    // provider would land in the right history by accident.
    VTLMagazineDocumentPtr a = newProject(), b = newProject();
    auto page = VTLModelObject::create<VTLDocumentStructureModelObject>();
    structureRoot(a)->appendChild(page);
    // Ends the iteration first, so that the append is recorded before the histories are cleared.
    // Otherwise it would be recorded later and upset the counts below.
    VTLChangeStreamTest::endEventLoopIteration();
    a->changeStream()->removeAllActions();
    b->changeStream()->removeAllActions();
    // B is the frontmost project.
    VTLChangeStream::setCurrentChangeStreamProvider([&] { return b->changeStream(); });
    // A shared pointer made with a deleter runs it at the end of the scope even though it holds
    // null. The provider refers to the local `b`, so it has to be reset however the test ends,
    // including an early return from an assertion. Being declared after `b`, this guard runs
    // before `b` is released.
    const std::shared_ptr<void> resetProvider(nullptr, [](void*) { VTLChangeStream::setCurrentChangeStreamProvider({}); });

    structureRoot(a)->removeChild(page);
    VTLChangeStreamTest::endEventLoopIteration();
    // The removal belongs to A although the provider names B: the stream comes from the object's
    // own document.
    EXPECT_EQ(a->changeStream()->changes().size(), 1);
    EXPECT_TRUE(b->changeStream()->changes().isEmpty());
    // Once removed, the page no longer has a document. The next change depends on that to be one
    // that belongs nowhere.
    ASSERT_FALSE(page->document());

    // The change itself takes place, as the last check shows, but it is recorded in neither
    // history. Recorded in B's, an undo there would alter an object that never was in B.
    page->appendChild(VTLModelObject::create<VTLDocumentStructureModelObject>());
    VTLChangeStreamTest::endEventLoopIteration();
    EXPECT_EQ(a->changeStream()->changes().size(), 1);
    EXPECT_TRUE(b->changeStream()->changes().isEmpty());
    EXPECT_FALSE(b->changeStream()->canUndo());
    EXPECT_EQ(page->children().size(), 1);
}

// Covers the settings of a fresh metadata object, the form they are stored in, and what happens
// when a stored file lacks one of them.
TEST_F(VTLDocumentTest, MetadataDefaultsAndMissingKeys)
{
    auto metadata = VTLModelObject::create<VTLMagazineDocumentMetadata>();
    EXPECT_TRUE(metadata->documentShowRulers());
    EXPECT_EQ(metadata->documentColumnsGridNumColumns(), 4u);
    EXPECT_EQ(metadata->value(kVTLInspectorDocumentSnapToLinesManualGuidesKey).toBool(), true);
    // The nineteen settings and the snap switch the inspector derives from three of them.
    EXPECT_EQ(metadata->possibleInspectorBindings().size(), 20);
    EXPECT_TRUE(metadata->possibleInspectorBindings().value(kVTLInspectorDocumentSnapToLinesKey).toBool());
    const QJsonObject stored = metadata->propertiesJSONDictionary();
    // A template identifier that was never set is left out of the stored dictionary, not written
    // as an empty entry.
    EXPECT_FALSE(stored.contains(kVTLMagazineDocumentSelectedExportTemplateIdentifierKey));
    EXPECT_EQ(stored.value(kVTLInspectorDocumentColumnsGridColorKey).toString(), QStringLiteral("#ff0080"));
    // Stands for a file written without this setting. Reading must not fail or give 0 columns: the
    // missing key falls back to the default of 4, the same as in a new object.
    QJsonObject older = stored;
    older.remove(kVTLInspectorDocumentColumnsGridNumColumnsKey);
    auto read = VTLStorageObjectFromDictionary<VTLMagazineDocumentMetadata>(older);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->documentColumnsGridNumColumns(), 4u);
}

// A save takes its time while the user goes on editing, so the state it writes must be taken in
// one go. The test gives all titles the same generation number in each edit and then looks for two
// different numbers in one saved package.
TEST_F(VTLDocumentTest, EditingDuringSavesNeverMixesStates)
{
    VTLMagazineDocumentPtr project = newProject();
    auto root = structureRoot(project);
    QList<std::shared_ptr<VTLDocumentStructureModelObject>> children;
    for (int i = 0; i < 200; ++i) {
        auto child = VTLModelObject::create<VTLDocumentStructureModelObject>();
        root->appendChild(child);
        children << child;
    }
    // Some bytes to copy, so that the saves take a while.
    const QString workingCopy = project->activeDocumentURL().toLocalFile();
    // Forty files of 256 KiB make 10 MiB to copy, which gives the editing timer time to run during
    // a save.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(VTLTest::writeFile(workingCopy + QStringLiteral("/assets/images/working/%1.bin").arg(i),
                                       QByteArray(256 * 1024, char('a' + i % 26))));

    // A loaded page file, edited with the rest.
    const QString pageIdentifier = children.first()->identifier();
    // The page has no file yet, so the object passed last serves as its content. The object
    // returned is the one the document goes on to save, and it is therefore the one to edit.
    auto elements = VTLObjectFromVariant<VTLDocumentStructureModelObject>(project->loadContentElementsForIdentifier(
        pageIdentifier, children.first(), QStringLiteral("elements"),
        VTLVariantFromObject(VTLModelObject::create<VTLDocumentStructureModelObject>())));
    ASSERT_TRUE(elements);

    // Every edit sets all titles to one generation in one main-thread step.
    int generation = 0;
    // A timer of 0 ms fires whenever the event loop has nothing else to do. The edits thus happen
    // while a save waits in its loop, in between its steps on the main thread.
    QTimer editor;
    QObject::connect(&editor, &QTimer::timeout, [&] {
        ++generation;
        const QString title = QStringLiteral("gen %1").arg(generation);
        root->setTitle(title);
        for (const auto& child : children)
            child->setTitle(title);
        elements->setTitle(title);
    });
    editor.start(0);
    const QString package = path(QStringLiteral("Stress.vantoloproject"));
    for (int round = 0; round < 6; ++round) {
        // The generation when the save is requested. The saved titles may be newer, since the
        // state can be taken later, but never older.
        const int before = generation;
        ASSERT_TRUE(save(project, package, round == 0 ? VTLSaveOperation::SaveAs : VTLSaveOperation::Save));
        const QJsonObject saved = QJsonDocument::fromJson(readAll(package + QStringLiteral("/structure.json"))).object();
        ASSERT_FALSE(saved.isEmpty());
        const QString title = saved.value(QStringLiteral("title")).toString();
        const QJsonArray savedChildren = saved.value(QStringLiteral("children")).toArray();
        // Compared before the titles, since a list cut short could still hold one title
        // throughout.
        ASSERT_EQ(savedChildren.size(), children.size());
        for (const QJsonValue& child : savedChildren)
            ASSERT_EQ(child.toObject().value(QStringLiteral("title")).toString(), title);
        // "gen 12" without its first four characters is 12. In the first round nothing may have
        // been edited yet: the title is then empty, reads as 0 and still satisfies the starting
        // value of 0.
        EXPECT_GE(title.mid(4).toInt(), before);
        const QJsonObject page = QJsonDocument::fromJson(
            readAll(package + QStringLiteral("/page-elements/") + pageIdentifier + QStringLiteral("/elements.json"))).object();
        // The page lives in a file of its own, so this holds only if both files are made from the
        // same moment and not each when its turn to be written comes.
        EXPECT_EQ(page.value(QStringLiteral("title")).toString(), title);
        EXPECT_EQ(snapshotTree(package + QStringLiteral("/assets/images/working")).size(), 40);
    }
    editor.stop();
    // More than one edit per save on average, so the saves did overlap with editing and the checks
    // above were put to use.
    EXPECT_GT(generation, 6);
}

// A save may clear only the records it has dealt with. The file reported after its start is not
// part of it and has to remain listed for the next save.
TEST_F(VTLDocumentTest, FilesRecordedDuringASaveWaitForTheNextOne)
{
    VTLMagazineDocumentPtr project = newProject();
    const QString package = path(QStringLiteral("Files.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    const QString workingCopy = QDir::cleanPath(project->activeDocumentURL().toLocalFile());
    const QUrl gone = QUrl::fromLocalFile(workingCopy + QStringLiteral("/assets/images/original/gone.jpg"));
    const QUrl later = QUrl::fromLocalFile(workingCopy + QStringLiteral("/assets/images/original/later.jpg"));
    project->registerFileChanged(gone);
    // The later report replaces the earlier one: a file that was changed and then deleted is
    // listed as deleted only. The lists hold paths relative to the working copy, so they can be
    // applied to a package as they are.
    project->registerFileDeleted(gone);
    EXPECT_TRUE(project->persistenceManager().filesChangedSubPathList().isEmpty());
    EXPECT_EQ(project->persistenceManager().filesDeletedSubPathList(),
              QStringList{QStringLiteral("assets/images/original/gone.jpg")});

    bool done = false;
    // Returns before the save is complete and reports through the callback. That leaves room to
    // register another file while it runs.
    project->saveDocumentToURL(QUrl::fromLocalFile(package), VTLSaveOperation::Save, [&](bool ok) {
        EXPECT_TRUE(ok);
        done = true;
    });
    project->registerFileChanged(later);  // while the save runs
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
    // The deletion was handled by the save and is gone from its list, whereas the file reported
    // after the start is still waiting.
    EXPECT_TRUE(project->persistenceManager().filesDeletedSubPathList().isEmpty());
    EXPECT_EQ(project->persistenceManager().filesChangedSubPathList(),
              QStringList{QStringLiteral("assets/images/original/later.jpg")});
}

// Cancelling an open is a choice and not a failure: the partly made working copy goes with its
// lock, and the user sees no message.
TEST_F(VTLDocumentTest, CancellingTheCopyOfAnOpenLeavesNoWorkingCopyAndNoAlert)
{
    VTLMagazineDocumentPtr project = newProject();
    const QString package = path(QStringLiteral("Big.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    controller.closeDocument(project);
    // 400 files of 256 KiB add 100 MiB to the closed package, so that the copy lasts long enough
    // to be cancelled.
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(VTLTest::writeFile(package + QStringLiteral("/assets/images/original/%1.jpg").arg(i),
                                       QByteArray(256 * 1024, char(i))));
    auto ui = std::make_shared<RecordingUI>();
    VTLDocumentSetStorageUI(ui);

    auto document = VTLDocument::create<VTLMagazineDocument>();
    // `opened` starts as true so that only an answer from the callback can turn it to false.
    bool done = false, opened = true;
    document->readInBackground(QUrl::fromLocalFile(package), kVTLDocumentTypeMagazine, [&](bool ok) {
        done = true;
        opened = ok;
    });
    // Cancelling is allowed only during part of the open. Waiting for `done` as well keeps a fast
    // copy from holding the test until the time limit.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return document->copyingCancelAllowed() || done; }, 30000));
    document->cancelCopying();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
    // On a fast disk the copy can end before the cancel takes effect. The open then succeeds
    // properly, and the checks below would not apply.
    if (opened)
        GTEST_SKIP() << "the copy ended before the cancel";
    EXPECT_TRUE(document->copyingCanceled());
    EXPECT_TRUE(visibleEntries(active).isEmpty());
    EXPECT_EQ(ui->panelsShown, 0);
    EXPECT_EQ(ui->alertsShown, 0);
    // The progress display has to be taken down on this path too, or it would stay on the screen
    // with nothing left to report.
    EXPECT_FALSE(ui->showing);
    document->close();
}

// A revert replaces model, metadata, history, file records and working copy together. The test
// makes an edit of each kind, checks that a revert which fails changes none of them, and then that
// one which succeeds leaves nothing of the old state able to reach the new working copy or the
// package.
TEST_F(VTLDocumentTest, RevertDropsTheEditedStateAndReadsTheSavedPackage)
{
    VTLMagazineDocumentPtr project = newProject();
    auto root = structureRoot(project);
    root->setTitle(QStringLiteral("Saved"));
    auto page = VTLModelObject::create<VTLDocumentStructureModelObject>();
    root->appendChild(page);
    const QString pageIdentifier = page->identifier();
    auto elements = VTLObjectFromVariant<VTLDocumentStructureModelObject>(project->loadContentElementsForIdentifier(
        pageIdentifier, page, QStringLiteral("elements"),
        VTLVariantFromObject(VTLModelObject::create<VTLDocumentStructureModelObject>())));
    ASSERT_TRUE(elements);
    elements->setTitle(QStringLiteral("saved page"));
    project->metadata()->setDocumentColumnsGridNumColumns(6);
    const QString firstCopy = QDir::cleanPath(project->activeDocumentURL().toLocalFile());
    const QString image = QStringLiteral("/assets/images/original/a.jpg");
    ASSERT_TRUE(VTLTest::writeFile(firstCopy + image, "JPEG"));
    project->registerFileChanged(QUrl::fromLocalFile(firstCopy + image));
    const QString package = path(QStringLiteral("Revert.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    // The files as saved, used at the end to show that the reverted document writes the same
    // package again.
    const QMap<QString, QByteArray> saved = snapshotTree(package);

    // Edits of every kind: model, settings, a loaded page file, a deleted asset, an undo step.
    root->setTitle(QStringLiteral("Edited"));
    elements->setTitle(QStringLiteral("edited page"));
    project->metadata()->setDocumentColumnsGridNumColumns(9);
    ASSERT_TRUE(QFile::remove(firstCopy + image));
    project->registerFileDeleted(QUrl::fromLocalFile(firstCopy + image));
    auto step = std::make_shared<VTLChangeAction>(QStringLiteral("edit"));
    // The operation only needs a valid path, here that of the root, to make the step one that can
    // be undone. It is never run.
    step->addOperation(std::make_shared<VTLChangeActionOperation>(*VTLModelObjectPath::create({root->identifier()}), nullptr));
    project->changeStream()->pushAction(step);
    ASSERT_TRUE(project->isDocumentEdited());
    ASSERT_TRUE(project->undoManager()->canUndo());

    // Neither a revert nor a save runs while the other does.
    bool saveDone = false;
    // SaveTo starts in the background and is still running when the revert is requested. The
    // revert is refused at once and does not wait, so the caller has to try again later.
    project->saveDocumentToURL(QUrl::fromLocalFile(path(QStringLiteral("Other.vantoloproject"))),
                               VTLSaveOperation::SaveTo, [&](bool) { saveDone = true; });
    EXPECT_FALSE(revert(project, package));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return saveDone; }, 30000));

    // A revert that cannot read its package leaves everything as it was.
    EXPECT_FALSE(revert(project, path(QStringLiteral("Missing.vantoloproject"))));
    EXPECT_FALSE(project->isRevertingFromSaved());
    EXPECT_TRUE(project->isDocumentEdited());
    EXPECT_TRUE(project->undoManager()->canUndo());
    EXPECT_EQ(structureRoot(project), root);
    EXPECT_EQ(QDir::cleanPath(project->activeDocumentURL().toLocalFile()), firstCopy);
    EXPECT_EQ(QDir::cleanPath(project->fileURL().toLocalFile()), package);

    ASSERT_TRUE(revert(project, package));
    EXPECT_FALSE(project->isRevertingFromSaved());
    EXPECT_FALSE(project->isDocumentEdited());
    EXPECT_FALSE(project->undoManager()->canUndo());
    EXPECT_FALSE(project->loadingErrorCollection()->hasErrors());
    EXPECT_EQ(QDir::cleanPath(project->fileURL().toLocalFile()), package);
    auto reverted = structureRoot(project);
    ASSERT_TRUE(reverted);
    // The tree is replaced by a new one and not changed in place, so pointers into the old tree,
    // such as `root`, `page` and `elements`, refer to nothing in the document any more.
    EXPECT_NE(reverted, root);
    EXPECT_FALSE(root->document());  // the dropped tree no longer reaches the document
    EXPECT_EQ(reverted->title(), QStringLiteral("Saved"));
    EXPECT_EQ(project->metadata()->documentColumnsGridNumColumns(), 6u);
    // The deletion recorded before the revert must be forgotten. Left in the list, it would remove
    // the image from the package at the next save.
    EXPECT_TRUE(project->persistenceManager().filesDeletedSubPathList().isEmpty());

    // A new working copy; the previous one goes (left behind, the next start would take it for a
    // crash's), and its lock with it.
    const QString secondCopy = QDir::cleanPath(project->activeDocumentURL().toLocalFile());
    EXPECT_NE(secondCopy, firstCopy);
    EXPECT_EQ(readAll(secondCopy + image), QByteArray("JPEG"));
    // The old folder is removed in the background, hence the wait. Its lock has to be gone by
    // then.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !QFile::exists(firstCopy); }, 10000));
    EXPECT_FALSE(QFile::exists(firstCopy + QStringLiteral(".lock")));
    // Taking the lock fails because the document already holds it, which shows that the new copy
    // is protected like the first.
    EXPECT_FALSE(VTLWorkingCopyLock::acquire(secondCopy));

    // The dropped page lets go of its file: nothing of the old state reaches the new working copy.
    const QString pageFile = QStringLiteral("/page-elements/") + pageIdentifier + QStringLiteral("/elements.json");
    const QByteArray pageBytes = readAll(secondCopy + pageFile);
    EXPECT_TRUE(pageBytes.contains("saved page"));
    // An edit to the dropped page followed by its unload would be a way for old content to be
    // written. The identifier is the same as that of the reverted page, so only the object tells
    // the two apart, and the file must keep its bytes.
    elements->setTitle(QStringLiteral("late edit"));
    project->unloadContentElementsForIdentifier(pageIdentifier, page, QStringLiteral("elements"));
    EXPECT_EQ(readAll(secondCopy + pageFile), pageBytes);
    // `value(0)` gives a null pointer for an empty list where an index would fail, so the
    // assertion below can report it.
    auto revertedPage = std::dynamic_pointer_cast<VTLTreeModelObject>(reverted)->children().value(0);
    ASSERT_TRUE(revertedPage);
    // No default is passed this time, so an object can only come from the file in the new working
    // copy.
    auto revertedElements = VTLObjectFromVariant<VTLDocumentStructureModelObject>(project->loadContentElementsForIdentifier(
        pageIdentifier, revertedPage, QStringLiteral("elements"), QVariant()));
    ASSERT_TRUE(revertedElements);
    EXPECT_EQ(revertedElements->title(), QStringLiteral("saved page"));

    // The reverted document is the saved package: a copy of it holds the same files.
    const QString copy = path(QStringLiteral("Copy.vantoloproject"));
    ASSERT_TRUE(save(project, copy, VTLSaveOperation::SaveTo));
    EXPECT_EQ(snapshotTree(copy), saved);

    // A save after the revert writes the reverted state (and keeps the asset the old state deleted).
    reverted->setTitle(QStringLiteral("After revert"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::Save));
    EXPECT_TRUE(readAll(package + QStringLiteral("/structure.json")).contains("After revert"));
    EXPECT_TRUE(readAll(package + pageFile).contains("saved page"));
    // The image is still in the package after a save over it, so the deletion from before the
    // revert was not applied.
    EXPECT_EQ(readAll(package + image), QByteArray("JPEG"));
    EXPECT_EQ(QJsonDocument::fromJson(readAll(package + QStringLiteral("/metadata.json")))
                  .object()
                  .value(kVTLInspectorDocumentColumnsGridNumColumnsKey)
                  .toInt(),
              6);

    // Emptying the folder at the next start finds nothing abandoned.
    EXPECT_EQ(VTLDocumentEmptyActiveDocumentStorage(), 0);
    // The emptying above removed nothing, and the copy in use, which its lock marks as held, is
    // whole.
    EXPECT_TRUE(QFile::exists(secondCopy + QStringLiteral("/structure.json")));
}

// The change records a save keeps follow the working copy and the package: reverts (a new
// working copy each) leave no records of the old ones behind.
TEST_F(VTLDocumentTest, ChangeRecordsOfOldWorkingCopiesAreLetGo)
{
    // Counts the process's open inotify descriptors by their links in /proc/self/fd. Such a link
    // points to no real file, so the listing needs `QDir::System` to include it. The target is
    // read in two ways and either match counts the entry once.
    const auto changeRecords = [] {
        int count = 0;
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            count += fd.symLinkTarget().contains(QStringLiteral("inotify")) ||
                     QFile::symLinkTarget(fd.filePath()).contains(QStringLiteral("inotify"));
        return count;
    };
    VTLMagazineDocumentPtr project = newProject();
    std::dynamic_pointer_cast<VTLTreeModelObject>(structureRoot(project))
        ->appendChild(VTLModelObject::create<VTLDocumentStructureModelObject>());
    // A loaded page, so that saves check its file.
    const auto loadPage = [&] {
        const auto page = std::dynamic_pointer_cast<VTLTreeModelObject>(structureRoot(project))->children().value(0);
        return project->loadContentElementsForIdentifier(
            page->identifier(), page, QStringLiteral("elements"),
            VTLVariantFromObject(VTLModelObject::create<VTLDocumentStructureModelObject>()));
    };
    // Kept in a variable so that the loaded page stays alive through the saves.
    QVariant page = loadPage();
    const QString package = path(QStringLiteral("Records.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::Save));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::Save));
    // The number after several saves to one package is the measure, not a fixed figure, because
    // how many descriptors are used is up to the implementation. It must be above 0, or the
    // comparison at the end would prove nothing.
    const int once = changeRecords();
    EXPECT_GT(once, 0);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(revert(project, package));
        // The revert dropped the loaded page together with its tree, so it is loaded again to give
        // the saves of this round a page file to check.
        page = loadPage();
        ASSERT_TRUE(save(project, package, VTLSaveOperation::Save));
        ASSERT_TRUE(save(project, package, VTLSaveOperation::Save));
        ASSERT_TRUE(save(project, package, VTLSaveOperation::Save));
    }
    // Three reverts later there may be no more descriptors than after the first saves. One kept
    // for each old working copy would add up to three.
    EXPECT_LE(changeRecords(), once);
    project->close();
}

// A file left out in silence would be missing from the package without anyone knowing, so one
// failed copy has to fail the whole save. The same holds for a save over the existing package and
// for one into a new package.
TEST_F(VTLDocumentTest, AFileThatCannotBeCopiedFailsTheSave)
{
    VTLMagazineDocumentPtr project = newProject();
    const QString workingCopy = QDir::cleanPath(project->activeDocumentURL().toLocalFile());
    ASSERT_TRUE(VTLTest::writeFile(workingCopy + QStringLiteral("/assets/fonts/ok.otf"), "OTF"));
    const QString package = path(QStringLiteral("Fonts.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    const QMap<QString, QByteArray> before = snapshotTree(package);

    structureRoot(project)->setTitle(QStringLiteral("Never saved"));
    // Counts the change directly. The checks below that the document is still edited after a
    // failed save rest on it.
    project->updateChangeCount(VTLDocumentChangeKind::Done);
    // A socket has a directory entry but cannot be opened and read like a file, so copying it
    // fails even for root, which a file without read permission would not guarantee.
    ASSERT_TRUE(makeSocketFile(workingCopy + QStringLiteral("/assets/fonts/broken.otf")));
    // Over the package (only new and changed files are copied) and into a new one (all are).
    const QString other = path(QStringLiteral("Other.vantoloproject"));
    for (const auto& [target, operation] : {std::pair{package, VTLSaveOperation::Save},
                                            std::pair{other, VTLSaveOperation::SaveAs}}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_FALSE(save(project, target, operation));
        EXPECT_TRUE(project->isDocumentEdited());
        ASSERT_TRUE(project->savingErrorCollection());
        // The failed save is reported as an error, the original package keeps its bytes, and the
        // new target does not exist at all, not even in part. The document stays with the package
        // it was last saved to.
        EXPECT_TRUE(project->savingErrorCollection()->hasErrors());
        EXPECT_EQ(snapshotTree(package), before);
        EXPECT_FALSE(QFile::exists(other));
        EXPECT_EQ(QDir::cleanPath(project->fileURL().toLocalFile()), package);
    }
    // No half-built package is left beside them.
    EXPECT_TRUE(QDir(dir.path()).entryList({kVTLPersistenceSavingPackagePrefix + QStringLiteral("*")},
                                           QDir::AllEntries | QDir::Hidden).isEmpty());
}

namespace {

class TitleDelegate : public VTLDocumentStorageUIDelegate
{
public:
    // Without a value the document uses its own title. With one, that text is used in its place.
    std::optional<QString> title;
    std::optional<QString> documentStorageUIProgressTitleTextForDocument(VTLDocument&, VTLDocumentStorageProgressState,
                                                                          double) override
    {
        return title;
    }
};

} // namespace

// Goes through the five progress states and shows that a title from the delegate replaces the
// standard one in each, while the progress text stays the document's.
TEST(VTLDocumentPackageTest, DelegateTitleReplacesTheDefaultInEveryState)
{
    auto document = VTLDocument::create<VTLMagazineDocument>();
    TitleDelegate delegate;
    document->setStorageUIDelegate(&delegate);
    // The states are cast from the numbers 0 to 4. The first two belong to saving and the other
    // three to opening, which decides how the standard title begins.
    for (quint64 value = 0; value <= 4; ++value) {
        const auto state = VTLDocumentStorageProgressState(value);
        SCOPED_TRACE(value);
        delegate.title.reset();
        // Read while the delegate gives no title, so this is the document's own text and shows
        // that an empty optional leaves it in place.
        const QString standard = document->progressConfigurationForState(state, 0.5).title;
        EXPECT_TRUE(standard.startsWith(value <= 1 ? QStringLiteral("Saving") : QStringLiteral("Opening"))) << standard.toStdString();
        delegate.title = QStringLiteral("Issue 7");
        const auto configuration = document->progressConfigurationForState(state, 0.5);
        EXPECT_EQ(configuration.title, QStringLiteral("Issue 7"));
        // Only the title is the delegate's here.
        delegate.title.reset();
        EXPECT_EQ(configuration.progressText, document->progressConfigurationForState(state, 0.5).progressText);
    }
    // The delegate is a local object passed by its address, so the document must let go of it
    // before the test ends.
    document->setStorageUIDelegate(nullptr);
    document->close();
}

// An estimate made from the first few percent of a copy would jump about, so it is held back until
// past 5 %, and it is given for loading only.
TEST_F(VTLDocumentTest, RemainingTimeShowsOnlyWhileLoadingPastFivePercent)
{
    auto ui = std::make_shared<RecordingUI>();
    ui->showing = true;
    VTLDocumentSetStorageUI(ui);
    auto document = VTLDocument::create<VTLMagazineDocument>();
    // Feeds one progress report with a total of 1,000,000 bytes to the document and returns what
    // the UI received for it. The empty list is handled because `last()` may not be called on one.
    const auto report = [&](int64_t copied) {
        EXPECT_TRUE(document->copyProgress(QString(), QString(), copied, 1000000, false, VTLError()));
        EXPECT_FALSE(ui->configurations.isEmpty());
        return ui->configurations.isEmpty() ? VTLDocumentStorageProgressConfiguration() : ui->configurations.last();
    };
    report(0);  // the copy's clock starts
    QElapsedTimer clock;
    clock.start();
    // The rate is bytes over elapsed time. If the reports came within the same millisecond it
    // could be 0, and a rate of 0 gives no text even past the limit.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return clock.elapsed() >= 3; }, 1000));  // a rate above 0

    // 40,000 of 1,000,000 bytes are 4 %, below the limit, so there is no estimate yet. The report
    // of 100,000 bytes is 10 % and has one.
    const auto early = report(40000);  // 4 %
    EXPECT_EQ(early.state, VTLDocumentStorageProgressState::LoadingCopying);
    EXPECT_TRUE(early.infoText.isEmpty());
    const auto later = report(100000);  // 10 %
    EXPECT_FALSE(later.infoText.isEmpty());

    document->beginSavingDocument();
    // Half of the bytes are copied, well past the limit, so the missing estimate can only be due
    // to the saving state.
    const auto saving = report(500000);
    EXPECT_EQ(saving.state, VTLDocumentStorageProgressState::SavingCopying);
    EXPECT_TRUE(saving.infoText.isEmpty());
    document->finishSavingDocument(false);
    document->close();
}

// Packages from outside, damaged in the ways they come: each opens with a loading error (or is
// refused) naming the file, nothing outside the package is read or written, and no save over the
// original changes it.
TEST_F(VTLDocumentTest, DamagedPackagesNameTheFileAndAreNeverOverwrittenNorLeft)
{
    VTLMagazineDocumentPtr project = newProject();
    auto root = structureRoot(project);
    auto page = VTLModelObject::create<VTLDocumentStructureModelObject>();
    page->setTitle(QStringLiteral("Page"));
    root->appendChild(page);
    const QString pageID = page->identifier();
    auto elements = VTLModelObject::create<VTLDocumentStructureModelObject>();
    elements->setTitle(QStringLiteral("Elements"));
    // Loading the page with this object as its content gives the base package a page file once it
    // is saved. Several cases below damage that file.
    ASSERT_TRUE(project->loadContentElementsForIdentifier(pageID, page, QStringLiteral("elements"),
                                                          VTLVariantFromObject(elements)).isValid());
    const QString base = path(QStringLiteral("Base.vantoloproject"));
    ASSERT_TRUE(save(project, base, VTLSaveOperation::SaveAs));
    controller.closeDocument(project);
    const QString pageFile = QStringLiteral("page-elements/") + pageID + QStringLiteral("/elements.json");
    ASSERT_TRUE(QFile::exists(base + QLatin1Char('/') + pageFile));

    // Outside files a link could lead to: readable as a project, and watched for writes.
    const QString decoys = path(QStringLiteral("outside"));
    // The copy has valid contents, so a link to it would read without complaint. An error in the
    // link cases can therefore only come from the link itself. Its hash is compared after each
    // case to show that nothing was written through one.
    ASSERT_TRUE(VTLFileSysCopyFile(base, decoys, false));
    const QByteArray decoyHash = treeHash(decoys);

    // Reads the structure file, lets the caller change its JSON object and writes it back, so a
    // case states only its damage. The file remains valid JSON, which keeps these cases apart from
    // those that damage the text itself.
    const auto withStructure = [](const QString& package, const std::function<void(QJsonObject&)>& change) {
        QJsonObject structure = QJsonDocument::fromJson(readAll(package + QStringLiteral("/structure.json"))).object();
        change(structure);
        return VTLTest::writeFile(package + QStringLiteral("/structure.json"), QJsonDocument(structure).toJson());
    };
    // One row for each kind of damage. `damage` alters a fresh copy of the base package and
    // answers false if it could not, so a case that did not take effect is not mistaken for one
    // that passed.
    const struct Case
    {
        const char* name;
        QString namedFile;  // the error names it
        bool refused;       // the open fails instead of opening damaged
        std::function<bool(const QString& package)> damage;
    } cases[] = {
        {"structure is a link to an outside file", QStringLiteral("structure.json"), false,
         [&](const QString& p) {
             return QFile::remove(p + "/structure.json") && QFile::link(decoys + "/structure.json", p + "/structure.json");
         }},
        {"page folder is a link to an outside folder", QStringLiteral("page-elements"), false,
         [&](const QString& p) {
             return QDir(p + "/page-elements").removeRecursively() && QFile::link(decoys + "/page-elements", p + "/page-elements");
         }},
        {"page file is a link", pageFile, false,
         [&](const QString& p) {
             return QFile::remove(p + '/' + pageFile) && QFile::link(decoys + '/' + pageFile, p + '/' + pageFile);
         }},
        {"page file truncated", pageFile, false,
         [&](const QString& p) { return VTLTest::writeFile(p + '/' + pageFile, readAll(p + '/' + pageFile).left(20)); }},
        {"page file missing from its folder", pageFile, false,
         [&](const QString& p) { return QFile::remove(p + '/' + pageFile); }},
        // Bounds on what a file may hold, met before anything of it is made.
        {"page file larger than a page file may be", pageFile, false,
         [&](const QString& p) { return QFile::resize(p + '/' + pageFile, kVTLPersistenceMaximumSubtreeFileSize + 1); }},
        {"page file with a list longer than a list may be", pageFile, false,
         [&](const QString& p) {
             QByteArray entries = "[";
             // The loop runs up to and including the limit, so the list has one entry too many.
             for (int i = 0; i <= kVTLPersistenceMaximumListEntries; ++i)
                 entries += i ? ",0" : "0";
             entries += ']';
             return VTLTest::writeFile(p + '/' + pageFile, R"({"___objc_cls_name":"VTLDocumentStructureModelObject","children":)" + entries + '}');
         }},
        {"page file with more objects than a file may hold", pageFile, false,
         [&](const QString& p) {
             // Lists each within their bound, objects together over the file's.
             const int lists = kVTLPersistenceMaximumObjectsPerFile / kVTLPersistenceMaximumListEntries + 1;
             // Starts with one object and adds the rest from 1, so the list has exactly the number
             // of entries allowed. With bounds of 1000 objects and 100 entries, for example, there
             // would be 11 lists of 100, 1100 objects in all, and only the bound for the file
             // would be broken.
             QByteArray list = "[{}";
             for (int i = 1; i < kVTLPersistenceMaximumListEntries; ++i)
                 list += ",{}";
             list += ']';
             QByteArray content = R"({"___objc_cls_name":"VTLDocumentStructureModelObject","lists":[)";
             for (int i = 0; i < lists; ++i)
                 content += (i ? "," : "") + list;
             return VTLTest::writeFile(p + '/' + pageFile, content + "]}");
         }},
        {"unknown root class", QStringLiteral("structure.json"), false,
         [&](const QString& p) {
             return withStructure(p, [](QJsonObject& o) { o.insert(QStringLiteral("___objc_cls_name"), QStringLiteral("VTLIssueOfTheFuture")); });
         }},
        {"future model version", QStringLiteral("structure.json"), false,
         [&](const QString& p) {
             return withStructure(p, [](QJsonObject& o) { o.insert(QStringLiteral("modelVersion"), QStringLiteral("99.0")); });
         }},
        {"duplicate identifiers", pageID, false,
         [&](const QString& p) {
             return withStructure(p, [](QJsonObject& o) {
                 QJsonArray children = o.value(QStringLiteral("children")).toArray();
                 // The same child twice means two pages with one identifier, and so with one page
                 // file between them. The error has to name that identifier.
                 children.append(children.first());
                 o.insert(QStringLiteral("children"), children);
             });
         }},
        {"entry of an unknown kind hiding its pages", QStringLiteral("structure.json"), false,
         [&](const QString& p) {
             return withStructure(p, [](QJsonObject& o) {
                 QJsonArray children = o.value(QStringLiteral("children")).toArray();
                 QJsonObject hidden = children.first().toObject();
                 hidden.insert(QStringLiteral("___objc_cls_name"), QStringLiteral("VTLRessortOfTheFuture"));
                 // The entry gets an identifier of its own, so it is reported for its unknown
                 // class and not as a duplicate. The damage matters because the pages below such
                 // an entry would vanish from a later save.
                 hidden.insert(QStringLiteral("identifier"), QStringLiteral("id-hidden"));
                 children.append(hidden);
                 o.insert(QStringLiteral("children"), children);
             });
         }},
        // A damaged journal of a save that had begun moving folders: the package lacks parts.
        {"garbage journal of a save that moved folders", QStringLiteral(".VANTOLO_SAVE_JOURNAL_"), true,
         [&](const QString& p) {
             // The journal alone would be set aside and the package opened. The marker inside the
             // package says that folders had begun to move, and without a readable journal they
             // cannot be put back.
             return VTLTest::writeFile(VTLPackageSaveJournalPath(p), "\x01garbage{")
                 && VTLTest::writeFile(p + '/' + kVTLPackageSaveIncompleteMarker, "");
         }},
        {"incomplete package", QStringLiteral("incomplete"), true,
         [&](const QString& p) { return VTLTest::writeFile(p + '/' + kVTLPackageSaveIncompleteMarker, ""); }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number gives each case a package and a rescue copy of its own, so no case meets what
        // an earlier one left.
        const QString package = path(QStringLiteral("Case%1.vantoloproject").arg(++number));
        ASSERT_TRUE(VTLFileSysCopyFile(base, package, false));
        ASSERT_TRUE(c.damage(package));
        // Taken after the damage, so the comparison at the end covers the open, the refused save
        // and the close.
        const QByteArray before = treeHash(package);
        auto ui = std::make_shared<RecordingUI>();
        VTLDocumentSetStorageUI(ui);

        VTLDocumentPtr opened = open(package);
        // A refused open yields no document whose error collection could be read, so the reason is
        // looked for in what the UI was given.
        if (c.refused) {
            EXPECT_FALSE(opened);
            EXPECT_GE(ui->panelsShown + ui->alertsShown, 1);
            EXPECT_TRUE(errorTexts(ui->shownErrors).contains(c.namedFile)) << errorTexts(ui->shownErrors).toStdString();
        } else {
            ASSERT_TRUE(opened);
            // The page loads (its default where its file is unusable) and its damage is listed too.
            auto loadedRoot = structureRoot(opened);  // none when the structure file is what is damaged
            // The project's window is there: the open is over.
            opened->windowControllerDidLoadWindow(nullptr);
            QCoreApplication::processEvents();
            // Drops what the open itself reported, so that the check below sees only what the
            // loading of the page adds.
            ui->shownErrors.clear();
            // A document whose structure could not be read has no root, and then there is no page
            // to load.
            if (loadedRoot && !loadedRoot->children().isEmpty())
                opened->loadContentElementsForIdentifier(pageID, loadedRoot->children().first(), QStringLiteral("elements"),
                                                         VTLVariantFromObject(VTLModelObject::create<VTLDocumentStructureModelObject>()));
            // Damage found by the page's load, after the open, is shown to the user too.
            if (c.namedFile == pageFile) {
                QCoreApplication::processEvents();
                EXPECT_TRUE(errorTexts(ui->shownErrors).contains(pageFile)) << errorTexts(ui->shownErrors).toStdString();
            }
            const QString texts = errorTexts(opened->loadingErrorCollection()->errors());
            EXPECT_TRUE(texts.contains(c.namedFile)) << texts.toStdString();
            EXPECT_TRUE(opened->savesOnlyToNewPackage());
            // The damage is found in the working copy, but the user knows only the package, so the
            // texts may not show paths from inside the working folder.
            EXPECT_FALSE(texts.contains(QStringLiteral(".activeDocuments"))) << texts.toStdString();
            EXPECT_FALSE(save(opened, package, VTLSaveOperation::Save));
            // A new package from it carries no link.
            const QString rescued = path(QStringLiteral("Rescued%1.vantoloproject").arg(number));
            // Without a structure root there is nothing to save, so the rescue is expected to fail
            // in exactly the cases that have none.
            EXPECT_EQ(save(opened, rescued, VTLSaveOperation::SaveAs), bool(loadedRoot));
            // Hidden and system entries are included so that links with no valid target are seen
            // too. The iterator does not follow links to folders. Where the rescue failed there is
            // no such folder and the loop has nothing to visit.
            QDirIterator it(rescued, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                EXPECT_FALSE(QFileInfo(it.next()).isSymLink()) << it.filePath().toStdString();
            controller.closeDocument(opened);
        }
        EXPECT_EQ(treeHash(package), before);
        EXPECT_EQ(treeHash(decoys), decoyHash);
        // Takes the recording UI out again so that it does not receive the reports of the next
        // case.
        VTLDocumentSetStorageUI(nullptr);
    }
}

// A journal of garbage beside a whole package (no move had begun): the open lists the damaged
// journal, sets it aside beside the package, and opens the package as last saved; saves go on.
TEST_F(VTLDocumentTest, AGarbageJournalIsSetAsideAndThePackageOpensAsLastSaved)
{
    VTLMagazineDocumentPtr project = newProject();
    structureRoot(project)->setTitle(QStringLiteral("Last saved"));
    const QString package = path(QStringLiteral("Journal.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    controller.closeDocument(project);
    const QByteArray garbage("\x01garbage{");
    ASSERT_TRUE(VTLTest::writeFile(VTLPackageSaveJournalPath(package), garbage));
    // The journal lies beside the package and not in it, so this hash covers the project files
    // alone and must be unchanged after the journal is dealt with.
    const QByteArray before = treeHash(package);

    VTLDocumentPtr opened = open(package);
    ASSERT_TRUE(opened);
    EXPECT_EQ(structureRoot(opened)->title(), QStringLiteral("Last saved"));
    const QString texts = errorTexts(opened->loadingErrorCollection()->errors());
    // The message names the file under its new name, which starts with a fixed prefix and the
    // package's name, so the user can find it.
    EXPECT_TRUE(texts.contains(QStringLiteral(".VANTOLO_DAMAGED_JOURNAL_Journal.vantoloproject_"))) << texts.toStdString();
    EXPECT_FALSE(QFile::exists(VTLPackageSaveJournalPath(package)));
    // The end of the name is not known beforehand, hence the wildcard. The name starts with a dot,
    // so hidden files have to be listed as well.
    const QStringList aside = QDir(path(QString())).entryList({QStringLiteral(".VANTOLO_DAMAGED_JOURNAL_Journal.vantoloproject_*")},
                                                             QDir::Files | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    // The journal is renamed with its bytes intact and not deleted, so it can still be examined.
    EXPECT_EQ(readAll(path(aside.first())), garbage);
    EXPECT_EQ(treeHash(package), before);
    // An error was listed, yet the package itself was whole, so the document may go on saving over
    // it, unlike one opened from a damaged package.
    EXPECT_FALSE(opened->savesOnlyToNewPackage());
    structureRoot(opened)->setTitle(QStringLiteral("Saved again"));
    EXPECT_TRUE(save(opened, package, VTLSaveOperation::Save));
    controller.closeDocument(opened);
    // The save after the repair also has to leave a package that opens again, which shows that the
    // old journal no longer gets in its way.
    VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(structureRoot(reopened)->title(), QStringLiteral("Saved again"));
    controller.closeDocument(reopened);
}

// A package is held by one document: a second open, in this process or another, is refused with a
// message, and so is a save as over it; closing lets the next one have it.
TEST_F(VTLDocumentTest, APackageIsOpenInOneDocumentOnly)
{
    VTLMagazineDocumentPtr project = newProject();
    const QString package = path(QStringLiteral("Held.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));

    auto ui = std::make_shared<RecordingUI>();
    VTLDocumentSetStorageUI(ui);
    // The project took hold of the package when it was saved there, not by opening it. The helper
    // opens it within the same process, so the refusal does not depend on there being two
    // processes.
    EXPECT_FALSE(open(package));
    EXPECT_TRUE(errorTexts(ui->shownErrors).contains(QStringLiteral("Held.vantoloproject"))) << errorTexts(ui->shownErrors).toStdString();

    // Another project may not save over it either; the package is unchanged.
    const QByteArray before = treeHash(package);
    VTLMagazineDocumentPtr other = newProject();
    structureRoot(other)->setTitle(QStringLiteral("Other"));
    // SaveAs and SaveTo are both tried, since a copy written over a held package would destroy it
    // just the same even though the document does not move there.
    EXPECT_FALSE(save(other, package, VTLSaveOperation::SaveAs));
    EXPECT_FALSE(save(other, package, VTLSaveOperation::SaveTo));
    EXPECT_EQ(treeHash(package), before);

    // Its own saves go on; after the close the package opens again and nothing is left beside it.
    EXPECT_TRUE(save(project, package, VTLSaveOperation::Save));
    controller.closeDocument(project);
    VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    controller.closeDocument(reopened);
    controller.closeDocument(other);
    // The lock file is removed with the last close, so no hidden file stays beside the user's
    // project.
    EXPECT_FALSE(QFile::exists(VTLPackageLock::lockFilePath(package)));
    VTLDocumentSetStorageUI(nullptr);
}

// A link to a package leads to the same package: one lock for both paths, and saves through the
// link replace the package it points to while the link stays a link.
TEST_F(VTLDocumentTest, APackageReachedThroughALinkIsTheSamePackage)
{
    VTLMagazineDocumentPtr project = newProject();
    auto root = structureRoot(project);
    auto page = VTLModelObject::create<VTLDocumentStructureModelObject>();
    root->appendChild(page);
    auto elements = VTLModelObject::create<VTLDocumentStructureModelObject>();
    elements->setTitle(QStringLiteral("Elements"));
    ASSERT_TRUE(project->loadContentElementsForIdentifier(page->identifier(), page, QStringLiteral("elements"),
                                                          VTLVariantFromObject(elements)).isValid());
    const QString workingCopy = QDir::cleanPath(project->activeDocumentURL().toLocalFile());
    ASSERT_TRUE(VTLTest::writeFile(workingCopy + QStringLiteral("/assets/images/original/a.jpg"), "JPEG"));
    project->registerFileChanged(QUrl::fromLocalFile(workingCopy + QStringLiteral("/assets/images/original/a.jpg")));
    // The package gets a folder to itself, while the link lies one level above. Whatever a save
    // leaves beside the package can then be found by listing that folder.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("real"))));
    const QString package = path(QStringLiteral("real/P.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    controller.closeDocument(project);
    const QString pageFile = QStringLiteral("/page-elements/") + page->identifier() + QStringLiteral("/elements.json");
    ASSERT_TRUE(QFile::exists(package + pageFile));
    const QString link = path(QStringLiteral("Q.vantoloproject"));
    ASSERT_TRUE(QFile::link(package, link));

    auto ui = std::make_shared<RecordingUI>();
    VTLDocumentSetStorageUI(ui);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        // Every other round the package is opened by its own path first: the link is refused.
        VTLDocumentPtr direct = round % 2 ? open(package) : nullptr;
        // In odd rounds the package is already open by its own path and the link must be refused.
        // In even rounds `direct` is null and the link opens. In each round exactly one of the two
        // documents exists, and `holder` is that one.
        VTLDocumentPtr opened = open(link);
        ASSERT_EQ(!direct, bool(opened));
        const VTLDocumentPtr holder = direct ? direct : opened;
        ASSERT_FALSE(holder->loadingErrorCollection()->hasErrors());
        // The other path is refused while one holds it.
        EXPECT_FALSE(open(direct ? link : package));
        const QString title = QStringLiteral("Round %1").arg(round);
        structureRoot(holder)->setTitle(title);
        // Saves by the same path it was opened with, so half of the rounds write through the link.
        // A save that swaps a new folder in for the old one has to do so at the link's target, or
        // the link would be replaced by a folder.
        ASSERT_TRUE(save(holder, direct ? package : link, VTLSaveOperation::Save));
        controller.closeDocument(holder);
        ASSERT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), package);
        ASSERT_TRUE(VTLPackageIsComplete(package));
        EXPECT_EQ(readAll(package + QStringLiteral("/assets/images/original/a.jpg")), QByteArray("JPEG"));
        EXPECT_TRUE(QFile::exists(package + pageFile));
        // Opened by its own path after the close, so a state written to some other place through
        // the link would show as an old title.
        VTLDocumentPtr check = open(package);
        ASSERT_TRUE(check);
        EXPECT_FALSE(check->loadingErrorCollection()->hasErrors());
        EXPECT_EQ(structureRoot(check)->title(), title);
        controller.closeDocument(check);
    }
    // Nothing is left beside the package once the old packages' background removal is done.
    const QDir real(path(QStringLiteral("real")));
    // The folder may hold the package and nothing else: no lock, no journal, no half-built or
    // replaced package. The removal happens in the background, hence the wait.
    EXPECT_TRUE(VTLTest::waitUntil([&] {
        return real.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) == QStringList{QStringLiteral("P.vantoloproject")};
    })) << real.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
    VTLDocumentSetStorageUI(nullptr);
}

// An undo that waits for its page to be shown is half done: a save then is refused with its
// reason, and a close waits until the undo has finished.
TEST_F(VTLDocumentTest, SaveIsRefusedWhileAnUndoWaitsForItsPage)
{
    // Stands in for the window that shows a page on request. It answers true to say that it will
    // report later, and calls back after 10 ms, so the undo has to wait in between.
    struct ShowingUI : VTLDocumentUIController
    {
        std::function<void()> duringWait;
        bool updateViewsForDisplayOfModelObjectPath(const VTLModelObjectPathPtr&, std::function<void()> finished) override
        {
            // `finished` is copied into the timer's function because the parameter is gone by the
            // time it runs. `duringWait` is called first, while the undo is still half done.
            if (finished)
                QTimer::singleShot(10, [this, finished] {
                    duringWait();
                    finished();
                });
            return true;
        }
        void selectContentElementAtPath(const VTLModelObjectPathPtr&, bool) override {}
        void updateViewsForSelectionOfStructureModelObjectPaths(const QList<VTLModelObjectPathPtr>&) override {}
    } ui;
    // The services are shared by the whole process, and this one refers to the local `ui`. They
    // are therefore set back to empty at the end of the test.
    VTLChangeActionServices services;
    services.documentUIController = [&ui](const VTLModelDocumentContextPtr&) { return &ui; };
    VTLChangeActionSetServices(services);

    VTLMagazineDocumentPtr project = newProject();
    const QString package = path(QStringLiteral("Undo.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    auto element = VTLModelObject::create<VTLDocumentStructureModelObject>();
    element->setTitle(QStringLiteral("after"));
    structureRoot(project)->appendChild(element);
    VTLChangeStreamPtr stream = project->changeStream();
    // The element already has the title "after", so the operation only describes a change that has
    // taken place. Undoing it puts "before" in the element, which shows later that the undo went
    // through.
    auto operation = std::make_shared<VTLChangeActionChangeValueOperation>(
        *element->modelObjectPath(), project, QStringLiteral("title"), QStringLiteral("before"), QStringLiteral("after"));
    // Marks the operation as one on a content element. The test relies on such an undo asking the
    // UI to show the element and waiting for it.
    operation->setTraits(kVTLChangeActionOperationTraitContentElement);
    stream->beginActionWithIdentifier(QStringLiteral("edit"), QStringLiteral("edit"));
    stream->appendOperation(operation, QStringLiteral("edit"));
    stream->commitActionWithIdentifier(QStringLiteral("edit"));

    bool refused = false;
    QString reason;
    // A failed assertion in here leaves only this function and not the test. `refused` then stays
    // false and the check after the undo fails as well.
    ui.duringWait = [&] {
        ASSERT_TRUE(VTLChangeAction::isWaitingForDisplay());
        refused = !save(project, package, VTLSaveOperation::Save);
        reason = errorTexts(project->savingErrorCollection()->errors());
    };
    // The title is checked right after this call, so it has to return only once the UI has called
    // back and the undo is complete.
    stream->undo();
    EXPECT_TRUE(refused);
    // The reason must speak of the undo, so that a save refused for some other cause does not
    // pass.
    EXPECT_TRUE(reason.contains(QStringLiteral("undo"))) << reason.toStdString();
    EXPECT_EQ(element->title(), QStringLiteral("before"));
    EXPECT_TRUE(save(project, package, VTLSaveOperation::Save));  // once the undo is done
    VTLChangeActionSetServices({});
}

// Pages find their files through a folder registered under the document's identifier. A
// registration left on an old working copy would lead them to a folder that is being removed, so
// it has to follow each change of the copy and end with the close.
TEST_F(VTLDocumentTest, WorkingCopyIsRegisteredForItsPagesWhileOpen)
{
    // The folder registered is the current working copy: after the first write, an open and a
    // revert (which reads into a new copy); none once closed.
    const auto registered = [](const VTLDocumentPtr& document) {
        // Answers an empty string unless exactly one folder is registered. Comparing it with the
        // working copy thus also shows that the folder of an earlier copy was taken out.
        const QStringList folders = VTLDocumentFoldersForKey(document->identifier());
        return folders.size() == 1 ? folders.first() : QString();
    };
    const auto workingCopy = [](const VTLDocumentPtr& document) {
        // The canonical path resolves links, so that two spellings of the same folder compare as
        // equal.
        return QFileInfo(document->activeDocumentURL().toLocalFile()).canonicalFilePath();
    };
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    EXPECT_EQ(registered(project), workingCopy(project));
    const QString package = path(QStringLiteral("Folders.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    EXPECT_EQ(registered(project), workingCopy(project));
    const QString firstCopy = workingCopy(project);
    ASSERT_TRUE(revert(project, package));
    // Makes sure the revert did move to another folder, since the check after it would otherwise
    // hold without any new registration.
    EXPECT_NE(workingCopy(project), firstCopy);
    EXPECT_EQ(registered(project), workingCopy(project));
    project->close();
    // `project` keeps the closed document alive, so its identifier can still be asked for.
    EXPECT_TRUE(VTLDocumentFoldersForKey(project->identifier()).isEmpty());

    VTLDocumentPtr opened = open(package);
    ASSERT_TRUE(opened);
    EXPECT_EQ(registered(opened), workingCopy(opened));
    opened->close();
    EXPECT_TRUE(VTLDocumentFoldersForKey(opened->identifier()).isEmpty());
}

namespace {

// Runs `attempt` in a child process acting as the user "nobody" and answers what it printed.
QByteArray asAnotherUser(const std::function<QByteArray()>& attempt)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        // The child only writes and the parent only reads, so each closes the end it does not use.
        close(channel[0]);
        QByteArray answer = "could not become another user";
        // The group has to change first, because after giving up root the process may no longer
        // change it. If either call fails, the prepared text is sent back and the attempt is not
        // made as root.
        if (setgid(65534) == 0 && setuid(65534) == 0)
            answer = attempt();
        (void)!write(channel[1], answer.constData(), size_t(answer.size()));
        // Ends the child at once, without running the exit handlers and destructors it inherited
        // by the fork. Otherwise it would go on with the test run or clean up files that the
        // parent still uses.
        _exit(0);
    }
    // Must happen before the reading starts. As long as the parent holds the writing end, its own
    // read would never come to an end of the data.
    close(channel[1]);
    QByteArray answer;
    char buffer[4096];
    // A read may give only part of the answer, so the pieces are joined until 0 marks the end, or
    // -1 an error.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, int(got));
    close(channel[0]);
    int status = 0;
    // Collects the ended child so that it does not stay behind as a zombie. Doing this after the
    // reading means a child still busy writing cannot block both sides.
    waitpid(child, &status, 0);
    return answer;
}

} // namespace

// A package that another user holds is refused at open with a message naming the project and
// its holder; the lock file a holder left behind when it ended is taken over.
TEST(VTLPackageLockTest, AnotherUsersLockIsFoundAtOpenAndALeftOverOneIsTakenOver)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A temporary folder is open to its owner alone. The second user has to be able to reach the
    // package and create a lock file beside it, so the folder is opened to everyone.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString package = dir.filePath(QStringLiteral("Shared.vantoloproject"));
    ASSERT_TRUE(QDir().mkpath(package));
    // Runs in the child, where the fork has copied the captured values. It turns the outcome into
    // text, since only bytes can come back through the pipe.
    const auto attemptOpen = [&] {
        VTLError error;
        const auto lock = VTLPackageLock::acquire(package, VTLPackageLock::Kind::Open, &error);
        return lock ? QByteArray("opened") : (error.localizedDescription() + QLatin1Char(' ') + error.localizedFailureReason()).toUtf8();
    };

    {
        // The inner scope decides how long the lock is held, so that the case of a holder that has
        // ended can follow it.
        const auto held = VTLPackageLock::acquire(package, VTLPackageLock::Kind::Open);
        ASSERT_TRUE(held);
        const QString answer = QString::fromUtf8(asAnotherUser(attemptOpen));
        // The message has to let the user act on it: it names the project, the user who holds it
        // and the lock file.
        EXPECT_TRUE(answer.contains(QStringLiteral("Shared.vantoloproject"))) << answer.toStdString();
        EXPECT_TRUE(answer.contains(QStringLiteral("“root”"))) << answer.toStdString();
        EXPECT_TRUE(answer.contains(kVTLPackageLockPrefix)) << answer.toStdString();
    }

    // The holder ended without removing its lock file (killed): the file is taken over.
    ASSERT_TRUE(VTLTest::writeFile(VTLPackageLock::lockFilePath(package), ""));
    // The file belongs to root and others may only read it, so the takeover has to work without
    // the right to write to it.
    ASSERT_EQ(chmod(QFile::encodeName(VTLPackageLock::lockFilePath(package)).constData(), 0644), 0);
    EXPECT_EQ(asAnotherUser(attemptOpen), QByteArray("opened"));
}

// What killed saves left beside a package goes when the package is opened, not only at its next
// save; what a save running in another process holds stays.
TEST_F(VTLDocumentTest, OpeningAPackageRemovesWhatKilledSavesLeftBesideIt)
{
    VTLMagazineDocumentPtr project = newProject();
    const QString package = path(QStringLiteral("Issue.vantoloproject"));
    ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
    controller.closeDocument(project);
    // Builds the name a save gives its unfinished package: a fixed prefix, the name of the package
    // and a unique identifier. The name of the package is what tells whose leftover it is.
    const auto leftover = [&](const QString& name) { return kVTLPersistenceSavingPackagePrefix + name + QLatin1Char('_') + VTLUUIDString(); };
    const QString killed = leftover(QStringLiteral("Issue.vantoloproject")), running = leftover(QStringLiteral("Other.vantoloproject"));
    // The killed save has two items, its new package and a "_parts" folder, and both should go.
    // The third belongs to a different package.
    for (const QString& name : {killed, killed + QStringLiteral("_parts"), running})
        ASSERT_TRUE(VTLTest::writeFile(path(name + QStringLiteral("/structure.json")), "{}"));
    // This lock marks the save of Other as still running. Without it the leftover of Other would
    // count as abandoned too.
    const auto runningSave = VTLPackageLock::acquire(path(QStringLiteral("Other.vantoloproject")), VTLPackageLock::Kind::Save);
    ASSERT_TRUE(runningSave);

    VTLDocumentPtr opened = open(package);
    ASSERT_TRUE(opened);
    const auto saveItems = [&] {
        return QDir(dir.path()).entryList({kVTLPersistenceSavingPackagePrefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden);
    };
    // Holds directly after the open without a wait, because leftovers are first renamed and only
    // then removed.
    EXPECT_EQ(saveItems(), QStringList{running});
    // Moved aside at once, the killed save's items are removed in the background.
    EXPECT_TRUE(VTLTest::waitUntil([&] {
        return QDir(dir.path()).entryList({QStringLiteral(".VANTOLO_TEMP_DELETE_*")}, QDir::AllEntries | QDir::Hidden).isEmpty();
    }));
    // The wait after the close keeps the background removal from still working in these folders
    // when the fixture takes them down.
    controller.closeDocument(opened);
    // The closed working copy is removed in the background too; the folder goes after it.
    EXPECT_TRUE(VTLTest::waitUntil([&] {
        return QDir(active).entryList({QStringLiteral(".VANTOLO_TEMP_DELETE_*")}, QDir::AllEntries | QDir::Hidden).isEmpty();
    }));
}
