// Styles dragged from the styles list onto a text box: refused while the box is edited without
// selected text, outlined as the box or as the selected text, applied in order through the styles
// manager (a foreign base style completed first), the chain laid out again after a drop on a box
// that is not edited.
#include "content/VTLContentEditorPageTestSupport.h"

#include "foundation/VTLGeometry.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextEditingOperation.h"
#include "text/VTLContentTextInspectorServices.h"
#include "text/VTLContentTextStyle.h"
#include "text/VTLTextClasses.h"

#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

class IdleEditingOperation : public VTLContentTextEditingOperation
{
public:
    QVariant currentDOMTextRange() const override { return {}; }
    void updateWebViewWithChangedFormats() override {}
    void selectDOMTextRange(const QVariant&) override {}
    void updateTextAssetAndWebViewWhileRecordingUndoActionWithName(const QString&, const TextBoxBlock&) override {}
    QVariant operationPropertyForKey(const QString&) const override { return {}; }
    void refreshSelectedTextRangeAndParagraphs() override {}
};

struct StylesList : VTLTextStylesListDragSource
{
    QList<VTLContentTextStylePtr> styles;
    QVariantMap base;
    std::shared_ptr<VTLContentTextBox> target;
    QList<VTLContentTextStylePtr> draggedStyles() const override { return styles; }
    QVariantMap baseFormatAttributes() const override { return base; }
    std::shared_ptr<VTLContentTextBox> stylesPanelTargetTextBox() const override { return target; }
};

struct RecordingStylesManager : VTLTextStylesManager
{
    QList<QVariantMap> applied;
    void applyTextStyle(const std::shared_ptr<VTLContentTextStyle>& style, VTLContentTextBox&) override
    {
        applied.append(style->formatAttributes());
    }
};

struct StyleDropFixture : EditorPageFixture
{
    std::shared_ptr<VTLContentTextBox> box;
    StylesList list;
    RecordingStylesManager manager;
    int reflows = 0;
    // Drags that offer linking come from the styles list here.
    const VTLContentElementDraggingInfo styleDrag{nullptr, {}, Qt::LinkAction, 0};
    const VTLContentElementDraggingInfo otherDrag{nullptr, {}, Qt::CopyAction, 0};

    void SetUp() override
    {
        EditorPageFixture::SetUp();
        VTLTextRegisterClasses();
        box = add<VTLContentTextBox>(QRectF(10, 20, 300, 100));
        box->setValue(QStringLiteral("font"), QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 16.0}});
        const auto asset = VTLInMemoryTextAsset::assetWithText(QStringLiteral("\nFirst one\nSecond one"));
        project.library->assets.insert(asset->identifier(), asset);
        asset->setDocument(project.document);
        box->assignAsset(asset);
        box->setTextRange({0, asset->textContent().size()});
        VTLTextSetStylesListDragSourceResolver([this](const VTLContentElementDraggingInfo& info) -> VTLTextStylesListDragSource* {
            return info.sourceOperations & Qt::LinkAction ? &list : nullptr;
        });
        VTLTextSetSharedStylesManager(&manager);
        VTLContentTextBoxSetChainReflowHandler([this](VTLContentTextBox&, bool entire) { reflows += entire; });
    }
    void TearDown() override
    {
        VTLTextSetStylesListDragSourceResolver(nullptr);
        VTLTextSetSharedStylesManager(nullptr);
        VTLContentTextBoxSetChainReflowHandler(nullptr);
        EditorPageFixture::TearDown();
    }
};

VTLContentTextStylePtr style(const QVariantMap& attributes, bool base = false)
{
    VTLContentTextStylePtr s = VTLContentTextStyle::create();
    s->setFormatAttributes(attributes);
    s->setBaseStyle(base);
    return s;
}

} // namespace

TEST_F(StyleDropFixture, OperationAndOutlineFollowTheEditingState)
{
    ASSERT_TRUE(render());
    // Not edited: linked, outlined by the frame.
    EXPECT_EQ(box->contentElementDraggingOperationForDraggingInfo(styleDrag), Qt::LinkAction);
    EXPECT_EQ(box->contentElementDraggingOperationForDraggingInfo(otherDrag), Qt::IgnoreAction);
    EXPECT_EQ(box->contentElementDraggingTargetPolygonVerticesForDraggingInfo(styleDrag, &view),
              QList<QPolygonF>{VTLGeometryVertexListForRect(QRectF(10, 20, 300, 100))});

    // Edited without selected text: refused, nothing outlined.
    const auto operation = std::make_shared<IdleEditingOperation>();
    box->setEditingOperation(operation);
    box->setSelectedTextRange({3, 0});
    EXPECT_EQ(box->contentElementDraggingOperationForDraggingInfo(styleDrag), Qt::IgnoreAction);
    EXPECT_TRUE(box->contentElementDraggingTargetPolygonVerticesForDraggingInfo(styleDrag, &view).isEmpty());

    // Edited with "First" selected: the outline of that word, inside the box and narrower than it.
    box->setSelectedTextRange({1, 5});
    EXPECT_EQ(box->contentElementDraggingOperationForDraggingInfo(styleDrag), Qt::LinkAction);
    const QList<QPolygonF> outline = box->contentElementDraggingTargetPolygonVerticesForDraggingInfo(styleDrag, &view);
    ASSERT_EQ(outline.size(), 1);
    const QRectF word = outline.first().boundingRect();
    EXPECT_GT(word.width(), 10);
    EXPECT_LT(word.width(), 150);
    EXPECT_TRUE(QRectF(10, 20, 300, 100).adjusted(-1, -1, 1, 1).contains(word)) << word.x() << "," << word.y();
}

TEST_F(StyleDropFixture, DropAppliesEveryStyleAndLaysTheChainOutAgain)
{
    const QVariantMap red{{"fColor", QColor(Qt::red)}};
    list.base = {{"fFontSize", 30.0}};
    list.styles = {style(red), style({{"fFontSize", 12.0}}, true)};

    // The panel works on this box: its base style is applied as it is.
    list.target = box;
    EXPECT_TRUE(box->contentElementHandleDragOperationForDraggingInfo(styleDrag, &view));
    ASSERT_EQ(manager.applied.size(), 2);
    EXPECT_EQ(manager.applied.at(0), red);
    EXPECT_EQ(manager.applied.at(1).value("fFontSize").toDouble(), 12.0);
    EXPECT_EQ(reflows, 1);

    // The panel works on another box: the base style is completed with the list's base attributes
    // (its own values win). While edited, the drop leaves the layout to the editing.
    list.target = add<VTLContentTextBox>(QRectF(10, 200, 100, 50));
    list.styles = {style({{"fColor", QColor(Qt::blue)}}, true)};
    list.base = {{"fFontSize", 30.0}, {"fColor", QColor(Qt::green)}};
    const auto operation = std::make_shared<IdleEditingOperation>();
    box->setEditingOperation(operation);
    manager.applied.clear();
    EXPECT_TRUE(box->contentElementHandleDragOperationForDraggingInfo(styleDrag, &view));
    ASSERT_EQ(manager.applied.size(), 1);
    EXPECT_EQ(manager.applied.at(0).value("fFontSize").toDouble(), 30.0);
    EXPECT_EQ(manager.applied.at(0).value("fColor").value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(reflows, 1);
}
