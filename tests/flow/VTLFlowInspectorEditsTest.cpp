// The flow's inspector rows edited as the user does: percentages typed and dragged keep what the
// user meant, and the selection's highlight never hides the page under it.
#include "VTLFlowEditorTestSupport.h"

#include "inspector/VTLInspectorElementViews.h"
#include "inspector/VTLInspectorNumberTextField.h"

#include <QImage>
#include <QPainter>
#include <QSlider>

namespace {

using namespace VTLFlowEditorTest;
using FlowInspectorEdits = Fixture;

void type(VTLInspectorNumberTextField* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

std::unique_ptr<QWidget> makeRow(const QPair<QString, QVariantMap>& row, const VTLInspectorManager::Ptr& manager)
{
    std::unique_ptr<QWidget> made(VTLInspectorMakeViewElement(row.first, row.second, manager));
    made->resize(270, 80);
    made->show();
    return made;
}

} // namespace

TEST_F(FlowInspectorEdits, PercentFieldsAndTheTextSizeSliderKeepWhatTheUserMeant)
{
    ASSERT_TRUE(load());
    // A paragraph of the main text, selected on the page: its parameters are bound.
    editor->jsMouseDownOnElement(QStringLiteral("para-2"), 0, 0);
    editor->jsMouseUpOnElement(QStringLiteral("para-2"), 0, 0);
    endEventLoopIteration();
    ASSERT_EQ(boundIdentifiers().size(), 1);

    const QString textSizeKey = kVTLFlowLayoutTextBoxParametersTextSizeKey;
    const auto textSize = makeRow(VTLFlowInspectorRows::textSize(textSizeKey), inspector);
    auto* field = textSize->findChild<VTLInspectorNumberTextField*>(QStringLiteral("viewElementBinding2_field"));
    auto* slider = textSize->findChild<QSlider*>();
    ASSERT_TRUE(field && slider);
    // The slider spans 50 % to 200 % in whole percents.
    EXPECT_EQ(slider->minimum(), 50);
    EXPECT_EQ(slider->maximum(), 200);

    const struct
    {
        const char* typed;
        double stored;
        const char* shown;
    } typed[] = {
        {"120", 1.2, "120.00%"},  {"87.5 %", 0.875, "87.50%"}, {"300", 2.0, "200.00%"},  // above the range: its top
        {"10", 0.5, "50.00%"},   // below: its bottom
        {"abc", 0.5, "50.00%"},  // no number: unchanged
    };
    for (const auto& edit : typed) {
        SCOPED_TRACE(edit.typed);
        type(field, QString::fromLatin1(edit.typed));
        endEventLoopIteration();
        EXPECT_DOUBLE_EQ(inspector->value(textSizeKey).toDouble(), edit.stored);
        EXPECT_EQ(field->text(), QString::fromLatin1(edit.shown));
        EXPECT_EQ(slider->value(), qRound(edit.stored * 100));
    }
    // A step is a tenth of a percent, ten with Shift, which stops at the top; a step from the top beeps.
    type(field, QStringLiteral("150"));
    EXPECT_TRUE(field->applyNumberStep(true, false));
    EXPECT_DOUBLE_EQ(inspector->value(textSizeKey).toDouble(), 1.501);
    type(field, QStringLiteral("199.5"));
    EXPECT_TRUE(field->applyNumberStep(true, true));
    EXPECT_DOUBLE_EQ(inspector->value(textSizeKey).toDouble(), 2.0);
    EXPECT_FALSE(field->applyNumberStep(true, false));
    // The slider writes its percent.
    slider->setValue(135);
    endEventLoopIteration();
    EXPECT_DOUBLE_EQ(inspector->value(textSizeKey).toDouble(), 1.35);
    EXPECT_EQ(field->text(), QStringLiteral("135.00%"));

    // The side margins: left up to 800 %, right up to 80 %.
    const auto margins = makeRow(VTLFlowInspectorRows::margins(QStringLiteral("flowBoxMargin")), inspector);
    auto* left = margins->findChild<VTLInspectorNumberTextField*>(QStringLiteral("viewElementBinding3_margin"));
    auto* right = margins->findChild<VTLInspectorNumberTextField*>(QStringLiteral("viewElementBinding4_margin"));
    ASSERT_TRUE(left && right);
    const struct
    {
        VTLInspectorNumberTextField* field;
        QString key;
        const char* typed;
        double stored;
    } sides[] = {
        {right, kVTLFlowLayoutBoxParametersMarginRightKey, "50", 0.5},
        {right, kVTLFlowLayoutBoxParametersMarginRightKey, "95", 0.8},
        {left, kVTLFlowLayoutBoxParametersMarginLeftKey, "500", 5.0},
        {left, kVTLFlowLayoutBoxParametersMarginLeftKey, "900", 8.0},
    };
    for (const auto& side : sides) {
        SCOPED_TRACE(side.typed);
        type(side.field, QString::fromLatin1(side.typed));
        endEventLoopIteration();
        EXPECT_DOUBLE_EQ(inspector->value(side.key).toDouble(), side.stored);
    }
}

TEST(FlowSelectionHighlight, TheMarginHatchingLeavesTheBoxItselfAsThePageShowsIt)
{
    // Drawn straight onto an opaque surface, as the overlay does while a highlight changes.
    auto highlight = std::make_shared<VTLFlowSelectionHighlightLayer>();
    highlight->setBounds(QRectF(0, 0, 210, 110));
    VTLCSSBox margin;
    margin.left = margin.right = 30;
    margin.top = margin.bottom = 20;
    highlight->setMargin(margin);
    QImage surface(210, 110, QImage::Format_RGB32);
    surface.fill(Qt::white);
    {
        QPainter painter(&surface);
        highlight->drawInContext(painter);
    }
    EXPECT_EQ(surface.pixelColor(105, 55), QColor(Qt::white));  // inside the margins: the page
    int hatched = 0;
    for (int x = 6; x < 35; ++x)
        hatched += surface.pixelColor(x, 55) == QColor(Qt::magenta);
    EXPECT_GT(hatched, 0);  // the left margin is hatched
}
