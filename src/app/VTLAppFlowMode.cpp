/*
 * Adapts the flow layout's two panes to the interfaces the project window expects, mostly by
 * forwarding calls. Installing creates both adapters as children of the window controller and
 * connects them in two directions: an article selected in the list goes to the window, which
 * updates its views, while the outline under the list follows the centre editor directly. The
 * centre adapter also remembers the model last asked for, so that leaving flow mode can return to
 * a page and not just to its article.
 */
#include "app/VTLAppFlowMode.h"

#include "app/VTLMainWindowController.h"
#include "app/VTLMainWindowPanes.h"
#include "content/VTLArticle.h"
#include "content/VTLPage.h"
#include "flow/VTLFlowContentPane.h"
#include "flow/VTLFlowLayoutStructureLink.h"
#include "flow/VTLFlowNavigationViewController.h"

#include <QPointer>

namespace {

class VTLAppFlowCentrePane : public QObject, public VTLContentEditingController
{
public:
    VTLAppFlowCentrePane(const std::shared_ptr<VTLDocument>& document, QObject* parent) : QObject(parent), m_pane(document) {}

    QWidget* paneView() const override { return m_pane.view(); }
    void prepareEditorForBeingHidden() override { m_pane.clear(); }
    void prepareEditorForBeingShown() override {}
    // The page being read, else the page chosen last when it belongs to the article shown, so
    // layout mode returns to it.
    VTLModelObjectPtr selectedDocumentStructureModelForCurrentState() const override
    {
        if (const auto reading = m_pane.approximatePageForCurrentScrollPosition())
            return reading;
        // Held weakly, so a page deleted meanwhile gives null here and the article is answered
        // instead.
        const VTLModelObjectPtr shown = m_shownModel.lock();
        // A remembered page counts only while its own article is on show; after a switch to
        // another article it would lead layout mode to the wrong place.
        if (shown && VTLFlowArticleShownForStructureModel(shown) == m_pane.article())
            return shown;
        return m_pane.article();
    }
    bool updateEditorForContentObject(const VTLModelObjectPtr& model, FinishBlock finish) override
    {
        // A null model keeps the one remembered before.
        if (model)
            m_shownModel = model;
        // The block may run after this pane has been destroyed; finish then receives null instead
        // of a dangling pointer.
        QPointer<VTLAppFlowCentrePane> self(this);
        return m_pane.showArticleForModel(model, [self, finish] {
            if (finish)
                finish(self.data());
        });
    }
    VTLFlowContentPane& pane() { return m_pane; }

private:
    VTLFlowContentPane m_pane;
    std::weak_ptr<VTLModelObject> m_shownModel;
};

class VTLAppFlowArticlePane : public QObject, public VTLDocumentStructureSourceListController
{
public:
    VTLAppFlowArticlePane(const std::shared_ptr<VTLDocument>& document, QObject* parent) : QObject(parent), m_navigation(document) {}

    QWidget* paneView() const override { return m_navigation.view(); }
    void prepareForBeingHidden() override { m_navigation.prepareForBeingHidden(); }
    void prepareForBeingShown() override { m_navigation.prepareForBeingShown(); }
    void ensureSelectedObjectRepresentsModel(const VTLModelObjectPtr& model) override { m_navigation.ensureSelectedObjectRepresentsModel(model); }
    void selectDocumentStructureModels(const QList<VTLModelObjectPtr>& models) override { m_navigation.selectDocumentStructureModels(models); }
    VTLFlowNavigationViewController& navigation() { return m_navigation; }
    VTLFlowArticleList& list() { return m_navigation.articleSelectionController(); }

private:
    VTLFlowNavigationViewController m_navigation;
};

} // namespace

void VTLAppInstallFlowMode(VTLMainWindowController& controller, const std::shared_ptr<VTLDocument>& document)
{
    // Both adapters are owned by the window controller through their QObject parent.
    auto* centre = new VTLAppFlowCentrePane(document, &controller);
    auto* left = new VTLAppFlowArticlePane(document, &controller);
    // The handler is stored in the list, so it checks that the window controller still exists
    // before calling it.
    QPointer<VTLMainWindowController> window(&controller);
    left->list().setSelectionHandler([window](const std::shared_ptr<VTLArticle>& article) {
        if (window)
            window->updateViewsForSelectionOfStructureModel(article, nullptr);
    });
    // The outline below the article list follows the flow editor of the centre.
    VTLFlowLinkStructureOutlineWithContentPane(left->navigation().layoutStructureController(), centre->pane());
    // Handed over last, when the selection handler and the outline link are already in place.
    controller.setPanesForViewMode(1, left, centre);
}
