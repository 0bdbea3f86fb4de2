/*
 * Pins down the exact results of the dictionary helpers, the hashing and version helpers, the
 * sorted dictionary and the observable dictionary. Most helpers are free functions that take maps
 * by argument and return a new value, so their checks are single comparisons, while the counter
 * helpers change the map they are given. The two dictionary classes carry state from line to line,
 * so the order of their calls decides what later lines expect. File digests are taken from a
 * temporary folder that is removed when its test ends.
 */
#include "foundation/VTLDictionaryAdditions.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLHash.h"
#include "foundation/VTLObservableDictionary.h"
#include "foundation/VTLSortedKeysAndValuesDictionary.h"
#include "foundation/VTLVersioning.h"
#include "common/VTLTestSupport.h"

#include <QColor>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

TEST(VTLDictionaryAdditions, ContentHash)
{
    EXPECT_EQ(VTLDictionaryMD5BasedHash({}), 0u);
    QVariantMap a;
    a.insert("b", 2);
    a.insert("a", "x");
    QVariantMap b;
    b.insert("a", "x");
    b.insert("b", 2);
    // The two maps were filled in opposite order. QVariantMap keeps its keys sorted, so both feed
    // the same text to the digest.
    EXPECT_EQ(VTLDictionaryMD5BasedHash(a), VTLDictionaryMD5BasedHash(b));
    // The digest of "a:x:b:2:" read as four little-endian signed words, summed.
    const QByteArray digest = QCryptographicHash::hash("a:x:b:2:", QCryptographicHash::Md5);
    // Each 32-bit word is widened with its sign before it is added, so the sum can be negative.
    // The cast to uint64_t below then wraps it to the unsigned value the hash returns.
    int64_t sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += qFromLittleEndian<qint32>(digest.constData() + 4 * i);
    EXPECT_EQ(VTLDictionaryMD5BasedHash(a), uint64_t(sum));
    // A colour hashes by its CSS text.
    EXPECT_EQ(VTLDictionaryMD5BasedHash({{"c", QColor(255, 0, 0)}}), VTLDictionaryMD5BasedHash({{"c", "#ff0000"}}));
    // An opaque colour is written as "#ff0000", but one with alpha needs the rgba form, with
    // channels from 0 to 255 and alpha to two decimals.
    EXPECT_EQ(VTLHashHashableStringForObject(QColor::fromRgbF(1, 0, 0, 0.5)), QStringLiteral("rgba(255,0,0,0.50)"));
}

TEST(VTLDictionaryAdditions, ComparingAndMerging)
{
    // x and y differ in two places only: n.skip, inside a nested map, and skip, inside a map that
    // is an element of the list l.
    const QVariantMap x = {{"a", 1}, {"n", QVariantMap{{"keep", 1}, {"skip", 2}}}, {"l", QVariantList{QVariantMap{{"skip", 1}}}}};
    const QVariantMap y = {{"a", 1}, {"n", QVariantMap{{"keep", 1}, {"skip", 3}}}, {"l", QVariantList{QVariantMap{{"skip", 2}}}}};
    EXPECT_FALSE(VTLDictionaryIsEqualToDictionaryExcludingKeyPaths(x, y, {}));
    // A key path also reaches through a list: "l.skip" leaves out skip in the maps held by l. With
    // "n.skip" alone the difference in the list still counts.
    EXPECT_TRUE(VTLDictionaryIsEqualToDictionaryExcludingKeyPaths(x, y, {"n.skip", "l.skip"}));
    EXPECT_FALSE(VTLDictionaryIsEqualToDictionaryExcludingKeyPaths(x, y, {"n.skip"}));
    EXPECT_TRUE(VTLDictionaryIsEqualToDictionaryExcludingKeyPaths(x, y, {"n", "l"}));
    // Leaving out n is not enough here, because l exists on one side only.
    EXPECT_FALSE(VTLDictionaryIsEqualToDictionaryExcludingKeyPaths(x, {{"a", 1}}, {"n"}));

    EXPECT_TRUE(VTLDictionaryIsEqualToDictionaryForKeyPaths(x, y, {"a", "n.keep"}));
    // A path that neither side has does not count as equal, and neither does an empty list of
    // paths or an absent dictionary.
    EXPECT_FALSE(VTLDictionaryIsEqualToDictionaryForKeyPaths(x, y, {"missing"}));
    EXPECT_FALSE(VTLDictionaryIsEqualToDictionaryForKeyPaths(x, std::nullopt, {"a"}));
    EXPECT_FALSE(VTLDictionaryIsEqualToDictionaryForKeyPaths(x, y, {}));

    const QVariantMap mine = {{"a", 1}, {"b", 2}};
    const QVariantMap theirs = {{"b", 3}, {"c", 4}};
    // The merges differ in who wins for the shared key b: here theirs (3), in the next line mine
    // (2).
    EXPECT_EQ(VTLDictionaryBySettingValuesFromDictionary(mine, theirs), QVariantMap({{"a", 1}, {"b", 3}, {"c", 4}}));
    EXPECT_EQ(VTLDictionaryByMergingDefaultValuesFromDictionary(mine, theirs), QVariantMap({{"a", 1}, {"b", 2}, {"c", 4}}));
    // Only the listed keys are candidates. c is taken from theirs, and d is skipped because
    // neither map has it.
    EXPECT_EQ(VTLDictionaryByMergingMissingKeysFromDictionary(mine, theirs, {"c", "d"}), QVariantMap({{"a", 1}, {"b", 2}, {"c", 4}}));
    // The callback decides the conflict over b: 3 is greater than 2, so their value replaces mine.
    EXPECT_EQ(VTLDictionaryByOverwritingValuesFromDictionary(mine, theirs, [](const QString&, const QVariant& m, const QVariant& t) {
                  return t.toInt() > m.toInt();
              }),
              QVariantMap({{"a", 1}, {"b", 3}, {"c", 4}}));
    // Only entries equal on both sides are removed. b stays with its own value 2, since the other
    // map holds 5.
    EXPECT_EQ(VTLDictionaryByStrippingEqualObjectsInDictionary(mine, QVariantMap{{"a", 1}, {"b", 5}}), QVariantMap({{"b", 2}}));
    EXPECT_EQ(VTLDictionaryByKeepingOnlyValuesForKeys(mine, {"b", "z"}), QVariantMap({{"b", 2}}));
    EXPECT_EQ(VTLDictionaryWithKeyMapping(mine, {{"a", "alpha"}}), QVariantMap({{"alpha", 1}, {"b", 2}}));
    EXPECT_EQ(VTLDictionaryReverseDictionary({{"k1", "v"}, {"k2", "w"}}), QVariantMap({{"v", "k1"}, {"w", "k2"}}));
    EXPECT_TRUE(VTLDictionaryHasCommonKeysWithDictionary(mine, theirs));
    EXPECT_FALSE(VTLDictionaryHasCommonKeysWithDictionary(mine, std::nullopt));
    EXPECT_TRUE(VTLDictionaryHasKeysNotPresentInDictionary(mine, theirs));
    const QVariantMap first = {{"a", 1}};
    EXPECT_EQ(VTLDictionaryCombineDictionaries({&first, nullptr, &theirs}), QVariantMap({{"a", 1}, {"b", 3}, {"c", 4}}));

    QVariantMap counters;
    // A counter that is absent counts from zero, so the first decrement gives -1 and stores it. A
    // null key gives 0 instead of a count.
    EXPECT_EQ(VTLDictionaryDecrementCounterForKey(counters, "n"), -1);
    EXPECT_EQ(VTLDictionaryCounterForKey(counters, "n"), -1);
    EXPECT_EQ(VTLDictionaryIncrementCounterForKey(counters, "m"), 1);
    EXPECT_EQ(VTLDictionaryIncrementCounterForKey(counters, QString()), 0);
    VTLDictionaryClearCounterForKey(counters, "m");
    EXPECT_FALSE(counters.contains("m"));

    EXPECT_EQ(VTLDictionaryJSONPrettyPrint({{"a", QVariantList{1, "x"}}}), QStringLiteral("{\n    \"a\": [\n        1,\n        \"x\"\n    ]\n}\n"));
    QStringList logged;
    // The handler holds a reference to logged, so it has to be reset before that list goes out of
    // scope.
    VTLSystemLogSetHandler([&](const QString& line) { logged.append(line); });
    // A QColor has no JSON form. The printer then returns a bare "{}" without a trailing newline
    // and logs one line.
    EXPECT_EQ(VTLDictionaryJSONPrettyPrint({{"img", QColor(Qt::red)}}), QStringLiteral("{}"));
    VTLSystemLogSetHandler({});
    EXPECT_EQ(logged.size(), 1);
}

TEST(VTLHashHelpers, DigestsVersionsAndNames)
{
    // Null and empty strings both give 32 zeros and not the MD5 of zero bytes. The file digest
    // further down differs: an empty file gets the real MD5 of no data.
    EXPECT_EQ(VTLHashForString(QString()), QString(32, QLatin1Char('0')));
    EXPECT_EQ(VTLHashForString(QStringLiteral("")), QString(32, QLatin1Char('0')));
    EXPECT_EQ(VTLHashForString(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(VTLCryptoSHA1OfString(QStringLiteral("abc")), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_TRUE(VTLCryptoSHA1OfString(QString()).isNull());
    // The rotation works in place, so it needs a writable array and not a string literal. Only
    // letters move; the comma, space and exclamation mark stay.
    char text[] = "Hello, World!";
    VTLCryptoStringROT13(text);
    EXPECT_STREQ(text, "Uryyb, Jbeyq!");

    QTemporaryDir dir;
    VTLTest::writeFile(dir.filePath("a.txt"), "abc");
    VTLTest::writeFile(dir.filePath("sub/b.txt"), "");
    // Results are keyed by path relative to the folder, and the subfolder itself gets no entry,
    // hence two digests.
    const auto digests = VTLHashMD5ForDirectoryAtURL(QUrl::fromLocalFile(dir.path()));
    EXPECT_EQ(digests.value("a.txt"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(digests.value("sub/b.txt"), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(digests.size(), 2);
    EXPECT_EQ(VTLHashMD5ForFileAtPath(dir.filePath("none")), QStringLiteral("ERROR GETTING FILE MD5"));

    struct Case { const char* a; const char* b; int expected; };
    // Components compare as numbers: 9 is below 10, and "02" equals "2". When all shared
    // components match, the version with an extra one is the later.
    const Case versions[] = {{"1.0", "1.0.1", -1}, {"1.0.9", "1.0.10", -1}, {"2.0", "1.9.9", 1}, {"1.2", "1.2", 0}, {"1.02", "1.2", 0}};
    for (const Case& c : versions)
        EXPECT_EQ(VTLVersioningCompareStandardizedVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " " << c.b;
    // A null version sorts before a real one, and two nulls are equal.
    EXPECT_EQ(VTLVersioningCompareStandardizedVersions(QString(), QString()), 0);
    EXPECT_LT(VTLVersioningCompareStandardizedVersions(QString(), QStringLiteral("1")), 0);
    EXPECT_GT(VTLVersioningCompareStandardizedVersions(QStringLiteral("1"), QString()), 0);

    const auto& names = VTLComparatorHelpersFinderLikeNameComparator();
    EXPECT_LT(names(QStringLiteral("Page 9"), QStringLiteral("page 10")), 0);
    // Names that differ only in case must not compare as equal, or their order in a sorted list
    // would be undefined.
    EXPECT_NE(names(QStringLiteral("a"), QStringLiteral("A")), 0);
}

TEST(VTLSortedKeysAndValuesDictionary, KeepsKeysValuesAndMapInStep)
{
    VTLSortedKeysAndValuesDictionary<QString, int> d;
    d.setObject(5, "e");
    d.setObject(1, "a");
    d.setObject(3, "c");
    // Values are sorted by themselves and not by their keys, so a's new value 9 goes last although
    // a is the first key. The old value 1 must leave the value list at the same time.
    d.setObject(9, "a");  // replaces a's value
    EXPECT_EQ(d.sortedKeys(), QStringList({"a", "c", "e"}));
    EXPECT_EQ(d.sortedValues(), QList<int>({3, 5, 9}));
    EXPECT_EQ(*d.objectForKey("a"), 9);
    d.removeObjectForKey("c");
    EXPECT_EQ(d.sortedKeys(), QStringList({"a", "e"}));
    EXPECT_EQ(d.sortedValues(), QList<int>({5, 9}));
    EXPECT_FALSE(d.objectForKey("c").has_value());
    // The extra parentheses keep the comma of the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((VTLSortedKeysAndValuesDictionary<QString, int>::create(nullptr, nullptr)), nullptr);
}

TEST(VTLObservableDictionary, AnnouncesSetsRemovalsAndSwaps)
{
    auto dict = VTLObservableDictionary::create(4);
    QStringList heard;
    auto o1 = dict->observe(QStringLiteral("changedKey"),
                            [&](const VTLKeyValueChange& c) { heard.append("changed:" + c.newValue.toString()); });
    auto o2 = dict->observe(QStringLiteral("swappedKeys"),
                            [&](const VTLKeyValueChange& c) { heard.append("swapped:" + c.newValue.toStringList().join(',')); });
    dict->setObject(1, "x");
    dict->setObject(2, "y");
    // Swapping announces both keys one by one, y before x, and then the pair as a single
    // swappedKeys change.
    dict->swapObjectForKey("x", "y");
    EXPECT_EQ(dict->objectForKey("x").toInt(), 2);
    EXPECT_EQ(dict->objectForKey("y").toInt(), 1);
    EXPECT_EQ(dict->value("y").toInt(), 1);
    EXPECT_EQ(dict->value("allKeys").toStringList(), QStringList({"x", "y"}));
    // With one side empty the swap acts as a copy: x keeps its value, only z is announced, and no
    // swappedKeys change follows.
    dict->swapObjectForKey("x", "z");  // only x has a value: z gets it too
    EXPECT_EQ(dict->objectForKey("z").toInt(), 2);
    EXPECT_EQ(dict->objectForKey("x").toInt(), 2);
    dict->removeObjectForKey("z");
    EXPECT_EQ(heard, QStringList({"changed:x", "changed:y", "changed:y", "changed:x", "swapped:x,y", "changed:z", "changed:z"}));
}
