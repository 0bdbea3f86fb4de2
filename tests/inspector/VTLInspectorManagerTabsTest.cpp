// The tabs the inspector manager hands its pane after binds and unbinds, and the inspector and
// view modes.
#include "inspector/VTLInspectorTestSupport.h"

#include "foundation/VTLLog.h"

using namespace VTLInspectorTest;

namespace {

using TabsTest = InspectorFixture;

// Lists one element under two tabs, so that with another model it is counted four times.
class DoubleListingBox : public VTLContentBox
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLInspectorTestDoubleListingBox"), &VTLContentBox::staticClass(),
            [] { return std::make_shared<DoubleListingBox>(); }, {}, {}});
        static const bool declared = [] {
            VTLContentElementDeclareClass(cls, {std::nullopt, [](VTLContentElementTables& tables) {
                tables.tabItems = {kVTLInspectorItemTypeShapeBox, kVTLInspectorItemTypeLineBox};
                const VTLInspectorViewElementList twice{{kVTLInspectorViewElementOpacity, {}}};
                tables.tabItemViewElements.insert(kVTLInspectorItemTypeShapeBox, twice);
                tables.tabItemViewElements.insert(kVTLInspectorItemTypeLineBox, twice);
            }});
            return true;
        }();
        (void)declared;
        return cls;
    }
    explicit DoubleListingBox(const VTLKeyValueClass& cls = staticClass()) : VTLContentBox(cls) {}
};

} // namespace

TEST_F(TabsTest, TheSelectionChoosesTheTabs)
{
    auto image = place<VTLContentImageBox>(QRectF(10, 20, 100, 80));
    auto text = place<VTLContentTextBox>(QRectF(10, 200, 200, 100));
    manager->bindModelToInspector(editor->page, project);
    endEventLoopIteration();
    pane->shown.clear();

    // One image box: its own tabs, the selected tab kept.
    manager->bindModelToInspector(image);
    endEventLoopIteration();
    ASSERT_EQ(pane->shown.size(), 1);
    EXPECT_EQ(pane->shown.last().how, QStringLiteral("saved"));
    EXPECT_EQ(pane->shown.last().keys(), (QStringList{kVTLInspectorViewControllerItemImageBox, kVTLInspectorViewControllerItemArrange}));
    for (const VTLInspectorTab& tab : pane->shown.last().tabs)
        EXPECT_NE(tab.title, tab.itemKey) << "untranslated " << tab.itemKey.toStdString();

    // Image and text: the elements both have, and Arrange, selected.
    manager->bindModelToInspector(text);
    endEventLoopIteration();
    ASSERT_EQ(pane->shown.size(), 2);
    EXPECT_EQ(pane->shown.last().how, QStringLiteral("index"));
    EXPECT_EQ(pane->shown.last().index, 1);
    EXPECT_EQ(pane->shown.last().keys(), (QStringList{kVTLInspectorViewControllerItemMultiple, kVTLInspectorViewControllerItemArrange}));
    EXPECT_EQ(pane->shown.last().tabs.at(1).elements, image->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeArrange));

    // One left: its own tabs; none left: the Layout tab alone.
    manager->unbindModelFromCurrentDocument(image);
    endEventLoopIteration();
    EXPECT_EQ(pane->shown.last().keys().first(), kVTLInspectorViewControllerItemTextBox);
    manager->unbindModelFromCurrentDocument(text);
    endEventLoopIteration();
    EXPECT_EQ(pane->shown.last().how, QStringLiteral("save"));
    EXPECT_EQ(pane->shown.last().keys(), QStringList{kVTLInspectorViewControllerItemLayout});

    // The setup inspector shows the page's project tab and the grid; binding a box returns to
    // the format inspector; hidden, nothing changes.
    int icons = -1;
    manager->setMainWindowIconsUpdater([&](int mode) { icons = mode; });
    manager->setCurrentInspectorMode(1);
    EXPECT_EQ(icons, 1);
    EXPECT_EQ(pane->shown.last().keys(), (QStringList{kVTLInspectorViewControllerItemProject, kVTLInspectorViewControllerItemGrid}));
    manager->bindModelToInspector(image);
    endEventLoopIteration();
    EXPECT_EQ(manager->currentInspectorMode(), 0);
    EXPECT_EQ(icons, 0);
    EXPECT_EQ(pane->displayed, 1);
    manager->setCurrentInspectorMode(2);
    EXPECT_EQ(pane->hidden, 1);
    const int shownBefore = int(pane->shown.size());
    manager->bindModelToInspector(text);
    endEventLoopIteration();
    EXPECT_EQ(pane->shown.size(), shownBefore);

    // The flow view mode changes no tab but still updates the icons.
    manager->setCurrentInspectorMode(0);
    const int afterFormat = int(pane->shown.size());
    icons = -1;
    manager->setMainWindowViewMode(1);
    EXPECT_EQ(pane->shown.size(), afterFormat);
    EXPECT_EQ(icons, 0);
}

TEST_F(TabsTest, AnElementCountedTwiceForEachModelStaysAndIsLogged)
{
    auto first = place<DoubleListingBox>(QRectF(10, 20, 40, 40));
    auto second = place<DoubleListingBox>(QRectF(60, 20, 40, 40));
    QStringList logged;
    VTLSystemLogSetHandler([&](const QString& line) { logged << line; });
    const VTLInspectorTabList tabs = manager->tabItemsForBoundModels({first, second});
    VTLSystemLogSetHandler(nullptr);
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(tabs.first().elements, (VTLInspectorViewElementList{{kVTLInspectorViewElementOpacity, {}}}));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains(QStringLiteral("count is 4 when it should be 2"))) << logged.first().toStdString();
}

TEST_F(TabsTest, ALoneSlideshowIsAnnouncedToThePane)
{
    auto slideshow = place<VTLContentSlideShowBox>(QRectF(10, 20, 200, 150));
    auto shape = place<VTLContentShapeBox>(QRectF(300, 20, 40, 40));
    manager->bindModelToInspector(slideshow, project);
    endEventLoopIteration();
    ASSERT_EQ(pane->slideshows.size(), 1);
    EXPECT_EQ(pane->slideshows.first(), std::static_pointer_cast<VTLModelObject>(slideshow));
    EXPECT_EQ(pane->shown.last().keys().first(), kVTLInspectorViewControllerItemSlideshowBox);
    // With a second element the slideshow is not alone: Multiple and Arrange.
    manager->bindModelToInspector(shape);
    endEventLoopIteration();
    EXPECT_EQ(pane->slideshows.size(), 1);
    EXPECT_EQ(pane->shown.last().keys(), (QStringList{kVTLInspectorViewControllerItemMultiple, kVTLInspectorViewControllerItemArrange}));
}
