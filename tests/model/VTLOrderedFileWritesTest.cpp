#include "model/VTLOrderedFileWrites.h"

#include <gtest/gtest.h>

TEST(VTLOrderedFileWritesTest, AWriteOlderThanTheLastOneCarriedOutIsDropped)
{
    VTLOrderedFileWrites order;
    const quint64 saved = order.ticket(), unloaded = order.ticket(), failed = order.ticket();
    ASSERT_LT(saved, unloaded);
    QStringList ran;
    const auto write = [&](const QString& name, bool ok) {
        return [&ran, name, ok] {
            ran << name;
            return ok;
        };
    };
    // The later ticket runs first (an unload while the save's write waits): the save's is dropped.
    EXPECT_EQ(order.run(QStringLiteral("/a"), unloaded, write(QStringLiteral("unload"), true)), VTLOrderedFileWrites::Outcome::Done);
    EXPECT_EQ(order.run(QStringLiteral("/a"), saved, write(QStringLiteral("save"), true)), VTLOrderedFileWrites::Outcome::Superseded);
    // Another file keeps its own order; a failed write leaves the order as it was.
    EXPECT_EQ(order.run(QStringLiteral("/b"), saved, write(QStringLiteral("b"), true)), VTLOrderedFileWrites::Outcome::Done);
    EXPECT_EQ(order.run(QStringLiteral("/b"), failed, write(QStringLiteral("b failed"), false)), VTLOrderedFileWrites::Outcome::Failed);
    EXPECT_EQ(order.lastTicket(QStringLiteral("/b")), saved);
    EXPECT_EQ(order.run(QStringLiteral("/b"), unloaded, write(QStringLiteral("b again"), true)), VTLOrderedFileWrites::Outcome::Done);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("unload"), QStringLiteral("b"), QStringLiteral("b failed"), QStringLiteral("b again")}));
}
