#include "ui/VTLTreeController.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A ressort holds articles, an article holds pages, a page holds nothing; folders hold folders.
template <const char* Name, const char* Child>
class Node : public VTLTreeModelObject
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QString::fromLatin1(Name),
            &VTLTreeModelObject::staticClass(),
            [] { return std::make_shared<Node>(); },
            {VTLKey(QStringLiteral("name"), VTLValueType::String).stored()},
            {},
        });
        return cls;
    }
    Node() : VTLTreeModelObject(staticClass()) {}
    bool classValidAsChild(const VTLKeyValueClass* cls) const override
    {
        const VTLKeyValueClass* valid = VTLKeyValueClass::named(QString::fromLatin1(Child));
        return cls && valid && cls->isSubclassOf(valid);
    }
};

constexpr char kRessort[] = "VTLUITestRessort";
constexpr char kArticle[] = "VTLUITestArticle";
constexpr char kPage[] = "VTLUITestPage";
constexpr char kFolder[] = "VTLUITestFolder";
constexpr char kNothing[] = "";
using Ressort = Node<kRessort, kArticle>;
using Article = Node<kArticle, kPage>;
using Page = Node<kPage, kNothing>;
using Folder = Node<kFolder, kFolder>;

template <class T>
std::shared_ptr<T> make(const QString& name, const VTLTreeModelObject::ChildList& children = {})
{
    auto object = VTLModelObject::create<T>();
    object->setValue(QStringLiteral("name"), name);
    object->setChildren(children);
    return object;
}

QString nameOf(const VTLModelObjectPtr& object)
{
    return object ? object->value(QStringLiteral("name")).toString() : QString();
}

QStringList namesOf(const QList<VTLTreeNode*>& nodes)
{
    QStringList names;
    for (const VTLTreeNode* node : nodes)
        names.append(nameOf(node->representedObject()));
    return names;
}

} // namespace

// Two ressorts: R1 { A1 { P1, P2, P3 }, A2 }, R2 { A3 { P4 } }.
class VTLTreeControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Ressort::staticClass();
        Article::staticClass();
        Page::staticClass();
        Folder::staticClass();
        a1 = make<Article>(QStringLiteral("A1"), {make<Page>(QStringLiteral("P1")), make<Page>(QStringLiteral("P2")),
                                                  make<Page>(QStringLiteral("P3"))});
        r1 = make<Ressort>(QStringLiteral("R1"), {a1, make<Article>(QStringLiteral("A2"))});
        r2 = make<Ressort>(QStringLiteral("R2"), {make<Article>(QStringLiteral("A3"), {make<Page>(QStringLiteral("P4"))})});
        owner = make<Folder>(QStringLiteral("owner"), {r1, r2});
        controller.setContentOwner(owner);
    }

    QString nameAt(const VTLIndexPath& path) { return nameOf(controller.nodeAtIndexPath(path)->representedObject()); }

    VTLTreeController controller;
    QAbstractItemModelTester tester{&controller, QAbstractItemModelTester::FailureReportingMode::Fatal};
    std::shared_ptr<Article> a1;
    std::shared_ptr<Ressort> r1, r2;
    std::shared_ptr<Folder> owner;
};

TEST_F(VTLTreeControllerTest, ArrangedObjectsFollowTheTreeAndFindObjectsByIndexPath)
{
    EXPECT_EQ(controller.rowCount(), 2);
    const QModelIndex article = controller.index(0, 0, controller.index(0, 0));
    EXPECT_EQ(controller.data(article).toString(), QStringLiteral("A1"));
    EXPECT_EQ(controller.rowCount(article), 3);
    EXPECT_EQ(controller.parent(article), controller.index(0, 0));
    EXPECT_EQ(VTLObjectFromVariant(controller.data(article, VTLRepresentedObjectRole)), a1);

    EXPECT_EQ(nameAt({1, 0, 0}), QStringLiteral("P4"));
    EXPECT_EQ(controller.nodeAtIndexPath({0, 5}), nullptr);
    EXPECT_EQ(controller.nodeAtIndexPath({}), controller.arrangedObjects());
    EXPECT_EQ(controller.indexPathOfFirstNodeForRepresentedObject(a1->children().at(2)), (QList<int>{0, 0, 2}));
    EXPECT_EQ(controller.indexPathOfFirstNodeForRepresentedObject(make<Page>(QStringLiteral("elsewhere"))), std::nullopt);

    // Two objects with one identifier: the first in depth-first order is found.
    r2->children().first()->setIdentifier(a1->children().at(1)->identifier());
    EXPECT_EQ(controller.firstNodeForRepresentedObjectIdentifier(a1->children().at(1)->identifier())->indexPath(),
              (VTLIndexPath{0, 0, 1}));
}

TEST_F(VTLTreeControllerTest, InsertingAndRemovingByIndexPathChangesModelAndRows)
{
    QSignalSpy inserted(&controller, &QAbstractItemModel::rowsInserted);
    auto page = make<Page>(QStringLiteral("new"));
    ASSERT_TRUE(controller.insertObject(page, {0, 0, 1}));
    EXPECT_EQ(a1->children().at(1), page);
    EXPECT_EQ(page->parentObject(), a1);
    EXPECT_EQ(nameAt({0, 0, 1}), QStringLiteral("new"));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(controller.selectedObjects(), QList<VTLModelObjectPtr>{page});

    // At the top level the owner's children change.
    auto ressort = make<Ressort>(QStringLiteral("R3"), {make<Article>(QStringLiteral("A4"))});
    ASSERT_TRUE(controller.insertObject(ressort, {}, 2));
    EXPECT_EQ(owner->children().size(), 3);
    EXPECT_EQ(nameAt({2, 0}), QStringLiteral("A4"));

    // The selection follows its row when a row above it goes.
    controller.setSelectionIndexPath({0, 0, 1});
    ASSERT_TRUE(controller.removeObjectAtIndexPath({0, 0, 0}));
    EXPECT_EQ(a1->children().size(), 3);
    EXPECT_EQ(nameAt({0, 0, 0}), QStringLiteral("new"));
    EXPECT_EQ(controller.selectionIndexPaths(), QList<VTLIndexPath>{(VTLIndexPath{0, 0, 0})});

    // Refused: no such parent, an index past the end, the root.
    EXPECT_FALSE(controller.insertObject(make<Page>(QStringLiteral("x")), {0, 9, 0}));
    EXPECT_FALSE(controller.insertObject(make<Page>(QStringLiteral("x")), {0, 0, 9}));
    EXPECT_FALSE(controller.removeObjectAtIndexPath({}));
    EXPECT_EQ(a1->children().size(), 3);

    // Content held by the controller itself.
    controller.setContent({make<Folder>(QStringLiteral("F"))});
    ASSERT_TRUE(controller.insertObject(make<Folder>(QStringLiteral("G")), {1}));
    EXPECT_EQ(controller.content().size(), 2);
    ASSERT_TRUE(controller.removeObjectAtIndexPath({0}));
    EXPECT_EQ(nameOf(controller.content().first()), QStringLiteral("G"));
}

TEST_F(VTLTreeControllerTest, SelectionByIndexPathsSurvivesRearrangingAndDeletion)
{
    ASSERT_TRUE(controller.setSelectionIndexPaths({{1, 0}, {0, 0, 2}}));
    EXPECT_EQ(controller.selectionIndexPaths(), (QList<VTLIndexPath>{{0, 0, 2}, {1, 0}}));
    EXPECT_EQ(namesOf(controller.selectedNodes()), (QStringList{QStringLiteral("P3"), QStringLiteral("A3")}));
    EXPECT_FALSE(controller.setSelectionIndexPaths({{7}}));
    EXPECT_TRUE(controller.selectedObjects().isEmpty());

    // A change behind the controller's back shows after rearranging; the selected object stays selected.
    controller.setSelectionIndexPath({0, 0, 2});
    a1->insertChild(make<Page>(QStringLiteral("P0")), 0);
    controller.rearrangeObjects();
    EXPECT_EQ(controller.selectionIndexPaths(), QList<VTLIndexPath>{(VTLIndexPath{0, 0, 3})});

    // After a deletion: later siblings move up, rows elsewhere stay, a lone selection goes to a neighbour.
    struct Case
    {
        QList<VTLIndexPath> selected;
        VTLIndexPath deleted;
        QList<VTLIndexPath> expected;
    } cases[] = {
        {{{0, 0, 3}, {1, 0, 0}}, {0, 0, 1}, {{0, 0, 2}, {1, 0, 0}}},
        {{{0, 0, 2}, {1, 0, 0}}, {0, 0, 0}, {{0, 0, 1}, {1, 0, 0}}},  // a row in another folder stays as it is
        {{{0, 0, 1}}, {0, 0, 1}, {{0, 0, 1}}},      // the next sibling takes its place
        {{{0, 0, 3}}, {0, 0, 3}, {{0, 0, 2}}},      // the last child: the one before it
        {{{1, 0, 0}}, {1, 0, 0}, {{1, 0}}},         // an only child: its parent
        {{{0, 0}, {0, 0, 2}}, {0, 0}, {{0, 0}}},    // rows inside the deleted node go too
    };
    for (const Case& c : cases) {
        controller.setSelectionIndexPaths(c.selected);
        EXPECT_EQ(controller.suitableSelectionIndexPathsAfterDeletionOfNode(controller.nodeAtIndexPath(c.deleted)),
                  c.expected)
            << c.deleted.size();
    }
}

TEST_F(VTLTreeControllerTest, NodeSearchesStopPerLevel)
{
    VTLTreeNode* root = controller.arrangedObjects();
    // Pages only; the stop set at P2 ends the search among A1's pages, not the search of R2.
    const auto pages = root->nodesSatisfyingFilter(
        [](VTLTreeNode* node, bool& stop) {
            const QString name = nameOf(node->representedObject());
            stop = name == QLatin1String("P2");
            return name.startsWith(QLatin1Char('P'));
        },
        true);
    ASSERT_TRUE(pages);
    EXPECT_EQ(namesOf(*pages), (QStringList{QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P4")}));
    EXPECT_EQ(namesOf(*root->nodesSatisfyingFilter([](VTLTreeNode*, bool&) { return false; }, false)), QStringList());
    EXPECT_FALSE(root->nodesSatisfyingFilter({}, true));

    const VTLTreeModelObject::Filter named = [](const VTLModelObjectPtr& object, bool&) {
        return nameOf(object) == QLatin1String("P3");
    };
    VTLTreeNode* r1Node = controller.nodeAtIndexPath({0});
    EXPECT_EQ(r1Node->firstTreeModelObjectNodeMatchingFilter(named, true), controller.nodeAtIndexPath({0, 0, 2}));
    EXPECT_EQ(r1Node->firstTreeModelObjectNodeMatchingFilter(named, false), nullptr);
    EXPECT_EQ(r1Node->firstTreeModelObjectNodeMatchingFilter({}, true), nullptr);
    EXPECT_EQ(root->firstTreeModelObjectNodeMatchingFilter(named, true), nullptr);  // the root represents nothing
    const VTLTreeModelObject::Filter stopAtFirst = [](const VTLModelObjectPtr&, bool& stop) { return !(stop = true); };
    EXPECT_EQ(r1Node->firstTreeModelObjectNodeMatchingFilter(stopAtFirst, true), nullptr);
}

TEST_F(VTLTreeControllerTest, PlaceToInsertAnObjectOfAClass)
{
    struct Case
    {
        VTLIndexPath node;
        const VTLKeyValueClass* cls;
        VTLIndexPath expectedParent;  // empty with index -1: none
        int expectedIndex;
    } cases[] = {
        {{0, 0}, &Page::staticClass(), {0, 0}, 3},        // the article takes pages: as its last child
        {{0, 0, 1}, &Page::staticClass(), {0, 0}, 2},     // a page: right after it in its article
        {{0, 0, 1}, &Ressort::staticClass(), {}, -1},     // the article above takes no ressorts
        {{1}, &Ressort::staticClass(), {}, 2},            // top level beside ressorts
        {{1}, &Folder::staticClass(), {}, -1},            // top level holds ressorts only
    };
    for (const Case& c : cases) {
        int index = -1;
        VTLTreeNode* found = controller.nodeAtIndexPath(c.node)->findNodeToInsertModelObjectOfClass(*c.cls, &index);
        if (c.expectedIndex < 0) {
            EXPECT_EQ(found, nullptr) << c.cls->name().toStdString();
            continue;
        }
        ASSERT_NE(found, nullptr) << c.cls->name().toStdString();
        EXPECT_EQ(found->indexPath(), c.expectedParent);
        EXPECT_EQ(index, c.expectedIndex);
    }
    EXPECT_NE(controller.nodeAtIndexPath({0})->findNodeToInsertModelObjectOfClass(Article::staticClass(), nullptr), nullptr);
}

TEST_F(VTLTreeControllerTest, MovingANodeKeepsItAndMovesTheModel)
{
    struct Case
    {
        VTLIndexPath node, parent;
        int index;
        bool moved;
        VTLIndexPath expectedPath;
    } cases[] = {
        {{0, 0, 0}, {0, 0}, 3, true, {0, 0, 2}},   // down among its siblings: counted before the move
        {{0, 0, 2}, {0, 0}, 0, true, {0, 0, 0}},   // up
        {{0, 0, 1}, {1, 0}, 1, true, {1, 0, 1}},   // into another article
        {{0, 0, 1}, {0, 0}, 2, true, {0, 0, 1}},   // right after itself: stays
        {{0}, {0, 0}, 0, false, {0}},              // into its own descendant
        {{0, 0, 1}, {0, 0}, 9, false, {0, 0, 1}},  // past the end
    };
    for (const Case& c : cases) {
        SetUp();
        VTLTreeNode* node = controller.nodeAtIndexPath(c.node);
        const VTLModelObjectPtr object = node->representedObject();
        controller.setSelectionIndexPath(c.node);
        EXPECT_EQ(controller.moveNode(node, c.parent, c.index), c.moved) << c.index;
        EXPECT_EQ(node->indexPath(), c.expectedPath);
        EXPECT_EQ(controller.nodeAtIndexPath(c.expectedPath), node);
        EXPECT_EQ(controller.selectedObjects(), QList<VTLModelObjectPtr>{object});
        // The model holds the object where the row is.
        const auto holder = std::dynamic_pointer_cast<VTLTreeModelObject>(node->parentNode()->representedObject());
        const VTLTreeModelObject::ChildList siblings = holder ? holder->children() : controller.content();
        EXPECT_EQ(siblings.at(c.expectedPath.last()), object);
    }
}
