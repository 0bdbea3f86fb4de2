/*
 * Checks a list of text runs on its own, with no page involved: making it, ordering, range
 * queries, the sweep over run boundaries, locking, and its stored form. The tests build runs over
 * half-open ranges [start, end), hand them to a list and mostly compare the short texts of the
 * runs that come back. Two tests share a list between threads, and the storage tests read and
 * write JSON dictionaries, including an older version that is migrated on reading. The tests share
 * no state, but those that read stored lists register the text classes first.
 */
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLTextClasses.h"

#include "VTLTextTestSupport.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace VTLTextTest;

namespace {

const QString kFormatListBold = QStringLiteral("bold");

VTLContentTextFormatListPtr formatListOf(const QList<VTLContentTextFormatPtr>& runs)
{
    return VTLContentTextFormatList::create(runs);
}

} // namespace

// The string is passed by pointer because the call edits it in place: a line feed is put in front
// unless one is there already. The single paragraph run then covers the edited text, so "Hello"
// becomes six characters and the run is [0, 6). An empty string still yields a paragraph, [0, 1),
// and a null pointer yields no list.
TEST(VTLContentTextFormatList, DefaultListForString)
{
    EXPECT_FALSE(VTLContentTextFormatList::defaultListForString(nullptr));
    struct Case
    {
        QString text, expectedText;
    } cases[] = {{"Hello", "\nHello"}, {"\nHello", "\nHello"}, {QString(), "\n"}};
    for (const Case& c : cases) {
        // A copy, since the call writes through the pointer and the case has to keep its input.
        QString text = c.text;
        const VTLContentTextFormatListPtr list = VTLContentTextFormatList::defaultListForString(&text);
        ASSERT_TRUE(list);
        EXPECT_EQ(text, c.expectedText);
        ASSERT_EQ(list->numFormats(), 1);
        const VTLContentTextFormatPtr paragraph = list->formatAt(0);
        EXPECT_EQ(paragraph->startIdx(), 0u);
        EXPECT_EQ(paragraph->endIdx(), quint64(c.expectedText.size()));
        EXPECT_EQ(paragraph->formatAttributes().keys(), QStringList{"paragraph-wrapped"});
        // The identifier's value is not predicted here, just its length.
        EXPECT_EQ(paragraph->blockIdentifier().size(), 36);
    }
}

TEST(VTLContentTextFormatList, EqualityIsAMultisetComparison)
{
    // Lambdas rather than shared objects: each call makes a new run, so two lists can be equal
    // only by range and attributes, not by holding the same pointers.
    const auto a = [] { return run(0, 5, {{"fFontWeight", kFormatListBold}}); };
    const auto b = [] { return run(0, 5, {{"fFontStyle", "italic"}}); };
    const auto c = [] { return run(2, 9, {{"fFontStyle", "italic"}}); };
    struct Case
    {
        QList<VTLContentTextFormatPtr> left, right;
        // The second case has equal sizes and the same distinct runs on both sides; just the
        // counts differ, two and one against one and two. A comparison by size and membership
        // alone would wrongly accept it.
        bool equal;
    } cases[] = {
        {{a(), b(), c()}, {c(), b(), a()}, true},  // order is ignored, also within one range
        {{a(), a(), b()}, {a(), b(), b()}, false},  // counts matter
        {{a(), b()}, {a(), b(), b()}, false},
        {{}, {}, true},
    };
    for (const Case& k : cases) {
        const VTLContentTextFormatListPtr left = formatListOf(k.left);
        const VTLContentTextFormatListPtr right = formatListOf(k.right);
        EXPECT_EQ(left->isEqual(*right), k.equal) << texts(k.left).join(" ").toStdString();
        EXPECT_EQ(right->isEqual(*left), k.equal);
        // Equal lists must hash alike whatever their order. Unequal lists may collide, so nothing
        // is asked of their hashes.
        if (k.equal)
            EXPECT_EQ(left->hash(), right->hash());
    }
    const VTLContentTextFormatListPtr list = formatListOf({a(), c()});
    const VTLContentTextFormatListPtr copy = list->copy();
    EXPECT_TRUE(copy->isEqual(*list));
    // Copying goes down to the runs, which get identifiers of their own. As the copy is still
    // equal, identifiers take no part in equality.
    EXPECT_NE(copy->formatAt(0)->identifier(), list->formatAt(0)->identifier());
}

TEST(VTLContentTextFormatList, OrderAndAccessByPosition)
{
    const VTLContentTextFormatListPtr list = formatListOf({run(5, 9), run(0, 10), run(0, 3)});
    // Runs with the same start are ordered longest first, so an enclosing run precedes the runs
    // inside it: [0, 10) before [0, 3).
    list->sortFormatsByStartIndex();
    EXPECT_EQ(texts(list->formats()), (QStringList{"[0, 10) {}", "[0, 3) {}", "[5, 9) {}"}));
    const VTLContentTextFormatPtr twin = run(0, 3, {{"x", 1}});
    EXPECT_EQ(list->addFormatSorted(twin), 1);  // before the run of equal range
    EXPECT_EQ(list->formatAt(1), twin);
    // A null run is refused with -1 instead of a position.
    EXPECT_EQ(list->addFormatSorted(nullptr), -1);
    EXPECT_EQ(list->addFormatSorted(run(7, 7)), 4);

    // A run starting exactly at the index counts too. The result is the whole group sharing the
    // nearest start: from 1 that start is 5, so [7, 7) is not included, and from 8 nothing is
    // left.
    EXPECT_EQ(texts(list->firstFormatsStartingAfterIndex(0)), (QStringList{"[0, 10) {}", "[0, 3) {x: 1}", "[0, 3) {}"}));
    EXPECT_EQ(texts(list->firstFormatsStartingAfterIndex(1)), QStringList{"[5, 9) {}"});
    EXPECT_TRUE(list->firstFormatsStartingAfterIndex(8).isEmpty());

    // The lookup goes by equality, as these runs are newly made. Positions come back ascending,
    // not in the order asked; [0, 3) is found at 2 because its twin at 1 carries an attribute, and
    // the unknown [1, 2) is dropped.
    EXPECT_EQ(list->indexesOfFormats({run(5, 9), run(0, 10), run(0, 3), run(1, 2)}), (QList<int>{0, 2, 3}));
    // Positions outside the list are passed over, so 17 and -1 add nothing.
    EXPECT_EQ(texts(list->formatsAtIndexes({3, 17, -1})), QStringList{"[5, 9) {}"});
}

TEST(VTLContentTextFormatList, RangeQueries)
{
    // The runs meet at 5 on purpose: one ends there, one starts there, one has zero length there
    // and one spans it.
    const VTLContentTextFormatListPtr list = formatListOf({run(0, 5, {{"fFontWeight", kFormatListBold}}), run(2, 8, {{"fFontStyle", "italic"}}),
                                                     run(5, 5, {{"fixed-line-break", "yes"}}),
                                                     run(5, 9, {{"fFontWeight", "normal"}, {"fLinkURL", "u"}})});
    // The range is a location and a length, here [4, 6). Three of the four runs have characters in
    // it; the count leaves no room for the zero-length run at 5.
    EXPECT_EQ(texts(list->formatsAffectingRange({4, 2})).size(), 3);
    EXPECT_TRUE(list->formatsAffectingRange({4, 0}).isEmpty());
    EXPECT_TRUE(list->formatsAffectingRange({VTLNotFound, VTLNotFound}).isEmpty());  // no overflow
    // The length is kept when the location is raised, giving [0, 5), which meets two runs.
    // Shortening it to [0, 2) would find just one.
    EXPECT_EQ(list->formatsAffectingRange({-3, 5}).size(), 2);  // a negative location reads as 0

    // A zero-length range at 5: without the ending flag the runs with start <= 5 < end, with it
    // the runs with start < 5 <= end.
    EXPECT_EQ(texts(list->textFormatsWithMatchingProperties({}, {}, {5, 0}, false)),
              (QStringList{"[2, 8) {fFontStyle: italic}", "[5, 9) {fFontWeight: normal, fLinkURL: u}"}));
    EXPECT_EQ(texts(list->textFormatsWithMatchingProperties({}, {}, {5, 0}, true)),
              (QStringList{"[0, 5) {fFontWeight: bold}", "[2, 8) {fFontStyle: italic}"}));
    // The first argument asks for key and value together: [5, 9) has a font weight as well, but a
    // different one.
    EXPECT_EQ(texts(list->textFormatsWithMatchingProperties({{"fFontWeight", kFormatListBold}}, {}, {0, 9})),
              QStringList{"[0, 5) {fFontWeight: bold}"});
    // The second argument asks for the key alone, whatever its value.
    EXPECT_EQ(texts(list->textFormatsWithMatchingProperties({}, {"fLinkURL"}, {0, 9})).size(), 1);
    EXPECT_TRUE(list->textFormatsWithMatchingProperties({{"fFontSize", 3}}, {}, {0, 9}).isEmpty());

    // Unlike the overlap query above, this one does see the zero-length run at 5, whose line break
    // key is among the names. Without the last flag the names map to null values.
    const QVariantMap names = list->allFormatAttributeNamesActiveWithinRange({1, 6}, false, false);
    EXPECT_EQ(names.keys(), (QStringList{"fFontStyle", "fFontWeight", "fLinkURL", "fixed-line-break"}));
    EXPECT_EQ(names.value("fFontStyle").userType(), QMetaType::Nullptr);
    // With values asked for, a key found once maps to the plain value and a key found several
    // times maps to a list. Callers tell the two apart by the names under "keyWithMultipleValues".
    const QVariantMap values = list->allFormatAttributeNamesActiveWithinRange({0, 9}, false, true);
    EXPECT_EQ(values.value("fFontWeight").toList(), (QVariantList{kFormatListBold, "normal"}));
    EXPECT_EQ(values.value("fFontStyle").toString(), "italic");
    EXPECT_EQ(values.value("keyWithMultipleValues").toStringList(), QStringList{"fFontWeight"});
    // The same value twice still counts as several.
    const VTLContentTextFormatListPtr twice = formatListOf({run(0, 3, {{"a", 1}}), run(3, 6, {{"a", 1}})});
    EXPECT_EQ(twice->allFormatAttributeNamesActiveWithinRange({0, 6}, false, true).value("keyWithMultipleValues").toStringList(),
              QStringList{"a"});
    // A zero-length range sees only surrounding runs, and only when asked.
    EXPECT_TRUE(list->allFormatAttributeNamesActiveWithinRange({3, 0}, false, false).isEmpty());
    // Position 3 lies inside [0, 5) and [2, 8), so their two keys are reported.
    EXPECT_EQ(list->allFormatAttributeNamesActiveWithinRange({3, 0}, true, false).keys(),
              (QStringList{"fFontStyle", "fFontWeight"}));
}

TEST(VTLContentTextFormatList, SweepOverRunBoundaries)
{
    // One callback of the sweep. The starting runs arrive by pointer, which may be null, so that
    // is recorded apart from the texts: null and an empty list would otherwise look the same.
    struct Call
    {
        quint64 position;
        QStringList starting;
        bool hasStarting;
        QStringList ending;
    };
    const auto sweep = [](const VTLContentTextFormatListPtr& list) {
        QList<Call> calls;
        list->iterateOverFormatsWithBlock([&](quint64 p, const VTLContentTextFormatList::FormatArray* starting,
                                              const VTLContentTextFormatList::FormatArray& ending) {
            calls.append(Call{p, starting ? texts(*starting) : QStringList(), starting != nullptr, texts(ending)});
        });
        return calls;
    };
    // Given out of order, yet visited by position: the sweep does not rely on the caller having
    // sorted the list.
    QList<Call> calls = sweep(formatListOf({run(2, 5), run(0, 10)}));
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[0].position, 0u);
    EXPECT_EQ(calls[0].starting, QStringList{"[0, 10) {}"});
    EXPECT_TRUE(calls[0].ending.isEmpty());
    EXPECT_EQ(calls[1].position, 2u);
    EXPECT_EQ(calls[1].starting, QStringList{"[2, 5) {}"});
    EXPECT_EQ(calls[2].position, 5u);
    // Where runs only end, the starting pointer is null.
    EXPECT_FALSE(calls[2].hasStarting);
    EXPECT_EQ(calls[2].ending, QStringList{"[2, 5) {}"});
    EXPECT_EQ(calls[3].position, 10u);
    EXPECT_EQ(calls[3].ending, QStringList{"[0, 10) {}"});

    // Runs ending before the next start are reported at their own ends; a zero-length run starts
    // and then ends at its position; a run whose end lies before its start is skipped.
    calls = sweep(formatListOf({run(0, 2), run(1, 3), run(4, 4), run(6, 8), run(9, 7), run(8, 9)}));
    QStringList seen;
    for (const Call& c : calls)
        seen.append(QStringLiteral("%1:%2/%3").arg(c.position).arg(c.hasStarting ? c.starting.join(",") : "-", c.ending.join(",")));
    // Each entry reads position:starting/ending, with "-" for a null start. At 8 one run ends and
    // another starts, which makes a single call; the zero-length run at 4 needs two, as it cannot
    // end in the call that opens it. The skipped [9, 7) leaves no entry at 7.
    EXPECT_EQ(seen, (QStringList{"0:[0, 2) {}/", "1:[1, 3) {}/", "2:-/[0, 2) {}", "3:-/[1, 3) {}", "4:[4, 4) {}/",
                                 "4:-/[4, 4) {}", "6:[6, 8) {}/", "8:[8, 9) {}/[6, 8) {}", "9:-/[8, 9) {}"}));

    // The callback runs under the list's lock and may call back into the list.
    const VTLContentTextFormatListPtr list = formatListOf({run(0, 4), run(1, 2)});
    int inner = 0;
    // Each call asks for the one character at the position, so both runs count at 1 and neither at
    // 4, where the longer one has ended. A lock that its own thread could not take again would
    // hang here.
    list->iterateOverFormatsWithBlock([&](quint64 p, const auto*, const auto&) { inner += list->formatsAffectingRange({qint64(p), 1}).size(); });
    EXPECT_EQ(inner, 1 + 2 + 1 + 0);  // at 0, 1, 2 and 4
}

TEST(VTLContentTextFormatList, LockIsPerListAndRecursive)
{
    const VTLContentTextFormatListPtr list = formatListOf({run(0, 4)});
    const VTLContentTextFormatListPtr other = formatListOf({run(0, 4)});
    list->lockList();
    // Taking the lock again on the same thread must not block, and it has to be released as often
    // as it was taken.
    list->lockList();
    std::atomic<bool> otherDone{false};
    std::atomic<bool> blocked{true};
    std::thread reader([&] {
        other->formatsAffectingRange({0, 1});  // another list's lock is free
        otherDone = true;
        list->formatsAffectingRange({0, 1});   // waits for ours
        blocked = false;
    });
    // Ends once the reader has got through the other list; with a lock shared between lists it
    // would spin forever.
    while (!otherDone)
        std::this_thread::yield();
    // This thread still holds the lock, so the reader cannot have passed its second call, whether
    // or not it has reached it.
    EXPECT_TRUE(blocked);
    // Both levels are released before the join; with one left, the reader would wait for the lock
    // and this thread for the reader.
    list->unlockList();
    list->unlockList();
    reader.join();
    EXPECT_FALSE(blocked);
}

TEST(VTLContentTextFormatList, ReadersAndAWriterAtOnce)
{
    const VTLContentTextFormatListPtr list = formatListOf({run(0, 40, {{"paragraph-wrapped", "P"}})});
    const VTLContentTextFormatListPtr other = list->copy();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The added runs start at 0 to 36 and end by 39, inside the paragraph. Resetting after
        // each hundred keeps the list at 101 runs or fewer, so the readers' passes stay short.
        for (int i = 0; i < 2000; ++i) {
            list->addFormatSorted(run(quint64(i % 37), quint64(i % 37 + 3), {{"fFontSize", i}}));
            if (i % 100 == 99)
                list->setFormats({run(0, 40, {{"paragraph-wrapped", "P"}})});
        }
        done = true;
    });
    int checks = 0;
    // The second condition gives at least one pass even if the writer finishes first.
    while (!done || checks == 0) {
        for (const VTLContentTextFormatPtr& format : list->formatsAffectingRange({5, 10}))
            EXPECT_TRUE(format->isValid());
        // The writer swaps the runs for a new paragraph and never leaves the list empty, so a copy
        // that catches it between two states would show up here.
        EXPECT_GE(list->copy()->numFormats(), 1);
        (void)other->isEqual(*list);
        (void)list->hash();
        (void)list->fullHumanReadableDescription();
        quint64 last = 0;
        list->iterateOverFormatsWithBlock([&](quint64 p, const auto*, const auto&) {
            EXPECT_GE(p, last);  // in order although the writer keeps adding
            last = p;
        });
        ++checks;
    }
    // Needed although done is set: destroying a thread that was not joined ends the program.
    writer.join();
    EXPECT_GT(checks, 0);
}

TEST(VTLContentTextFormatList, MigrationMakesLineHeightsAbsolute)
{
    VTLTextRegisterClasses();
    const auto storedRun = [](const QJsonObject& attributes) {
        return QJsonObject{{"___objc_cls_name", "VTLContentTextFormat"}, {"startIdx", 0}, {"endIdx", 4},
                           {"formatAttributes", attributes}};
    };
    // The order of the children matters, because migration carries the last font size forward from
    // run to run. The expectations below follow that order.
    const QJsonObject stored{
        {"___objc_cls_name", "VTLContentTextFormatList"},
        {"modelVersion", "1.0"},
        {"identifier", "id-LIST"},
        {"children", QJsonArray{storedRun({{"fLineHeight", 1.2}}), storedRun({{"fFontSize", 20}, {"fLineHeight", 1.5}}),
                                storedRun({{"fColor", "#ff0000"}}), storedRun({{"fFontSize", 16}}), storedRun({{"a", "b"}}),
                                storedRun({{"fLineHeight", "tall"}}), QJsonValue("not a run"),
                                storedRun({{"fFontSize", 1e300}, {"fLineHeight", 1e10}})}},
    };
    const auto list = VTLStorageObjectFromDictionary<VTLContentTextFormatList>(stored);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->modelVersion(), "1.0.1");
    ASSERT_EQ(list->numFormats(), 7);  // the element that is no run is left out
    // Positions count the runs that were kept, so 6 is the eighth child.
    const auto lineHeight = [&](int i) { return list->formatAt(i)->formatAttributes().value("fLineHeight"); };
    // Before any run states a size, 16 is used: 1.2 * 16 = 19.2. The next run has its own size:
    // 1.5 * 20 = 30.
    EXPECT_DOUBLE_EQ(lineHeight(0).toDouble(), 19.2);
    EXPECT_DOUBLE_EQ(lineHeight(1).toDouble(), 30);
    EXPECT_DOUBLE_EQ(lineHeight(2).toDouble(), 20);  // the size carries over to a run without one
    EXPECT_FALSE(lineHeight(3).isValid());           // size 16: stays without
    // This run takes over 16 from the one before it, not the earlier 20, so it gets no line height
    // either.
    EXPECT_FALSE(lineHeight(4).isValid());
    EXPECT_EQ(lineHeight(5).toString(), "tall");     // not a number: left as it is
    // 1e300 * 1e10 is beyond the largest double, about 1.8e308.
    EXPECT_DOUBLE_EQ(lineHeight(6).toDouble(), 1e10);  // a product that would overflow: likewise
    EXPECT_EQ(list->formatAt(2)->formatAttributes().value("fColor").userType(), QMetaType::QColor);

    // Lists of the current version and old lists without runs are read unchanged.
    QJsonObject current = stored;
    // The same runs under the current version: 1.2 must not be multiplied a second time, so the
    // version alone decides.
    current.insert("modelVersion", "1.0.1");
    const auto unchanged = VTLStorageObjectFromDictionary<VTLContentTextFormatList>(current);
    ASSERT_TRUE(unchanged);
    EXPECT_DOUBLE_EQ(unchanged->formatAt(0)->formatAttributes().value("fLineHeight").toDouble(), 1.2);
    VTLContentTextFormatList probe;
    const QJsonObject empty{{"modelVersion", "1.0"}, {"children", QJsonArray()}};
    // The dictionary comes back whole, its old version entry included; one without children passes
    // through in the same way.
    EXPECT_EQ(*probe.migrateStorageDictionary(empty, "1.0", "1.0.1"), empty);
    EXPECT_EQ(*probe.migrateStorageDictionary(QJsonObject{{"x", 1}}, "1.0", "1.0.1"), (QJsonObject{{"x", 1}}));
}

TEST(VTLContentTextFormatList, StoredListRoundTripsByteIdentical)
{
    VTLTextRegisterClasses();
    QString text = QStringLiteral("Hello, colours");
    const VTLContentTextFormatListPtr list = VTLContentTextFormatList::defaultListForString(&text);
    // The line feed put in front shifts the text by one: "Hello" is [1, 6) and "colours" is [8,
    // 15).
    list->addFormatSorted(run(1, 6, {{"fColor", QColor(255, 0, 0, 128)}, {"fFontSize", 24}, {"fLineHeight", 28.8}}));
    list->addFormatSorted(run(8, 15, {{"fColor", QColor(0x12, 0xab, 0xef)}, {"fFontWeight", kFormatListBold},
                                      {"fTempFontFaceUnrelatedToBox", true}}));
    const QByteArray written = list->propertiesJSONData();
    EXPECT_TRUE(written.contains("\"fColor\":\"#12abef\"")) << written.constData();
    EXPECT_TRUE(written.contains("\"modelVersion\":\"1.0.1\""));
    const auto read = std::dynamic_pointer_cast<VTLContentTextFormatList>(VTLStorageObjectFromData(written, "list"));
    // Reading from data gives a general storage object, hence the cast; a null result means that
    // another class, or nothing, was read.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->propertiesJSONData(), written);
    EXPECT_TRUE(read->isEqual(*list));
    // Position 2, after the paragraph and the run at 1. The colour returns as a colour value, not
    // as its text.
    EXPECT_EQ(read->formatAt(2)->formatAttributes().value("fColor").value<QColor>(), QColor(0x12, 0xab, 0xef));
}

// The stored form written later (on a worker) from values taken now is the list's stored form at
// that moment, byte for byte, whatever happens to the live list and its runs meanwhile.
TEST(VTLContentTextFormatList, StoredFormWrittenLaterIsTheFormWhenTaken)
{
    VTLTextRegisterClasses();
    QString text = QStringLiteral("Hello, colours\nand a link");
    const VTLContentTextFormatListPtr made = VTLContentTextFormatList::defaultListForString(&text);
    made->addFormatSorted(run(1, 6, {{"fColor", QColor(255, 0, 0, 128)}, {"fFontSize", 24}, {"fLineHeight", 28.8}}));
    // The link's value holds a map with a list inside, so the values taken must cover nested ones
    // too.
    made->addFormatSorted(run(8, 15, {{"fColor", QColor(0x12, 0xab, 0xef)}, {"fFontWeight", kFormatListBold},
                                      {"fLink", QVariantMap{{"href", "https://example.com/"}, {"nested", QVariantList{1, "two"}}}}}));
    made->addFormatSorted(run(16, 16, {{"fLineBreak", true}}));
    // A list read from an older stored form (migrated on reading, runs without a version of their own).
    const QJsonObject older{
        {"___objc_cls_name", "VTLContentTextFormatList"}, {"modelVersion", "1.0"}, {"identifier", "id-LIST"},
        {"children", QJsonArray{QJsonObject{{"___objc_cls_name", "VTLContentTextFormat"}, {"startIdx", 0}, {"endIdx", 4},
                                            {"formatAttributes", QJsonObject{{"fFontSize", 20}, {"fLineHeight", 1.5}, {"fColor", "#ff0000"}}}}}},
    };
    const auto read = VTLStorageObjectFromDictionary<VTLContentTextFormatList>(older);
    ASSERT_TRUE(read);
    for (const VTLContentTextFormatListPtr& list : {made, read}) {
        // Both are taken before the changes below: the form to expect, and the writer that has to
        // reproduce it.
        const QJsonObject now = list->propertiesJSONDictionary();
        const std::function<QJsonObject()> writer = list->storedFormWriter();
        ASSERT_TRUE(writer);
        // The live list and its runs change in place before the writer runs.
        for (const VTLContentTextFormatPtr& format : list->formats()) {
            format->setStartIdx(format->startIdx() + 1);
            format->setFormatAttributes({{"fFontSize", 99}});
        }
        list->addFormatSorted(run(2, 3, {{"fItalic", true}}));
        QJsonObject written;
        // Runs the writer on another thread; the join makes the result complete before it is
        // compared.
        std::thread([&] { written = writer(); }).join();
        EXPECT_EQ(written, now);
        // Proves that the changes reached the live list; without it the comparison above could
        // pass on a list that never changed.
        EXPECT_NE(list->propertiesJSONDictionary(), now);
    }

    // What only the model's own writing knows leaves the writing to the caller: a run keeping a value
    // it could not read, and an empty list.
    QJsonObject kept = older;
    QJsonArray children = kept.value("children").toArray();
    QJsonObject odd = children.at(0).toObject();
    odd.insert("futureKey", "kept");
    // JSON objects and arrays are values, so the changed child has to be put back at each level.
    children.replace(0, odd);
    kept.insert("children", children);
    const auto keeping = VTLStorageObjectFromDictionary<VTLContentTextFormatList>(kept);
    ASSERT_TRUE(keeping);
    // An empty function is the signal, so a caller must test the writer before calling it.
    EXPECT_FALSE(keeping->storedFormWriter());
    EXPECT_FALSE(VTLContentTextFormatList::create()->storedFormWriter());
}

TEST(VTLContentTextFormatList, Descriptions)
{
    // The second run reaches far past the six characters of the text, to show that its excerpt
    // stops at the end: [2, 40) gives "ello".
    const VTLContentTextFormatListPtr list = formatListOf({run(0, 3, {{"a", "b"}}), run(2, 40)});
    const QString text = QStringLiteral("\nHello");
    const QString described = list->fullHumanReadableDescriptionWithTextContent(&text);
    EXPECT_TRUE(described.startsWith("<VTLContentTextFormatList:{identifier = " + list->identifier() + "}> {\n\t<VTLContentTextFormat:"));
    EXPECT_TRUE(described.contains("\t\t{\n\t\t\ta : b\n\t\t}\n\t\"\nHe\",\n")) << described.toStdString();
    EXPECT_TRUE(described.endsWith("\"ello\"\n}")) << described.toStdString();
    // Without a text the line for the excerpt stays, but empty and without quotes.
    EXPECT_TRUE(list->fullHumanReadableDescription().endsWith("\t}\n\t\n}"));
    EXPECT_TRUE(formatListOf({})->fullHumanReadableDescription().endsWith("}> {\n}"));
}
