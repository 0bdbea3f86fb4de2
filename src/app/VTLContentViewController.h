// VTLContentViewController: the centre pane of the main window in layout mode. It hosts the page
// editor: the host view (VTLWebkitWYSIWYGEditingView) as the document view of a centred clip view
// that casts a shadow under the page, inside a ruler scroll view with two pixel rulers whose
// presses go to the page editor (guides are dragged out of them), driven by one page editor
// controller the pane makes. The rulers follow the project's "documentShowRulers": sliding while
// the pane is in a window, at once while it is not (flow mode).
//
// Showing a structure model loads its page (the model itself, or the first page below it), makes
// it the project's active page with its inspector binding, and holds one claim on the page's
// elements while it is shown. A large page file is read and parsed on a worker first (the page
// shown before stays meanwhile); a request made before it is read supersedes it, and it is never
// shown. Content operations that end with a page change are finished
// unsuccessfully before the new page loads. The finish block of a request always runs: once the
// page has loaded, at once when the page is shown already or when the editor is emptied.
//
// The active page of each project is its document's "activePage" (VTLDocumentActivePage reads
// it): the page shown in the project's layout pane. Main thread only.
#pragma once

#include "app/VTLMainWindowPanes.h"
#include "editor/VTLRulerAnimatingScrollView.h"
#include "editor/VTLRulerView.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "editor/VTLWebkitWYSIWYGEditingView.h"
#include "platform/VTLKeyValue.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLClipViews.h"

#include <QObject>
#include <QPointer>
#include <memory>

class VTLDocument;
class VTLMagazineDocumentMetadata;
class VTLPage;
class VTLPageEditorController;

// The page shown in the project's layout pane; nullptr when none.
std::shared_ptr<VTLPage> VTLDocumentActivePage(const VTLDocument* document);
void VTLDocumentSetActivePage(const std::shared_ptr<VTLDocument>& document, const std::shared_ptr<VTLPage>& page);
// The page shown for a structure model: the model itself when it is a page, else the first page
// below it (depth first); nullptr when there is none.
std::shared_ptr<VTLPage> VTLContentPageForStructureModel(const VTLModelObjectPtr& model);

class VTLContentViewController : public QObject,
                                 public VTLContentEditingController,
                                 public VTLWebkitWYSIWYGEditingViewDelegate
{
    Q_OBJECT
public:
    explicit VTLContentViewController(QObject* parent = nullptr);
    ~VTLContentViewController() override;

    // The project whose pages the pane shows (held weakly).
    void setDocument(const std::shared_ptr<VTLDocument>& document);
    std::shared_ptr<VTLDocument> document() const { return m_document.lock(); }

    VTLPageEditorController* contentEditorViewController() const { return m_editor.get(); }
    VTLWebkitWYSIWYGEditingView* editingView() const { return m_editingView.data(); }
    VTLShadowedClipView* clipView() const { return m_clipView.data(); }
    VTLRulerAnimatingScrollView* scrollView() const { return m_scrollView.data(); }
    VTLRulerView* horizontalRuler() const { return m_horizontalRuler.data(); }
    VTLRulerView* verticalRuler() const { return m_verticalRuler.data(); }
    // The settings whose rulers switch the pane follows (those of the project last shown).
    std::shared_ptr<VTLMagazineDocumentMetadata> documentMetadata() const { return m_documentMetadata.lock(); }
    // Whether a page load is under way whose finish block has not run yet.
    bool hasPendingFinishBlock() const { return bool(m_updateEditorFinishBlock); }

    // VTLContentEditingController
    QWidget* paneView() const override;
    void prepareEditorForBeingHidden() override;
    void prepareEditorForBeingShown() override;
    VTLModelObjectPtr selectedDocumentStructureModelForCurrentState() const override { return nullptr; }
    bool updateEditorForContentObject(const VTLModelObjectPtr& model, FinishBlock finish) override;

    // VTLWebkitWYSIWYGEditingViewDelegate
    void vtlWebkitWYSIWYGEditingViewDidFinishLoadingHTMLContentFromProvider(VTLWebkitWYSIWYGEditingView* view,
                                                                            VTLWebkitContentProvider* provider) override;

private:
    void runFinishBlock();
    // Loads and shows the page (nullptr empties the editor); YES while its web content loads.
    bool showPage(const std::shared_ptr<VTLPage>& page);
    void updateForDocument(const std::shared_ptr<VTLDocument>& document);
    void applyRulersVisibilityFromMetadata(const std::shared_ptr<VTLMagazineDocumentMetadata>& metadata);
    void documentShowRulersDidChange(bool visible);
    // Faces registered after the page was laid out: the page is loaded again in them.
    void fontSetDidChange();

    std::weak_ptr<VTLDocument> m_document;
    QPointer<VTLRulerAnimatingScrollView> m_scrollView;
    QPointer<VTLShadowedClipView> m_clipView;
    QPointer<VTLRulerView> m_horizontalRuler;
    QPointer<VTLRulerView> m_verticalRuler;
    std::weak_ptr<VTLMagazineDocumentMetadata> m_documentMetadata;
    VTLKeyValueObservation m_showRulersObservation;
    QPointer<VTLWebkitWYSIWYGEditingView> m_editingView;
    std::unique_ptr<VTLPageEditorController> m_editor;
    // The page whose elements the pane holds a claim on (the one shown or loading).
    std::shared_ptr<VTLPage> m_claimedPage;
    FinishBlock m_updateEditorFinishBlock;
    // Requests counted, so that a page file read ahead for a superseded one is dropped.
    quint64 m_pageRequest = 0;
    bool m_readingAhead = false;
    VTLObserverToken m_fontSetToken;
};
