// The "Hello!" page of a new project shows the project's default text in its three chained boxes,
// laid out by the text flow and rendered in an offscreen editor page.
#include "VTLAssetTestSupport.h"

#include "content/VTLContentDOMTestSupport.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFlowLayout.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"

#include <QImage>
#include <gtest/gtest.h>

using VTLAssetTest::AssetProjectFixture;

namespace {

class VTLAssetHelloPageTest : public AssetProjectFixture
{
protected:
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        VTLHTMLExportServices::registerServices(&exportServices);
        VTLContentTextBoxSetUpSharedResources();
        VTLContentTextFlowRegister();
    }
    void TearDown() override
    {
        VTLContentTextBoxSetChainReflowHandler(nullptr);
        VTLHTMLExportServices::registerServices(nullptr);
        AssetProjectFixture::TearDown();
    }
    VTLContentTest::ExportServices exportServices;
};

// The share of pixels in the rectangle that are clearly darker than the white page.
double inkIn(const QImage& image, const QRect& rect)
{
    int dark = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x, ++all)
            dark += qGray(image.pixel(x, y)) < 160 ? 1 : 0;
    return all ? double(dark) / all : 0;
}

} // namespace

TEST_F(VTLAssetHelloPageTest, TheDefaultTextFlowsThroughTheThreeChainedBoxes)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const VTLPage::Ptr page = pageAt(project, 0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), QStringLiteral("Hello!"));
    const auto boxes = textBoxesOf(page);
    ASSERT_EQ(boxes.size(), 3);
    const VTLTextAssetPtr text = defaultText(project);
    ASSERT_TRUE(text);
    boxes.first()->updateBoxTextRangesForEntireChain();
    qint64 next = 0;
    for (const auto& box : boxes) {
        EXPECT_EQ(box->textAssetObject(), text);
        const VTLRange range = box->textRange();
        EXPECT_EQ(range.location, next);  // each box goes on where the one before ends
        EXPECT_GT(range.length, 0);
        next = range.location + range.length;
    }
    EXPECT_GT(next, 200);

    VTLEditingWebView view(QRect(0, 0, 400, 260));
    const QVariantMap a = VTLContentTest::attributes(1, {{QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}});
    const auto manager = page->acquireContentElementsManager();
    heldPages.append(page);
    const QByteArray html = VTLContentTest::emitPage(manager, a);
    ASSERT_FALSE(html.isEmpty());
    ASSERT_TRUE(VTLContentTest::load(view, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(a)));
    VTLCSSSetStylePropertiesForElement(VTLDOMElementForIdentifier(view.domDocument(), QStringLiteral("vantolo-content-root")),
                                       {{QStringLiteral("width"), QStringLiteral("400px")}, {QStringLiteral("height"), QStringLiteral("260px")}});
    const QImage image = view.imageOfSize(QSize(400, 260));
    ASSERT_FALSE(image.isNull());
    image.save(QDir::temp().filePath(QStringLiteral("vantolo-hello-page.png")));
    // Text in every box (x 20, 140, 260; y 20; 100 x 200), none between them.
    for (const int x : {20, 140, 260})
        EXPECT_GT(inkIn(image, QRect(x, 20, 100, 200)), 0.01) << x;
    EXPECT_LT(inkIn(image, QRect(122, 20, 16, 200)), 0.01);
}
