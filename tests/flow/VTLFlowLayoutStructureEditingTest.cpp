// The flow structure outline beside a flow editor: selections kept in step without echoes, drops
// between and onto rows (each one undo step that gives outline and page back), and the show/hide
// button going through the configuration.
#include "VTLFlowEditorTestSupport.h"

#include "flow/VTLFlowLayoutStructureLink.h"
#include "flow/VTLFlowLayoutStructureTableCellView.h"
#include "flow/VTLFlowLayoutStructureViewController.h"
#include "platform/VTLPasteboard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QTreeView>

namespace {

using namespace VTLFlowEditorTest;

class VTLFlowStructureEditingTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // p0, image 0, p1, p2, p3, image 1, image 2: image 0 stands inside the main text.
        configuration->setBoxesByPositionIndex({{"1", images[0]->identifier()}, {"5", images[1]->identifier()}, {"6", images[2]->identifier()}});
        outline = std::make_unique<VTLFlowLayoutStructureViewController>();
        outline->view()->resize(300, 400);
        outline->view()->show();
        VTLFlowLinkStructureOutlineWithEditor(*outline, *editor, [this] { return article; });
        ASSERT_TRUE(load());
        initialRows = QStringList{"M " + main->identifier(), "B " + images[0]->identifier() + " < " + main->identifier(), "B " + images[1]->identifier(),
                       "B " + images[2]->identifier()};
        initialPage = QStringList{"para-0", images[0]->identifier(), "para-1", "para-2", "para-3", images[1]->identifier(), images[2]->identifier()};
        ASSERT_EQ(rows(), initialRows);
        ASSERT_EQ(pageOrder(webView()), initialPage);
    }
    void TearDown() override
    {
        outline.reset();
        Fixture::TearDown();
    }
    QStringList rows() const
    {
        QStringList described;
        for (const auto& node : outline->elementNodes())
            described << (node->isBox() ? "B " + node->boxIdentifier + (node->isChild() ? " < " + node->mainTextAssetIdentifier : QString())
                                        : "M " + node->mainTextAssetIdentifier);
        return described;
    }
    static QStringList pageOrder(VTLFlowEditingWebView* view)
    {
        QStringList identifiers;
        VTLDOMPerformBlockOnChildren(view->flowRootElement(), [&](const VTLDOMNode& node, bool*) {
            if (node.isElement())
                identifiers << VTLFlowWebkitBoxIdentifierFromWrapperBoxIdentifier(VTLDOMElement(node).identifier());
        });
        return identifiers;
    }
    static std::unique_ptr<QMimeData> dragOf(const QStringList& identifiers)
    {
        auto data = std::make_unique<QMimeData>();
        data->setData(VTLPasteboard::mimeTypeForType(kVTLPasteboardFlowLayoutStructureItemsPBoardType),
                      QJsonDocument(QJsonArray::fromStringList(identifiers)).toJson());
        return data;
    }
    QTreeView* view() const { return outline->outlineView(); }
    QPoint rowPoint(int row) const { return view()->visualRect(outline->index(row)).center(); }
    QList<int> selectedRows() const
    {
        QList<int> selected;
        for (const QModelIndex& index : view()->selectionModel()->selectedRows())
            selected << index.row();
        std::sort(selected.begin(), selected.end());
        return selected;
    }

    std::unique_ptr<VTLFlowLayoutStructureViewController> outline;
    QStringList initialRows, initialPage;
};

TEST_F(VTLFlowStructureEditingTest, SelectionsStayInStepAndNeitherEchoesBack)
{
    const QString second = images[1]->identifier(), third = images[2]->identifier();
    // Through the link: a click on a row selects the box in the editor; the editor's selection
    // selects the rows.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowPoint(2));
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{second});
    EXPECT_EQ(outline->selectedBoxIdentifiers(), QStringList{second});
    editor->selectBoxesWithIdentifiers({third});
    ASSERT_TRUE(VTLTest::waitUntil([&] { return selectedRows() == QList<int>{3}; }));
    EXPECT_EQ(outline->selectedBoxIdentifiers(), QStringList{second});

    // Counted: the outline publishes once per user change, the editor tells once per change.
    int published = 0, told = 0;
    outline->setSelectionHandler([&](const QStringList& identifiers) {
        ++published;
        editor->selectBoxesWithIdentifiers(identifiers, identifiers.value(0));
    });
    editor->setSelectionChangeHandler([&](const QStringList& identifiers) {
        ++told;
        outline->selectRowsForBoxesWithIdentifiers(identifiers);
    });
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowPoint(1));
    EXPECT_EQ(published, 1);
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{images[0]->identifier()});
    endEventLoopIteration();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(selectedRows(), QList<int>{1});
    // The editor's own change (a paragraph has no row and is left out) is not published.
    click(QStringLiteral("para-2"));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return told == 2; }));
    EXPECT_TRUE(selectedRows().isEmpty());
    EXPECT_EQ(published, 1);
    // Two rows: the editor selects both, and tells it once.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowPoint(1));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(3));
    EXPECT_EQ(published, 3);
    EXPECT_EQ(editor->selectedBoxIdentifiers(), (QStringList{images[0]->identifier(), third}));
    endEventLoopIteration();
    EXPECT_EQ(told, 3);
    EXPECT_EQ(published, 3);
    EXPECT_EQ(selectedRows(), (QList<int>{1, 3}));
    // A main-text row is never selected.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowPoint(0));
    EXPECT_TRUE(selectedRows().isEmpty());
    EXPECT_TRUE(editor->selectedBoxIdentifiers().isEmpty());
}

TEST_F(VTLFlowStructureEditingTest, DropsMoveOrSwapBoxesAsOneUndoStepAndRefuseWhatHasNoPlace)
{
    const QString m = main->identifier(), a = images[0]->identifier(), b = images[1]->identifier(), c = images[2]->identifier();
    const struct
    {
        const char* name;
        QString dragged;
        int row;     // between rows: before this row (the row count: after the last); -1: onto `onto`
        int onto;
        QStringList rows;  // empty: refused
        QStringList page;
    } cases[] = {
        {"before a box inside a main text", c, 1, -1, {}, {}},
        {"before a box outside", c, 2, -1, {"M " + m, "B " + a + " < " + m, "B " + c, "B " + b},
         {"para-0", a, "para-1", "para-2", "para-3", c, b}},
        {"after the last row, a box", a, 4, -1, {"M " + m, "B " + b, "B " + c, "B " + a}, {"para-0", "para-1", "para-2", "para-3", b, c, a}},
        {"onto a box", b, -1, 1, {"M " + m, "B " + b + " < " + m, "B " + a, "B " + c}, {"para-0", b, "para-1", "para-2", "para-3", a, c}},
        {"onto a main text", b, -1, 0, {}, {}},
        {"onto itself", b, -1, 2, {}, {}},
        {"a box of another flow", QStringLiteral("not-here"), 2, -1, {}, {}},
    };
    for (const auto& test : cases) {
        const VTLChangeStreamPtr stream = freshUndoHistory();
        const auto data = dragOf({test.dragged, QStringLiteral("ignored")});
        const QModelIndex parent = test.row < 0 ? outline->index(test.onto) : QModelIndex();
        const bool allowed = outline->canDropMimeData(data.get(), Qt::MoveAction, test.row, 0, parent);
        EXPECT_EQ(allowed, !test.rows.isEmpty()) << test.name;
        EXPECT_EQ(outline->dropMimeData(data.get(), Qt::MoveAction, test.row, 0, parent), !test.rows.isEmpty()) << test.name;
        if (test.rows.isEmpty()) {
            EXPECT_EQ(rows(), initialRows) << test.name;
            EXPECT_FALSE(stream->canUndo()) << test.name;
            continue;
        }
        EXPECT_EQ(rows(), test.rows) << test.name;
        EXPECT_EQ(pageOrder(webView()), test.page) << test.name;
        if (test.row < 0)  // a swap selects one of the two in the editor
            EXPECT_EQ(editor->selectedBoxIdentifiers().size(), 1) << test.name;
        // One step gives outline and page back.
        ASSERT_TRUE(stream->canUndo()) << test.name;
        stream->undo();
        EXPECT_FALSE(stream->canUndo()) << test.name;
        EXPECT_EQ(rows(), initialRows) << test.name;
        EXPECT_EQ(pageOrder(webView()), initialPage) << test.name;
    }
    // Foreign or empty data is refused.
    QMimeData empty;
    EXPECT_FALSE(outline->canDropMimeData(&empty, Qt::MoveAction, 2, 0, QModelIndex()));
    EXPECT_FALSE(outline->dropMimeData(dragOf({}).get(), Qt::MoveAction, 2, 0, QModelIndex()));
    EXPECT_FALSE(outline->canDropMimeData(dragOf({b}).get(), Qt::MoveAction, -1, 0, QModelIndex()));
}

TEST_F(VTLFlowStructureEditingTest, TheButtonHidesThroughTheConfigurationAndUndoShowsTheBoxAgain)
{
    const QString b = images[1]->identifier();
    const VTLChangeStreamPtr stream = freshUndoHistory();
    const QRect button = VTLFlowLayoutStructureTableCellView::showHideButtonRect(view()->visualRect(outline->index(2)));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_TRUE(configuration->boxIsHiddenForIdentifier(b));
    EXPECT_TRUE(outline->elementNodes()[2]->hidden);
    // The page shows it at the end of the turn.
    endEventLoopIteration();
    EXPECT_TRUE(VTLDOMElementHasClass(wrapper(b), kVTLFlowWebkitContentBoxIsHiddenElementCSSClass));
    // The button does not select its row.
    EXPECT_TRUE(selectedRows().isEmpty());
    stream->undo();
    EXPECT_FALSE(configuration->boxIsHiddenForIdentifier(b));
    EXPECT_FALSE(outline->elementNodes()[2]->hidden);
    endEventLoopIteration();
    EXPECT_FALSE(VTLDOMElementHasClass(wrapper(b), kVTLFlowWebkitContentBoxIsHiddenElementCSSClass));
    // The row follows the configuration whoever changes it; a main-text row's button does nothing.
    VTLFlowLayoutSetBoxHidden(*configuration, true, b);
    EXPECT_TRUE(outline->elementNodes()[2]->hidden);
    EXPECT_EQ(outline->data(outline->index(2), Qt::ToolTipRole).toString(), VTLFlowLayoutStructureTableCellView::showHideToolTip(true));
    outline->showHideButtonClicked(0);
    EXPECT_EQ(configuration->hiddenBoxesIdentifiers()->dict().size(), 1);
}

} // namespace
