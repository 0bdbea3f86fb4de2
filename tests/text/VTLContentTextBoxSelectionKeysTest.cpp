// The text box's selection-bound keys and text links: reads fold the runs of the selection, writes
// run as one named step on the editing operation (a recording double here), links are put on and
// taken off the text, and a box without a selection keeps its own link.
#include "foundation/VTLResources.h"
#include "content/VTLContentTestSupport.h"

#include "platform/VTLMultipleValuesMarker.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextEditingOperation.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextInspectorServices.h"
#include "text/VTLTextClasses.h"
#include "text/VTLTextTestSupport.h"

#include <gtest/gtest.h>

using namespace VTLContentTest;
using VTLTextTest::run;

namespace {

// Runs each step on the box at once and records the step names.
class RecordingEditingOperation : public VTLContentTextEditingOperation
{
public:
    // Keeps a reference and no ownership, so the box has to outlive the double. Fixture holds up
    // its side by declaring `operation` after `box`, which makes its own pointer to the operation
    // go first.
    explicit RecordingEditingOperation(VTLContentTextBox& box) : m_box(box) {}

    QVariant currentDOMTextRange() const override { return {}; }
    void updateWebViewWithChangedFormats() override {}
    void selectDOMTextRange(const QVariant&) override {}
    // The block runs before this returns, so a test can look at the formats straight after
    // setValue. The name is recorded once per call and before the block, so a step counts even
    // when its block changes nothing.
    void updateTextAssetAndWebViewWhileRecordingUndoActionWithName(const QString& name, const TextBoxBlock& block) override
    {
        steps.append(name);
        block(m_box);
    }
    QVariant operationPropertyForKey(const QString&) const override { return {}; }
    void refreshSelectedTextRangeAndParagraphs() override {}

    // One entry per step, in call order. Comparing it with a one-element list checks the name and
    // also that the write was not split into several steps.
    QStringList steps;

private:
    VTLContentTextBox& m_box;
};

//                       0         1
//                       01234567890123456
const QString kSelectionKeysText = QStringLiteral("\nlink word\nsecond");

// A box on a page showing kSelectionKeysText: two paragraphs [0, 10) and [10, 17) plus `runs`.
struct Fixture
{
    Services services;
    Project project;
    VTLContentTextBox::Ptr box;
    std::shared_ptr<VTLInMemoryTextAsset> asset;
    std::shared_ptr<RecordingEditingOperation> operation;

    // Two notations meet here: run(start, end) has an exclusive end, while a VTLRange is location
    // and length. The word "link" is run(1, 5) but the selection {1, 4}; the default {0, 17} shows
    // the whole text, which makes positions relative to the box equal to positions in the text.
    explicit Fixture(const QList<VTLContentTextFormatPtr>& runs = {}, const VTLRange& textRange = {0, 17},
                     const QVariantMap& first = {}, const QVariantMap& second = {})
    {
        VTLTextRegisterClasses();
        services.add(project);
        box = project.place<VTLContentTextBox>();
        asset = VTLInMemoryTextAsset::assetWithText(kSelectionKeysText);
        // The asset goes into the library and gets its document before the box is given it, so
        // that the assignment meets an asset the project already knows. The reflow test below
        // keeps the same order for its second asset.
        project.library->assets.insert(asset->identifier(), asset);
        asset->setDocument(project.document);
        box->assignAsset(asset);
        QVariantMap p1 = first;
        QVariantMap p2 = second;
        p1.insert("paragraph-wrapped", "p1");
        p2.insert("paragraph-wrapped", "p2");
        QList<VTLContentTextFormatPtr> all{run(0, 10, p1), run(10, 17, p2)};
        all.append(runs);
        asset->setTextFormatList(VTLContentTextFormatList::create(all));
        // The extra runs were appended behind both paragraphs, so run(1, 5) would stand after the
        // paragraph that starts at 10. Sorting restores the order by start, on which attributeAt
        // depends because its last match wins.
        asset->textFormatList()->sortFormatsByStartIndex();
        box->setTextRange(textRange);
        operation = std::make_shared<RecordingEditingOperation>(*box);
    }

    VTLContentTextFormatList& list() const { return *asset->textFormatList(); }
    // Collects the block formats out of the list as it is now. The pointers are a snapshot of that
    // moment, so the tests ask again after a write instead of keeping an earlier result.
    QList<VTLContentTextFormatPtr> paragraphs() const
    {
        QList<VTLContentTextFormatPtr> result;
        for (const VTLContentTextFormatPtr& format : list().formats())
            if (format->formatIsBlockElement())
                result.append(format);
        return result;
    }
    // The value of `attribute` in effect at `index` (the last run in list order that has it).
    QVariant attributeAt(const QString& attribute, quint64 index) const
    {
        // Stays invalid when no run that covers the index has the attribute, which is how the
        // tests check for "nothing set here". The end is exclusive: a run [1, 5) answers for index
        // 4 and not for index 5.
        QVariant found;
        for (const VTLContentTextFormatPtr& format : list().formats())
            if (format->startIdx() <= index && index < format->endIdx() && format->formatAttributes().contains(attribute))
                found = format->formatAttributes().value(attribute);
        return found;
    }
};

// Stands for "mixed" in the table. The loop recognises it with VTLIsMultipleValuesMarker and does
// not compare it by equality.
const QVariant kMixed = VTLMultipleValuesMarker();

// One row is a read, optionally followed by a write. A row whose `write` is invalid ends after the
// read, and its last three fields are then left empty.
struct SelectionCase
{
    const char* name;
    QList<VTLContentTextFormatPtr> runs;
    QVariantMap firstParagraph, secondParagraph;
    // Set on the box itself before there is a selection, as the fallback for text or paragraphs
    // that lack the attribute.
    QVariantMap boxValues;
    VTLRange selection;      // relative to the box's range; location VTLNotFound for none
    bool selectParagraphs;   // both paragraphs selected
    QString key;
    QVariant expected;       // the read before any write
    QVariant write;          // written when valid ...
    QString expectedStep;    // ... as this one step, after which every paragraph holds:
    QString paragraphAttribute;
    // Invalid means that the attribute must be gone: value() on a map without the key gives an
    // invalid QVariant, so the same comparison covers both setting and removing.
    QVariant paragraphValue;
};

TEST(VTLContentTextBoxSelectionKeysTest, KeysReadAndWriteTheSelection)
{
    // Worked positions: the link [1, 5) does not contain index 5, so the caret {5, 0} finds its
    // URL only by looking one character back, which index 0 cannot do. The selection {1, 8} covers
    // 1 to 8, of which the run [1, 5) fills four; the other four count with the box's colour, so a
    // red box gives one value and a black one gives mixed. In the link contest two automatic runs
    // with 16 characters stand against one typed run with 2.
    const QList<SelectionCase> cases{
        {"paragraphs without alignment read the box's", {}, {}, {}, {{"textAlignment", 2}}, {VTLNotFound, 0}, true,
         "textAlignment", quint64(2), {}, {}, {}, {}},
        {"no paragraph selected reads the box's alignment", {}, {{"fAlignment", "center"}}, {}, {{"textAlignment", 2}}, {VTLNotFound, 0},
         false, "textAlignment", quint64(2), {}, {}, {}, {}},
        {"one aligned paragraph of two is mixed", {}, {{"fAlignment", "center"}}, {}, {{"textAlignment", 2}}, {VTLNotFound, 0}, true, "textAlignment", kMixed,
         {}, {}, {}, {}},
        {"line heights 18 and 24 are mixed; 20 sets both in one step",
         {}, {{"fLineHeight", 18.0}}, {{"fLineHeight", 24.0}}, {}, {VTLNotFound, 0}, true,
         "textLineSpacing", kMixed, 20.0, "undoTextBoxEditingOperationChangedParagraphStyle", "fLineHeight", 20.0},
        {"an alignment equal to the box's is removed from the paragraphs", {}, {{"fAlignment", "right"}}, {}, {{"textAlignment", 1}}, {VTLNotFound, 0}, true,
         "textAlignment", kMixed, 1, "undoTextBoxEditingOperationChangedParagraphStyle", "fAlignment", QVariant()},
        {"a caret after a linked word reads its URL", {run(1, 5, {{"fLinkURL", "http://a.example/"}})}, {}, {}, {}, {5, 0}, false,
         "linkURL", "http://a.example/", {}, {}, {}, {}},
        {"a caret at index 0 is not moved back", {run(0, 5, {{"fLinkURL", "http://a.example/"}})}, {}, {}, {}, {0, 0}, false,
         "linkURL", "http://a.example/", {}, {}, {}, {}},
        {"a link over half the selection is mixed", {run(1, 5, {{"fLinkURL", "http://a.example/"}})}, {}, {}, {}, {1, 8}, false,
         "linkURL", kMixed, {}, {}, {}, {}},
        {"more automatic than typed links: the automatic ones count",
         {run(1, 10, {{"fLinkURLAuto", "http://auto.example/"}}), run(10, 17, {{"fLinkURLAuto", "http://auto.example/"}}),
          run(3, 5, {{"fLinkURL", "http://typed.example/"}})},
         {}, {}, {}, {1, 16}, false, "linkURL", "http://auto.example/", {}, {}, {}, {}},
        {"half red in a black box is mixed", {run(1, 5, {{"fColor", QColor(Qt::red)}})}, {}, {}, {{"textColor", QColor(Qt::black)}},
         {1, 8}, false, "textColor", kMixed, {}, {}, {}, {}},
        {"half red in a red box is red", {run(1, 5, {{"fColor", QColor(Qt::red)}})}, {}, {}, {{"textColor", QColor(Qt::red)}}, {1, 8},
         false, "textColor", QColor(Qt::red), {}, {}, {}, {}},
        {"no selection reads the box", {run(1, 5, {{"fColor", QColor(Qt::red)}})}, {}, {}, {{"textColor", QColor(Qt::blue)}},
         {VTLNotFound, 0}, false, "textColor", QColor(Qt::blue), {}, {}, {}, {}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // {0, 17} is the default range, spelled out only to reach the two paragraph arguments
        // behind it.
        Fixture f(c.runs, {0, 17}, c.firstParagraph, c.secondParagraph);
        for (auto it = c.boxValues.constBegin(); it != c.boxValues.constEnd(); ++it)
            f.box->setValue(it.key(), it.value());
        // Comes after the box values on purpose. Once text is selected, a colour write goes to
        // that text, or nowhere if there is no operation, and would no longer prepare the box.
        f.box->setEditingOperation(f.operation);
        f.box->setSelectedTextRange(c.selection);
        if (c.selectParagraphs)
            f.box->setSelectedParagraphs(f.paragraphs());
        // valueForKey answers for the selection, whereas value() gives what the box itself stores.
        // Using value() here would miss the folding of the runs.
        const QVariant read = f.box->valueForKey(c.key);
        if (VTLIsMultipleValuesMarker(c.expected))
            EXPECT_TRUE(VTLIsMultipleValuesMarker(read)) << read.toString().toStdString();
        else
            EXPECT_EQ(read, c.expected) << read.toString().toStdString();
        if (!c.write.isValid())
            continue;
        f.box->setValue(c.key, c.write);
        // The table holds the key of the step name, so it is looked up in the same string table
        // before comparing.
        EXPECT_EQ(f.operation->steps, QStringList{VTLLocalizedString(c.expectedStep, QStringLiteral("UndoLocalizable"))});
        // The paragraphs are fetched afresh, since the write may have put other format objects
        // into the list.
        for (const VTLContentTextFormatPtr& paragraph : f.paragraphs())
            EXPECT_EQ(paragraph->formatAttributes().value(c.paragraphAttribute), c.paragraphValue) << VTLTextTest::text(*paragraph).toStdString();
        // After a removal there is no paragraph value left to read back, so the second read is
        // checked only where the write left one.
        if (c.paragraphValue.isValid())
            EXPECT_EQ(f.box->valueForKey(c.key), c.paragraphValue);
    }
}

// A colour or line height changed from the inspector while the box is edited lays out only what
// typing would (one page back, one forward), never the whole chain; an asset assigned to a box
// that is not being edited lays the whole chain out.
TEST(VTLContentTextBoxSelectionKeysTest, FormatChangesWhileEditingStayWithinTheTypingBudgets)
{
    struct Case
    {
        const char* name;
        bool editing;
        QString key;
        QVariant value;
        VTLRange selection;
        // How often each handler must be called. The two counts exclude each other in these rows:
        // 0 and 1 while editing, 1 and 0 for the assigned asset.
        int chainReflows, withinBudgets;
    };
    const QList<Case> cases{
        {"colour while editing", true, kVTLInspectorTextColorKey, QColor(Qt::green), {1, 4}, 0, 1},
        {"line height while editing", true, kVTLInspectorTextLineSpacingKey, 30.0, {1, 4}, 0, 1},
        {"text of a box not being edited", false, QString(), QVariant(), {}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Both kinds of selection are set because the keys differ in what they change: the colour
        // goes on the selected characters, the line height on the selected paragraph. Only the
        // first of the two paragraphs is taken.
        if (c.editing) {
            f.box->setEditingOperation(f.operation);
            f.box->setSelectedTextRange(c.selection);
            f.box->setSelectedParagraphs(f.paragraphs().mid(0, 1));
        }
        int chainReflows = 0, withinBudgets = 0;
        // Installed after the fixture is built, so the asset assignment in its constructor is not
        // counted.
        VTLContentTextBoxSetChainReflowHandler([&](VTLContentTextBox&, bool) { ++chainReflows; });
        VTLContentTextBoxSetLiveReflowHandler([&](VTLContentTextBox&) { ++withinBudgets; });
        // An empty key marks the row that assigns another asset instead of writing a value.
        if (c.key.isEmpty()) {
            const auto other = VTLInMemoryTextAsset::assetWithText(QStringLiteral("other"));
            f.project.library->assets.insert(other->identifier(), other);
            other->setDocument(f.project.document);
            f.box->assignAsset(other);
        } else
            f.box->setValue(c.key, c.value);
        // The handlers are shared by all boxes and capture counters local to this iteration. They
        // are taken off before those counters go out of scope.
        VTLContentTextBoxSetChainReflowHandler(nullptr);
        VTLContentTextBoxSetLiveReflowHandler(nullptr);
        if (c.editing)
            EXPECT_EQ(f.operation->steps.size(), 1);
        EXPECT_EQ(chainReflows, c.chainReflows);
        EXPECT_EQ(withinBudgets, c.withinBudgets);
    }
}

TEST(VTLContentTextBoxSelectionKeysTest, ColourWritesGoOnTheSelectionAndAreIgnoredFromTheStylesPanel)
{
    Fixture f;
    QList<QColor> panel;
    VTLTextSetColorPanelHandler([&](const QColor& color) { panel.append(color); });
    // There is no selection yet, so this sets the box's own colour, which the later checks expect
    // to stay black.
    f.box->setValue("textColor", QColor(Qt::black));
    f.box->setEditingOperation(f.operation);
    f.box->setSelectedTextRange({1, 4});

    f.box->setValue("textColor", QColor(Qt::green));
    EXPECT_EQ(f.operation->steps, QStringList{QStringLiteral("Text Style")});
    // The selection {1, 4} ends before index 5, so index 1 must be green and index 5 must have no
    // colour run at all.
    EXPECT_EQ(f.attributeAt("fColor", 1).value<QColor>(), QColor(Qt::green));
    EXPECT_FALSE(f.attributeAt("fColor", 5).isValid());
    EXPECT_EQ(f.box->value("textColor").value<QColor>(), QColor(Qt::black));  // the box keeps its colour
    // Stops the test here if the panel was never told a colour, because last() on an empty list is
    // not allowed.
    ASSERT_FALSE(panel.isEmpty());
    EXPECT_EQ(panel.last(), QColor(Qt::green));

    // Reading a mixed selection shows black in the panel.
    f.box->setSelectedTextRange({1, 8});
    // Characters 1 to 4 are green from the write above and 5 to 8 fall back to the box's black,
    // hence two values.
    EXPECT_TRUE(VTLIsMultipleValuesMarker(f.box->valueForKey("textColor")));
    EXPECT_EQ(panel.last(), QColor(Qt::black));

    // With the styles panel as key window the write must be dropped before it becomes a step.
    // Index 6 lies in the selection but outside the green run, so a red run that slipped through
    // would show there.
    VTLTextSetStylesPanelKeyWindowCheck([] { return true; });
    f.box->setValue("textColor", QColor(Qt::red));
    // Taken off before the last part. Left in place, it would swallow the next write too, and that
    // part would pass without testing the absent operation.
    VTLTextSetStylesPanelKeyWindowCheck(nullptr);
    VTLTextSetColorPanelHandler(nullptr);
    EXPECT_EQ(f.operation->steps.size(), 1);
    EXPECT_EQ(f.attributeAt("fColor", 6), QVariant());

    // Without an editing operation a selection-bound write changes nothing.
    f.box->setEditingOperation(nullptr);
    f.box->setValue("textColor", QColor(Qt::red));
    EXPECT_EQ(f.attributeAt("fColor", 6), QVariant());
    EXPECT_EQ(f.box->value("textColor").value<QColor>(), QColor(Qt::black));
}

TEST(VTLContentTextBoxSelectionKeysTest, WithoutASelectionTheLinkIsTheBoxesOwn)
{
    // The box shows the text from 40 on; nothing is selected.
    Fixture f({}, {40, 10});
    f.box->setEditingOperation(f.operation);
    // The number of runs is the witness: a link that went onto the text would have to add a run or
    // alter one, while the box's own link leaves the list alone.
    const int runs = f.list().numFormats();

    f.box->setValue("linkURL", QStringLiteral("http://box.example/"));
    f.box->setValue("linkActive", true);
    EXPECT_EQ(f.box->value("linkURL").toString(), QStringLiteral("http://box.example/"));
    EXPECT_EQ(f.box->valueForKey("linkURL").toString(), QStringLiteral("http://box.example/"));
    EXPECT_TRUE(f.box->value("linkActive").toBool());
    // value() gives the stored flag and valueForKey the state as a number, so both ways of reading
    // are checked.
    EXPECT_EQ(f.box->valueForKey("linkActive").toInt(), 1);
    EXPECT_EQ(f.list().numFormats(), runs);

    // A box that shows nothing and has a selection has no text position either.
    f.box->setTextRange({VTLNotFound, 0});
    f.box->setSelectedTextRange({2, 3});
    // The selection is relative to the box's range. With no location in that range there is
    // nothing to count from, so the result is empty, and the link write that follows leaves the
    // list as it was.
    EXPECT_FALSE(f.box->absoluteSelectionStart().has_value());
    f.box->setValue("linkURL", QStringLiteral("http://other.example/"));
    EXPECT_EQ(f.list().numFormats(), runs);
}

TEST(VTLContentTextBoxSelectionKeysTest, AStaleSelectionPutsNoRunPastTheText)
{
    // The range and selection of an earlier layout reach past the 17 characters of the text.
    Fixture f({}, {10, 40});
    f.box->setEditingOperation(f.operation);
    // Relative to the box's start at 10, this reaches from 13 to 43 in the text. The runs must be
    // cut at 17, so index 16 is the last to get the link and the colour.
    f.box->setSelectedTextRange({3, 30});
    f.box->setValue("linkURL", QStringLiteral("http://a.example/"));
    f.box->setValue("textColor", QColor(Qt::red));
    EXPECT_EQ(f.attributeAt("fLinkURL", 16).toString(), QStringLiteral("http://a.example/"));
    EXPECT_EQ(f.attributeAt("fColor", 16).value<QColor>(), QColor(Qt::red));
    for (const VTLContentTextFormatPtr& format : f.list().formats())
        EXPECT_LE(format->endIdx(), 17u) << VTLTextTest::text(*format).toStdString();

    // A selection that starts past the text changes nothing.
    const QStringList before = VTLTextTest::texts(f.list().formats());
    f.box->setSelectedTextRange({20, 2});
    f.box->setValue("linkURL", QStringLiteral("http://b.example/"));
    f.box->setValue("textColor", QColor(Qt::blue));
    EXPECT_EQ(VTLTextTest::texts(f.list().formats()), before);
}

TEST(VTLContentTextBoxSelectionKeysTest, LinksArePutOnAndRemovedWithOneAnnouncementEach)
{
    // A typed link on "link" and one found automatically on "word".
    Fixture f({run(1, 5, {{"fLinkURL", "http://typed.example/"}}), run(6, 10, {{"fLinkURLAuto", "http://auto.example/"}})});
    int typedReports = 0;
    int autoReports = 0;
    // The two attributes are observed separately, so each check can tell which kind of link was
    // announced and how often.
    auto typed = f.box->observe("fLinkURL", [&](const VTLKeyValueChange&) { ++typedReports; });
    auto automatic = f.box->observe("fLinkURLAuto", [&](const VTLKeyValueChange&) { ++autoReports; });
    f.box->setEditingOperation(f.operation);

    // A new link on " word" (6..10 and the space before it).
    f.box->setSelectedTextRange({5, 5});
    f.box->setValue("linkURL", QStringLiteral("http://new.example/"));
    EXPECT_EQ(f.operation->steps, QStringList{QStringLiteral("Link")}) << "one step of the editing session";
    EXPECT_EQ(typedReports, 1);
    EXPECT_EQ(autoReports, 0);
    EXPECT_EQ(f.attributeAt("fLinkURL", 7).toString(), QStringLiteral("http://new.example/"));
    // Part of this selection carried an automatic link before. The read still gives the new URL
    // alone and not the mixed marker.
    EXPECT_EQ(f.box->valueForKey("linkURL").toString(), QStringLiteral("http://new.example/"));
    EXPECT_EQ(f.box->valueForKey("linkActive").toInt(), 1);

    // Switching the link off over everything removes the typed and the automatic links.
    f.box->setSelectedTextRange({0, 17});
    typedReports = autoReports = 0;
    // A single write touches both kinds of link here, and each key must be announced once, however
    // many runs lose their link.
    f.box->setValue("linkURL", QString());
    EXPECT_EQ(typedReports, 1);
    EXPECT_EQ(autoReports, 1);
    for (const VTLContentTextFormatPtr& format : f.list().formats()) {
        // Asks whether the key is present and not for its value, so an attribute left behind with
        // an empty URL would fail as well.
        EXPECT_FALSE(format->formatAttributes().contains("fLinkURL")) << VTLTextTest::text(*format).toStdString();
        EXPECT_FALSE(format->formatAttributes().contains("fLinkURLAuto")) << VTLTextTest::text(*format).toStdString();
    }
    EXPECT_EQ(f.box->valueForKey("linkActive").toInt(), 0);

    // The typing path: an automatic link bracketed by the announcements.
    typedReports = autoReports = 0;
    // The final `true` makes the link automatic, as the fLinkURLAuto value below shows. The call
    // works on the list directly and without a step; the one announcement is counted over this
    // call and the bracket together.
    f.box->setLinkURL(QStringLiteral("http://typed-in.example/"), {11, 6}, &f.list(), true);
    f.box->willUpdateLinkKeys();
    f.box->didUpdateLinkKeys();
    EXPECT_EQ(typedReports, 0);
    EXPECT_EQ(autoReports, 1);
    EXPECT_EQ(f.attributeAt("fLinkURLAuto", 12).toString(), QStringLiteral("http://typed-in.example/"));
    // Announced once: a second bracket says nothing.
    f.box->willUpdateLinkKeys();
    f.box->didUpdateLinkKeys();
    EXPECT_EQ(autoReports, 1);

    // "linkActive" YES only marks the selection; NO takes the link away again.
    f.box->setSelectedTextRange({11, 6});
    f.box->setValue("linkActive", true);
    EXPECT_EQ(f.box->valueForKey("linkActive").toInt(), 1);
    // Drops the steps recorded so far, so the next comparison sees only those of switching off.
    f.operation->steps.clear();
    f.box->setValue("linkActive", false);
    EXPECT_EQ(f.operation->steps, QStringList{QStringLiteral("Link")}) << "switching off is one step too";
    EXPECT_FALSE(f.attributeAt("fLinkURLAuto", 12).isValid());
    EXPECT_EQ(f.box->valueForKey("linkActive").toInt(), 0);
}

} // namespace
