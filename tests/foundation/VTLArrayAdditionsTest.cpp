#include "foundation/VTLArrayAdditions.h"

#include <gtest/gtest.h>

namespace {
QStringList letters(const char* s)
{
    QStringList list;
    for (const char* p = s; *p; ++p)
        list.append(QString(QLatin1Char(*p)));
    return list;
}
} // namespace

TEST(VTLArrayAdditions, NumberRangesMovesDifferencesAndDuplicates)
{
    EXPECT_EQ(*VTLArrayOfNumberObjectsWithinRange(VTLMakeRange(3, 2)), QList<uint64_t>({3, 4, 5}));
    EXPECT_EQ(*VTLArrayOfNumberObjectsWithinRange(VTLMakeRange(0, 0)), QList<uint64_t>({0}));
    EXPECT_FALSE(VTLArrayOfNumberObjectsWithinRange(VTLMakeRange(VTLNotFound, 0)).has_value());

    std::set<int> moved = {9};
    EXPECT_EQ(VTLArrayMoveItemIndexes(letters("abcd"), {0, 1}, 3, &moved), letters("cabd"));
    EXPECT_EQ(moved, std::set<int>({1, 2}));
    moved = {9};
    EXPECT_EQ(VTLArrayMoveItemIndexes(letters("abcd"), {4}, 1, &moved), letters("abcd"));
    EXPECT_EQ(moved, std::set<int>({9}));
    EXPECT_EQ(VTLArrayMoveItemIndexes(letters("abcd"), {3}, 0), letters("dabc"));

    EXPECT_EQ(VTLArrayDifferenceWithArray(QList<int>({1, 2, 2, 3}), QList<int>({3, 4})), QList<int>({1, 2, 2, 4}));
    QStringList dupes = letters("abacb");
    VTLArrayRemoveDuplicates(dupes);
    EXPECT_EQ(dupes, letters("abc"));
    EXPECT_TRUE(VTLArrayIsUnorderedEqualToArray(letters("aab"), std::optional<QList<QString>>(letters("abb"))));
    EXPECT_TRUE(VTLArrayIsUnorderedEqualToArray(letters("aa"), std::optional<QList<QString>>(letters("ab"))));
    EXPECT_FALSE(VTLArrayIsSubsetOfArray(letters("a"), std::optional<QList<QString>>()));
}

TEST(VTLArrayAdditions, StacksAndSortedInsertion)
{
    QList<int> stack;
    EXPECT_FALSE(VTLArrayPop(stack).has_value());
    EXPECT_TRUE(stack.isEmpty());
    VTLArrayPush(stack, 1);
    VTLArrayPush(stack, 2);
    EXPECT_EQ(*VTLArrayPeek(stack), 2);
    EXPECT_EQ(*VTLArrayPop(stack), 2);
    QVariantList variants;
    VTLArrayPush(variants, QVariant());
    EXPECT_TRUE(variants.isEmpty());

    // Pairs ordered by their first number; an equal element goes after the equal ones.
    using P = QPair<int, int>;
    const VTLComparator<P> byFirst = [](const P& a, const P& b) { return a.first - b.first; };
    QList<P> sorted = {{1, 0}, {2, 0}, {2, 1}, {3, 0}};
    VTLArrayAddObjectMaintainingSortOrder(sorted, P{2, 2}, byFirst);
    EXPECT_EQ(sorted, QList<P>({{1, 0}, {2, 0}, {2, 1}, {2, 2}, {3, 0}}));
    VTLArrayAddObjectMaintainingSortOrder(sorted, P{0, 0}, byFirst);
    EXPECT_EQ(sorted.first(), P(0, 0));
    VTLArrayRemoveObjectMaintainingSortOrder(sorted, P{3, 0}, byFirst);
    EXPECT_EQ(sorted.last(), P(2, 2));
    EXPECT_EQ(sorted.size(), 5);

    const QList<int> numbers = {1, 3, 3, 3, 7};
    const VTLComparator<int> cmp = [](int a, int b) { return a - b; };
    EXPECT_EQ(VTLArrayIndexOfObjectInSortedRange(numbers, 3, VTLMakeRange(0, 5), kVTLBinarySearchingFirstEqual, cmp), 1);
    EXPECT_EQ(VTLArrayIndexOfObjectInSortedRange(numbers, 3, VTLMakeRange(0, 5), kVTLBinarySearchingLastEqual, cmp), 3);
    EXPECT_EQ(VTLArrayIndexOfObjectInSortedRange(numbers, 4, VTLMakeRange(0, 5), 0, cmp), VTLNotFound);
    EXPECT_EQ(VTLArrayIndexOfObjectInSortedRange(numbers, 4, VTLMakeRange(0, 5), kVTLBinarySearchingInsertionIndex, cmp), 4);

    const QVariantList people = {QVariantMap{{"name", "Ann"}, {"age", 30}}, QVariantMap{{"name", "Bob"}, {"age", 30}},
                                 QVariantMap{{"name", "Cid"}, {"age", 41}}};
    const QList<VTLSortDescriptor> descriptors = {{QStringLiteral("age"), true, {}}, {QStringLiteral("name"), true, {}}};
    EXPECT_EQ(VTLArrayIndexOfObjectInSortedRangeUsingSortDescriptors(people, QVariantMap{{"name", "Bob"}, {"age", 30}},
                                                                     VTLMakeRange(0, 3), 0, descriptors), 1);
}

TEST(VTLArrayAdditions, KeyPathsMergingAndFlattening)
{
    const QVariantList items = {QVariantMap{{"id", "a"}, {"info", QVariantMap{{"kind", 1}}}},
                                QVariantMap{{"id", "b"}, {"info", QVariantMap{{"kind", 2}}}},
                                QVariantMap{{"id", "c"}, {"info", QVariantMap{{"kind", 2}}}}};
    EXPECT_EQ(VTLArrayObjectMatchingValueForKeyPath(items, 2, QStringLiteral("info.kind")).toMap().value("id"), "b");
    EXPECT_EQ(VTLArrayAllObjectsMatchingValuesForKeyPaths(items, {{"info.kind", 2}}).size(), 2);
    EXPECT_EQ(VTLArrayObjectMatchingValuesForKeyPaths(items, {}).toMap().value("id"), "a");
    EXPECT_FALSE(VTLArrayObjectMatchingValueForKeyPath(items, 3, QStringLiteral("missing")).isValid());

    const QVariantList a = {QVariantMap{{"id", "x"}, {"props", QVariantMap{{"p", 1}, {"q", 9}}}},
                            QVariantMap{{"id", "new"}}};
    const QVariantList b = {QVariantMap{{"id", "w"}}, QVariantMap{{"id", "x"}, {"props", QVariantMap{{"p", 0}, {"r", 2}}}}};
    const QVariantList merged = VTLArrayMergedArrayOfDictionaries(a, b, {QStringLiteral("props")}, QStringLiteral("id"));
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0], b[0]);
    EXPECT_EQ(merged[1].toMap().value("props").toMap(), QVariantMap({{"p", 1}, {"q", 9}, {"r", 2}}));
    EXPECT_EQ(merged[2].toMap().value("id"), "new");
    EXPECT_EQ(VTLArrayMergedArrayOfDictionaries(a, std::nullopt, {}, QStringLiteral("id")), a);

    const auto grouped = VTLArrayDictionaryOfKeysAndRemainingPathsForKeyPathArray({"a", "a.b", "c.d.e", "f"});
    EXPECT_EQ(grouped.value("a"), QStringList({"b"}));
    EXPECT_EQ(grouped.value("c"), QStringList({"d.e"}));
    EXPECT_TRUE(grouped.contains("f") && grouped.value("f").isEmpty());

    EXPECT_EQ(VTLArrayByFlatteningArray({1, QVariantList{2, QVariantList{3}}, 4}),
              QVariantList({1, 2, QVariantList{3}, 4}));
    EXPECT_EQ(VTLIndexPathStringRepresentation({1, 0, 3}), QStringLiteral("1.0.3"));
    EXPECT_EQ(VTLIndexPathStringRepresentation({}), QStringLiteral(""));
    EXPECT_EQ(VTLIndexPathLastIndex({}), uint64_t(VTLNotFound));
    EXPECT_FALSE(VTLIndexPathByReplacingLastIndexWithIndex({}, 1).has_value());
    EXPECT_EQ(*VTLIndexPathByReplacingLastIndexWithIndex({1, 2}, 5), VTLIndexPath({1, 5}));
}

TEST(VTLParsing, CFunctionStyleNumbers)
{
    struct Case { const char* text; const char* name; int count; std::optional<QVector<double>> expected; };
    const Case cases[] = {
        {"  rgb( 10 , 20.5,-3e1 ) tail", "rgb", 3, QVector<double>{10, 20.5, -30}},
        {"RGB(1,2,3)", "rgb", 3, QVector<double>{1, 2, 3}},
        {"rgb (1,2,3)", "rgb", 3, std::nullopt},
        {"rgb(1,2)", "rgb", 3, std::nullopt},
        {"rgb(1,2,3,4)", "rgb", 3, std::nullopt},
        {"cssbox(0, 0, 100, .5)", "cssbox", 4, QVector<double>{0, 0, 100, 0.5}},
        {"rgba(1,2,3,x)", "rgba", 4, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTLParsingReadCFunctionStyleStringWithNumbers(QString::fromLatin1(c.text), QString::fromLatin1(c.name),
                                                                c.count),
                  c.expected)
            << c.text;
    EXPECT_FALSE(VTLParsingReadCFunctionStyleStringWithNumbers(QString(), QStringLiteral("rgb"), 3).has_value());
    EXPECT_FALSE(VTLParsingReadCFunctionStyleStringWithNumbers(QStringLiteral("rgb(1)"), QStringLiteral("rgb"), 0).has_value());
}
