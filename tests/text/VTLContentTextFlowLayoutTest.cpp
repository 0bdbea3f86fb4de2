// The text flow through chains of boxes on the pages of a real project, measured in the shared
// offscreen flow view with DejaVu Sans: ranges, budgets, pouring, break positions, insertion index,
// the re-entrancy of a pass, and the fonts of a chain.
#include "content/VTLIssueTreeTestSupport.h"
#include "content/VTLContentDOMTestSupport.h"
#include "model/VTLMagazineDocument.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextChainFonts.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLContentTextFlowMeasure.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLTextClasses.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMHTMLString.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"
#include "VTLTextBoxTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace VTLIssueTreeTest;
using Box = VTLContentTextBox::Ptr;
using VTLTextTest::TextAsset;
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
    TextAsset chain(const QList<Box>& boxes, const QString& text)
    {
        const TextAsset asset = library.add(text);
        asset->setDocument(project);
        for (int i = 1; i < boxes.size(); ++i)
            boxes[i]->connectToPrecedingTextBox(boxes[i - 1]);
        boxes.first()->assignAsset(asset);
        return asset;
    }
    static VTLRange range(const Box& box) { return box->textRange(); }
    QString textOf(const Box& box, const TextAsset& asset) const { return asset->textContent().mid(range(box).location, range(box).length); }

    // Bottoms of the line boxes of the first `length` characters of the box's text element in the
    // editor's own page (the iPad editor skeleton and its sheet), and the element's bottom.
    struct EditorLines
    {
        QList<double> bottoms;
        double elementBottom = 0;
    };
    EditorLines editorLines(int p, const Box& box, qint64 length)
    {
        const QVariantMap a = VTLContentTest::attributes(1, {{QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}});
        const auto manager = pages[p]->acquireContentElementsManager();
        const QByteArray html = VTLContentTest::emitPage(manager, a);
        pages[p]->unrefContentElementsManager();
        EditorLines lines;
        if (html.isEmpty() || !VTLContentTest::load(editor, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(a)))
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
    const TextAsset asset = chain({a, b}, words(60));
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

TEST_F(TextFlowTest, BoxesWithoutRoomOrWithoutText)
{
    // Too small for one line: an empty range at its start, and the next box starts there.
    {
        const Box a = place(1, QRectF(20, 20, 200, 10)), b = place(1, QRectF(240, 20, 200, 400));
        const TextAsset asset = chain({a, b}, words(10));
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*b, asset);
        EXPECT_EQ(range(a), (VTLRange{0, 0}));
        EXPECT_EQ(range(b), (VTLRange{0, asset->textContent().size()}));
    }
    // A short text leaves the later boxes without text.
    {
        const Box a = place(2, QRectF(20, 20, 200, 200)), b = place(2, QRectF(240, 20, 200, 200)), c = place(3, QRectF(20, 20, 200, 200));
        const TextAsset asset = chain({a, b, c}, words(5));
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
