// The inspector's font preview of a font imported into a project: the sample is written as the
// editor writes text (the face by its own name), drawn in that face, and labelled with its size.
#include "VTLAssetImportTestSupport.h"

#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontPreviewView.h"
#include "text/VTLContentTextFontPreviewSpitter.h"

#include <QPainter>

using namespace VTLAssetTest;

namespace {

class VTLFontPreviewOfProjectFontTest : public AssetProjectFixture
{
protected:
    // The application's font collection has to exist before an import registers a face or a
    // preview looks one up.
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        VTLFontCreateApplicationCollection();
    }
    FastFontCollation fast;
};

// Dark pixels (ink) in a rendered preview's upper part, where the sample sits.
int inkInSample(const QImage& picture)
{
    int ink = 0;
    // For a preview 90 pixels high this covers rows 0 to 59, which keeps ink in the lowest third
    // out of the count.
    for (int y = 0; y < picture.height() * 2 / 3; ++y)
        for (int x = 0; x < picture.width(); ++x)
            ink += qGray(picture.pixel(x, y)) < 128;
    return ink;
}

} // namespace

TEST_F(VTLFontPreviewOfProjectFontTest, AProjectFontIsShownInItsFaceAtEverySizeWithItsLabel)
{
    // A script face, which no fallback looks like.
    const QString family = QStringLiteral("VtlPreviewProjectScript");
    const QString source = dir.filePath("PreviewScript.otf");
    // The face gets a family name of the test's own, so an installed copy of the original font
    // cannot satisfy the lookups below.
    ASSERT_TRUE(writeRenamedFont(source, QStringLiteral("/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf"), family));
    VTLMagazineDocumentPtr project = newProject();
    const auto asset = std::dynamic_pointer_cast<VTLFontAsset>(importFontFile(collectionOf(project), source));
    ASSERT_TRUE(asset);
    // The face can be looked up only some time after the import, and setFont() below needs it.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return bool(VTLFont::fontWithName(family + QStringLiteral("-Regular"), 12)); }, 20000));

    // The program's start-up registers the rich text, which gives every new preview the editor's writer.
    VTLFontPreviewView view(QRect(0, 0, 240, 90));
    // The size and text elements belong to the template, so they are not touched until it has
    // loaded.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return view.isTemplateLoaded(); }, 10000));
    ASSERT_TRUE(std::dynamic_pointer_cast<VTLContentTextFontPreviewSpitter>(view.htmlSpitter()));
    view.show();

    struct Case
    {
        double size;
        const char* label;
    };
    // The labels keep a fraction where there is one, 12.5, and add none to whole sizes. The
    // largest, 72, must still fit without being marked as too big.
    const Case cases[] = {{8, "8 px"}, {12.5, "12.5 px"}, {24, "24 px"}, {72, "72 px"}};
    // One strip of 90 pixels for each case: four cases make a sheet of 240 by 360.
    QImage sheet(240, 90 * int(std::size(cases)), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        view.setFont(asset->fontAtPointSize(c.size), false);
        EXPECT_EQ(view.sizeElement().textContent(), QString::fromLatin1(c.label));
        EXPECT_FALSE(view.tooBig()) << view.textElement().innerHTML().toStdString();
        const VTLDOMElement sample = view.textElement().querySelector(QStringLiteral("span"));
        // Reads the face back from the markup, so a sample drawn in a substitute font but named
        // correctly is left for the ink check and the saved sheet to show.
        EXPECT_EQ(VTLCSSPostscriptNameForDOMElement(sample), family + QStringLiteral("-Regular"));
        EXPECT_TRUE(view.textElement().textContent().contains(family)) << view.textElement().textContent().toStdString();
        const QImage picture = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_GT(inkInSample(picture), 20);
        painter.drawImage(0, 90 * row++, picture);
    }
    // Painting has to end before the sheet is saved.
    painter.end();
    // The sheet is for looking at by eye and is written only when the variable is set; no
    // expectation depends on it.
    if (const char* look = std::getenv("VTL_UI_LOOK_DIR"))
        sheet.save(QString::fromLocal8Bit(look) + QStringLiteral("/font-preview-project-font.png"));
    controller.closeDocument(project);
}

TEST_F(VTLFontPreviewOfProjectFontTest, APreviewMadeBeforeTheFontArrivedShowsItsFaceOnceItHas)
{
    VTLFontPreviewView view(QRect(0, 0, 240, 90));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return view.isTemplateLoaded(); }, 10000));
    const QString family = QStringLiteral("VtlPreviewLateArrival");
    const QString postScript = family + QStringLiteral("-Regular");
    // The preview's writer looks the face up before it exists (a project's missing font).
    const QVariantMap missing{{VTLFontFormatKeys::fontFace, postScript}, {VTLFontFormatKeys::fontSize, 20}};
    // Opens and closes a tag around a range of four characters. With the face missing, the markup
    // must not name the family.
    const QString before = view.htmlSpitter()->startTag(missing, 0, 4) + view.htmlSpitter()->endTag(missing, 4, 4);
    EXPECT_FALSE(before.contains(family)) << before.toStdString();

    const QString source = dir.filePath("Late.ttf");
    ASSERT_TRUE(writeRenamedFont(source, VTLFontTest::kDejaVuSerif, family));
    VTLMagazineDocumentPtr project = newProject();
    const auto asset = std::dynamic_pointer_cast<VTLFontAsset>(importFontFile(collectionOf(project), source));
    ASSERT_TRUE(asset);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return bool(VTLFont::fontWithName(postScript, 12)); }, 20000));
    view.setFont(asset->fontAtPointSize(20), false);
    // This fails if the lookup made before the import, which found nothing, is remembered and used
    // again.
    EXPECT_EQ(VTLCSSPostscriptNameForDOMElement(view.textElement().querySelector(QStringLiteral("span"))), postScript)
        << view.textElement().innerHTML().toStdString();
    controller.closeDocument(project);
}

TEST(VTLFontPreviewSizeLabel, ShowsTheSizeAsSet)
{
    // Two decimals are kept, as in 10.25, and 9.999 rounds up to 10 without trailing zeros. A size
    // that is not a number is shown as 0.
    const struct
    {
        double size;
        const char* text;
    } cases[] = {{12.5, "12.5"}, {72, "72"}, {8, "8"}, {10.25, "10.25"}, {9.999, "10"}, {0, "0"}, {std::nan(""), "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(VTLFontPreviewSizeLabelNumber(c.size), QString::fromLatin1(c.text)) << c.size;
}
