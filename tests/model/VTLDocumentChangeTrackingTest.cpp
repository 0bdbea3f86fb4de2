// Which pages a save serialises: only the changed ones, with every change (made during a save, before
// a failed one, undone, redone, of a page unloaded or deleted meanwhile) reaching the next save.
#include "VTLDocumentTestSupport.h"

namespace {

// Loads the elements file of every page of `root` (a default one for pages never written), and
// waits until the loaded pages were compared with their files (until then they count as changed).
QList<std::shared_ptr<VTLDocumentStructureModelObject>> loadPages(const VTLDocumentPtr& document)
{
    QList<std::shared_ptr<VTLDocumentStructureModelObject>> pages;
    for (const VTLModelObjectPtr& page : structureRoot(document)->children())
        pages << VTLObjectFromVariant<VTLDocumentStructureModelObject>(document->loadContentElementsForIdentifier(
            page->identifier(), page, QStringLiteral("elements"),
            VTLVariantFromObject(VTLModelObject::create<VTLDocumentStructureModelObject>())));
    EXPECT_TRUE(VTLTest::waitUntil(
        [&] {
            return !document->persistenceManager().loadedSubtreesAwaitVerification(
                kVTLPersistenceContentElementsSubtreeIdentifier);
        },
        10000));
    return pages;
}

QJsonObject savedPage(const QString& package, const QString& pageIdentifier)
{
    return QJsonDocument::fromJson(
               readAll(package + QStringLiteral("/page-elements/") + pageIdentifier + QStringLiteral("/elements.json")))
        .object();
}

QStringList childTitles(const QJsonObject& page)
{
    QStringList titles;
    for (const QJsonValue& child : page.value(QStringLiteral("children")).toArray())
        titles << child.toObject().value(QStringLiteral("title")).toString();
    return titles;
}

} // namespace

class VTLDocumentChangeTrackingTest : public VTLDocumentTest
{
protected:
    // A saved project of three pages with two elements each, reopened with every page loaded, so
    // that each loaded page starts as its file holds it.
    void SetUp() override
    {
        VTLDocumentTest::SetUp();
        package = path(QStringLiteral("Tracked.vantoloproject"));
        {
            VTLMagazineDocumentPtr project = newProject();
            for (int i = 0; i < 3; ++i)
                structureRoot(project)->appendChild(VTLModelObject::create<VTLDocumentStructureModelObject>());
            for (const auto& elements : loadPages(project)) {
                for (const QString& title : {QStringLiteral("a"), QStringLiteral("b")}) {
                    auto element = VTLModelObject::create<VTLDocumentStructureModelObject>();
                    element->setTitle(title);
                    elements->appendChild(element);
                }
            }
            ASSERT_TRUE(save(project, package, VTLSaveOperation::SaveAs));
            project->close();
        }
        document = open(package);
        ASSERT_TRUE(document);
        ASSERT_FALSE(document->loadingErrorCollection()->hasErrors());
        pages = loadPages(document);
        ASSERT_EQ(pages.size(), 3);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(pages[i]);
            ASSERT_EQ(pages[i]->numChildren(), 2);
            pageIdentifiers << structureRoot(document)->children().at(i)->identifier();
        }
    }

    // The loaded pages a save would serialise now, by index ("0 2").
    std::string pagesToSerialise()
    {
        const QStringList paths = document->persistenceManager()
                                      .snapshotAndSynchronizeLoadedSubtrees(document->activeDocumentURL(),
                                                                            kVTLPersistenceContentElementsSubtreeIdentifier)
                                      .keys();
        QStringList indexes;
        for (int i = 0; i < pageIdentifiers.size(); ++i)
            if (paths.contains(pagePath(i)))
                indexes << QString::number(i);
        if (paths.size() != indexes.size())
            indexes << QStringLiteral("?");
        return indexes.join(QLatin1Char(' ')).toStdString();
    }
    QString pagePath(int page) const
    {
        return QStringLiteral("page-elements/") + pageIdentifiers[page] + QStringLiteral("/elements.json");
    }

    QString package;
    VTLDocumentPtr document;
    QList<std::shared_ptr<VTLDocumentStructureModelObject>> pages;
    QStringList pageIdentifiers;
};

TEST_F(VTLDocumentChangeTrackingTest, OnlyChangedPagesAreSerialisedAndEveryChangeReachesTheNextSave)
{
    // Nothing changed since the open: no page is serialised, and a save leaves them as they were.
    EXPECT_EQ(pagesToSerialise(), "");
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(childTitles(savedPage(package, pageIdentifiers[1])), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    struct Case
    {
        const char* name;
        int page;
        std::function<void(VTLDocumentStructureModelObject&)> change;
        QString title;           // expected page title
        QStringList children;    // expected element titles
    };
    const auto element = [](VTLDocumentStructureModelObject& page, int index) {
        return std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(page.children().at(index));
    };
    const QList<Case> cases = {
        {"value of the page root", 0, [](auto& page) { page.setTitle(QStringLiteral("root")); }, QStringLiteral("root"),
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"value of an element", 1, [&](auto& page) { element(page, 1)->setTitle(QStringLiteral("B")); }, QString(),
         {QStringLiteral("a"), QStringLiteral("B")}},
        {"insertion", 2,
         [](auto& page) {
             // Set once it belongs to the page (a change of an object that belongs to no tracked
             // file counts for every page).
             auto added = VTLModelObject::create<VTLDocumentStructureModelObject>();
             page.insertChild(added, 0);
             added->setTitle(QStringLiteral("new"));
         },
         QString(), {QStringLiteral("new"), QStringLiteral("a"), QStringLiteral("b")}},
        {"removal", 0, [](auto& page) { page.removeChildAtIndex(0); }, QStringLiteral("root"), {QStringLiteral("b")}},
        {"paste", 1,
         [&](auto& page) {
             const VTLModelObjectPtr copy = element(page, 0)->copyByPasteboardingIntoContainer(page.sharedModelObject(), document);
             ASSERT_TRUE(copy);
             page.appendChild(copy);
         },
         QString(), {QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*pages[c.page]);
        EXPECT_EQ(pagesToSerialise(), std::to_string(c.page));
        ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
        const QJsonObject saved = savedPage(package, pageIdentifiers[c.page]);
        EXPECT_EQ(saved.value(QStringLiteral("title")).toString(), c.title.isNull() ? QStringLiteral("Untitled") : c.title);
        EXPECT_EQ(childTitles(saved), c.children);
        // The save cleared what it wrote, and nothing else was serialised.
        EXPECT_EQ(pagesToSerialise(), "");
    }

    // Reopened, the package holds every change.
    const QStringList expected[3] = {{QStringLiteral("b")}, {QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("a")},
                                     {QStringLiteral("new"), QStringLiteral("a"), QStringLiteral("b")}};
    document->close();
    document = open(package);
    ASSERT_TRUE(document);
    pages = loadPages(document);
    for (int i = 0; i < 3; ++i) {
        QStringList titles;
        for (const VTLModelObjectPtr& child : pages[i]->children())
            titles << std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(child)->title();
        EXPECT_EQ(titles, expected[i]) << i;
    }
    EXPECT_EQ(pages[0]->title(), QStringLiteral("root"));
}

TEST_F(VTLDocumentChangeTrackingTest, ChangesDuringAndBeforeFailedSavesReachTheFollowingSave)
{
    // A change made while a save runs belongs to the next save: that save's marks stay.
    bool done = false, ok = false;
    document->saveDocumentToURL(QUrl::fromLocalFile(package), VTLSaveOperation::Save, [&](bool success) {
        ok = success;
        done = true;
    });
    pages[0]->setTitle(QStringLiteral("during"));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
    ASSERT_TRUE(ok);
    EXPECT_EQ(savedPage(package, pageIdentifiers[0]).value(QStringLiteral("title")).toString(), QStringLiteral("Untitled"));
    EXPECT_EQ(pagesToSerialise(), std::to_string(0));
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(savedPage(package, pageIdentifiers[0]).value(QStringLiteral("title")).toString(), QStringLiteral("during"));

    // A failed save clears nothing.
    std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(pages[1]->children().at(0))->setTitle(QStringLiteral("A"));
    const QString socket = document->activeDocumentURL().toLocalFile() + QStringLiteral("/assets/fonts/broken.otf");
    ASSERT_TRUE(makeSocketFile(socket));
    EXPECT_FALSE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(pagesToSerialise(), std::to_string(1));
    ASSERT_TRUE(QFile::remove(socket));
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(childTitles(savedPage(package, pageIdentifiers[1])), (QStringList{QStringLiteral("A"), QStringLiteral("b")}));
    EXPECT_EQ(pagesToSerialise(), "");
}

TEST_F(VTLDocumentChangeTrackingTest, PagesWhoseFileOrPlaceIsUncertainAreSerialised)
{
    // A working-copy file that changed behind the page's back is written from the page again (the
    // save finds it on its writing thread), into the package and the working copy.
    const QString file = document->activeDocumentURL().toLocalFile() + QLatin1Char('/') + pagePath(2);
    ASSERT_TRUE(VTLTest::writeFile(file, "{}"));
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(childTitles(savedPage(package, pageIdentifiers[2])), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(readAll(file), pages[2]->propertiesJSONData());
    EXPECT_EQ(pagesToSerialise(), "");
    // Also once saves have found the file as its mark says (later saves then trust it while its
    // folder is not reported changed).
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    ASSERT_TRUE(VTLTest::writeFile(file, "{}"));
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(childTitles(savedPage(package, pageIdentifiers[2])), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(readAll(file), pages[2]->propertiesJSONData());

    // A change of an object no page can be told for may belong to any page: all are serialised.
    auto loose = VTLModelObject::create<VTLDocumentStructureModelObject>();
    loose->setTitle(QStringLiteral("loose"));
    EXPECT_EQ(pagesToSerialise(), "0 1 2");
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(pagesToSerialise(), "");

    // A page migrated while it loads is written in its new form.
    document->close();
    const QString stored = package + QLatin1Char('/') + pagePath(1);
    QJsonObject page = QJsonDocument::fromJson(readAll(stored)).object();
    page.insert(QStringLiteral("modelVersion"), QStringLiteral("0.9"));
    ASSERT_TRUE(VTLTest::writeFile(stored, QJsonDocument(page).toJson(QJsonDocument::Compact)));
    document = open(package);
    ASSERT_TRUE(document);
    pages = loadPages(document);
    EXPECT_EQ(pagesToSerialise(), std::to_string(1));
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(savedPage(package, pageIdentifiers[1]).value(QStringLiteral("modelVersion")).toString(), QStringLiteral("1.0"));
}

TEST_F(VTLDocumentChangeTrackingTest, ChangesThatReachNoMarkAreFoundOrWrittenAnyway)
{
    const auto checkMarks = [&] {
        return document->persistenceManager().loadedSubtreesWithUnreportedChanges(
            document->activeDocumentURL(), kVTLPersistenceContentElementsSubtreeIdentifier);
    };
    EXPECT_EQ(checkMarks(), QStringList());
    // A change that passes no report (made as if read from the stored form) is what the debug
    // check finds: the page counts as unchanged, and its stored form differs from its file.
    {
        VTLModelStoredFormReadScope unreported;
        std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(pages[1]->children().at(0))->setTitle(QStringLiteral("x"));
    }
    EXPECT_EQ(pagesToSerialise(), "");
    EXPECT_EQ(checkMarks(), QStringList{pagePath(1)});

    // Loading: a change made on the way that reports nothing (a repair, a default) and a file in
    // another writer's form both make the page differ from its file, so it is written.
    document->close();
    const QString stored = package + QLatin1Char('/') + pagePath(2);
    ASSERT_TRUE(VTLTest::writeFile(stored, QJsonDocument::fromJson(readAll(stored)).toJson(QJsonDocument::Indented)));
    document = open(package);
    ASSERT_TRUE(document);
    QList<std::shared_ptr<VTLDocumentStructureModelObject>> loaded;
    for (const VTLModelObjectPtr& page : structureRoot(document)->children())
        loaded << VTLObjectFromVariant<VTLDocumentStructureModelObject>(document->loadContentElementsForIdentifier(
            page->identifier(), page, QStringLiteral("elements"),
            VTLVariantFromObject(VTLModelObject::create<VTLDocumentStructureModelObject>())));
    ASSERT_EQ(loaded.size(), 3);
    {
        VTLModelStoredFormReadScope repair;
        loaded[0]->appendChild(VTLModelObject::create<VTLDocumentStructureModelObject>());
    }
    EXPECT_EQ(pagesToSerialise(), "0 1 2");  // not compared yet: all count as changed
    ASSERT_TRUE(VTLTest::waitUntil(
        [&] {
            return !document->persistenceManager().loadedSubtreesAwaitVerification(
                kVTLPersistenceContentElementsSubtreeIdentifier);
        },
        10000));
    EXPECT_EQ(pagesToSerialise(), "0 2");
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(savedPage(package, pageIdentifiers[0]).value(QStringLiteral("children")).toArray().size(), 3);
    EXPECT_EQ(pagesToSerialise(), "");
    EXPECT_EQ(checkMarks(), QStringList());
}

TEST_F(VTLDocumentChangeTrackingTest, UndoAndRedoOfAPageChangeReachTheNextSave)
{
    // An undo step that takes an element out of a page and puts it back, as the change stream's
    // operations do through the same model calls (their paths into a page need the content
    // layer's sub-tree keys, which this library does not have).
    VTLUndoManager manager;
    const VTLModelObjectPtr element = pages[2]->children().at(0);
    std::function<void(bool)> setRemoved = [&](bool removed) {
        if (removed)
            pages[2]->removeChildAtIndex(0);
        else
            pages[2]->insertChild(element, 0);
        manager.registerUndoInvocation([&setRemoved, removed] { setRemoved(!removed); });
    };
    manager.beginUndoGrouping();
    setRemoved(true);
    manager.endUndoGrouping();
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(childTitles(savedPage(package, pageIdentifiers[2])), QStringList{QStringLiteral("b")});

    const QStringList both{QStringLiteral("a"), QStringLiteral("b")};
    for (const auto& [undo, expected] : {std::pair{true, both}, std::pair{false, QStringList{QStringLiteral("b")}}}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        if (undo)
            manager.undo();
        else
            manager.redo();
        EXPECT_EQ(pagesToSerialise(), "2");
        ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
        EXPECT_EQ(childTitles(savedPage(package, pageIdentifiers[2])), expected);
    }
}

TEST_F(VTLDocumentChangeTrackingTest, PagesChangedUnloadedOrDeletedWhileASaveWritesKeepTheirNewestState)
{
    // A save takes the changed pages' bytes on the main thread and writes them into the working
    // copy later, on its own thread. What the main thread does in between always wins.
    const QString workingCopy = document->activeDocumentURL().toLocalFile() + QLatin1Char('/');
    const auto workingTitle = [&](int page) {
        return QJsonDocument::fromJson(readAll(workingCopy + pagePath(page))).object().value(QStringLiteral("title")).toString();
    };
    for (int i = 0; i < 3; ++i)
        pages[i]->setTitle(QStringLiteral("taken %1").arg(i));
    VTLPersistenceManager& manager = document->persistenceManager();
    std::shared_ptr<VTLPersistenceManager::SubtreeSaveMarks> marks;
    manager.snapshotAndSynchronizeLoadedSubtrees(document->activeDocumentURL(),
                                                 kVTLPersistenceContentElementsSubtreeIdentifier, &marks);
    ASSERT_EQ(workingTitle(0), QStringLiteral("Untitled"));  // not written yet

    pages[0]->setTitle(QStringLiteral("changed again"));
    pages[1]->setTitle(QStringLiteral("unloaded"));
    ASSERT_TRUE(document->unloadContentElementsForIdentifier(pageIdentifiers[1], structureRoot(document)->children().at(1),
                                                             QStringLiteral("elements")) == false);
    document->deleteContentElementsForIdentifier(pageIdentifiers[2], structureRoot(document)->children().at(2),
                                                 QStringLiteral("elements"));
    manager.writeSubtreesIntoBase(marks);
    manager.confirmSavedSubtrees(marks);

    EXPECT_EQ(workingTitle(0), QStringLiteral("taken 0"));      // the save's bytes
    EXPECT_EQ(workingTitle(1), QStringLiteral("unloaded"));     // never the older bytes over the unload's
    EXPECT_FALSE(QFile::exists(workingCopy + pagePath(2)));     // a deleted page is not brought back
    EXPECT_EQ(pagesToSerialise(), "0");                         // the later change counts for the next save
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(savedPage(package, pageIdentifiers[0]).value(QStringLiteral("title")).toString(), QStringLiteral("changed again"));
    EXPECT_EQ(savedPage(package, pageIdentifiers[1]).value(QStringLiteral("title")).toString(), QStringLiteral("unloaded"));
    EXPECT_EQ(pagesToSerialise(), "");
}

TEST_F(VTLDocumentChangeTrackingTest, AFailedWriteIntoTheWorkingCopyKeepsThePageChanged)
{
    pages[0]->setTitle(QStringLiteral("failed"));
    VTLPersistenceManager& manager = document->persistenceManager();
    std::shared_ptr<VTLPersistenceManager::SubtreeSaveMarks> marks;
    manager.snapshotAndSynchronizeLoadedSubtrees(document->activeDocumentURL(),
                                                 kVTLPersistenceContentElementsSubtreeIdentifier, &marks);
    // A file where the page's folder was: the write fails (also for root, unlike permissions).
    const QString folder = QFileInfo(document->activeDocumentURL().toLocalFile() + QLatin1Char('/') + pagePath(0)).path();
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".aside")));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    manager.writeSubtreesIntoBase(marks);
    manager.confirmSavedSubtrees(marks);
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".aside"), folder));

    EXPECT_EQ(pagesToSerialise(), "0");
    ASSERT_TRUE(save(document, package, VTLSaveOperation::Save));
    EXPECT_EQ(savedPage(package, pageIdentifiers[0]).value(QStringLiteral("title")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(pagesToSerialise(), "");
}
