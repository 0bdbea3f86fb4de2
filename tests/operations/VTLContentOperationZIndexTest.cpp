// Z-order over the boxes of a page rendered in the editing web view: the order of actions, the
// renumbering from 0, the undo step, and DOM boxes without a model.
#include "content/VTLContentEditorPageTestSupport.h"

#include "model/VTLChangeAction.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "operations/VTLContentOperationStore.h"
#include "operations/VTLContentOperationZIndex.h"
#include "web/VTLCSSElementFrames.h"

using namespace VTLContentTest;

namespace {

// Runs z-order actions on three boxes of a rendered page and checks the z-indexes in the model as
// well as the recorded undo step. SetUp() gives the boxes the z-indexes 5, 10 and 20, renders them
// and empties the undo stream. run() then takes one operation through registration, action, finish
// and unregistration. Rendering has to come first because the operation works on the elements in
// the web view, which are tied to their boxes by identifier. The turn of the event loop that ends
// run() commits the step the tests look at.
struct ZIndexFixture : EditorPageFixture
{
    QList<VTLContentBox::Ptr> boxes;  // A, B, C

    void SetUp() override
    {
        EditorPageFixture::SetUp();
        for (qint64 z : {5, 10, 20}) {
            // The frames start at x = 50, 100 and 200 and are 20 wide, so no two boxes overlap;
            // renumbering covers them all the same.
            auto box = add<VTLContentBox>(QRectF(10 * z, 10, 20, 20));
            box->setValue(kVTLInspectorMetricsZIndexPropertyKey, z);
            boxes << box;
        }
        ASSERT_TRUE(render());
        // The boxes' inserts are undo steps of their own once the loop turns: start from none.
        endEventLoopIteration();
        project.stream()->removeAllActions();
    }
    // `selected` holds positions in `boxes`, 0 for A, which are turned into the identifiers the
    // operation expects.
    std::shared_ptr<VTLContentOperationZIndex> run(const QList<int>& selected, qint32 action)
    {
        auto operation = std::make_shared<VTLContentOperationZIndex>();
        QStringList ids;
        for (int i : selected)
            ids << boxes.at(i)->identifier();
        operation->setOperationProperty(ids, kVTLContentOperationPropertiesSourceIdentifierKey);
        // The sources and the web view are set before registration, because registering already
        // begins the operation.
        operation->setWebView(&view);
        auto store = VTLContentOperationStore::operationStoreForDocument(project.document);
        store->registerOperation(operation);
        operation->applyZIndexAction(action);
        operation->finish(true);
        store->unregisterOperation(operation);
        endEventLoopIteration();
        return operation;
    }
    // Reads the model and not the page, in the order A, B, C whatever the stacking is.
    QList<qint64> zIndexes() const
    {
        QList<qint64> z;
        for (const auto& box : boxes)
            z << box->zIndex();
        return z;
    }
};

} // namespace

TEST_F(ZIndexFixture, BringToFrontRenumbersEveryBoxInOneStep)
{
    run({0}, VTLContentOperationZIndex::BringToFront);
    // From back to front the order was A, B, C and becomes B, C, A. Numbered from 0 that gives B
    // 0, C 1 and A 2, listed here by box.
    EXPECT_EQ(zIndexes(), (QList<qint64>{2, 0, 1}));
    ASSERT_TRUE(project.stream()->canUndo());
    EXPECT_EQ(project.stream()->undoActionName(), QStringLiteral("Bring to Front"));
    const VTLChangeActionPtr step = project.stream()->changes().last();
    // Keyed by the old z-index, which differs for each box, so the check does not depend on the
    // order of the changes within the step.
    QMap<qint64, quint64> traitsByOldValue;
    for (const auto& operation : step->operations()) {
        auto change = std::dynamic_pointer_cast<VTLChangeActionChangeValueOperation>(operation);
        ASSERT_TRUE(change);
        EXPECT_EQ(change->toValue().userType(), QMetaType::LongLong);  // whole numbers, no float
        traitsByOldValue.insert(change->fromValue().toLongLong(), change->traits());
    }
    // The selected box A (old value 5) carries traits 2, while B and C, which were only
    // renumbered, carry 3.
    EXPECT_EQ(traitsByOldValue, (QMap<qint64, quint64>{{5, 2}, {10, 3}, {20, 3}}));
    // A single undo has to bring back all three values, which shows that the renumbering is one
    // step.
    project.stream()->undo();
    EXPECT_EQ(zIndexes(), (QList<qint64>{5, 10, 20}));
    project.stream()->redo();
    EXPECT_EQ(zIndexes(), (QList<qint64>{2, 0, 1}));
}

TEST_F(ZIndexFixture, SelectedBoxesNeverPassOneAnother)
{
    struct Case
    {
        const char* name;
        QList<int> selected;
        qint32 action;
        QList<qint64> expected;
    };
    // The expected values are listed by box, not by stacking. Sending B and C to the back gives
    // the order B, C, A, hence A 2, B 0, C 1.
    const QList<Case> cases{
        {"forward A and B: C, A, B", {0, 1}, VTLContentOperationZIndex::MoveForward, {1, 2, 0}},
        {"send to back B and C keeps their order", {1, 2}, VTLContentOperationZIndex::SendToBack, {2, 0, 1}},
        {"backward on the lowest moves nothing", {0}, VTLContentOperationZIndex::SendBackward, {5, 10, 20}},
        {"backward B", {1}, VTLContentOperationZIndex::SendBackward, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left renumbered values, so each case starts again from 5, 10,
        // 20. The event loop turns before run() to keep this reset out of the operation's own
        // step.
        for (int i = 0; i < boxes.size(); ++i)
            boxes[i]->setValue(kVTLInspectorMetricsZIndexPropertyKey, QList<qint64>{5, 10, 20}.at(i));
        endEventLoopIteration();
        run(c.selected, c.action);
        // A box that moved nothing keeps its own computed z-index (and records it).
        EXPECT_EQ(zIndexes(), c.expected);
    }
    // A and B at the top already: forward moves neither.
    for (int i = 0; i < boxes.size(); ++i)
        boxes[i]->setValue(kVTLInspectorMetricsZIndexPropertyKey, QList<qint64>{20, 30, 10}.at(i));
    endEventLoopIteration();
    // From back to front the order is C, A, B. B has nothing above it and A has only B, which is
    // selected too, so the values stay as they are instead of becoming 1, 2, 0.
    run({0, 1}, VTLContentOperationZIndex::MoveForward);
    EXPECT_EQ(zIndexes(), (QList<qint64>{20, 30, 10}));
}

TEST_F(ZIndexFixture, DOMBoxesWithoutAModelAreSkippedAndBoundsAreKnown)
{
    // A stale element left in the page, on top of everything.
    const VTLDOMDocument document = view.domDocument();
    VTLDOMElement stale = VTLDOMElementForIdentifier(document, boxes.at(2)->identifier());
    ASSERT_FALSE(stale.isNull());
    // C has the highest z-index, so it can only go backwards; A, the lowest, cannot go backwards
    // at all.
    EXPECT_FALSE(VTLContentOperationZIndex::canSendElementForward(stale, document));
    EXPECT_TRUE(VTLContentOperationZIndex::canSendElementBackwards(stale, document));
    EXPECT_FALSE(VTLContentOperationZIndex::canSendElementBackwards(VTLDOMElementForIdentifier(document, boxes.at(0)->identifier()), document));
    // With a new id the element no longer leads to box C, but it stays in the page and still takes
    // part in the stacking.
    stale.setAttribute(QStringLiteral("id"), QStringLiteral("stale-box"));
    stale.setStyleProperty(QStringLiteral("z-index"), QStringLiteral("20"));  // its rule went with its id
    run({0}, VTLContentOperationZIndex::BringToFront);
    // The order A, B, stale becomes B, stale, A. The stale element uses up number 1 without a
    // model to write it to, so A gets 2 and B gets 0.
    EXPECT_EQ(zIndexes()[0], 2);
    EXPECT_EQ(zIndexes()[1], 0);
    for (const auto& operation : project.stream()->changes().last()->operations())
        EXPECT_NE(std::dynamic_pointer_cast<VTLChangeActionChangeValueOperation>(operation)->property(), QString());
    EXPECT_EQ(project.stream()->changes().last()->operations().size(), 2);  // C's element is the stale one now
}

// Spells out the steps of run(), which always finishes with success. The same action on A gives 2,
// 0, 1 when it succeeds; here the model must keep 5, 10, 20 and the undo stream must stay empty,
// even after the event loop has turned.
TEST_F(ZIndexFixture, AnUnsuccessfulZOrderWritesAndRecordsNothing)
{
    auto operation = std::make_shared<VTLContentOperationZIndex>();
    operation->setOperationProperty(QStringList{boxes.at(0)->identifier()}, kVTLContentOperationPropertiesSourceIdentifierKey);
    operation->setWebView(&view);
    auto store = VTLContentOperationStore::operationStoreForDocument(project.document);
    store->registerOperation(operation);
    operation->applyZIndexAction(VTLContentOperationZIndex::BringToFront);
    operation->finish(false);
    store->unregisterOperation(operation);
    endEventLoopIteration();
    EXPECT_EQ(zIndexes(), (QList<qint64>{5, 10, 20}));
    EXPECT_FALSE(project.stream()->canUndo());
}
