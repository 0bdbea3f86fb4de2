// The asset window driven through its widgets: filters, item sizes, the divider, deleting with the
// confirmation and the window's own history, folders, copy and paste between two projects, a
// hostile clipboard and the selection after imports.
#include "VTLAssetImportTestSupport.h"
#include "VTLAssetTestSupport.h"

#include "assets/VTLAssetBulkImportTask.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetPasteboardChecks.h"
#include "assets/VTLAssetPreviewPanel.h"
#include "web/VTLWebView.h"
#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "assets/VTLAssetWindow.h"
#include "assets/VTLAssetsCollectionView.h"
#include "assets/VTLAssetsCollectionViewController.h"
#include "assets/VTLAssetsCollectionViewItemTagView.h"
#include "assets/VTLAssetsCollectionViewItemTagViewPopoverViewController.h"
#include "assets/VTLTagsManager.h"
#include "assets/VTLAssetsSourceList.h"
#include "assets/VTLFontAsset.h"
#include "assets/VTLImageAsset.h"
#include "assets/VTLLoremIpsumTextAsset.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"
#include "platform/VTLUserDefaults.h"
#include "ui/VTLArrayController.h"
#include "ui/VTLPasteboardBasedDraggingContext.h"
#include "ui/VTLFilterSegmentedControl.h"
#include "ui/VTLSourceListViews.h"
#include "ui/VTLTreeController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QBuffer>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QMimeData>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>
#include <QWindow>
#include <QTest>

#include <sys/stat.h>

using namespace VTLAssetTest;

namespace {

// Controllers opened through openWindow() are collected in `windows`, and TearDown() removes their
// windows before the base fixture goes down. The helpers that click, select or import end in
// settle(), so a test can read the grid straight after them; addFolder(), addText() and
// assignedText() change only the model, and a test with a window already open has to call settle()
// itself.
class VTLAssetWindowTest : public AssetProjectFixture
{
protected:
    // Preferences are moved to a file in the temporary folder before a window is opened, because
    // the window both reads and writes them: the item size, for one, is corrected in the store
    // when the window opens. Without this a test would work on the settings of whoever runs it.
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        VTLUserDefaults::standardUserDefaults().useSettingsFile(dir.filePath(QStringLiteral("settings.ini")));
    }
    // The windows go first, while the held pages and the projects they show still exist; the base
    // TearDown() then releases the pages and ends the project fixture.
    void TearDown() override
    {
        for (VTLAssetMainWindowController* window : std::as_const(windows))
            delete window->window();
        // Cleared straight after the loop, so that nothing later reaches a controller whose window
        // has been deleted.
        windows.clear();
        // The defaults move on to a second file once the windows are gone, so anything written
        // during the rest of the teardown no longer lands in the file the test worked with.
        VTLUserDefaults::standardUserDefaults().useSettingsFile(dir.filePath(QStringLiteral("settings-after.ini")));
        AssetProjectFixture::TearDown();
    }
    // The controller is put into `windows` before the window is shown, so TearDown() finds it even
    // when the test stops early at an ASSERT. On return the window is visible and has had its
    // first reload.
    VTLAssetMainWindowController* openWindow(const VTLDocumentPtr& project)
    {
        VTLAssetMainWindowController* window = VTLAssetMainWindowController::create(project);
        windows << window;
        window->window()->show();
        settle();
        return window;
    }
    // Five turns let queued work that queues further work run through several levels; the timed
    // wait comes on top because five turns can pass faster than a timer fires. This does not wait
    // for work on other threads: tests first wait for that with waitUntil() on a condition and
    // then call settle() for what it leaves on the main thread.
    static void settle()
    {
        for (int turn = 0; turn < 5; ++turn)
            VTLContentTest::endEventLoopIteration();
        QTest::qWait(40);  // the grid's coalesced reload
    }
    static QStringList shownTitles(VTLAssetMainWindowController* window)
    {
        QStringList titles;
        for (const auto& asset : window->grid()->shownAssets())
            titles << asset->title();
        return titles;
    }
    // Compares the shared pointers, not the identifiers. After a deletion and its undo the
    // question therefore has to be asked with the object the collection holds now, fetched again
    // by its identifier.
    static bool shows(VTLAssetMainWindowController* window, const VTLAssetPtr& asset)
    {
        return window->grid()->shownAssets().contains(asset);
    }
    // A click on a filter segment, as the user gives it.
    static void clickSegment(VTLFilterSegmentedControl* control, int segment)
    {
        // The frame is computed for the size the control has now, so its centre hits the segment
        // whatever width the layout gave it. Going through the mouse rather than a setter tests
        // the control's own handling too.
        const QRectF frame = control->segmentFrame(segment, control->rect());
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, frame.center().toPoint());
        settle();
    }
    // Shows only the given segment of a filter (a double click shows one filter alone).
    static void showOnly(VTLFilterSegmentedControl* control, int segment)
    {
        const QPoint at = control->segmentFrame(segment, control->rect()).center().toPoint();
        QTest::mouseDClick(control, Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }
    // Segment 0 lifts the filter. It is clicked only when it is not selected yet, so the call can
    // be repeated without giving the control a second click.
    static void showAll(VTLFilterSegmentedControl* control)
    {
        if (!control->cell().isSelectedForSegment(0))
            clickSegment(control, 0);
    }
    // The picture goes through a real file and the bulk import, as a user's would. The name is
    // also the file name in the temporary folder, so two pictures of one test need different names
    // or the second overwrites the first one's file. The result is null when the import gave no
    // asset.
    VTLAssetPtr addImage(const VTLDocumentPtr& project, const QString& name, const QColor& colour)
    {
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path));
        return importImage(project, path);
    }
    // value(0) gives a null pointer for an empty list, so a failed import reaches the caller as
    // null instead of stopping the program; callers check it before using the asset.
    VTLAssetPtr importImage(const VTLDocumentPtr& project, const QString& path)
    {
        const QList<VTLAssetPtr> assets = bulkImport(project, {path});
        return assets.value(0);
    }
    // Runs one import task for all paths and turns its finish block into a plain return value. The
    // block writes into locals captured by reference, which is why the method waits here, with
    // `task` held, until the block has run. Errors are not passed on: a refused file shows only as
    // a shorter list.
    QList<VTLAssetPtr> bulkImport(const VTLDocumentPtr& project, const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        bool done = false;
        QList<VTLAssetPtr> imported;
        const auto task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(collectionOf(project)), urls);
        task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& a, const QList<VTLError>&) {
            imported = a;
            done = true;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        settle();
        return imported;
    }
    // A library text the first page's three chained boxes show.
    VTLTextAssetPtr assignedText(const VTLMagazineDocumentPtr& project, const QString& title)
    {
        // Only the first box is given the text; the chain carries it to the other two, and the
        // count of 3 checks that it did. textBoxesOf() also keeps the page's elements referenced
        // until the teardown, so these boxes remain the live ones while the test works with them.
        const VTLTextAssetPtr text = addText(project, title);
        text->setTitle(title);
        const auto boxes = textBoxesOf(pageAt(project, 0));
        EXPECT_FALSE(boxes.isEmpty());
        if (!boxes.isEmpty())
            boxes.first()->assignAsset(text);
        EXPECT_EQ(text->assignedIdentifierPaths().size(), 3);
        return text;
    }
    // Puts the folder straight into the model, not through the window's list. Name and document
    // are set before it joins the hierarchy, so whoever watches the children finds it complete.
    // With a window already open, settle() belongs between this and selectFolder().
    static std::shared_ptr<VTLAssetSourceListHierarchyItem> addFolder(const VTLDocumentPtr& project, const QString& name)
    {
        auto folder = VTLModelObject::create<VTLAssetSourceListHierarchyItem>();
        folder->setName(name);
        folder->setDocument(project);
        collectionOf(project)->assetHierarchy()->appendChild(folder);
        return folder;
    }
    static void selectFolder(VTLAssetMainWindowController* window, const VTLModelObjectPtr& folder)
    {
        window->sourceList()->selectRowOfItem(folder);
        settle();
    }

    // Filled by openWindow() alone; a window made in another way would not be removed by
    // TearDown().
    QList<VTLAssetMainWindowController*> windows;
};

} // namespace

// The assets are picked for the edges of the filters: a placeholder text, which the text filter
// must leave out, and a text with an empty tag list beside one with no tag value at all. The
// second half checks that the grid follows an assignment without the filter being touched again.
TEST_F(VTLAssetWindowTest, FiltersFollowTheSegmentsClickedAndTheAssignmentsOfTheMoment)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const auto collection = collectionOf(project);
    const VTLTextAssetPtr assigned = assignedText(project, QStringLiteral("Assigned text"));
    const VTLTextAssetPtr plain = addText(project, QStringLiteral("plain"));
    plain->setTitle(QStringLiteral("Plain text"));
    auto placeholder = VTLModelObject::create<VTLLoremIpsumTextAsset>();
    placeholder->setTitle(QStringLiteral("Placeholder"));
    collection->addAsset(placeholder);
    const VTLTextAssetPtr tagged = addText(project, QStringLiteral("tagged"));
    tagged->setTitle(QStringLiteral("Tagged text"));
    tagged->setValue(kVTLAssetTagsKey, QVariantList{QStringLiteral("headline")});
    // Here the tags value exists but is an empty list. It has to count as untagged, just like
    // `plain`, on which the value was never set.
    const VTLTextAssetPtr emptyTags = addText(project, QStringLiteral("empty tags"));
    emptyTags->setTitle(QStringLiteral("Empty tags"));
    emptyTags->setValue(kVTLAssetTagsKey, QVariantList{});
    const VTLAssetPtr image = addImage(project, QStringLiteral("red"), Qt::red);
    ASSERT_TRUE(image);

    VTLAssetMainWindowController* window = openWindow(project);
    EXPECT_TRUE(shows(window, placeholder));
    EXPECT_TRUE(shows(window, image));

    // Segment 0 is "all", so the cases use 1 and 2. An asset that appears in neither list of a
    // case is simply not checked there: the tagged text, for instance, is not mentioned in the
    // first two.
    struct Case
    {
        const char* what;
        VTLFilterSegmentedControl* control;
        int segment;
        QList<VTLAssetPtr> shown;
        QList<VTLAssetPtr> hidden;
    } cases[] = {
        {"text: no subclass", window->typeFilter(), 1, {plain, assigned}, {placeholder, image}},
        {"images", window->typeFilter(), 2, {image}, {plain, placeholder}},
        {"tagged", window->tagFilter(), 1, {tagged}, {emptyTags, plain}},
        {"untagged", window->tagFilter(), 2, {emptyTags, plain}, {tagged}},
        {"assigned", window->assignedFilter(), 1, {assigned}, {plain}},
        {"unassigned", window->assignedFilter(), 2, {plain}, {assigned}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showOnly(c.control, c.segment);
        for (const VTLAssetPtr& asset : c.shown)
            EXPECT_TRUE(shows(window, asset)) << asset->title().toStdString();
        for (const VTLAssetPtr& asset : c.hidden)
            EXPECT_FALSE(shows(window, asset)) << asset->title().toStdString();
        // Going back to "all" keeps the filters from adding up. With the type filter left on
        // images, the next case would look for a tagged text among pictures only and fail for the
        // wrong reason.
        showAll(c.control);
        EXPECT_TRUE(shows(window, placeholder));
    }

    // Unassigned: the moment a box takes the plain text, it leaves the grid.
    showOnly(window->assignedFilter(), 2);
    // The text must be in the grid at this point, so that its absence further down can only come
    // from the assignment.
    ASSERT_TRUE(shows(window, plain));
    const auto page = pageAt(project, 0);
    const auto boxes = textBoxesOf(page);
    ASSERT_FALSE(boxes.isEmpty());
    // Nothing is told to the window here: the grid has to learn of the change from the model
    // alone. Assigning also takes the boxes away from the text they showed before.
    boxes.first()->assignAsset(plain);
    settle();
    EXPECT_FALSE(shows(window, plain));
}

// Three routes to the item size are checked against each other: the stored preference, the slider
// and the grid itself. The pure function that brings odd values into range is tried on its own,
// and last the divider is dragged past both of its limits.
TEST_F(VTLAssetWindowTest, ItemSizesComeFromThePreferencesWithinTheirBoundsAndTheDividerStopsAtItsLimits)
{
    VTLUserDefaults& defaults = VTLUserDefaults::standardUserDefaults();
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);

    // A stored size below the minimum is raised where it is kept.
    defaults.setObject(60.0, QStringLiteral("assetsCollectionViewMinItemSize"));
    defaults.setObject(320.0, QStringLiteral("assetsCollectionViewMaxItemSize"));
    defaults.setObject(10.0, QStringLiteral("assetsCollectionViewItemSize"));
    // The three values have to be stored before the window opens, since opening is when the stored
    // size is corrected: 10 lies below the minimum of 60, so 60 is written back to the preferences
    // and the slider starts there.
    VTLAssetMainWindowController* window = openWindow(project);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("assetsCollectionViewItemSize")).toDouble(), 60.0);
    EXPECT_EQ(window->itemSizeSlider()->value(), 60);

    // 250 gives items of 250 by 100, at once.
    defaults.setObject(250.0, QStringLiteral("assetsCollectionViewItemSize"));
    // The height is two fifths of the width: 250 gives 100, and 300 below gives 120. There is no
    // settle() before these checks, so the new size must have reached the grid and the slider by
    // the time setObject() returns.
    EXPECT_EQ(window->collectionView()->itemSize(), QSizeF(250, 100));
    EXPECT_EQ(window->itemSizeSlider()->value(), 250);
    // The slider writes the preference.
    window->itemSizeSlider()->setValue(300);
    // One move of the slider has to arrive in both places, the stored preference and the grid.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("assetsCollectionViewItemSize")).toDouble(), 300.0);
    EXPECT_EQ(window->collectionView()->itemSize(), QSizeF(300, 120));

    // Values a user may write: the range within sane bounds, the width within the range.
    struct Case
    {
        // The bounds are settled first, each within 40 to 1000, and then the width is brought
        // between them. So -5, 1e12 and 2000 become 40, 1000 and 1000. With 400 and 100 the
        // maximum is raised to the minimum, which leaves 400 as the only width. Values that are no
        // finite number, such as "abc", an empty variant, NaN or infinity, give the defaults 60,
        // 320 and 120.
        QVariant minimum, maximum, width;
        double expectedMinimum, expectedMaximum, expectedWidth;
    } cases[] = {
        {60, 320, 500, 60, 320, 320},
        {-5, 1e12, 2000, 40, 1000, 1000},
        {"abc", QVariant(), QVariant(), 60, 320, 120},
        {400, 100, 50, 400, 400, 400},
        {std::nan(""), 320, std::numeric_limits<double>::infinity(), 60, 320, 120},
    };
    for (const Case& c : cases) {
        const VTLAssetWindowItemSizes sizes = VTLAssetWindowItemSizesFromValues(c.minimum, c.maximum, c.width);
        EXPECT_EQ(sizes.minimum, c.expectedMinimum);
        EXPECT_EQ(sizes.maximum, c.expectedMaximum);
        EXPECT_EQ(sizes.width, c.expectedWidth);
    }

    // The divider, moved by its handle, stops at 100 and 280.
    QSplitter* splitter = window->splitter();
    // In a QSplitter, handle 0 is always hidden; handle 1 is the one between the first and the
    // second widget.
    QSplitterHandle* handle = splitter->handle(1);
    // The first number is the width to drag to, the second the width expected. The distance is
    // worked out from the present width each time, as the steps build on each other: after
    // stopping at 100, a drag to 400 moves by 300 and stops at 280, and the last one moves by -80
    // to 200, which is within the limits and reached exactly.
    for (const auto& [to, expected] : {std::pair{50, 100}, std::pair{400, 280}, std::pair{200, 200}}) {
        const QPoint start = handle->rect().center();
        const int from = splitter->sizes().first();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
        const QPoint end = start + QPoint(to - from, 0);
        // The move event is made by hand so that it carries the pressed left button; a splitter
        // handle ignores moves that come without it.
        QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, start + QPoint(to - from, 0));
        EXPECT_EQ(splitter->sizes().first(), expected) << "dragged to " << to;
    }
}

// The deletion is carried out twice, once cancelled and once confirmed, and then undone.
// Throughout, two histories are kept apart: the window's own stream holds the step, while the
// project's stream must remain empty although the project counts as edited.
TEST_F(VTLAssetWindowTest, DeletingAskswithTheAssignmentsAndTheWindowsOwnUndoBringsTheAssetAndItsBoxesBack)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const auto collection = collectionOf(project);
    const VTLTextAssetPtr text = assignedText(project, QStringLiteral("Welcome"));
    ASSERT_EQ(text->assignedIdentifierPaths().size(), 3);
    settle();
    // Setting up the text and its boxes left steps in the project's history and marked it as
    // edited. Both are reset, after a settle() for late changes, so that the checks at the end
    // speak of the deletion alone.
    project->changeStream()->removeAllActions();
    project->updateChangeCount(VTLDocumentChangeKind::Cleared);

    VTLAssetMainWindowController* window = openWindow(project);
    // No menu without a selection.
    EXPECT_EQ(window->grid()->contextMenuForSelectedObjects(nullptr), nullptr);
    window->grid()->selectObjectsWithIdentifiers({text->identifier()});
    // On All assets, "remove from folder" is off.
    std::unique_ptr<QMenu> menu(window->grid()->contextMenuForSelectedObjects(nullptr));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    EXPECT_TRUE(menu->actions().at(1)->isEnabled());

    // Delete on All assets asks, with the title and the 3 boxes.
    window->collectionView()->setFocus();
    QTest::keyClick(window->collectionView(), Qt::Key_Delete);
    // keyClick() returns while the question is still open, so the dialog does not block: the test
    // can read its texts and press its buttons from the same function.
    QMessageBox* confirmation = window->grid()->confirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_TRUE(confirmation->text().contains(QStringLiteral("Welcome")));
    EXPECT_TRUE(confirmation->informativeText().contains(QStringLiteral("Welcome")));
    EXPECT_TRUE(confirmation->informativeText().contains(QStringLiteral(" 3 ")));
    // Cancel changes nothing.
    confirmation->buttons().at(1)->click();
    settle();
    EXPECT_TRUE(collection->assetForIdentifier(text->identifier()));

    QTest::keyClick(window->collectionView(), Qt::Key_Delete);
    // The question is fetched again, as the one cancelled above need not be the object that is
    // open now.
    confirmation = window->grid()->confirmation();
    ASSERT_TRUE(confirmation);
    qobject_cast<QPushButton*>(confirmation->defaultButton())->click();
    settle();
    EXPECT_FALSE(collection->assetForIdentifier(text->identifier()));
    // The test's own pointer keeps the removed asset alive, so it can still be asked for its
    // assignments after the collection has let go of it.
    EXPECT_TRUE(text->assignedIdentifierPaths().isEmpty());
    EXPECT_FALSE(shows(window, text));
    // The step is the window's: the project counts as edited, its own history is untouched.
    EXPECT_TRUE(project->isDocumentEdited());
    EXPECT_FALSE(project->changeStream()->canUndo());
    ASSERT_TRUE(window->changeStream()->canUndo());

    // Qt matches window shortcuts against the active window, so without this line Ctrl+Z could go
    // unheard.
    QApplication::setActiveWindow(window->window());
    QTest::keyClick(window->collectionView(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    // Undo may put another object under the old identifier, so the asset is looked up again and
    // the checks below use that one instead of `text`.
    const auto restored = std::dynamic_pointer_cast<VTLAsset>(collection->assetForIdentifier(text->identifier()));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->assignedIdentifierPaths().size(), 3);
    EXPECT_TRUE(shows(window, restored));
    // The link has two ends. The count above reads it from the asset; this loop reads it from each
    // box, whose stored list must name the asset again.
    for (const auto& box : textBoxesOf(pageAt(project, 0)))
        EXPECT_EQ(box->value(kVTLContentElementAssignedAssetIdentifiersKey).toList().value(0).toString(), text->identifier());
    EXPECT_FALSE(project->changeStream()->canUndo());
}

TEST_F(VTLAssetWindowTest, FoldersRemoveWithoutAQuestionNeverNestAndListPastedAssets)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const auto collection = collectionOf(project);
    // Counted before the two texts are added, since a new project already comes with assets of its
    // own. The later checks are therefore relative: `initial` + 2 means that nothing has been
    // imported.
    const int initial = collection->allAssets().size();
    const VTLTextAssetPtr a = addText(project, QStringLiteral("a"));
    const VTLTextAssetPtr b = addText(project, QStringLiteral("b"));
    const auto folder = addFolder(project, QStringLiteral("Stories"));
    folder->setRepresentedIdentifiers(QStringList{a->identifier(), b->identifier()});
    settle();
    project->changeStream()->removeAllActions();
    VTLAssetMainWindowController* window = openWindow(project);
    selectFolder(window, folder);
    ASSERT_EQ(window->grid()->shownAssets().size(), 2);

    // Delete in an ordinary folder: out of the folder only, no question.
    window->grid()->selectObjectsWithIdentifiers({a->identifier()});
    std::unique_ptr<QMenu> menu(window->grid()->contextMenuForSelectedObjects(nullptr));
    EXPECT_TRUE(menu->actions().at(0)->isEnabled());
    QTest::keyClick(window->collectionView(), Qt::Key_Delete);
    settle();
    EXPECT_EQ(window->grid()->confirmation(), nullptr);
    EXPECT_EQ(folder->representedIdentifiers(), QStringList{b->identifier()});
    EXPECT_TRUE(collection->assetForIdentifier(a->identifier()));
    EXPECT_EQ(window->grid()->shownAssets(), (QList<VTLAssetPtr>{b}));

    // Copy on All assets, paste onto the folder: the identifier once, however often pasted.
    window->selectLibraryItem();
    settle();
    window->grid()->selectObjectsWithIdentifiers({a->identifier()});
    window->grid()->copy();
    selectFolder(window, folder);
    // There is no wait between pasting and checking: assets that already belong to this project
    // are only filed, which happens within the call. The first paste turns the list from b into b,
    // a; the second finds a listed already and leaves it so.
    window->grid()->paste();
    window->grid()->paste();
    EXPECT_EQ(folder->representedIdentifiers(), (QStringList{b->identifier(), a->identifier()}));
    EXPECT_EQ(collection->allAssets().size(), initial + 2);  // nothing imported: they are this project's

    // New folders go to the top level (here from All assets) and are shown.
    window->selectLibraryItem();
    settle();
    // All assets has to show something here, otherwise the empty grid checked further down would
    // not prove that the new folder became the selected one.
    ASSERT_FALSE(window->grid()->shownAssets().isEmpty());
    const int rows = collection->assetHierarchy()->children().size();
    window->sourceList()->performAction(QStringLiteral("addItemFromContextMenu:"), nullptr);
    settle();
    ASSERT_EQ(collection->assetHierarchy()->children().size(), rows + 1);
    // `folder` was the selected one just before, so this shows that the new folder was not placed
    // inside it.
    EXPECT_TRUE(folder->children().isEmpty());
    // The new folder is the one shown, empty.
    const QList<VTLModelObjectPtr> shown = window->sourceList()->selectedFolderItems();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first(), collection->assetHierarchy()->children().last());
    EXPECT_TRUE(window->grid()->shownAssets().isEmpty());
    EXPECT_EQ(window->sourceList()->allowedNestingDepthBelowItem(nullptr), 0u);

    // Every step above is the window's: its history undoes the new folder, the project's has none.
    settle();
    EXPECT_FALSE(project->changeStream()->canUndo());
    ASSERT_TRUE(window->changeStream()->canUndo());
    // One undo takes back the newest step alone, so the hierarchy goes from `rows` + 1 to `rows`;
    // the pasting before it is a step of its own.
    window->undo();
    EXPECT_EQ(collection->assetHierarchy()->children().size(), rows);
}

// Copying between projects involves files as well as model objects, so the test compares contents:
// the hashes of the files behind A's three assets must all turn up in B's saved package, whatever
// names they have there.
TEST_F(VTLAssetWindowTest, AssetsCopiedFromOneProjectArePastedIntoAnotherOnceWithTheirFilesByteForByte)
{
    VTLMagazineDocumentPtr a = newProject();
    // Both projects stay open for the whole test. A pasteboard entry names its project by
    // identifier, and an image whose project is not open is refused on pasting.
    VTLMagazineDocumentPtr b = newProject();
    ASSERT_TRUE(a && b);
    const VTLAssetPtr red = addImage(a, QStringLiteral("red"), Qt::red);
    const VTLAssetPtr blue = addImage(a, QStringLiteral("blue"), Qt::blue);
    const VTLAssetPtr font = importFontFile(collectionOf(a), kTrueTypeFont);
    settle();
    ASSERT_TRUE(red && blue && font);
    VTLAssetMainWindowController* windowA = openWindow(a);
    VTLAssetMainWindowController* windowB = openWindow(b);
    windowA->grid()->selectObjectsWithIdentifiers({red->identifier(), blue->identifier(), font->identifier()});
    ASSERT_EQ(windowA->grid()->selectedAssets().size(), 3);
    // The thumbnails arrive; the window as the user sees it is kept for a look.
    EXPECT_TRUE(VTLTest::waitUntil([&] {
        // All three tiles must have their picture. A null item means that the grid has no tile for
        // that index yet; returning false then makes waitUntil() ask again.
        for (int index = 0; index < 3; ++index) {
            auto* item = qobject_cast<VTLAssetsCollectionViewItem*>(windowA->collectionView()->itemAtIndex(index));
            if (!item || item->thumbnailImage().isNull())
                return false;
        }
        return true;
    }, 30000));
    settle();
    // This goes to the system's temporary folder and not to the fixture's, so the picture is still
    // there after the test. Whether saving worked is not checked, so it cannot fail the run.
    windowA->window()->grab().save(QDir::temp().filePath(QStringLiteral("asset-window.png")));
    windowA->grid()->copy();

    const auto folder = addFolder(b, QStringLiteral("From A"));
    settle();
    selectFolder(windowB, folder);
    const int before = collectionOf(b)->allAssets().size();
    windowB->grid()->paste();
    // Pasting from another project continues after paste() returns. The number of waiting contexts
    // falling to 0 tells that this work is over, and only then do the counts below mean anything.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return VTLModelObjectsPBoardContext::waitingContextCount() == 0; }, 30000));
    settle();
    ASSERT_EQ(collectionOf(b)->allAssets().size(), before + 3);
    const QStringList listed = folder->representedIdentifiers();
    ASSERT_EQ(listed.size(), 3);
    for (const QString& identifier : listed)
        EXPECT_TRUE(collectionOf(b)->assetForIdentifier(identifier)) << identifier.toStdString();
    // Pasting again adds nothing.
    windowB->grid()->paste();
    settle();
    EXPECT_EQ(collectionOf(b)->allAssets().size(), before + 3);
    EXPECT_EQ(folder->representedIdentifiers(), listed);

    // Saved, B's package holds A's bytes.
    const QString package = dir.filePath(QStringLiteral("B.vantoloproject"));
    ASSERT_TRUE(saveAs(b, package));
    // The check runs in one direction: each of A's hashes must be found in B, while B may hold
    // more, since it has assets of its own.
    QSet<QByteArray> hashesA, hashesB;
    for (const VTLAssetPtr& asset : {red, blue, font})
        for (const QUrl& url : asset->associatedFileURLsForKeys())
            hashesA.insert(QCryptographicHash::hash(bytes(url.toLocalFile()), QCryptographicHash::Sha256));
    // Looping over a QMap yields its values, here the hashes, so the paths play no part in the
    // comparison.
    for (const QByteArray& hash : tree(package + QStringLiteral("/assets")))
        hashesB.insert(hash);
    for (const QByteArray& hash : hashesA)
        EXPECT_TRUE(hashesB.contains(hash));

    // B's own assets pasted on B's All assets import nothing.
    windowB->selectLibraryItem();
    settle();
    windowB->grid()->selectObjectsWithIdentifiers(listed);
    windowB->grid()->copy();
    windowB->grid()->paste();
    settle();
    EXPECT_EQ(collectionOf(b)->allAssets().size(), before + 3);
}

// The entries are written to the pasteboard by hand and not by a copy command, so they can say
// things the program's own copying would not. For each, the test expects exactly one message and
// an unchanged project; at the end it looks for the decoy's content among the project's files.
TEST_F(VTLAssetWindowTest, AHostileClipboardIsRefusedWithAMessageAndItsDecoyIsNeverRead)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const auto folder = addFolder(project, QStringLiteral("Target"));
    VTLAssetMainWindowController* window = openWindow(project);
    selectFolder(window, folder);
    // A real picture that the entries name as their image file. Its hash makes it possible to
    // recognise a copy by content, even if it were stored under another name.
    const QString decoy = dir.filePath(QStringLiteral("decoy.png"));
    QImage(32, 32, QImage::Format_RGB32).save(decoy);
    const QByteArray decoyHash = QCryptographicHash::hash(bytes(decoy), QCryptographicHash::Sha256);
    const int before = collectionOf(project)->allAssets().size();

    // An entry is complete apart from the one thing its case is about, so that the refusal can be
    // put down to that. The last argument is the project the entry claims to come from.
    const auto assetEntry = [&](const QString& identifier, const QString& cls, const QString& documentIdentifier) {
        return QJsonObject{{QStringLiteral("___objc_cls_name"), cls},
                           {QStringLiteral("identifier"), identifier},
                           {QStringLiteral("originalImageURL"), QUrl::fromLocalFile(decoy).toString()},
                           {QStringLiteral("workingImageURL"), QUrl::fromLocalFile(decoy).toString()},
                           {kVTLPasteboardDocumentIdentifierKey, documentIdentifier}};
    };
    // The identifiers id0 to id99999 are all plain ones, so only their number can be the reason
    // for refusing the folder.
    QJsonArray manyIdentifiers;
    for (int i = 0; i < 100000; ++i)
        manyIdentifiers.append(QStringLiteral("id%1").arg(i));
    QStringList refusals;
    // The grid's refusals are reported through the list's signal as well, so this one connection
    // counts the messages of both ways of pasting.
    QObject::connect(window->sourceList(), &VTLSourceListHierarchyItemOutlineViewController::pasteRefused, window,
                     [&](const VTLError& error) { refusals << error.localizedDescription(); });
    struct Case
    {
        const char* what;
        QString type;
        QJsonArray entries;
    } cases[] = {
        {"identifier ../x", kVTLPasteboardAssetsPBoardType,
         QJsonArray{assetEntry(QStringLiteral("../x"), QStringLiteral("VTLImageAsset"), project->identifier())}},
        {"an image of no open project", kVTLPasteboardAssetsPBoardType,
         QJsonArray{assetEntry(QStringLiteral("decoy"), QStringLiteral("VTLImageAsset"), QStringLiteral("no-such-project"))}},
        {"an image this project does not have", kVTLPasteboardAssetsPBoardType,
         QJsonArray{assetEntry(QStringLiteral("decoy"), QStringLiteral("VTLImageAsset"), project->identifier())}},
        {"a folder of 100,000 identifiers", kVTLPasteboardAssetHierarchyItemsPBoardType,
         QJsonArray{QJsonObject{{QStringLiteral("___objc_cls_name"), QStringLiteral("VTLAssetSourceListHierarchyItem")},
                                {QStringLiteral("name"), QStringLiteral("Huge")},
                                {QStringLiteral("representedIdentifiers"), manyIdentifiers},
                                {kVTLPasteboardDocumentIdentifierKey, project->identifier()}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VTLPasteboardPtr pasteboard = VTLPasteboard::generalPasteboard();
        pasteboard->clearContents();
        pasteboard->declareTypes({c.type});
        pasteboard->setData(QJsonDocument(c.entries).toJson(QJsonDocument::Compact), c.type);
        refusals.clear();
        // Assets are pasted in the grid and folders in the list, each through the command that
        // reads that type.
        if (c.type == kVTLPasteboardAssetsPBoardType)
            window->grid()->paste();
        else
            window->sourceList()->performAction(QStringLiteral("paste:"), nullptr);
        settle();
        EXPECT_EQ(refusals.size(), 1);
        EXPECT_EQ(collectionOf(project)->allAssets().size(), before);
        EXPECT_TRUE(folder->representedIdentifiers().isEmpty());
        // The 4 rows include "Target", added above. A pasted "Huge" would make them 5.
        EXPECT_EQ(collectionOf(project)->assetHierarchy()->children().size(), 4);
        // The refusal is shown in a message box that stays open; it is closed here so that each
        // case starts without the box of the one before.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                box->done(0);
    }
    EXPECT_EQ(QCryptographicHash::hash(bytes(decoy), QCryptographicHash::Sha256), decoyHash);
    // The whole project folder is searched by hash, which finds the picture under any file name
    // and in any subfolder.
    for (const QByteArray& hash : tree(project->activeDocumentURL().toLocalFile()))
        EXPECT_NE(hash, decoyHash);
}

// The grid item's tag strip: the click that selects the item opens nothing, the next one opens the
// chooser; the choice is stored on the asset as one step of its project when the chooser closes,
// and the strip follows the asset's tags through Undo.
TEST_F(VTLAssetWindowTest, AGridItemsTagStripChoosesTheAssetsTagOnTheSecondClickAsOneUndoStep)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const VTLTextAssetPtr text = addText(project, QStringLiteral("Tagged"));
    text->setTitle(QStringLiteral("Tagged"));
    // A folder with this one text guarantees that the tile at index 0 is the text's, whatever else
    // a new project contains.
    const auto folder = addFolder(project, QStringLiteral("One"));
    folder->setRepresentedIdentifiers(QStringList{text->identifier()});
    VTLAssetMainWindowController* window = openWindow(project);
    selectFolder(window, folder);
    settle();
    // The set-up is taken out of the history here, so that the undo count of 1 further down stands
    // for the choice of the tag alone.
    project->changeStream()->removeAllActions();
    auto* item = qobject_cast<VTLAssetsCollectionViewItem*>(window->collectionView()->itemAtIndex(0));
    ASSERT_TRUE(item);
    VTLAssetsCollectionViewItemTagView* strip = item->itemView()->tagView();
    ASSERT_TRUE(strip && strip->isVisible());
    QTemporaryDir tags;
    // The strip is given a store in a folder of its own, so the choice below does not depend on
    // the tags kept by whoever runs the test.
    VTLTagsManager store(tags.filePath(QStringLiteral("tags.json")));
    strip->setTagStore(&store);

    // Clicks through the window, as the window system gives them: the widget under the pointer
    // takes them.
    QWindow* handle = window->window()->windowHandle();
    ASSERT_TRUE(handle);
    // The click is sent to the window, so the point has to be in the window's coordinates: 10
    // pixels in from the strip's left edge, at half its height.
    const QPoint onStrip = strip->mapTo(window->window(), QPoint(10, strip->height() / 2));
    QTest::mouseClick(handle, Qt::LeftButton, {}, onStrip);
    settle();
    EXPECT_EQ(window->grid()->selectedAssets(), (QList<VTLAssetPtr>{text})) << "a click on the strip selects the item";
    EXPECT_FALSE(strip->tagChooser()) << "the click that selects opens nothing";
    // Two presses at one place within the double-click interval, 400 ms by default in Qt, would be
    // taken as a double click. After 600 ms the second press is a click of its own.
    QTest::qWait(600);  // not a double click
    QTest::mouseClick(handle, Qt::LeftButton, {}, onStrip);
    auto* chooser = qobject_cast<VTLAssetsCollectionViewItemTagViewPopoverViewController*>(strip->tagChooser());
    ASSERT_TRUE(chooser);
    chooser->chooseMenuItemAtIndex(2);  // "Headline"
    EXPECT_TRUE(VTLAssetTagsOfAsset(*text).isEmpty());
    chooser->close();
    settle();
    const auto stored = VTLAssetTagsOfAsset(*text);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->identifier(), QStringLiteral("headline"));
    ASSERT_EQ(strip->representedTags().size(), 1);
    EXPECT_EQ(strip->representedTags().first()->identifier(), QStringLiteral("headline"));
    // A picture is kept only when the environment names a folder for it; an ordinary run writes
    // none.
    if (const QByteArray out = qgetenv("VTL_TEST_IMAGE_DIR"); !out.isEmpty())
        window->window()->grab().save(QString::fromLocal8Bit(out) + QStringLiteral("/asset-item-tag-strip.png"));

    // Unlike deleting in the grid, choosing a tag is recorded in the project's stream, so it is
    // undone there and not through the window.
    ASSERT_EQ(project->changeStream()->undoCount(), 1);
    project->changeStream()->undo();
    settle();
    EXPECT_TRUE(VTLAssetTagsOfAsset(*text).isEmpty());
    EXPECT_TRUE(strip->representedTags().isEmpty()) << "the strip follows Undo";
}

// What the project structure list asks of dragged asset folders: their identifiers, and the assets
// they stand for in the project dropped on (never another project's, never unsafe identifiers).
TEST_F(VTLAssetWindowTest, CopiedFoldersAnswerTheirIdentifiersAndOnlyTheDropProjectsAssets)
{
    VTLMagazineDocumentPtr project = newProject();
    VTLMagazineDocumentPtr other = newProject();
    ASSERT_TRUE(project && other);
    const VTLTextAssetPtr a = addText(project, QStringLiteral("a"));
    const VTLTextAssetPtr b = addText(project, QStringLiteral("b"));
    const auto stories = addFolder(project, QStringLiteral("Stories"));
    // The first text is listed twice on purpose. The identifiers come back just as stored, a, b,
    // a, while the assets they stand for come back once each, a, b.
    stories->setRepresentedIdentifiers(QStringList{a->identifier(), b->identifier(), a->identifier()});
    VTLAssetMainWindowController* window = openWindow(project);
    selectFolder(window, stories);
    window->sourceList()->performAction(QStringLiteral("copy:"), nullptr);
    const VTLPasteboardPtr pasteboard = VTLPasteboard::generalPasteboard();
    ASSERT_TRUE(pasteboard->hasType(kVTLPasteboardAssetHierarchyItemsPBoardType));
    EXPECT_EQ(VTLAssetPasteboardFolderIdentifierLists(pasteboard.get()),
              (QList<QStringList>{{a->identifier(), b->identifier(), a->identifier()}}));
    EXPECT_EQ(VTLAssetPasteboardAssetsOfFolders(pasteboard.get(), project), (QList<std::shared_ptr<VTLAsset>>{a, b}));
    // The answer depends on the project that is asked about: `other` has neither of the
    // identifiers, and for a null project the list is empty too.
    EXPECT_TRUE(VTLAssetPasteboardAssetsOfFolders(pasteboard.get(), other).isEmpty());
    EXPECT_TRUE(VTLAssetPasteboardAssetsOfFolders(pasteboard.get(), nullptr).isEmpty());

    QJsonArray many;
    for (int i = 0; i < 100000; ++i)
        many.append(QStringLiteral("id%1").arg(i));
    // The entry names the open project as its source, so a refusal below must come from the
    // identifiers and not from an unknown project.
    const auto folderEntry = [&](const QJsonArray& identifiers) {
        return QJsonObject{{QStringLiteral("___objc_cls_name"), QStringLiteral("VTLAssetSourceListHierarchyItem")},
                           {QStringLiteral("name"), QStringLiteral("Dropped")},
                           {QStringLiteral("representedIdentifiers"), identifiers},
                           {kVTLPasteboardDocumentIdentifierKey, project->identifier()}};
    };
    struct Case
    {
        const char* what;
        QJsonArray identifiers;
    } refused[] = {
        {"an identifier ../x", QJsonArray{a->identifier(), QStringLiteral("../x")}},
        {"100,000 identifiers", many},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        pasteboard->clearContents();
        pasteboard->declareTypes({kVTLPasteboardAssetHierarchyItemsPBoardType});
        pasteboard->setData(QJsonDocument(QJsonArray{folderEntry(c.identifiers)}).toJson(QJsonDocument::Compact),
                            kVTLPasteboardAssetHierarchyItemsPBoardType);
        // A folder is refused as a whole: the first case also carries the valid identifier of `a`,
        // and yet neither function returns anything for it.
        EXPECT_TRUE(VTLAssetPasteboardFolderIdentifierLists(pasteboard.get()).isEmpty());
        EXPECT_TRUE(VTLAssetPasteboardAssetsOfFolders(pasteboard.get(), project).isEmpty());
    }
    // The general pasteboard is shared beyond this test, so the last refused entry is not left on
    // it.
    pasteboard->clearContents();
}

// Fifty pictures import while the user works in the window (filters, folders, the size): the grid,
// the list and their thumbnails change on the main thread only (the thread-sanitizer build runs
// this too), and the grid ends with every picture, the last-import row selected.
TEST_F(VTLAssetWindowTest, FiftyPicturesImportingWhileTheWindowIsUsedEndInTheGrid)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const auto folder = addFolder(project, QStringLiteral("Meanwhile"));
    VTLAssetMainWindowController* window = openWindow(project);
    const int before = collectionOf(project)->allAssets().size();
    QList<QUrl> urls;
    for (int i = 0; i < 50; ++i) {
        const QString path = dir.filePath(QStringLiteral("fifty-%1.png").arg(i));
        // Width and colour both change with i, so no two pictures are alike. The widths run from
        // 48 to 97 and the hues from 0 to 343, which stays below the 360 where a hue stops being
        // valid.
        QImage image(48 + i, 32, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 7, 200, 220));
        ASSERT_TRUE(image.save(path));
        urls << QUrl::fromLocalFile(path);
    }
    bool done = false;
    QList<VTLAssetPtr> imported;
    const auto task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(collectionOf(project)), urls);
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets, const QList<VTLError>&) {
        imported = assets;
        done = true;
    });
    // A turn makes one change in the window, and the settle() inside the helpers is what gives the
    // event loop, and with it the import, time to go on. The cap of 3000 turns ends the loop even
    // if the import never reports; the wait after it then decides. The type segments go round as 1
    // on turn 0, 2 on turn 4, 3 on turn 8 and 1 again on turn 12.
    for (int turn = 0; !done && turn < 3000; ++turn) {
        switch (turn % 4) {
        case 0:
            clickSegment(window->typeFilter(), 1 + (turn / 4) % 3);
            break;
        case 1:
            showAll(window->typeFilter());
            break;
        case 2:
            selectFolder(window, folder);
            break;
        default:
            window->selectLibraryItem();
            settle();
            break;
        }
    }
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
    settle();
    EXPECT_EQ(imported.size(), 50);
    EXPECT_EQ(collectionOf(project)->allAssets().size(), before + 50);
    // The loop can end on any of its four cases, so the selected row and the type filter are put
    // back before the pictures are looked for.
    window->selectLibraryItem();
    showAll(window->typeFilter());
    settle();
    for (const VTLAssetPtr& asset : std::as_const(imported))
        EXPECT_TRUE(shows(window, asset)) << qPrintable(asset->title());
    // Thumbnails may come later than the end of the import, hence a wait of its own; it looks at
    // the first tile only.
    EXPECT_TRUE(VTLTest::waitUntil([&] {
        auto* item = qobject_cast<VTLAssetsCollectionViewItem*>(window->collectionView()->itemAtIndex(0));
        return item && !item->thumbnailImage().isNull();
    }, 30000));
}

// An import run is one undo step of its own name; an edit the user makes while the pictures are
// still being read keeps its own step.
TEST_F(VTLAssetWindowTest, AnImportIsOneNamedStepAndAnEditMadeWhileItRunsKeepsItsOwn)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const VTLTextAssetPtr text = addText(project, QStringLiteral("Words"));
    text->setTitle(QStringLiteral("Before"));
    settle();
    const auto stream = project->changeStream();
    stream->removeAllActions();
    const int before = collectionOf(project)->allAssets().size();
    QList<QUrl> urls;
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(QStringLiteral("slow%1.jpg").arg(i));
        // The pictures are large, 3000 by 2000 and a little wider each time, so that reading them
        // takes long enough for the edit below to fall into the running import.
        ASSERT_TRUE(writeJPEG(path, halvesPicture(3000 + i, 2000)));
        urls << QUrl::fromLocalFile(path);
    }
    bool done = false;
    const auto task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(collectionOf(project)), urls);
    // The stream is set before the task begins, as this is where the run records its step. The
    // other tests that start a task themselves leave it out.
    task->setUndoChangeStream(stream);
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>&, const QList<VTLError>&) { done = true; });
    // The edit, while the pictures are read in the background.
    stream->beginDefaultActionWithLabel(QStringLiteral("Typing"));
    // The title has to change between these two recording calls to become part of the "Typing"
    // action. The turn of the event loop that follows comes before the wait for the import, so the
    // edit is over when the import's step is made.
    text->beginRecordingValueChangesIntoChangeStream(stream);
    text->setTitle(QStringLiteral("Typed meanwhile"));
    text->finishRecordingValueChangesIntoChangeStream();
    VTLContentTest::endEventLoopIteration();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
    settle();
    EXPECT_EQ(collectionOf(project)->allAssets().size(), before + 3);
    // The import lies on top although it was begun first: its step enters the history when the run
    // ends, after the edit. The first undo therefore takes the pictures away and the second
    // restores the title.
    ASSERT_EQ(stream->undoCount(), 2);
    EXPECT_EQ(stream->undoActionName(), QStringLiteral("Import Assets"));
    stream->undo();
    settle();
    EXPECT_EQ(collectionOf(project)->allAssets().size(), before) << "one step takes the three pictures back";
    EXPECT_EQ(text->title(), QStringLiteral("Typed meanwhile")) << "the edit is not part of the import's step";
    EXPECT_EQ(stream->undoActionName(), QStringLiteral("Typing"));
    stream->undo();
    EXPECT_EQ(text->title(), QStringLiteral("Before"));
}

// What is selected after an import depends on its size and kind. Three assets are selected
// themselves, four lead to the row of the last import, and an import into a named group leads to
// the folder of that name.
TEST_F(VTLAssetWindowTest, AfterAnImportThreeAreSelectedFourSelectTheLastImportRowAndAGroupSelectsItsFolder)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    VTLAssetMainWindowController* window = openWindow(project);
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        ASSERT_TRUE(writeJPEG(paths.last(), halvesPicture(40 + i, 30)));
    }
    const QList<VTLAssetPtr> three = bulkImport(project, paths.mid(0, 3));
    ASSERT_EQ(three.size(), 3);
    settle();
    QStringList selected, imported;
    for (const VTLAssetPtr& asset : window->grid()->selectedAssets())
        selected << asset->identifier();
    for (const VTLAssetPtr& asset : three)
        imported << asset->identifier();
    // The grid's order need not be the order in which the pictures were imported, so both lists
    // are sorted before they are compared.
    selected.sort();
    imported.sort();
    EXPECT_EQ(selected, imported);

    // Three of these four files have been imported once already and are taken again. The row
    // stands for the latest run only, which is why the grid shows 4 assets and not 7.
    bulkImport(project, paths);
    settle();
    const QList<VTLModelObjectPtr> rows = window->sourceList()->selectedFolderItems();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(rows.first())->isLastImportItem());
    EXPECT_EQ(window->grid()->shownAssets().size(), 4);

    // An import into a named folder selects that folder.
    const auto collection = collectionOf(project);
    // The identifier returned here ties the calls together: the group is begun, the assets are
    // added under the identifier, and the group is finished with it. The bulk import in between is
    // an ordinary run that knows nothing of the group, so its asset is added by hand.
    const QString group = collection->beginImportingAssetsIntoAssetGroupWithName(QStringLiteral("Spring"), true, nullptr);
    settle();
    QList<VTLAssetPtr> grouped = bulkImport(project, {paths.first()});
    collection->addAssetsToImportGroupWithIdentifier(grouped, group);
    collection->finishImportOfAssetGroupWithIdentifier(group);
    settle();
    const QList<VTLModelObjectPtr> after = window->sourceList()->selectedFolderItems();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first()->value(QStringLiteral("name")).toString(), QStringLiteral("Spring"));
}

// One project window receives a series of drops, and `before` is counted anew ahead of those that
// may add something. Files and image data go through the import and are awaited with
// waitForImports(); assets of another project are copied through the pasteboard context and
// awaited separately.
TEST_F(VTLAssetWindowTest, DropsOnTheGridImportFilesAndImageDataInOneRunAndTakeOnlyOtherProjectsAssets)
{
    VTLMagazineDocumentPtr project = newProject();
    VTLMagazineDocumentPtr other = newProject();
    ASSERT_TRUE(project && other);
    const auto collection = collectionOf(project);
    const VTLAssetPtr own = addImage(project, QStringLiteral("own"), Qt::green);
    const VTLAssetPtr foreign = addImage(other, QStringLiteral("foreign"), Qt::blue);
    ASSERT_TRUE(own && foreign);
    VTLAssetMainWindowController* window = openWindow(project);
    VTLAssetsCollectionView* grid = window->collectionView();
    QStringList jpegs;
    for (int i = 0; i < 2; ++i) {
        jpegs << dir.filePath(QStringLiteral("drop%1.jpg").arg(i));
        ASSERT_TRUE(writeJPEG(jpegs.last(), halvesPicture(50 + i, 40)));
    }
    const QString damaged = dir.filePath(QStringLiteral("damaged.png"));
    // The eight bytes of the PNG signature are followed by ten that are no picture, 18 in all. The
    // file thus begins like a PNG but cannot be decoded.
    ASSERT_TRUE(VTLTest::writeFile(damaged, QByteArray("\x89PNG\r\n\x1a\nnot really", 18)));

    // Plays a whole drag against the grid. The content comes from `asset` if given, else from
    // `offered`, else from what `fill` puts into an empty QMimeData. The result is the action the
    // grid announced and whether the drop was really carried out; the two can differ, so callers
    // look at both where it matters.
    const auto drop = [&](const std::function<void(QMimeData&)>& fill, const VTLAssetPtr& asset = nullptr, const QMimeData* offered = nullptr) {
        const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
        if (asset) {
            VTLModelObjectsPBoardManager().writeModelItems({asset}, pasteboard.get(), kVTLPasteboardAssetsPBoardType);
        } else {
            QMimeData data;
            if (fill)
                fill(data);
            // The data is copied type by type onto a pasteboard with its own name, so the drag
            // does not touch the general one and does not need the local QMimeData after this
            // block.
            const VTLPasteboardPtr filled = VTLPasteboard::pasteboardWithMimeData(offered ? offered : &data);
            for (const QString& type : filled->types())
                pasteboard->setData(filled->dataForType(type), type);
        }
        VTLPasteboardBasedDraggingContext context(pasteboard, window->window());
        grid->draggingEntered(&context);
        const Qt::DropAction answer = grid->draggingUpdated(&context);
        // The order is that of a real drag: a drop is prepared only if the grid announced an
        // action, and performed only if preparing succeeded. draggingEnded() follows in either
        // case.
        const bool accepted = answer != Qt::IgnoreAction && grid->prepareForDragOperation(&context) && grid->performDragOperation(&context);
        grid->draggingEnded(&context);
        // The pasteboard is given up as soon as the drag ends, while the import may still be
        // running, so the grid must have taken what it needs from it by then.
        pasteboard->releaseGlobally();
        return std::pair{answer, accepted};
    };
    const auto waitForImports = [&] {
        EXPECT_TRUE(VTLTest::waitUntil([&] { return !window->grid()->isImporting(); }, 30000));
        settle();
    };

    // Two JPEGs and a damaged picture: one run, the good ones added, one sheet with the error.
    int before = collection->allAssets().size();
    auto [answer, accepted] = drop([&](QMimeData& data) {
        data.setUrls({QUrl::fromLocalFile(jpegs[0]), QUrl::fromLocalFile(jpegs[1]), QUrl::fromLocalFile(damaged)});
    });
    EXPECT_EQ(answer, Qt::CopyAction);
    EXPECT_TRUE(accepted);
    waitForImports();
    EXPECT_EQ(collection->allAssets().size(), before + 2);
    ASSERT_TRUE(window->grid()->errorSheet());
    EXPECT_EQ(window->grid()->errorSheet()->text(), QStringLiteral("One problem occurred while importing."));
    // The file named, then why (the decoder's words or ours, whichever step failed first).
    const QString damagedLine = QStringLiteral("The file “damaged.png” could not be imported. ");
    EXPECT_TRUE(window->grid()->errorSheet()->informativeText().startsWith(damagedLine));
    // After the fixed beginning more than 8 further characters are required, so that an
    // explanation must follow without the test settling its wording. One problem gives one line,
    // hence no line break.
    EXPECT_GT(window->grid()->errorSheet()->informativeText().size(), damagedLine.size() + 8);
    EXPECT_FALSE(window->grid()->errorSheet()->informativeText().contains(QLatin1Char('\n')));
    // Its close button closes the project the way its window closes, which asks about the
    // unsaved import: the project stays open and edited until the user answers.
    struct ProjectWindow : QWidget
    {
        // Counts how often the project's window is asked to close. Ignoring the event leaves the
        // window open, which is the state before the user has answered.
        int asked = 0;
        void closeEvent(QCloseEvent* event) override
        {
            ++asked;
            event->ignore();
        }
    } projectWindow;
    project->setDocumentWindow(&projectWindow);
    auto* closeProject = window->grid()->errorSheet()->findChild<QPushButton*>(QStringLiteral("closeDocumentButton"));
    ASSERT_TRUE(closeProject);
    closeProject->click();
    settle();
    EXPECT_EQ(projectWindow.asked, 1);
    EXPECT_FALSE(project->isClosed());
    EXPECT_TRUE(project->isDocumentEdited());
    // The window is a local of this test, so the project has to forget it before it goes out of
    // scope.
    project->setDocumentWindow(nullptr);
    // The click may already have closed the sheet, so it is fetched again and dismissed only if it
    // is still there.
    if (QMessageBox* sheet = window->grid()->errorSheet())
        sheet->done(0);

    // Refused files each once, with why: an empty picture, a link to an endless device, a damaged one.
    {
        const QString empty = dir.filePath(QStringLiteral("empty.png"));
        const QString endless = dir.filePath(QStringLiteral("endless.png"));
        ASSERT_TRUE(VTLTest::writeFile(empty, QByteArray()));
        // Reading /dev/zero never comes to an end, so the import has to look at the kind of file
        // before it reads; otherwise the wait below would run into its time limit.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), endless));
        before = collection->allAssets().size();
        drop([&](QMimeData& data) {
            data.setUrls({QUrl::fromLocalFile(empty), QUrl::fromLocalFile(endless), QUrl::fromLocalFile(damaged)});
        });
        waitForImports();
        EXPECT_EQ(collection->allAssets().size(), before);
        QMessageBox* sheet = window->grid()->errorSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->text(), QStringLiteral("3 problems occurred while importing."));
        // In the order the importers finished.
        QStringList lines = sheet->informativeText().split(QLatin1Char('\n'));
        // Sorted, the lines stand as damaged, empty, endless. The first is taken off and only its
        // beginning is compared, as its reason can vary; the other two are compared in full.
        lines.sort();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines.takeFirst().startsWith(damagedLine));
        EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(),
                  "The file “empty.png” could not be imported. The file is empty.\n"
                  "The file “endless.png” could not be imported. It is not a regular file (a folder, "
                  "a named pipe, a socket or a device), whose reading could block or never end.");
        sheet->done(0);
    }

    // Image data: an asset, and the folder it was written to for the import is empty again.
    before = collection->allAssets().size();
    std::tie(answer, accepted) = drop([&](QMimeData& data) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The picture is encoded in memory, so the drop carries image bytes alone, with no file
        // and no name.
        halvesPicture(30, 20).save(&buffer, "PNG");
        data.setData(QStringLiteral("image/png"), png);
    });
    EXPECT_EQ(answer, Qt::CopyAction);
    waitForImports();
    EXPECT_EQ(collection->allAssets().size(), before + 1);
    // A second manager on the same collection is enough to learn the folder's place. An empty path
    // passes as well, since there is then no folder that could hold anything.
    const QString promises = VTLAssetImportingManager(collection).promisesBaseURL().toLocalFile();
    EXPECT_TRUE(promises.isEmpty() || QDir(promises).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());

    // Two files another program promises: assets, and what the drop took of them is gone after
    // the run (the files have their one name again, or never had a second).
    before = collection->allAssets().size();
    const QString promisedFolder = dir.filePath(QStringLiteral("promised"));
    ASSERT_TRUE(QDir().mkpath(promisedFolder));
    const QStringList promisedFiles{promisedFolder + QStringLiteral("/one.png"), promisedFolder + QStringLiteral("/two.png")};
    const PromisingMimeData promised(promisedFiles, {QStringLiteral("image/png"), QStringLiteral("image/png")});
    std::tie(answer, accepted) = drop({}, nullptr, &promised);
    EXPECT_EQ(answer, Qt::CopyAction);
    EXPECT_TRUE(accepted);
    waitForImports();
    EXPECT_EQ(collection->allAssets().size(), before + 2);
    for (const QString& file : promisedFiles) {
        struct stat info;
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &info), 0);
        // A link count of 1 means that no second hard link to the file is left. lstat() looks at
        // the entry itself and would not follow a symbolic link put in its place.
        EXPECT_EQ(info.st_nlink, 1u) << file.toStdString();
    }

    // Another project's asset is copied in; this project's own assets, or nothing, are refused.
    before = collection->allAssets().size();
    std::tie(answer, accepted) = drop({}, foreign);
    EXPECT_EQ(answer, Qt::CopyAction);
    // Assets of another project do not go through the import run, so the wait is for the
    // pasteboard contexts and not for isImporting().
    EXPECT_TRUE(VTLTest::waitUntil([&] { return VTLModelObjectsPBoardContext::waitingContextCount() == 0; }, 30000));
    settle();
    EXPECT_EQ(collection->allAssets().size(), before + 1);
    std::tie(answer, accepted) = drop({}, foreign);  // pasted already: nothing more
    settle();
    EXPECT_EQ(collection->allAssets().size(), before + 1);
    std::tie(answer, accepted) = drop({}, own);  // on All Assets: nowhere to file it
    // The grid announces a move for the project's own asset even here; that the drop is refused
    // shows only when it is prepared or performed, which is why `accepted` is checked too.
    EXPECT_EQ(answer, Qt::MoveAction);
    EXPECT_FALSE(accepted);
    std::tie(answer, accepted) = drop([](QMimeData& data) { data.setText(QStringLiteral("just words")); });
    EXPECT_EQ(answer, Qt::IgnoreAction);
    EXPECT_EQ(collection->allAssets().size(), before + 1);
}

// What a drag over the grid would do: the operation, the highlight's text, the drop's index and
// kind, and the highlight gone after every drop.
TEST_F(VTLAssetWindowTest, ValidatingADragNamesWhatTheDropWouldImportAndAimsAtTheLastItem)
{
    VTLMagazineDocumentPtr project = newProject();
    VTLMagazineDocumentPtr other = newProject();
    ASSERT_TRUE(project && other);
    QList<VTLAssetPtr> five;
    for (int i = 0; i < 5; ++i)
        five << addImage(project, QStringLiteral("five%1").arg(i), QColor::fromHsv(i * 60, 200, 200));
    const VTLAssetPtr foreign = addImage(other, QStringLiteral("foreign"), Qt::blue);
    const auto empty = addFolder(project, QStringLiteral("Empty"));
    const auto filed = addFolder(project, QStringLiteral("Filed"));
    const auto fiveFolder = addFolder(project, QStringLiteral("Five"));
    for (const VTLAssetPtr& asset : five)
        fiveFolder->appendUniqueRepresentedIdentifier(asset->identifier());
    VTLAssetMainWindowController* window = openWindow(project);
    VTLAssetsCollectionView* grid = window->collectionView();
    selectFolder(window, fiveFolder);
    ASSERT_EQ(window->grid()->shownAssets().size(), 5);
    const QString jpeg = dir.filePath(QStringLiteral("v.jpg")), png = dir.filePath(QStringLiteral("v.png"));
    ASSERT_TRUE(writeJPEG(jpeg, halvesPicture(20, 20)));
    ASSERT_TRUE(halvesPicture(20, 20).save(png));
    const QString idml = dir.filePath(QStringLiteral("Spring.idml"));
    // The file only has to look like a document by its name, as the highlight names it before it
    // is read. Its content is no real document; a sheet that the drop brings up is closed at the
    // end of the case.
    ASSERT_TRUE(VTLTest::writeFile(idml, QByteArray("PK not really a document")));

    // Builds the pasteboard from an asset or, without one, from the URLs. With neither, it offers
    // nothing the grid would take. Callers release it when their drag is over.
    const auto pasteboardOf = [&](const QList<QUrl>& urls, const VTLAssetPtr& asset) {
        const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
        if (asset) {
            VTLModelObjectsPBoardManager().writeModelItems({asset}, pasteboard.get(), kVTLPasteboardAssetsPBoardType);
        } else {
            QMimeData data;
            data.setUrls(urls);
            const VTLPasteboardPtr filled = VTLPasteboard::pasteboardWithMimeData(&data);
            for (const QString& type : filled->types())
                pasteboard->setData(filled->dataForType(type), type);
        }
        return pasteboard;
    };
    // The expected text counts documents apart from other files: two pictures and an IDML file
    // read as 1 document and 2 files. A move within the project has no text, and neither has a
    // drag the grid ignores.
    struct Case
    {
        const char* what;
        QList<QUrl> urls;
        VTLAssetPtr asset;
        Qt::DropAction operation;
        QString text;
    } cases[] = {
        {"two pictures and a document", {QUrl::fromLocalFile(jpeg), QUrl::fromLocalFile(png), QUrl::fromLocalFile(idml)}, nullptr,
         Qt::CopyAction, QStringLiteral("Import 1 IDML document and 2 files")},
        {"a document alone", {QUrl::fromLocalFile(idml)}, nullptr, Qt::CopyAction, QStringLiteral("Import 1 IDML document")},
        {"another project's asset", {}, foreign, Qt::CopyAction, QStringLiteral("Add 1 asset of another project")},
        {"this project's asset", {}, five.first(), Qt::MoveAction, QString()},
        {"plain text", {}, nullptr, Qt::IgnoreAction, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VTLPasteboardPtr pasteboard = pasteboardOf(c.urls, c.asset);
        VTLPasteboardBasedDraggingContext context(pasteboard, window->window());
        // The validation may overwrite the proposed index and kind. The start value 7 lies beyond
        // the five items, so an index that was left alone would be noticed.
        qint64 index = 7;
        VTLCollectionViewDropOperation operation = kVTLCollectionViewDropBefore;
        EXPECT_EQ(window->grid()->collectionViewValidateDrop(grid, &context, &index, &operation), c.operation);
        EXPECT_EQ(window->grid()->dropHighlightText(), c.text);
        if (c.operation != Qt::IgnoreAction) {
            // The last item (five at first; the drops file what they import into the folder).
            EXPECT_EQ(index, qint64(window->grid()->shownAssets().size()) - 1);
            if (&c == &cases[0])
                EXPECT_EQ(index, 4);
            EXPECT_EQ(operation, kVTLCollectionViewDropOn);
        }
        // Dropped through the view, accepted or not, the highlight goes.
        grid->draggingEntered(&context);
        if (grid->draggingUpdated(&context) != Qt::IgnoreAction && grid->prepareForDragOperation(&context))
            grid->performDragOperation(&context);
        grid->draggingEnded(&context);
        EXPECT_EQ(window->grid()->dropHighlightText(), QString());
        pasteboard->releaseGlobally();
        // The import has to be over before the next case, because it adds to the folder that is
        // shown and so moves the index of the last item.
        EXPECT_TRUE(VTLTest::waitUntil([&] { return !window->grid()->isImporting(); }, 30000));
        settle();
        if (QMessageBox* sheet = window->grid()->errorSheet())
            sheet->done(0);
    }

    // Over an empty grid the index and kind stay as proposed.
    selectFolder(window, empty);
    ASSERT_TRUE(window->grid()->shownAssets().isEmpty());
    {
        const VTLPasteboardPtr pasteboard = pasteboardOf({QUrl::fromLocalFile(jpeg)}, nullptr);
        VTLPasteboardBasedDraggingContext context(pasteboard, window->window());
        qint64 index = 7;
        VTLCollectionViewDropOperation operation = kVTLCollectionViewDropBefore;
        EXPECT_EQ(window->grid()->collectionViewValidateDrop(grid, &context, &index, &operation), Qt::CopyAction);
        EXPECT_EQ(window->grid()->dropHighlightText(), QStringLiteral("Import 1 file"));
        EXPECT_EQ(index, 7);
        EXPECT_EQ(operation, kVTLCollectionViewDropBefore);
        pasteboard->releaseGlobally();
    }
    // This project's asset dropped on an ordinary folder is filed there, nothing imported.
    selectFolder(window, filed);
    const int before = collectionOf(project)->allAssets().size();
    {
        const VTLPasteboardPtr pasteboard = pasteboardOf({}, five.at(2));
        VTLPasteboardBasedDraggingContext context(pasteboard, window->window());
        grid->draggingEntered(&context);
        ASSERT_EQ(grid->draggingUpdated(&context), Qt::MoveAction);
        // The same kind of drop that is refused on All Assets is carried out here, since an
        // ordinary folder can list the asset.
        EXPECT_TRUE(grid->prepareForDragOperation(&context) && grid->performDragOperation(&context));
        grid->draggingEnded(&context);
        pasteboard->releaseGlobally();
    }
    settle();
    EXPECT_EQ(filed->representedIdentifiers(), QStringList{five.at(2)->identifier()});
    EXPECT_EQ(collectionOf(project)->allAssets().size(), before);
}

TEST_F(VTLAssetWindowTest, SpaceOpensThePreviewOfTheSelectedAssetArrowsMoveItAndSpaceClosesIt)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    // The titles begin with a and b so that the picture is the first tile and the text the one
    // after it; the click on index 0 and the Right key below both count on that order.
    const VTLAssetPtr picture = addImage(project, QStringLiteral("a picture"), Qt::red);
    const VTLTextAssetPtr text = addText(project, QStringLiteral("Words to read"));
    text->setTitle(QStringLiteral("b text"));
    ASSERT_TRUE(picture);
    VTLAssetMainWindowController* window = openWindow(project);
    VTLAssetsCollectionView* grid = window->collectionView();
    // As the window system gives them: a click on the tile selects it, the space bar goes to
    // the widget with the focus.
    settle();
    auto* tile = qobject_cast<VTLAssetsCollectionViewItem*>(grid->itemAtIndex(0));
    ASSERT_TRUE(tile);
    QWindow* handle = window->window()->windowHandle();
    ASSERT_TRUE(handle);
    QTest::mouseClick(handle, Qt::LeftButton, {}, tile->itemView()->mapTo(window->window(), QPoint(20, 20)));
    settle();
    ASSERT_EQ(window->grid()->selectedAssets(), (QList<VTLAssetPtr>{picture}));
    // keyClick() needs a widget, so the test stops here if the click on the tile gave the focus to
    // nobody.
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    VTLAssetPreviewPanel* panel = window->grid()->previewPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->asset(), picture);
    ASSERT_FALSE(panel->pictureLabel()->pixmap(Qt::ReturnByValue).isNull());
    const QImage shown = panel->pictureLabel()->pixmap(Qt::ReturnByValue).toImage();
    // Only the middle of the picture is looked at, since the preview need not have the picture's
    // own size. The source is plain red in a PNG, which loses nothing, so the red value must be
    // the full 255.
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)).red(), 255);

    // The key goes to the grid and not to the panel: the selection moves there, and the open panel
    // has to follow it.
    QTest::keyClick(grid, Qt::Key_Right);
    settle();
    EXPECT_EQ(panel->asset(), text);
    // A text shows its page, written into the project's preview folder.
    ASSERT_TRUE(panel->webView());
    // Two things are checked: that the view was given the address the panel reports, and, by
    // reading that file from disk, that the text was written into it. What the view has drawn is
    // not examined.
    EXPECT_EQ(panel->webView()->url(), panel->shownURL());
    EXPECT_TRUE(bytes(panel->shownURL().toLocalFile()).contains("Words to read"));

    QTest::keyClick(panel, Qt::Key_Space);
    EXPECT_FALSE(panel->isVisible());
    // Nothing selected: nothing to preview.
    grid->clearSelection();
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_FALSE(panel->isVisible());
}
