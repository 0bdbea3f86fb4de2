#include "text/VTLContentTextFormatArray.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "model/VTLModelChangeTracking.h"

#include "VTLTextTestSupport.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace VTLTextTest;

namespace {

using Formats = QList<VTLContentTextFormatPtr>;

// Literals: the key constants of the library are not yet made while this file's statics are.
const QString kBold = QStringLiteral("fFontWeight");
const QString kStyle = QStringLiteral("fFontStyle");
const QString kLink = QStringLiteral("fLinkURL");
const QString kAlign = QStringLiteral("fAlignment");
const QString kPara = QStringLiteral("paragraph-wrapped");

VTLContentTextFormatListPtr listOf(const Formats& formats)
{
    VTLContentTextFormatListPtr list = VTLContentTextFormatList::create();
    for (const VTLContentTextFormatPtr& format : formats)
        list->addFormatSorted(format);
    return list;
}

QStringList sortedTexts(const VTLContentTextFormatList& list)
{
    Formats formats = list.formats();
    VTLContentTextFormatArraySort(formats);
    return texts(formats);
}

} // namespace

TEST(VTLContentTextFormatListEditing, Shifting)
{
    struct Case
    {
        const char* name;
        Formats runs;
        qint64 index;
        qint64 length;
        bool paragraph;
        QStringList expected;
    };
    const QVariantMap p1{{kPara, "P1"}, {kAlign, "left"}};
    const QVariantMap p2{{kPara, "P2"}, {kAlign, "right"}};
    const QList<Case> cases{
        {"insertion at a boundary is covered by neither", {run(0, 5, {{kBold, "bold"}}), run(5, 10, {{kStyle, "italic"}})}, 5, 3, false,
         {"[0, 5) {fFontWeight: bold}", "[8, 13) {fFontStyle: italic}"}},
        {"insertion inside stretches", {run(2, 8, {{kBold, "bold"}})}, 4, 2, false, {"[2, 10) {fFontWeight: bold}"}},
        {"deletion inside shrinks", {run(2, 8, {{kBold, "bold"}})}, 6, -2, false, {"[2, 6) {fFontWeight: bold}"}},
        {"deletion over the end", {run(0, 5, {{kBold, "bold"}})}, 8, -5, false, {"[0, 3) {fFontWeight: bold}"}},
        {"deleted run goes", {run(0, 2, {{kBold, "bold"}}), run(4, 6, {{kStyle, "italic"}})}, 8, -5, false,
         {"[0, 2) {fFontWeight: bold}"}},
        {"zero-length run stays before inserted text", {run(3, 3, {{kVTLContentTextFormatExportFixedLineBreak, "yes"}})}, 3, 2, false,
         {"[3, 3) {fixed-line-break: yes}"}},
        {"paragraph join keeps the first identifier, the second's values win", {run(0, 6, p1), run(6, 12, p2)}, 6, -1, true,
         {"[0, 11) {fAlignment: right, paragraph-wrapped: P1}"}},
        // Before, the bold run ending at the removed line feed was dropped with the set-aside runs.
        {"paragraph join keeps a character run ending at the index",
         {run(0, 6, p1), run(2, 6, {{kBold, "bold"}}), run(6, 12, p2)}, 6, -1, true,
         {"[0, 11) {fAlignment: right, paragraph-wrapped: P1}", "[2, 5) {fFontWeight: bold}"}},
        {"paragraph join keeps a character run starting at the index",
         {run(0, 6, p1), run(6, 12, p2), run(6, 9, {{kStyle, "italic"}})}, 6, -1, true,
         {"[0, 11) {fAlignment: right, paragraph-wrapped: P1}", "[5, 8) {fFontStyle: italic}"}},
        {"one paragraph candidate shifts like any run", {run(0, 6, p1), run(8, 12, {{kBold, "bold"}})}, 6, -1, true,
         {"[0, 5) {fAlignment: left, paragraph-wrapped: P1}", "[7, 11) {fFontWeight: bold}"}},
    };
    for (const Case& c : cases) {
        VTLContentTextFormatListPtr list = listOf(c.runs);
        const QStringList before = sortedTexts(*list);
        VTLContentTextFormatListPtr shifted = list->updatedListForInsertionOfRangeWithIndex(c.index, c.length, c.paragraph);
        EXPECT_EQ(sortedTexts(*shifted), c.expected) << c.name;
        EXPECT_EQ(sortedTexts(*list), before) << c.name << ": the receiver's runs never change";
    }
    VTLContentTextFormatListPtr list = listOf({run(0, 5, {{kBold, "bold"}})});
    EXPECT_EQ(list->updatedListForInsertionOfRangeWithIndex(2, 0).get(), list.get());
    EXPECT_EQ(list->updatedListForInsertionOfRangeWithIndex(VTLNotFound, 3).get(), list.get());
    EXPECT_EQ(list->updatedListForInsertionOfRangeWithIndex(7, 3).get(), list.get()) << "nothing moved";
    // Unmoved runs are shared, moved ones are new.
    VTLContentTextFormatListPtr two = listOf({run(0, 2, {{kBold, "bold"}}), run(5, 8, {{kStyle, "italic"}})});
    VTLContentTextFormatListPtr moved = two->updatedListForInsertionOfRangeWithIndex(3, 1);
    EXPECT_EQ(moved->formatAt(0).get(), two->formatAt(0).get());
    EXPECT_NE(moved->formatAt(1).get(), two->formatAt(1).get());
    // Runs made on every keystroke still get model identifiers of the usual form, each new.
    static const QRegularExpression identifier(QStringLiteral("^id-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    EXPECT_TRUE(identifier.match(moved->formatAt(1)->identifier()).hasMatch()) << moved->formatAt(1)->identifier().toStdString();
    EXPECT_NE(moved->formatAt(1)->identifier(), two->formatAt(1)->identifier());
}

TEST(VTLContentTextFormatListEditing, ApplyingAndStripping)
{
    struct Case
    {
        const char* name;
        Formats runs;
        VTLContentTextFormatPtr format;
        bool strip;
        QStringList expected;
    };
    const QList<Case> cases{
        {"a spanning run is cut around the new one", {run(0, 10, {{kBold, "normal"}, {kStyle, "italic"}})},
         run(3, 5, {{kBold, "bold"}}), false,
         {"[0, 3) {fFontStyle: italic, fFontWeight: normal}", "[3, 5) {fFontStyle: italic, fFontWeight: bold}",
          "[5, 10) {fFontStyle: italic, fFontWeight: normal}"}},
        {"same range changes the run", {run(2, 6, {{kBold, "bold"}})}, run(2, 6, {{kStyle, "italic"}}), false,
         {"[2, 6) {fFontStyle: italic, fFontWeight: bold}"}},
        {"a paragraph keeps its range, its values go around the new run",
         {run(0, 10, {{kPara, "P"}, {kAlign, "left"}})}, run(4, 6, {{kAlign, "center"}}), false,
         {"[0, 10) {paragraph-wrapped: P}", "[0, 4) {fAlignment: left}", "[4, 6) {fAlignment: center}",
          "[6, 10) {fAlignment: left}"}},
        // Before, a run of the new run's range ended the walk: later runs inside kept their keys.
        {"a run of the same range does not end the walk",
         {run(3, 5, {{kStyle, "italic"}}), run(4, 8, {{kBold, "normal"}})}, run(3, 5, {{kBold, "bold"}}), false,
         {"[3, 5) {fFontStyle: italic, fFontWeight: bold}", "[5, 8) {fFontWeight: normal}"}},
        {"strip cuts a link", {run(0, 10, {{kLink, "http://a"}})}, run(2, 4, {{kLink, QVariant()}}), true,
         {"[0, 2) {fLinkURL: http://a}", "[4, 10) {fLinkURL: http://a}"}},
        // Before, the walk ended after the first run inside the range.
        {"strip reaches every run of the range",
         {run(1, 3, {{kLink, "a"}}), run(4, 6, {{kLink, "b"}}), run(7, 9, {{kLink, "c"}, {kBold, "bold"}})},
         run(0, 10, {{kLink, QVariant()}}), true, {"[7, 9) {fFontWeight: bold}"}},
        {"strip out of a paragraph", {run(0, 10, {{kPara, "P"}, {kAlign, "left"}})}, run(4, 6, {{kAlign, "x"}}), true,
         {"[0, 10) {paragraph-wrapped: P}", "[0, 4) {fAlignment: left}", "[6, 10) {fAlignment: left}"}},
    };
    for (const Case& c : cases) {
        VTLContentTextFormatListPtr list = listOf(c.runs);
        if (c.strip)
            list->stripFormat(c.format, true);
        else
            list->insertFormat(c.format);
        EXPECT_EQ(sortedTexts(*list), c.expected) << c.name;
    }
    // Runs shared with another list are replaced, never changed.
    VTLContentTextFormatListPtr original = listOf({run(0, 10, {{kBold, "normal"}}), run(12, 14, {{kStyle, "italic"}})});
    VTLContentTextFormatListPtr shifted = original->updatedListForInsertionOfRangeWithIndex(11, 1);
    ASSERT_EQ(shifted->formatAt(0).get(), original->formatAt(0).get());
    shifted->insertFormat(run(2, 4, {{kBold, "bold"}}));
    EXPECT_EQ(sortedTexts(*original), (QStringList{"[0, 10) {fFontWeight: normal}", "[12, 14) {fFontStyle: italic}"}));
}

TEST(VTLContentTextFormatListEditing, MergingAndCollapsing)
{
    // Overwrite cuts the receiver's runs around the edited range.
    VTLContentTextFormatListPtr receiver = listOf({run(5, 25, {{kBold, "bold"}})});
    VTLContentTextFormatListPtr incoming = listOf({run(12, 15, {{kStyle, "italic"}})});
    VTLContentTextFormatListPtr merged = receiver->mergedListWithList(*incoming, {10, 10}, 0, true);
    EXPECT_EQ(sortedTexts(*merged), (QStringList{"[5, 10) {fFontWeight: bold}", "[12, 15) {fFontStyle: italic}",
                                                 "[20, 25) {fFontWeight: bold}"}));
    // A paragraph split in the editor: the later paragraph gets a new identifier.
    VTLContentTextFormatListPtr split =
        listOf({run(0, 4, {{kPara, "P"}}), run(4, 9, {{kPara, "P"}, {kAlign, "left"}})});
    VTLContentTextFormatListPtr result = VTLContentTextFormatList::create()->mergedListWithList(*split, {0, 9});
    ASSERT_EQ(result->numFormats(), 2);
    EXPECT_EQ(result->formatAt(0)->blockIdentifier(), "P");
    EXPECT_NE(result->formatAt(1)->blockIdentifier(), "P");
    EXPECT_FALSE(result->formatAt(1)->blockIdentifier().isEmpty());
    // A new line at the end of a box whose paragraph runs on into the next one: the box shows the
    // new paragraph empty, yet the text after the box is that paragraph's, which is empty no longer
    // (the new paragraph's element with an identifier of its own, or the split one's).
    for (const QString& id : {QStringLiteral("Q"), QStringLiteral("P")}) {
        const VTLContentTextFormatListPtr runsOn = listOf({run(0, 21, {{kPara, "P"}})});
        const VTLContentTextFormatListPtr broken = runsOn->mergedListWithList(
            *listOf({run(0, 5, {{kPara, "P"}}), run(5, 6, {{kPara, id}, {"paragraph-empty", "yes"}})}), {0, 5}, 1, true);
        ASSERT_EQ(broken->numFormats(), 2) << id.toStdString();
        EXPECT_EQ(sortedTexts(*broken).first(), "[0, 5) {paragraph-wrapped: P}") << id.toStdString();
        const VTLContentTextFormatPtr next = broken->formatAt(1);
        EXPECT_EQ(std::pair(next->startIdx(), next->endIdx()), std::pair(quint64(5), quint64(21))) << id.toStdString();
        EXPECT_FALSE(next->formatIsEmptyBlockElement()) << id.toStdString();
        EXPECT_NE(next->blockIdentifier(), "P") << id.toStdString();
    }

    struct Case
    {
        const char* name;
        Formats runs;
        QStringList expected;
    };
    const QList<Case> cases{
        {"touching equal runs join", {run(0, 5, {{kBold, "bold"}}), run(5, 9, {{kBold, "bold"}})}, {"[0, 9) {fFontWeight: bold}"}},
        {"zero-length run goes", {run(3, 3, {{kBold, "bold"}}), run(0, 9, {{kStyle, "italic"}})}, {"[0, 9) {fFontStyle: italic}"}},
        {"redundant inner run goes", {run(0, 9, {{kBold, "bold"}}), run(2, 4, {{kBold, "bold"}})}, {"[0, 9) {fFontWeight: bold}"}},
        {"paragraph with touching inner runs",
         {run(0, 10, {{kPara, "P"}, {kAlign, "left"}}), run(2, 5, {{kBold, "bold"}}), run(5, 8, {{kBold, "bold"}})},
         {"[0, 10) {fAlignment: left, paragraph-wrapped: P}", "[2, 8) {fFontWeight: bold}"}},
        {"one paragraph in two runs", {run(0, 4, {{kPara, "P"}}), run(4, 9, {{kPara, "P"}, {kAlign, "left"}})},
         {"[0, 9) {paragraph-wrapped: P}", "[4, 9) {fAlignment: left}"}},
        // Regrouping hands the paragraph's bold to a run [5, 10) after [4, 5) was passed.
        {"a value handed out of a paragraph joins an earlier run",
         {run(0, 5, {{kPara, "P0"}, {kAlign, "right"}}), run(4, 5, {{kBold, "bold"}}),
          run(5, 9, {{kPara, "P1"}, {kAlign, "left"}, {kBold, "bold"}}), run(9, 10, {{kBold, "bold"}}),
          run(9, 16, {{kPara, "P2"}, {kAlign, "right"}})},
         {"[0, 5) {fAlignment: right, paragraph-wrapped: P0}", "[4, 10) {fFontWeight: bold}",
          "[5, 9) {fAlignment: left, paragraph-wrapped: P1}", "[9, 16) {fAlignment: right, paragraph-wrapped: P2}"}},
    };
    for (const Case& c : cases) {
        VTLContentTextFormatListPtr list = listOf(c.runs);
        list->collapsedList();
        EXPECT_EQ(sortedTexts(*list), c.expected) << c.name;
        VTLContentTextFormatListPtr again = list->copy();
        again->collapsedList();
        EXPECT_EQ(sortedTexts(*again), c.expected) << c.name << ", collapsed again";
    }

    // The same after an application over exactly a paragraph, collapsed only around it.
    VTLContentTextFormatListPtr applied = listOf({run(0, 5, {{kPara, "P0"}, {kAlign, "right"}}), run(4, 5, {{kBold, "bold"}}),
                                                  run(5, 9, {{kPara, "P1"}, {kAlign, "left"}}), run(8, 10, {{kBold, "bold"}}),
                                                  run(9, 16, {{kPara, "P2"}, {kAlign, "right"}})});
    applied->collapsedList();
    applied->insertFormat(run(5, 9, {{kBold, "bold"}}));
    applied->collapsedList();
    EXPECT_EQ(sortedTexts(*applied), cases.last().expected);
}

// Runs from damaged files (start after end, indexes near the top of the range) go through every
// edit alike whether the run store cuts them into blocks of two or keeps them in one block.
TEST(VTLContentTextFormatListEditing, DamagedRangesAlikeInSmallAndLargeBlocks)
{
    const quint64 top = UINT64_MAX;
    const quint64 signedTop = quint64(INT64_MAX);
    const Formats damaged{run(0, 20, {{kPara, "P"}}), run(9, 3, {{kBold, "bold"}}), run(4, 6, {{kStyle, "italic"}}),
                          run(6, 6, {{kBold, "bold"}}), run(12, 30, {{kLink, "a"}}), run(signedTop - 2, signedTop, {{kBold, "bold"}}),
                          run(top - 5, top, {{kStyle, "italic"}}), run(top, 7, {{kLink, "b"}}), run(20, 26, {{kPara, "Q"}})};
    const auto edit = [&](int capacity) {
        const int previous = VTLContentTextFormatRunStore::blockCapacity();
        VTLContentTextFormatRunStore::setBlockCapacityForTesting(capacity);
        QStringList outcome;
        VTLContentTextFormatListPtr list = listOf(damaged);
        list->collapsedList();
        outcome << sortedTexts(*list);
        for (const auto& [index, length, paragraph] : QList<std::tuple<qint64, qint64, bool>>{
                 {5, 2, false}, {8, -4, false}, {20, -1, true}, {3, 100, false}, {qint64(signedTop), 3, false}, {30, -30, false}}) {
            list = list->updatedListForInsertionOfRangeWithIndex(index, length, paragraph);
            outcome << QStringLiteral("--") << sortedTexts(*list);
            list->insertFormat(run(2, 9, {{kBold, "normal"}}));
            list->stripFormat(run(0, 4, {{kLink, QVariant()}}));
            list->collapsedList();
            outcome << QStringLiteral("--") << sortedTexts(*list);
        }
        VTLContentTextFormatRunStore::setBlockCapacityForTesting(previous);
        return outcome;
    };
    EXPECT_EQ(edit(2).join('\n').toStdString(), edit(64).join('\n').toStdString());
}

// Undo keeps the list before an edit, and callers keep runs they were handed: neither changes
// while later lists are shifted and edited, whether or not anyone read the earlier list's runs.
TEST(VTLContentTextFormatListEditing, EarlierListsAndHandedOutRunsStay)
{
    const int previous = VTLContentTextFormatRunStore::blockCapacity();
    VTLContentTextFormatRunStore::setBlockCapacityForTesting(2);
    Formats runs;
    for (int p = 0; p < 6; ++p) {
        runs << run(p * 10, p * 10 + 10, {{kPara, QStringLiteral("P%1").arg(p)}})
             << run(p * 10 + 2, p * 10 + 5, {{kBold, "bold"}}) << run(p * 10 + 6, p * 10 + 9, {{kStyle, "italic"}});
    }
    VTLContentTextFormatListPtr unread = listOf(runs);
    unread->collapsedList();
    const QStringList expected = sortedTexts(*listOf(runs)->collapsedList());
    VTLContentTextFormatListPtr list = unread->updatedListForInsertionOfRangeWithIndex(3, 2);
    const VTLContentTextFormatPtr handedOut = list->formatAt(list->numFormats() - 1);
    const QString handedOutText = text(*handedOut);
    for (int step = 0; step < 20; ++step) {
        list = list->updatedListForInsertionOfRangeWithIndex(1 + (step * 7) % 50, step % 3 == 2 ? -1 : 1);
        list->insertFormat(run(1 + (step * 11) % 50, 4 + (step * 11) % 50, {{kStyle, "italic"}}));
        list->collapsedList();
    }
    EXPECT_EQ(sortedTexts(*unread).join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(text(*handedOut).toStdString(), handedOutText.toStdString());
    VTLContentTextFormatRunStore::setBlockCapacityForTesting(previous);
}

// A keystroke's list is made without the stored keys' defaults; it must still be what a new list is:
// its own identifier, the model version, a children list in the stored form, and no change counted.
TEST(VTLContentTextFormatListEditing, ShiftedListIsMadeAsANewList)
{
    for (const Formats& runs : {Formats{run(0, 10, {{kPara, "P"}})}, Formats{run(0, 10, {{kPara, "P"}}), run(2, 4, {{kBold, "bold"}})}}) {
        VTLContentTextFormatListPtr source = listOf(runs);
        source->collapsedList();
        const quint64 changesBefore = VTLModelUnplacedChangeCount();
        const VTLContentTextFormatListPtr shifted = source->updatedListForInsertionOfRangeWithIndex(3, 1);
        EXPECT_EQ(VTLModelUnplacedChangeCount(), changesBefore);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^id-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                        .match(shifted->identifier()).hasMatch())
            << shifted->identifier().toStdString();
        ASSERT_NE(shifted, source);
        EXPECT_NE(shifted->identifier(), source->identifier());
        EXPECT_EQ(shifted->modelVersion(), QStringLiteral("1.0.1"));
        QJsonObject made = VTLContentTextFormatList::create(shifted->formats())->propertiesJSONDictionary();
        QJsonObject stored = shifted->propertiesJSONDictionary();
        made.remove(QStringLiteral("identifier"));
        stored.remove(QStringLiteral("identifier"));
        EXPECT_EQ(stored, made);
        EXPECT_TRUE(stored.contains(QStringLiteral("children")));
        EXPECT_EQ(shifted->numFormats(), runs.size());
    }
}

// Runs are made by the thousand while a loaded text is edited; making one is no change of any
// stored form (else every save would write every loaded file). Only the list they go into changes.
TEST(VTLContentTextFormatListEditing, RunsMadeByEditingCountNoChange)
{
    VTLContentTextFormatListPtr list = listOf({run(0, 20, {{kPara, "P"}}), run(2, 12, {{kBold, "bold"}})});
    list->collapsedList();
    const quint64 changesBefore = VTLModelUnplacedChangeCount();
    const VTLContentTextFormatPtr made = VTLContentTextFormat::createFast(1, 2, {{kBold, "bold"}});
    const VTLContentTextFormatPtr copied = made->copy();
    list->insertFormat(run(4, 8, {{kBold, "normal"}}));  // splits the bold run
    list->collapsedList();
    list = list->updatedListForInsertionOfRangeWithIndex(1, 3);
    EXPECT_EQ(list->numFormats(), 4);
    list->formats();  // the moved runs' facades
    EXPECT_EQ(VTLModelUnplacedChangeCount(), changesBefore);
    EXPECT_EQ(copied->modelVersion(), QStringLiteral("1.0"));
}

// A paragraph carrying a character value hands it to a run of its own when an edit regroups
// it; that run joins a run of the value ending where the paragraph starts, however many runs
// stand between the two in list order (here five small runs inside the first paragraph).
TEST(VTLContentTextFormatListEditing, PartialCollapseJoinsAValueLeavingAParagraphWithTheRunBeforeIt)
{
    VTLContentTextFormatListPtr list = listOf({run(0, 9, {{kPara, "P0"}}), run(1, 9, {{kBold, "bold"}}),
                                               run(2, 3, {{kStyle, "italic"}}), run(3, 4, {{kLink, "a"}}),
                                               run(4, 5, {{kStyle, "italic"}}), run(5, 6, {{kLink, "b"}}),
                                               run(6, 7, {{kStyle, "italic"}}), run(9, 11, {{kPara, "P1"}, {kBold, "bold"}}),
                                               run(11, 17, {{kPara, "P2"}})});
    list->collapsedList();
    VTLContentTextFormatListPtr full = list->copy();
    list->insertFormat(run(11, 12, {{kBold, "bold"}}));
    full->insertFormat(run(11, 12, {{kBold, "bold"}}));
    list->collapsedList();
    full->collapsedList();
    EXPECT_TRUE(sortedTexts(*full).contains(QStringLiteral("[1, 12) {fFontWeight: bold}"))) << sortedTexts(*full).join('\n').toStdString();
    EXPECT_EQ(sortedTexts(*list).join('\n').toStdString(), sortedTexts(*full).join('\n').toStdString());
}

// ---------------------------------------------------------------------------------------------
// Property: the list against a naive model of one attribute dictionary per character plus the
// paragraph each character belongs to.

namespace {

struct Paragraph
{
    QString id;  // empty: a new identifier the model cannot know
    QVariantMap attributes;
};

struct Model
{
    QList<QVariantMap> characters;  // character keys
    QList<int> paragraphOf;         // index into paragraphs
    QList<Paragraph> paragraphs;

    int size() const { return characters.size(); }
    QList<QPair<int, int>> paragraphRanges() const
    {
        QList<QPair<int, int>> ranges;
        for (int c = 0; c < size(); ++c) {
            if (c == 0 || paragraphOf[c] != paragraphOf[c - 1])
                ranges.append({c, c + 1});
            else
                ranges.last().second = c + 1;
        }
        return ranges;
    }
};

QVariant randomValue(QRandomGenerator& random, const QString& key)
{
    if (key == kBold)
        return random.bounded(2) ? "bold" : "normal";
    if (key == kStyle)
        return random.bounded(2) ? "italic" : "normal";
    return QStringLiteral("http://l/%1").arg(random.bounded(3));
}

QString randomKey(QRandomGenerator& random)
{
    static const QStringList keys{kBold, kStyle, kLink};
    return keys.at(random.bounded(3));
}

// The list of a model: one run per paragraph and per stretch of equal value of each key.
Formats runsOfModel(const Model& model, int from, int to, bool paragraphs)
{
    Formats runs;
    if (paragraphs) {
        for (const auto& [start, end] : model.paragraphRanges()) {
            if (start < from || end > to)
                continue;
            QVariantMap attributes = model.paragraphs[model.paragraphOf[start]].attributes;
            attributes.insert(kPara, model.paragraphs[model.paragraphOf[start]].id);
            runs.append(run(start, end, attributes));
        }
    }
    for (const QString& key : {kBold, kStyle, kLink}) {
        for (int c = from; c < to;) {
            const QVariant value = model.characters[c].value(key);
            int end = c + 1;
            while (end < to && model.characters[end].value(key) == value)
                ++end;
            if (value.isValid())
                runs.append(run(c, end, {{key, value}}));
            c = end;
        }
    }
    return runs;
}

// What the list gives each character: the runs covering it in list order, later ones winning.
QString compare(const VTLContentTextFormatList& list, const Model& model)
{
    const Formats runs = list.formats();
    QHash<QString, QString> idOfModel;  // model identifier (or "#n" for a new one) -> list identifier
    QHash<QString, QString> modelOfId;
    for (int c = 0; c < model.size(); ++c) {
        QVariantMap effect;
        for (const VTLContentTextFormatPtr& r : runs) {
            if (r->startIdx() <= quint64(c) && quint64(c) < r->endIdx())
                effect.insert(r->formatAttributes());
        }
        const Paragraph& paragraph = model.paragraphs[model.paragraphOf[c]];
        QVariantMap expected = model.characters[c];
        expected.insert(paragraph.attributes);
        const QString listId = effect.take(kPara).toString();
        if (!VTLContentTextFormatAttributesEqual(effect, expected))
            return QStringLiteral("character %1: %2 instead of %3").arg(c).arg(text(*run(c, c + 1, effect)), text(*run(c, c + 1, expected)));
        const QString modelId = paragraph.id.isEmpty() ? QStringLiteral("#%1").arg(model.paragraphOf[c]) : paragraph.id;
        if (listId.isEmpty() || (!paragraph.id.isEmpty() && listId != paragraph.id))
            return QStringLiteral("character %1 in paragraph %2 instead of %3").arg(c).arg(listId, modelId);
        if (idOfModel.value(modelId, listId) != listId || modelOfId.value(listId, modelId) != modelId)
            return QStringLiteral("paragraphs %1 and %2 confused").arg(modelId, listId);
        idOfModel.insert(modelId, listId);
        modelOfId.insert(listId, modelId);
    }
    return {};
}

} // namespace

struct RandomEditsSetting
{
    int blockCapacity;  // of the run store: tiny blocks make every edit cross, move and cut blocks
    quint32 seed;
};

class RandomEdits : public testing::TestWithParam<RandomEditsSetting>
{
protected:
    void SetUp() override
    {
        m_capacity = VTLContentTextFormatRunStore::blockCapacity();
        VTLContentTextFormatRunStore::setBlockCapacityForTesting(GetParam().blockCapacity);
    }
    void TearDown() override { VTLContentTextFormatRunStore::setBlockCapacityForTesting(m_capacity); }

private:
    int m_capacity = 0;
};

INSTANTIATE_TEST_SUITE_P(VTLContentTextFormatListEditing, RandomEdits,
                         testing::Values(RandomEditsSetting{64, 30}, RandomEditsSetting{3, 33}, RandomEditsSetting{2, 32}),
                         [](const testing::TestParamInfo<RandomEditsSetting>& info) {
                             return "Block" + std::to_string(info.param.blockCapacity);
                         });

// One random sequence of 25 edits from its own seed, each step checked against the model, against
// a full collapse and for a second collapse changing nothing.
void runRandomEdits(quint32 seed)
{
    QRandomGenerator random(seed);
    {
        Model model;
        const int paragraphCount = 2 + random.bounded(3);
        for (int p = 0; p < paragraphCount; ++p) {
            model.paragraphs.append({QStringLiteral("P%1").arg(p),
                                     random.bounded(2) ? QVariantMap{{kAlign, "left"}} : QVariantMap{{kAlign, "right"}}});
            const int length = 3 + random.bounded(8);
            for (int c = 0; c < length; ++c) {
                QVariantMap attributes;
                if (random.bounded(3) == 0)
                    attributes.insert(kBold, "bold");
                model.characters.append(attributes);
                model.paragraphOf.append(p);
            }
        }
        VTLContentTextFormatListPtr list = listOf(runsOfModel(model, 0, model.size(), true));
        list->collapsedList();
        int newParagraphs = 0;
        for (int step = 0; step < 25; ++step) {
            const int operation = random.bounded(6);
            const QList<QPair<int, int>> ranges = model.paragraphRanges();
            QString what;
            if (operation == 0) {
                // Typing inside a paragraph (never at its line feed).
                const auto [start, end] = ranges.at(random.bounded(ranges.size()));
                if (end - start < 2)
                    continue;
                const int at = start + 1 + random.bounded(end - start - 1);  // a run ending here stays before
                const int count = 1 + random.bounded(3);
                QVariantMap typed;
                if (at < model.size() && at > 0)
                    for (auto it = model.characters[at - 1].constBegin(); it != model.characters[at - 1].constEnd(); ++it)
                        if (model.characters[at].value(it.key()) == it.value() && model.paragraphOf[at] == model.paragraphOf[at - 1])
                            typed.insert(it.key(), it.value());
                for (int i = 0; i < count; ++i) {
                    model.characters.insert(at, typed);
                    model.paragraphOf.insert(at, model.paragraphOf[at - 1]);
                }
                list = list->updatedListForInsertionOfRangeWithIndex(at, count);
                what = QStringLiteral("insert %1 at %2").arg(count).arg(at);
            } else if (operation == 1) {
                const auto [start, end] = ranges.at(random.bounded(ranges.size()));
                if (end - start < 3)
                    continue;
                const int lo = start + 1 + random.bounded(end - start - 2);
                const int hi = lo + 1 + random.bounded(end - lo - 1);
                model.characters.erase(model.characters.begin() + lo, model.characters.begin() + hi);
                model.paragraphOf.erase(model.paragraphOf.begin() + lo, model.paragraphOf.begin() + hi);
                list = list->updatedListForInsertionOfRangeWithIndex(hi, lo - hi);
                what = QStringLiteral("delete [%1, %2)").arg(lo).arg(hi);
            } else if (operation == 2) {
                // Joining a paragraph with the one before it.
                if (ranges.size() < 2)
                    continue;
                const int second = 1 + random.bounded(ranges.size() - 1);
                const int index = ranges.at(second).first;
                if (index - ranges.at(second - 1).first < 2)
                    continue;
                // A join spreads each paragraph run's values over both paragraphs; a character key
                // that a collapse folded into a paragraph run would spread too, which the model
                // does not follow.
                bool folded = false;
                for (const VTLContentTextFormatPtr& p : list->formats()) {
                    if (p->formatIsBlockElement() && (p->endIdx() == quint64(index) || p->startIdx() == quint64(index)))
                        folded = folded || p->formatAttributes().size() > 2
                                 || (p->formatAttributes().size() == 2 && !p->formatAttributes().contains(kAlign));
                }
                if (folded)
                    continue;
                const int firstParagraph = model.paragraphOf[index - 1];
                const int secondParagraph = model.paragraphOf[index];
                model.paragraphs[firstParagraph].attributes.insert(model.paragraphs[secondParagraph].attributes);
                model.characters.removeAt(index - 1);
                model.paragraphOf.removeAt(index - 1);
                for (int& p : model.paragraphOf)
                    if (p == secondParagraph)
                        p = firstParagraph;
                list = list->updatedListForInsertionOfRangeWithIndex(index, -1, true);
                what = QStringLiteral("join at %1").arg(index);
            } else if (operation == 3 || operation == 4) {
                const int lo = 1 + random.bounded(model.size() - 1);
                const int hi = lo + 1 + random.bounded(qMin(8, model.size() - lo));
                const QString key = randomKey(random);
                const QVariant value = randomValue(random, key);
                for (int c = lo; c < hi; ++c) {
                    if (operation == 3)
                        model.characters[c].insert(key, value);
                    else
                        model.characters[c].remove(key);
                }
                VTLContentTextFormatListPtr full = list->copy();
                if (operation == 3) {
                    list->insertFormat(run(lo, hi, {{key, value}}));
                    full->insertFormat(run(lo, hi, {{key, value}}));
                } else {
                    list->stripFormat(run(lo, hi, {{key, value}}), true);
                    full->stripFormat(run(lo, hi, {{key, value}}), true);
                }
                list->collapsedList();
                full->collapsedList();
                what = QStringLiteral("%1 %2 over [%3, %4)").arg(operation == 3 ? "apply" : "strip", key).arg(lo).arg(hi);
                ASSERT_TRUE(list->isEqual(*full)) << what.toStdString() << "\npartial:\n"
                                                  << sortedTexts(*list).join('\n').toStdString() << "\nfull:\n"
                                                  << sortedTexts(*full).join('\n').toStdString();
            } else {
                // Edited paragraphs parsed again (values changed, perhaps split) and merged over.
                const int first = random.bounded(ranges.size());
                const int last = first + random.bounded(qMin<int>(2, ranges.size() - first));
                const int from = ranges.at(first).first;
                const int to = ranges.at(last).second;
                for (int c = from; c < to; ++c) {
                    if (random.bounded(4) == 0)
                        model.characters[c].insert(kStyle, "italic");
                }
                if (random.bounded(2) && to - from > 3) {
                    // A split: the later part keeps the identifier in the parsed HTML.
                    const int at = from + 2 + random.bounded(to - from - 2);
                    const int original = model.paragraphOf[at];
                    if (at > 0 && model.paragraphOf[at - 1] == original) {
                        model.paragraphs.append({QString(), model.paragraphs[original].attributes});
                        for (int c = at; c < model.size() && model.paragraphOf[c] == original; ++c)
                            model.paragraphOf[c] = model.paragraphs.size() - 1;
                        ++newParagraphs;
                    }
                }
                Formats parsed = runsOfModel(model, from, to, true);
                for (const VTLContentTextFormatPtr& r : parsed) {
                    // New paragraphs come out of the editor with the identifier they were split from.
                    if (r->formatAttributes().contains(kPara) && r->formatAttributes().value(kPara).toString().isEmpty()) {
                        QVariantMap attributes = r->formatAttributes();
                        for (const VTLContentTextFormatPtr& p : list->formats())
                            if (p->formatIsBlockElement() && p->startIdx() <= r->startIdx() && r->startIdx() < p->endIdx())
                                attributes.insert(kPara, p->blockIdentifier());
                        r->setFormatAttributes(attributes);
                    }
                }
                list = list->mergedListWithList(*listOf(parsed), {from, to - from}, 0, true);
                what = QStringLiteral("merge [%1, %2)").arg(from).arg(to);
            }
            // A shifted collapsed list is collapsed only around the edit: that equals a full collapse.
            VTLContentTextFormatListPtr full = list->copy();
            full->collapsedList();
            list->collapsedList();
            ASSERT_TRUE(list->isEqual(*full)) << what.toStdString() << "\npartial:\n"
                                              << sortedTexts(*list).join('\n').toStdString() << "\nfull:\n"
                                              << sortedTexts(*full).join('\n').toStdString();
            const QString problem = compare(*list, model);
            ASSERT_TRUE(problem.isEmpty()) << "step " << step << " (" << what.toStdString()
                                           << "): " << problem.toStdString() << "\n"
                                           << sortedTexts(*list).join('\n').toStdString();
            VTLContentTextFormatListPtr again = list->copy();
            again->collapsedList();
            ASSERT_TRUE(again->isEqual(*list)) << "collapsing a collapsed list changed it after " << what.toStdString() << "\n"
                                           << sortedTexts(*list).join('\n').toStdString() << "\nagain:\n"
                                           << sortedTexts(*again).join('\n').toStdString();
        }
    }
}

// Sequences that once broke (after applications and after merges): one collapse pass left runs
// that a second pass joins, so the partial collapse and a full one differed.
TEST(VTLContentTextFormatListEditing, RandomEditsThatOnceFailed)
{
    const int capacity = VTLContentTextFormatRunStore::blockCapacity();
    for (const RandomEditsSetting& setting : std::initializer_list<RandomEditsSetting>{
             {64, 3000132}, {64, 3000456}, {64, 3000669}, {3, 3302804}, {2, 3200400}, {2, 3202699}}) {
        SCOPED_TRACE(testing::Message() << "sequence seed " << setting.seed);
        VTLContentTextFormatRunStore::setBlockCapacityForTesting(setting.blockCapacity);
        runRandomEdits(setting.seed);
    }
    VTLContentTextFormatRunStore::setBlockCapacityForTesting(capacity);
}

// VTL_RANDOM_EDIT_SEQUENCES runs more sequences per setting (thousands locally).
TEST_P(RandomEdits, AgreeWithCharacterModel)
{
    const int sequences = qEnvironmentVariableIsSet("VTL_RANDOM_EDIT_SEQUENCES")
                              ? qEnvironmentVariableIntValue("VTL_RANDOM_EDIT_SEQUENCES")
                              : 300;
    int failing = 0;
    for (int sequence = 0; sequence < sequences && failing < 20; ++sequence) {
        const quint32 seed = GetParam().seed * 100000u + quint32(sequence);
        SCOPED_TRACE(testing::Message() << "sequence seed " << seed);
        const int partsBefore = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        runRandomEdits(seed);
        if (testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != partsBefore)
            ++failing;
    }
}

// Shifts (inserts and deletions), applications and collapses, with the runs read or not in
// between, give the same lists whether the run store holds them in blocks of two or in one block.
// (Found: a block changed in place after a deletion kept ranges below its offset, which wrapped.)
TEST(VTLContentTextFormatListEditing, RandomEditsAlikeInSmallAndLargeBlocks)
{
    const int previous = VTLContentTextFormatRunStore::blockCapacity();
    QRandomGenerator random(5);
    for (int round = 0; round < 3000; ++round) {
        Formats runs;
        const int count = 2 + random.bounded(8);
        for (int i = 0; i < count; ++i) {
            const int start = random.bounded(20);
            runs << run(start, start + random.bounded(8), {{kBold, QString::number(i)}});
        }
        struct Operation
        {
            int kind;  // 0 shift, 1 apply, 2 collapse
            qint64 index;
            qint64 length;
            bool read;
        };
        QList<Operation> operations;
        for (int k = 0; k < 6; ++k) {
            const qint64 index = 1 + random.bounded(25);
            const qint64 length = random.bounded(2) ? 1 + random.bounded(3) : -(1 + random.bounded(int(index)));
            operations << Operation{int(random.bounded(3)), index, length, random.bounded(2) == 0};
        }
        QStringList outcome[2];
        const int capacities[2] = {64, 2};
        for (int c = 0; c < 2; ++c) {
            VTLContentTextFormatRunStore::setBlockCapacityForTesting(capacities[c]);
            VTLContentTextFormatListPtr list = listOf(runs);
            list->collapsedList();
            for (const Operation& operation : operations) {
                if (operation.kind == 0)
                    list = list->updatedListForInsertionOfRangeWithIndex(operation.index, operation.length);
                else if (operation.kind == 1)
                    list->insertFormat(run(operation.index, operation.index + 3, {{kStyle, "italic"}}));
                else
                    list->collapsedList();
                outcome[c] << QStringLiteral("-- %1 %2 %3").arg(operation.kind).arg(operation.index).arg(operation.length);
                if (operation.read)
                    outcome[c] << sortedTexts(*list);
            }
            outcome[c] << sortedTexts(*list);
        }
        VTLContentTextFormatRunStore::setBlockCapacityForTesting(previous);
        ASSERT_EQ(outcome[1].join('\n').toStdString(), outcome[0].join('\n').toStdString())
            << "round " << round << ": " << texts(runs).join(" ").toStdString();
    }
}

// A paragraph laid over part of another paragraph, or its mark stripped from part of one, cuts
// that paragraph like any run (moving the mark to a run of its own looped for ever).
TEST(VTLContentTextFormatListEditing, AParagraphOverPartOfAnotherCutsIt)
{
    const QVariantMap p2{{kPara, "P2"}, {kAlign, "left"}};
    VTLContentTextFormatListPtr list = listOf({run(0, 100, p2)});
    list->insertFormat(run(10, 50, {{kPara, "P1"}, {kAlign, "center"}}));
    EXPECT_EQ(sortedTexts(*list), QStringList({"[0, 10) {fAlignment: left, paragraph-wrapped: P2}",
                                               "[10, 50) {fAlignment: center, paragraph-wrapped: P1}",
                                               "[50, 100) {fAlignment: left, paragraph-wrapped: P2}"}));
    list = listOf({run(0, 100, p2)});
    list->stripFormat(run(10, 50, {{kPara, "P2"}}), true);
    EXPECT_EQ(sortedTexts(*list), QStringList({"[0, 10) {fAlignment: left, paragraph-wrapped: P2}", "[10, 50) {fAlignment: left}",
                                               "[50, 100) {fAlignment: left, paragraph-wrapped: P2}"}));
}
