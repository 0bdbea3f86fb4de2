/*
 * Exercises the error collection: which of two equal errors is kept, the order of the listing,
 * draining, use from several threads, and lookup by identifier. Each test but the last builds its
 * own collection on the stack, so no state passes between them. The last one goes through a static
 * lookup, whose collections are shared by identifier.
 */
#include "foundation/VTLErrorCollection.h"
#include "foundation/VTLErrorImages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// All errors made here share one description and differ only by reason, which lets a test choose
// whether two of them count as duplicates.
VTLError failure(const QString& reason)
{
    return VTLError::genericErrorWithDescription(QStringLiteral("Same failure"), reason);
}

} // namespace

TEST(VTLErrorCollection, DuplicatePolicyKeepsFirstOrLast)
{
    // With prevention on, the first error stays and the second is refused. With it off, the second
    // replaces the first. Either way a single entry remains, and the timestamp tells which one it
    // is.
    for (bool prevents : {true, false}) {
        SCOPED_TRACE(prevents);
        VTLErrorCollection collection;
        collection.setPreventsDuplicateErrors(prevents);
        const VTLError first = failure(QStringLiteral("same reason"));
        const VTLError second = failure(QStringLiteral("same reason"));
        collection.addError(first);
        collection.addError(second);
        // A null error is ignored and does not raise the count.
        collection.addError(VTLError());
        ASSERT_EQ(collection.errorCount(), 1u);
        const VTLError kept = collection.errors().value(0);
        EXPECT_EQ(kept.timestamp(), prevents ? first.timestamp() : second.timestamp());
        // The same error of another file (its reason names the file) is listed too.
        collection.addError(failure(QStringLiteral("other file")));
        EXPECT_EQ(collection.errorCount(), 2u);
    }
}

TEST(VTLErrorCollection, ListsOldestFirstAndDrains)
{
    VTLErrorCollection collection;
    EXPECT_FALSE(collection.hasErrors());
    EXPECT_TRUE(collection.errors().isEmpty());

    VTLError a = VTLError::genericErrorWithReason(QStringLiteral("a"));
    VTLError b = VTLError::genericErrorWithDescription(QStringLiteral("b"), QStringLiteral("b"));
    VTLError c = VTLError(QStringLiteral("PlainDomain"), 5);  // a plain error
    // The stamps are set by hand, against the order of adding: a, b, c go in, but 10, 20, 30 gives
    // b, c, a in the listing.
    a.setTimestamp(30);
    b.setTimestamp(10);
    c.setTimestamp(20);
    collection.addErrorsFromArray({a, VTLError(), b});
    collection.addErrorsFromArray({});
    collection.addError(c);
    EXPECT_TRUE(collection.hasErrors());

    const QList<VTLError> listed = collection.errors();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].vtlLocalizedDescription(), QStringLiteral("b"));
    EXPECT_EQ(listed[1].domain(), QStringLiteral("PlainDomain"));
    // An error with only a domain and a code still gets the default severity and the caution
    // image.
    EXPECT_EQ(listed[1].severity(), 2u);
    EXPECT_EQ(listed[1].vtlErrorImage(), VTLErrorCautionImage());
    EXPECT_EQ(listed[2].code(), kVTLErrorGenericErrorCode);

    const QList<VTLError> drained = collection.drainErrors();
    EXPECT_EQ(drained.size(), 3);
    EXPECT_EQ(drained[0].timestamp(), 10);
    EXPECT_EQ(collection.errorCount(), 0u);
    EXPECT_TRUE(collection.drainErrors().isEmpty());
}

// Four threads add 200 errors each while another drains. Each description, such as "2-17", is
// unique, so the duplicate rule drops none and the total must be 800. An error added between the
// reading and the emptying of a drain would be lost if the two were not one step.
TEST(VTLErrorCollection, ConcurrentAddsAndDrainsLoseNothing)
{
    VTLErrorCollection collection;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::atomic<int> drained{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the thread is already running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                collection.addError(VTLError::genericErrorWithDescription(QStringLiteral("%1-%2").arg(t).arg(i),
                                                                          QStringLiteral("r")));
        });
    }
    std::thread drainer([&] {
        for (int i = 0; i < 50; ++i)
            drained += collection.drainErrors().size();
    });
    for (auto& t : threads)
        t.join();
    drainer.join();
    // Picks up what was added after the last concurrent drain. It has to wait until every thread
    // is joined, or late adds would be missed.
    drained += collection.drainErrors().size();
    EXPECT_EQ(drained.load(), kThreads * kPerThread);
}

TEST(VTLErrorCollection, RegistryByIdentifier)
{
    EXPECT_EQ(VTLErrorCollection::errorCollectionWithIdentifier(QStringLiteral("test.unknown"), false), nullptr);
    // A null identifier gives no collection even when creation is asked for.
    EXPECT_EQ(VTLErrorCollection::errorCollectionWithIdentifier(QString(), true), nullptr);
    VTLErrorCollection* made = VTLErrorCollection::errorCollectionWithIdentifier(QStringLiteral("test.export"), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(VTLErrorCollection::errorCollectionWithIdentifier(QStringLiteral("test.export"), false), made);
    // Asking for creation again returns the existing object, so callers with the same identifier
    // share one collection.
    EXPECT_EQ(VTLErrorCollection::errorCollectionWithIdentifier(QStringLiteral("test.export"), true), made);
}
