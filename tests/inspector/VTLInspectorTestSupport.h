// A real project for the inspector's tests: its page shown in a page editor (so edits reach the
// page's DOM), the boxes the tests bind placed on it, the project's inspector manager, and a pane
// that records what the manager tells it.
#pragma once

#include "pageeditor/VTLPageEditorTestSupport.h"

#include "content/VTLContentImageBox.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentSubarticleBox.h"
#include "inspector/VTLInspectorManager.h"
#include "inspector/VTLInspectorPaneController.h"
#include "inspector/VTLInspectorRegistry.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "text/VTLContentTextBox.h"

namespace VTLInspectorTest {

using VTLPageEditorTest::Editor;
using VTLPageEditorTest::endEventLoopIteration;

struct RecordingPane : VTLInspectorPaneController
{
    struct Shown
    {
        QString how;  // "index", "saved", "save"
        VTLInspectorTabList tabs;
        int index = -1;
        QStringList keys() const
        {
            QStringList k;
            for (const VTLInspectorTab& tab : tabs)
                k << tab.itemKey;
            return k;
        }
    };
    void showOnlyItems(const VTLInspectorTabList& tabs, int index) override { shown.append({QStringLiteral("index"), tabs, index}); }
    void showWithSavedSelectionIndexOnlyItems(const VTLInspectorTabList& tabs) override { shown.append({QStringLiteral("saved"), tabs}); }
    void showOnlyItemsAndSaveSelectedIndex(const VTLInspectorTabList& tabs, bool) override { shown.append({QStringLiteral("save"), tabs}); }
    void willDisplaySlideshowTabWithSlideshowBox(const VTLModelObjectPtr& box) override { slideshows.append(box); }
    void inspectorWillBeDisplayed() override { ++displayed; }
    void inspectorWillBeHidden() override { ++hidden; }
    void updateInlineTextItemsScheduleBeforeNextRunloop(const QVariantMap&) override { ++textUpdates; }

    QList<Shown> shown;
    QList<VTLModelObjectPtr> slideshows;
    int displayed = 0, hidden = 0, textUpdates = 0;
};

// A project with its page in an editor (the page editor tests' fixture), and the project's
// manager, registered in place of the page editor tests' stand-in.
class InspectorFixture : public VTLPageEditorTest::PageEditorFixture
{
protected:
    void SetUp() override
    {
        PageEditorFixture::SetUp();
        VTLInspectorRegister();
        editor = &newEditor();
        project = editor->project;
        ASSERT_TRUE(editor->page);
        manager = VTLInspectorMakeManagerForDocument(project);
        pane = std::make_shared<RecordingPane>();
        manager->setPaneController(pane);
    }
    void TearDown() override
    {
        manager.reset();
        PageEditorFixture::TearDown();
    }
    VTLMagazineDocumentPtr newProject()
    {
        return std::dynamic_pointer_cast<VTLMagazineDocument>(documents.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    }
    // Places a box of the class on the page without an undo step.
    template <class T>
    std::shared_ptr<T> place(const QRectF& frame)
    {
        VTLChangeStream::disableUndoRegistrationGlobally();
        auto box = VTLModelObject::create<T>();
        box->setValue(kVTLInspectorMetricsFrameKey, frame);
        editor->manager->appendChild(box);
        VTLChangeStream::enableUndoRegistrationGlobally();
        return box;
    }
    QList<VTLChangeActionPtr> steps() const { return project->changeStream()->changes(); }
    QVariant shown(const QString& key) const { return manager->value(key); }

    VTLMagazineDocumentPtr project;
    Editor* editor = nullptr;
    VTLInspectorManager::Ptr manager;
    std::shared_ptr<RecordingPane> pane;
};

} // namespace VTLInspectorTest
