// Release text breaks its lines where the flow layout measured them: fixed breaks at the given
// positions, "no" where a paragraph ends, no hyphen where a break inside the box splits a word; and the
// release box element carries "VTLText", "initial" and the info-box classes.
#include "VTLTextBoxEditorPageTestSupport.h"

#include "text/VTLContentTextFormatKeys.h"

#include <gtest/gtest.h>

using namespace VTLTextBoxTest;

namespace {

//                                   0 1234567890 1 2345678901
const QString kReleaseLinesText = QStringLiteral("\nAlpha beta\n\nGammadelta");

struct ReleaseLinesFixture : TextBoxPageFixture
{
    void SetUp() override
    {
        TextBoxPageFixture::SetUp();
        const VTLContentTextFormatListPtr list = VTLContentTextFormatList::create();
        list->addFormatSorted(VTLContentTextFormat::createFast(0, 11, QVariantMap{{kVTLContentTextFormatParagraphWrapped, "p1"}}));
        list->addFormatSorted(VTLContentTextFormat::createFast(
            11, 12, QVariantMap{{kVTLContentTextFormatParagraphWrapped, "p2"}, {kVTLContentTextFormatParagraphEmpty, kVTLContentTextFormatYES}}));
        list->addFormatSorted(VTLContentTextFormat::createFast(12, 23, QVariantMap{{kVTLContentTextFormatParagraphWrapped, "p3"}}));
        auto text = VTLInMemoryTextAsset::assetWithText(kReleaseLinesText);
        text->setTextFormatList(list);
        assignTextAsset(text);
    }
    void TearDown() override
    {
        VTLContentTextBoxSetLineBreakPositionsProvider(nullptr);
        TextBoxPageFixture::TearDown();
    }
    void givePositions(QList<quint64> positions)
    {
        VTLContentTextBoxSetLineBreakPositionsProvider([positions](const VTLContentTextBox&, bool includingEnd) {
            EXPECT_TRUE(includingEnd);
            return positions;
        });
    }
    // The zero-length runs of the merged list: index -> (line break, hyphen).
    QMap<quint64, QPair<QString, QString>> fixedBreaks() const
    {
        QMap<quint64, QPair<QString, QString>> breaks;
        for (const auto& format : box->formatListWithFixedLineBreaks(asset->textFormatList(), box->textRange())->formats())
            if (format->formatAttributes().contains(kVTLContentTextFormatExportFixedLineBreak))
                breaks.insert(format->startIdx(), {format->formatAttributes().value(kVTLContentTextFormatExportFixedLineBreak).toString(),
                                                   format->formatAttributes().value(kVTLContentTextFormatExportFixedHyphen).toString()});
        return breaks;
    }
};

} // namespace

TEST_F(ReleaseLinesFixture, FixedBreaksFollowTheGivenPositions)
{
    EXPECT_TRUE(fixedBreaks().isEmpty());  // no flow layout: the text flows freely
    EXPECT_FALSE(box->currentHTMLContentWithAttributes(attributes(3)).contains(QStringLiteral("Alpha <br>")));

    // "Alpha |beta", the ends of the first and the empty paragraph, "Gamma|delta" split, the end
    // of the box and its paragraph, and a damaged answer beyond the box.
    givePositions({7, 11, 12, 18, 23, 400});
    const QMap<quint64, QPair<QString, QString>> expected{
        {7, {"yes", "no"}}, {11, {"no", "no"}}, {12, {"no", "no"}}, {18, {"yes", "yes"}}, {23, {"no", "no"}}};
    EXPECT_EQ(fixedBreaks(), expected);
    const QString html = box->currentHTMLContentWithAttributes(attributes(3));
    // Hard breaks within the paragraphs, the spaces kept.
    EXPECT_TRUE(html.contains(QStringLiteral("Alpha <br>beta"))) << html.toStdString();
    // A word split inside the box shows no hyphen, as in the editor.
    EXPECT_TRUE(html.contains(QStringLiteral("Gamma<br>delta"))) << html.toStdString();
    EXPECT_EQ(html.count(QStringLiteral("<br>")), 3) << html.toStdString();  // with the empty paragraph's own
    // The editor gets no fixed breaks; the asset's own list is left as it was.
    EXPECT_FALSE(box->currentHTMLContentWithAttributes(attributes(1)).contains(QStringLiteral("Alpha <br>")));
    EXPECT_EQ(asset->textFormatList()->formats().size(), 3);

    // A box showing the second half only: positions count from its start.
    box->setTextRange({12, 11});
    givePositions({6, 11});
    EXPECT_EQ(fixedBreaks().keys(), QList<quint64>({18, 23}));
    EXPECT_EQ(fixedBreaks().value(18).second, QStringLiteral("yes"));
}

TEST_F(ReleaseLinesFixture, TheReleaseBoxElementCarriesItsClasses)
{
    box->setValue(kVTLInspectorTextInitialKey, true);
    box->setValue(kVTLInspectorTextBoxInfoBoxActiveKey, true);
    box->setValue(kVTLInspectorTextBoxInfoBoxShowOnLoadKey, false);
    givePositions({18});
    ASSERT_TRUE(render(attributes(3)));
    const VTLDOMElement boxElement = element(box->identifier());
    ASSERT_FALSE(boxElement.isNull());
    const QStringList classes = boxElement.attribute(QStringLiteral("class")).split(QLatin1Char(' '));
    for (const QString& name : {"VTLText", "initial", "velk_showhide", "hidden"})
        EXPECT_TRUE(classes.contains(name)) << name.toStdString() << " in " << classes.join(' ').toStdString();
    EXPECT_TRUE(element(box->containerIdentifier()).isNull());  // the paragraphs sit in the box element
    EXPECT_EQ(boxElement.querySelectorAll(QStringLiteral("p")).size(), 3);
    EXPECT_EQ(boxElement.querySelectorAll(QStringLiteral("br")).size(), 2);  // the line end and the empty paragraph's
}
