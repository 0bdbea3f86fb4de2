/*
 * Checks the lookup of model objects by identifier during a paste, and the task counting that
 * decides when a paste has ended. The key-value store holds its objects strongly, while the paste
 * context finds them without keeping them alive. A context is current for both its source and its
 * target document until it is unset or replaced there. Finish blocks are added first, then waiting
 * begins, and they run once no counted task is left.
 */
#include "VTLModelObjectsPBoardTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

using namespace VTLModelPBoardTest;
using VTLModelTest::Item;

namespace {

class VTLModelObjectsPBoardContextTest : public ::testing::Test
{
protected:
    void SetUp() override { registerClasses(); }
};

TEST_F(VTLModelObjectsPBoardContextTest, StoreRegistersReferencesAndDescendantsAndHoldsStrongly)
{
    auto grandchild = item(QStringLiteral("grandchild"));
    auto child = item(QStringLiteral("child"), {grandchild});
    auto sibling = item(QStringLiteral("sibling"));
    auto parent = item(QStringLiteral("parent"), {child, sibling});
    auto owner = item(QStringLiteral("sub-tree owner"));
    child->setManagedSubtreeOwner(owner);

    // Not recursive: the child and what it refers to, its sub-tree owner and its parent, which is
    // registered with its whole sub-tree (so the grandchild too).
    VTLThreadSafeModelObjectKeyValueStore store;
    store.registerModelObject(child);
    for (const auto& object : {VTLModelObjectPtr(child), VTLModelObjectPtr(parent), VTLModelObjectPtr(sibling), VTLModelObjectPtr(owner)})
        EXPECT_EQ(store.objectForIdentifier(object->identifier()), object) << title(object).toStdString();
    // Only the child was registered, so the grandchild is reached by going up to the parent and
    // from there down through the parent's sub-tree.
    EXPECT_EQ(store.objectForIdentifier(grandchild->identifier()), grandchild);

    VTLThreadSafeModelObjectKeyValueStore flat;
    auto lone = item(QStringLiteral("lone"), {item(QStringLiteral("below"))});
    // The flag decides about descendants: lone alone gives a count of 1, with the item below it 2,
    // and removing with the flag set takes both out again.
    flat.registerModelObject(lone, false);
    EXPECT_EQ(flat.count(), 1);
    flat.registerModelObject(lone, true);
    EXPECT_EQ(flat.count(), 2);
    flat.unregisterModelObject(lone, true);
    EXPECT_EQ(flat.count(), 0);

    // Explicit entries; a null object removes, a null identifier does nothing.
    flat.registerObject(lone, QStringLiteral("alias"));
    EXPECT_EQ(flat.objectForIdentifier(QStringLiteral("alias")), lone);
    flat.registerObject(nullptr, QStringLiteral("alias"));
    EXPECT_EQ(flat.objectForIdentifier(QStringLiteral("alias")), nullptr);
    flat.registerObject(lone, QString());
    EXPECT_EQ(flat.objectForIdentifier(QString()), nullptr);

    // The store keeps its objects alive.
    const QString identifier = lone->identifier();
    flat.registerModelObject(lone);
    // The alias entry was removed above, so after this the store's own entry is what keeps the
    // object alive.
    lone.reset();
    EXPECT_NE(flat.objectForIdentifier(identifier), nullptr);
}

TEST_F(VTLModelObjectsPBoardContextTest, ContextFindsACopyUnderBothIdentifiersWithoutKeepingItAlive)
{
    const auto source = PBoardDocument::make();
    const auto target = PBoardDocument::make();
    auto copiedChild = item(QStringLiteral("child"));
    auto copied = item(QStringLiteral("top"), {copiedChild});
    copied->setDocument(source);
    const QString oldIdentifier = copiedChild->identifier();

    // The context has to be made while the copies still carry their old identifiers. It can then
    // answer for those as well after prepareForPastingIntoContainer, further down, has led to new
    // ones.
    auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({copied}, source, target);
    EXPECT_EQ(VTLModelObjectsPBoardContext::currentContextForDocument(source.get()), context);
    EXPECT_EQ(target->currentPasteContext(), context.get());
    EXPECT_EQ(context->sourceDocument(), source);
    EXPECT_EQ(context->targetDocument(), target);

    copied->prepareForPastingIntoContainer(nullptr, copied, target);
    copied->setDocument(target);
    const QString newIdentifier = copiedChild->identifier();
    ASSERT_NE(newIdentifier, oldIdentifier);
    EXPECT_EQ(context->objectForIdentifier(oldIdentifier), copiedChild);
    EXPECT_EQ(context->objectForIdentifier(newIdentifier), copiedChild);

    // The parent also holds the child through its list of children, so both references have to go
    // before the child can be destroyed.
    copied.reset();
    copiedChild.reset();
    EXPECT_EQ(context->objectForIdentifier(oldIdentifier), nullptr);
    EXPECT_EQ(context->objectForIdentifier(newIdentifier), nullptr);

    context->unsetAsCurrentContext();
    EXPECT_EQ(source->currentPasteContext(), nullptr);
    EXPECT_EQ(target->currentPasteContext(), nullptr);
}

TEST_F(VTLModelObjectsPBoardContextTest, CurrentContextsPerDocument)
{
    const auto first = PBoardDocument::make();
    const auto second = PBoardDocument::make();
    const auto third = PBoardDocument::make();
    // The two contexts overlap in second: older covers first and second, newer covers second and
    // third. Unsetting a context must therefore clear a document only where that context is still
    // the current one.
    auto older = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({}, first, second);
    auto newer = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({}, second, third);

    // The newer context replaced the older one for the document they share; unsetting the older
    // one leaves it there.
    older->unsetAsCurrentContext();
    EXPECT_EQ(VTLModelObjectsPBoardContext::currentContextForDocument(first.get()), nullptr);
    EXPECT_EQ(VTLModelObjectsPBoardContext::currentContextForDocument(second.get()), newer);
    EXPECT_EQ(VTLModelObjectsPBoardContext::currentContextForDocument(third.get()), newer);

    // Passing a null context clears the entry of this one document. The later unset of newer still
    // has to clear third, though second no longer points to it.
    VTLModelObjectsPBoardContext::setCurrentContext(nullptr, second.get());
    EXPECT_EQ(VTLModelObjectsPBoardContext::currentContextForDocument(second.get()), nullptr);
    EXPECT_EQ(VTLModelObjectsPBoardContext::currentContextForDocument(nullptr), nullptr);
    newer->unsetAsCurrentContext();
    EXPECT_EQ(VTLModelObjectsPBoardContext::currentContextForDocument(third.get()), nullptr);
}

TEST_F(VTLModelObjectsPBoardContextTest, FinishCallbacksRunOnceWhenWaitingHasBegunAndTheLastTaskEnds)
{
    // No task running: at once.
    {
        auto context = VTLModelObjectsPBoardContext::create();
        int runs = 0;
        context->addFinishBlock([&](VTLAsyncTaskObjectsContext&) { ++runs; });
        // The counter must not go below 0, and reaching the end of tasks has no effect before
        // waiting has begun.
        context->decrementTaskCounter();  // nothing runs: stays at 0
        EXPECT_EQ(context->taskCount(), 0);
        EXPECT_EQ(runs, 0);
        context->beginWaitingForTaskFinish();
        context->beginWaitingForTaskFinish();
        EXPECT_EQ(runs, 1);
        context->addFinishBlock([&](VTLAsyncTaskObjectsContext&) { ++runs; });  // too late: dropped
        EXPECT_EQ(runs, 1);
    }

    // Two image copies running: when the second ends, on its thread, in the order added; the
    // waiting context lives on its own meanwhile.
    const int waitingBefore = VTLAsyncTaskObjectsContext::waitingContextCount();
    std::weak_ptr<VTLAsyncTaskObjectsContext> weak;
    QStringList order;
    std::thread::id finishThread;
    {
        auto context = VTLModelObjectsPBoardContext::create();
        weak = context;
        context->incrementTaskCounter();
        context->incrementTaskCounter();
        context->addFinishBlock([&](VTLAsyncTaskObjectsContext&) { order << QStringLiteral("first"); });
        context->addFinishBlock([&](VTLAsyncTaskObjectsContext& c) {
            order << QStringLiteral("second");
            finishThread = std::this_thread::get_id();
            EXPECT_EQ(c.taskCount(), 0);
        });
        context->beginWaitingForTaskFinish();
        // The number of waiting contexts is shared by the whole process, so it is compared with
        // the value read before and not with a fixed one.
        EXPECT_EQ(VTLAsyncTaskObjectsContext::waitingContextCount(), waitingBefore + 1);
    }
    ASSERT_FALSE(weak.expired());
    // The first end takes the counter from 2 to 1, so no block runs yet. Joining the thread makes
    // its writes visible here before order is read.
    std::thread([&] { weak.lock()->decrementTaskCounter(); }).join();
    EXPECT_TRUE(order.isEmpty());
    std::thread::id lastThread;
    std::thread([&] {
        lastThread = std::this_thread::get_id();
        weak.lock()->decrementTaskCounter();
    }).join();
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(finishThread, lastThread);
    EXPECT_EQ(VTLAsyncTaskObjectsContext::waitingContextCount(), waitingBefore);
    // Once the blocks have run, nothing may hold the context any longer; the list of waiting
    // contexts has to let go of it.
    EXPECT_TRUE(weak.expired());
}

} // namespace
