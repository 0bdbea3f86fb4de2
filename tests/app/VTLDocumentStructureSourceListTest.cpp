// The structure source list in a real project window: binding, selection rules and the saved list
// state, rows and thumbnails (with a stand-in renderer), the commands with their placement table,
// Delete rules and copy and paste between two projects, text chains through deleted and moved
// pages, and drag and drop by real drop events on the list.
#include "pageeditor/VTLPageEditorTestSupport.h"

#include "app/VTLDocumentStructureSourceList.h"
#include "app/VTLMainWindowController.h"
#include "content/VTLArticle.h"
#include "content/VTLContentPageThumbnailRenderer.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLRessort.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"
#include "platform/VTLPasteboard.h"
#include "text/VTLContentTextBox.h"
#include "ui/VTLPasteboardBasedDraggingContext.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <thread>

namespace {

using VTLPageEditorTest::endEventLoopIteration;

// Answers thumbnail requests when the test says so, on the main thread or from a worker.
class StubThumbnailRenderer : public VTLContentPageThumbnailRenderer
{
public:
    struct Request
    {
        QString identifier;
        QString collation;
        bool force = false;
        FinishBlock finish;
    };
    void fetchThumbnailForObject(const VTLModelObjectPtr&, const QString& identifier, const QVariantMap& options, double,
                                 const QString& collation, FinishBlock finish) override
    {
        requests.push_back({identifier, collation, options.value(kVTLThumbnailRenderingManagerOptionForceRenderingKey).toBool(),
                            std::move(finish)});
    }
    // Answers every open request with a picture of the given colour.
    void answerAll(const QColor& color, bool fromWorker = false)
    {
        auto open = std::move(requests);
        requests.clear();
        for (Request& request : open) {
            QImage image(20, 15, QImage::Format_RGB32);
            image.fill(color);
            if (fromWorker) {
                std::thread([finish = request.finish, image] { finish(image); }).join();
            } else {
                request.finish(image);
            }
        }
    }
    std::vector<Request> requests;
};

class SourceListTest : public VTLPageEditorTest::PageEditorFixture
{
protected:
    struct Window
    {
        VTLMagazineDocumentPtr project;
        QMainWindow window;
        VTLMainWindowController* controller = nullptr;
        explicit Window(const VTLMagazineDocumentPtr& document) : project(document)
        {
            window.resize(1200, 900);
            controller = new VTLMainWindowController(&window, project);
        }
        VTLMagazineSourceListViewController* list() const
        {
            return dynamic_cast<VTLMagazineSourceListViewController*>(controller->currentSourceListController());
        }
        VTLMagazineSourceListView* view() const { return list()->outlineView(); }
        VTLTreeController* tree() const { return list()->treeController(); }
        VTLTreeNode* node(const VTLIndexPath& path) const { return tree()->nodeAtIndexPath(path); }
        VTLModelObjectPtr object(const VTLIndexPath& path) const
        {
            VTLTreeNode* found = node(path);
            return found ? found->representedObject() : nullptr;
        }
        QPoint centreOf(const VTLIndexPath& path) const { return view()->visualRect(view()->indexForNode(node(path))).center(); }
        void click(const VTLIndexPath& path, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
        {
            const QPoint point = centreOf(path);
            ASSERT_FALSE(point.isNull() && !view()->visualRect(view()->indexForNode(node(path))).isValid());
            QTest::mouseClick(view()->viewport(), Qt::LeftButton, modifiers, point);
        }
        QList<VTLIndexPath> selection() const { return tree()->selectionIndexPaths(); }
        // A drag from elsewhere (no QDrag, so no source) entering the list and dropped on the row
        // at the path (at its upper edge: between rows); whether the list took the drop.
        bool sendDrop(const VTLIndexPath& rowPath, const VTLPasteboard& pasteboard, bool upperEdge = false,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
        {
            std::unique_ptr<QMimeData> data(pasteboard.mimeDataForDrag());
            const QRect rect = view()->visualRect(view()->indexForNode(node(rowPath)));
            const QPoint point(rect.center().x(), upperEdge ? rect.top() + 1 : rect.center().y());
            const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction | Qt::LinkAction;
            QDragEnterEvent enter(point, offered, data.get(), Qt::LeftButton, modifiers);
            QCoreApplication::sendEvent(view()->viewport(), &enter);
            QDropEvent drop(point, offered, data.get(), Qt::LeftButton, modifiers);
            QCoreApplication::sendEvent(view()->viewport(), &drop);
            return drop.isAccepted();
        }
        // The children of the node at the path, by identifier.
        QStringList childIdentifiers(const VTLIndexPath& path) const
        {
            QStringList ids;
            if (VTLTreeNode* parent = path.isEmpty() ? tree()->arrangedObjects() : node(path))
                for (VTLTreeNode* child : parent->childNodes())
                    ids << child->representedObject()->identifier();
            return ids;
        }
        bool show()
        {
            window.show();
            return QTest::qWaitForWindowExposed(&window);
        }
        // Chooses a context menu item on the row at the path.
        void contextCommand(const VTLIndexPath& path, qint64 tag) const
        {
            view()->setClickedIndex(view()->indexForNode(node(path)));
            triggerTag(list()->defaultContextMenu(), tag);
            view()->setClickedIndex({});
        }
        static void triggerTag(QMenu* menu, qint64 tag)
        {
            for (QAction* action : menu->actions()) {
                if (action->menu())
                    triggerTag(action->menu(), tag);
                if (auto* item = qobject_cast<VTLMenuItem*>(action); item && item->tag() == tag) {
                    VTLCommandRouter::shared()->validateBoundAction(item);
                    if (item->isEnabled())
                        item->trigger();
                    return;
                }
            }
        }
        static bool isEnabled(QMenu* menu, qint64 tag)
        {
            for (QAction* action : menu->actions())
                if (auto* item = qobject_cast<VTLMenuItem*>(action); item && item->tag() == tag) {
                    VTLCommandRouter::shared()->validateBoundAction(item);
                    return item->isEnabled();
                }
            return false;
        }
    };

    void SetUp() override
    {
        PageEditorFixture::SetUp();
        VTLContentSetPageThumbnailRendererLookup([this](const VTLModelDocumentContextPtr&) -> VTLContentPageThumbnailRenderer* {
            return &renderer;
        });
    }
    void TearDown() override
    {
        windows.clear();
        VTLContentSetPageThumbnailRendererLookup({});
        PageEditorFixture::TearDown();
    }
    VTLMagazineDocumentPtr newProject()
    {
        return std::dynamic_pointer_cast<VTLMagazineDocument>(documents.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    }
    Window& newWindow(VTLMagazineDocumentPtr project = nullptr)
    {
        windows.push_back(std::make_unique<Window>(project ? project : newProject()));
        return *windows.back();
    }
    // Lets the deferred selection and blocks of the binding run.
    static void settle()
    {
        endEventLoopIteration();
        endEventLoopIteration();
    }

    StubThumbnailRenderer renderer;
    std::vector<std::unique_ptr<Window>> windows;
};

// The new project: ressorts [R0: article A0 with pages P0, P1], [R1].
TEST_F(SourceListTest, FirstOpeningExpandsEverythingAndSelectsTheFirstRessortOneTurnLater)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.list());
    EXPECT_TRUE(w.controller->sourceListHostView()->isAncestorOf(w.view()));
    // Nothing selected before the turn; then the first ressort, shown by the window.
    EXPECT_TRUE(w.selection().isEmpty());
    ASSERT_TRUE(w.show());
    settle();
    EXPECT_EQ(w.selection(), (QList<VTLIndexPath>{{0}}));
    EXPECT_EQ(w.controller->selectedStructureModel(), w.object({0}));
    EXPECT_TRUE(w.object({0})->isKindOf(VTLRessort::staticClass()));
    for (const VTLIndexPath& path : {VTLIndexPath{0}, VTLIndexPath{0, 0}})
        EXPECT_TRUE(w.view()->isItemExpanded(w.node(path)));
    // Pages are numbered by their place, rows are 78 and 25 points high.
    EXPECT_EQ(w.view()->visualRect(w.view()->indexForNode(w.node({0, 0, 1}))).height(), 78);
    EXPECT_EQ(w.view()->visualRect(w.view()->indexForNode(w.node({0, 0}))).height(), 25);
    EXPECT_TRUE(w.list()->shouldEditNode(w.node({0, 0})));
    EXPECT_TRUE(w.list()->shouldEditNode(w.node({0})));
    EXPECT_FALSE(w.list()->shouldEditNode(w.node({0, 0, 0})));
}

TEST_F(SourceListTest, SavedStateRestoresNestedExpansionAndSelectionAndIgnoresWhatIsGone)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    const QString ressort = w.object({0})->identifier();
    const QString article = w.object({0, 0})->identifier();
    const QString page = w.object({0, 0, 1})->identifier();
    // Everything collapsed; the saved state names the nested article, its ressort and a lost object.
    w.view()->collapseAll();
    const auto state = [&](const QStringList& expanded, const QStringList& selected) {
        return QJsonDocument(QJsonObject{{kVTLMagazineSourceListExpandedRowIdentifiersKey, QJsonArray::fromStringList(expanded)},
                                         {kVTLMagazineSourceListSelectedRowIdentifiersKey, QJsonArray::fromStringList(selected)}})
            .toJson();
    };
    w.list()->configureWithUserData(state({article, QStringLiteral("gone"), ressort}, {QStringLiteral("gone"), page}));
    EXPECT_TRUE(w.view()->isItemExpanded(w.node({0})));
    EXPECT_TRUE(w.view()->isItemExpanded(w.node({0, 0})));
    settle();
    EXPECT_EQ(w.selection(), (QList<VTLIndexPath>{{0, 0, 1}}));

    // What the list provides reads back the same.
    const QJsonObject provided = QJsonDocument::fromJson(w.list()->provideProjectUserDataForKey(kVTLMagazineSourceListUserDataIdentifier)).object();
    EXPECT_EQ(provided.value(kVTLMagazineSourceListExpandedRowIdentifiersKey).toArray(), (QJsonArray{ressort, article}));
    EXPECT_EQ(provided.value(kVTLMagazineSourceListSelectedRowIdentifiersKey).toArray(), QJsonArray{page});
    EXPECT_TRUE(w.list()->provideProjectUserDataForKey(QStringLiteral("other.json")).isNull());

    // Damaged state changes nothing.
    w.view()->collapseAll();
    for (const QByteArray& damaged : {QByteArray("{not json"), QByteArray("[1,2]"), QByteArray("{\"expandedRowIdentifiers\": 5}")})
        w.list()->configureWithUserData(damaged);
    settle();
    EXPECT_FALSE(w.view()->isItemExpanded(w.node({0})));
    EXPECT_EQ(w.selection(), (QList<VTLIndexPath>{{0, 0, 1}}));
}

TEST_F(SourceListTest, ShiftClickKeepsToTheAnchorsClassAndCodeSelectionsReachTheWindowWithNil)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    // Rows: R0, A0, P0, P1, R1. From P1 up to R0 only the pages stay.
    w.click({0, 0, 1});
    EXPECT_EQ(w.controller->selectedStructureModel(), w.object({0, 0, 1}));
    w.click({0}, Qt::ShiftModifier);
    EXPECT_EQ(w.selection(), (QList<VTLIndexPath>{{0, 0, 0}, {0, 0, 1}}));
    EXPECT_EQ(w.list()->firstSelectedObject(), w.object({0, 0, 1}));
    EXPECT_EQ(w.controller->selectedStructureModel(), w.object({0, 0, 1}));

    // The window asking for a model already among the selected keeps the selection.
    w.list()->ensureSelectedObjectRepresentsModel(w.object({0, 0, 0}));
    EXPECT_EQ(w.selection().size(), 2);

    // Several rows selected in code reach the window with no model; one row with that row.
    w.list()->selectDocumentStructureModels({w.object({0}), w.object({1})});
    EXPECT_EQ(w.selection(), (QList<VTLIndexPath>{{0}, {1}}));
    EXPECT_FALSE(w.controller->selectedStructureModel());
    w.click({1});
    EXPECT_EQ(w.controller->selectedStructureModel(), w.object({1}));
}

// Where the add commands put the new object, by what is selected.
TEST_F(SourceListTest, PlacementTableOfTheAddCommands)
{
    struct Case
    {
        const char* name;
        VTLIndexPath selected;  // empty: nothing selected
        qint64 tag;
        VTLIndexPath expected;  // the new object's place, empty: refused
        const char* expectedClass;
    };
    const Case cases[] = {
        {"ressort, nothing selected", {}, kVTLMagazineSourceListAddRessortTag, {0}, "VTLRessort"},
        {"ressort after a ressort", {0}, kVTLMagazineSourceListAddRessortTag, {1}, "VTLRessort"},
        {"article into a ressort", {0}, kVTLMagazineSourceListAddArticleTag, {0, 1}, "VTLArticle"},
        {"article after an article", {0, 0}, kVTLMagazineSourceListAddArticleTag, {0, 1}, "VTLArticle"},
        {"article under a page", {0, 0, 0}, kVTLMagazineSourceListAddArticleTag, {0, 0, 0, 0}, "VTLArticle"},
        {"page into an article", {0, 0}, kVTLMagazineSourceListAddPageTag, {0, 0, 2}, "VTLPage"},
        {"page after a page", {0, 0, 0}, kVTLMagazineSourceListAddPageTag, {0, 0, 1}, "VTLPage"},
        {"page on a ressort", {0}, kVTLMagazineSourceListAddPageTag, {}, ""},
        {"subarticle on an article", {0, 0}, kVTLMagazineSourceListAddSubarticleTag, {}, ""},
        {"article with nothing selected", {}, kVTLMagazineSourceListAddArticleTag, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window& w = newWindow();
        settle();
        if (c.selected.isEmpty())
            w.tree()->setSelectionIndexPaths({});
        else
            w.list()->setSourceListSelectedIndexPath(c.selected);
        const int ressorts = w.tree()->arrangedObjects()->childCount();
        const bool enabled = Window::isEnabled(w.list()->additionContextMenu(), c.tag);
        EXPECT_EQ(enabled, !c.expected.isEmpty());
        Window::triggerTag(w.list()->additionContextMenu(), c.tag);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(w.tree()->arrangedObjects()->childCount(), ressorts);
            continue;
        }
        const VTLModelObjectPtr made = w.object(c.expected);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->className(), QString::fromLatin1(c.expectedClass));
        // A new article comes with one blank page of the project's type, which is selected.
        if (made->isKindOf(VTLArticle::staticClass())) {
            const auto page = std::dynamic_pointer_cast<VTLPage>(w.object(VTLIndexPath(c.expected) << 0));
            ASSERT_TRUE(page);
            EXPECT_EQ(page->width(), 1024u);
            EXPECT_EQ(w.selection(), QList<VTLIndexPath>{VTLIndexPath(c.expected) << 0});
        } else {
            EXPECT_EQ(w.selection(), QList<VTLIndexPath>{c.expected});
        }
    }
}

TEST_F(SourceListTest, SubarticleOnALandscapePage)
{
    Window& w = newWindow();
    settle();
    const auto page = std::dynamic_pointer_cast<VTLPage>(w.object({0, 0, 0}));
    w.list()->setSourceListSelectedIndexPath({0, 0, 0});
    Window::triggerTag(w.list()->additionContextMenu(), kVTLMagazineSourceListAddSubarticleTag);
    const auto article = std::dynamic_pointer_cast<VTLArticle>(w.object({0, 0, 0, 0}));
    ASSERT_TRUE(article);
    EXPECT_TRUE(article->isSubarticle());
    EXPECT_TRUE(w.object({0, 0, 0, 0, 0})->isKindOf(VTLPage::staticClass()));
    EXPECT_EQ(w.selection(), (QList<VTLIndexPath>{{0, 0, 0, 0, 0}}));
    const auto box = std::dynamic_pointer_cast<VTLContentSubarticleBox>(page->subarticleBoxWithAssociatedArticleIdentifier(article->identifier()));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->frame(), QRectF(10, 10, 256, 192));
}

TEST_F(SourceListTest, DeleteRulesAndTheSelectionAfterwards)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    // Three pages in A0.
    w.list()->setSourceListSelectedIndexPath({0, 0, 1});
    w.list()->addPage();
    const QStringList pages = w.childIdentifiers({0, 0});
    ASSERT_EQ(pages.size(), 3);

    // The context menu's Delete on an unselected row deletes that row only.
    w.click({0, 0, 0});
    w.contextCommand({0, 0, 2}, kVTLMagazineSourceListDeleteTag);
    EXPECT_EQ(w.childIdentifiers({0, 0}), pages.mid(0, 2));
    // Delete deletes the selection; the last page's deletion selects the previous one.
    w.click({0, 0, 1});
    endEventLoopIteration();
    QTest::keyClick(w.view(), Qt::Key_Delete);
    EXPECT_EQ(w.childIdentifiers({0, 0}), pages.mid(0, 1));
    EXPECT_EQ(w.selection(), (QList<VTLIndexPath>{{0, 0, 0}}));
    // The only page's deletion selects its article.
    endEventLoopIteration();
    QTest::keyClick(w.view(), Qt::Key_Backspace);
    EXPECT_TRUE(w.childIdentifiers({0, 0}).isEmpty());
    EXPECT_EQ(w.selection(), (QList<VTLIndexPath>{{0, 0}}));
    EXPECT_EQ(w.controller->selectedStructureModel(), w.object({0, 0}));
    // One undo step per deletion brings the page back.
    endEventLoopIteration();
    w.project->changeStream()->undo();
    endEventLoopIteration();
    EXPECT_EQ(w.childIdentifiers({0, 0}), pages.mid(0, 1));
}

// Ressorts are rows of the top level, whose owner no row shows: undoing their addition takes the
// row away with the model's child, undoing their deletion brings both back, and redo again.
TEST_F(SourceListTest, UndoingANewRessortOrARessortsDeletionKeepsTheRowsWithTheModel)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    const auto root = std::dynamic_pointer_cast<VTLTreeModelObject>(w.project->selectedStructureRoot());
    ASSERT_TRUE(root);
    const auto modelIdentifiers = [&] {
        QStringList ids;
        for (const VTLModelObjectPtr& child : root->children())
            ids << child->identifier();
        return ids;
    };
    const QStringList before = w.childIdentifiers({});
    ASSERT_EQ(before, modelIdentifiers());
    endEventLoopIteration();
    w.project->changeStream()->removeAllActions();

    w.list()->setSourceListSelectedIndexPath({0});
    w.list()->addRessort();
    endEventLoopIteration();
    const QStringList added = w.childIdentifiers({});
    ASSERT_EQ(added.size(), before.size() + 1);
    EXPECT_EQ(added, modelIdentifiers());

    w.project->changeStream()->undo();
    endEventLoopIteration();
    EXPECT_EQ(w.childIdentifiers({}), before);
    EXPECT_EQ(modelIdentifiers(), before);
    w.project->changeStream()->redo();
    endEventLoopIteration();
    EXPECT_EQ(w.childIdentifiers({}), added);
    EXPECT_EQ(modelIdentifiers(), added);

    // The new ressort deleted, then the deletion undone.
    QString fresh;
    for (const QString& identifier : added)
        if (!before.contains(identifier))
            fresh = identifier;
    ASSERT_FALSE(fresh.isEmpty());
    w.list()->deleteObject(w.object({int(added.indexOf(fresh))}));
    endEventLoopIteration();
    EXPECT_EQ(w.childIdentifiers({}), before);
    EXPECT_EQ(modelIdentifiers(), before);
    w.project->changeStream()->undo();
    endEventLoopIteration();
    EXPECT_EQ(w.childIdentifiers({}), added);
    EXPECT_EQ(modelIdentifiers(), added);
}

// Renaming a row in its editor is one undo step of the project; the row shows the title it has
// after undo, redo and a change made elsewhere (the window's pixels, not just the model's value).
TEST_F(SourceListTest, RenamingARowIsOneUndoStepAndUndoRedrawsTheRow)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    w.project->changeStream()->removeAllActions();
    const auto rowPicture = [&w](const VTLIndexPath& path) {
        // The window's own backing store: only what was painted into it shows.
        QApplication::processEvents();
        const QRect rect = w.view()->visualRect(w.view()->indexForNode(w.node(path)));
        const QPoint topLeft = w.view()->viewport()->mapTo(&w.window, rect.topLeft());
        return w.window.windowHandle()->screen()->grabWindow(w.window.winId(), topLeft.x(), topLeft.y(), rect.width(),
                                                              rect.height()).toImage();
    };
    for (const VTLIndexPath& path : {VTLIndexPath{0, 0}, VTLIndexPath{1}}) {
        SCOPED_TRACE(path.size());
        const auto structure = std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(w.object(path));
        ASSERT_TRUE(structure);
        const QString before = structure->title();
        w.click(path);
        const QImage shownBefore = rowPicture(path);
        const int steps = w.project->changeStream()->undoCount();

        QTest::keyClick(w.view(), Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->text(), before);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("Renamed Row"));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();  // the delegate commits one turn later
        EXPECT_EQ(structure->title(), QStringLiteral("Renamed Row"));
        endEventLoopIteration();
        ASSERT_EQ(w.project->changeStream()->undoCount(), steps + 1);
        EXPECT_EQ(w.project->changeStream()->undoActionName(), QStringLiteral("Rename"));
        const QImage shownRenamed = rowPicture(path);
        EXPECT_NE(shownRenamed, shownBefore);

        w.project->changeStream()->undo();
        endEventLoopIteration();
        EXPECT_EQ(structure->title(), before);
        EXPECT_EQ(rowPicture(path), shownBefore);
        w.project->changeStream()->redo();
        endEventLoopIteration();
        EXPECT_EQ(structure->title(), QStringLiteral("Renamed Row"));
        EXPECT_EQ(rowPicture(path), shownRenamed);
        // A title set elsewhere (as the inspector sets it) is shown as well.
        structure->setTitle(before);
        EXPECT_EQ(rowPicture(path), shownBefore);
    }
    // Confirming the title unchanged records nothing.
    const int steps = w.project->changeStream()->undoCount();
    w.click({1});
    QTest::keyClick(w.view(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    endEventLoopIteration();
    EXPECT_EQ(w.project->changeStream()->undoCount(), steps);
}

TEST_F(SourceListTest, CopyAndPasteBetweenTwoProjectsKeepsOrderAndExpandedState)
{
    Window& source = newWindow();
    Window& target = newWindow();
    settle();
    // Two pages copied from the first project go after the selected page of the second, in order.
    source.list()->setSourceListSelectedIndexPaths({{0, 0, 0}, {0, 0, 1}});
    const QStringList copiedIds = source.childIdentifiers({0, 0});
    source.list()->copy();
    target.list()->setSourceListSelectedIndexPath({0, 0, 0});
    EXPECT_TRUE(Window::isEnabled(target.list()->defaultContextMenu(), kVTLMagazineSourceListPasteTag));
    target.contextCommand({0, 0, 0}, kVTLMagazineSourceListPasteTag);
    settle();
    ASSERT_EQ(target.tree()->nodeAtIndexPath({0, 0})->childCount(), 4);
    EXPECT_EQ(target.selection(), (QList<VTLIndexPath>{{0, 0, 1}, {0, 0, 2}}));
    // New objects of the target project, in the copied order (the "Hello!" page first).
    const auto firstCopy = std::dynamic_pointer_cast<VTLPage>(target.object({0, 0, 1}));
    ASSERT_TRUE(firstCopy);
    EXPECT_FALSE(copiedIds.contains(firstCopy->identifier()));
    EXPECT_EQ(firstCopy->document(), VTLModelDocumentContextPtr(target.project));
    EXPECT_TRUE(firstCopy->hasTextBoxes());

    // A ressort copied expanded comes back expanded, one copied collapsed comes back collapsed.
    source.view()->setItemExpanded(source.node({0}), true);
    source.view()->setItemExpanded(source.node({1}), false);
    source.list()->setSourceListSelectedIndexPaths({{0}, {1}});
    source.list()->copy();
    target.list()->setSourceListSelectedIndexPath({1});
    target.list()->pasteFromContextMenu();
    settle();
    ASSERT_EQ(target.tree()->arrangedObjects()->childCount(), 4);
    EXPECT_EQ(target.selection(), (QList<VTLIndexPath>{{2}, {3}}));
    EXPECT_TRUE(target.view()->isItemExpanded(target.node({2})));
    EXPECT_TRUE(target.view()->isItemExpanded(target.node({2, 0})));
    EXPECT_FALSE(target.view()->isItemExpanded(target.node({3})));
    // A page cannot be pasted onto a ressort.
    source.list()->setSourceListSelectedIndexPath({0, 0, 0});
    source.list()->copy();
    target.list()->setSourceListSelectedIndexPath({1});
    EXPECT_FALSE(Window::isEnabled(target.list()->defaultContextMenu(), kVTLMagazineSourceListPasteTag));
}

// Three pages of one article with one box each, chained a -> b -> c across the pages.
class SourceListChainTest : public SourceListTest
{
protected:
    void SetUp() override
    {
        SourceListTest::SetUp();
        w = &newWindow();
        settle();
        VTLPage::setContentElementsManagerCacheEnabled(true, w->project);
        w->list()->setSourceListSelectedIndexPath({0, 0, 1});
        w->list()->addPage();
        for (int i = 0; i < 3; ++i) {
            pages[i] = std::dynamic_pointer_cast<VTLPage>(w->object({0, 0, i}));
            ASSERT_TRUE(pages[i]);
            boxes[i] = VTLModelObject::create<VTLContentTextBox>();
            pages[i]->addContentElement(boxes[i]);
        }
        boxes[0]->setValue(kVTLInspectorTextThreadingToNextPageKey, true);
        boxes[1]->setValue(kVTLInspectorTextThreadingToPreviousPageKey, true);
        boxes[1]->setValue(kVTLInspectorTextThreadingToNextPageKey, true);
        boxes[2]->setValue(kVTLInspectorTextThreadingToPreviousPageKey, true);
        endEventLoopIteration();
        w->project->changeStream()->removeAllActions();
        ASSERT_EQ(chainFrom(boxes[0]), ids({0, 1, 2}));
    }
    void TearDown() override
    {
        VTLPage::setContentElementsManagerCacheEnabled(false, w->project);
        SourceListTest::TearDown();
    }
    static QStringList chainFrom(const VTLContentTextBox::Ptr& box)
    {
        QStringList found;
        box->iterateOverEntireTextBoxChainWithBlock(
            [&](const VTLContentTextBox::Ptr& b, const std::shared_ptr<VTLPage>&, bool&) { found << b->identifier(); });
        return found;
    }
    QStringList ids(const QList<int>& which) const
    {
        QStringList found;
        for (int i : which)
            found << boxes[i]->identifier();
        return found;
    }

    Window* w = nullptr;
    VTLPage::Ptr pages[3];
    VTLContentTextBox::Ptr boxes[3];
};

TEST_F(SourceListChainTest, DeletingTheMiddlePageLeavesATwoPageChainAndOneUndoRestoresAllThree)
{
    w->list()->deleteObject(pages[1]);
    EXPECT_EQ(w->childIdentifiers({0, 0}), (QStringList{pages[0]->identifier(), pages[2]->identifier()}));
    EXPECT_EQ(chainFrom(boxes[0]), ids({0, 2}));
    EXPECT_EQ(chainFrom(boxes[2]), ids({0, 2}));
    endEventLoopIteration();
    EXPECT_EQ(w->project->changeStream()->undoCount(), 1);
    // The removed page is let go, as the window does: undo brings back a page of its own.
    const QStringList pageIds{pages[0]->identifier(), pages[1]->identifier(), pages[2]->identifier()};
    const QStringList all = ids({0, 1, 2});
    pages[1].reset();
    boxes[1].reset();
    w->project->changeStream()->undo();
    endEventLoopIteration();
    ASSERT_EQ(w->childIdentifiers({0, 0}), pageIds);
    const auto restored = std::dynamic_pointer_cast<VTLPage>(w->object({0, 0, 1}));
    const auto manager = restored->acquireContentElementsManager();
    const auto middle = std::dynamic_pointer_cast<VTLContentTextBox>(manager->childForIdentifier(all.at(1)));
    restored->unrefContentElementsManager();
    ASSERT_TRUE(middle);
    // Both links of the middle box are back, and the chain runs through it again.
    ASSERT_TRUE(middle->predecessorPath() && middle->successorPath());
    EXPECT_EQ(middle->predecessorPath()->modelIdentifier(), all.at(0));
    EXPECT_EQ(middle->successorPath()->modelIdentifier(), all.at(2));
    // Walks find the restored page's own elements (not those the deleted page left in the
    // project's elements cache): the chain is whole from either end and from the middle box.
    for (const VTLContentTextBox::Ptr& start : {boxes[0], boxes[2], middle})
        EXPECT_EQ(chainFrom(start).join(QLatin1Char(' ')), all.join(QLatin1Char(' ')));
}

TEST_F(SourceListChainTest, DeletingAnArticleCutsTheChainsLeavingIt)
{
    // The last page's box continues in a box of another article's page.
    w->list()->setSourceListSelectedIndexPath({0, 0});
    w->list()->addArticle();
    const auto other = std::dynamic_pointer_cast<VTLPage>(w->object({0, 1, 0}));
    ASSERT_TRUE(other);
    auto outside = VTLModelObject::create<VTLContentTextBox>();
    other->addContentElement(outside);
    outside->connectToPrecedingTextBox(boxes[2]);
    ASSERT_EQ(chainFrom(outside), ids({0, 1, 2}) << outside->identifier());
    endEventLoopIteration();
    w->project->changeStream()->removeAllActions();

    w->list()->deleteObject(w->object({0, 0}));
    EXPECT_EQ(chainFrom(outside), QStringList{outside->identifier()});
    EXPECT_FALSE(outside->predecessorPath());
    endEventLoopIteration();
    w->project->changeStream()->undo();
    endEventLoopIteration();
    ASSERT_TRUE(outside->predecessorPath());
    EXPECT_EQ(outside->predecessorPath()->modelIdentifier(), boxes[2]->identifier());
}

TEST_F(SourceListChainTest, MovingTwoPagesToAnotherArticleKeepsOrderSelectsBothAndRethreadsBothPlaces)
{
    // Article B (with one page) after A; pages 1 and 2 of A dragged to B's end by a drop on the view.
    w->list()->setSourceListSelectedIndexPath({0, 0});
    w->list()->addArticle();
    ASSERT_TRUE(w->show());
    w->view()->expandAll();
    w->list()->setSourceListSelectedIndexPaths({{0, 0, 1}, {0, 0, 2}});
    const VTLPasteboardPtr drag = VTLPasteboard::dragPasteboard();
    ASSERT_TRUE(w->list()->outlineViewWriteItems(w->view()->selectedItems(), drag.get()));
    std::unique_ptr<QMimeData> data(drag->mimeDataForDrag());
    // Onto article B's row: the pages go last in it.
    const QPoint onB = w->centreOf({0, 1});
    QDragMoveEvent move(onB, Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    move.setDropAction(Qt::MoveAction);
    // The drag started in this view.
    QDropEvent drop(onB, Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(w->list()->outlineViewValidateDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, w->view()), w->node({0, 1}), -1), Qt::MoveAction);
    ASSERT_TRUE(w->list()->outlineViewAcceptDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, w->view()), w->node({0, 1}), -1));

    EXPECT_EQ(w->childIdentifiers({0, 0}), QStringList{pages[0]->identifier()});
    const QStringList inB = w->childIdentifiers({0, 1});
    ASSERT_EQ(inB.size(), 3);
    EXPECT_EQ(inB.mid(1), (QStringList{pages[1]->identifier(), pages[2]->identifier()}));
    EXPECT_EQ(w->selection(), (QList<VTLIndexPath>{{0, 1, 1}, {0, 1, 2}}));
    // A keeps no link to the moved pages; the moved pages keep theirs to each other.
    EXPECT_EQ(chainFrom(boxes[0]), ids({0}));
    EXPECT_EQ(chainFrom(boxes[1]), ids({1, 2}));
    endEventLoopIteration();
    w->project->changeStream()->undo();
    endEventLoopIteration();
    EXPECT_EQ(w->childIdentifiers({0, 0}).size(), 3);
}

// Undo and redo of a page moved within its article leave exactly the moved page's row selected
// and highlighted, in the tree's selection and in the view's.
TEST_F(SourceListTest, UndoAndRedoOfAPageMoveSelectTheMovedPageOnly)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    w.view()->expandAll();
    w.list()->setSourceListSelectedIndexPath({0, 0, 1});
    w.list()->addPage();
    const QStringList pages = w.childIdentifiers({0, 0});
    ASSERT_EQ(pages.size(), 3);
    endEventLoopIteration();
    w.project->changeStream()->removeAllActions();

    // The first page dragged below the last one.
    w.list()->setSourceListSelectedIndexPath({0, 0, 0});
    const VTLPasteboardPtr drag = VTLPasteboard::dragPasteboard();
    ASSERT_TRUE(w.list()->outlineViewWriteItems(w.view()->selectedItems(), drag.get()));
    ASSERT_TRUE(w.list()->outlineViewAcceptDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, w.view()), w.node({0, 0}), 3));
    ASSERT_EQ(w.childIdentifiers({0, 0}), (QStringList{pages[1], pages[2], pages[0]}));
    endEventLoopIteration();
    const auto expectOnlySelected = [&](const VTLIndexPath& path, const char* when) {
        SCOPED_TRACE(when);
        settle();
        EXPECT_EQ(w.selection(), QList<VTLIndexPath>{path});
        const QModelIndexList rows = w.view()->selectionModel()->selectedRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(w.view()->nodeForIndex(rows.first()), w.node(path));
        EXPECT_EQ(w.object(path)->identifier(), pages[0]);
        EXPECT_EQ(w.view()->currentIndex(), rows.first());
    };
    expectOnlySelected({0, 0, 2}, "after the move");
    w.project->changeStream()->undo();
    ASSERT_EQ(w.childIdentifiers({0, 0}), pages);
    expectOnlySelected({0, 0, 0}, "after undo");
    w.project->changeStream()->redo();
    ASSERT_EQ(w.childIdentifiers({0, 0}), (QStringList{pages[1], pages[2], pages[0]}));
    expectOnlySelected({0, 0, 2}, "after redo");
}

TEST_F(SourceListTest, DropsByRealEventsMoveWithinAnArticleCopyWithCtrlAndRefuseIntoThemselves)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    w.view()->expandAll();
    const QStringList pages = w.childIdentifiers({0, 0});
    auto dropAt = [&](const VTLIndexPath& rowPath, bool upperEdge, Qt::KeyboardModifiers modifiers, const VTLIndexPath& dragged) {
        w.list()->setSourceListSelectedIndexPath(dragged);
        const VTLPasteboardPtr drag = VTLPasteboard::dragPasteboard();
        EXPECT_TRUE(w.list()->outlineViewWriteItems(w.view()->selectedItems(), drag.get()));
        return w.sendDrop(rowPath, *drag, upperEdge, modifiers);
    };
    // The events come from the view itself only when the view started the drag; without a QDrag
    // they arrive from elsewhere and copy. Moves are checked through the delegate calls above.
    EXPECT_TRUE(dropAt({0, 0, 0}, true, Qt::ControlModifier, {0, 0, 1}));
    EXPECT_EQ(w.tree()->nodeAtIndexPath({0, 0})->childCount(), 3);
    EXPECT_EQ(w.childIdentifiers({0, 0}).mid(1), pages);
    EXPECT_EQ(w.selection(), (QList<VTLIndexPath>{{0, 0, 0}}));

    // A ressort cannot go into its own article.
    w.list()->setSourceListSelectedIndexPath({0});
    const VTLPasteboardPtr drag = VTLPasteboard::dragPasteboard();
    ASSERT_TRUE(w.list()->outlineViewWriteItems(w.view()->selectedItems(), drag.get()));
    EXPECT_EQ(w.list()->outlineViewValidateDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, w.view()), w.node({0, 0}), -1), Qt::IgnoreAction);
    // A page dropped onto its own article goes first in it.
    w.list()->setSourceListSelectedIndexPath({0, 0, 2});
    ASSERT_TRUE(w.list()->outlineViewWriteItems(w.view()->selectedItems(), drag.get()));
    const QString moved = w.object({0, 0, 2})->identifier();
    ASSERT_EQ(w.list()->outlineViewValidateDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, w.view()), w.node({0, 0}), -1), Qt::MoveAction);
    ASSERT_TRUE(w.list()->outlineViewAcceptDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, w.view()), w.node({0, 0}), -1));
    EXPECT_EQ(w.childIdentifiers({0, 0}).first(), moved);
    EXPECT_EQ(w.childIdentifiers({0, 0}).size(), 3);
    // The last page dropped right after itself stays.
    const QStringList before = w.childIdentifiers({0, 0});
    w.list()->setSourceListSelectedIndexPath({0, 0, 2});
    ASSERT_TRUE(w.list()->outlineViewWriteItems(w.view()->selectedItems(), drag.get()));
    ASSERT_TRUE(w.list()->outlineViewAcceptDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, w.view()), w.node({0, 0}), 3));
    EXPECT_EQ(w.childIdentifiers({0, 0}), before);
}

// What the templates and the asset library would answer, as the test sets it up; registered for
// the fixture's lifetime.
class FakeDropServices : public VTLMagazineSourceListDropServices
{
public:
    struct Folder
    {
        QString name;
        bool isTemplateFolder = true;
        int pages = 0;
    };
    explicit FakeDropServices(std::function<VTLModelObjectPtr()> makePage) : m_makePage(std::move(makePage))
    {
        VTLMagazineSourceListSetDropServices(this);
    }
    ~FakeDropServices() override { VTLMagazineSourceListSetDropServices(nullptr); }

    QList<VTLModelObjectPtr> pagesFromTemplatesOnPasteboard(const VTLPasteboard* pasteboard, const std::shared_ptr<VTLDocument>&) override
    {
        return pasteboard && pasteboard->hasType(kVTLPasteboardTemplatesPBoardType) ? makePages(templatePages) : QList<VTLModelObjectPtr>();
    }
    QList<TemplateFolder> templateFoldersOnPasteboard(const VTLPasteboard* pasteboard, const std::shared_ptr<VTLDocument>&,
                                                      bool withPages) override
    {
        QList<TemplateFolder> answer;
        if (pasteboard && pasteboard->hasType(kVTLPasteboardTemplateHierarchyItemsPBoardType))
            for (const Folder& folder : folders)
                answer.push_back({folder.name, folder.isTemplateFolder, withPages ? makePages(folder.pages) : QList<VTLModelObjectPtr>()});
        return answer;
    }
    QList<QStringList> assetFolderIdentifiersOnPasteboard(const VTLPasteboard* pasteboard) override
    {
        return pasteboard && pasteboard->hasType(kVTLPasteboardAssetHierarchyItemsPBoardType) ? assetFolders : QList<QStringList>();
    }
    QList<VTLModelObjectPtr> assetsOfFoldersOnPasteboard(const VTLPasteboard*, const std::shared_ptr<VTLDocument>& document) override
    {
        assetsAskedFor << document;
        return {};
    }

    int templatePages = 0;
    QList<Folder> folders;
    QList<QStringList> assetFolders;
    QList<VTLModelObjectPtr> made;  // the pages made, in order
    QList<std::shared_ptr<VTLDocument>> assetsAskedFor;

private:
    QList<VTLModelObjectPtr> makePages(int count)
    {
        QList<VTLModelObjectPtr> pages;
        for (int i = 0; i < count; ++i) {
            pages << m_makePage();
            made << pages.last();
        }
        return pages;
    }
    std::function<VTLModelObjectPtr()> m_makePage;
};

VTLPasteboardPtr dropPasteboardOfType(const QString& type)
{
    const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    pasteboard->declareTypes({type});
    pasteboard->setData(QByteArray("{}"), type);
    return pasteboard;
}

// Rows: R0 (A0: P0, P1), R1.
TEST_F(SourceListTest, TemplateFolderAndAssetFolderDropsGoThroughTheDropServices)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    FakeDropServices services([&] { return VTLModelObjectPtr(w.list()->createBlankPage()); });
    services.folders = {{QStringLiteral("Cover stories"), true, 2}};

    // A template folder dropped on a ressort becomes an article named after it, holding the
    // folder's pages in order, last in the ressort, expanded and selected.
    ASSERT_TRUE(w.sendDrop({1}, *dropPasteboardOfType(kVTLPasteboardTemplateHierarchyItemsPBoardType)));
    settle();
    const auto article = std::dynamic_pointer_cast<VTLArticle>(w.object({1, 0}));
    ASSERT_TRUE(article);
    EXPECT_EQ(article->title(), QStringLiteral("Cover stories"));
    ASSERT_EQ(services.made.size(), 2);
    ASSERT_EQ(w.node({1, 0})->childCount(), 2);
    EXPECT_EQ(w.object({1, 0, 0}), services.made.at(0));
    EXPECT_EQ(w.object({1, 0, 1}), services.made.at(1));
    EXPECT_TRUE(w.view()->isItemExpanded(w.node({1, 0})));
    EXPECT_EQ(w.selection(), (QList<VTLIndexPath>{{1, 0}}));

    // A template page dropped between two pages goes between them and is selected.
    services.templatePages = 1;
    ASSERT_TRUE(w.sendDrop({0, 0, 1}, *dropPasteboardOfType(kVTLPasteboardTemplatesPBoardType), true));
    settle();
    EXPECT_EQ(w.node({0, 0})->childCount(), 3);
    EXPECT_EQ(w.object({0, 0, 1}), services.made.last());
    EXPECT_EQ(w.selection(), (QList<VTLIndexPath>{{0, 0, 1}}));

    // Asset folders dropped on a page go to the page's article, which is given their assets.
    services.assetFolders = {{QStringLiteral("asset-1")}};
    const VTLPasteboardPtr assets = dropPasteboardOfType(kVTLPasteboardAssetHierarchyItemsPBoardType);
    EXPECT_EQ(w.list()->outlineViewValidateDrop(VTLPasteboardBasedDraggingContext(assets, nullptr), w.node({0, 0, 1}), -1),
              Qt::LinkAction);
    EXPECT_EQ(w.list()->retargetedDrop(), std::make_pair(w.node({0, 0}), -1));
    EXPECT_TRUE(w.sendDrop({0, 0, 1}, *assets));
    EXPECT_EQ(services.assetsAskedFor, QList<std::shared_ptr<VTLDocument>>{w.project});
}

TEST_F(SourceListTest, DropsTheServicesCannotServeAreRefusedAndChangeNothing)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    FakeDropServices services([&] { return VTLModelObjectPtr(w.list()->createBlankPage()); });
    services.templatePages = 1;
    struct Case
    {
        const char* name;
        QString type;
        VTLIndexPath row;
        std::function<void()> answers;
    };
    const Case cases[] = {
        {"template pages on a ressort", kVTLPasteboardTemplatesPBoardType, {0}, [] {}},
        {"a folder that is not a template folder", kVTLPasteboardTemplateHierarchyItemsPBoardType, {1},
         [&] { services.folders = {{QStringLiteral("Misc"), false, 1}}; }},
        {"asset folders that stand for nothing", kVTLPasteboardAssetHierarchyItemsPBoardType, {0, 0},
         [&] { services.assetFolders = {QStringList()}; }},
        {"asset folders outside any article", kVTLPasteboardAssetHierarchyItemsPBoardType, {1},
         [&] { services.assetFolders = {{QStringLiteral("asset-1")}}; }},
    };
    const QByteArray before = w.list()->provideProjectUserDataForKey(kVTLMagazineSourceListUserDataIdentifier);
    const QStringList ressorts = w.childIdentifiers({});
    const QStringList pages = w.childIdentifiers({0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.answers();
        EXPECT_FALSE(w.sendDrop(c.row, *dropPasteboardOfType(c.type)));
        settle();
        EXPECT_EQ(w.childIdentifiers({}), ressorts);
        EXPECT_EQ(w.childIdentifiers({0, 0}), pages);
        EXPECT_TRUE(w.childIdentifiers({1}).isEmpty());
        EXPECT_TRUE(services.assetsAskedFor.isEmpty());
    }
    // Without registered services, even a drop they would serve is refused.
    VTLMagazineSourceListSetDropServices(nullptr);
    services.folders = {{QStringLiteral("Cover stories"), true, 1}};
    EXPECT_FALSE(w.sendDrop({1}, *dropPasteboardOfType(kVTLPasteboardTemplateHierarchyItemsPBoardType)));
    EXPECT_TRUE(w.childIdentifiers({1}).isEmpty());
    EXPECT_EQ(w.list()->provideProjectUserDataForKey(kVTLMagazineSourceListUserDataIdentifier), before);
}

// Answers the renderer's requests as they come until the list asks for nothing more; the
// identifiers the list asked for, in order. The list never has more than one rendering open
// (subarticle boxes ask the same renderer for their previews on their own).
QStringList answerThumbnailsUntilQuiet(StubThumbnailRenderer& renderer, VTLMagazineSourceListViewController* list, const QColor& color)
{
    QStringList answered;
    for (int round = 0; round < 50; ++round) {
        const bool asked = VTLTest::waitUntil([&] { return !renderer.requests.empty() || !list->thumbnailWorkPending(); });
        if (!asked || renderer.requests.empty())
            break;
        int fromList = 0;
        for (const auto& request : renderer.requests)
            if (request.collation.startsWith(kVTLMagazineSourceListThumbCollationIdentifier)) {
                ++fromList;
                answered << request.identifier;
            }
        EXPECT_LE(fromList, 1);
        renderer.answerAll(color);
    }
    return answered;
}

TEST_F(SourceListTest, ThumbnailsArePerPageRenderedOneAtATimeAndStoredOnTheMainThread)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    const auto page = std::dynamic_pointer_cast<VTLPage>(w.object({0, 0, 0}));
    // The rows in view asked for their pictures, one rendering at a time, one collation per page
    // (one page's picture never answers another page's row).
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !renderer.requests.empty(); }));
    ASSERT_EQ(renderer.requests.size(), 1u);
    EXPECT_FALSE(renderer.requests.front().force);
    const QString firstCollation = renderer.requests.front().collation;
    // The blank picture until then: twice the list size of a landscape page.
    EXPECT_EQ(w.list()->thumbForIdentifier(page->identifier()).size(), QSize(208, 156));
    // Answers from a worker thread are stored on the main thread.
    const QString first = renderer.requests.front().identifier;
    renderer.answerAll(Qt::red, true);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return w.list()->thumbForIdentifier(first).pixelColor(0, 0) == QColor(Qt::red); }));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !renderer.requests.empty(); }));
    ASSERT_EQ(renderer.requests.size(), 1u);
    EXPECT_NE(renderer.requests.front().identifier, first);
    EXPECT_NE(renderer.requests.front().collation, firstCollation);
    const QStringList rest = answerThumbnailsUntilQuiet(renderer, w.list(), Qt::blue);
    EXPECT_EQ(QSet<QString>(rest.begin(), rest.end()) << first,
              (QSet<QString>{w.object({0, 0, 0})->identifier(), w.object({0, 0, 1})->identifier()}));
    // The row paints the picture it got.
    QImage shown(w.view()->viewport()->size(), QImage::Format_RGB32);
    w.view()->viewport()->render(&shown);
    const QRect row = w.view()->visualRect(w.view()->indexForNode(w.node({0, 0, 1})));
    EXPECT_EQ(shown.pixelColor(row.center() + QPoint(10, 0)), QColor(Qt::blue));
}

// An empty page's picture is white, as the list's ground is: its row still shows where the page is.
TEST_F(SourceListTest, AnEmptyPagesWhitePictureIsEdgedInItsRow)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    const auto page = std::dynamic_pointer_cast<VTLPage>(w.object({0, 0, 1}));
    ASSERT_TRUE(page);
    answerThumbnailsUntilQuiet(renderer, w.list(), Qt::white);
    ASSERT_EQ(w.list()->thumbForIdentifier(page->identifier()).pixelColor(0, 0), QColor(Qt::white));
    QImage shown(w.view()->viewport()->size(), QImage::Format_RGB32);
    w.view()->viewport()->render(&shown);
    const QRect row = w.view()->visualRect(w.view()->indexForNode(w.node({0, 0, 1})));
    // Across the row's middle, right of its number: the ground, then the page's edges.
    const int y = row.center().y();
    const QRgb ground = shown.pixel(row.left() + 27, y);
    int edges = 0;
    for (int x = row.left() + 28; x < row.right(); ++x)
        edges += std::abs(qGray(shown.pixel(x, y)) - qGray(ground)) > 16 ? 1 : 0;
    EXPECT_GE(edges, 2);
}

TEST_F(SourceListTest, OnlyPagesWhoseRowsShowAreRendered)
{
    Window& w = newWindow();
    // Twelve pages in A0: a short list shows only the first few.
    w.list()->setSourceListSelectedIndexPath({0, 0, 1});
    for (int i = 0; i < 10; ++i)
        w.list()->addPage();
    w.window.resize(1200, 400);
    ASSERT_TRUE(w.show());
    settle();
    const QStringList pages = w.childIdentifiers({0, 0});
    ASSERT_EQ(pages.size(), 12);
    const QStringList answered = answerThumbnailsUntilQuiet(renderer, w.list(), Qt::green);
    EXPECT_FALSE(answered.isEmpty());
    EXPECT_FALSE(answered.contains(pages.last()));
    EXPECT_FALSE(w.list()->requestedThumbnailIdentifiers().contains(pages.last()));
    // Scrolled into view, the last page is rendered too.
    w.view()->scrollTo(w.view()->indexForNode(w.node({0, 0, 11})));
    EXPECT_TRUE(VTLTest::waitUntil([&] {
        renderer.answerAll(Qt::green);
        return w.list()->requestedThumbnailIdentifiers().contains(pages.last());
    }));
}

TEST_F(SourceListTest, ElementChangesRenderThePageThenThePageHoldingItsSubarticle)
{
    Window& w = newWindow();
    ASSERT_TRUE(w.show());
    settle();
    const auto page = std::dynamic_pointer_cast<VTLPage>(w.object({0, 0, 0}));
    w.list()->setSourceListSelectedIndexPath({0, 0, 0});
    w.list()->addSubarticle();
    settle();
    const auto inner = std::dynamic_pointer_cast<VTLPage>(w.object({0, 0, 0, 0, 0}));
    ASSERT_TRUE(inner);
    answerThumbnailsUntilQuiet(renderer, w.list(), Qt::blue);
    ASSERT_TRUE(renderer.requests.empty());
    VTLPostPageElementsDidChangeNotification(nullptr, VTLVariantFromObject(inner), VTLVariantFromObject(w.project), QVariant(), false);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !renderer.requests.empty(); }));
    ASSERT_EQ(renderer.requests.size(), 1u);
    EXPECT_EQ(renderer.requests.front().identifier, inner->identifier());
    EXPECT_TRUE(renderer.requests.front().force);
    renderer.answerAll(Qt::green);
    // Then the holding page (the subarticle box's own preview may ask in between).
    EXPECT_TRUE(answerThumbnailsUntilQuiet(renderer, w.list(), Qt::green).contains(page->identifier()));

    // Another project's notifications change nothing here.
    Window& other = newWindow();
    ASSERT_TRUE(other.show());
    answerThumbnailsUntilQuiet(renderer, other.list(), Qt::gray);
    answerThumbnailsUntilQuiet(renderer, w.list(), Qt::gray);
    const int before = w.list()->requestedThumbnailIdentifiers().size();
    VTLPostPageElementsDidChangeNotification(nullptr, VTLVariantFromObject(other.object({0, 0, 0})),
                                             VTLVariantFromObject(other.project), QVariant(), false);
    EXPECT_EQ(answerThumbnailsUntilQuiet(renderer, other.list(), Qt::gray), QStringList{other.object({0, 0, 0})->identifier()});
    EXPECT_EQ(w.list()->requestedThumbnailIdentifiers().size(), before);
}

TEST_F(SourceListTest, SwitchingThePageTypeShowsTheOtherTypesPages)
{
    Window& w = newWindow();
    settle();
    ASSERT_EQ(w.tree()->nodeAtIndexPath({0, 0})->childCount(), 2);
    w.project->setSelectedPageType(2);
    EXPECT_EQ(w.tree()->nodeAtIndexPath({0, 0})->childCount(), 0);
    EXPECT_TRUE(w.view()->isItemExpanded(w.node({0})));
    w.list()->setSourceListSelectedIndexPath({0, 0});
    w.list()->addPage();
    const auto portrait = std::dynamic_pointer_cast<VTLPage>(w.object({0, 0, 0}));
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->width(), 768u);
    EXPECT_EQ(w.list()->blankThumbnailForPage(*portrait).size(), QSize(118, 156));
}

} // namespace
