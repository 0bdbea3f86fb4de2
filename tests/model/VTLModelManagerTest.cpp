/*
 * Checks how model objects are found by identifier: through a manager that knows the living
 * objects, through paths that name a sub-tree's owner and then the object, and through the
 * decoding of stored paths. It also checks the short names that stand in for long identifiers. The
 * path tests share a tree whose page loads its elements on demand and counts loads and references.
 * Resolving a path may take a reference on the page, which unloadReferencedModel() gives back, so
 * the tests follow that counter to see that nothing stays loaded.
 */
#include "VTLModelTestSupport.h"

#include "model/VTLUUIDMap.h"

#include <gtest/gtest.h>

using namespace VTLModelTest;

class VTLModelManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { registerTestClasses(); }
};

TEST_F(VTLModelManagerTest, TheFirstLivingObjectKeepsAnIdentifierExceptDuringRedo)
{
    VTLModelManager manager;
    auto a = makeItem();
    auto b = makeItem();
    const QString id = QStringLiteral("id-shared");
    manager.registerObject(a, id);
    // `a` is alive and holds the identifier, so this registration changes nothing, and `b` has to
    // be registered again once `a` is gone.
    manager.registerObject(b, id);
    EXPECT_EQ(manager.objectWithIdentifier(id), a);
    manager.unregisterObject(b.get(), id);  // B does not hold it: nothing happens
    EXPECT_EQ(manager.objectWithIdentifier(id), a);

    // Releasing the last pointer is enough to free the identifier: the manager does not keep its
    // objects alive.
    a.reset();
    EXPECT_FALSE(manager.objectWithIdentifier(id));
    manager.registerObject(b, id);
    EXPECT_EQ(manager.objectWithIdentifier(id), b);

    auto c = makeItem();
    {
        RecorderScope scope;
        // While a redo is recorded, the newcomer takes the identifier over even though `b` is
        // still alive. The change lasts beyond the scope.
        scope.recorder->redoing = true;
        manager.registerObject(c, id);
    }
    EXPECT_EQ(manager.objectWithIdentifier(id), c);
    // `b` has lost the identifier to `c`, so taking it out leaves the entry of `c` alone.
    manager.unregisterObject(b.get(), id);
    EXPECT_EQ(manager.objectWithIdentifier(id), c);
    manager.unregisterObject(c.get(), id);
    EXPECT_EQ(manager.count(), 0);
    EXPECT_FALSE(manager.globalManager());
    EXPECT_TRUE(VTLModelManager::sharedManager().globalManager());
}

TEST_F(VTLModelManagerTest, ADecodedCopyDoesNotTakeTheIdentifierOfALivingObject)
{
    auto original = makeItem(QStringLiteral("original"));
    // The dictionary carries the identifier along, so the copy has the same one. The original is
    // still alive and therefore stays the object the manager answers with.
    auto copy = VTLStorageObjectFromDictionary<Item>(original->propertiesJSONDictionary());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->identifier(), original->identifier());
    EXPECT_EQ(VTLModelManager::sharedManager().objectWithIdentifier(original->identifier()), original);
}

namespace {

// issue -> page -> (lazily loaded) container -> group -> element
struct PagedTree
{
    std::shared_ptr<Document> document = Document::make();
    std::shared_ptr<Issue> issue = makeItem<Issue>(QStringLiteral("issue"));
    std::shared_ptr<Page> page = makeItem<Page>(QStringLiteral("page"));
    std::shared_ptr<Item> group = makeItem(QStringLiteral("group"));
    std::shared_ptr<Item> element = makeItem(QStringLiteral("element"));

    PagedTree()
    {
        issue->appendChild(page);
        issue->setDocument(document);
        group->appendChild(element);
        // The group is not a child of the page, just part of what the page loads. Until that
        // happens, nothing leads from group or element up to the page.
        page->storedElements = {group};
    }
};

} // namespace

TEST_F(VTLModelManagerTest, PathsListTheSubtreeOwnersAndResolveThroughNestedTrees)
{
    PagedTree tree;
    // An object without an owner has a path of one entry, its own identifier.
    EXPECT_EQ(VTLModelObject::create<Item>()->modelObjectPath()->identifierPath().size(), 1);
    // The page hangs below the issue, but the issue does not load it on demand, so it does not
    // appear in the path.
    EXPECT_EQ(tree.page->modelObjectPath()->identifierPath(), QStringList{tree.page->identifier()});

    // While the elements are loaded, a nested element's path skips its ordinary ancestors.
    tree.page->modelDynamicallyLoadedSubtreeKeys().first().second.load(*tree.page);
    const VTLModelObjectPathPtr path = tree.element->modelObjectPath();
    // Two entries for a chain of page, group and element: the owner of the sub-tree and the object
    // itself. The group is left out.
    EXPECT_EQ(path->identifierPath(), (QStringList{tree.page->identifier(), tree.element->identifier()}));
    EXPECT_EQ(tree.page->references, 1);  // building the path gave its references back
    tree.page->modelDynamicallyLoadedSubtreeKeys().first().second.unload(*tree.page);
    // The last reference is gone, so the page has dropped its container; the path below has to
    // load it anew.
    EXPECT_FALSE(tree.page->container);

    // Resolving loads the elements (one reference) and finds the element; unloading gives it back.
    const VTLModelObjectPtr found = path->loadReferencedModelInDocument(tree.document);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->identifier(), tree.element->identifier());
    EXPECT_EQ(tree.page->references, 1);
    path->unloadReferencedModel(found);
    EXPECT_EQ(tree.page->references, 0);

    // A path whose element was deleted answers nothing and leaves no reference behind.
    const VTLModelObjectPathPtr missing = path->pathByReplacingModelIdentifierWithIdentifier(QStringLiteral("id-deleted"));
    EXPECT_FALSE(missing->loadReferencedModelInDocument(tree.document));
    EXPECT_EQ(tree.page->references, 0);
    // Neither an unknown first identifier nor a missing document leads anywhere, and both answer
    // null.
    EXPECT_FALSE(VTLModelObjectPath::create({QStringLiteral("id-unknown")})->loadReferencedModelInDocument(tree.document));
    EXPECT_FALSE(path->loadReferencedModelInDocument(nullptr));

    // A container without lazily loaded sub-trees is searched rather than answered.
    const VTLModelObjectPathPtr inContainer = tree.element->modelObjectPathInContainer(tree.issue);
    // The container given by the caller takes the first place in the path, where modelObjectPath()
    // would put the page.
    EXPECT_EQ(inContainer->identifierPath(), (QStringList{tree.issue->identifier(), tree.element->identifier()}));
    EXPECT_FALSE(inContainer->loadReferencedModelInDocument(tree.document));  // not in the issue's own tree
    const VTLModelObjectPathPtr pageInIssue = VTLModelObjectPath::create({tree.issue->identifier(), tree.page->identifier()});
    // The page is found by searching the issue's own tree, where it is a child.
    EXPECT_EQ(pageInIssue->loadReferencedModelInDocument(tree.document), tree.page);
}

TEST_F(VTLModelManagerTest, PathsResolveThroughThePasteContextWithoutLoading)
{
    struct Context : VTLModelPasteContext
    {
        QHash<QString, VTLModelObjectPtr> objects;
        void registerModelObject(const VTLModelObjectPtr& object, bool) override { objects.insert(object->identifier(), object); }
        VTLModelObjectPtr objectForIdentifier(const QString& identifier) const override { return objects.value(identifier); }
    } context;
    PagedTree tree;
    auto pasted = makeItem(QStringLiteral("pasted"));
    context.registerModelObject(pasted, false);
    // The document gets a plain pointer to a local object, so it is set back to null at the end of
    // the test.
    tree.document->pasteContext = &context;

    // The pasted item is not among the page's elements, so the paste context alone can supply it.
    // That is why the page's reference count stays at 0.
    const VTLModelObjectPathPtr path = VTLModelObjectPath::create({tree.page->identifier(), pasted->identifier()});
    EXPECT_EQ(path->loadReferencedModelInDocument(tree.document), pasted);
    EXPECT_EQ(tree.page->references, 0);
    tree.page->modelDynamicallyLoadedSubtreeKeys().first().second.load(*tree.page);
    path->unloadReferencedModel(pasted);  // only the counter goes down
    // The 1 is the reference of the direct load two lines up. Resolving through the context took
    // none, so unloading the path must not give this one back.
    EXPECT_EQ(tree.page->references, 1);
    tree.document->pasteContext = nullptr;
}

TEST_F(VTLModelManagerTest, PathsOfOneEditAskEachOwnerForItsSubtreeOnce)
{
    PagedTree tree;
    auto sibling = makeItem(QStringLiteral("sibling"));
    tree.group->appendChild(sibling);
    tree.page->modelDynamicallyLoadedSubtreeKeys().first().second.load(*tree.page);
    // Setting up the tree has already counted a load, so the checks below compare with this number
    // and not with 0.
    const int loadsBefore = tree.page->loads;
    const QStringList elementPath{tree.page->identifier(), tree.element->identifier()};
    {
        const VTLModelObjectPath::OwnerRootsScope edit;
        // A scope inside another joins it: the page is still asked just once for everything in the
        // block.
        const VTLModelObjectPath::OwnerRootsScope nested;
        EXPECT_EQ(tree.element->modelObjectPath()->identifierPath(), elementPath);
        EXPECT_EQ(sibling->modelObjectPath()->identifierPath(), (QStringList{tree.page->identifier(), sibling->identifier()}));
        EXPECT_EQ(tree.group->modelObjectPath()->identifierPath(), (QStringList{tree.page->identifier(), tree.group->identifier()}));
        // Three paths, one load. The first path asks the page and the other two use its answer
        // again.
        EXPECT_EQ(tree.page->loads, loadsBefore + 1);
        // The scope remembers the answer without keeping a reference; the 1 left belongs to the
        // direct load above.
        EXPECT_EQ(tree.page->references, 1);
    }
    // Past the edit each path asks again.
    EXPECT_EQ(tree.element->modelObjectPath()->identifierPath(), elementPath);
    EXPECT_EQ(tree.page->loads, loadsBefore + 2);
    tree.page->modelDynamicallyLoadedSubtreeKeys().first().second.unload(*tree.page);

    // Unloaded within an edit, the elements no longer lead to the page: it is not asked.
    const VTLModelObjectPath::OwnerRootsScope edit;
    EXPECT_EQ(tree.element->modelObjectPath()->identifierPath().size(), 1);
    EXPECT_EQ(tree.page->loads, loadsBefore + 2);
}

TEST_F(VTLModelManagerTest, PathValuesCopiesAndStoredForm)
{
    auto path = VTLModelObjectPath::create({"p", "a"});
    auto sibling = VTLModelObjectPath::create({"p", "b"});
    // Compares everything before the last identifier, here "p" on both sides.
    EXPECT_TRUE(path->pathPointsToSameContainerAsPath(*sibling));
    // A path with a single identifier has no container, so even two equal ones do not count as
    // being in the same one.
    EXPECT_FALSE(VTLModelObjectPath::create({"a"})->pathPointsToSameContainerAsPath(*VTLModelObjectPath::create({"a"})));
    EXPECT_EQ(path->modelIdentifier(), QStringLiteral("a"));
    EXPECT_EQ(path->immediateModelContainerIdentifier(), QStringLiteral("p"));
    EXPECT_TRUE(VTLModelObjectPath::create()->immediateModelContainerIdentifier().isNull());
    EXPECT_EQ(path->pathByAddingIdentifier(QStringLiteral("c"))->identifierPath(), (QStringList{"p", "a", "c"}));
    // Adding a null identifier gives back an equal path and not one with an empty entry.
    EXPECT_EQ(path->pathByAddingIdentifier(QString())->identifierPath(), path->identifierPath());
    // An empty list gives no path at all, whereas create() without arguments gives a path that is
    // empty.
    EXPECT_FALSE(VTLModelObjectPath::pathWithIdentifiers({}));

    auto connected = VTLConnectedTextBoxPath::pathWithModelObjectPath(*path);
    // The copy is of the plain path class, although its source is a connected text box path.
    // Equality and hash still match, so they rest on the identifiers and not on the class.
    const VTLModelObjectPathPtr copied = connected->copy();
    EXPECT_EQ(copied->className(), QStringLiteral("VTLModelObjectPath"));
    EXPECT_TRUE(*copied == *connected);
    EXPECT_EQ(copied->hash(), connected->hash());

    const QJsonObject stored = connected->propertiesJSONDictionary();
    // The stored form does keep the special class name, unlike the copy above.
    EXPECT_EQ(stored.value(kVTLStorageClassNameKey).toString(), QStringLiteral("VTLConnectedTextBoxPath"));
    EXPECT_EQ(stored.value(QStringLiteral("identifierPath")).toArray(), (QJsonArray{"p", "a"}));
    EXPECT_FALSE(stored.contains(QStringLiteral("identifier")));
    // Asking for the base class works for the stored subclass as well, and the result equals the
    // plain path.
    auto back = VTLStorageObjectFromDictionary<VTLModelObjectPath>(stored);
    EXPECT_TRUE(*back == *path);
}

TEST(VTLTinyUUIDMapTest, ShortNamesInRequestOrder)
{
    // A name is the letter "a" followed by the position in base 36, where a to z stand for 0 to 25
    // and the digits 0 to 9 for 26 to 35. So 36 is 1*36 + 0, "ba", and gives "aba"; 1295 is 35*36
    // + 35, "99", and gives "a99"; 1296 needs a third place and gives "abaa".
    const std::pair<quint64, const char*> positions[] = {{0, "aa"}, {25, "az"}, {26, "a0"}, {35, "a9"},
                                                         {36, "aba"}, {1295, "a99"}, {1296, "abaa"}};
    for (const auto& [position, name] : positions)
        EXPECT_EQ(VTLTinyUUIDMap::uuidAtPosition(position), QString::fromLatin1(name)) << position;
    VTLTinyUUIDMap map;
    // Names are given out in the order of first requests, and asking again for "id-x" answers the
    // name it already has.
    EXPECT_EQ(map.mappedUUIDForUUID(QStringLiteral("id-x")), QStringLiteral("aa"));
    EXPECT_EQ(map.mappedUUIDForUUID(QStringLiteral("id-y")), QStringLiteral("ab"));
    EXPECT_EQ(map.mappedUUIDForUUID(QStringLiteral("id-x")), QStringLiteral("aa"));
    EXPECT_TRUE(map.mappedUUIDForUUID(QString()).isNull());
}
