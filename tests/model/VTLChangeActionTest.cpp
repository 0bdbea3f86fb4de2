/*
 * Exercises undo and redo of model changes, both through a change stream and on single operations.
 * The small doubles below play an asset-taking element, a folder, an asset collection and a
 * document UI, and record in plain lists, a hash and a counter what is done to them. The fixture
 * makes its stream current and installs services that hand out its own collection and UI, so a run
 * reaches the doubles through them. Some tests edit or append to the stream, close the action,
 * then undo and redo. Others build operations by hand and run them directly, or commit a lone
 * action just to see how it sorts its list.
 */
#include "common/VTLTestSupport.h"
#include "VTLChangeStreamTestSupport.h"
#include "VTLModelTestSupport.h"

#include "model/VTLChangeActionAssignAssetOperation.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation.h"
#include "model/VTLChangeActionTreeModelChildrenOperation.h"
#include "model/VTLChangeStream.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace VTLModelTest;

namespace {

// Reduces a child list to identifiers in order, so one comparison checks both which children are
// present and where they sit.
QStringList identifiers(const VTLTreeModelObject::ChildList& list)
{
    QStringList result;
    for (const VTLModelObjectPtr& object : list)
        result.append(object->identifier());
    return result;
}

// An element that takes assets; an assignment resets "extra", which undo must put back.
class Element : public Item, public VTLChangeActionContentElement
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // Function-local static: the class object is built on the first call and shared from then
        // on. It names Item's class as its parent and carries a factory for new instances.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestAssetElement"), &Item::staticClass(), [] { return std::make_shared<Element>(); }, {}, {}});
        return cls;
    }
    explicit Element(const VTLKeyValueClass& cls = staticClass()) : Item(cls) {}
    bool acceptsAsset(const VTLModelObjectPtr&) const override { return true; }
    // Appending is assignment at the current size, so both ways in share the reset of "extra".
    void assignAsset(const VTLModelObjectPtr& asset) override { assignAssetAtIndex(asset, assigned.size()); }
    void assignAssetAtIndex(const VTLModelObjectPtr& asset, qint64 index) override
    {
        // An index past the end is cut down to the size: index 5 in a list of two inserts at 2.
        // Duplicates are not filtered out.
        assigned.insert(int(qMin<qint64>(index, assigned.size())), asset->identifier());
        // This runs on every assignment, including one made while undoing. A caller that wants the
        // old value back must therefore write it after assigning, since a value restored earlier
        // would be wiped here.
        setValue(QStringLiteral("extra"), QString());
    }
    // Drops every occurrence of the identifier and does nothing if there is none.
    void unassignAsset(const VTLModelObjectPtr& asset) override { assigned.removeAll(asset->identifier()); }
    QStringList assignedAssetIdentifiers() const override { return assigned; }
    // Names the value that assigning destroys, so an operation can learn from the element itself
    // what to save beforehand.
    QVariantMap assetAssignmentUndoAffectedKeys() const override { return {{QStringLiteral("extra"), true}}; }
    // Holds identifiers only, not the assets. It is public so that a test can seed it without
    // going through assignAsset and its reset of "extra".
    QStringList assigned;
};

// A folder item with represented identifiers.
class Folder : public Item, public VTLChangeActionSourceListItem
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestFolder"), &Item::staticClass(), [] { return std::make_shared<Folder>(); }, {}, {}});
        return cls;
    }
    explicit Folder(const VTLKeyValueClass& cls = staticClass()) : Item(cls) {}
    bool containsRepresentedIdentifier(const QString& identifier) const override { return represented.contains(identifier); }
    void insertRepresentedIdentifier(const QString& identifier, qint64 index) override
    {
        // Unlike Element, this does not clamp: the index must lie between 0 and the current size.
        represented.insert(int(index), identifier);
    }
    // Takes out all copies at once, so [A, B, A] without A becomes [B].
    void removeRepresentedIdentifier(const QString& identifier) override { represented.removeAll(identifier); }
    QStringList represented;
};

// In-memory asset store keyed by identifier. The suspend and resume calls are counted rather than
// kept as a flag, so a missing or surplus resume shows up as a value other than 0.
struct Collection : VTLChangeActionAssetCollection
{
    void suspendAutomaticUnreferencedAssetDeletion() override { ++suspended; }
    void resumeAutomaticUnreferencedAssetDeletion() override { --suspended; }
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset) override
    {
        // The first object imported under an identifier wins; a later one with the same identifier
        // is ignored and the caller gets the stored object back.
        if (!assets.contains(asset->identifier()))
            assets.insert(asset->identifier(), asset);
        return assets.value(asset->identifier());
    }
    // QHash::value gives a default-constructed pointer for an unknown identifier, so a failed
    // lookup yields null.
    VTLModelObjectPtr assetForIdentifier(const QString& identifier) const override { return assets.value(identifier); }
    QHash<QString, VTLModelObjectPtr> assets;
    int suspended = 0;
};

// Shows an object after a short while (or never), and records selections.
struct UIController : VTLDocumentUIController
{
    // Returns at once and reports completion later through the event loop, so a caller that waits
    // has to keep events running. The path is recorded only when a callback is given.
    bool updateViewsForDisplayOfModelObjectPath(const VTLModelObjectPathPtr& path, std::function<void()> finished) override
    {
        if (!finished)
            return true;
        displayed.append(path->modelIdentifier());
        // With finishes set to false the callback is dropped for good, and the caller can only
        // leave its wait by its own timeout.
        if (finishes)
            QTimer::singleShot(20, [this, finished] {
                // The hook runs before finished(), while the caller is still waiting. That lets a
                // test act in the middle of a run.
                duringWait();
                finished();
            });
        return true;
    }
    void selectContentElementAtPath(const VTLModelObjectPathPtr& path, bool clear) override
    {
        // A trailing "!" marks a selection that was asked to clear the previous one, so one string
        // list records both arguments.
        selected.append(path->modelIdentifier() + (clear ? QStringLiteral("!") : QString()));
    }
    void updateViewsForSelectionOfStructureModelObjectPaths(const QList<VTLModelObjectPathPtr>&) override {}
    bool finishes = true;
    // The default does nothing, so the timer can call the hook without checking it.
    std::function<void()> duringWait = [] {};
    QStringList displayed, selected;
};

// A stream current for the test, a document with a tracked root and the test services.
struct ActionFixture : ::testing::Test
{
    // Created for each test, since gtest builds a new fixture every time; no undo history carries
    // over between tests.
    VTLChangeStreamPtr stream = VTLChangeStream::create();
    std::shared_ptr<Document> document = Document::make();
    Collection collection;
    UIController ui;

    void SetUp() override
    {
        registerTestClasses();
        // Calling staticClass() here makes sure both class objects exist before any test body
        // runs.
        Element::staticClass();
        Folder::staticClass();
        VTLChangeStream::lockCurrentChangeStream(stream);
        VTLChangeActionServices services;
        // The services return addresses of fixture members and capture this, so they must not stay
        // installed once the fixture is gone.
        services.assetCollection = [this](const VTLModelDocumentContextPtr&) { return &collection; };
        services.documentUIController = [this](const VTLModelDocumentContextPtr&) { return &ui; };
        VTLChangeActionSetServices(services);
    }
    void TearDown() override
    {
        // Replaces the lambdas that point into this fixture before its members are destroyed. The
        // unlock below pairs with the lock in SetUp.
        VTLChangeActionSetServices({});
        VTLChangeStream::unlockCurrentChangeStream();
    }
    std::shared_ptr<Issue> makeRoot(int children)
    {
        auto root = makeItem<Issue>(QStringLiteral("root"));
        root->setDocument(document);
        // The initial children are set up with registration off, so a test starts with an empty
        // undo history and its first undo meets the test's own change.
        stream->disableUndoRegistration();
        for (int i = 0; i < children; ++i)
            root->appendChild(makeItem(QStringLiteral("c%1").arg(i)));
        stream->enableUndoRegistration();
        return root;
    }
    // Changes made without recording.
    template <class F>
    void unrecorded(F change)
    {
        // The change runs synchronously between the two calls. Tests use this to shift children
        // behind the back of an operation already recorded.
        stream->disableUndoRegistration();
        change();
        stream->enableUndoRegistration();
    }
    void commit()
    {
        // Stands in for the end of an event loop turn, at which the edits gathered so far are
        // closed into one undoable action. The assertion checks that no default action stays open;
        // if it fails, it ends only this helper and the calling test continues.
        VTLChangeStreamTest::endEventLoopIteration();
        ASSERT_FALSE(stream->currentDefaultAction());
    }
};

} // namespace

// Left starts as c0, c1, c2 and right as one child. Moving left's child at index 1 to index 1 of
// right leaves left with c0 and c2 and right with two children. The lists are captured before and
// after, so each run is compared with exactly these states.
TEST_F(ActionFixture, MoveAcrossParentsUndoesAndRedoesToTheSameIdentifiersAndIndexes)
{
    auto left = makeRoot(3);
    auto right = makeRoot(1);
    const QStringList leftBefore = identifiers(left->children());
    const QStringList rightBefore = identifiers(right->children());
    {
        // The local pointer keeps the child alive between leaving one parent and joining the
        // other.
        VTLModelObjectPtr moved = left->children().at(1);
        left->removeChild(moved);
        right->insertChild(moved, 1);
    }
    commit();
    const QStringList leftAfter = identifiers(left->children());
    const QStringList rightAfter = identifiers(right->children());
    // The removal and the insertion fall in one iteration and are labelled together as a single
    // move, not as two separate changes.
    EXPECT_EQ(stream->undoActionName(), QStringLiteral("undoTreeModelMove_VTLTestItem_Singular"));

    stream->undo();
    EXPECT_EQ(identifiers(left->children()), leftBefore);
    EXPECT_EQ(identifiers(right->children()), rightBefore);
    EXPECT_FALSE(stream->currentDefaultAction());  // the run recorded nothing
    stream->redo();
    EXPECT_EQ(identifiers(left->children()), leftAfter);
    EXPECT_EQ(identifiers(right->children()), rightAfter);
    // A second undo shows that the operations still work after having been run both ways.
    stream->undo();
    EXPECT_EQ(identifiers(left->children()), leftBefore);

    // Two children in one iteration give the plural label.
    left->removeChildAtIndex(0);
    // Index 0 again, because the first removal moved the next child to the front: c0 goes, then
    // c1.
    left->removeChildAtIndex(0);
    commit();
    EXPECT_EQ(stream->undoActionName(), QStringLiteral("undoTreeModelRemove_VTLTestItem_Plural"));
}

TEST_F(ActionFixture, RemovalIsReplayedOnTheChildWithItsIdentifier)
{
    auto root = makeRoot(3);
    const QString removed = root->children().at(1)->identifier();
    root->removeChildAtIndex(1);
    commit();
    // Puts a stranger at the front so that the recorded index no longer matches the old
    // neighbours: [c0, c2] becomes [n, c0, c2], and the undo then gives [n, c1, c0, c2].
    unrecorded([&] { root->insertChild(makeItem(QStringLiteral("n")), 0); });

    stream->undo();  // recorded index 1 of [n, c0, c2]
    // Asserted rather than expected, because the next line reads index 1.
    ASSERT_EQ(root->numChildren(), 4);
    EXPECT_EQ(root->children().at(1)->identifier(), removed);
    // Now the list is [m, n, c1, c0, c2]. A redo that trusted index 1 would remove n in place of
    // c1.
    unrecorded([&] { root->insertChild(makeItem(QStringLiteral("m")), 0); });

    stream->redo();  // the child sits at index 2 now; index 1 holds another object
    EXPECT_FALSE(identifiers(root->children()).contains(removed));
    EXPECT_EQ(root->numChildren(), 4);
    EXPECT_EQ(collection.suspended, 0);  // resumed at the end of each run

    // A snapshot without identifier falls back to the index; beyond the end nothing goes.
    auto operation = std::make_shared<VTLChangeActionTreeModelChildrenOperation>(*root->modelObjectPath(), document);
    operation->setChangeType(VTLChangeActionTreeModelChildrenOperation::Removal);
    // No child was given to this operation, so only the index can tell which one to remove: the
    // front child goes and four become three.
    operation->setIndex(0);
    auto action = VTLChangeAction::create();
    operation->executeForChangeAction(*action, root);
    EXPECT_EQ(root->numChildren(), 3);
    // The snapshot is emptied once more so that this run, too, has only the index to go by. Index
    // 7 lies beyond the three children left, and the count must stay at three.
    operation->setSerializedChild({});
    operation->setIndex(7);
    operation->executeForChangeAction(*action, root);
    EXPECT_EQ(root->numChildren(), 3);
}

TEST_F(ActionFixture, RunOrderFollowsTheActionTraits)
{
    // Writes its name to the log in either direction, so the log spells the order of a run. It
    // holds a reference to the log and may run only while that log lives; each loop pass undoes
    // and redoes just its own action.
    struct Logged : VTLChangeActionOperation
    {
        // The path leads to no object and the document is null, which does no harm because both
        // methods ignore their target.
        Logged(QStringList& log, QString name)
            : VTLChangeActionOperation(*VTLModelObjectPath::create({QStringLiteral("id-none")}), nullptr), log(log), name(name) {}
        void executeForChangeAction(VTLChangeAction&, const VTLModelObjectPtr&) override { log.append(name); }
        void executeReverseForChangeAction(VTLChangeAction&, const VTLModelObjectPtr&) override { log.append(name); }
        QStringList& log;
        QString name;
    };
    // Operations are added as A, B, C. Without traits undo goes backwards and redo forwards; the
    // reverse-order trait swaps the two.
    const struct { quint64 traits; QString undo, redo; } cases[] = {
        {0, QStringLiteral("CBA"), QStringLiteral("ABC")},
        {kVTLChangeActionTraitReverseOrder, QStringLiteral("ABC"), QStringLiteral("CBA")},
    };
    for (const auto& c : cases) {
        QStringList log;
        stream->beginActionWithIdentifier(QStringLiteral("x"), QStringLiteral("run"), c.traits);
        for (const QString& name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
            stream->appendOperation(std::make_shared<Logged>(log, name), QStringLiteral("x"));
        int scheduled = 0;
        // The block is checked after both an undo and a redo, so a count of 1 means it fired once
        // and was not kept for the second run.
        stream->currentActionForIdentifier(QStringLiteral("x"))->scheduleBlockAtNextEndOfActionExecution([&] { ++scheduled; });
        stream->commitActionWithIdentifier(QStringLiteral("x"));
        stream->undo();
        EXPECT_EQ(log.join(QString()), c.undo);
        log.clear();
        stream->redo();
        EXPECT_EQ(log.join(QString()), c.redo);
        EXPECT_EQ(scheduled, 1);
    }
}

TEST_F(ActionFixture, UndoWaitsForTheDisplayWithATimeoutAndCannotBeReentered)
{
    auto element = makeItem<Element>(QStringLiteral("e"));
    element->setDocument(document);
    // Holds "a" as the old value and "b" as the new one. The test never sets the title itself, so
    // finding "a" later proves that undo wrote it, and "b" that redo did.
    auto first = std::make_shared<VTLChangeActionChangeValueOperation>(*element->modelObjectPath(), document,
                                                                       QStringLiteral("title"), QStringLiteral("a"),
                                                                       QStringLiteral("b"));
    first->setTraits(kVTLChangeActionOperationTraitContentElement);
    stream->beginActionWithIdentifier(QStringLiteral("x"), QStringLiteral("edit"));
    stream->appendOperation(first, QStringLiteral("x"));
    stream->commitActionWithIdentifier(QStringLiteral("x"));

    bool waiting = false;
    // Called from the UI's timer while the outer undo() has not yet returned, since that call
    // keeps the event loop going during its wait.
    ui.duringWait = [&] {
        waiting = VTLChangeAction::isWaitingForDisplay();
        stream->undo();  // refused while the first undo waits
        stream->redo();
    };
    stream->undo();
    EXPECT_TRUE(waiting);
    EXPECT_EQ(element->title(), QStringLiteral("a"));
    // Exactly one entry: the nested undo and redo did not ask for a display of their own.
    EXPECT_EQ(ui.displayed, QStringList{element->identifier()});
    EXPECT_EQ(ui.selected, QStringList{element->identifier() + QStringLiteral("!")});
    // The redo is still available, so the refused nested call did not use it up.
    EXPECT_TRUE(stream->canRedo());
    EXPECT_FALSE(VTLChangeAction::isWaitingForDisplay());

    // A display that never finishes holds the redo only until the timeout.
    ui.finishes = false;
    // The timeout is static and shared with other tests, so the old value is put back right after
    // the redo. Shortening it to 200 ms keeps the test quick, as the full timeout has to run out
    // here.
    const int saved = VTLChangeAction::displayWaitTimeoutMs();
    VTLChangeAction::setDisplayWaitTimeoutMs(200);
    stream->redo();
    VTLChangeAction::setDisplayWaitTimeoutMs(saved);
    EXPECT_EQ(element->title(), QStringLiteral("b"));
}

// Operations go in as membership, removal, unassign, value and must come out as value, unassign,
// removal, membership. Undo runs the list backwards by default, so the element is back in the tree
// before its asset and its title are restored.
TEST_F(ActionFixture, CommitOrdersAssignmentsAroundTheirElements)
{
    auto root = makeRoot(1);
    auto element = makeItem<Element>(QStringLiteral("e"));
    // The element's path is its parent's with the last identifier replaced by its own.
    const VTLModelObjectPathPtr elementPath = root->modelObjectPath()->pathByReplacingModelIdentifierWithIdentifier(element->identifier());
    auto asset = makeItem(QStringLiteral("asset"));
    auto removal = std::make_shared<VTLChangeActionTreeModelChildrenOperation>(*root->modelObjectPath(), document);
    // This only describes the removal inside the operation. The element was never put under root,
    // and the tree is not touched.
    removal->removeChild(element, 0);
    auto unassign = std::make_shared<VTLChangeActionAssignAssetOperation>(*elementPath, document, asset,
                                                                          VTLChangeActionAssignAssetOperation::Unassignment);
    auto value = std::make_shared<VTLChangeActionChangeValueOperation>(*elementPath, document, QStringLiteral("title"),
                                                                       QString(), QString());
    auto membership = std::make_shared<VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation>(
        *elementPath, document, QStringLiteral("id-A"), 0, 0);

    auto action = VTLChangeAction::create();
    for (const auto& operation : VTLChangeActionOperation::OperationList{membership, removal, unassign, value})
        action->addOperation(operation);
    // The same object is already in the list, so it is refused and the order checked below is not
    // disturbed by a second entry.
    EXPECT_FALSE(action->addOperation(value));
    action->actionWillBeCommitted();
    EXPECT_EQ(action->operations(), (VTLChangeActionOperation::OperationList{value, unassign, removal, membership}));
    // Masking looks at the secondary trait alone, as other trait bits may be set as well.
    EXPECT_EQ(value->traits() & kVTLChangeActionOperationTraitSecondary, kVTLChangeActionOperationTraitSecondary);
    EXPECT_EQ(removal->traits() & kVTLChangeActionOperationTraitSecondary, 0u);
}

// Deleting the head of a chain just connected: the successor gives up the chain's text for a
// text of its own, the head loses the chain's text and goes, and so does the text. However the
// sort splits that list, each unassignment stays before the removals of its element and asset
// (an undo that ran the head's assignment first brought the text back twice).
TEST_F(ActionFixture, CommitKeepsUnassignmentsBeforeTheRemovalsOfTheirElementsAndAssets)
{
    auto root = makeRoot(0);
    // A second parent, so that the text and the head are removed from different containers by
    // separate operations.
    auto collection = makeRoot(0);
    auto head = makeItem<Element>(QStringLiteral("head"));
    auto next = makeItem<Element>(QStringLiteral("next"));
    auto chainText = makeItem(QStringLiteral("chain text"));
    auto ownText = makeItem(QStringLiteral("own text"));
    const auto pathOf = [&](const VTLModelObjectPtr& element) {
        return root->modelObjectPath()->pathByReplacingModelIdentifierWithIdentifier(element->identifier());
    };
    const auto assignment = [&](const VTLModelObjectPtr& element, const VTLModelObjectPtr& asset, quint64 type) {
        return std::make_shared<VTLChangeActionAssignAssetOperation>(*pathOf(element), document, asset, type);
    };
    // Two further changes on the successor lengthen the list, so the related operations do not
    // simply sit side by side when it is sorted.
    const auto value = [&](const QString& title) {
        return std::make_shared<VTLChangeActionChangeValueOperation>(*pathOf(next), document, QStringLiteral("title"), QString(), title);
    };
    auto nextGivesUp = assignment(next, chainText, VTLChangeActionAssignAssetOperation::Unassignment);
    auto nextGets = assignment(next, ownText, VTLChangeActionAssignAssetOperation::Assignment);
    auto headGivesUp = assignment(head, chainText, VTLChangeActionAssignAssetOperation::Unassignment);
    auto textGoes = std::make_shared<VTLChangeActionTreeModelChildrenOperation>(*collection->modelObjectPath(), document);
    textGoes->removeChild(chainText, 0);
    auto headGoes = std::make_shared<VTLChangeActionTreeModelChildrenOperation>(*root->modelObjectPath(), document);
    headGoes->removeChild(head, 0);
    auto first = value(QStringLiteral("a")), second = value(QStringLiteral("b"));

    auto action = VTLChangeAction::create();
    for (const auto& operation : VTLChangeActionOperation::OperationList{first, second, nextGivesUp, nextGets, headGivesUp, textGoes, headGoes})
        action->addOperation(operation);
    action->actionWillBeCommitted();
    const VTLChangeActionOperation::OperationList order = action->operations();
    // Only relative positions are checked; the value changes and the new assignment may land
    // anywhere. Both unassignments must precede both removals, so that an undo, going backwards,
    // first returns the head and the text and only then links them.
    for (const auto& removal : {textGoes, headGoes}) {
        EXPECT_LT(order.indexOf(nextGivesUp), order.indexOf(removal));
        EXPECT_LT(order.indexOf(headGivesUp), order.indexOf(removal));
    }
}

TEST_F(ActionFixture, AddingRefusesOnlyWhatTheListHoldsNow)
{
    auto root = makeRoot(0);
    // Every operation has the same path and document. They are all accepted below, so what counts
    // as already held is the object itself and not its target.
    const auto make = [&] { return std::make_shared<VTLChangeActionOperation>(*root->modelObjectPath(), document); };
    auto action = VTLChangeAction::create();
    VTLChangeActionOperation::OperationList held;
    for (int i = 0; i < 200; ++i) {
        held << make();
        ASSERT_TRUE(action->addOperation(held.last()));
    }
    // The first and the last entry are both tried, so the check has to cover the whole list.
    EXPECT_FALSE(action->addOperation(held[0]));
    EXPECT_FALSE(action->addOperation(held[199]));
    EXPECT_FALSE(action->addOperation(nullptr));
    // Taken out of the list in place: it may come back, once.
    action->operationsList().removeAt(7);
    // The list was changed directly, without the action being told. A record of past additions
    // that was not compared with the list would wrongly refuse this one.
    EXPECT_TRUE(action->addOperation(held[7]));
    EXPECT_FALSE(action->addOperation(held[7]));
    // 200 added, one taken out and one put back; the refused calls left no trace in the count.
    EXPECT_EQ(action->numChanges(), 200);
    action->clearOperations();
    // Refused earlier while it was held, this operation is accepted again after clearing, so
    // nothing is remembered from the old list.
    EXPECT_TRUE(action->addOperation(held[0]));
    EXPECT_EQ(action->operations(), VTLChangeActionOperation::OperationList{held[0]});
}

TEST_F(ActionFixture, AssignmentAndMembershipRunsRestoreTheirTargets)
{
    auto root = makeRoot(0);
    auto element = makeItem<Element>(QStringLiteral("e"));
    unrecorded([&] { root->appendChild(element); });
    auto asset = makeItem(QStringLiteral("asset"));
    collection.assets.insert(asset->identifier(), asset);
    auto other = makeItem(QStringLiteral("other"));
    // The asset sits second on purpose: an undo that merely put it at the front would give a
    // different order.
    element->assigned = QStringList{other->identifier(), asset->identifier()};
    element->setValue(QStringLiteral("extra"), QStringLiteral("viewport"));

    // Unassignment recorded on the element's container: the first accepting descendant serves.
    auto operation = std::make_shared<VTLChangeActionAssignAssetOperation>(*root->modelObjectPath(), document, asset,
                                                                           VTLChangeActionAssignAssetOperation::Unassignment);
    auto action = VTLChangeAction::create();
    operation->executeForChangeAction(*action, root);
    EXPECT_EQ(element->assigned, QStringList{other->identifier()});
    // The constructor was given no index; the run itself noted where the asset sat before taking
    // it out.
    EXPECT_EQ(operation->assetIndex(), 1);
    // Overwrites the value so that the "viewport" expected below can only come from what the
    // operation saved during its forward run.
    element->setValue(QStringLiteral("extra"), QStringLiteral("changed"));
    // Assigns the asset again at index 1, which clears "extra" in the element; the saved value has
    // to be written after that.
    operation->executeReverseForChangeAction(*action, root);
    EXPECT_EQ(element->assigned, (QStringList{other->identifier(), asset->identifier()}));
    EXPECT_EQ(element->value(QStringLiteral("extra")).toString(), QStringLiteral("viewport"));

    auto folder = makeItem<Folder>(QStringLiteral("folder"));
    folder->setDocument(document);
    // The identifier appears twice, so that reversing the addition shows whether every copy goes.
    folder->represented = QStringList{QStringLiteral("id-A"), QStringLiteral("id-B"), QStringLiteral("id-A")};
    auto addition = std::make_shared<VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation>(
        *folder->modelObjectPath(), document, QStringLiteral("id-A"), 1,
        VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation::Addition);
    // Undoing an addition means removal: [A, B, A] becomes [B]. The recorded index 1 is then just
    // the end of the list, a valid place for the insertion that follows.
    addition->executeReverseForChangeAction(*action, folder);
    EXPECT_EQ(folder->represented, QStringList{QStringLiteral("id-B")});
    addition->executeForChangeAction(*action, folder);
    addition->executeForChangeAction(*action, folder);  // already there: nothing
    // One A only. Without a check for an identifier already present, the second run would have
    // left [B, A, A].
    EXPECT_EQ(folder->represented, (QStringList{QStringLiteral("id-B"), QStringLiteral("id-A")}));
}
