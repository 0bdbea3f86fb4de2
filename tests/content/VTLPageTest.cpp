// The page: its elements manager lent out by reference count (and cached), elements added and
// deleted, paste and deletion with undo, preparation tasks, its web content in a web view, and text
// chains across pages.
#include "VTLContentDOMTestSupport.h"
#include "VTLIssueTreeTestSupport.h"

#include "foundation/VTLFileSys.h"
#include "model/VTLModelManager.h"
#include "platform/VTLUndoManager.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"

#include <QApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QWebFrame>
#include <QWebPage>

#include <gtest/gtest.h>

using namespace VTLIssueTreeTest;

namespace {

// The box is on no page yet. Tests that do not care about geometry take the default frame.
std::shared_ptr<ChainedTextBox> box(const QRectF& frame = QRectF(10, 10, 100, 100))
{
    auto made = VTLModelObject::create<ChainedTextBox>();
    made->setFrame(frame);
    return made;
}

// Counts through a reference of its own, so it also works on a page whose elements are not loaded.
// Releasing that reference can unload them again. The answer is -1 when no manager is available,
// which keeps that case apart from an empty page.
int elementCount(VTLPage& page)
{
    const auto manager = page.acquireContentElementsManager();
    const int count = manager ? manager->children().size() : -1;
    page.unrefContentElementsManager();
    return count;
}

// A file that is missing or cannot be opened reads as empty, so a check for some content fails
// instead of needing its own existence test.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The project and its first page are released before the controller and the temporary folder,
// because members of a derived class are destroyed before those of its base.
class PageFixture : public ProjectFixture
{
protected:
    void SetUp() override
    {
        // Has to come first: it moves the storage base into the temporary folder, where the new
        // project's working copy belongs.
        ProjectFixture::SetUp();
        project = newProject();
        ASSERT_TRUE(project);
        page = pageAt(project, 0);
        ASSERT_TRUE(page);
    }
    VTLMagazineDocumentPtr project;
    VTLPage::Ptr page;
};

} // namespace

TEST_F(PageFixture, TheLastReleaseUnloadsAndWritesTheElementsUnlessTheCacheIsOn)
{
    const QString file = elementsFile(project, *page);
    // The first reference loads the elements; the count is 1 from here.
    const auto first = page->acquireContentElementsManager();
    ASSERT_TRUE(first);
    page->addContentElement(box());
    // This acquire counts as well. The count is now 2, so two releases are needed before anything
    // is unloaded.
    EXPECT_EQ(page->acquireContentElementsManager(), first);
    EXPECT_TRUE(page->modelIsDynamicallyLoadedSubtreeInMemory(kVTLPageContentElementsManagerKey));
    page->unrefContentElementsManager();
    EXPECT_EQ(page->loadedContentElementsManager(), first);
    // One reference is left, so the added box exists in memory only. The file is written by the
    // last release, not by adding the box.
    EXPECT_FALSE(QFile::exists(file));
    page->unrefContentElementsManager();
    EXPECT_FALSE(page->loadedContentElementsManager());
    EXPECT_FALSE(page->modelIsDynamicallyLoadedSubtreeInMemory(kVTLPageContentElementsManagerKey));
    // The box reached the working copy without a save of the project.
    EXPECT_TRUE(fileContent(file).contains("VTLTestChainedTextBox"));
    page->unrefContentElementsManager();  // one too many: absorbed at 0
    EXPECT_EQ(page->contentElementsReferenceCount(), 0);

    // With the cache on (twice), the manager stays until the cache has been switched off twice.
    VTLPage::setContentElementsManagerCacheEnabled(true, project);
    // Switching the cache on is counted too, which is why one switch-off further down must not be
    // enough to unload the elements.
    VTLPage::setContentElementsManagerCacheEnabled(true, project);
    const auto cached = page->acquireContentElementsManager();
    ASSERT_TRUE(cached);
    // The old manager is still held by this test, so the new one cannot have been given its
    // address and the comparison means something.
    EXPECT_NE(cached, first);  // read again from its file
    EXPECT_EQ(cached->children().size(), 1);
    page->unrefContentElementsManager();
    // The count of holders fell back, yet the cache's own reference keeps the same manager loaded.
    EXPECT_EQ(page->loadedContentElementsManager(), cached);
    EXPECT_EQ(elementCount(*page), 1);
    VTLPage::setContentElementsManagerCacheEnabled(false, project);
    EXPECT_EQ(page->loadedContentElementsManager(), cached);
    VTLPage::setContentElementsManagerCacheEnabled(false, project);
    EXPECT_FALSE(page->loadedContentElementsManager());
    EXPECT_EQ(page->contentElementsReferenceCount(), 0);

    // Without a document nothing loads and nothing is counted.
    const auto detached = VTLModelObject::create<VTLPage>();
    EXPECT_FALSE(detached->acquireContentElementsManager());
    EXPECT_EQ(detached->contentElementsReferenceCount(), 0);
    // There is no manager to put the box into; the call has to pass without effect.
    detached->addContentElement(box());
    EXPECT_FALSE(detached->hasTextBoxes());
}

TEST_F(PageFixture, AddedBoxesStackAboveTheHighestAndDeletionsFindDirectChildren)
{
    // This reference is held to the end of the test, so the manager compared below stays the
    // page's own and is not replaced by a reload.
    const auto manager = page->acquireContentElementsManager();
    auto a = box(), b = box(), c = box();
    page->addContentElement(a);
    EXPECT_EQ(a->zIndex(), 0);
    page->addContentElement(b);
    // Makes the highest z index differ from the number of boxes: the next box must get 7 + 1 = 8,
    // where counting the boxes would give 2.
    b->setValue(kVTLInspectorMetricsZIndexPropertyKey, 7);
    page->addContentElement(c);
    EXPECT_EQ(c->zIndex(), 8);
    // A page is a model object like the boxes but no content element, so it is refused and the
    // count stays at 3.
    page->addContentElement(VTLModelObject::create<VTLPage>());  // not a content element
    EXPECT_EQ(manager->children().size(), 3);

    // An unknown identifier and an empty one both delete nothing.
    page->deleteElementWithIdentifier(QStringLiteral("id-unknown"));
    page->deleteElementWithIdentifier(QString());
    EXPECT_EQ(manager->children().size(), 3);
    // The box is already on the page. Its old entry goes first, so the count stays at 3, and the
    // highest remaining index is 8, which makes its new one 9.
    page->addUniqueContentElement(a);  // replaces, goes last, on top
    EXPECT_EQ(manager->children().size(), 3);
    EXPECT_EQ(manager->children().last(), a);
    EXPECT_EQ(a->zIndex(), 9);
    page->deleteElementWithIdentifier(b->identifier());
    EXPECT_EQ(manager->children().size(), 2);

    // Only boxes of exactly the registered text box class count as text boxes.
    VTLContentSetThreadedTextBoxClass(&ChainedTextBox::staticClass());
    EXPECT_TRUE(page->hasTextBoxes());
    // The boxes are derived from this class and still do not count, which shows that the match is
    // on the exact class and not on inheritance.
    VTLContentSetThreadedTextBoxClass(&VTLContentBox::staticClass());
    EXPECT_FALSE(page->hasTextBoxes());
    // The registered class is shared beyond this page, so it is reset before other tests run.
    VTLContentSetThreadedTextBoxClass(nullptr);
    // Both questions about text boxes took and returned their own references; only the one from
    // the start of the test is left.
    EXPECT_EQ(page->contentElementsReferenceCount(), 1);
    page->unrefContentElementsManager();
}

TEST_F(PageFixture, APastedPageShowsItsElementsDuringAndAfterThePasteAndStoresThemInItsOwnFile)
{
    // Nobody holds the elements here: adding a box loads them, and giving them back writes the box
    // to the page's file.
    page->addContentElement(box(QRectF(1, 2, 30, 40)));
    const QJsonObject list = page->propertyListForPasteboardType(QStringLiteral("page"));
    ASSERT_TRUE(list.contains(kVTLPagePasteboardPropertyListContentElementsKey));
    // Building the clipboard form needed the elements for a moment and returned its reference.
    EXPECT_EQ(page->contentElementsReferenceCount(), 0);

    VTLMagazineDocumentPtr target = newProject();
    const auto article = firstArticle(target);
    const auto pasted = std::dynamic_pointer_cast<VTLPage>(VTLModelObject::modelForPasteboardDictionary(list, QStringLiteral("page")));
    ASSERT_TRUE(pasted);
    // The copied elements travel with the page in a manager of their own, as the page has no
    // document or file yet.
    ASSERT_TRUE(pasted->copiedPendingElementsManager());
    // The order matters: prepare settles the identifier, then the page gets its document and its
    // place in the tree, and only then is the paste finished.
    pasted->prepareForPastingIntoContainer(article, pasted, target);
    pasted->setDocument(target);
    article->appendChild(pasted);
    EXPECT_EQ(elementCount(*pasted), 1);  // the pending elements, never unloaded while pasting
    pasted->finishPastingIntoContainer(article, pasted, target);
    EXPECT_FALSE(pasted->isInCopyingLimbo());

    // After the paste the elements come through an ordinary acquire, and the pending manager is no
    // longer kept beside them.
    const auto manager = pasted->acquireContentElementsManager();
    ASSERT_TRUE(manager);
    ASSERT_EQ(manager->children().size(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<VTLContentBox>(manager->children().first())->frame(), QRectF(1, 2, 30, 40));
    EXPECT_FALSE(pasted->copiedPendingElementsManager());
    pasted->unrefContentElementsManager();
    // The last release wrote the elements under the pasted page's identifier in the target
    // project's working copy.
    EXPECT_TRUE(fileContent(elementsFile(target, *pasted)).contains("VTLTestChainedTextBox"));

    // Into its own project: a page of its own, the source page's elements untouched.
    const auto again = std::dynamic_pointer_cast<VTLPage>(VTLModelObject::modelForPasteboardDictionary(list, QStringLiteral("page")));
    const auto ownArticle = firstArticle(project);
    again->prepareForPastingIntoContainer(ownArticle, again, project);
    // The source page still uses the copied identifier in this project. The elements file is found
    // by page identifier, so two pages with one identifier would share one file.
    EXPECT_NE(again->identifier(), page->identifier());
    again->setDocument(project);
    ownArticle->appendChild(again);
    again->finishPastingIntoContainer(ownArticle, again, project);
    EXPECT_EQ(elementCount(*again), 1);
    // The source page still has exactly its one box after its copy was loaded and written.
    EXPECT_EQ(elementCount(*page), 1);
    EXPECT_TRUE(QFile::exists(elementsFile(project, *again)));

    // An entry that is not an elements manager is not taken from the clipboard.
    QJsonObject hostile = list;
    // The replacement is a well-formed model object of the wrong kind, so this tests the check of
    // the kind and not the parsing. The page itself is still made, only without pending elements.
    hostile.insert(kVTLPagePasteboardPropertyListContentElementsKey,
                   VTLModelObject::create<VTLRessort>()->propertiesJSONDictionary());
    const auto refused = std::dynamic_pointer_cast<VTLPage>(VTLModelObject::modelForPasteboardDictionary(hostile, QStringLiteral("page")));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->copiedPendingElementsManager());
}

TEST_F(PageFixture, ADeletedPagesFileGoesToTheUndoTrashAndUndoBringsItsBoxesBack)
{
    // A new project has a second page, and removing that one leaves the fixture's first page in
    // place.
    const VTLPage::Ptr second = pageAt(project, 1);
    second->addContentElement(box(QRectF(5, 6, 70, 80)));
    const QString file = elementsFile(project, *second);
    // Without this check, the file's absence after the removal would prove nothing.
    ASSERT_TRUE(QFile::exists(file));
    const QString identifier = second->identifier();
    const auto article = firstArticle(project);
    // Lets the changes made by adding the box settle before the undo stack is emptied. The undo
    // below then reverts the removal of the page and nothing earlier.
    VTLContentTest::endEventLoopIteration();
    project->undoManager()->removeAllActions();
    // The window would make the project's stream current.
    VTLChangeStream::setCurrentChangeStreamProvider([this] { return project->changeStream(); });

    article->removeChild(second);
    // The file's move and the undo entry are checked only after the event-loop iteration of the
    // removal has ended.
    VTLContentTest::endEventLoopIteration();
    EXPECT_FALSE(QFile::exists(file));
    QStringList trashed;
    // Searches every level of the trash, so the test does not depend on its folder layout. Only
    // the page's identifier has to appear in the path found.
    for (QDirIterator it(workingCopyFile(project, QStringLiteral("_trash")), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        trashed << it.next();
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_TRUE(trashed.first().contains(identifier)) << qPrintable(trashed.first());
    ASSERT_TRUE(project->undoManager()->canUndo());

    project->undoManager()->undo();
    VTLContentTest::endEventLoopIteration();
    // Looked up by identifier, because undo need not bring back the same object that was removed.
    const auto restored = std::dynamic_pointer_cast<VTLPage>(article->childForIdentifier(identifier));
    ASSERT_TRUE(restored);
    const auto manager = restored->acquireContentElementsManager();
    ASSERT_TRUE(manager);
    ASSERT_EQ(manager->children().size(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<VTLContentBox>(manager->children().first())->frame(), QRectF(5, 6, 70, 80));
    restored->unrefContentElementsManager();
    // Checked after the release, when the restored page's elements are back in the place they were
    // taken from.
    EXPECT_TRUE(QFile::exists(file));
    // The provider refers to this fixture, so it is taken away before the fixture is destroyed.
    VTLChangeStream::setCurrentChangeStreamProvider({});
}

// With the elements cache on across a deletion and its undo, the restored page (a new object under
// the deleted page's identifier) gets its own elements, not those the deleted page left cached.
TEST_F(PageFixture, APageRestoredWhileTheCacheIsOnGetsItsOwnElements)
{
    // Not const, because the test lets go of the page further down.
    VTLPage::Ptr second = pageAt(project, 1);
    const auto added = box(QRectF(5, 6, 70, 80));
    second->addContentElement(added);
    const QString identifier = second->identifier();
    const auto article = firstArticle(project);
    VTLContentTest::endEventLoopIteration();
    project->undoManager()->removeAllActions();
    VTLChangeStream::setCurrentChangeStreamProvider([this] { return project->changeStream(); });
    VTLPage::setContentElementsManagerCacheEnabled(true, project);
    // Counting loads the elements, and the cache keeps them when the count's own reference is
    // returned. The page is therefore removed with elements still in memory.
    EXPECT_EQ(elementCount(*second), 1);  // cached now

    article->removeChild(second);
    VTLContentTest::endEventLoopIteration();
    std::weak_ptr<VTLPage> deleted = second;
    second.reset();  // let go, as the window does
    // Neither the cache nor the undo stack may keep the deleted page object alive. Only then must
    // undo build a new object under the old identifier, which is the case this test is about.
    ASSERT_TRUE(deleted.expired());
    project->undoManager()->undo();
    VTLContentTest::endEventLoopIteration();
    const auto restored = std::dynamic_pointer_cast<VTLPage>(article->childForIdentifier(identifier));
    ASSERT_TRUE(restored);
    const auto manager = restored->acquireContentElementsManager();
    ASSERT_TRUE(manager);
    // Owner and document tell the two managers apart: one left over from the deleted page would
    // hold a matching box but would not belong to the restored page.
    EXPECT_EQ(manager->managedSubtreeOwner(), VTLModelObjectPtr(restored));
    EXPECT_EQ(manager->document(), VTLModelDocumentContextPtr(project));
    ASSERT_EQ(manager->children().size(), 1);
    const auto box = std::dynamic_pointer_cast<VTLContentBox>(manager->children().first());
    EXPECT_EQ(box->document(), VTLModelDocumentContextPtr(project));
    // The box's path has to lead through the restored page, so that looking it up from the project
    // finds this object.
    EXPECT_EQ(box->modelObjectPath()->immediateModelContainerIdentifier().toStdString(), identifier.toStdString());
    restored->unrefContentElementsManager();
    // Switching the cache off gives back exactly the references it took.
    VTLPage::setContentElementsManagerCacheEnabled(false, project);
    // The cache's reference was taken for a page that no longer exists. Ending at 0 shows it was
    // neither left on the restored page nor returned twice.
    EXPECT_EQ(restored->contentElementsReferenceCount(), 0);
    EXPECT_FALSE(restored->loadedContentElementsManager());
    VTLChangeStream::setCurrentChangeStreamProvider({});
}

TEST_F(PageFixture, APreparationBlockWaitsForTheLastTask)
{
    int runs = 0;
    // Without an open task the block runs inside the call, so the counter has changed by the next
    // line.
    page->scheduleBlockOnFinishedPreparationOfWebkitContent([&] { ++runs; });
    EXPECT_EQ(runs, 1);  // no task: at once
    // A null block is accepted and ignored.
    page->scheduleBlockOnFinishedPreparationOfWebkitContent(nullptr);

    page->beginTaskAffectingWebkitContentPreparation();
    page->beginTaskAffectingWebkitContentPreparation();
    EXPECT_FALSE(page->webkitContentIsPrepared());
    // Each open task holds a reference on the elements, so they cannot be unloaded while the
    // content is still being prepared.
    EXPECT_EQ(page->contentElementsReferenceCount(), 2);
    QList<int> order;
    page->scheduleBlockOnFinishedPreparationOfWebkitContent([&] { order << 1; });
    page->scheduleBlockOnFinishedPreparationOfWebkitContent([&] { order << 2; });
    // One of the two tasks is still open, so even a full event-loop iteration must not run the
    // blocks.
    page->finishTaskAffectingWebkitContentPreparation();
    VTLContentTest::endEventLoopIteration();
    EXPECT_TRUE(order.isEmpty());
    page->finishTaskAffectingWebkitContentPreparation();
    EXPECT_TRUE(order.isEmpty());  // on the main queue, not inside the finish
    ASSERT_TRUE(VTLTest::waitUntil([&] { return order.size() == 2; }));
    // Waiting blocks run in the order in which they were scheduled.
    EXPECT_EQ(order, (QList<int>{1, 2}));
    EXPECT_TRUE(page->webkitContentIsPrepared());
    // The references of the tasks may be returned later than the blocks run, hence a wait and not
    // a direct comparison.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return page->contentElementsReferenceCount() == 0; }));
    page->finishTaskAffectingWebkitContentPreparation();  // unbalanced: stays at 0
    EXPECT_TRUE(page->webkitContentIsPrepared());
}

TEST_F(PageFixture, APageRendersThroughItsProviderAndItsBackgroundFollowsTheModel)
{
    VTLContentTest::ExportServices services;
    // The page's web content is built with these services. They are a local object, so they are
    // unregistered at the end before they go out of scope.
    VTLHTMLExportServices::registerServices(&services);
    // In decimal these parts are 18, 52 and 86, the values expected from the computed style below.
    page->setPageBackgroundColor(QColor(0x12, 0x34, 0x56));
    auto shown = box(QRectF(100, 100, 300, 200));
    shown->setValue(kVTLInspectorBoxBackgroundTypeKey, 1);
    shown->setValue(kVTLInspectorBoxBackgroundColorKey, QColor(0, 0, 255));
    page->addContentElement(shown);
    VTLEditingWebView view(QRect(0, 0, 1024, 768));
    view.associateWithProject(project);
    bool loaded = false;
    // Connected before the load begins, so the signal cannot be missed.
    QObject::connect(view.page()->mainFrame(), &QWebFrame::loadFinished, [&loaded](bool) { loaded = true; });
    // The iPad editor page with the application's style sheets (what the page editor shows).
    view.loadVTLWebkitContentFromProvider(page.get(), {{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 1},
                                                       {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), 1},
                                                       {QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}});
    ASSERT_TRUE(VTLTest::waitUntil([&] { return loaded; }, 10000));
    EXPECT_EQ(view.sourceModelIdentifier(), page->identifier());
    const VTLDOMElement root = view.editingContentRootElement();
    ASSERT_TRUE(root.isElement());
    EXPECT_EQ(root.computedStyleProperty(QStringLiteral("background-color")), QStringLiteral("rgb(18, 52, 86)"));
    // The element in the web page carries the identifier of the box in the model, which is how one
    // is found from the other.
    EXPECT_FALSE(VTLDOMElementForIdentifier(view.domDocument(), shown->identifier()).isNull());
    // Rendering needs the elements loaded for a while; its references have to be returned once the
    // page is shown.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return page->contentElementsReferenceCount() == 0; }));

    // No reload is asked for: the open view has to pick up the new colour from the change of the
    // model, which may take some event-loop iterations.
    page->setPageBackgroundColor(QColor(255, 0, 0));
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        return view.editingContentRootElement().computedStyleProperty(QStringLiteral("background-color")) == QStringLiteral("rgb(255, 0, 0)");
    }));
    const QImage image = view.imageOfSize(QSize(1024, 768));
    ASSERT_FALSE(image.isNull());
    // Optional: with this variable set, the picture is kept in that folder for a look by eye.
    if (const QByteArray out = qgetenv("VTL_TEST_IMAGE_DIR"); !out.isEmpty())
        image.save(QString::fromLocal8Bit(out) + QStringLiteral("/page-render.png"));
    // The box covers x 100 to 400 and y 100 to 300. The point (20, 700) lies outside it and shows
    // the page's background, while (250, 200) is its centre and shows the box's blue.
    EXPECT_EQ(image.pixel(20, 700), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(250, 200), qRgb(0, 0, 255));
    VTLHTMLExportServices::registerServices(nullptr);
}

TEST_F(PageFixture, DeletingTheMiddlePageOfAChainJoinsItsNeighbours)
{
    // Pages look for chain ends among boxes of the registered class only, so without this none of
    // the boxes would be found.
    VTLContentSetThreadedTextBoxClass(&ChainedTextBox::staticClass());
    const auto article = firstArticle(project);
    auto third = VTLModelObject::create<VTLPage>();
    article->appendChild(third);
    const VTLPage::Ptr pages[] = {page, pageAt(project, 1), third};
    // The managers stay loaded while the chain is built (boxes link by identifier and page).
    VTLPage::setContentElementsManagerCacheEnabled(true, project);
    std::shared_ptr<ChainedTextBox> boxes[3];
    for (int i = 0; i < 3; ++i) {
        boxes[i] = box();
        pages[i]->addContentElement(boxes[i]);
    }
    // Sets a flag on both sides of each page border and then links the boxes. Box 0 ends up with a
    // next page, box 1 with a previous and a next one, and box 2 with a previous one.
    for (int i = 0; i < 2; ++i) {
        boxes[i]->setValue(kVTLContentTextBoxTextThreadingToNextPageKey, true);
        boxes[i + 1]->setValue(kVTLContentTextBoxTextThreadingToPreviousPageKey, true);
        boxes[i]->connectToSucceedingTextBox(boxes[i + 1]);
    }
    EXPECT_EQ(page->previousPageIdentifier(), QString());
    EXPECT_EQ(page->nextPageIdentifier(), pages[1]->identifier());
    EXPECT_EQ(third->previousPageIdentifier(), pages[1]->identifier());
    EXPECT_EQ(third->nextPageIdentifier(), QString());
    // The middle page has a single box, which is both where the chain enters the page and where it
    // leaves.
    EXPECT_EQ(pages[1]->linkedTextBoxStartIdentifier(), boxes[1]->identifier());
    EXPECT_EQ(pages[1]->linkedTextBoxEndIdentifier(), boxes[1]->identifier());
    EXPECT_EQ(page->linkedTextBoxStartIdentifier(), QString());
    // The box is start and end of the chain on this page at once, but it must be re-flowed once
    // and not twice.
    pages[1]->doTextThreading();
    EXPECT_EQ(boxes[1]->reflows, 1);
    // Gives back the cache's references, which writes the links to the files and unloads the
    // elements.
    VTLPage::setContentElementsManagerCacheEnabled(false, project);

    // Unloaded now: removing the page takes its neighbours' managers to join the chain.
    const QString firstIdentifier = boxes[0]->identifier();
    const QString lastIdentifier = boxes[2]->identifier();
    // The array still holds the removed page, so its neighbours have to be joined by the removal
    // itself and not by the page's destruction.
    article->removeChild(pages[1]);
    VTLContentTest::endEventLoopIteration();
    // Reads the page's box as its file has it now. The box returned stays valid after the release
    // because the caller shares ownership of it.
    auto reloaded = [](VTLPage& p) {
        const auto manager = p.acquireContentElementsManager();
        auto found = std::dynamic_pointer_cast<ChainedTextBox>(manager->children().first());
        p.unrefContentElementsManager();
        return found;
    };
    const auto joinedFirst = reloaded(*page);
    const auto joinedLast = reloaded(*third);
    // The middle box is gone from both sides: box 0 names box 2 as its successor, and box 2 names
    // box 0 as its predecessor.
    EXPECT_EQ(joinedFirst->text("successor"), lastIdentifier);
    EXPECT_EQ(joinedLast->text("predecessor"), firstIdentifier);
    EXPECT_EQ(page->nextPageIdentifier(), third->identifier());

    // The chain's last page deleted: the previous page's box ends the chain.
    article->removeChild(third);
    // With no following box left, the successor entry is empty, which is what connecting to a null
    // box stores.
    EXPECT_EQ(reloaded(*page)->text("successor"), QString());
    VTLContentSetThreadedTextBoxClass(nullptr);
}

TEST_F(PageFixture, AStartBoxWithoutPredecessorIsLinkableButNotLinked)
{
    VTLContentSetThreadedTextBoxClass(&ChainedTextBox::staticClass());
    auto start = box();
    // Only the flag is set and no predecessor is named. "Linkable" follows from the flag, while
    // "linked" also needs a neighbour on another page.
    start->setValue(kVTLContentTextBoxTextThreadingToPreviousPageKey, true);
    page->addContentElement(start);
    EXPECT_EQ(page->linkableTextBoxStartIdentifier(), start->identifier());
    EXPECT_EQ(page->linkedTextBoxStartIdentifier(), QString());
    // The flag for the next page is not set, so this box is no candidate for the end of the page.
    EXPECT_EQ(page->linkableTextBoxEndIdentifier(), QString());
    VTLContentSetThreadedTextBoxClass(nullptr);
    // Each question loaded the elements through a reference of its own and returned it.
    EXPECT_EQ(page->contentElementsReferenceCount(), 0);
}

TEST_F(PageFixture, APageWhoseIdentifierIsNoSafeFileNameLoadsAndWritesNothing)
{
    auto hostile = VTLModelObject::create<VTLPage>();
    hostile->setIdentifier(QStringLiteral("../../escape"));
    // Attached to a real project, so the refusal below comes from the identifier and not from a
    // missing document.
    firstArticle(project)->appendChild(hostile);
    EXPECT_FALSE(hostile->acquireContentElementsManager());
    // A refused acquire is not counted. The later release without a matching acquire must be
    // absorbed as well.
    EXPECT_EQ(hostile->contentElementsReferenceCount(), 0);
    hostile->addContentElement(box());
    hostile->unrefContentElementsManager();
    // Where "page-elements/../../escape/elements.json" would lie: beside the working copy.
    EXPECT_FALSE(QFile::exists(QFileInfo(project->activeDocumentURL().toLocalFile()).path() + QStringLiteral("/escape")));
}

TEST_F(PageFixture, WaitingBlocksScheduledFromOtherThreadsRunOnceAfterTheLastTask)
{
    // Tasks end on worker threads while others schedule: every block runs exactly once, on the
    // main thread, either at once (no task left) or after the drain.
    constexpr int kTasks = 8, kBlocksPerThread = 50;
    // All tasks are begun before the first thread starts, so the number of open tasks cannot drop
    // to 0 while some threads have yet to run.
    for (int i = 0; i < kTasks; ++i)
        page->beginTaskAffectingWebkitContentPreparation();
    // Blocks can run on several threads, so both counters are atomic.
    std::atomic<int> ranAtOnce{0};
    QAtomicInt ranOnMain{0};
    QList<QThread*> threads;
    for (int t = 0; t < kTasks; ++t) {
        threads << QThread::create([&, t] {
            for (int b = 0; b < kBlocksPerThread; ++b)
                page->scheduleBlockOnFinishedPreparationOfWebkitContent([&] {
                    // Sorts each run by its thread: runs on the main thread are counted apart from
                    // those made inside a worker's own call.
                    if (QThread::currentThread() == qApp->thread())
                        ranOnMain.fetchAndAddOrdered(1);
                    else
                        ++ranAtOnce;
                });
            (void)t;
            // A thread ends its task only after scheduling its 50 blocks, so at least its own task
            // is open during each of its calls. The last thread to get here releases the waiting
            // blocks.
            page->finishTaskAffectingWebkitContentPreparation();
        });
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        // Waiting here does not run the main thread's event loop, so blocks queued for it run in
        // the wait below. All threads have ended before the local variables they refer to can go
        // away.
        thread->wait();
        delete thread;
    }
    // 8 threads with 50 blocks each make 400 runs.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return ranAtOnce.load() + ranOnMain.loadAcquire() == kTasks * kBlocksPerThread; }));
    // A block run twice might arrive only after the sum had reached 400 and the wait had ended.
    // One more iteration gives it the chance to show before the sum is compared again.
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(ranAtOnce.load() + ranOnMain.loadAcquire(), kTasks * kBlocksPerThread);
    EXPECT_TRUE(page->webkitContentIsPrepared());
    EXPECT_TRUE(VTLTest::waitUntil([&] { return page->contentElementsReferenceCount() == 0; }));
}

// A page file that holds objects of another kind or one identifier twice opens with a loading
// error naming the file; the page shows its boxes without the foreign object and with one object
// per identifier, and the package is never saved over.
TEST_F(PageFixture, ForeignObjectsAndRepeatedIdentifiersInAPageFileAreDamage)
{
    const auto first = box(), second = box(QRectF(200, 10, 50, 50));
    page->addContentElement(first);
    page->addContentElement(second);
    const QString package = dir.filePath(QStringLiteral("Damaged.vantoloproject"));
    ASSERT_TRUE(save(project, package));
    const QString pageID = page->identifier();
    const QString relative = QStringLiteral("page-elements/%1/elements.json").arg(pageID);
    // Closed before its files are changed, so that the project has no part in what happens to the
    // package afterwards.
    project->close();

    // The intact file is read once. Each case starts from it and damages a package copy of its
    // own, so the cases do not influence each other.
    const QJsonObject stored = QJsonDocument::fromJson(fileContent(package + QLatin1Char('/') + relative)).object();
    const QJsonArray boxes = stored.value(QStringLiteral("children")).toArray();
    ASSERT_EQ(boxes.size(), 2);
    // The whole issue tree serves as the foreign object: a valid model object, but of a kind no
    // page holds.
    const QJsonObject structure = QJsonDocument::fromJson(fileContent(package + QStringLiteral("/structure.json"))).object();
    struct Case
    {
        const char* name;
        QJsonArray children;
        const char* reason;
        int boxesShown;
    };
    // The second box under the identifier of the first; everything else in it stays different.
    QJsonObject twin = boxes.at(1).toObject();
    twin.insert(QStringLiteral("identifier"), boxes.at(0).toObject().value(QStringLiteral("identifier")));
    // Three entries with one foreign object leave 2 boxes. Two boxes with one identifier also
    // leave 2, because both are kept and one of them gets a new identifier.
    const Case cases[] = {
        {"the issue inside a page file", QJsonArray{boxes.at(0), structure, boxes.at(1)}, "does not belong on a page", 2},
        {"two boxes with one identifier", QJsonArray{boxes.at(0), twin}, "more than one object", 2},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = dir.filePath(QStringLiteral("Case%1.vantoloproject").arg(++number));
        ASSERT_TRUE(VTLFileSysCopyFile(package, copy, false));
        QJsonObject damaged = stored;
        damaged.insert(QStringLiteral("children"), c.children);
        ASSERT_TRUE(VTLTest::writeFile(copy + QLatin1Char('/') + relative, QJsonDocument(damaged).toJson()));
        // The damaged bytes as written, for the comparison after the refused save.
        const QByteArray before = fileContent(copy + QLatin1Char('/') + relative);

        const VTLDocumentPtr opened = open(copy);
        ASSERT_TRUE(opened);
        const VTLPage::Ptr reopened = pageAt(opened, 0);
        ASSERT_TRUE(reopened);
        const auto manager = reopened->acquireContentElementsManager();
        ASSERT_TRUE(manager);
        // A set counts different identifiers only: if both twins kept theirs, its size would be 1
        // and not 2.
        QSet<QString> identifiers;
        for (const VTLModelObjectPtr& child : manager->children()) {
            EXPECT_TRUE(std::dynamic_pointer_cast<VTLContentElement>(child)) << child->className().toStdString();
            identifiers.insert(child->identifier());
        }
        EXPECT_EQ(identifiers.size(), c.boxesShown);
        reopened->unrefContentElementsManager();

        // Description and reason of all errors are joined, so the checks do not depend on which
        // error or which of its texts names the file.
        QString texts;
        for (const VTLError& error : opened->loadingErrorCollection()->errors())
            texts += error.localizedDescription() + QLatin1Char(' ') + error.localizedFailureReason();
        EXPECT_TRUE(texts.contains(relative)) << texts.toStdString();
        EXPECT_TRUE(texts.contains(QLatin1String(c.reason))) << texts.toStdString();
        EXPECT_TRUE(opened->savesOnlyToNewPackage());
        // The save goes to the package the document was opened from, which is the one target it
        // must refuse.
        EXPECT_FALSE(save(opened, copy));
        EXPECT_EQ(fileContent(copy + QLatin1Char('/') + relative), before);
        opened->close();
    }
}

// One box identifier in the files of two pages: the page loaded second reports its file as
// damaged and its box gets an identifier of its own; the package is never saved over.
TEST_F(PageFixture, OneBoxIdentifierOnTwoPagesIsDamageOfTheSecondFile)
{
    const VTLPage::Ptr second = pageAt(project, 1);
    ASSERT_TRUE(second);
    // Different frames, but on two pages: neither file on its own contains a repeated identifier.
    const auto a = box(), b = box(QRectF(200, 10, 50, 50));
    page->addContentElement(a);
    second->addContentElement(b);
    const QString package = dir.filePath(QStringLiteral("Twice.vantoloproject"));
    ASSERT_TRUE(save(project, package));
    const QString relative = QStringLiteral("page-elements/%1/elements.json").arg(second->identifier());
    const QString shared = a->identifier();
    project->close();
    QByteArray bytes = fileContent(package + QLatin1Char('/') + relative);
    // If the identifier were not found in the file, the replacement below would change nothing and
    // the test would check an intact package.
    ASSERT_TRUE(bytes.contains(b->identifier().toUtf8()));
    bytes.replace(b->identifier().toUtf8(), shared.toUtf8());
    ASSERT_TRUE(VTLTest::writeFile(package + QLatin1Char('/') + relative, bytes));

    const VTLDocumentPtr opened = open(package);
    ASSERT_TRUE(opened);
    // Opening alone does not notice the damage, since it shows only when the elements of both
    // pages are loaded.
    EXPECT_TRUE(opened->loadingErrorCollection()->errors().isEmpty());
    EXPECT_FALSE(opened->savesOnlyToNewPackage());
    // The order decides which page is damaged: the box loaded first keeps the identifier and the
    // later one has to give way.
    const auto firstManager = pageAt(opened, 0)->acquireContentElementsManager();
    const auto secondManager = pageAt(opened, 1)->acquireContentElementsManager();
    ASSERT_TRUE(firstManager && secondManager);
    ASSERT_EQ(firstManager->children().size(), 1);
    ASSERT_EQ(secondManager->children().size(), 1);
    EXPECT_EQ(firstManager->children().first()->identifier(), shared);
    EXPECT_NE(secondManager->children().first()->identifier(), shared);
    // Looking up the shared identifier still gives the first page's box; the second did not take
    // its place.
    EXPECT_EQ(opened->modelManager()->objectWithIdentifier(shared), firstManager->children().first());
    QString texts;
    for (const VTLError& error : opened->loadingErrorCollection()->errors())
        texts += error.localizedDescription() + QLatin1Char(' ') + error.localizedFailureReason();
    EXPECT_TRUE(texts.contains(relative)) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("another object of the project"))) << texts.toStdString();
    // The restriction came into force while the project was already open: before the pages were
    // loaded the same question was answered with false.
    EXPECT_TRUE(opened->savesOnlyToNewPackage());
    EXPECT_FALSE(save(opened, package));
    EXPECT_EQ(fileContent(package + QLatin1Char('/') + relative), bytes);
    pageAt(opened, 0)->unrefContentElementsManager();
    pageAt(opened, 1)->unrefContentElementsManager();
    opened->close();
}

namespace {

// The JSON with every entry of `key` taken out, at any depth (the form of older versions).
QJsonValue withoutKeyEverywhere(const QJsonValue& value, const QString& key)
{
    // Arrays are rebuilt item by item, because the key can sit in objects inside them. With key
    // "k", {"k":1,"a":[{"k":2,"b":3}]} becomes {"a":[{"b":3}]}.
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : value.toArray())
            array.append(withoutKeyEverywhere(item, key));
        return array;
    }
    if (!value.isObject())
        return value;
    // Works on a copy: the key is removed at this level first, then each remaining value is
    // replaced by its own cleaned form.
    QJsonObject object = value.toObject();
    object.remove(key);
    for (auto it = object.begin(); it != object.end(); ++it)
        it.value() = withoutKeyEverywhere(it.value(), key);
    return object;
}

} // namespace

// A page saved with its elements file knows it: the file missing with its folder is a loading error
// naming it (the page is not shown empty and then saved empty). Pages never loaded have no folder
// and stay quiet, and so do projects of older versions, which carry no such mark.
TEST_F(PageFixture, APageFolderDeletedFromTheProjectIsALoadingError)
{
    page->addContentElement(box());
    const QString package = dir.filePath(QStringLiteral("Folder.vantoloproject"));
    ASSERT_TRUE(save(project, package));
    const QString relative = QStringLiteral("page-elements/%1/elements.json").arg(page->identifier());
    // Makes sure that the saved package had the file, so that its later absence is the test's
    // doing.
    ASSERT_TRUE(QFile::exists(package + QLatin1Char('/') + relative));
    project->close();

    const struct
    {
        const char* name;
        bool olderVersion;
        bool damaged;
    } cases[] = {{"folder deleted", false, true}, {"folder deleted from an older version's project", true, false}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = dir.filePath(QStringLiteral("Deleted%1.vantoloproject").arg(++number));
        ASSERT_TRUE(VTLFileSysCopyFile(package, copy, false));
        // Removes the whole folder and not just the file, so the page looks on disk like one that
        // was never loaded.
        ASSERT_TRUE(QDir(copy + QStringLiteral("/page-elements/") + page->identifier()).removeRecursively());
        if (c.olderVersion) {
            const QString structurePath = copy + QStringLiteral("/structure.json");
            // The mark is kept with the page entries deep inside the structure file. Without it,
            // nothing says that an elements file should exist.
            const QJsonValue older = withoutKeyEverywhere(QJsonDocument::fromJson(fileContent(structurePath)).object(),
                                                          kVTLPageElementsFileIdentifierKey);
            ASSERT_TRUE(VTLTest::writeFile(structurePath, QJsonDocument(older.toObject()).toJson()));
        }
        const VTLDocumentPtr opened = open(copy);
        ASSERT_TRUE(opened);
        // Every page is loaded: only the one saved with its file may complain.
        for (int index = 0; const VTLPage::Ptr shown = pageAt(opened, index); ++index) {
            // A missing file still gives a manager; the loss is reported through the document's
            // errors and not by a failed load.
            ASSERT_TRUE(shown->acquireContentElementsManager());
            shown->unrefContentElementsManager();
        }
        QString texts;
        for (const VTLError& error : opened->loadingErrorCollection()->errors())
            texts += error.localizedDescription() + QLatin1Char(' ') + error.localizedFailureReason();
        EXPECT_EQ(texts.contains(relative), c.damaged) << texts.toStdString();
        EXPECT_EQ(opened->savesOnlyToNewPackage(), c.damaged);
        // The damaged project refuses to be saved over its package, while the one without the mark
        // saves normally.
        EXPECT_EQ(save(opened, copy), !c.damaged);
        // The successful save writes the elements file anew. After the refused one it is still
        // missing, so no empty page has replaced the lost one.
        EXPECT_EQ(QFile::exists(copy + QLatin1Char('/') + relative), !c.damaged);
        opened->close();
    }
}

namespace {

// The page's elements file grown past the size read ahead, by copies of its one box under new
// identifiers; answers how many boxes it holds.
int growElementsFileForReadAhead(const VTLMagazineDocumentPtr& project, VTLPage& page)
{
    page.addContentElement(box());
    page.unrefContentElementsManager();  // nothing held: written out
    const QString file = project->activeDocumentURL().toLocalFile() +
                         QStringLiteral("/page-elements/%1/elements.json").arg(page.identifier());
    // The box just written serves as the pattern, so the copies have the form the library itself
    // stores.
    QJsonObject stored = QJsonDocument::fromJson(fileContent(file)).object();
    const QJsonObject model = stored.value(QStringLiteral("children")).toArray().at(0).toObject();
    QJsonArray children;
    // Adds copies until their sizes pass the limit by 4096 bytes. Commas and the surrounding
    // object are not counted and only make the file larger.
    for (qint64 size = 0; size < kVTLPersistenceSubtreeReadAheadSize + 4096;) {
        QJsonObject copy = model;
        // Numbered by the copies made so far (box-0, box-1 and so on), so no identifier repeats
        // and the file does not count as damaged.
        copy.insert(QStringLiteral("identifier"), QStringLiteral("box-%1").arg(children.size()));
        size += QJsonDocument(copy).toJson(QJsonDocument::Compact).size();
        children.append(copy);
    }
    stored.insert(QStringLiteral("children"), children);
    // Written in the same compact form in which the copies were measured, so the size reached in
    // the loop holds for the file.
    EXPECT_TRUE(VTLTest::writeFile(file, QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    return children.size();
}

} // namespace

// A large elements file is read and parsed on a worker; the load on the main thread takes what was
// read, unless the file changed since (then read again) or the request was dropped.
TEST_F(PageFixture, ALargeElementsFileIsReadAheadAndTakenOnlyAsItStillStands)
{
    const int boxes = growElementsFileForReadAhead(project, *page);
    const QString file = elementsFile(project, *page);
    ASSERT_GT(boxes, 1);
    enum Then { Load, RewriteThenLoad, Drop };
    // The order matters: the second case shrinks the file and restores it at its end, so the third
    // starts with a large file again.
    for (const Then then : {Load, RewriteThenLoad, Drop}) {
        SCOPED_TRACE(int(then));
        bool read = false, onMain = false;
        // Answers true when a read was started. The block is called after it ended, and the
        // block's own result says whether what was read is taken or dropped.
        ASSERT_TRUE(page->readContentElementsAhead([&] {
            read = true;
            onMain = QThread::currentThread() == qApp->thread();
            if (then == Drop)
                return false;
            if (then == RewriteThenLoad) {
                // Runs after the file was read and before it is loaded, which is just when the
                // content read ahead is out of date.
                QJsonObject stored = QJsonDocument::fromJson(fileContent(file)).object();
                stored.insert(QStringLiteral("children"), QJsonArray{stored.value(QStringLiteral("children")).toArray().at(0)});
                EXPECT_TRUE(VTLTest::writeFile(file, QJsonDocument(stored).toJson(QJsonDocument::Compact)));
            }
            // Loads inside the block. After the rewrite the answer must be 1; the full number
            // would mean that the outdated content had been used.
            EXPECT_EQ(elementCount(*page), then == RewriteThenLoad ? 1 : boxes);
            return true;
        }));
        // Even a very quick read may not call the block inside the request, so the caller can
        // finish its own work first.
        EXPECT_FALSE(read);  // never before the read has ended
        ASSERT_TRUE(VTLTest::waitUntil([&] { return read; }, 20000));
        EXPECT_TRUE(onMain);
        // Puts a file beyond the size limit back in place; otherwise the next request would find
        // nothing worth reading ahead.
        if (then == RewriteThenLoad)
            growElementsFileForReadAhead(project, *page);
    }
    // Dropped: the next load reads the file itself.
    EXPECT_EQ(elementCount(*page), boxes);

    // Nothing to read ahead while the elements are held, nor for a small file.
    const auto held = page->acquireContentElementsManager();
    // The elements are in memory already, so the request is refused and the block is not needed.
    EXPECT_FALSE(page->readContentElementsAhead([] { return true; }));
    page->unrefContentElementsManager();
    EXPECT_FALSE(pageAt(project, 1)->readContentElementsAhead([] { return true; }));
    // None of the three ways, the dropped one included, may leave a loading error behind. A
    // project without an error collection counts as having none.
    EXPECT_TRUE(!project->loadingErrorCollection() || project->loadingErrorCollection()->errors().isEmpty());
}

// A large file that is no JSON is the same loading error naming the file, read ahead or not, and
// the package is never saved over.
TEST_F(PageFixture, ADamagedLargeElementsFileReadAheadIsALoadingErrorNamingIt)
{
    page->addContentElement(box());
    const QString package = dir.filePath(QStringLiteral("Large.vantoloproject"));
    ASSERT_TRUE(save(project, package));
    const QString relative = QStringLiteral("page-elements/%1/elements.json").arg(page->identifier());
    project->close();
    // Begins like a real elements file, is padded with blanks beyond the read-ahead size, and
    // breaks off in invalid JSON. The mistake therefore comes only at the very end of the text.
    QByteArray garbage = "{\"className\": \"VTLContentElementsManager\", \"children\": [";
    garbage += QByteArray(int(kVTLPersistenceSubtreeReadAheadSize), ' ') + "{,";
    ASSERT_TRUE(VTLTest::writeFile(package + QLatin1Char('/') + relative, garbage));

    const VTLDocumentPtr opened = open(package);
    ASSERT_TRUE(opened);
    const VTLPage::Ptr reopened = pageAt(opened, 0);
    bool read = false;
    // The size alone decides about reading ahead, so the request is accepted although the content
    // cannot be parsed.
    ASSERT_TRUE(reopened->readContentElementsAhead([&] {
        read = true;
        // 0 and not -1: the page still gets a manager, only an empty one.
        EXPECT_EQ(elementCount(*reopened), 0);
        return true;
    }));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return read; }, 20000));
    QString texts;
    for (const VTLError& error : opened->loadingErrorCollection()->errors())
        texts += error.localizedDescription() + QLatin1Char(' ') + error.localizedFailureReason();
    EXPECT_TRUE(texts.contains(relative)) << texts.toStdString();
    // The page now looks empty in memory, so a save over the package would replace the damaged
    // file with an empty page. It has to be refused and the bytes left as they are.
    EXPECT_FALSE(save(opened, package));
    EXPECT_EQ(fileContent(package + QLatin1Char('/') + relative), garbage);
    opened->close();
}
