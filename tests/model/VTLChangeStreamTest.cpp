/*
 * Tests the undo manager on its own and then the change stream built around undo steps. Operations
 * reach the stream through a default action, pushed at the end of the event loop iteration, or
 * through an action opened and committed under an identifier. A pushed action becomes one undo
 * step and is listed in changes() until it is disposed of. The fixture makes a new stream for each
 * test and locks it as the current one until TearDown. Tests of the default action must end the
 * loop iteration themselves before they look for a step.
 */
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeStream.h"
#include "common/VTLTestSupport.h"
#include "VTLChangeStreamTestSupport.h"
#include "VTLModelTestSupport.h"

#include "foundation/VTLNotifications.h"

#include <gtest/gtest.h>

using namespace VTLModelTest;

namespace {

// Numbers pushed actions (as the project document does) and records what the stream tells it.
struct Delegate : VTLChangeStreamDelegate
{
    bool changeStreamShouldPushAction(VTLChangeStream&, const VTLChangeActionPtr&) override { return acceptPushes; }
    // Runs before the push and counts from 1, so the number tells in `disposed` which push an
    // action came from.
    void changeStreamWillPushAction(VTLChangeStream&, const VTLChangeActionPtr& action) override
    {
        action->setSequenceNumber(++sequence);
    }
    void changeStreamDidDisposeOfAction(VTLChangeStream&, const VTLChangeActionPtr& action) override
    {
        disposed.append(action->sequenceNumber());
    }
    bool acceptPushes = true;
    quint64 sequence = 0;
    QList<quint64> disposed;
};

// A plain base-class operation, enough for tests that look at how actions are grouped, counted and
// disposed of rather than at changes of a model.
VTLChangeActionOperationPtr makeOperation(const QString& identifier = QStringLiteral("id-X"))
{
    return std::make_shared<VTLChangeActionOperation>(*VTLModelObjectPath::create({identifier}), nullptr);
}

// The current stream is static state, so the lock in SetUp needs the unlock in TearDown, or the
// next test would start with this stream still in place.
struct StreamFixture : ::testing::Test
{
    VTLChangeStreamPtr stream = VTLChangeStream::create();
    void SetUp() override { VTLChangeStream::lockCurrentChangeStream(stream); }
    void TearDown() override { VTLChangeStream::unlockCurrentChangeStream(); }
};

} // namespace

TEST(VTLChangeStreamUndoManagerTest, StepsGroupsLimitAndDropWatches)
{
    VTLUndoManager manager;
    manager.setLevelsOfUndo(2);
    QStringList log;
    QList<int> dropped;
    // Three steps against a limit of two, so that exactly one falls off.
    for (int i = 1; i <= 3; ++i) {
        manager.beginUndoGrouping();
        manager.beginUndoGrouping();  // nested groups fold into the outer step
        manager.registerUndoInvocation([&log, i] { log.append(QStringLiteral("a%1").arg(i)); });
        manager.endUndoGrouping();
        // Registered after the inner group has closed but before the outer one does, so it still
        // joins the same step, behind "a".
        manager.registerUndoInvocation([&log, i] { log.append(QStringLiteral("b%1").arg(i)); });
        manager.setActionName(QStringLiteral("step %1").arg(i));
        // The watch belongs to the step and runs when the manager lets go of it, whether by the
        // limit, by an undo or by removeAllActions. The three checks of `dropped` below cover
        // these in turn.
        manager.addDropWatchToOpenGroup([&dropped, i] { dropped.append(i); });
        manager.endUndoGrouping();
    }
    EXPECT_EQ(dropped, QList<int>{1});  // the third step pushed the first off the limit
    EXPECT_EQ(manager.undoCount(), 2);
    EXPECT_EQ(manager.undoActionName(), QStringLiteral("step 3"));

    manager.undo();  // runs the step's invocations in reverse, then lets go of it
    EXPECT_EQ(log, (QStringList{"b3", "a3"}));
    EXPECT_EQ(dropped, (QList<int>{1, 3}));
    EXPECT_FALSE(manager.canRedo());  // nothing was registered during the undo

    manager.removeAllActions();
    // Step 2 was the only one left: 1 fell off the limit and 3 went with its undo.
    EXPECT_EQ(dropped, (QList<int>{1, 3, 2}));
    EXPECT_FALSE(manager.canUndo());
}

TEST(VTLChangeStreamUndoManagerTest, RunsRegisterTheOppositeStepAndNeverNest)
{
    VTLUndoManager manager;
    int value = 0;
    // Each call registers its own inverse with the value it replaced. It captures itself by
    // reference, so it must outlive the steps that the manager runs.
    std::function<void(int)> setValue = [&](int v) {
        const int old = value;
        value = v;
        manager.registerUndoInvocation([&setValue, old] { setValue(old); });
        manager.undo();  // ignored: a step never starts inside another
    };
    manager.beginUndoGrouping();
    // Registers setValue(0) as the undo step, since 0 is the value being replaced.
    setValue(5);
    manager.endUndoGrouping();
    // Runs setValue(0), which in turn registers setValue(5). As this happens during an undo, it
    // becomes the redo step.
    manager.undo();
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(manager.canRedo());
    manager.redo();
    EXPECT_EQ(value, 5);
    // The redo has registered setValue(0) once more, so the step is back on the undo side and the
    // redo side is empty.
    EXPECT_TRUE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());
}

TEST_F(StreamFixture, DefaultActionsOfOneIterationBecomeOneStep)
{
    stream->beginDefaultActionWithLabel(QStringLiteral("first"));
    stream->appendOperationToDefaultAction(makeOperation());
    // The default action of this iteration is already open, so this begin neither starts another
    // nor changes its label. Both operations land in "first", which gives one step with two
    // changes.
    stream->beginDefaultActionWithLabel(QStringLiteral("second"));
    stream->appendOperationToDefaultAction(makeOperation());
    EXPECT_FALSE(stream->canUndo());  // pushed only when the loop is about to wait
    VTLChangeStreamTest::endEventLoopIteration();
    ASSERT_TRUE(stream->canUndo());
    EXPECT_EQ(stream->undoCount(), 1);
    EXPECT_EQ(stream->undoActionName(), QStringLiteral("first"));
    ASSERT_EQ(stream->changes().size(), 1);
    EXPECT_EQ(stream->changes().first()->numChanges(), 2);
    // The push closes the default action, so the next iteration has to begin its own.
    EXPECT_FALSE(stream->currentDefaultAction());

    // Appending before any begin of the iteration drops the operation.
    stream->appendOperationToDefaultAction(makeOperation());
    EXPECT_FALSE(stream->currentDefaultAction());
}

TEST_F(StreamFixture, IdentifiedActionsNestAndLockedCommitsWaitForTheLastUnlock)
{
    const QString id = VTLChangeStream::randomUndoIdentifier();
    stream->beginActionWithIdentifier(id, QStringLiteral("outer"));
    // A second begin with the same identifier only nests: the label stays "outer", and two commits
    // are needed to close the action.
    stream->beginActionWithIdentifier(id, QStringLiteral("inner"));
    stream->appendOperation(makeOperation(), id);
    // Balances the inner begin only, so the action stays open and nothing is pushed.
    stream->commitActionWithIdentifier(id);
    EXPECT_FALSE(stream->canUndo());
    EXPECT_TRUE(stream->currentActionForIdentifier(id));

    // Locks are counted. With two of them, the first unlock below must not let the commit through.
    stream->lockCommitOfActions();
    stream->lockCommitOfActions();
    // The last commit for this identifier, which would push the action if commits were not locked.
    stream->commitActionWithIdentifier(id);
    stream->unlockCommitOfActions();
    // The condition is never true, so this spends the full 50 ms, giving a wrongly released commit
    // time to show up.
    VTLTest::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(stream->canUndo());
    stream->unlockCommitOfActions();
    stream->unlockCommitOfActions();  // unmatched: the counter stays at 0
    // The held commit need not happen inside the unlock call, so the test waits for it.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return stream->canUndo(); }));
    EXPECT_EQ(stream->undoActionName(), QStringLiteral("outer"));

    // Not held back any more.
    stream->beginActionWithIdentifier(QStringLiteral("b"), QStringLiteral("b"));
    stream->appendOperation(makeOperation(), QStringLiteral("b"));
    stream->commitActionWithIdentifier(QStringLiteral("b"));
    // Checked without waiting: had the extra unlock upset the counter, this commit might have been
    // held back or delayed.
    EXPECT_EQ(stream->undoCount(), 2);
}

TEST_F(StreamFixture, MappedIdentifiersFeedTheTargetAction)
{
    stream->beginActionWithIdentifier(QStringLiteral("T"), QStringLiteral("target"));
    stream->beginActionWithIdentifier(QStringLiteral("F"), QStringLiteral("feeder"));
    auto t1 = makeOperation(), f1 = makeOperation(), f2 = makeOperation();
    stream->appendOperation(t1, QStringLiteral("T"));
    stream->appendOperation(f1, QStringLiteral("F"));
    // Moves what F has collected so far into T and sends later operations for F there too. The
    // order in T is therefore t1, f1, f2.
    stream->mapActionIdentifier(QStringLiteral("F"), QStringLiteral("T"));
    stream->appendOperation(f2, QStringLiteral("F"));
    // F no longer has an action of its own, and its label must not replace that of T.
    stream->updateActionWithIdentifier(QStringLiteral("F"), QStringLiteral("renamed"));

    const VTLChangeActionPtr target = stream->currentActionForIdentifier(QStringLiteral("T"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->operations(), (VTLChangeActionOperation::OperationList{t1, f1, f2}));
    EXPECT_EQ(f1->traits(), 0u);
    // Only an operation appended through the mapping is marked secondary. f1 was recorded as F's
    // own before the mapping and keeps its traits when it moves.
    EXPECT_EQ(f2->traits(), kVTLChangeActionOperationTraitSecondary);
    EXPECT_EQ(target->label(), QStringLiteral("target"));

    stream->commitActionWithIdentifier(QStringLiteral("T"));
    EXPECT_EQ(stream->undoCount(), 1);
    EXPECT_FALSE(stream->currentActionForIdentifier(QStringLiteral("F")));  // the mapping went with T

    // Mapping onto an identifier with nothing open leaves F's own action alone.
    stream->beginActionWithIdentifier(QStringLiteral("F"), QStringLiteral("own"));
    stream->mapActionIdentifier(QStringLiteral("F"), QStringLiteral("none"));
    ASSERT_TRUE(stream->currentActionForIdentifier(QStringLiteral("F")));
    EXPECT_EQ(stream->currentActionForIdentifier(QStringLiteral("F"))->label(), QStringLiteral("own"));
}

TEST_F(StreamFixture, HundredFurtherStepsDisposeOfANeverUndoneAction)
{
    Delegate delegate;
    stream->setVTLDelegate(&delegate);
    // One step more than the limit. The check inside the loop looks at the last step that still
    // fits, when nothing may have been disposed of.
    for (int i = 0; i < kVTLChangeStreamLevelsOfUndo + 1; ++i) {
        stream->beginActionWithIdentifier(QStringLiteral("a"), QStringLiteral("step"));
        stream->appendOperation(makeOperation(), QStringLiteral("a"));
        stream->commitActionWithIdentifier(QStringLiteral("a"));
        if (i == kVTLChangeStreamLevelsOfUndo - 1)
            EXPECT_TRUE(delegate.disposed.isEmpty());
    }
    // The oldest action goes first, which is the one the delegate numbered 1.
    EXPECT_EQ(delegate.disposed, QList<quint64>{1});
    EXPECT_EQ(stream->undoCount(), kVTLChangeStreamLevelsOfUndo);
    EXPECT_EQ(stream->changes().size(), kVTLChangeStreamLevelsOfUndo);

    // An undone action stays registered for redo; a refused push leaves no step.
    stream->undo();
    EXPECT_EQ(delegate.disposed.size(), 1);
    delegate.acceptPushes = false;
    stream->beginActionWithIdentifier(QStringLiteral("a"), QStringLiteral("refused"));
    stream->appendOperation(makeOperation(), QStringLiteral("a"));
    stream->commitActionWithIdentifier(QStringLiteral("a"));
    // A new step would normally end the chance to redo. The refused one must not touch the redo
    // side.
    EXPECT_TRUE(stream->canRedo());
    // The undone action still counts here, and the refused one was not added.
    EXPECT_EQ(stream->changes().size(), kVTLChangeStreamLevelsOfUndo);
}

TEST_F(StreamFixture, GlobalSwitchAndGuardedRegistration)
{
    QList<bool> posted;
    VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
        VTLChangeStreamGlobalRegistrationEnabledDidChangeNotification, nullptr, [&](const VTLNotification& n) {
            posted.append(n.userInfo.value(kVTLChangeStreamGlobalRegistrationEnabledKey).toBool());
        });
    VTLChangeStream::disableUndoRegistrationGlobally();
    // Disabling is counted too: the second call posts nothing, and registration returns only with
    // the second enable. Hence one false and one true in `posted`.
    VTLChangeStream::disableUndoRegistrationGlobally();
    EXPECT_FALSE(stream->shouldRegisterUndo());
    stream->beginActionWithIdentifier(QStringLiteral("a"), QStringLiteral("x"));
    stream->appendOperation(makeOperation(), QStringLiteral("a"));
    stream->commitActionWithIdentifier(QStringLiteral("a"));
    // While registration is off, begin opens no action, so the append and the commit have nothing
    // to work on.
    EXPECT_FALSE(stream->currentActionForIdentifier(QStringLiteral("a")));
    VTLChangeStream::enableUndoRegistrationGlobally();
    EXPECT_EQ(posted, QList<bool>{false});
    VTLChangeStream::enableUndoRegistrationGlobally();
    EXPECT_EQ(posted, (QList<bool>{false, true}));
    EXPECT_TRUE(stream->shouldRegisterUndo());
    // What was recorded while registration was off is lost for good and does not turn up once it
    // is on again.
    EXPECT_FALSE(stream->canUndo());

    // Other code can neither register plain invocations nor rename the stream's steps.
    stream->registerUndoInvocation([] {});
    EXPECT_FALSE(stream->canUndo());
    stream->beginActionWithIdentifier(QStringLiteral("a"), QStringLiteral("named"));
    stream->appendOperation(makeOperation(), QStringLiteral("a"));
    stream->commitActionWithIdentifier(QStringLiteral("a"));
    stream->setActionName(QStringLiteral("other"));
    EXPECT_EQ(stream->undoActionName(), QStringLiteral("named"));
}

TEST_F(StreamFixture, UndoOfAValueChangeRestoresItAndPostsTheChange)
{
    auto document = Document::make();
    auto item = makeItem(QStringLiteral("Old"));
    // The observer below listens at the document's notification center, so the item has to belong
    // to the document for its changes to be posted there.
    item->setDocument(document);
    // From here until the finish call, value changes of the item are appended to the stream's
    // default action. That action has to be begun before the value is set, or the operation would
    // be dropped.
    item->beginRecordingValueChangesIntoChangeStream(stream);
    stream->beginDefaultActionWithLabel(QStringLiteral("undoTitle"));
    item->setValue(QStringLiteral("title"), QStringLiteral("New"));
    item->finishRecordingValueChangesIntoChangeStream();
    VTLChangeStreamTest::endEventLoopIteration();
    ASSERT_TRUE(stream->canUndo());

    QVariantList newValues;
    bool playingDuringRun = false;
    VTLObserverToken token = document->notificationCenter()->addObserver(
        VTLModelObjectDidChangeValueForKeyPathNotification, nullptr, [&](const VTLNotification& n) {
            newValues.append(n.userInfo.value(VTLModelObjectDidChangeValueForKeyPathNotificationNewValueKey));
            // Sampled inside the notification because the state exists only while the step runs.
            // Registration must be off then, or the value written by the undo would be recorded as
            // a new change.
            playingDuringRun = stream->isPlayingAnAction() && !stream->shouldRegisterUndo();
        });
    stream->undo();
    EXPECT_EQ(item->title(), QStringLiteral("Old"));
    // Read before the redo, which sets the value again: the undo must post one change, carrying
    // the restored value.
    EXPECT_EQ(newValues, QVariantList{QStringLiteral("Old")});
    EXPECT_TRUE(playingDuringRun);
    EXPECT_FALSE(stream->isPlayingAnAction());
    stream->redo();
    EXPECT_EQ(item->title(), QStringLiteral("New"));
    EXPECT_EQ(stream->undoActionName(), QStringLiteral("undoTitle"));

    // The inspector's search for the newest continuous edit of one key.
    const VTLChangeActionPtr found = stream->firstActionPassingTest(
        VTLChangeActionChangeValueOperation::filterBlockToMatchKVOActionForKey(QStringLiteral("title")));
    EXPECT_TRUE(found);
    // The only recorded change is one of "title", so a filter for another key finds nothing.
    EXPECT_FALSE(stream->firstActionPassingTest(
        VTLChangeActionChangeValueOperation::filterBlockToMatchKVOActionForKey(QStringLiteral("extra"))));
}
