/*
 * Checks how a tree model object keeps its children, parent links, document and undo records in
 * step. The tests build small trees with makeItem, change them through the parent's methods, then
 * compare titles, links, observer reports or the entries of a Recorder. Children live either in
 * one plain list or, for TypedItem, in several lists keyed by type, of which one is presented at a
 * time. Order matters inside most tests: later expectations build on the tree and the recorder as
 * the earlier steps left them.
 */
#include "VTLModelTestSupport.h"

#include <gtest/gtest.h>

using namespace VTLModelTest;

namespace {

QStringList titles(const VTLTreeModelObject::ChildList& list)
{
    QStringList result;
    for (const VTLModelObjectPtr& object : list)
        result.append(object->value(QStringLiteral("title")).toString());
    return result;
}

// An optional list without a value becomes the single entry "<nil>", so an expectation can tell a
// query that answered nothing from one that answered an empty list.
QStringList titles(const std::optional<VTLTreeModelObject::ChildList>& list)
{
    return list ? titles(*list) : QStringList{QStringLiteral("<nil>")};
}

} // namespace

class VTLTreeModelObjectTest : public ::testing::Test
{
protected:
    // GoogleTest calls this before each test, so the registration has to tolerate being repeated
    // within one process.
    void SetUp() override { registerTestClasses(); }
};

TEST_F(VTLTreeModelObjectTest, UndoLabelsForInsertRemoveAndMove)
{
    RecorderScope scope;
    // The reference borrows the recorder held by the scope, so the scope has to stay alive until
    // the end of the test.
    Recorder& recorder = *scope.recorder;
    auto document = Document::make();
    auto left = makeItem<Issue>(QStringLiteral("left"));
    auto right = makeItem<Issue>(QStringLiteral("right"));
    auto child = makeItem(QStringLiteral("child"));
    // Both parents get the document before they have children; the child is never given one
    // directly and receives it by being inserted.
    left->setDocument(document);
    right->setDocument(document);

    left->appendChild(child);
    ASSERT_EQ(recorder.labels, QStringList{"undoTreeModelInsert_VTLTestItem_Singular"});
    ASSERT_EQ(recorder.children.size(), 1);
    // The path consists of identifiers. For a parent that has no parent of its own it is just that
    // parent's identifier.
    EXPECT_EQ(recorder.children[0].parentPath, QStringList{left->identifier()});
    EXPECT_TRUE(recorder.children[0].insertion);
    EXPECT_EQ(recorder.children[0].index, 0);
    // Closes the action, so the removal that follows is not counted together with this insertion.
    recorder.commitAction();

    // Removed from one tracked parent and inserted into another within one action: a move.
    recorder.labels.clear();
    left->removeChild(child);
    right->insertChild(child, 0);
    // The label is set again with each change. The removal alone is still a remove; only the
    // insertion of the same child turns the action into a move.
    EXPECT_EQ(recorder.labels, (QStringList{"undoTreeModelRemove_VTLTestItem_Singular", "undoTreeModelMove_VTLTestItem_Singular"}));
    // One append from the first action plus one removal and one insertion from this one makes
    // three. The entry at index 1 is therefore the removal.
    EXPECT_EQ(recorder.children.size(), 3);
    EXPECT_FALSE(recorder.children[1].insertion);
    EXPECT_EQ(recorder.commits, 3);
    EXPECT_EQ(child->parentObject(), right);
    EXPECT_EQ(child->document(), document);
    recorder.commitAction();

    // Inserting and then removing the same child also ends as a move.
    recorder.labels.clear();
    auto other = makeItem(QStringLiteral("other"));
    left->appendChild(other);
    left->removeChild(other);
    EXPECT_EQ(recorder.labels.last(), QStringLiteral("undoTreeModelMove_VTLTestItem_Singular"));
    EXPECT_FALSE(other->parentObject());
    // Removal clears the document together with the parent link, so a detached child no longer
    // refers to the document of its old tree.
    EXPECT_FALSE(other->document());
    recorder.commitAction();

    // Counting another child's identifier in the same action gives the plural word.
    recorder.labels.clear();
    auto first = makeItem(QStringLiteral("first"));
    auto second = makeItem(QStringLiteral("second"));
    // Refusing tracking suppresses the child's own operation but not its share in the label: the
    // second identifier still makes the word plural.
    second->setRefusesAutomaticUndoTrackingAsChild(true);
    const int operationsBefore = recorder.children.size();
    left->appendChild(first);
    left->appendChild(second);
    EXPECT_EQ(recorder.labels.last(), QStringLiteral("undoTreeModelInsert_VTLTestItem_Plural"));
    EXPECT_EQ(recorder.children.size(), operationsBefore + 1);  // the refusing child has none

    // Replacing the whole list is a setting: never recorded. Nothing is recorded when refused.
    const int labelsBefore = recorder.labels.size();
    // This also empties the list, so the append of first below is a real insertion and not a
    // repeat of a child already there.
    left->setChildren(VTLTreeModelObject::ChildList{});
    recorder.registering = false;
    left->appendChild(first);
    EXPECT_EQ(recorder.labels.size(), labelsBefore);
}

TEST_F(VTLTreeModelObjectTest, ChildrenChangesReachObserversWithKindsAndIndexes)
{
    auto parent = makeItem(QStringLiteral("p"));
    auto a = makeItem(QStringLiteral("a"));
    auto b = makeItem(QStringLiteral("b"));
    QList<VTLKeyValueChange> changes;
    QList<VTLKeyValueChange> leafChanges;
    // The callbacks write into the two lists by reference. The lists are declared before the
    // observation handles, so they are destroyed after them.
    auto observation = parent->observe(kVTLTreeModelObjectChildrenKey, [&](const VTLKeyValueChange& c) { changes.append(c); });
    auto leafObservation = parent->observe(QStringLiteral("leaf"), [&](const VTLKeyValueChange& c) { leafChanges.append(c); });

    // The list goes from [a] to [b, a], then to [b] when index 1 is removed, and finally to [a]
    // through the setter. That makes four reports, and the call with index 7 adds none.
    parent->appendChild(a);
    parent->insertChild(b, 0);
    parent->removeChildAtIndex(1);
    parent->setChildren(VTLTreeModelObject::ChildList{a});
    parent->removeChildAtIndex(7);  // out of range: ignored

    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes[0].kind, VTLKeyValueChange::Kind::Insertion);
    EXPECT_EQ(changes[1].indexes, QList<int>{0});
    // An insertion reports only the inserted objects, not the whole list, so b is the first entry
    // of the new value.
    EXPECT_EQ(VTLObjectFromVariant(changes[1].newValue.toList().first()), b);
    EXPECT_EQ(changes[2].kind, VTLKeyValueChange::Kind::Removal);
    EXPECT_EQ(changes[2].indexes, QList<int>{1});
    EXPECT_EQ(VTLObjectFromVariant(changes[2].oldValue.toList().first()), a);
    EXPECT_EQ(changes[3].kind, VTLKeyValueChange::Kind::Setting);
    // A setting carries the complete lists instead: [b] as the old value and [a] as the new one.
    EXPECT_EQ(changes[3].oldValue.toList().size(), 1);
    EXPECT_EQ(changes[3].newValue.toList().size(), 1);
    // The dependent "leaf" is reported with every change of "children".
    ASSERT_EQ(leafChanges.size(), 4);
    // Only the first append changes the value, from true to false. The list is never empty
    // afterwards, yet the other three changes are reported for "leaf" as well.
    EXPECT_EQ(leafChanges[0].oldValue, QVariant(true));
    EXPECT_EQ(leafChanges[0].newValue, QVariant(false));
}

TEST_F(VTLTreeModelObjectTest, StructuralOperations)
{
    auto parent = makeItem(QStringLiteral("p"));
    auto a = makeItem(QStringLiteral("a"));
    auto b = makeItem(QStringLiteral("b"));
    auto c = makeItem(QStringLiteral("c"));
    auto grandchild = makeItem(QStringLiteral("g"));
    a->appendChild(grandchild);

    // The same object may stand in the list twice. The plain setter does not filter duplicates,
    // unlike appendUniqueChild below.
    parent->setChildren(VTLTreeModelObject::ChildList{a, b, a});
    EXPECT_EQ(a->parentObject(), parent);
    EXPECT_EQ(grandchild->parentObject(), a);
    parent->removeChild(a);  // both occurrences; the sub-tree stays with it
    EXPECT_EQ(titles(parent->children()), QStringList{"b"});
    EXPECT_EQ(grandchild->parentObject(), a);
    EXPECT_FALSE(a->parentObject());

    // b is already the only child, so nothing is added and the count stays at 1.
    parent->appendUniqueChild(b);
    EXPECT_EQ(parent->numChildren(), 1);
    parent->setChildren(VTLTreeModelObject::ChildList{a, b, c});
    // Range (0, 2) covers a and b of [a, b, c]. The new c takes the place of a, b is dropped for
    // lack of a replacement, and the old c stays, which gives [c, c].
    parent->replaceChildrenInRange(VTLMakeRange(0, 2), {c});  // shorter: the rest of the range goes
    EXPECT_EQ(titles(parent->children()), (QStringList{"c", "c"}));
    parent->setChildren(VTLTreeModelObject::ChildList{a, b});
    auto d = makeItem(QStringLiteral("d"));
    // Range (1, 1) covers only b of [a, b]. c replaces it and d is inserted behind it, which gives
    // [a, c, d].
    parent->replaceChildrenInRange(VTLMakeRange(1, 1), {c, d});  // longer: the rest after the range
    EXPECT_EQ(titles(parent->children()), (QStringList{"a", "c", "d"}));
    // The block answers whether x belongs before y, so comparing with "greater than" sorts the
    // titles in descending order.
    parent->sortChildrenUsingBlock([](const VTLModelObjectPtr& x, const VTLModelObjectPtr& y) {
        return x->value(QStringLiteral("title")).toString() > y->value(QStringLiteral("title")).toString();
    });
    EXPECT_EQ(titles(parent->children()), (QStringList{"d", "c", "a"}));

    // The document goes down the tree; setting the same one again does nothing.
    auto document = Document::make();
    parent->setDocument(document);
    EXPECT_EQ(grandchild->document(), document);
    // Clearing the grandchild's document by hand makes a second walk visible: had the parent
    // passed its unchanged document down again, the grandchild would have it back.
    grandchild->setDocument(nullptr);
    parent->setDocument(document);
    EXPECT_FALSE(grandchild->document());

    EXPECT_TRUE(Issue().classValidAsChild(&Item::staticClass()));
    EXPECT_TRUE(Issue().classValidAsChild(&Page::staticClass()));
    // The answer depends on the class of the parent: VersionedItem is refused by Issue but
    // accepted by Item.
    EXPECT_FALSE(Issue().classValidAsChild(&VersionedItem::staticClass()));
    EXPECT_TRUE(Item().classValidAsChild(&VersionedItem::staticClass()));
}

TEST_F(VTLTreeModelObjectTest, TypedChildrenPresentTheSelectedOrDefaultType)
{
    auto landscape = makeItem(QStringLiteral("L"));
    auto portrait = makeItem(QStringLiteral("P"));
    auto typed = makeItem<TypedItem>();
    EXPECT_EQ(typed->typedChildren().keys(), (QStringList{"1", "2"}));  // the store is made with empty lists

    // This replaces the whole store, so the empty list for "1" is gone and "2" is the first key.
    typed->setTypedChildren(VTLTreeModelObject::TypedChildren{{"2", {portrait}}, {"3", {landscape}}});
    EXPECT_EQ(titles(typed->children()), QStringList{"P"});  // the first key without a selection
    EXPECT_EQ(portrait->parentObject(), typed);
    // Without a selection, reading and writing use different keys: children() above came from "2",
    // the first key, while the setter writes to the default type "1".
    typed->setChildren(VTLTreeModelObject::ChildList{landscape});  // stored under the default type "1"
    EXPECT_EQ(titles(typed->childrenOfType(QStringLiteral("1"))), QStringList{"L"});
    typed->setSelectedChildrenIdentifier(QStringLiteral("2"));
    EXPECT_EQ(titles(typed->children()), QStringList{"P"});
    // The list under "3" is kept in the store and written out below, but the accessors by type
    // answer only for types that the class declares.
    EXPECT_EQ(typed->numChildrenOfType(QStringLiteral("3")), 0);  // not a type of the class
    // landscape is not in the selected list "2", only under "1" and "3", so the search is not
    // limited to the presented type.
    EXPECT_EQ(typed->indexOfChild(landscape), 0);
    EXPECT_EQ(typed->indexOfChild(makeItem()), VTLNotFound);

    const QJsonObject stored = typed->propertiesJSONDictionary();
    // The presented list can be derived from the typed store, so only the store is written.
    // Reading also starts without the selection "2", which is why L is presented below.
    EXPECT_FALSE(stored.contains(QStringLiteral("children")));
    EXPECT_EQ(stored.value(QStringLiteral("typedChildren")).toObject().keys(), (QStringList{"1", "2", "3"}));
    auto back = VTLStorageObjectFromDictionary<TypedItem>(stored);
    EXPECT_EQ(titles(back->children()), QStringList{"L"});  // first key after reading
    EXPECT_EQ(titles(back->childrenOfType(QStringLiteral("2"))), QStringList{"P"});

    // An untyped parent hands the selection to its children.
    auto parent = makeItem(QStringLiteral("issue"));
    parent->appendChild(back);
    parent->setSelectedChildrenIdentifier(QStringLiteral("2"));
    EXPECT_EQ(titles(back->children()), QStringList{"P"});
}

// Reading a tree hands the (empty) selection down its untyped levels once: typed trees at every
// depth below a read parent present their default type, a typed tree read on its own its first
// stored type.
TEST_F(VTLTreeModelObjectTest, ReadingATreeSelectsTheDefaultTypeAtEveryDepth)
{
    auto makeTyped = [] {
        auto typed = makeItem<TypedItem>();
        // Only "2" is stored and the default "1" is missing, so presenting the default type and
        // presenting the first stored type give different results: nothing or P.
        typed->setTypedChildren(VTLTreeModelObject::TypedChildren{{"2", {makeItem(QStringLiteral("P"))}}});
        return typed;
    };
    auto root = makeItem(QStringLiteral("root"));
    auto section = makeItem(QStringLiteral("section"));
    section->setChildren(VTLTreeModelObject::ChildList{makeTyped()});
    // One typed item sits directly below the root and one a level deeper inside the section, to
    // cover both depths.
    root->setChildren(VTLTreeModelObject::ChildList{makeTyped(), section});

    auto back = VTLStorageObjectFromDictionary<VTLTreeModelObject>(root->propertiesJSONDictionary());
    ASSERT_TRUE(back);
    // The casts also check that reading restored the concrete classes. A failed cast gives null,
    // which the assertion catches before the pointers are used.
    auto shallow = std::dynamic_pointer_cast<TypedItem>(back->children().at(0));
    auto backSection = std::dynamic_pointer_cast<VTLTreeModelObject>(back->children().at(1));
    ASSERT_TRUE(shallow && backSection);
    auto deep = std::dynamic_pointer_cast<TypedItem>(backSection->children().at(0));
    ASSERT_TRUE(deep);
    for (const auto& typed : {shallow, deep}) {
        EXPECT_TRUE(typed->children().isEmpty());  // the default type "1" has no list
        EXPECT_EQ(titles(typed->childrenOfType(QStringLiteral("2"))), QStringList{"P"});
    }
    EXPECT_EQ(deep->parentObject(), backSection);
    EXPECT_EQ(backSection->parentObject(), back);

    auto alone = VTLStorageObjectFromDictionary<TypedItem>(makeTyped()->propertiesJSONDictionary());
    EXPECT_EQ(titles(alone->children()), QStringList{"P"});
}

TEST_F(VTLTreeModelObjectTest, QueriesOverTheTree)
{
    // root: a (a1, a2 (a21)), b
    auto root = makeItem<Issue>(QStringLiteral("root"));
    auto a = makeItem(QStringLiteral("a"));
    auto a1 = makeItem(QStringLiteral("a1"));
    auto a2 = makeItem<Page>(QStringLiteral("a2"));
    auto a21 = makeItem(QStringLiteral("a21"));
    auto b = makeItem(QStringLiteral("b"));
    a2->appendChild(a21);
    a->setChildren(VTLTreeModelObject::ChildList{a1, a2});
    root->setChildren(VTLTreeModelObject::ChildList{a, b});

    auto all = [](const VTLModelObjectPtr&, bool&) { return true; };
    // The deep walk is depth first: each child is followed by its own subtree before its next
    // sibling.
    EXPECT_EQ(titles(root->childrenMatchingFilter(all, true)), (QStringList{"a", "a1", "a2", "a21", "b"}));
    EXPECT_EQ(titles(root->childrenMatchingFilter(all, false)), (QStringList{"a", "b"}));
    // A stop set at a grandchild ends only that level's walk.
    auto stopAtA1 = [](const VTLModelObjectPtr& o, bool& stop) {
        stop = o->value(QStringLiteral("title")) == QVariant("a1");
        return true;
    };
    // a1 is still part of the result because it passed the filter while setting the stop. Its
    // sibling a2, and with it a21, is never reached.
    EXPECT_EQ(titles(root->childrenMatchingFilter(stopAtA1, true)), (QStringList{"a", "a1", "b"}));
    EXPECT_EQ(titles(a21->parentsMatchingFilter(all, true)), (QStringList{"a2", "a", "root"}));
    EXPECT_EQ(titles(a21->parentsMatchingFilter(all, false)), QStringList{"a2"});
    // An object without parents gives no list at all rather than an empty one.
    EXPECT_FALSE(root->parentsMatchingFilter(all, true));

    // The first match answers nil as soon as the filter stops without passing.
    auto stopAtA = [](const VTLModelObjectPtr& o, bool& stop) {
        stop = o->value(QStringLiteral("title")) == QVariant("a");
        return o->value(QStringLiteral("title")) == QVariant("b");
    };
    // a sets the stop and does not pass, so b, which would pass, is never tried.
    EXPECT_FALSE(root->firstChildMatchingFilter(stopAtA, true));
    EXPECT_EQ(root->childForIdentifier(a21->identifier()), a21);
    EXPECT_EQ(root->firstChildOfClass(Page::staticClass()), a2);
    // a2 is a Page and counts as an Item here; the variant without subclasses below takes exact
    // class matches only.
    EXPECT_EQ(titles(root->childrenOfClass(Item::staticClass())), (QStringList{"a", "a1", "a2", "a21", "b"}));
    EXPECT_EQ(titles(root->childrenOfClassAndNoSubclass(Page::staticClass())), QStringList{"a2"});
    EXPECT_EQ(a21->firstParentOfClass(Issue::staticClass()), root);
    EXPECT_EQ(titles(a21->parentsOfClass(Page::staticClass())), QStringList{"a2"});

    EXPECT_TRUE(root->isAncestorOf(a21.get()));
    EXPECT_TRUE(a21->isDescendantOf(root.get()));
    EXPECT_FALSE(b->isDescendantOf(a.get()));
    EXPECT_TRUE(root->isAncestorOfTreeModelWithIdentifier(a21->identifier()));
    EXPECT_TRUE(a21->isDescendantOfTreeModelWithIdentifier(root->identifier()));
    EXPECT_FALSE(a->isDescendantOfTreeModelWithIdentifier(b->identifier()));

    // Direct children come before anything deeper, whereas flattenedChildren below puts each
    // subtree right behind its root.
    EXPECT_EQ(titles(root->descendants()), (QStringList{"a", "b", "a1", "a2", "a21"}));
    EXPECT_EQ(titles(root->flattenedChildren()), (QStringList{"a", "a1", "a2", "a21", "b"}));
    EXPECT_FALSE(b->flattenedChildren());
    EXPECT_EQ(root->parentOfChild(a21), a2);
    // Only the upward link is cut; a2 still lists a21 as its child. From here on the parent can be
    // found only by searching downwards.
    a21->setParentObject(nullptr);
    EXPECT_EQ(root->parentOfChild(a21), a2);  // found by search
    EXPECT_FALSE(a2->parentOfChild(a21));     // the receiver itself is not searched
    // The collection is searched in turn: b has no children, and a2 is then found below root.
    EXPECT_EQ(a21->parentFromCollection({b, root}), a2);

    QStringList visited;
    root->applyBlockToChildren([&](const VTLModelObjectPtr& o, bool& stop) {
        visited.append(o->value(QStringLiteral("title")).toString());
        stop = o == a1;
    }, true);
    EXPECT_EQ(visited, (QStringList{"a", "a1", "b"}));
    visited.clear();
    // Ancestors are visited from the nearest upwards, and the receiver itself is left out.
    a2->applyBlockToAncestors([&](const VTLModelObjectPtr& o, bool&) { visited.append(o->value(QStringLiteral("title")).toString()); });
    EXPECT_EQ(visited, (QStringList{"a", "root"}));

    // Unique names: taken, " 2" taken too, so " 3".
    a1->setValue(QStringLiteral("title"), QStringLiteral("Page"));
    b->setValue(QStringLiteral("title"), QStringLiteral("Page 2"));
    // Names in the whole tree count, not just those of direct children: "Page" belongs to a1 two
    // levels down. Numbering starts at 2.
    EXPECT_EQ(root->findUniqueNameForName(QStringLiteral("Page"), QStringLiteral("title")), QStringLiteral("Page 3"));
    EXPECT_EQ(root->findUniqueNameForName(QStringLiteral("Fresh"), QStringLiteral("title")), QStringLiteral("Fresh"));
    EXPECT_TRUE(root->findUniqueNameForName(QString(), QStringLiteral("title")).isNull());
    // A missing value never counts as taken, just as a null name above comes back unchanged.
    EXPECT_TRUE(root->isValueUniqueInTree(QVariant(), QStringLiteral("title")));
}

TEST_F(VTLTreeModelObjectTest, DeletionRestoreAndPasteHooksWalkTheTree)
{
    auto parent = makeItem(QStringLiteral("p"));
    auto child = makeItem(QStringLiteral("c"));
    auto grandchild = makeItem(QStringLiteral("g"));
    child->appendChild(grandchild);
    parent->appendChild(child);

    // The identifiers are copied before the call because pasting replaces them in place, on the
    // receiver and on all levels below it.
    const QString oldParent = parent->identifier();
    const QString oldChild = child->identifier();
    const QString oldGrandchild = grandchild->identifier();
    parent->prepareForPastingIntoContainer(nullptr, parent, nullptr);
    EXPECT_NE(parent->identifier(), oldParent);
    EXPECT_NE(child->identifier(), oldChild);
    EXPECT_NE(grandchild->identifier(), oldGrandchild);
    EXPECT_TRUE(parent->description().contains(parent->identifier()));

    // The hook detaches the child from its parent without a call to the parent's own removal
    // methods here.
    child->modelObjectWillBeDeleted();
    EXPECT_FALSE(child->parentObject());
}
