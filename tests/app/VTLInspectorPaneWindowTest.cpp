// The inspector pane in project windows: each window shows its own project's pane, and Undo
// pressed in a project's inspector undoes that project's step, whichever project is current.
#include "pageeditor/VTLPageEditorTestSupport.h"

#include "app/VTLMainWindow.h"
#include "content/VTLContentShapeBox.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorRegistry.h"
#include "inspector/VTLInspectorViewBuildingTabBar.h"
#include "inspector/VTLInspectorViewController.h"
#include "inspector/VTLInspectorViewSelector.h"
#include "model/VTLChangeStream.h"
#include "platform/VTLCommandRouter.h"

#include <QTest>

namespace {

class InspectorPaneWindowTest : public VTLPageEditorTest::PageEditorFixture
{
protected:
    struct Project
    {
        VTLMagazineDocumentPtr document;
        std::unique_ptr<VTLMainWindow> window;
        VTLInspectorManager::Ptr manager;
        std::shared_ptr<VTLContentShapeBox> box;

        std::shared_ptr<VTLInspectorViewController> pane() const
        {
            return std::dynamic_pointer_cast<VTLInspectorViewController>(manager->paneController());
        }
        VTLInspectorNumberTextField* xField() const
        {
            pane()->viewSelector()->selectorBar()->selectItemWithIdentifier(
                VTLInspectorItemKeyForItemType(qint32(kVTLInspectorItemTypeArrange)));
            QWidget* body = pane()->viewSelector()->curBodyContentView();
            return body ? body->findChild<VTLInspectorNumberTextField*>(QStringLiteral("viewElementBinding1_x")) : nullptr;
        }
        double x() const { return box->valueForKey(kVTLInspectorMetricsFrameKey).toRectF().x(); }
    };

    std::unique_ptr<Project> open()
    {
        VTLInspectorRegister();
        auto project = std::make_unique<Project>();
        project->document = std::dynamic_pointer_cast<VTLMagazineDocument>(documents.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        project->window = std::make_unique<VTLMainWindow>(project->document);
        project->window->resize(1000, 700);
        project->window->show();
        project->manager = VTLInspectorManagerForDocument(project->document.get());
        // The window selects its first page one turn after it is made.
        VTLPageEditorTest::endEventLoopIteration();
        project->box = VTLModelObject::create<VTLContentShapeBox>();
        project->box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 50, 50));
        project->manager->bindModelToInspector(project->box, project->document);
        // The manager chooses the tabs at the end of the turn, the pane shows them one turn later.
        VTLPageEditorTest::endEventLoopIteration();
        VTLPageEditorTest::endEventLoopIteration();
        return project;
    }
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        VTLPageEditorTest::endEventLoopIteration();
    }
};

} // namespace

TEST_F(InspectorPaneWindowTest, EachWindowShowsItsProjectsPaneAndUndoInItUndoesThatProjectsStep)
{
    auto a = open();
    auto b = open();
    ASSERT_TRUE(a->pane() && b->pane());
    EXPECT_NE(a->pane(), b->pane());
    EXPECT_EQ(a->pane()->view()->window(), a->window.get());
    EXPECT_EQ(b->pane()->view()->window(), b->window.get());

    VTLInspectorNumberTextField* fieldA = a->xField();
    VTLInspectorNumberTextField* fieldB = b->xField();
    ASSERT_TRUE(fieldA);
    ASSERT_TRUE(fieldB);
    type(fieldB, QStringLiteral("200"));
    type(fieldA, QStringLiteral("300"));
    ASSERT_EQ(b->x(), 200);
    ASSERT_EQ(a->x(), 300);

    // A is the project edited last; Undo pressed in B's inspector still undoes B's step.
    fieldB->setFocus();
    EXPECT_TRUE(VTLCommandRouter::shared()->validateAction(QStringLiteral("undo:"), nullptr, fieldB).enabled);
    EXPECT_TRUE(VTLCommandRouter::shared()->sendAction(QStringLiteral("undo:"), nullptr, nullptr, fieldB));
    VTLPageEditorTest::endEventLoopIteration();
    EXPECT_EQ(b->x(), 10);
    EXPECT_EQ(a->x(), 300);
    EXPECT_EQ(fieldB->text(), QStringLiteral("10"));
    // The key itself never undoes the field's own text.
    QTest::keyClick(fieldA, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(fieldA->text(), QStringLiteral("300"));
}
