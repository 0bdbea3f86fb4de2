// The editor sheet styles text elements and paragraph divs for the editor page and the text-flow
// page alike, so the offscreen flow measures the lines the editor shows; a live padding change
// shows what a new rendering would.
#include "VTLTextBoxEditorPageTestSupport.h"

#include <gtest/gtest.h>

using namespace VTLTextBoxTest;

namespace {

const QString kLongText = QStringLiteral("\nA paragraph long enough to wrap over several lines in a narrow text box, and then some more.");

struct EditorSheetFixture : TextBoxPageFixture
{
    // The height of the box's first paragraph in a page of the skeleton of target and configuration.
    double paragraphHeightIn(VTLEditingWebView& page, int target, int configuration)
    {
        const QVariantMap a{{QLatin1String(kVTLWebkitContentDeploymentTargetKey), target},
                            {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), configuration}};
        if (!load(page, emitPage(manager, a), VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(a)))
            return -1;
        return paragraphHeight(page);
    }
    double paragraphHeight(VTLEditingWebView& page) const
    {
        const VTLDOMElement text = VTLDOMElementForIdentifier(page.domDocument(), box->containerIdentifier());
        return text.querySelector(QStringLiteral("div[data-paragraph]")).boundingClientRect().height();
    }
};

} // namespace

TEST_F(EditorSheetFixture, TheFlowPageLaysTextOutAsTheEditorPages)
{
    assignText(kLongText);
    box->setValue(kVTLInspectorTextContentRightPaddingKey, 100);  // inside the box, not beside it
    ASSERT_TRUE(render());
    const double editor = paragraphHeight(view);
    const VTLDOMElement text = element(box->containerIdentifier());
    EXPECT_EQ(text.boundingClientRect().width(), 200.0);
    EXPECT_GE(editor, 5 * 24.0);  // 100 px of line: at least five lines

    VTLEditingWebView flow{QRect(0, 0, 400, 300)};
    EXPECT_EQ(paragraphHeightIn(flow, 2, 2), editor);  // the shared flow view's skeleton
    VTLEditingWebView editorOfTheApplication{QRect(0, 0, 400, 300)};
    EXPECT_EQ(paragraphHeightIn(editorOfTheApplication, 2, 1), editor);

    // A live padding change shows what a new rendering shows.
    box->setValue(kVTLInspectorTextContentRightPaddingKey, 0);
    VTLEditingWebView fresh{QRect(0, 0, 400, 300)};
    const double wide = paragraphHeightIn(fresh, 2, 2);
    EXPECT_LT(wide, editor);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return paragraphHeight(view) == wide; })) << paragraphHeight(view) << " " << wide;
}

TEST_F(EditorSheetFixture, TheSynthesizedHyphenIsNoInsertedText)
{
    assignText(kLongText);
    box->setTextRange({0, 5});  // "A par|agraph"
    ASSERT_TRUE(render());
    const VTLDOMElement hyphen = element(box->containerIdentifier()).querySelector(QStringLiteral("ins[data-synthesized-hyphen]"));
    ASSERT_FALSE(hyphen.isNull());
    EXPECT_EQ(hyphen.computedStyleProperty(QStringLiteral("text-decoration")), QStringLiteral("none"));
}
