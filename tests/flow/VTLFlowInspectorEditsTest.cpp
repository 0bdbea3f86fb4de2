// The flow's inspector rows edited as the user does: percentages typed and dragged keep what the
// user meant, the shown article's strip settings are in the inspector with an undo step for each
// edit, and the selection's highlight never hides the page under it.
#include "VTLFlowEditorTestSupport.h"

#include "flow/VTLFlowContentPane.h"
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

// The pane shown, its article loaded as flow mode does.
bool showArticle(VTLFlowContentPane& pane, const std::shared_ptr<VTLArticle>& article)
{
    pane.view()->resize(900, 700);
    pane.view()->show();
    bool shown = false;
    pane.showArticleForModel(article, [&] { shown = true; });
    return VTLTest::waitUntil([&] { return shown; }, 20000);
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

TEST_F(FlowInspectorEdits, TheShownArticlesStripSettingsAreBoundAndEachEditIsOneStep)
{
    VTLFlowContentPane pane(project);
    ASSERT_TRUE(showArticle(pane, article));
    const auto config = pane.configuration();
    ASSERT_TRUE(config);
    EXPECT_TRUE(inspector->boundModelObjectsForCurrentDocument().contains(config));
    const VTLChangeStreamPtr stream = freshUndoHistory();

    const QString textSize = kVTLFlowLayoutArticleConfigurationStripTextSizeKey;
    EXPECT_DOUBLE_EQ(inspector->value(textSize).toDouble(), 1.0);
    // Through the article's own rows, as the inspector builds them.
    const VTLInspectorViewElementList rows = config->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeFlowArticle);
    ASSERT_EQ(rows.size(), 3);
    const auto margins = makeRow(rows[1], inspector);
    const auto size = makeRow(rows[2], inspector);
    type(size->findChild<VTLInspectorNumberTextField*>(QStringLiteral("viewElementBinding2_field")), QStringLiteral("150"));
    endEventLoopIteration();
    type(margins->findChild<VTLInspectorNumberTextField*>(QStringLiteral("viewElementBinding3_margin")), QStringLiteral("12"));
    endEventLoopIteration();
    EXPECT_DOUBLE_EQ(config->flowStripTextSize(), 1.5);
    EXPECT_DOUBLE_EQ(config->flowStripMargin().left, 0.12);
    ASSERT_EQ(stream->changes().size(), 2);
    stream->undo();
    EXPECT_DOUBLE_EQ(config->flowStripMargin().left, 0.05);
    EXPECT_DOUBLE_EQ(config->flowStripTextSize(), 1.5);
    stream->undo();
    EXPECT_DOUBLE_EQ(config->flowStripTextSize(), 1.0);
    EXPECT_DOUBLE_EQ(inspector->value(textSize).toDouble(), 1.0);

    // Leaving the article takes its settings out of the inspector.
    pane.clear();
    EXPECT_FALSE(inspector->boundModelObjectsForCurrentDocument().contains(config));
}

TEST_F(FlowInspectorEdits, ABoxInsertedAndUndoneLeavesTheFlowAndTheInspectorAtOnce)
{
    VTLFlowContentPane pane(project);
    ASSERT_TRUE(showArticle(pane, article));
    const auto config = pane.configuration();
    const VTLChangeStreamPtr stream = freshUndoHistory();
    const auto shows = [&](const QString& identifier) {
        VTLFlowEditingWebView* view = pane.editor()->webView();
        return view && !VTLDOMElementForIdentifier(view->domDocument(), identifier).isNull();
    };

    const auto added = place(0, QRectF(40, 850, 200, 40));
    endEventLoopIteration();
    ASSERT_EQ(stream->changes().size(), 1);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return config->parametersForBoxIdentifier(added->identifier()) && shows(added->identifier()); }, 20000));
    pane.editor()->jsMouseDownOnElement(added->identifier(), 0, 0);
    pane.editor()->jsMouseUpOnElement(added->identifier(), 0, 0);
    const auto parameters = config->parametersForBoxIdentifier(added->identifier());
    ASSERT_TRUE(inspector->boundModelObjectsForCurrentDocument().contains(parameters));

    stream->undo();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !config->parametersForBoxIdentifier(added->identifier()) && !shows(added->identifier()); }, 20000));
    EXPECT_FALSE(inspector->boundModelObjectsForCurrentDocument().contains(parameters));
    EXPECT_TRUE(shows(images[0]->identifier()));
    stream->redo();
    EXPECT_TRUE(VTLTest::waitUntil([&] { return shows(added->identifier()); }, 20000));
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
