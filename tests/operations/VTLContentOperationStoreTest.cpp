// The operation base (properties, undo values, states) and the document's operation store.
#include "VTLOperationsTestSupport.h"

#include "foundation/VTLNotifications.h"
#include "operations/VTLContentOperationFrameTransform.h"
#include "platform/VTLNotificationCenter.h"

using namespace VTLOperationsTest;

// Follows an operation through its life, first on its own and then through the store of a
// document. A new operation is in the Created state, registering it begins it, finish() ends it
// with success or failure, and unregistering takes it off the active list. The fixture's start()
// and end() run these steps in that order. end() also closes the event-loop iteration, so a test
// can check right after it what was recorded for undo.
TEST(VTLContentOperation, PropertiesAndDefaults)
{
    VTLContentOperation a, b;
    EXPECT_FALSE(a.identifier().isEmpty());
    EXPECT_NE(a.identifier(), b.identifier());
    EXPECT_EQ(a.state(), VTLContentOperation::Created);
    // The name is a stored property with a default, so the key list holds one entry before
    // anything is set.
    EXPECT_EQ(a.properties().keys(), QStringList{kVTLContentOperationNameKey});
    EXPECT_EQ(a.name(), QStringLiteral("Operation"));
    EXPECT_TRUE(a.finishesAutomaticallyWhenChangingEditorContentObject());
    a.setOperationProperty(QPointF(1, 2), kVTLContentOperationStartPositionKey);
    EXPECT_EQ(a.operationPropertyForKey(kVTLContentOperationStartPositionKey), QVariant(QPointF(1, 2)));
    // Setting an invalid QVariant clears the key: the point stored above can no longer be read.
    a.setOperationProperty(QVariant(), kVTLContentOperationStartPositionKey);
    EXPECT_FALSE(a.operationPropertyForKey(kVTLContentOperationStartPositionKey).isValid());
    // An empty key stores nothing, so reading it back gives an invalid value.
    a.setOperationProperty(1, QString());
    EXPECT_FALSE(a.operationPropertyForKey(QString()).isValid());
    EXPECT_EQ(VTLContentOperation(QStringLiteral("given")).identifier(), QStringLiteral("given"));
}

TEST_F(OperationsFixture, StoreRegistersBeginsAndFindsOperationsBySource)
{
    auto box = place({0, 0, 10, 10});
    const QString id = box->identifier();
    auto first = std::make_shared<VTLContentOperationMove>(), second = std::make_shared<VTLContentOperationMove>();
    auto bare = std::make_shared<VTLContentOperationMove>();  // no "sourceIdentifier"
    start(first, {box});
    start(second, {box});
    // Registered directly, since start() would fill in the source identifiers. It begins and
    // counts as active like the others, but the lookup by source must not return it.
    store()->registerOperation(bare);
    EXPECT_EQ(first->state(), VTLContentOperation::Begun);
    EXPECT_EQ(bare->state(), VTLContentOperation::Begun);
    EXPECT_EQ(first->operationStore(), store());
    EXPECT_EQ(first->document(), std::static_pointer_cast<VTLModelDocumentContext>(project.document));
    EXPECT_EQ(store()->operationsForSourceIdentifier(id), (QList<VTLContentOperation::Ptr>{first, second}));
    EXPECT_EQ(store()->activeOperations().size(), 3);
    // The active operations are all moves, so this holds only if the query also matches a base
    // type.
    EXPECT_TRUE(store()->hasActiveOperationsOfType<VTLContentOperationFrameTransform>());
    EXPECT_FALSE(store()->undoManager());
    EXPECT_TRUE(bare->undoValues().isEmpty());

    // A second operation under a used identifier is neither registered nor begun.
    auto twin = std::make_shared<VTLContentOperationMove>(first->identifier());
    store()->registerOperation(twin);
    EXPECT_EQ(twin->state(), VTLContentOperation::Created);
    // The twin shares its identifier with the first operation, yet unregistering it must leave
    // that one active: the count stays at 3.
    store()->unregisterOperation(twin);
    EXPECT_EQ(store()->activeOperations().size(), 3);

    end(first);
    EXPECT_EQ(store()->operationsForSourceIdentifier(id), QList<VTLContentOperation::Ptr>{second});
    end(second);
    end(bare);
    EXPECT_TRUE(store()->operationsForSourceIdentifier(id).isEmpty());
    EXPECT_TRUE(store()->activeOperations().isEmpty());
    EXPECT_FALSE(stream()->canUndo());  // nothing changed, nothing recorded
    EXPECT_EQ(VTLContentOperationStore::operationStoreForDocument(project.document), store());
    EXPECT_FALSE(VTLContentOperationStore::operationStoreForDocument(nullptr));
}

TEST_F(OperationsFixture, OnlySuccessfulOperationsOnAPageTellThatItsElementsChanged)
{
    auto box = place({0, 0, 10, 10});
    int posted = 0;
    auto token = VTLNotificationCenter::defaultCenter().addObserver(VTLPageElementsDidChangeNotification, nullptr,
                                                                    [&](const VTLNotification&) { ++posted; });
    auto failed = start(std::make_shared<VTLContentOperationMove>(), {box});
    end(failed, false);
    EXPECT_EQ(posted, 0);
    auto unfinished = start(std::make_shared<VTLContentOperationMove>(), {box});
    // Unregistered without finish(), so leaving the store does not post the notification by
    // itself.
    store()->unregisterOperation(unfinished);
    EXPECT_EQ(posted, 0);
    auto done = start(std::make_shared<VTLContentOperationMove>(), {box});
    end(done);
    // The counter runs over all three operations, so 1 means that only the successful one posted,
    // although it moved nothing.
    EXPECT_EQ(posted, 1);
}
