/*
 * Exercises a folder outline and its controller through the calls and events a user's actions
 * produce: deleting, adding, dragging, pasting, renaming and expanding rows, with two further
 * checks on the array controller. The FolderList fixture ties a tree controller, an array
 * controller, a view and a recording subclass of the outline controller to one small folder tree.
 * Tests address rows by index path, act through the command router, the view's events or the
 * controller directly, then compare the whole outline as a line of text and the selection as a
 * list of names. Index paths shift when rows come or go, so paths used after a change count in the
 * changed outline. The object registry, the general pasteboard and the command router are shared
 * between tests; what a test leaves in them stays for the next one.
 */
#include "model/VTLDocument.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLSourceListHierarchyItem.h"
#include "platform/VTLPasteboard.h"
#include "ui/VTLArrayController.h"
#include "ui/VTLMenu.h"
#include "ui/VTLPasteboardBasedDraggingContext.h"
#include "ui/VTLSourceListHierarchyItemOutlineViewController.h"
#include "ui/VTLViewAdditions.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// One type serves as both drag source and destination below, so a list reads what it or another
// FolderList wrote.
const QString kTestFolderType = QStringLiteral("vtlTestFolderPBoard");

// A folder whose represented identifiers stand for objects of a small registry, as asset folders do.
class TestFolder : public VTLSourceListHierarchyItem
{
public:
    // The function-local static builds the class declaration on the first call. Its name is the
    // string the damaged-data test writes into its JSON entries, so the two must stay equal.
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{QStringLiteral("VTLTestSourceListFolder"),
                                                                      &VTLSourceListHierarchyItem::staticClass(),
                                                                      [] { return std::make_shared<TestFolder>(); },
                                                                      {},
                                                                      {}});
        return cls;
    }
    explicit TestFolder(const VTLKeyValueClass& cls = staticClass()) : VTLSourceListHierarchyItem(cls) {}
    // Looks up each identifier in the registry in the folder's own order. Identifiers without an
    // entry are skipped, because QHash::value() would put a null pointer in the list; with no
    // match the answer is an empty list, not an empty optional.
    std::optional<QList<VTLModelObjectPtr>> representedObjects() const override
    {
        QList<VTLModelObjectPtr> objects;
        for (const QString& identifier : representedIdentifiers())
            if (registry().contains(identifier))
                objects.append(registry().value(identifier));
        return objects;
    }
    // One table for the whole process, handed out by reference so that tests can fill it. A test
    // that inserts objects has to clear it again, or later tests would see them and the objects
    // would stay alive.
    static QHash<QString, VTLModelObjectPtr>& registry()
    {
        static QHash<QString, VTLModelObjectPtr> objects;
        return objects;
    }
};

using FolderPtr = std::shared_ptr<TestFolder>;

// Roles as the fixture uses them: 0 is an ordinary folder, 1 a header, 2 a spacer, 3 an all-items
// row. Children are appended in the given order, so a child's position in the list is the last
// number of its index path.
FolderPtr folder(const QString& name, quint64 role = 0, const QList<FolderPtr>& children = {})
{
    // The result is not needed; the call makes sure the class declaration has been built before an
    // item is created.
    TestFolder::staticClass();
    auto item = VTLModelObject::create<TestFolder>();
    item->setName(name);
    item->setRole(role);
    for (const FolderPtr& child : children)
        item->appendChild(child);
    return item;
}

// The outline as text: names, children in brackets.
QString outlineText(const VTLTreeNode* node)
{
    // Only the children of the node are written, not the node itself, so the root's name does not
    // appear. For F1 the result is "F1a,F1b(F1b1)". Collapsed folders are written out too, since
    // the walk follows the tree and not the shown rows.
    QStringList parts;
    for (const VTLTreeNode* child : node->childNodes()) {
        QString part = child->representedObject()->value(QStringLiteral("name")).toString();
        // A folder that lost its last child is written without brackets, like any leaf: F1b(F1b1)
        // becomes F1b.
        if (child->childCount() > 0)
            part += QLatin1Char('(') + outlineText(child) + QLatin1Char(')');
        parts << part;
    }
    return parts.join(QLatin1Char(','));
}

// A folder list as a subclass makes it: its pasteboard type, new folders, recorded hooks.
class FolderListController : public VTLSourceListHierarchyItemOutlineViewController
{
public:
    QStringList declaredPasteboardTypesForDraggingSource() const override { return {kTestFolderType}; }
    QStringList declaredPasteboardTypesForDraggingDestination() const override { return {kTestFolderType}; }
    // Makes a fresh object on every call, so several additions in one test give separate folders
    // that share the name "New".
    VTLModelObjectPtr newItemForInsertion() override { return folder(QStringLiteral("New")); }
    // The three hooks append to one log with different prefixes, so a test can check their order
    // against each other as well as their number.
    void outlineControllerDidAddHierarchyItem(const VTLModelObjectPtr& item, const VTLIndexPath&) override
    {
        log << QStringLiteral("add ") + name(item);
    }
    void outlineControllerWillDeleteHierarchyItem(const VTLModelObjectPtr& item, const VTLIndexPath&) override
    {
        log << QStringLiteral("will ") + name(item);
    }
    void outlineControllerDidDeleteHierarchyItem(const VTLModelObjectPtr& item, const VTLIndexPath&) override
    {
        log << QStringLiteral("did ") + name(item);
    }
    // Counts first and then hands over to the base class, so the normal handling still runs while
    // a test measures how many reports one drop or paste causes.
    void handleSelectionOfItemsInOutlineView(const std::optional<ItemList>& selected) override
    {
        ++selectionReports;
        VTLSourceListHierarchyItemOutlineViewController::handleSelectionOfItemsInOutlineView(selected);
    }
    // A null answer lets the dragged folder itself be moved. With copiesOnDrop set, a new folder
    // named after the dragged one is answered and takes its place in the drop; its children are
    // not carried over.
    VTLModelObjectPtr copiedItemForInternalDropOfTreeNode(VTLTreeNode* node, VTLTreeNode*, int) override
    {
        if (!copiesOnDrop)
            return nullptr;
        return folder(name(node->representedObject()) + QStringLiteral(" copy"));
    }
    quint64 allowedNestingDepthBelowItem(VTLTreeNode* node) const override
    {
        // The limit applies only below an actual row. For a null node, the top level, the base
        // class still decides, so a flat list can be reordered.
        return flatList && node ? 0 : VTLSourceListHierarchyItemOutlineViewController::allowedNestingDepthBelowItem(node);
    }
    // Records the text for the test to compare and opens no dialog, which would wait for an
    // answer.
    void presentPasteError(const VTLError& error) override { shownErrors << error.localizedDescription(); }
    // Null until a test assigns rowMenu; the same menu object is answered for every position.
    QMenu* currentContextMenuWithEvent(const QPoint&) override { return rowMenu; }

    static QString name(const VTLModelObjectPtr& item) { return item->value(QStringLiteral("name")).toString(); }

    QStringList log;
    QStringList shownErrors;
    int selectionReports = 0;
    bool copiesOnDrop = false;
    bool flatList = false;
    QMenu* rowMenu = nullptr;
};

// The window of one project, answering its document to the views inside it.
class ProjectWindowController : public VTLCommandTarget, public VTLDocumentOwningController
{
public:
    // Claims no action, so actions sent through the router have to be answered by another target,
    // here the list controller. That is also why performAction can be empty.
    bool handlesAction(const QString&) const override { return false; }
    void performAction(const QString&, QObject*) override {}
    // The shared pointer below keeps the document alive; the caller gets a plain pointer. It is
    // null in tests that set no document.
    VTLPlatformDocument* boundDocument() const override { return document.get(); }
    std::shared_ptr<VTLMagazineDocument> document;
};

// One open folder list: All, Library header, F1 { F1a, F1b { F1b1 } }, F2, F3, spacer, Shared
// header, G1, and a second all-items row at the end.
struct FolderList
{
    FolderList()
    {
        // Top-level index paths follow from this order: All {0}, Library {1}, F1 {2}, F2 {3}, F3
        // {4}, spacer {5}, Shared {6}, G1 {7}, All2 {8}. Inside F1, F1a is {2, 0}, F1b {2, 1} and
        // F1b1 {2, 1, 0}. The tests rely on these numbers, so a row added here shifts their paths.
        owner = folder(QStringLiteral("root"), 0,
                       {folder(QStringLiteral("All"), 3), folder(QStringLiteral("Library"), 1),
                        folder(QStringLiteral("F1"), 0,
                               {folder(QStringLiteral("F1a")),
                                folder(QStringLiteral("F1b"), 0, {folder(QStringLiteral("F1b1"))})}),
                        folder(QStringLiteral("F2")), folder(QStringLiteral("F3")), folder(QStringLiteral("-"), 2),
                        folder(QStringLiteral("Shared"), 1), folder(QStringLiteral("G1")),
                        folder(QStringLiteral("All2"), 3)});
        // The root only holds the list: its children become the top-level rows.
        tree.setContentOwner(owner);
        window.resize(240, 400);
        auto* layout = new QVBoxLayout(&window);
        view = new VTLSourceListHierarchyOutlineView(&window);
        layout->addWidget(view);
        // The tree and the array controller are in place before the view is attached.
        controller.setTreeController(&tree);
        controller.setSelectedItemsArrayController(&array);
        controller.setView(view);
        // Ties the window to its controller, through which the document of a view inside the
        // window is found. With two lists open, each has its own window and so its own document.
        VTLCommandRouter::shared()->setWindowController(&window, &windowController);
        // The tests take click and drop positions from the rows' rectangles, which need a window
        // that is shown and laid out.
        window.show();
    }
    ~FolderList()
    {
        // Both links are cut while everything still exists: the router would otherwise keep a
        // window that is about to go, and the controller a view that the window deletes with
        // itself.
        VTLCommandRouter::shared()->setWindowController(&window, nullptr);
        controller.setView(nullptr);
    }

    // The cast lets text() stay const although arrangedObjects() is reached on a non-const
    // controller; the tree is only read.
    QString text() const { return outlineText(const_cast<VTLTreeController&>(tree).arrangedObjects()); }
    VTLTreeNode* node(const VTLIndexPath& path) { return tree.nodeAtIndexPath(path); }
    QModelIndex index(const VTLIndexPath& path) { return tree.indexForNode(node(path)); }
    QStringList selectedNames() const
    {
        QStringList names;
        for (const VTLModelObjectPtr& object : tree.selectedObjects())
            names << FolderListController::name(object);
        return names;
    }
    // The index is looked up afresh from the path, so a folder inside another can be expanded
    // right after its parent, as with {2} and then {2, 1}.
    void expand(const VTLIndexPath& path) { view->setExpanded(index(path), true); }
    // A drag event of `type` (enter, move, drop) at `at` in the viewport, sent as a real drag's is;
    // answers the list's drop action, Qt::IgnoreAction when it did not take the event.
    Qt::DropAction sendDrag(QEvent::Type type, const QPoint& at, const QMimeData* data)
    {
        // Both actions are offered, so the one that comes back is the list's own choice: a move
        // within the list, a copy from elsewhere.
        const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction;
        std::unique_ptr<QDropEvent> event;
        if (type == QEvent::DragEnter)
            event = std::make_unique<QDragEnterEvent>(at, offered, data, Qt::LeftButton, Qt::NoModifier);
        else if (type == QEvent::DragMove)
            event = std::make_unique<QDragMoveEvent>(at, offered, data, Qt::LeftButton, Qt::NoModifier);
        else
            event = std::make_unique<QDropEvent>(at, offered, data, Qt::LeftButton, Qt::NoModifier);
        // Item views receive drag events on their viewport, and `at` is in viewport coordinates,
        // as visualRect() answers them.
        QApplication::sendEvent(view->viewport(), event.get());
        // A drop event carries a proposed action from the start, even if nobody takes it.
        // Acceptance therefore has to be checked before dropAction() means anything.
        return event->isAccepted() ? event->dropAction() : Qt::IgnoreAction;
    }
    // Sends only the press, without a release. With autoRepeat the press looks like those that
    // follow while a key is held down.
    void sendKey(int key, bool autoRepeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(view, &press);
    }

    // Members are destroyed from the last to the first: the window goes first and deletes the view
    // with it, then the window controller, the list controller, the array, the tree and at last
    // the folders. Reordering them changes what is still alive at each step.
    FolderPtr owner;
    VTLTreeController tree;
    VTLArrayController array;
    FolderListController controller;
    ProjectWindowController windowController;
    QWidget window;
    VTLSourceListHierarchyOutlineView* view = nullptr;
};

// The text of an untouched fixture; tests compare with it to show that nothing was moved, added or
// removed.
const QString kInitialOutline = QStringLiteral("All,Library,F1(F1a,F1b(F1b1)),F2,F3,-,Shared,G1,All2");

} // namespace

// The selection after a deletion depends on what was selected and on which row moves into the gap.
// When F1a {2, 0} is deleted, F1b slides to {2, 0} and is selected. When F3 {4} is deleted, the
// spacer slides to {4}; it cannot be selected, so the choice falls to {0}, All.
TEST(VTLSourceListOutlineTest, DeletionRestoresASuitableSelection)
{
    struct Case
    {
        const char* what;
        QList<VTLIndexPath> selected;
        // All paths count in the outline before the deletion. In the last case F1b is listed
        // before its parent F1; both are gone afterwards, and F2, now at {2}, is selected.
        QList<VTLIndexPath> deleted;
        QString outline;
        QStringList selectedAfter;
    } cases[] = {
        {"only child selects its folder", {{2, 1, 0}}, {{2, 1, 0}}, "All,Library,F1(F1a,F1b),F2,F3,-,Shared,G1,All2", {"F1b"}},
        {"last sibling selects the one before", {{2, 1}}, {{2, 1}}, "All,Library,F1(F1a),F2,F3,-,Shared,G1,All2", {"F1a"}},
        {"other sibling: the next takes its place", {{2, 0}}, {{2, 0}}, "All,Library,F1(F1b(F1b1)),F2,F3,-,Shared,G1,All2", {"F1b"}},
        {"one other selected sibling stays selected", {{3}, {4}}, {{3}}, "All,Library,F1(F1a,F1b(F1b1)),F3,-,Shared,G1,All2", {"F3"}},
        {"two other selected rows: nothing selected", {{2}, {3}, {4}}, {{3}}, "All,Library,F1(F1a,F1b(F1b1)),F3,-,Shared,G1,All2", {}},
        {"a spacer takes the place: the level's first row", {{4}}, {{4}}, "All,Library,F1(F1a,F1b(F1b1)),F2,-,Shared,G1,All2", {"All"}},
        {"a node and its descendant at once", {{2}}, {{2, 1}, {2}}, "All,Library,F2,F3,-,Shared,G1,All2", {"F2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case, because deleting shifts the paths the next case would use.
        FolderList list;
        list.tree.setSelectionIndexPaths(c.selected);
        list.controller.deleteItemsAtIndexPaths(c.deleted);
        EXPECT_EQ(list.text(), c.outline);
        EXPECT_EQ(list.selectedNames(), c.selectedAfter);
    }

    // The hooks run for every deleted item, all will-hooks before the did-hooks.
    FolderList list;
    // The paths are given from the bottom up, {4} before {3}, and in both groups of hooks F3 comes
    // before F2.
    list.controller.deleteItemsAtIndexPaths({{4}, {3}});
    EXPECT_EQ(list.controller.log, (QStringList{"will F3", "will F2", "did F3", "did F2"}));
}

TEST(VTLSourceListOutlineTest, DeleteKeyAndContextMenuFollowTheRules)
{
    FolderList list;
    // Both flags are off until the first selection change; an empty selection passes the rules.
    EXPECT_FALSE(list.controller.canDeleteSelection());
    EXPECT_FALSE(list.controller.canCopySelection());
    // Selecting a row and clearing the selection again causes the selection change after which the
    // flags are computed.
    list.tree.setSelectionIndexPath({3});
    list.tree.setSelectionIndexPaths({});
    EXPECT_TRUE(list.controller.canDeleteSelection());
    EXPECT_TRUE(list.controller.canCopySelection());
    // With nothing selected the flag is on, yet the key has no row to remove, so the outline stays
    // as it was.
    list.sendKey(Qt::Key_Delete);
    EXPECT_EQ(list.text(), kInitialOutline);

    // The all-items row cannot be deleted: the key does nothing.
    list.tree.setSelectionIndexPath({0});
    EXPECT_FALSE(list.controller.canDeleteSelection());
    list.sendKey(Qt::Key_Backspace);
    EXPECT_EQ(list.text(), kInitialOutline);

    // A held-down Delete key deletes once.
    list.tree.setSelectionIndexPath({3});
    list.sendKey(Qt::Key_Delete);
    // After the first press F2 is gone and F3 is selected in its place. If repeated presses
    // counted, they would go on to delete F3 and the rows after it.
    list.sendKey(Qt::Key_Delete, true);
    list.sendKey(Qt::Key_Delete, true);
    EXPECT_EQ(list.text(), QStringLiteral("All,Library,F1(F1a,F1b(F1b1)),F3,-,Shared,G1,All2"));
    EXPECT_EQ(list.selectedNames(), QStringList{"F3"});

    // The context-menu delete takes the clicked row, not the selected one.
    list.controller.log.clear();
    // With F2 gone the rows below have moved up by one, so {6} is G1 here and no longer Shared. F3
    // is the selected row, which shows that the clicked one decides.
    list.view->setClickedIndex(list.index({6}));
    EXPECT_TRUE(list.controller.validateMenuItem(kVTLSourceListContextMenuDeleteItemTag, "deleteItemFromContextMenu:"));
    EXPECT_TRUE(VTLCommandRouter::shared()->sendAction("deleteItemFromContextMenu:", nullptr, nullptr, list.view));
    EXPECT_EQ(list.text(), QStringLiteral("All,Library,F1(F1a,F1b(F1b1)),F3,-,Shared,All2"));
    EXPECT_EQ(list.controller.log, (QStringList{"will G1", "did G1"}));
    // An invalid index stands for a click on no row; the delete item then has nothing to act on
    // and is disabled.
    list.view->setClickedIndex({});
    EXPECT_FALSE(list.controller.validateMenuItem(kVTLSourceListContextMenuDeleteItemTag, "deleteItemFromContextMenu:"));
}

TEST(VTLSourceListOutlineTest, ContextClicksOnHeadersLeaveNoClickedRow)
{
    FolderList list;
    list.view->setMenu(new QMenu(list.view));
    // The menu is still answered for a header; only the clicked row stays unset, so the menu's
    // actions cannot take the header for their target.
    EXPECT_EQ(list.view->menuForPosition(list.view->visualRect(list.index({1})).center()), list.view->menu());
    EXPECT_FALSE(list.view->clickedIndex().isValid());
    list.view->menuForPosition(list.view->visualRect(list.index({3})).center());
    EXPECT_EQ(list.view->clickedItem(), list.node({3}));

    // The add item (tag 1000) on a leaf row: only when a row that takes children or nothing follows.
    struct Case
    {
        // All {0} is followed by the Library header, so nothing may be added there. All2 {8} is
        // the last row and F2 {3} is followed by F3, so both allow it. The empty path means no
        // clicked row, where the new folder goes to the end.
        VTLIndexPath clicked;
        bool enabled;
    } cases[] = {{{0}, false}, {{8}, true}, {{3}, true}, {{}, true}};
    for (const Case& c : cases) {
        // index() needs a real path, so the empty one is turned into an invalid index by hand; in
        // a failure message it shows as -1.
        list.view->setClickedIndex(c.clicked.isEmpty() ? QModelIndex() : list.index(c.clicked));
        EXPECT_EQ(list.controller.validateMenuItem(kVTLSourceListContextMenuAddItemTag, "addItemFromContextMenu:"),
                  c.enabled)
            << c.clicked.value(0, -1);
    }
    // The tag has to be a known one: the action's name alone does not enable an item.
    EXPECT_FALSE(list.controller.validateMenuItem(42, "addItemFromContextMenu:"));
}

TEST(VTLSourceListOutlineTest, ARowsContextMenuActsOnTheClickedRow)
{
    FolderList list;
    const QVariantList items = {
        QVariantMap{{kVTLMenuTitleKey, "New Folder"}, {kVTLMenuActionKey, VTLMenuAction("addItemFromContextMenu:")},
                    {kVTLMenuTagKey, kVTLSourceListContextMenuAddItemTag}},
        QVariantMap{{kVTLMenuTitleKey, "Delete"}, {kVTLMenuActionKey, VTLMenuAction("deleteItemFromContextMenu:")},
                    {kVTLMenuTagKey, kVTLSourceListContextMenuDeleteItemTag}},
    };
    list.controller.rowMenu = VTLMenuCreateWithCommonTarget(&list.controller, items, list.view);
    // F3 is selected while F2 is clicked below, so a wrong target would show in the outline.
    list.tree.setSelectionIndexPath({4});
    // Sends a mouse context-menu event to the centre of a row and answers whether the row menu is
    // open afterwards. The menu must be hidden between two calls, or the second would report the
    // menu left open by the first.
    const auto contextClick = [&](const VTLIndexPath& row) {
        const QPoint point = list.view->visualRect(list.index(row)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, list.view->viewport()->mapToGlobal(point));
        QApplication::sendEvent(list.view->viewport(), &event);
        return list.controller.rowMenu->isVisible();
    };
    // Over a header no menu shows.
    EXPECT_FALSE(contextClick({1}));

    // Stops the test if no menu opens, since the steps that follow use its actions and their
    // enabled state.
    ASSERT_TRUE(contextClick({3}));
    EXPECT_EQ(list.view->clickedItem(), list.node({3}));
    const QList<QAction*> actions = list.controller.rowMenu->actions();
    EXPECT_TRUE(actions.at(0)->isEnabled());
    EXPECT_TRUE(actions.at(1)->isEnabled());
    actions.at(1)->trigger();
    // Triggering an action from code does not close an open menu, so it is hidden here.
    list.controller.rowMenu->hide();
    EXPECT_EQ(list.text(), QStringLiteral("All,Library,F1(F1a,F1b(F1b1)),F3,-,Shared,G1,All2"));
    // The clicked row was the one deleted, so no clicked row may remain that a later action could
    // use.
    EXPECT_FALSE(list.view->clickedIndex().isValid());

    // On the all-items row: no delete, and no add before the header that follows it.
    ASSERT_TRUE(contextClick({0}));
    EXPECT_FALSE(actions.at(0)->isEnabled());
    EXPECT_FALSE(actions.at(1)->isEnabled());
    list.controller.rowMenu->hide();
}

// Three settings decide between a new child and a new sibling. For F1 {2}, nesting makes New the
// last child at {2, 2}; otherwise it becomes the next sibling at {3}. Always nesting works for a
// collapsed folder and for F2, which has no children yet; never nesting ignores that F1 is
// expanded.
TEST(VTLSourceListOutlineTest, AddedFoldersGoWhereTheBehaviourSays)
{
    struct Case
    {
        quint64 behaviour;
        VTLIndexPath selected;
        bool expanded;
        QString outline;
    } cases[] = {
        {kVTLSourceListNestAddedItemsWhenExpanded, {2}, false, "All,Library,F1(F1a,F1b(F1b1)),New,F2,F3,-,Shared,G1,All2"},
        {kVTLSourceListNestAddedItemsWhenExpanded, {2}, true, "All,Library,F1(F1a,F1b(F1b1),New),F2,F3,-,Shared,G1,All2"},
        {kVTLSourceListAlwaysNestAddedItems, {2}, false, "All,Library,F1(F1a,F1b(F1b1),New),F2,F3,-,Shared,G1,All2"},
        {kVTLSourceListNeverNestAddedItems, {2}, true, "All,Library,F1(F1a,F1b(F1b1)),New,F2,F3,-,Shared,G1,All2"},
        {kVTLSourceListAlwaysNestAddedItems, {3}, false, "All,Library,F1(F1a,F1b(F1b1)),F2(New),F3,-,Shared,G1,All2"},
        // With the all-items row selected, the new folder is the first of the folders after it.
        {kVTLSourceListNestAddedItemsWhenExpanded, {0}, false, "All,Library,New,F1(F1a,F1b(F1b1)),F2,F3,-,Shared,G1,All2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outline.toStdString());
        FolderList list;
        list.controller.setUserAddedItemPositioningBehavior(c.behaviour);
        // The folder is expanded before it is selected and before the action runs, since the
        // placement looks at its state at that moment.
        if (c.expanded)
            list.expand(c.selected);
        list.tree.setSelectionIndexPath(c.selected);
        // Sent through the router from the view, so the path by which the action finds its
        // controller is tested as well.
        EXPECT_TRUE(VTLCommandRouter::shared()->sendAction("addHierarchyItem:", nullptr, nullptr, list.view));
        EXPECT_EQ(list.text(), c.outline);
        // The new folder becomes the whole selection and the add hook runs exactly once.
        EXPECT_EQ(list.selectedNames(), QStringList{"New"});
        EXPECT_EQ(list.controller.log, QStringList{"add New"});
    }

    // From the context menu: after a collapsed clicked folder, into an expanded one, at the end
    // without a clicked row.
    FolderList list;
    // The first addition lands at {4}, below F1, so {2} still names F1 for the second. That one
    // goes inside F1 and the third behind All2, which leaves one New in each of the three places.
    list.view->setClickedIndex(list.index({3}));
    list.controller.addItemFromContextMenu();
    list.expand({2});
    list.view->setClickedIndex(list.index({2}));
    list.controller.addItemFromContextMenu();
    list.view->setClickedIndex({});
    list.controller.addItemFromContextMenu();
    EXPECT_EQ(list.text(), QStringLiteral("All,Library,F1(F1a,F1b(F1b1),New),F2,New,F3,-,Shared,G1,All2,New"));
}

TEST(VTLSourceListOutlineTest, DropsAreRefusedIntoThemselvesAndBeforeFixedRows)
{
    FolderList list;
    const VTLPasteboardPtr drag = VTLPasteboard::pasteboardWithUniqueName();
    // Writing the items also makes them the dragged items of the list; the refusals below depend
    // on knowing that F1 is under way.
    ASSERT_TRUE(list.controller.outlineViewWriteItems({list.node({2})}, drag.get()));  // F1
    struct Case
    {
        const char* what;
        VTLIndexPath proposed;  // empty: the top level
        // -1 means a drop onto the proposed row itself. Any other number is the gap before the
        // child with that index, so 3 lies before F2 and 9, the number of top-level rows, lies
        // behind All2.
        int childIndex;
        Qt::DropAction expected;
    } cases[] = {
        {"onto itself", {2}, -1, Qt::IgnoreAction},
        {"onto a descendant", {2, 1}, -1, Qt::IgnoreAction},
        {"between a descendant's children", {2, 1}, 0, Qt::IgnoreAction},
        {"before the all-items row", {}, 0, Qt::IgnoreAction},
        {"before a header", {}, 1, Qt::IgnoreAction},
        {"before a spacer", {}, 5, Qt::IgnoreAction},
        {"before a folder", {}, 3, Qt::MoveAction},
        {"after the last row", {}, 9, Qt::MoveAction},
        {"onto another folder", {3}, -1, Qt::MoveAction},
        {"onto a header", {1}, -1, Qt::IgnoreAction},
    };
    for (const Case& c : cases) {
        VTLTreeNode* proposed = c.proposed.isEmpty() ? nullptr : list.node(c.proposed);
        // The last argument of the context names the view the drag came from. The list's own view
        // makes it an internal drag and the answer a move; null stands for a drag from elsewhere.
        EXPECT_EQ(list.controller.outlineViewValidateDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, list.view), proposed, c.childIndex), c.expected)
            << c.what;
    }
    // A limit of no nesting refuses every drop onto a folder.
    list.controller.flatList = true;
    // The same drop onto F2 was a move in the cases above, so the nesting limit alone causes the
    // refusal.
    EXPECT_EQ(list.controller.outlineViewValidateDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, list.view), list.node({3}), -1), Qt::IgnoreAction);
    list.controller.flatList = false;

    // From elsewhere the same items are a copy; other content is refused and ends the internal drag.
    list.controller.outlineViewDraggingEnded();
    // The pasteboard still holds F1, but neither a source view nor a running internal drag is
    // left, so the list treats it as foreign content.
    EXPECT_EQ(list.controller.outlineViewValidateDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, nullptr), list.node({3}), -1), Qt::CopyAction);
    const VTLPasteboardPtr other = VTLPasteboard::pasteboardWithUniqueName();
    other->setString(QStringLiteral("text"), QStringLiteral("public.utf8-plain-text"));
    // The gap before F2 was a valid place for a folder above; here the content is what rules it
    // out.
    EXPECT_EQ(list.controller.outlineViewValidateDrop(VTLPasteboardBasedDraggingContext(other, nullptr, nullptr), nullptr, 3), Qt::IgnoreAction);
    // Accepting refuses on its own as well and does not depend on an earlier validation.
    EXPECT_FALSE(list.controller.outlineViewAcceptDrop(VTLPasteboardBasedDraggingContext(other, nullptr, nullptr), nullptr, 3));

    // Damaged data of the type is refused.
    const VTLPasteboardPtr damaged = VTLPasteboard::pasteboardWithUniqueName();
    // This is well-formed JSON naming a class that does not exist, so a look at the type alone
    // would not be enough to refuse it.
    damaged->setData("[{\"___objc_cls_name\": \"VTLNoSuchClass\"}]", kTestFolderType);
    EXPECT_EQ(list.controller.outlineViewValidateDrop(VTLPasteboardBasedDraggingContext(damaged, nullptr, nullptr), list.node({3}), -1), Qt::IgnoreAction);

    // A header cannot start a drag.
    EXPECT_FALSE(list.controller.outlineViewWriteItems({list.node({1})}, drag.get()));
}

TEST(VTLSourceListOutlineTest, InternalDropsMoveKeepingSelectionAndExpansion)
{
    {
        // The last folder of a level to the end of the same level: nothing changes.
        FolderList list;
        // F1b {2, 1} is already the last child of F1. A drop onto F1 with index -1 appends, so the
        // folder ends where it began, and the drop still counts as accepted and keeps the
        // selection.
        list.tree.setSelectionIndexPath({2, 1});
        const VTLPasteboardPtr drag = VTLPasteboard::pasteboardWithUniqueName();
        ASSERT_TRUE(list.controller.outlineViewWriteItems({list.node({2, 1})}, drag.get()));
        EXPECT_TRUE(list.controller.outlineViewAcceptDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, list.view), list.node({2}), -1));
        EXPECT_EQ(list.text(), kInitialOutline);
        EXPECT_EQ(list.selectedNames(), QStringList{"F1b"});
        // The accepted drop ends the internal drag; dragged items left behind would influence the
        // next validation.
        EXPECT_TRUE(list.controller.draggedItems().isEmpty());
    }
    {
        // A selected, expanded folder into another folder, by a real drop on the view.
        FolderList list;
        list.expand({2});
        list.expand({2, 1});
        list.tree.setSelectionIndexPaths({{2, 1}, {4}});
        // The shared drag pasteboard is used here because the MIME data in the events is made from
        // it.
        ASSERT_TRUE(list.controller.outlineViewWriteItems({list.node({2, 1})}, VTLPasteboard::dragPasteboard().get()));
        std::unique_ptr<QMimeData> data(VTLPasteboard::dragPasteboard()->mimeDataForDrag());
        // The centre of the row makes this a drop onto F3 and not into a gap beside it.
        const QPoint onF3 = list.view->visualRect(list.index({4})).center();
        // Drag events have to come in the order enter, move, drop, as Qt delivers them in a real
        // drag.
        list.sendDrag(QEvent::DragEnter, onF3, data.get());
        EXPECT_EQ(list.sendDrag(QEvent::DragMove, onF3, data.get()), Qt::MoveAction);
        EXPECT_NE(list.sendDrag(QEvent::Drop, onF3, data.get()), Qt::IgnoreAction);
        EXPECT_EQ(list.text(), QStringLiteral("All,Library,F1(F1a),F2,F3(F1b(F1b1)),-,Shared,G1,All2"));
        // The names come in outline order: F3 {4} and then F1b, now its child at {4, 0}. The order
        // in which the rows were selected does not show.
        EXPECT_EQ(list.selectedNames(), (QStringList{"F3", "F1b"}));
        EXPECT_TRUE(list.view->isItemExpanded(list.node({4, 0})));
        // F3 had no children before the drop. It is open afterwards, so the selected folder inside
        // it can be seen.
        EXPECT_TRUE(list.view->isItemExpanded(list.node({4})));
        // The model moved with the rows.
        EXPECT_EQ(list.node({4, 0})->representedObject()->value("name"), "F1b");
        // The folder's own parent link must follow too; a tree that only looked right would fail
        // here.
        EXPECT_EQ(std::dynamic_pointer_cast<VTLTreeModelObject>(list.node({4, 0})->representedObject())->parentObject(),
                  list.node({4})->representedObject());
        // The selection was reported once for the whole drop.
    }
    {
        // Two folders before the first folder keep their order.
        FolderList list;
        list.tree.setSelectionIndexPaths({{3}, {7}});
        // Selecting the two rows was reported already, so the count starts again just before the
        // drop.
        list.controller.selectionReports = 0;
        // This call starts the internal drag of F2 and G1; its pasteboard is not kept. The drop
        // below reads the second pasteboard, which the same two nodes are written to next.
        ASSERT_TRUE(list.controller.outlineViewWriteItems({list.node({3}), list.node({7})},
                                                          VTLPasteboard::pasteboardWithUniqueName().get()));
        const VTLPasteboardPtr drag = VTLPasteboard::pasteboardWithUniqueName();
        list.controller.writeHierarchyItemTreeNodes({list.node({3}), list.node({7})}, drag.get());
        // Index 2 is the gap before F1, counted before the two folders leave their places. F2 ends
        // at {2}, G1 at {3}, and F1 moves down to {4}.
        EXPECT_TRUE(list.controller.outlineViewAcceptDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, list.view), nullptr, 2));
        EXPECT_EQ(list.text(), QStringLiteral("All,Library,F2,G1,F1(F1a,F1b(F1b1)),F3,-,Shared,All2"));
        EXPECT_EQ(list.selectedNames(), (QStringList{"F2", "G1"}));
        // Two folders move, but listeners hear of the selection once, after the whole drop.
        EXPECT_EQ(list.controller.selectionReports, 1);
    }
    {
        // A subclass that copies: the copy lands at the drop place, the dragged folder stays.
        FolderList list;
        list.controller.copiesOnDrop = true;
        list.tree.setSelectionIndexPath({3});
        const VTLPasteboardPtr drag = VTLPasteboard::pasteboardWithUniqueName();
        ASSERT_TRUE(list.controller.outlineViewWriteItems({list.node({3})}, drag.get()));
        // Index 0 inside F1 puts the copy before F1a. The selection passes from the dragged folder
        // to the copy.
        EXPECT_TRUE(list.controller.outlineViewAcceptDrop(VTLPasteboardBasedDraggingContext(drag, nullptr, list.view), list.node({2}), 0));
        EXPECT_EQ(list.text(), QStringLiteral("All,Library,F1(F2 copy,F1a,F1b(F1b1)),F2,F3,-,Shared,G1,All2"));
        EXPECT_EQ(list.selectedNames(), QStringList{"F2 copy"});
    }
}

TEST(VTLSourceListOutlineTest, ADragEnteringOverItsOwnRowStillReachesThePlacesItMayGo)
{
    // A real drag enters the list where it began, over the dragged row, where it may not go. The
    // moves after that enter must still come, or the drop elsewhere never happens.
    FolderList list;
    list.tree.setSelectionIndexPath({3});
    ASSERT_TRUE(list.controller.outlineViewWriteItems({list.node({3})}, VTLPasteboard::dragPasteboard().get()));  // F2
    std::unique_ptr<QMimeData> data(VTLPasteboard::dragPasteboard()->mimeDataForDrag());
    const QPoint onF2 = list.view->visualRect(list.index({3})).center(), onF3 = list.view->visualRect(list.index({4})).center();
    // The answer to the enter itself is not checked; the moves after it are what counts.
    list.sendDrag(QEvent::DragEnter, onF2, data.get());
    // Refusing this place must not end the drag: the next move, over F3, is answered afresh.
    EXPECT_EQ(list.sendDrag(QEvent::DragMove, onF2, data.get()), Qt::IgnoreAction);
    EXPECT_EQ(list.sendDrag(QEvent::DragMove, onF3, data.get()), Qt::MoveAction);
    EXPECT_NE(list.sendDrag(QEvent::Drop, onF3, data.get()), Qt::IgnoreAction);
    EXPECT_EQ(list.text(), QStringLiteral("All,Library,F1(F1a,F1b(F1b1)),F3(F2),-,Shared,G1,All2"));
}

TEST(VTLSourceListOutlineTest, CopyAndPasteBetweenTwoProjects)
{
    const auto first = VTLDocument::create<VTLMagazineDocument>();
    const auto second = VTLDocument::create<VTLMagazineDocument>();
    FolderList source, target;
    source.windowController.document = first;
    target.windowController.document = second;
    // The folders learn their document through their root. Pasted folders must end up with the
    // document of the list they are pasted into.
    source.owner->setDocument(first);
    target.owner->setDocument(second);

    // F1 with its nested folders, both expanded, copied in the first project.
    source.expand({2});
    source.expand({2, 1});
    source.tree.setSelectionIndexPath({2});
    EXPECT_TRUE(VTLCommandRouter::shared()->sendAction("copy:", nullptr, nullptr, source.view));
    // Kept so that the pasted folder can be shown to have an identifier of its own.
    const QString copiedIdentifier = source.node({2})->representedObject()->identifier();

    // Pasted twice in the second: after F3, past the spacer and header after it, in order.
    target.expand({2});
    target.expand({2, 1});
    // Behind F3 {4} come the spacer {5} and the Shared header {6}. The paste goes behind both, to
    // {7}, and G1 moves to {8}.
    target.tree.setSelectionIndexPath({4});
    target.controller.selectionReports = 0;
    EXPECT_TRUE(target.controller.validateUserInterfaceItem("paste:"));
    EXPECT_TRUE(VTLCommandRouter::shared()->sendAction("paste:", nullptr, nullptr, target.view));
    EXPECT_EQ(target.text(), QStringLiteral("All,Library,F1(F1a,F1b(F1b1)),F2,F3,-,Shared,F1(F1a,F1b(F1b1)),G1,All2"));
    // Inserting a whole subtree and expanding its rows still leads to a single report.
    EXPECT_EQ(target.controller.selectionReports, 1);
    EXPECT_EQ(target.selectedNames(), QStringList{"F1"});
    const VTLModelObjectPtr pasted = target.node({7})->representedObject();
    EXPECT_NE(pasted->identifier(), copiedIdentifier);
    EXPECT_EQ(pasted->document(), second);
    // {7, 1, 0} is the pasted F1b1; the document has to reach the deepest folder and not only the
    // top one.
    EXPECT_EQ(target.node({7, 1, 0})->representedObject()->document(), second);
    // The pasted folders show as they did where they were copied; the rows expanded before the
    // paste still are; nothing of the outline's state enters the stored form.
    EXPECT_TRUE(target.view->isItemExpanded(target.node({7})));
    EXPECT_TRUE(target.view->isItemExpanded(target.node({7, 1})));
    // F1a has no children and was not expanded in the source, so it must not come out expanded.
    EXPECT_FALSE(target.view->isItemExpanded(target.node({7, 0})));
    EXPECT_TRUE(target.view->isItemExpanded(target.node({2})));
    EXPECT_TRUE(target.view->isItemExpanded(target.node({2, 1})));
    EXPECT_FALSE(pasted->propertiesJSONData().contains("__vtlOutline"));
    // The source is untouched.
    EXPECT_EQ(source.text(), kInitialOutline);

    // Two folders in one write keep their order.
    const VTLPasteboardPtr two = VTLPasteboard::pasteboardWithUniqueName();
    source.controller.writeHierarchyItemTreeNodes({source.node({3}), source.node({4})}, two.get());
    // All {0} is followed by the Library header, so the paste skips it and the two folders take
    // {2} and {3}, before F1.
    target.tree.setSelectionIndexPath({0});
    EXPECT_TRUE(target.controller.pasteFromPasteboard(two.get()).isNull());
    EXPECT_TRUE(target.text().startsWith(QStringLiteral("All,Library,F2,F3,F1("))) << target.text().toStdString();

    // The controllers let go of their views before the documents close. The fixture's destructor
    // detaches again later, with nothing left to do.
    source.controller.setView(nullptr);
    target.controller.setView(nullptr);
    first->close();
    second->close();
}

TEST(VTLSourceListOutlineTest, DamagedPasteboardDataIsRefusedAndChangesNothing)
{
    // Builds one folder dictionary with a fixed name and identifier. A default-constructed
    // QJsonValue is null and leaves the children key out; any other value goes in as it is, so a
    // case can pass a string where a list belongs.
    const auto entry = [](const QString& cls, const QJsonValue& children = QJsonValue()) {
        QJsonObject object{{QStringLiteral("___objc_cls_name"), cls}, {QStringLiteral("name"), QStringLiteral("x")},
                           {QStringLiteral("identifier"), QStringLiteral("id-x")}};
        if (!children.isUndefined() && !children.isNull())
            object.insert(QStringLiteral("children"), children);
        return object;
    };
    const QString folderClass = QStringLiteral("VTLTestSourceListFolder");
    const auto withRole = [&](int role) {
        QJsonObject object = entry(folderClass);
        object.insert(QStringLiteral("role"), role);
        return object;
    };
    // Starts with one folder and wraps it in another maximum + 2 times, which gives maximum + 3
    // levels and lies clearly beyond the limit.
    QJsonValue deep = QJsonArray{entry(folderClass)};
    for (int i = 0; i < kVTLSourceListPasteMaximumDepth + 2; ++i)
        deep = QJsonArray{entry(folderClass, deep)};
    QJsonArray many;
    // The <= makes one entry more than the maximum, the smallest number that must be refused.
    for (int i = 0; i <= kVTLSourceListPasteMaximumItemCount; ++i)
        many.append(entry(folderClass));

    // The cases go from data that cannot be parsed, through well-formed data with forbidden
    // content, to data beyond the limits. Rows with fixed roles and foreign classes are refused at
    // the top level as well as inside a folder.
    struct Case
    {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"not JSON", "{\"broken"},
        {"not a list", "{\"a\": 1}"},
        {"an empty list", "[]"},
        {"an entry that is no dictionary", "[1]"},
        {"an unknown class", QJsonDocument(QJsonArray{entry("VTLNoSuchClass")}).toJson()},
        {"a class that is no folder", QJsonDocument(QJsonArray{entry("VTLTreeModelObject")}).toJson()},
        {"a header", QJsonDocument(QJsonArray{withRole(1)}).toJson()},
        {"a folder holding an all-items row", QJsonDocument(QJsonArray{entry(folderClass, QJsonArray{withRole(3)})}).toJson()},
        {"a folder holding something else", QJsonDocument(QJsonArray{entry(folderClass, QJsonArray{entry("VTLTreeModelObject")})}).toJson()},
        {"children that are no list", QJsonDocument(QJsonArray{entry(folderClass, QStringLiteral("x"))}).toJson()},
        {"nested too deeply", QJsonDocument(deep.toArray()).toJson()},
        {"too many folders", QJsonDocument(many).toJson()},
        {"too much data", QByteArray(kVTLSourceListPasteMaximumBytes + 1, ' ')},
    };
    FolderList list;
    list.tree.setSelectionIndexPath({3});
    // The stored form of the whole folder tree is compared after each case, so a change that the
    // outline's names do not show is noticed too.
    const QByteArray before = list.owner->propertiesJSONData();
    QSignalSpy refused(&list.controller, &VTLSourceListHierarchyItemOutlineViewController::pasteRefused);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
        pasteboard->setData(c.data, kTestFolderType);
        // The error is answered to the caller, and the list must come through unchanged, because
        // the following cases run on the same list.
        const VTLError error = list.controller.pasteFromPasteboard(pasteboard.get());
        ASSERT_FALSE(error.isNull());
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("The folders on the clipboard can’t be pasted."));
        EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("damaged folder data")));
        EXPECT_EQ(list.owner->propertiesJSONData(), before);
        EXPECT_EQ(list.text(), kInitialOutline);
        EXPECT_EQ(list.selectedNames(), QStringList{"F2"});
    }

    // Through the paste action on the clipboard: the user is shown the error.
    VTLPasteboard::generalPasteboard()->setData("[1]", kTestFolderType);
    EXPECT_TRUE(VTLCommandRouter::shared()->sendAction("paste:", nullptr, nullptr, list.view));
    // The direct calls in the loop count for nothing here: after thirteen refusals the only signal
    // is the one from the paste action.
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(list.controller.shownErrors, QStringList{"The folders on the clipboard can’t be pasted."});
    EXPECT_EQ(list.text(), kInitialOutline);
    // The general pasteboard outlives this test, so the damaged data is removed again.
    VTLPasteboard::generalPasteboard()->clearContents();

    // Nothing of the type: nothing happens, no error.
    EXPECT_TRUE(list.controller.pasteFromPasteboard(VTLPasteboard::pasteboardWithUniqueName().get()).isNull());
}

TEST(VTLSourceListOutlineTest, SelectedFoldersFillTheArrayController)
{
    FolderList list;
    auto objectA = VTLModelObject::create<VTLSourceListHierarchyItem>();
    auto objectB = VTLModelObject::create<VTLSourceListHierarchyItem>();
    TestFolder::registry().insert(QStringLiteral("a"), objectA);
    TestFolder::registry().insert(QStringLiteral("b"), objectB);
    // F2 stands for both objects and F3 for "b" alone, so "b" is reached twice when both are
    // selected. The static cast holds because folder() created every item in this list.
    std::static_pointer_cast<TestFolder>(list.node({3})->representedObject())->setRepresentedIdentifiers(QStringList{"a", "b"});
    std::static_pointer_cast<TestFolder>(list.node({4})->representedObject())->setRepresentedIdentifiers(QStringList{"b"});

    list.tree.setSelectionIndexPaths({{3}, {4}});
    // The array controller carries the selected folders as a dynamic property, in outline order:
    // F2 first, then F3.
    const QVariantList attached = list.array.property("kHierarchySourceFolderItem").toList();
    ASSERT_EQ(attached.size(), 2);
    EXPECT_EQ(VTLObjectFromVariant(attached.at(1)), list.node({4})->representedObject());

    bool beingSelected = false;
    // The marker property exists only while the content is being replaced, so it has to be read
    // from inside the change signal. After the call it is invalid again, as checked below.
    QObject::connect(&list.array, &VTLArrayController::arrangedObjectsChanged, &list.array, [&] {
        beingSelected = list.array.property("kHierarchySourceFolderBeingSelected").toBool();
    });
    list.controller.updateArrayControllerContentForSelectedItems();
    EXPECT_TRUE(beingSelected);
    EXPECT_FALSE(list.array.property("kHierarchySourceFolderBeingSelected").isValid());
    EXPECT_EQ(list.array.arrangedObjects().size(), 2);  // the union: each object once
    // New content arrives without a selection, so nothing from an earlier folder stays selected.
    EXPECT_TRUE(list.array.selectionIndexes().isEmpty());

    // Selecting from code: by identifier, a header's path falls to the level's first row.
    list.controller.selectHierarchyItems({list.node({7})->representedObject(), list.node({6})->representedObject()});
    EXPECT_EQ(list.selectedNames(), (QStringList{"All", "G1"}));
    // Empties the shared table, so that no object or identifier reaches another test.
    TestFolder::registry().clear();
}

TEST(VTLSourceListOutlineTest, RowsFollowTheirRoles)
{
    FolderList list;
    struct Case
    {
        VTLIndexPath row;
        QString identifier;
        bool selectable, editable;
    } cases[] = {
        {{0}, "allCell", true, false},
        {{1}, "headerCell", false, false},
        {{2}, "folderCell", true, true},
        {{5}, "spacerCell", false, false},
    };
    // The role decides the cell and what a row allows: the all-items row can be selected but not
    // renamed, folders allow both, headers and spacers neither.
    for (const Case& c : cases) {
        EXPECT_EQ(list.controller.viewIdentifierForItem(list.node(c.row)), c.identifier);
        const Qt::ItemFlags flags = list.tree.flags(list.index(c.row));
        EXPECT_EQ(bool(flags & Qt::ItemIsSelectable), c.selectable) << c.identifier.toStdString();
        EXPECT_EQ(bool(flags & Qt::ItemIsEditable), c.editable) << c.identifier.toStdString();
    }
    // A click on a header selects nothing.
    list.tree.setSelectionIndexPath({3});
    QTest::mouseClick(list.view->viewport(), Qt::LeftButton, Qt::NoModifier, list.view->visualRect(list.index({1})).center());
    // The click does not clear the earlier selection either: F2 stays selected.
    EXPECT_EQ(list.selectedNames(), QStringList{"F2"});
    // Renaming: a blank name is refused.
    EXPECT_TRUE(list.tree.setData(list.index({3}), QStringLiteral("Renamed")));
    EXPECT_FALSE(list.tree.setData(list.index({3}), QStringLiteral("  ")));
    // A header refuses any name, blank or not, because its row is not editable.
    EXPECT_FALSE(list.tree.setData(list.index({1}), QStringLiteral("Header")));
    // Splitting at commas also cuts inside the brackets. The parts are "All", "Library", "F1(F1a",
    // "F1b(F1b1))" and "Renamed", so part 4 is the row at {3}.
    EXPECT_EQ(list.text().section(',', 4, 4), QStringLiteral("Renamed"));
}

TEST(VTLSourceListOutlineTest, RenamingInPlaceByDoubleClick)
{
    FolderList list;
    // The editor needs keyboard focus, which belongs to the active window.
    QApplication::setActiveWindow(&list.window);
    // Clicks the row and then double-clicks it, and answers the line edit that the delegate opens
    // as a child of the viewport, or null if none was opened.
    const auto doubleClick = [&](const VTLIndexPath& row) {
        const QPoint point = list.view->visualRect(list.index(row)).center();
        QTest::mouseClick(list.view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseDClick(list.view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        return list.view->viewport()->findChild<QLineEdit*>();
    };
    // A header opens no editor.
    EXPECT_EQ(doubleClick({1}), nullptr);

    QLineEdit* editor = doubleClick({3});
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Portraits"));
    QTest::keyClick(editor, Qt::Key_Delete);  // edits the text, deletes no folder
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits from the event loop
    EXPECT_EQ(list.node({3})->representedObject()->value("name"), "Portraits");
    // "F2" occurs once in the initial text, so the replacement changes that one name.
    EXPECT_EQ(list.text(), QString(kInitialOutline).replace("F2", "Portraits"));

    // A blank name is refused: the old name stays.
    editor = doubleClick({3});
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("   "));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.node({3})->representedObject()->value("name"), "Portraits");
}

TEST(VTLSourceListOutlineTest, SpaceTogglesTheOneSelectedFolder)
{
    FolderList list;
    // The modifiers and the repeat flag can be set apart, since a held-down key and Shift with
    // Space must both leave the folder alone.
    const auto space = [&](bool autoRepeat, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, modifiers, QStringLiteral(" "), autoRepeat);
        QApplication::sendEvent(list.view, &press);
    };
    list.tree.setSelectionIndexPath({2});
    space(false);
    EXPECT_TRUE(list.view->isExpanded(list.index({2})));
    space(true);  // held down: nothing more
    EXPECT_TRUE(list.view->isExpanded(list.index({2})));
    space(false, Qt::ShiftModifier);
    EXPECT_TRUE(list.view->isExpanded(list.index({2})));
    // Only this second plain press closes the folder again, so the two presses in between changed
    // nothing.
    space(false);
    EXPECT_FALSE(list.view->isExpanded(list.index({2})));
    list.tree.setSelectionIndexPaths({{2}, {3}});
    // F1 is collapsed at this point. With F2 selected as well it stays so, although F1 alone would
    // open.
    space(false);
    EXPECT_FALSE(list.view->isExpanded(list.index({2})));

    // Row numbers count the shown rows only.
    list.expand({2});
    // With F1 open and F1b closed the shown rows are All 0, Library 1, F1 2, F1a 3, F1b 4 and F2
    // 5. The answer is in row order whatever the order asked for, and row 99, which does not
    // exist, is left out.
    const QList<VTLTreeNode*> rows = list.view->itemsAtRowIndexes({5, 2, 99, 3});
    EXPECT_EQ(rows, (QList<VTLTreeNode*>{list.node({2}), list.node({2, 0}), list.node({3})}));
}

TEST(VTLArrayControllerTest, MovesAndSortedInsertion)
{
    const auto named = [](const QString& name) {
        auto object = VTLModelObject::create<VTLSourceListHierarchyItem>();
        object->setName(name);
        return VTLKeyValueObjectPtr(object);
    };
    const auto names = [](const VTLArrayController& controller) {
        QStringList list;
        for (const VTLKeyValueObjectPtr& object : controller.arrangedObjects())
            list << object->value(QStringLiteral("name")).toString();
        return list;
    };
    struct Case
    {
        // The target is a gap counted before the objects are taken out. For 5, objects 1 and 3
        // leave from in front of the gap and land at 3 and 4, just before "5"; 6 is the end of the
        // six objects.
        int target;
        QStringList expected;
    } cases[] = {{0, {"1", "3", "0", "2", "4", "5"}}, {5, {"0", "2", "4", "1", "3", "5"}}, {6, {"0", "2", "4", "5", "1", "3"}}};
    for (const Case& c : cases) {
        VTLArrayController controller;
        VTLArrayController::ObjectList objects;
        for (int i = 0; i < 6; ++i)
            objects << named(QString::number(i));
        controller.setContent(objects);
        controller.setSelectionIndexes({3});
        controller.moveObjectsInArrangedObjectsFromIndexes({1, 3}, c.target);
        EXPECT_EQ(names(controller), c.expected) << c.target;
        // The selection follows the object and not the index: "3" stays selected wherever the move
        // puts it.
        EXPECT_EQ(controller.selectedObjects(), VTLArrayController::ObjectList{objects.at(3)});
    }

    // Natural order, case-insensitive; an equal object goes before its equals.
    VTLArrayController controller;
    controller.setSortDescriptors({{QStringLiteral("name"), true, VTLArrayControllerSortDescriptor::Comparison::Natural}});
    controller.setContent({named("folder 10"), named("Folder 2"), named("folder 1")});
    EXPECT_EQ(names(controller), (QStringList{"folder 1", "Folder 2", "folder 10"}));
    // Index 2 is "folder 10" in the sorted order. With selection of inserted objects turned off,
    // it has to stay selected through the next insertion.
    controller.setSelectionIndexes({2});
    controller.setSelectsInsertedObjects(false);
    const VTLKeyValueObjectPtr equal = named("Folder 2");
    controller.addObjectMaintainingSortDescriptorsOrder(equal);
    // "Folder 2" already stood at index 1; the new one takes that place and pushes the old one to
    // 2 and "folder 10" to 3.
    EXPECT_EQ(controller.arrangedObjects().indexOf(equal), 1);
    EXPECT_EQ(names(controller).at(3), QStringLiteral("folder 10"));
    EXPECT_EQ(controller.selectionIndexes(), QList<int>{3});  // the selection stayed on its object
    controller.setSelectsInsertedObjects(true);
    controller.addObjectMaintainingSortDescriptorsOrder(named("folder 3"));
    // The same number as above but another object: "folder 3" was inserted at 3 and is now
    // selected, while "folder 10" moved on to 4.
    EXPECT_EQ(controller.selectionIndexes(), QList<int>{3});
    // Five objects are present, so 0 and 4 exist and 9 is skipped.
    EXPECT_EQ(controller.objectsAtArrangedIndexSet({4, 0, 9}).size(), 2);
}
