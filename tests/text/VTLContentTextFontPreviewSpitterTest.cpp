// The font preview writes its sample through the editor spitter once the rich text registered it.
#include "text/VTLContentTextFontPreviewSpitter.h"

#include "common/VTLTestSupport.h"
#include "graphics/VTLFontLookup.h"

#include <gtest/gtest.h>

TEST(VTLContentTextFontPreviewSpitter, PreviewShowsABoldFaceThroughTheEditorSpitter)
{
    VTLTextRegisterFontPreviewSpitter();
    VTLFontPreviewView view(QRect(0, 0, 240, 90));
    VTLFontPreviewView::setDefaultHtmlSpitterFactory({});
    ASSERT_TRUE(VTLTest::waitUntil([&] { return view.isTemplateLoaded(); }, 10000));
    ASSERT_TRUE(std::dynamic_pointer_cast<VTLContentTextFontPreviewSpitter>(view.htmlSpitter()));

    view.setFont(VTLFont::fontWithName(QStringLiteral("DejaVuSans-Bold"), 20), false);
    const QString html = view.textElement().innerHTML();
    // The editor's markup: the bold tag and the face by the name the engine finds it by (the size
    // is whatever fits the sample's box).
    EXPECT_TRUE(html.startsWith(QStringLiteral("<b><span style=\"font-family:'DejaVuSans-Bold';font-style:normal;font-size:")))
        << html.toStdString();
    EXPECT_TRUE(html.endsWith(QStringLiteral("</span></b>"))) << html.toStdString();
    const VTLDOMElement sample = view.textElement().querySelector(QStringLiteral("span"));
    EXPECT_EQ(VTLCSSPostscriptNameForDOMElement(sample), QStringLiteral("DejaVuSans-Bold"));
    EXPECT_EQ(view.sizeElement().textContent(), QStringLiteral("20 px"));
}
