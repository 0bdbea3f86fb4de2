// View > Setup's Project tab: its controls show the project's settings, an edit changes the
// setting without an undo step, and the page editor's overlays that observe the setting follow.
#include "inspector/VTLInspectorTestSupport.h"

#include "editor/VTLEditingBoxBordersOverlayLayer.h"
#include "editor/VTLEditingManualGuidesLayer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "inspector/VTLInspectorColorWell.h"
#include "inspector/VTLInspectorElementViews.h"
#include "model/VTLMagazineDocumentMetadata.h"
#include "editor/VTLWebkitWYSIWYGEditingView.h"

#include <QCheckBox>
#include <functional>

using namespace VTLInspectorTest;

namespace {

using ProjectTabTest = InspectorFixture;

} // namespace

TEST_F(ProjectTabTest, TheSetupTabsShowTheProjectsSettingsEvenWithoutAStructureObject)
{
    manager->bindModelToInspector(editor->page, project);
    endEventLoopIteration();
    manager->unbindModelFromCurrentDocument(editor->page);
    endEventLoopIteration();
    manager->setCurrentInspectorMode(1);
    ASSERT_FALSE(pane->shown.isEmpty());
    const RecordingPane::Shown& shown = pane->shown.last();
    EXPECT_EQ(shown.keys(), (QStringList{kVTLInspectorViewControllerItemProject, kVTLInspectorViewControllerItemGrid}));
    ASSERT_FALSE(shown.tabs.first().elements.isEmpty());
    EXPECT_EQ(shown.tabs.first().elements.last().first, kVTLInspectorViewElementProjectSettings);
}

TEST_F(ProjectTabTest, EachControlShowsTheProjectsValueAndItsEditReachesTheSettingAndTheEditors)
{
    const std::shared_ptr<VTLMagazineDocumentMetadata> metadata = project->metadata();
    ASSERT_TRUE(metadata);
    VTLWebkitEditingUIOverlayView* overlay = editor->overlay();
    ASSERT_TRUE(overlay);
    overlay->establishBindingsWithDocument(project);
    const auto borders = std::dynamic_pointer_cast<VTLEditingBoxBordersOverlayLayer>(
        overlay->pageOverlayLayerForClass(QStringLiteral("VTLEditingBoxBordersOverlayLayer")));
    const auto guides = std::dynamic_pointer_cast<VTLEditingManualGuidesLayer>(
        overlay->pageOverlayLayerForClass(QStringLiteral("VTLEditingManualGuidesLayer")));
    ASSERT_TRUE(borders && guides);

    struct Row
    {
        QString control;
        QString key;
        QVariant before;  // the project's value as the tab opens
        QVariant edited;  // what the user's edit writes
        std::function<QVariant()> follower;  // what an observing editor shows
    };
    const QList<Row> rows{
        {QStringLiteral("projectShowRulers"), kVTLInspectorDocumentShowRulersKey, true, false, [&] { return QVariant(guides->isVisible()); }},
        {QStringLiteral("projectShowBoxBorders"), kVTLInspectorDocumentBoxBordersVisibleKey, false, true,
         [&] { return QVariant(borders->isVisible()); }},
        {QStringLiteral("projectBoxBordersColor"), kVTLInspectorDocumentBoxBordersColorKey, QColor(Qt::red), QColor(Qt::blue),
         [&] { return QVariant(borders->boxColor()); }},
        // Snapping is read from the settings at each drag; the manager's switch follows the three.
        {QStringLiteral("projectSnapGuides"), kVTLInspectorDocumentSnapToLinesManualGuidesKey, false, true,
         [&] { return manager->value(kVTLInspectorDocumentSnapToLinesKey); }},
    };

    // Snapping to guides alone decides the derived switch.
    metadata->setValue(kVTLInspectorDocumentSnapToLinesPageBordersKey, false);
    metadata->setValue(kVTLInspectorDocumentSnapToLinesMarginsColumnsKey, false);
    manager->bindModelToInspector(editor->page, project);  // the first bind also binds the settings
    endEventLoopIteration();
    manager->setCurrentInspectorMode(1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control.toStdString());
        metadata->setValue(row.key, row.before);
        endEventLoopIteration();
        std::unique_ptr<QWidget> element(VTLInspectorMakeViewElement(kVTLInspectorViewElementProjectSettings, {}, manager));
        ASSERT_TRUE(element);
        element->show();
        auto* control = element->findChild<QWidget*>(row.control);
        ASSERT_TRUE(control);
        EXPECT_TRUE(control->isEnabled());
        auto* check = qobject_cast<QCheckBox*>(control);
        auto* well = qobject_cast<VTLInspectorColorWell*>(control);
        ASSERT_TRUE(check || well);
        EXPECT_EQ(check ? QVariant(check->isChecked()) : QVariant(well->color()), row.before);

        const int before = int(steps().size());
        if (check)
            check->click();
        else
            emit well->colorChosen(row.edited.value<QColor>());
        endEventLoopIteration();
        EXPECT_EQ(metadata->value(row.key), row.edited);
        EXPECT_EQ(row.follower(), row.edited);
        // The project's view settings are kept out of undo.
        EXPECT_EQ(int(steps().size()), before);
    }
}
