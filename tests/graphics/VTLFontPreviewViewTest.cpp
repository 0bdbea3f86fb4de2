/*
 * Drives a font preview view through setFont and reads the outcome back from its rendered page:
 * the computed size of the sample's span, the text of the size element and the attributes the view
 * last used. Both tests first wait for the view's template and assert that it loaded, since the
 * checks query elements inside it. The fixed 240 by 90 frame decides which sizes fit.
 */
#include "graphics/VTLFontPreviewView.h"

#include "graphics/VTLFontLookup.h"

#include "common/VTLTestSupport.h"

#include <QContextMenuEvent>
#include <gtest/gtest.h>

using namespace VTLFontFormatKeys;

namespace {

struct LoadedPreview
{
    VTLFontPreviewView view{QRect(0, 0, 240, 90)};
    // The wait ends after its time limit even if nothing loaded, and its result is dropped here,
    // so the tests assert isTemplateLoaded themselves.
    LoadedPreview() { VTLTest::waitUntil([&] { return view.isTemplateLoaded(); }, 10000); }
};

// The font size of the sample's span, in CSS pixels.
double sampleSize(const VTLFontPreviewView& view)
{
    const VTLDOMElement span = view.textElement().querySelector("span");
    // Cuts the two characters of the unit, so "8px" becomes "8" and parses as 8; text that is no
    // number gives 0.
    return span.computedStyleProperty("font-size").chopped(2).toDouble();
}

} // namespace

TEST(VTLFontPreviewView, LargeFontsShrinkToFitAndKeepTheirLabel)
{
    LoadedPreview preview;
    ASSERT_TRUE(preview.view.isTemplateLoaded());
    const VTLFont big = VTLFont::fontWithName("DejaVuSerif-Bold", 72);
    preview.view.setFont(big, false);
    EXPECT_FALSE(preview.view.tooBig());
    const double shown = sampleSize(preview.view);
    EXPECT_LT(shown, 72);
    EXPECT_GE(shown, 8);
    // The largest whole size that fits: one point more overflows.
    preview.view.textElement().setInnerHTML(preview.view.styleHTMLStringForFont(big.withSize(shown + 1), false));
    EXPECT_TRUE(preview.view.tooBig());
    EXPECT_EQ(preview.view.sizeElement().textContent(), "72 px");
    EXPECT_EQ(preview.view.lastFontAttributes().value(fontFace).toString(), "DejaVuSerif-Bold");
    EXPECT_TRUE(preview.view.textElement().textContent().contains("DejaVu Serif"));
}

TEST(VTLFontPreviewView, SmallFontsMultipleFontsAndNoContextMenu)
{
    LoadedPreview preview;
    ASSERT_TRUE(preview.view.isTemplateLoaded());
    preview.view.setFont(VTLFont::fontWithName("LiberationSans", 5), false);
    // A size of 5 is raised to 8 for the sample, while the label keeps the requested 5.
    EXPECT_EQ(sampleSize(preview.view), 8);
    EXPECT_EQ(preview.view.sizeElement().textContent(), "5 px");
    const QVariantMap attributes = preview.view.lastFontAttributes();
    EXPECT_EQ(attributes.value(fontSize).toDouble(), 8);
    EXPECT_TRUE(attributes.value("fTempFontFaceUnrelatedToBox").toBool());
    EXPECT_EQ(attributes.value(fontWeight).toString(), "normal");

    preview.view.setFont(VTLFont::fontWithName("LiberationSans", 20), true);
    EXPECT_EQ(preview.view.textElement().textContent(), "Multiple Fonts");
    EXPECT_TRUE(preview.view.sizeElement().innerHTML().isEmpty());
    const VTLDOMElement span = preview.view.textElement().querySelector("span");
    EXPECT_EQ(span.computedStyleProperty("color"), "rgb(166, 166, 166)");

    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
    QCoreApplication::sendEvent(&preview.view, &event);
    // QWidget's own handler ignores this event, so an accepted one was handled by the view.
    EXPECT_TRUE(event.isAccepted());
    EXPECT_EQ(VTLCSSPostscriptNameForDOMElement(span), VTLCSSPostscriptNameForComputedFont(
                                                            span.computedStyleProperty("font-family"), "normal", "normal"));
}
