// The text flow through chains of boxes on the pages of a real project, measured in the shared
// offscreen flow view with DejaVu Sans: ranges, budgets, pouring, break positions, insertion index,
// the re-entrancy of a pass, and the fonts of a chain.
#include "content/VTLIssueTreeTestSupport.h"
#include "content/VTLContentDOMTestSupport.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "graphics/VTLFont.h"
#include "graphics/VTLFontManager.h"
#include "graphics/VTLFontPostScriptAliases.h"
#include "platform/VTLNotificationCenter.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelChangeTracking.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextChainFonts.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLContentTextFlowMeasure.h"
#include "text/VTLContentTextFlowMemo.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLTextClasses.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMHTMLString.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLEmitter.h"
#include "VTLTextBoxTestSupport.h"
#include "VTLTextTestSupport.h"

#include <QDeadlineTimer>
#include <QRawFont>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace VTLIssueTreeTest;
using Box = VTLContentTextBox::Ptr;
using FlowTextAsset = VTLTextTest::TextAsset;
using VTLTextTest::TextLibrary;

const QStringList kWords = QStringLiteral("the quick brown fox jumps over lazy dogs while seven wizards quietly "
                                          "judge boxing matches near old harbour walls")
                               .split(QLatin1Char(' '));

// `count` words after the opening line feed, one paragraph.
QString words(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << kWords[i % kWords.size()];
    return QLatin1Char('\n') + out.join(QLatin1Char(' '));
}

class TextFlowTest : public ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        VTLTextRegisterClasses();
        VTLContentTextFlowRegister();
        project = newProject();
        ASSERT_TRUE(project);
        for (int i = 2; i < 4; ++i)
            firstArticle(project)->appendChild(VTLModelObject::create<VTLPage>());
        for (int i = 0; i < 4; ++i)
            pages[i] = pageAt(project, i);
        ASSERT_TRUE(pages[3]);
        VTLContentSetServices({[this](const VTLModelDocumentContextPtr&) -> VTLContentAssetLibrary* { return &library; }, nullptr});
        VTLPage::setContentElementsManagerCacheEnabled(true, project);
    }
    void TearDown() override
    {
        VTLContentTextBoxSetChainReflowHandler(nullptr);
        VTLPage::setContentElementsManagerCacheEnabled(false, project);
        VTLContentSetServices({});
        ProjectFixture::TearDown();
    }

    // A box in DejaVu Sans 16 on 24 point lines, no padding, on page `p`.
    Box place(int p, const QRectF& frame)
    {
        auto box = VTLModelObject::create<VTLContentTextBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, frame);
        box->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 16.0}});
        box->setValue(kVTLInspectorTextLineSpacingKey, 24.0);
        box->setValue(QStringLiteral("textContentPadding"), QStringLiteral("cssbox(0,0,0,0)"));
        pages[p]->addContentElement(box);
        return box;
    }
    // Boxes linked in the given order, all showing `text`.
    FlowTextAsset chain(const QList<Box>& boxes, const QString& text)
    {
        const FlowTextAsset asset = library.add(text);
        asset->setDocument(project);
        for (int i = 1; i < boxes.size(); ++i)
            boxes[i]->connectToPrecedingTextBox(boxes[i - 1]);
        boxes.first()->assignAsset(asset);
        return asset;
    }
    // An asset of `text` in which each line feed starts a paragraph of its own.
    FlowTextAsset paragraphAsset(const QString& text)
    {
        const FlowTextAsset asset = library.add(text);
        asset->setDocument(project);
        const VTLContentTextFormatListPtr list = VTLContentTextFormatList::create();
        for (int start = 0, end = 1, k = 0; end <= text.size(); ++end)
            if (end == text.size() || text[end] == QLatin1Char('\n')) {
                // A paragraph of its line feed alone is empty, as the editor marks it.
                QVariantMap attributes{{kVTLContentTextFormatParagraphWrapped, QStringLiteral("p%1").arg(k++)}};
                if (end - start == 1)
                    attributes.insert(kVTLContentTextFormatParagraphEmpty, kVTLContentTextFormatYES);
                list->addFormatSorted(VTLContentTextFormat::createFast(start, end, attributes));
                start = end;
            }
        asset->setTextFormatList(list);
        return asset;
    }
    static VTLRange range(const Box& box) { return box->textRange(); }
    QString textOf(const Box& box, const FlowTextAsset& asset) const { return asset->textContent().mid(range(box).location, range(box).length); }

    // Bottoms of the line boxes of the first `length` characters of the box's text element in the
    // editor's own page (the iPad editor skeleton and its sheet), and the element's bottom.
    struct EditorLines
    {
        QList<double> bottoms;
        double elementBottom = 0;
    };
    // Page `p` as the editor shows it (the iPad editor skeleton and its sheet).
    bool showInEditor(int p)
    {
        const QVariantMap a = VTLContentTest::attributes(1, {{QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}});
        const auto manager = pages[p]->acquireContentElementsManager();
        const QByteArray html = VTLContentTest::emitPage(manager, a);
        pages[p]->unrefContentElementsManager();
        return !html.isEmpty() && VTLContentTest::load(editor, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(a));
    }
    EditorLines editorLines(int p, const Box& box, qint64 length)
    {
        EditorLines lines;
        if (!showInEditor(p))
            return lines;
        const VTLDOMElement root = VTLDOMElementForIdentifier(editor.domDocument(), QStringLiteral("vantolo-content-root"));
        VTLCSSSetStylePropertyForElement(root, QStringLiteral("width"), QStringLiteral("1024px"));
        VTLCSSSetStylePropertyForElement(root, QStringLiteral("height"), QStringLiteral("768px"));
        const VTLDOMElement text = VTLDOMElementForIdentifier(editor.domDocument(), box->containerIdentifier());
        box->fillDOMNodeWithTextContent(text, {{kVTLContentTextBoxTextForceRangeKey, QVariant::fromValue(VTLRange{0, length})}});
        for (const QRectF& rect : VTLDOMLineBoxRectsForContentsOfDOMRange(VTLDOMRangeForNSRangeOfTextWithinContainer(text, 0, length)))
            lines.bottoms.append(rect.bottom());
        lines.elementBottom = VTLCSSDOMElementFrame(text).bottom();
        return lines;
    }

    TextLibrary library;
    VTLEditingWebView editor{QRect(0, 0, 1024, 768)};
    VTLMagazineDocumentPtr project;
    VTLPage::Ptr pages[4];
};

} // namespace

TEST_F(TextFlowTest, TwoBoxChainEndsTheFirstBoxWhereItsLastFittingLineBreaks)
{
    const Box a = place(1, QRectF(20, 20, 200, 72)), b = place(1, QRectF(240, 20, 200, 400));
    const FlowTextAsset asset = chain({a, b}, words(60));
    const qint64 length = asset->textContent().size();
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, asset);

    // Contiguous, and the break's white space stays with the line it ends.
    ASSERT_EQ(range(a).location, 0);
    ASSERT_GT(range(a).length, 0);
    EXPECT_EQ(range(b), (VTLRange{range(a).length, length - range(a).length}));
    EXPECT_TRUE(textOf(a, asset).endsWith(QLatin1Char(' ')));
    EXPECT_FALSE(textOf(b, asset).startsWith(QLatin1Char(' ')));

    // In the editor's page every line of that text fits the box, and one more word does not.
    const EditorLines shown = editorLines(1, a, range(a).length);
    ASSERT_FALSE(shown.bottoms.isEmpty());
    EXPECT_LE(shown.bottoms.last(), shown.elementBottom);
    const qint64 nextWord = asset->textContent().indexOf(QLatin1Char(' '), range(b).location);
    const EditorLines more = editorLines(1, a, nextWord);
    EXPECT_GT(more.bottoms.last(), more.elementBottom);
    EXPECT_EQ(VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(*a, true).last(), quint64(range(a).length));
}

// A box asks for its line ends while another box's request waits for the view's page to load
// (an export renders several pages at once, and the wait runs their events): both get them.
TEST_F(TextFlowTest, LineEndsAskedForWhileAnotherRequestWaitsForThePageAreMeasured)
{
    const Box a = place(1, QRectF(20, 20, 200, 400)), b = place(2, QRectF(20, 20, 200, 400));
    const FlowTextAsset first = chain({a}, words(60)), second = chain({b}, words(50));
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, first);
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*b, second);
    const QList<quint64> expectedA = VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(*a, true);
    const QList<quint64> expectedB = VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(*b, true);
    ASSERT_GT(expectedA.size(), 3);
    ASSERT_GT(expectedB.size(), 3);

    // A view of the flow's own skeleton, still loading when the first request comes.
    VTLEditingWebView loading(QRect(0, 0, 800, 600));
    loading.associateWithProject(nullptr);
    loading.configureForOffscreenJavascriptUsage();
    loading.loadHTMLFromPath(VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(2, 2));
    QList<qint64> nested;
    bool asked = false;
    QTimer::singleShot(0, [&] {
        asked = true;
        nested = VTLContentTextFlowLineEnds(loading, *b, second->textContent());
    });
    const QList<qint64> outer = VTLContentTextFlowLineEnds(loading, *a, first->textContent());
    ASSERT_TRUE(asked) << "the page loaded before the second request came";
    EXPECT_EQ(outer.size(), expectedA.size());
    EXPECT_EQ(nested.size(), expectedB.size()) << "the request that came during the wait measured nothing";
    // The shared view serves the next measurements again.
    EXPECT_EQ(VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(*a, true), expectedA);
}

TEST_F(TextFlowTest, BoxesWithoutRoomOrWithoutText)
{
    // Too small for one line: an empty range at its start, and the next box starts there.
    {
        const Box a = place(1, QRectF(20, 20, 200, 10)), b = place(1, QRectF(240, 20, 200, 400));
        const FlowTextAsset asset = chain({a, b}, words(10));
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*b, asset);
        EXPECT_EQ(range(a), (VTLRange{0, 0}));
        EXPECT_EQ(range(b), (VTLRange{0, asset->textContent().size()}));
    }
    // A short text leaves the later boxes without text.
    {
        const Box a = place(2, QRectF(20, 20, 200, 200)), b = place(2, QRectF(240, 20, 200, 200)), c = place(3, QRectF(20, 20, 200, 200));
        const FlowTextAsset asset = chain({a, b, c}, words(5));
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*c, asset);
        EXPECT_EQ(range(a), (VTLRange{0, asset->textContent().size()}));
        for (const Box& later : {b, c}) {
            EXPECT_EQ(range(later), (VTLRange{VTLNotFound, 0}));
            EXPECT_FALSE(later->containsText());
        }
        // A chain head without text starts at index 0 when laid out from itself.
        a->setTextRange({VTLNotFound, 0});
        VTLContentTextBoxUpdateBoxTextRangesFromBox(*a, asset);
        EXPECT_EQ(range(a), (VTLRange{0, asset->textContent().size()}));
    }
}

TEST_F(TextFlowTest, LongRangesArePouredInDoublingChunksUntilTheBoxOverflows)
{
    // 5000 (10000) characters after the opening line feed; about 21 characters on a 200 point line.
    // The last case overflows only in the second run of chunks.
    const struct
    {
        double height;
        QList<qint64> steps;
        int size;
    } cases[] = {{1500, {1000, 2000}, 5000},
                 {2500, {1000, 2000, 4000}, 5000},
                 {8000, {1000, 2000, 4000, 5001}, 5000},
                 {5500, {1000, 2000, 4000, 8000}, 10000}};
    int p = 0;
    for (const auto& c : cases) {
        const QString text = words(3000).left(c.size + 1);
        const Box box = place(1 + p++ % 3, QRectF(0, 0, 200, c.height));
        const FlowTextAsset asset = chain({box}, text);
        // Assigning the asset laid the chain out already: the steps are those of a box with no
        // earlier measurement.
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*box, asset);
        EXPECT_EQ(VTLContentTextFlowLastPouringSteps(), c.steps) << c.height;
        // The lines are measured on what was poured: a box that overflows ends at a line break.
        const VTLRange r = range(box);
        EXPECT_EQ(r.location, 0);
        if (c.steps.last() == text.size())
            EXPECT_EQ(r.length, text.size());
        else
            EXPECT_TRUE(r.length > 0 && r.length < c.steps.last() && text.at(r.length - 1) == QLatin1Char(' ')) << r.length;
        // Sized to hold the box, not ten times its extent.
        const VTLEditingWebView* view = VTLContentTextBoxSharedFlowWebView();
        EXPECT_LT(view->height(), 8100);
    }
}

TEST_F(TextFlowTest, ABoxIsReusedOnlyWhileItsTextThroughTheLineAfterItsBreakIsUnchanged)
{
    // Three lines in a, three in b, the rest in c.
    const Box a = place(1, QRectF(20, 20, 200, 72)), b = place(2, QRectF(20, 20, 200, 72)), c = place(3, QRectF(20, 20, 200, 400));
    const QString base = words(60);
    const FlowTextAsset original = chain({a, b, c}, base);
    const auto ranges = [&] { return QList<VTLRange>{range(a), range(b), range(c)}; };
    const auto layOutAfresh = [&](const FlowTextAsset& asset) {
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, asset);
        return ranges();
    };
    const QList<VTLRange> before = layOutAfresh(original);
    // Lines hold about 21 characters: an edit three lines into a box lies past the line after
    // the previous box's break.
    const struct
    {
        const char* name;
        qint64 at;
        QString inserted;
        bool aReused, bReused;
    } cases[] = {{"a letter in c's third line", before[2].location + 60, QStringLiteral("x"), true, true},
                 {"a letter in b's last line", before[2].location - 5, QStringLiteral("x"), true, false},
                 {"a long word in a's first line pushes a word over the seam", 2, QStringLiteral("wwwwwwwwww "), false, false},
                 {"a letter in b's first word, the line after a's break", before[1].location + 1, QStringLiteral("x"), false, false},
                 {"a letter in a's last line, which still holds its words", before[1].location - 3, QStringLiteral("x"), false, true}};
    for (const auto& c_ : cases) {
        layOutAfresh(original);
        const QString edited = QString(base).insert(c_.at, c_.inserted);
        const FlowTextAsset asset = library.add(edited);
        asset->setDocument(project);
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, asset);
        const QList<VTLRange> reflowed = ranges();
        const QStringList reused = VTLContentTextFlowReusedBoxesOfLastPass();
        // Reused or not, every box ends where a layout from nothing ends it.
        EXPECT_EQ(reflowed, layOutAfresh(asset)) << c_.name;
        EXPECT_EQ(reused.contains(a->identifier()), c_.aReused) << c_.name;
        EXPECT_EQ(reused.contains(b->identifier()), c_.bReused) << c_.name;
        // c took all the rest: reused only when the rest is what it was.
        EXPECT_EQ(reused.contains(c->identifier()), edited.mid(reflowed[2].location) == base.mid(before[2].location)) << c_.name;
        // The typing budget still reaches (and announces) every box in it.
        layOutAfresh(original);
        const VTLContentTextFlowResult typed = VTLContentTextBoxUpdateBoxTextRangesDuringEditingOfBox(*b, asset);
        EXPECT_EQ(typed.size(), 3) << c_.name;
        EXPECT_EQ(ranges(), reflowed) << c_.name;
    }
}

TEST_F(TextFlowTest, ObserversHearOfEachRangeChangeFromTheRangeTheBoxHeld)
{
    // The pass measures a box with all the rest of the text as its range and starts the next one
    // empty; its observers hear of the change from what the box showed before, equal or not.
    const Box a = place(1, QRectF(20, 20, 200, 72)), b = place(2, QRectF(20, 20, 200, 72)), c = place(3, QRectF(20, 20, 200, 400));
    const QString base = words(60);
    const FlowTextAsset original = chain({a, b, c}, base);
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, original);
    const QList<Box> boxes{a, b, c};
    std::vector<QList<std::pair<VTLRange, VTLRange>>> heard(3);
    std::vector<VTLKeyValueObservation> observations;
    for (int i = 0; i < 3; ++i)
        observations.push_back(boxes[i]->observe(kVTLContentTextBoxTextRange, [&heard, i](const VTLKeyValueChange& change) {
            heard[i].append({change.oldValue.value<VTLRange>(), change.newValue.value<VTLRange>()});
        }));
    const auto rangesNow = [&] { return QList<VTLRange>{range(a), range(b), range(c)}; };
    const QList<VTLRange> before = rangesNow();
    const FlowTextAsset typed = library.add(QString(base).insert(3, QStringLiteral("wwwwwwwwww ")));
    typed->setDocument(project);
    for (const FlowTextAsset& asset : {original, typed}) {
        const QList<VTLRange> held = rangesNow();
        for (auto& changes : heard)
            changes.clear();
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, asset);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(heard[i].size(), 1) << i;
            EXPECT_EQ(heard[i][0].first, held[i]) << i;
            EXPECT_EQ(heard[i][0].second, range(boxes[i])) << i;
        }
    }
    // The edit moved the seams.
    EXPECT_NE(rangesNow(), before);
}

TEST_F(TextFlowTest, ALayoutThatStoresTheRangesHeldLeavesTheFilesUnchangedAndAMovedSeamChangesThem)
{
    // A save or an unload writes back only the files whose objects counted a change.
    const Box a = place(1, QRectF(20, 20, 200, 72)), b = place(2, QRectF(20, 20, 200, 400));
    const QString base = words(60);
    const FlowTextAsset original = chain({a, b}, base);
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, original);
    // Counted on the top of the boxes' tree (no file holds it here), or as changes nobody can place.
    VTLModelObjectPtr top = a;
    while (VTLModelObjectPtr owner = top->storedFormOwner())
        top = owner;
    const auto changes = [&] { return VTLModelUnplacedChangeCount() + top->storedFormChangeCount(); };
    const VTLRange seam = range(a);
    const quint64 laidOut = changes();
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, original);
    EXPECT_EQ(range(a), seam);
    EXPECT_EQ(changes(), laidOut);

    // A longer first word moves the seam: that is a change to write.
    const FlowTextAsset typed = library.add(QString(base).insert(3, QStringLiteral("wwwwwwwwww ")));
    typed->setDocument(project);
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, typed);
    ASSERT_NE(range(a), seam);
    EXPECT_GT(changes(), laidOut);
}

TEST_F(TextFlowTest, ABoxAfterOneOfItsSizeIsPouredOnceWithALittleMoreThanThatOneTook)
{
    // About 21 characters on a 200 point line: each box of 1500 points holds some 1,300 of the
    // 10,000 and breaks. A box of another size after it is poured in doubling chunks.
    const struct
    {
        double nextHeight;
        bool once;
    } cases[] = {{1500, true}, {1200, false}};
    int p = 0;
    for (const auto& c : cases) {
        const Box box = place(1 + p++ % 3, QRectF(0, 0, 200, 1500)), next = place(1 + p++ % 3, QRectF(0, 0, 200, c.nextHeight));
        const FlowTextAsset asset = chain({box, next}, words(6000).left(10001));
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*box, asset);
        const qint64 took = range(box).length;
        ASSERT_GT(took, 1000);
        const QList<qint64> steps = VTLContentTextFlowLastPouringSteps();
        if (c.once)
            EXPECT_EQ(steps, QList<qint64>{took * 3 / 2}) << c.nextHeight;
        else
            EXPECT_EQ(steps.value(0), 1000) << c.nextHeight;
        // The break is the one the doubling chunks find.
        const VTLRange poured = range(next);
        EXPECT_LT(poured.location + poured.length, 10001);
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesViaWebView(*next, asset, false, 0, 0);
        EXPECT_EQ(VTLContentTextFlowLastPouringSteps().value(0), 1000);
        EXPECT_EQ(range(next), poured) << c.nextHeight;
    }
}

TEST_F(TextFlowTest, AChangedBoxIsPouredFromItsLastBreakAndChangesOutsideTheTextAreNotReused)
{
    // About 21 characters on a line: the box overflowed with its break near 60 lines in.
    const Box box = place(1, QRectF(0, 0, 200, 1500)), next = place(2, QRectF(0, 0, 200, 400));
    const QString text = words(3000).left(5001);
    const FlowTextAsset original = chain({box, next}, text);
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*box, original);
    const qint64 lastBreak = range(box).length;
    ASSERT_GT(lastBreak, 1000);
    const FlowTextAsset typed = library.add(QString(text).insert(40, QLatin1Char('x')));
    typed->setDocument(project);
    // One chunk past the last break instead of 1000, 2000, 4000; the same break as from nothing.
    VTLContentTextBoxUpdateBoxTextRangesViaWebView(*box, typed, false, 0, 0);
    EXPECT_EQ(VTLContentTextFlowLastPouringSteps(), QList<qint64>{lastBreak + 1000});
    const VTLRange pouredFromBreak = range(box);
    // Typed into again: the view still holds the box and only takes the new text, poured to
    // where the last pouring ended, moved by the 10 characters the text grew.
    const FlowTextAsset again = library.add(QString(text).insert(40, QStringLiteral("wwwwwwwwww ")));
    again->setDocument(project);
    VTLContentTextBoxUpdateBoxTextRangesViaWebView(*box, again, false, 0, 0);
    EXPECT_EQ(VTLContentTextFlowLastPouringSteps(), QList<qint64>{lastBreak + 1000 + 10});
    const VTLRange typedAgain = range(box);
    for (const auto& [asset, expected] : {std::pair{typed, pouredFromBreak}, std::pair{again, typedAgain}}) {
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesViaWebView(*box, asset, false, 0, 0);
        EXPECT_EQ(VTLContentTextFlowLastPouringSteps(), (QList<qint64>{1000, 2000}));
        EXPECT_EQ(range(box), expected);
    }

    // Whatever else the layout is made of forgets the box's measurement (no re-flow on changes here).
    VTLContentTextBoxSetChainReflowHandler(nullptr);
    VTLContentTextBoxUpdateBoxTextRangesFromBox(*box, typed);
    VTLContentTextBoxUpdateBoxTextRangesFromBox(*box, typed);
    const struct
    {
        const char* name;
        std::function<void()> change;
    } changes[] = {{"narrower", [&] { box->setValue(kVTLInspectorMetricsFrameKey, QRectF(0, 0, 190, 1500)); }},
                   {"line spacing", [&] { box->setValue(kVTLInspectorTextLineSpacingKey, 26.0); }},
                   {"font set", [] { VTLNotificationCenter::defaultCenter().post(kVTLFontSetChangedNotification); }},
                   {"box font", [&] { box->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 15.0}}); }},
                   {"left padding", [&] { box->setValue(kVTLInspectorTextContentLeftPaddingKey, 12.0); }},
                   // The asset's own list changed in place, its text not.
                   {"bold over the first words",
                    [&] {
                        typed->textFormatList()->insertFormat(
                            VTLTextTest::run(1, 40, {{kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold}}));
                    }}};
    for (const auto& c : changes) {
        VTLContentTextBoxUpdateBoxTextRangesFromBox(*box, typed);
        ASSERT_TRUE(VTLContentTextFlowReusedBoxesOfLastPass().contains(box->identifier())) << c.name;
        c.change();
        VTLContentTextBoxUpdateBoxTextRangesFromBox(*box, typed);
        EXPECT_FALSE(VTLContentTextFlowReusedBoxesOfLastPass().contains(box->identifier())) << c.name;
        // Measured as a box with no earlier measurement is.
        const VTLRange measured = range(box);
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesFromBox(*box, typed);
        EXPECT_EQ(range(box), measured) << c.name;
    }
}

TEST_F(TextFlowTest, APouringOfWhatChangedLeavesTheViewAsAWholePouringWould)
{
    // Paragraphs of 15 words; the box holds a few of its 14, and the pouring after its break takes
    // in the rest, so that the paragraphs after an edit are kept too.
    QString text;
    for (int i = 0; i < 200; ++i)
        text += (i % 15 ? QStringLiteral(" ") : QStringLiteral("\n")) + kWords[i % kWords.size()];
    const auto inParagraphs = [&](const QString& of) { return paragraphAsset(of); };
    const Box box = place(1, QRectF(0, 0, 200, 400));
    chain({box}, text);
    VTLContentTextBoxUpdateBoxTextRangesViaWebView(*box, inParagraphs(text), false, 0, 0);
    VTLEditingWebView* view = VTLContentTextBoxSharedFlowWebView();
    const auto held = [&] { return VTLDOMElementForIdentifier(view->domDocument(), box->containerIdentifier()).innerHTML(); };
    // What the text element holds after setting the last pouring's HTML whole.
    const auto whole = [&] {
        const QVariantMap attributes{{QStringLiteral("deploymentTarget"), 2},
                                     {QStringLiteral("deploymentConfiguration"), 2},
                                     {kVTLContentTextBoxTextForceRangeKey,
                                      QVariant::fromValue(VTLRange{0, VTLContentTextFlowLastPouringSteps().value(0, -1)})}};
        const VTLDOMElement scratch = VTLDOMCreateElementInDocument(view->domDocument(), QStringLiteral("div"));
        scratch.setInnerHTML(box->currentHTMLContentWithAttributes(attributes));
        return scratch.innerHTML();
    };
    const qint64 second = text.indexOf(QLatin1Char('\n'), 1) + 5, fourth = text.indexOf(QLatin1Char('\n'), second + 200);
    const struct
    {
        const char* name;
        QString text;
        bool disturb;
    } cases[] = {{"a letter in the second paragraph", QString(text).insert(second, QLatin1Char('x')), false},
                 {"a new paragraph", QString(text).insert(second, QStringLiteral("\nnew words here")), false},
                 {"two paragraphs joined", QString(text).replace(fourth, 1, QLatin1Char(' ')), false},
                 {"the view's text changed behind the flow", QString(text).insert(second, QLatin1Char('y')), true}};
    for (const auto& c : cases) {
        if (c.disturb)
            VTLDOMRemoveNode(VTLDOMElementForIdentifier(view->domDocument(), box->containerIdentifier()).firstChild());
        const FlowTextAsset asset = inParagraphs(c.text);
        VTLContentTextBoxUpdateBoxTextRangesViaWebView(*box, asset, false, 0, 0);
        ASSERT_EQ(VTLContentTextFlowLastPouringSteps().size(), 1) << c.name;
        EXPECT_EQ(held(), whole()) << c.name;
        const VTLRange changed = range(box);
        // The release's line breaks, poured into what the view holds, and the same from nothing.
        const QList<quint64> breaks = VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(*box, true);
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesViaWebView(*box, asset, false, 0, 0);
        EXPECT_EQ(range(box), changed) << c.name;
        EXPECT_EQ(VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(*box, true), breaks) << c.name;
    }
}

TEST(TextFlowTextEdit, OnlyAChangeInsideARunOfPlainTextIsAnEdit)
{
    // [offset, old, new, before, after] as strings; empty: the piece goes as HTML.
    const struct
    {
        const char* name;
        QString last, now;
        QStringList edit;
    } cases[] = {
        {"a letter", "<div id=\"p\">abc def</div>", "<div id=\"p\">abc xdef</div>", {"4", "", "x", "abc ", "def"}},
        {"a deletion", "<div>abcd</div>", "<div>abd</div>", {"2", "c", "", "ab", "d"}},
        {"after a reference", "<div>a &amp; bc</div>", "<div>a &amp; bxc</div>", {"5", "", "x", " b", "c"}},
        {"after other runs", "<div><span>ab</span><span>cd</span></div>", "<div><span>ab</span><span>cxd</span></div>",
         {"3", "", "x", "c", "d"}},
        {"at a tag", "<div>ab<b>cd</b></div>", "<div>abx<b>cd</b></div>", {}},
        {"right after a reference", "<div>a&amp;b</div>", "<div>a&amp;xb</div>", {}},
        {"an escaped character typed", "<div>ab</div>", "<div>a&lt;b</div>", {}},
        {"in an attribute", "<div id=\"a1\">ab</div>", "<div id=\"a2\">ab</div>", {}},
        {"after a comment", "<div><!-- a > b -->xy</div>", "<div><!-- a > b -->xzy</div>", {}},
        {"after a table", "<div><table><tr><td>ab</td></tr></table>cd</div>", "<div><table><tr><td>ab</td></tr></table>cxd</div>", {}},
        {"a carriage return", "<div>ab</div>", "<div>a\rb</div>", {}},
        {"the same", "<div>ab</div>", "<div>ab</div>", {}},
    };
    for (const auto& c : cases) {
        QStringList edit;
        for (const QVariant& part : VTLContentTextFlowTextEditBetween(c.last, c.now).toList())
            edit << part.toString();
        EXPECT_EQ(edit, c.edit) << c.name;
    }
}

TEST_F(TextFlowTest, TypingInsideAParagraphEditsItsTextInTheView)
{
    // Eight paragraphs the box holds whole: each keystroke changes one paragraph of the pouring.
    QString text;
    for (int i = 0; i < 120; ++i)
        text += (i % 15 ? QStringLiteral(" ") : QStringLiteral("\n")) + kWords[i % kWords.size()];
    const Box box = place(1, QRectF(0, 0, 200, 1500));
    chain({box}, text);
    VTLContentTextBoxUpdateBoxTextRangesViaWebView(*box, paragraphAsset(text), false, 0, 0);
    ASSERT_EQ(range(box).length, text.size());
    VTLEditingWebView* view = VTLContentTextBoxSharedFlowWebView();
    const auto element = [&] { return VTLDOMElementForIdentifier(view->domDocument(), box->containerIdentifier()); };
    const auto paragraph = [&] { return element().childNodes().value(2); };
    const qint64 at = text.indexOf(QLatin1Char('\n'), text.indexOf(QLatin1Char('\n'), 1) + 1) + 30;
    // Each keystroke from the text before it. A paragraph edited in place stays the node it was.
    enum Disturb { None, ChangeText };
    const struct
    {
        const char* name;
        std::function<void(QString&)> type;
        Disturb disturb;
        bool edited;
    } keystrokes[] = {
        {"a letter", [&](QString& t) { t.insert(at, QLatin1Char('x')); }, None, true},
        {"an escaped character", [&](QString& t) { t.insert(at + 10, QLatin1Char('&')); }, None, false},
        {"a letter after it", [&](QString& t) { t.insert(at + 20, QLatin1Char('z')); }, None, true},
        {"a letter right after it", [&](QString& t) { t.insert(at + 11, QLatin1Char('q')); }, None, false},
        {"a letter deleted", [&](QString& t) { t.remove(at + 21, 1); }, None, true},
        {"a space replaced", [&](QString& t) { t.replace(at + 5, 1, QLatin1Char('-')); }, None, true},
        {"the text at the edit changed behind the flow", [&](QString& t) { t.insert(at, QLatin1Char('w')); }, ChangeText, false},
    };
    for (const auto& k : keystrokes) {
        k.type(text);
        if (k.disturb == ChangeText) {
            const VTLDOMNode node = paragraph().firstChild();
            node.setProperty(QStringLiteral("data"), node.property(QStringLiteral("data")).toString().replace(QLatin1Char('e'), QLatin1Char('E')));
        }
        paragraph().setProperty(QStringLiteral("vtlTestMark"), true);
        VTLContentTextBoxUpdateBoxTextRangesViaWebView(*box, paragraphAsset(text), false, 0, 0);
        EXPECT_EQ(paragraph().property(QStringLiteral("vtlTestMark")).toBool(), k.edited) << k.name;
        // What the view holds is what setting the box's HTML whole makes.
        const VTLDOMElement scratch = VTLDOMCreateElementInDocument(view->domDocument(), QStringLiteral("div"));
        scratch.setInnerHTML(box->currentHTMLContentWithAttributes(
            {{QStringLiteral("deploymentTarget"), 2}, {QStringLiteral("deploymentConfiguration"), 2}}));
        EXPECT_EQ(element().innerHTML(), scratch.innerHTML()) << k.name;
        EXPECT_EQ(range(box).length, text.size()) << k.name;
    }
}

TEST_F(TextFlowTest, TypingBudgetReachesOnePageEachWayAndInsertionsFollowTheSearch)
{
    // Two boxes on each of pages 1 to 3, two lines each; the text fills them all.
    QList<Box> boxes;
    for (int p = 1; p <= 3; ++p)
        for (int i = 0; i < 2; ++i)
            boxes << place(p, QRectF(20 + 220 * i, 20, 200, 72));
    const FlowTextAsset asset = chain(boxes, words(60));
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*boxes[0], asset);
    for (int i = 1; i < boxes.size(); ++i) {
        EXPECT_EQ(range(boxes[i]).location, range(boxes[i - 1]).location + range(boxes[i - 1]).length);
        EXPECT_GT(range(boxes[i]).length, 0);
    }

    int laterAnnouncements = 0;
    const auto observation = boxes[5]->observe(kVTLContentTextBoxTextRange, [&](const VTLKeyValueChange&) { ++laterAnnouncements; });
    const VTLContentTextFlowResult typed = VTLContentTextBoxUpdateBoxTextRangesDuringEditingOfBox(*boxes[2], asset);
    const VTLContentTextFlowResult expected{{pages[1]->identifier(), {boxes[1]->identifier()}},
                                            {pages[2]->identifier(), {boxes[2]->identifier(), boxes[3]->identifier()}},
                                            {pages[3]->identifier(), {boxes[4]->identifier()}}};
    EXPECT_EQ(typed, expected);
    EXPECT_EQ(laterAnnouncements, 0);
    const VTLContentTextFlowResult after = VTLContentTextBoxUpdateBoxTextRangesAfterEditingOfBox(*boxes[2], asset);
    EXPECT_EQ(after.value(pages[3]->identifier()), QStringList({boxes[4]->identifier(), boxes[5]->identifier()}));
    EXPECT_EQ(laterAnnouncements, 1);
    // Found by its page: from that box to the end, the page's reference given back.
    const int references = pages[3]->contentElementsReferenceCount();
    const VTLContentTextFlowResult found =
        VTLContentTextBoxUpdateBoxTextRangesFromBoxWithIdentifier(project, boxes[4]->identifier(), pages[3]->identifier(), asset);
    EXPECT_EQ(found, (VTLContentTextFlowResult{{pages[3]->identifier(), {boxes[4]->identifier(), boxes[5]->identifier()}}}));
    EXPECT_EQ(pages[3]->contentElementsReferenceCount(), references);

    // Box 0 ends where box 1 begins: the search keeps the seam in the box it starts from.
    const quint64 seam = quint64(range(boxes[1]).location), last = quint64(asset->textContent().size());
    const struct
    {
        int from;
        quint64 index;
        int expected;
    } cases[] = {{0, seam, 0}, {1, seam, 1}, {5, seam, 1}, {0, quint64(range(boxes[3]).location + 1), 3}, {0, last, 5}, {2, 0, 0}};
    for (const auto& c : cases) {
        const VTLModelObjectPathPtr path = VTLContentTextBoxIdentifierForInsertionAtIndex(*boxes[c.from], c.index);
        ASSERT_TRUE(path) << c.from;
        EXPECT_EQ(path->modelIdentifier(), boxes[c.expected]->identifier()) << c.from << " " << c.index;
    }
    EXPECT_EQ(VTLContentTextBoxAbsoluteTextRangeForRelativeTextRange(*boxes[1], {2, 3}), (VTLRange{range(boxes[1]).location + 2, 3}));
}

TEST_F(TextFlowTest, AnObserverAskingForALayoutDoesNotWaitOnTheRunningOne)
{
    const Box a = place(1, QRectF(20, 20, 200, 72)), b = place(1, QRectF(240, 20, 200, 400));
    const FlowTextAsset asset = chain({a, b}, words(60));
    QStringList events;
    bool asked = false;
    const auto onA = a->observe(kVTLContentTextBoxTextRange, [&](const VTLKeyValueChange&) {
        if (std::exchange(asked, true))
            return;
        // Nested: queued behind the pass in progress, answered at once with nothing.
        const VTLContentTextFlowResult nested = VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, asset);
        events << (nested.isEmpty() ? QStringLiteral("queued") : QStringLiteral("ran inside"));
    });
    const auto onB = b->observe(kVTLContentTextBoxTextRange, [&](const VTLKeyValueChange& change) {
        events << QStringLiteral("b ") + QString::number(change.newValue.value<VTLRange>().location);
    });
    const VTLContentTextFlowResult result = VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, asset);
    EXPECT_EQ(result.value(pages[1]->identifier()), QStringList({a->identifier(), b->identifier()}));
    // The outer pass, then the queued one, both before the outer call returns.
    const QString at = QString::number(range(b).location);
    EXPECT_EQ(events, QStringList({"queued", "b " + at, "b " + at}));
    EXPECT_EQ(range(b).location, range(a).length);
}

namespace {

// "bold italic: box, box" per font, sorted.
std::string fontsByTraits(const QList<VTLTrackedFontPtr>& fonts, const QStringList& boxNames, const QStringList& boxIdentifiers)
{
    QStringList out;
    for (const VTLTrackedFontPtr& font : fonts) {
        QStringList boxes;
        for (const QString& identifier : font->affectedBoxIdentifiers())
            boxes << boxNames.value(boxIdentifiers.indexOf(identifier), identifier);
        boxes.sort();
        out << QStringLiteral("%1 %2: %3").arg(font->isBold()).arg(font->isItalic()).arg(boxes.join(QLatin1Char(',')));
    }
    out.sort();
    return out.join(QStringLiteral("; ")).toStdString();
}

} // namespace

TEST_F(TextFlowTest, ChainFontsFollowTheRunsOverEachBoxAndTrackingWorksOnASnapshot)
{
    //                                  0 1234567890 1234567
    const QString text = QStringLiteral("\nplain bold italic");
    const Box a = place(1, QRectF(20, 20, 200, 72)), b = place(2, QRectF(20, 20, 200, 72));
    const FlowTextAsset asset = chain({a, b}, text);
    const auto list = asset->textFormatList();
    list->insertFormat(VTLTextTest::run(7, 11, {{kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold}}));
    list->insertFormat(VTLTextTest::run(12, 18, {{kVTLContentTextFormatFontStyle, kVTLContentTextFormatFontStyleItalic}}));
    list->collapsedList();
    a->setTextRange({0, 11});
    b->setTextRange({11, 7});

    QStringList order;
    const auto fonts = VTLContentTextBoxTrackedFontsForBoxChainWithBox(*b, &order);
    ASSERT_TRUE(fonts);
    EXPECT_EQ(order, QStringList({a->identifier(), b->identifier()}));
    const QStringList names{"a", "b"}, identifiers{a->identifier(), b->identifier()};
    // Bold over "bold" in box a, italic over "italic" in box b, the base face in both.
    const std::string expected = "0 0: a,b; 0 1: b; 1 0: a";
    EXPECT_EQ(fontsByTraits(*fonts, names, identifiers), expected);
    for (int i = 1; i < fonts->size(); ++i)
        EXPECT_LT(fonts->at(i - 1)->fmtMd5Hash(), fonts->at(i)->fmtMd5Hash());
    EXPECT_FALSE(VTLContentTextBoxTrackedFontsForBoxChainWithBox(*VTLModelObject::create<VTLContentTextBox>(), nullptr));
    const auto bases = VTLContentTextBoxBaseFormatsByBoxIdentifierForTextChainIncludingBox(*b);
    ASSERT_EQ(bases.size(), 2);
    EXPECT_EQ(bases.value(b->identifier())->startIdx(), 11u);
    EXPECT_EQ(bases.value(b->identifier())->endIdx(), 18u);
    EXPECT_EQ(bases.value(a->identifier())->formatAttributes().value(kVTLContentTextFormatFontFace), QStringLiteral("DejaVuSans"));

    // The queue computes on what the chain was when tracking was asked for, while the main thread
    // goes on changing the chain.
    const auto tracker = std::make_shared<VTLFontTracker>();
    VTLContentTextSetFontTrackerResolver([tracker](const VTLModelDocumentContextPtr&) { return tracker; });
    const std::shared_ptr<void> restore(nullptr, [](void*) { VTLContentTextSetFontTrackerResolver(nullptr); });
    // The queue waits until the main thread has changed the chain.
    std::atomic<bool> changed{false}, done{false};
    VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([&](VTLManagedDispatchQueue&) {
        const QDeadlineTimer deadline(5000);
        while (!changed.load() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
    });
    VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(a, [&] { done = true; });
    for (int i = 0; i < 50; ++i) {
        list->insertFormat(VTLTextTest::run(1, 6, {{kVTLContentTextFormatFontStyle, i % 2 ? kVTLContentTextFormatFontStyleItalic : QStringLiteral("normal")}}));
        a->setTextRange({0, qint64(1 + i % 10)});
        a->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", i % 2 ? "DejaVuSans-Bold" : "DejaVuSans"}, {"font-size", 16.0}});
    }
    changed = true;
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done.load(); }));
    EXPECT_EQ(fontsByTraits(tracker->allTrackedFonts(), names, identifiers), expected);

    // The same while the queue computes at the very time the main thread edits (what the thread
    // sanitizer build checks).
    done = false;
    VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(b, [&] { done = true; });
    for (int i = 0; !done.load() && i < 2000; ++i) {
        list->insertFormat(VTLTextTest::run(12, 14, {{kVTLContentTextFormatFontWeight, i % 2 ? kVTLContentTextFormatFontWeightBold : QStringLiteral("normal")}}));
        b->setTextRange({11, qint64(1 + i % 7)});
        b->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", i % 2 ? "DejaVuSans-Bold" : "DejaVuSans"}, {"font-size", 16.0}});
    }
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done.load(); }));
    EXPECT_FALSE(tracker->allTrackedFonts().isEmpty());
}

namespace {

// The lines of `text` cut at `ends` (positions after `from`), without white space and hyphens.
QStringList linesOf(const QString& text, qint64 from, const QList<qint64>& ends)
{
    QStringList lines;
    qint64 previous = 0;
    for (const qint64 end : ends) {
        lines << text.mid(from + previous, end - previous).remove(QLatin1Char('-')).simplified();
        previous = end;
    }
    return lines;
}

} // namespace

TEST_F(TextFlowTest, ReleaseOutputBreaksWhereTheEditorDoes)
{
    const QString longWord = QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitaenswitwe");
    const Box a = place(1, QRectF(20, 20, 200, 72)), b = place(1, QRectF(240, 20, 200, 400));
    const FlowTextAsset asset = chain({a, b}, QStringLiteral("\nthe ") + longWord + QStringLiteral(" ends here"));
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, asset);
    const QString text = asset->textContent();
    const qint64 end = range(a).location + range(a).length;
    // The box ends inside the over-long word.
    ASSERT_GT(end, 5);
    ASSERT_LT(end, 5 + longWord.size());
    EXPECT_TRUE(VTLContentTextBoxLinebreakAfterCharacterRequiresHyphen(*a, end));
    EXPECT_FALSE(VTLContentTextBoxLinebreakAfterCharacterRequiresHyphen(*a, 4));  // after "the "
    const QList<quint64> breaks = VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(*a, true);
    ASSERT_GE(breaks.size(), 2);
    EXPECT_EQ(breaks.last(), quint64(range(a).length));
    EXPECT_EQ(VTLContentTextBoxLineBreakPositionsInTextBox(*a), breaks.mid(0, breaks.size() - 1));

    // Release playout with the measured breaks as line ends.
    const auto list = asset->textFormatList()->copy();
    for (const quint64 position : breaks) {
        const quint64 at = quint64(range(a).location) + position;
        QVariantMap lineEnd{{kVTLContentTextFormatExportFixedLineBreak, kVTLContentTextFormatYES}};
        if (VTLContentTextBoxLinebreakAfterCharacterRequiresHyphen(*a, at))
            lineEnd.insert(kVTLContentTextFormatExportFixedHyphen, kVTLContentTextFormatYES);
        list->addFormatSorted(VTLTextTest::run(at, at, lineEnd));
    }
    const QVariantMap release = VTLContentTest::attributes(3);
    const QString html = list->HTMLForText(text, range(a), a->boxFont(), release);
    // A hard break after "the ", its space kept; the box's end takes none.
    EXPECT_TRUE(html.contains(QStringLiteral("the <br>Donau"))) << html.toStdString();
    EXPECT_EQ(html.count(QStringLiteral("<br>")), 1) << html.toStdString();

    // Rendered at the box's width with the box's release rules, it has the editor's lines.
    QString css;
    for (const VTLCSSRuleRef& rule : a->textSpecificCssRulesWithAttributes(release, QStringLiteral("div#b")))
        css += rule->selector + QStringLiteral(" { ") + rule->style + QStringLiteral(" }\n");
    const QString page = QStringLiteral("<html><head><style>%1</style></head><body style='margin:0'>"
                                        "<div id='b' style='position:absolute;left:20px;top:20px;width:200px;height:72px'>%2</div></body></html>")
                             .arg(css, html);
    ASSERT_TRUE(VTLContentTest::load(editor, page.toUtf8(), QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
    const VTLDOMElement released = VTLDOMElementForIdentifier(editor.domDocument(), QStringLiteral("b"));
    const QString shown = released.textContent();
    QList<qint64> releaseEnds;
    const QVariantMap answer = VTLDOMRunOperation(released, "flowMeasure", {QVariantMap{{"mode", "breaks"}, {"text", shown}}}).toMap();
    for (const QVariant& e : answer.value(QStringLiteral("ends")).toList())
        releaseEnds << qint64(e.toDouble());
    QList<qint64> editorEnds;
    for (const quint64 position : breaks)
        editorEnds << qint64(position);
    EXPECT_EQ(linesOf(shown, 0, releaseEnds), linesOf(text, range(a).location, editorEnds));
}


TEST_F(TextFlowTest, BoxesPartlyOffThePageOrOfAbsurdSizeStillFlow)
{
    // Off the page's top-left edge, the first box still ends at its second line's break.
    const Box reference = place(1, QRectF(20, 20, 200, 72)), off = place(2, QRectF(-150, -40, 200, 72));
    const FlowTextAsset first = chain({reference}, words(60)), second = chain({off}, words(60));
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*reference, first);
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*off, second);
    EXPECT_LT(range(reference).length, first->textContent().size());
    EXPECT_EQ(range(off), range(reference));
    EXPECT_EQ(VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(*off, true),
              VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(*reference, true));

    // Far larger than any page: the view stays bounded, and the text all goes to the box.
    const Box huge = place(3, QRectF(0, 1e7, 200, 1e9));
    const FlowTextAsset third = chain({huge}, words(60));
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*huge, third);
    EXPECT_EQ(range(huge), (VTLRange{0, third->textContent().size()}));
    EXPECT_LE(VTLContentTextBoxSharedFlowWebView()->height(), 16384);
}

TEST_F(TextFlowTest, AnObserverAskingAtEveryAnnouncementEndsAfterBoundedPasses)
{
    const Box a = place(1, QRectF(20, 20, 200, 72)), b = place(1, QRectF(240, 20, 200, 400));
    const FlowTextAsset asset = chain({a, b}, words(60));
    int asked = 0;
    const auto onA = a->observe(kVTLContentTextBoxTextRange, [&](const VTLKeyValueChange&) {
        ++asked;
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, asset);
    });
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, asset);
    // The outer pass and at most 16 queued ones; the rest is dropped.
    EXPECT_EQ(asked, 17);
    EXPECT_EQ(range(b).location, range(a).length);
}

namespace {

// The advance of `text` in the face's own file at `pixels`, as its glyph table gives it.
double faceAdvance(const VTLFont& font, const QString& text, double pixels)
{
    const QRawFont raw(font.fileURL().toLocalFile(), pixels, QFont::PreferNoHinting);
    double advance = 0;
    for (const QPointF& step : raw.advancesForGlyphIndexes(raw.glyphIndexesForString(text)))
        advance += step.x();
    return advance;
}

// The synthesized hyphen of a filled text element lies on the line of the element's last character
// (at `length`), to its right.
void expectHyphenBesideLastCharacter(const VTLDOMElement& element, qint64 length)
{
    const QList<QRectF> hyphen = VTLDOMLineBoxRectsForElement(element.querySelector(QStringLiteral("ins[data-synthesized-hyphen]")));
    const QList<QRectF> last = VTLDOMLineBoxRectsForContentsOfDOMRange(VTLDOMRangeForNSRangeOfTextWithinContainer(element, length - 1, 1));
    ASSERT_EQ(hyphen.size(), 1);
    ASSERT_FALSE(last.isEmpty());
    const QRectF h = hyphen.first(), c = last.last();
    EXPECT_GT(std::min(h.bottom(), c.bottom()) - std::max(h.top(), c.top()), 0.5 * std::min(h.height(), c.height()))
        << "hyphen at " << h.top() << ", last character at " << c.top();
    EXPECT_GE(h.left(), c.right() - 1);
}

// The width of the line boxes of the text element's characters [location, location + length).
double lineWidth(const VTLDOMElement& text, qint64 location, qint64 length)
{
    double width = 0;
    for (const QRectF& rect : VTLDOMLineBoxRectsForContentsOfDOMRange(VTLDOMRangeForNSRangeOfTextWithinContainer(text, location, length)))
        width += rect.width();
    return width;
}

} // namespace

TEST_F(TextFlowTest, FacesAndSubstitutesDrawAsThemselvesInTheFlowViewAndInTheEditor)
{
    // The default face of text boxes and the classic PostScript faces, none installed here: each
    // draws with its substitute, a face the engine has, measured and shown alike. The URW faces
    // are installed, but Qt lists their families only by maker: they draw from their files.
    const char* names[] = {"Helvetica-Light", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-Narrow", "Times-Roman", "Times-Bold",
                           "Courier", "Palatino-Roman", "Bookman-Light", "AvantGarde-Book", "NewCenturySchlbk-Roman",
                           "ZapfChancery-MediumItalic", "ArialMT", "TimesNewRomanPSMT", "CourierNewPSMT",
                           "NimbusSans-Regular", "NimbusSans-BoldItalic", "NimbusRoman-Bold", "NimbusSansNarrow-Regular",
                           "P052-Italic", "C059-Roman", "URWBookman-Light", "URWGothic-Demi", "Z003-MediumItalic"};
    VTLFontRegisterPostScriptAliasesForSystemFonts();
    const QString sample = QStringLiteral("Hamburg 1960 wakeful");
    QSet<QString> substitutes;
    QList<std::pair<Box, VTLFont>> shown;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const VTLFont substitute = VTLFont::fontWithNameOrSubstitute(QString::fromLatin1(name), 16);
        ASSERT_TRUE(substitute);
        EXPECT_TRUE(VTLFontEngineDrawsFace(*substitute.face())) << substitute.fontName().toStdString();
        substitutes.insert(substitute.fontName());
        const Box box = place(1, QRectF(20, 20 + 40 * shown.size(), 900, 40));
        box->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", QString::fromLatin1(name)}, {"font-size", 16.0}});
        EXPECT_EQ(box->boxFont().fontName(), substitute.fontName());
        const FlowTextAsset asset = chain({box}, QLatin1Char('\n') + sample);
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*box, asset);
        ASSERT_EQ(range(box).length, sample.size() + 1);
        // The flow view still holds the box it measured last.
        const VTLDOMElement measured =
            VTLDOMElementForIdentifier(VTLContentTextBoxSharedFlowWebView()->domDocument(), box->containerIdentifier());
        const double flowWidth = lineWidth(measured, 1, sample.size());
        EXPECT_NEAR(flowWidth, faceAdvance(substitute, sample, 16), 0.03 * flowWidth);
        shown.append({box, substitute});
    }
    // The classic faces' own stand-ins, with their metrics, as the export embeds them.
    for (const char* urw : {"NimbusSans-Bold", "NimbusRoman-Regular", "P052-Roman", "URWGothic-Book"})
        EXPECT_TRUE(substitutes.contains(QString::fromLatin1(urw))) << urw;

    // The editor's own page draws every line as wide as the flow view measured it.
    ASSERT_TRUE(showInEditor(1));
    for (const auto& [box, substitute] : shown) {
        SCOPED_TRACE(substitute.fontName().toStdString());
        const VTLDOMElement text = VTLDOMElementForIdentifier(editor.domDocument(), box->containerIdentifier());
        box->fillDOMNodeWithTextContent(text, {});
        const double drawn = lineWidth(text, 1, sample.size());
        EXPECT_NEAR(drawn, faceAdvance(substitute, sample, 16), 0.03 * drawn);
        // Against the flow view: the same engine, the same face, the same width.
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*box, box->textAssetObject());
        const VTLDOMElement measured =
            VTLDOMElementForIdentifier(VTLContentTextBoxSharedFlowWebView()->domDocument(), box->containerIdentifier());
        EXPECT_NEAR(lineWidth(measured, 1, sample.size()), drawn, 0.5);
    }
}

TEST_F(TextFlowTest, TheHyphenOfANarrowLastBoxNeverStandsAloneOnALine)
{
    // Long words that narrow boxes break inside: the last box of each chain ends inside one of
    // them, and the editor shows a hyphen after its last character.
    const QString text = QStringLiteral("\nwakefulness extraordinarily misunderstanding unbelievable characteristically "
                                        "responsibilities overwhelming notwithstanding");
    QList<std::pair<Box, int>> lastBoxes;
    int hyphenated = 0;
    for (int width = 40; width <= 120; width += 10) {
        for (const double height : {48.0, 72.0, 96.0}) {
            const Box first = place(2, QRectF(20, 20, 200, 24));
            const int k = int(lastBoxes.size());
            const Box last = place(3, QRectF(10 + 110 * (k % 9), 20 + 110 * (k / 9), width, height));
            const FlowTextAsset asset = chain({first, last}, text);
            VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*first, asset);
            lastBoxes.append({last, width});
        }
    }
    ASSERT_TRUE(showInEditor(3));
    for (const auto& [box, width] : lastBoxes) {
        SCOPED_TRACE(width);
        const VTLDOMElement element = VTLDOMElementForIdentifier(editor.domDocument(), box->containerIdentifier());
        box->fillDOMNodeWithTextContent(element, {});
        if (element.querySelector(QStringLiteral("ins[data-synthesized-hyphen]")).isNull())
            continue;
        ++hyphenated;
        expectHyphenBesideLastCharacter(element, range(box).length);
        // And that line still lies inside the box.
        const QList<QRectF> hyphenRects = VTLDOMLineBoxRectsForElement(element.querySelector(QStringLiteral("ins[data-synthesized-hyphen]")));
        ASSERT_FALSE(hyphenRects.isEmpty());
        EXPECT_LE(hyphenRects.first().bottom(), VTLCSSDOMElementFrame(element).bottom() + 0.5);
    }
    EXPECT_GT(hyphenated, 10);

    // A range the flow did not measure (stored, laid out with other fonts) that ends where the
    // hyphen no longer fits: the hyphen hangs at the end of the line rather than standing below.
    const Box narrow = place(2, QRectF(20, 20, 40, 72));
    chain({narrow}, QStringLiteral("\nextraordinarily"));
    narrow->setTextRange({0, 14});  // "extr", "aord", "inari": the last line is full
    ASSERT_TRUE(showInEditor(2));
    const VTLDOMElement element = VTLDOMElementForIdentifier(editor.domDocument(), narrow->containerIdentifier());
    narrow->fillDOMNodeWithTextContent(element, {});
    ASSERT_FALSE(element.querySelector(QStringLiteral("ins[data-synthesized-hyphen]")).isNull());
    expectHyphenBesideLastCharacter(element, 14);
    EXPECT_EQ(element.querySelector(QStringLiteral("ins[data-synthesized-hyphen]")).styleProperty(QStringLiteral("display")), "inline-block");

    // Slightly rotated, the box's line boxes are measured unrotated (outside the page's own call):
    // the hyphen hangs the same, and stands there once.
    element.parentElement().setStyleProperty(QStringLiteral("-webkit-transform"), QStringLiteral("rotate(1deg)"));
    narrow->fillDOMNodeWithTextContent(element, {});
    ASSERT_EQ(element.querySelectorAll(QStringLiteral("ins[data-synthesized-hyphen]")).size(), 1);
    EXPECT_EQ(element.querySelector(QStringLiteral("ins[data-synthesized-hyphen]")).styleProperty(QStringLiteral("display")), "inline-block");
}

// Keystrokes at a box's break, through the typing path (memos, edits of the view's text, the
// line boxes read only near the box's bottom), on lines made of several fragments of unequal
// height: after each, every box ends where a layout from nothing ends it, and in the editor the
// first box's lines all fit while one more word does not.
TEST_F(TextFlowTest, KeystrokesAtTheBreakEndTheBoxWhereTheEditorsLinesDo)
{
    // Every third word coloured, every seventh larger: lines of several fragments.
    const auto styled = [&](const QString& text) {
        const FlowTextAsset asset = library.add(text);
        asset->setDocument(project);
        const VTLContentTextFormatListPtr list = VTLContentTextFormatList::create();
        for (qint64 start = 1, k = 0; start < text.size(); ++k) {
            const qint64 space = text.indexOf(QLatin1Char(' '), start), end = space < 0 ? text.size() : space;
            if (k % 7 == 3)
                list->addFormatSorted(VTLContentTextFormat::createFast(start, end, QVariantMap{{kVTLContentTextFormatFontSize, 22.0}}));
            else if (k % 3 == 1)
                list->addFormatSorted(VTLContentTextFormat::createFast(start, end, QVariantMap{{kVTLContentTextFormatColor, QStringLiteral("#c02020")}}));
            start = end + 1;
        }
        asset->setTextFormatList(list);
        return asset;
    };
    const Box a = place(1, QRectF(20, 20, 200, 80)), b = place(1, QRectF(240, 20, 200, 400));
    QString text = words(50);
    chain({a, b}, text);
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, styled(text));
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const QList<VTLRange> typed{range(a), range(b)};
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, styled(text));
        EXPECT_EQ(typed, (QList<VTLRange>{range(a), range(b)}));
        const EditorLines shown = editorLines(1, a, range(a).length);
        ASSERT_FALSE(shown.bottoms.isEmpty());
        EXPECT_LE(shown.bottoms.last(), shown.elementBottom);
        const qint64 nextWord = text.indexOf(QLatin1Char(' '), range(b).location);
        const EditorLines more = editorLines(1, a, nextWord < 0 ? text.size() : nextWord);
        EXPECT_GT(more.bottoms.last(), more.elementBottom);
    };
    const auto type = [&](const std::function<void()>& edit) {
        edit();
        VTLContentTextBoxUpdateBoxTextRangesDuringEditingOfBox(*a, styled(text));
    };
    check("laid out");
    // Letters added to the last word of the box until the break moves back by a word.
    const qint64 held = range(a).length;
    for (int i = 0; i < 30 && range(a).length >= held; ++i) {
        type([&] { text.insert(range(a).length - 1, QLatin1Char('x')); });
        check("a letter at the break");
    }
    EXPECT_LT(range(a).length, held);
    // A word deleted from the first line: the box takes more text.
    const qint64 before = range(a).length, removed = text.indexOf(QLatin1Char(' '), 1);
    type([&] { text.remove(1, removed); });
    check("a word deleted");
    EXPECT_GT(range(a).length, before - removed);
    // Letters typed and deleted again on the line after the break leave the box as it was.
    const VTLRange kept = range(a);
    type([&] { text.insert(range(b).location + 2, QStringLiteral("yy")); });
    type([&] { text.remove(range(b).location + 2, 2); });
    check("typed and deleted after the break");
    EXPECT_EQ(range(a), kept);
}

// A narrow box whose break splits a word: letters typed before the break move it, and the hyphen
// the editor adds after the box's last character stays on that character's line.
TEST_F(TextFlowTest, KeystrokesBeforeAHyphenatedBreakKeepTheHyphenBesideTheLastCharacter)
{
    QString text = QStringLiteral("\nextraordinarily misunderstanding characteristically notwithstanding");
    const Box a = place(2, QRectF(20, 20, 70, 72)), b = place(2, QRectF(120, 20, 300, 300));
    chain({a, b}, text);
    const auto asset = [&] {
        const FlowTextAsset made = library.add(text);
        made->setDocument(project);
        return made;
    };
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, asset());
    int hyphenated = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        text.insert(1 + 3 * i, QLatin1Char(i % 2 ? 'n' : 'e'));
        VTLContentTextBoxUpdateBoxTextRangesDuringEditingOfBox(*a, asset());
        const QList<VTLRange> typed{range(a), range(b)};
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*a, asset());
        EXPECT_EQ(typed, (QList<VTLRange>{range(a), range(b)}));
        ASSERT_TRUE(showInEditor(2));
        const VTLDOMElement element = VTLDOMElementForIdentifier(editor.domDocument(), a->containerIdentifier());
        a->fillDOMNodeWithTextContent(element, {});
        if (element.querySelector(QStringLiteral("ins[data-synthesized-hyphen]")).isNull())
            continue;
        ++hyphenated;
        expectHyphenBesideLastCharacter(element, range(a).length);
    }
    EXPECT_GT(hyphenated, 3);
}

// An empty paragraph is a line of its own: a box fills with empty paragraphs as with any line, and
// one that shows only empty paragraphs holds them (an empty range would hide the text after them).
TEST_F(TextFlowTest, EmptyParagraphsAreLinesOfTheBoxTheyStandIn)
{
    const struct
    {
        const char* name;
        QString text;
        qint64 first;  // the first box's length: three lines
    } cases[] = {
        {"after a line of text", words(2) + QStringLiteral("\n\n\n") + words(30), words(2).size() + 2},
        {"only empty paragraphs", QStringLiteral("\n\n\n\n\n") + words(30), 3},
    };
    int page = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for three lines (the first is a little taller) and not for four.
        const Box a = place(page, QRectF(20, 20, 200, 80)), b = place(page, QRectF(240, 20, 200, 400));
        ++page;
        chain({a, b}, c.text);
        const FlowTextAsset asset = paragraphAsset(c.text);
        VTLContentTextBoxUpdateBoxTextRangesViaWebView(*a, asset, false, 0, -1);
        EXPECT_EQ(range(a), (VTLRange{0, c.first}));
        EXPECT_EQ(range(b), (VTLRange{c.first, c.text.size() - c.first}));
    }
}

// A long pouring's fit is read near the box's bottom only; it must answer what reading every line
// answers. The same paragraphs stand in two elements of one page: one with them at its top (read
// near the bottom), one with them inside a single wrapper (read whole), at every height from
// above the first line to below the last, through multi-line, empty, formatted, spaced-out and
// larger paragraphs.
TEST_F(TextFlowTest, AFitReadNearTheBoxBottomAnswersAsReadingEveryLine)
{
    QString paragraphs;
    for (int p = 0; p < 36; ++p) {
        QStringList line;
        const int count = p % 6 == 1 ? 34 : 3 + p % 5;
        for (int w = 0; w < count; ++w)
            line << (w == 2 && p % 4 == 0 ? QStringLiteral("<b>%1</b> <i>%2</i>").arg(kWords[(p + w) % kWords.size()], kWords[w])
                                          : kWords[(p * 3 + w) % kWords.size()]);
        if (p % 7 == 3)
            paragraphs += QStringLiteral("<div><br>\n</div>");
        else if (p % 9 == 5)
            paragraphs += QStringLiteral("<div style='margin-top:23px'>\n") + line.join(QLatin1Char(' ')) + QStringLiteral("</div>");
        else if (p % 11 == 8)
            paragraphs += QStringLiteral("<div style='font-size:19px'>\n") + line.join(QLatin1Char(' ')) + QStringLiteral("</div>");
        else
            paragraphs += QStringLiteral("<div>\n") + line.join(QLatin1Char(' ')) + QStringLiteral("</div>");
    }
    const QString style = QStringLiteral("position:absolute;top:10px;width:380px;font:10px/12px 'DejaVu Sans';");
    const QString page = QStringLiteral("<html><body style='margin:0'><div id='near' style=\"left:10px;%1\">%2</div>"
                                        "<div id='whole' style=\"left:460px;%1\"><div>%2</div></div></body></html>")
                             .arg(style, paragraphs);
    ASSERT_TRUE(VTLContentTest::load(editor, page.toUtf8(), QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
    const VTLDOMElement near = VTLDOMElementForIdentifier(editor.domDocument(), QStringLiteral("near"));
    const VTLDOMElement whole = VTLDOMElementForIdentifier(editor.domDocument(), QStringLiteral("whole"));
    ASSERT_FALSE(near.isNull());
    ASSERT_FALSE(whole.isNull());
    const int contentHeight = near.property(QStringLiteral("scrollHeight")).toInt();
    ASSERT_GT(contentHeight, 400);
    ASSERT_LT(contentHeight, 740);  // every line inside the view, where probes find it
    const QString text = near.textContent();
    ASSERT_EQ(whole.textContent(), text);
    int breaksInside = 0;
    for (int height = 4; height <= contentHeight + 12; height += 3) {
        VTLCSSSetStylePropertyForElement(near, QStringLiteral("height"), QStringLiteral("%1px").arg(height));
        VTLCSSSetStylePropertyForElement(whole, QStringLiteral("height"), QStringLiteral("%1px").arg(height));
        const QVariantMap options{{"mode", "fit"}, {"tries", kVTLContentTextFlowCaretProbeTries}, {"text", text}};
        const QVariantMap a = VTLDOMRunOperation(near, "flowMeasure", {options}).toMap();
        const QVariantMap b = VTLDOMRunOperation(whole, "flowMeasure", {options}).toMap();
        ASSERT_FALSE(a.isEmpty());
        ASSERT_FALSE(b.isEmpty());
        const auto last = [](const QVariantMap& m) { return m.value("last").toLongLong(); };
        const auto lines = [](const QVariantMap& m) { return m.value("lines").toLongLong(); };
        EXPECT_EQ(last(a) < 0, last(b) < 0) << height;
        EXPECT_EQ(last(a) == lines(a) - 1, last(b) == lines(b) - 1) << height;
        EXPECT_EQ(a.value("end"), b.value("end")) << height;
        EXPECT_EQ(a.value("next"), b.value("next")) << height;
        breaksInside += !b.value("end").isNull() && !b.value("next").isNull();
    }
    EXPECT_GT(breaksInside, 100);
}
