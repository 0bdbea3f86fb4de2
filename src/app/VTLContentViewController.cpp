#include "app/VTLContentViewController.h"

#include "content/VTLPage.h"
#include "editor/VTLRulerAnimatingScrollView.h"
#include "graphics/VTLFontManager.h"
#include "editor/VTLRulerView.h"
#include "model/VTLDocument.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentMetadata.h"
#include "operations/VTLContentOperationStore.h"
#include "pageeditor/VTLPageEditorController.h"
#include "pageeditor/VTLPageEditorServices.h"
#include "ui/VTLClipViews.h"
#include "web/VTLEditingWebView.h"

#include <QScrollBar>

#include <vector>

namespace {

VTLPageEditorInspectorManager* contentPaneInspectorOf(const std::shared_ptr<VTLDocument>& document,
                                                      std::shared_ptr<VTLKeyValueObject>& holder)
{
    holder = document ? VTLPageEditorInspectorManagerForDocument(document) : nullptr;
    return dynamic_cast<VTLPageEditorInspectorManager*>(holder.get());
}

} // namespace

std::shared_ptr<VTLPage> VTLDocumentActivePage(const VTLDocument* document)
{
    return document ? std::dynamic_pointer_cast<VTLPage>(document->activePage()) : nullptr;
}

void VTLDocumentSetActivePage(const std::shared_ptr<VTLDocument>& document, const std::shared_ptr<VTLPage>& page)
{
    if (document)
        document->setActivePage(page);
}

std::shared_ptr<VTLPage> VTLContentPageForStructureModel(const VTLModelObjectPtr& model)
{
    if (auto page = std::dynamic_pointer_cast<VTLPage>(model))
        return page;
    if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(model))
        return std::dynamic_pointer_cast<VTLPage>(tree->firstChildOfClass(VTLPage::staticClass()));
    return nullptr;
}

VTLContentViewController::VTLContentViewController(QObject* parent)
    : QObject(parent), m_editor(std::make_unique<VTLPageEditorController>())
{
    m_scrollView = new VTLRulerAnimatingScrollView();
    m_scrollView->setObjectName(QStringLiteral("contentScrollView"));
    m_clipView = new VTLShadowedClipView();
    m_clipView->setObjectName(QStringLiteral("contentClipView"));
    m_clipView->setClipShadowVisible(false);
    m_clipView->setAutomaticallyHandlesScrollElasticity(true);
    m_scrollView->setContentView(m_clipView);
    // A wheel notch (three lines) moves the page about 40 points, as it did before the rulers came.
    constexpr int kContentPaneLineScrollPoints = 13;
    m_scrollView->horizontalScrollBar()->setSingleStep(kContentPaneLineScrollPoints);
    m_scrollView->verticalScrollBar()->setSingleStep(kContentPaneLineScrollPoints);
    m_editingView = new VTLWebkitWYSIWYGEditingView(QRect(0, 0, 10, 10));
    m_editingView->setObjectName(QStringLiteral("pageEditingView"));
    m_scrollView->setDocumentView(m_editingView);
    // Pixel rulers measured from the page's top-left corner; presses on them reach the page editor.
    m_horizontalRuler = new VTLRulerView(VTLRulerView::Horizontal);
    m_verticalRuler = new VTLRulerView(VTLRulerView::Vertical);
    m_horizontalRuler->setObjectName(QStringLiteral("horizontalRuler"));
    m_verticalRuler->setObjectName(QStringLiteral("verticalRuler"));
    for (VTLRulerView* ruler : {m_horizontalRuler.data(), m_verticalRuler.data()})
        ruler->setClientView(m_editingView);
    m_scrollView->setHorizontalRulerView(m_horizontalRuler);
    m_scrollView->setVerticalRulerView(m_verticalRuler);
    m_editingView->setWebkitViewController(m_editor.get());
    m_editingView->setRulerViewDelegate(m_editor.get());
    m_editingView->setVTLDelegate(this);
    m_scrollView->setAnimatesRulers(false);
    m_scrollView->setRulersVisible(true);
    m_scrollView->setAnimatesRulers(true);
    // A project's imported faces are registered a moment after it opens, once its page is laid out
    // in fallback faces (lines broken mid-word): the page is laid out again when they arrive.
    m_fontSetToken = VTLNotificationCenter::defaultCenter().addObserver(kVTLFontSetChangedNotification, nullptr,
                                                                        [this](const VTLNotification&) { fontSetDidChange(); });
}

VTLContentViewController::~VTLContentViewController()
{
    m_showRulersObservation.reset();
    if (m_editingView)
        m_editingView->clearVTLDelegate();
    // The views go with the window or here when they never joined one; the controller outlives them.
    delete m_scrollView.data();
    m_editor.reset();
    if (m_claimedPage)
        m_claimedPage->unrefContentElementsManager();
}

void VTLContentViewController::setDocument(const std::shared_ptr<VTLDocument>& document)
{
    m_document = document;
}

QWidget* VTLContentViewController::paneView() const
{
    return m_scrollView.data();
}

void VTLContentViewController::prepareEditorForBeingHidden()
{
    m_editor->deselectEverythingBeforeChangingContent();
}

void VTLContentViewController::prepareEditorForBeingShown()
{
    if (const auto metadata = m_documentMetadata.lock())
        applyRulersVisibilityFromMetadata(metadata);
}

void VTLContentViewController::updateForDocument(const std::shared_ptr<VTLDocument>& document)
{
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(document);
    if (!project)
        return;
    const std::shared_ptr<VTLMagazineDocumentMetadata> metadata = project->metadata();
    if (!metadata)
        return;
    applyRulersVisibilityFromMetadata(metadata);
    if (metadata == m_documentMetadata.lock())
        return;
    m_showRulersObservation.reset();
    m_documentMetadata = metadata;
    QPointer<VTLContentViewController> self(this);
    m_showRulersObservation = metadata->observe(kVTLInspectorDocumentShowRulersKey, [self](const VTLKeyValueChange& change) {
        if (self)
            self->documentShowRulersDidChange(change.newValue.toBool());
    });
}

void VTLContentViewController::applyRulersVisibilityFromMetadata(const std::shared_ptr<VTLMagazineDocumentMetadata>& metadata)
{
    if (!m_scrollView || !metadata)
        return;
    const bool animates = m_scrollView->animatesRulers();
    m_scrollView->setAnimatesRulers(false);
    m_scrollView->setRulersVisible(metadata->documentShowRulers());
    m_scrollView->setAnimatesRulers(animates);
}

void VTLContentViewController::documentShowRulersDidChange(bool visible)
{
    if (!m_scrollView)
        return;
    // Only a pane on screen slides its rulers; one set aside (flow mode) changes at once.
    if (m_scrollView->parentWidget() && m_scrollView->isVisible()) {
        m_scrollView->setRulersVisible(visible);
        return;
    }
    const bool animates = m_scrollView->animatesRulers();
    m_scrollView->setAnimatesRulers(false);
    m_scrollView->setRulersVisible(visible);
    m_scrollView->setAnimatesRulers(animates);
}

bool VTLContentViewController::updateEditorForContentObject(const VTLModelObjectPtr& model, FinishBlock finish)
{
    const std::shared_ptr<VTLPage> page = VTLContentPageForStructureModel(model);
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    const std::shared_ptr<VTLPage> previous = VTLDocumentActivePage(document.get());
    // Any request supersedes one whose page file is still being read: that page is never shown.
    const quint64 request = ++m_pageRequest;
    if (m_readingAhead) {
        m_readingAhead = false;
        m_updateEditorFinishBlock = nullptr;
    }
    if (page == previous) {
        // Nothing to load: a caller waiting for the page must still hear that it is shown.
        if (finish)
            finish(this);
        return false;
    }
    m_updateEditorFinishBlock = std::move(finish);
    // A large page file is read and parsed off the main thread; the page shown meanwhile stays.
    QPointer<VTLContentViewController> self(this);
    const std::weak_ptr<VTLPage> weakPage = page;
    if (page && page->readContentElementsAhead([self, weakPage, request] {
            const auto readPage = weakPage.lock();
            if (!self || !readPage || request != self->m_pageRequest)
                return false;
            self->m_readingAhead = false;
            self->showPage(readPage);
            return true;
        })) {
        m_readingAhead = true;
        return true;
    }
    return showPage(page);
}

bool VTLContentViewController::showPage(const std::shared_ptr<VTLPage>& page)
{
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    const std::shared_ptr<VTLPage> previous = VTLDocumentActivePage(document.get());
    if (page)
        page->acquireContentElementsManager();

    if (const auto store = VTLContentOperationStore::operationStoreForDocument(document))
        for (const VTLContentOperation::Ptr& operation : store->activeOperations())
            if (operation->finishesAutomaticallyWhenChangingEditorContentObject())
                m_editor->finishContentOperation(operation, nullptr, false);
    m_editor->deselectEverythingBeforeChangingContent();
    m_editingView->loadHTMLContentFromProvider(page.get());
    updateForDocument(document);
    m_clipView->setClipShadowVisible(page != nullptr);

    VTLDocumentSetActivePage(document, page);
    std::shared_ptr<VTLKeyValueObject> inspectorHolder;
    if (VTLPageEditorInspectorManager* inspector = contentPaneInspectorOf(document, inspectorHolder)) {
        if (previous)
            inspector->unbindModelFromCurrentDocument(previous);
        if (page)
            inspector->bindModelToInspector(page);
    }
    const std::shared_ptr<VTLPage> released = std::exchange(m_claimedPage, page);
    if (released)
        released->unrefContentElementsManager();
    if (!page) {
        // An emptied editor loads nothing: the request is complete now.
        runFinishBlock();
        return false;
    }
    return true;
}

void VTLContentViewController::fontSetDidChange()
{
    // A page still being read is laid out when it comes; one being edited keeps its editing.
    if (!m_claimedPage || m_readingAhead)
        return;
    if (const auto store = VTLContentOperationStore::operationStoreForDocument(m_document.lock()))
        if (!store->activeOperations().empty())
            return;
    showPage(m_claimedPage);
}

void VTLContentViewController::vtlWebkitWYSIWYGEditingViewDidFinishLoadingHTMLContentFromProvider(
    VTLWebkitWYSIWYGEditingView* view, VTLWebkitContentProvider* provider)
{
    if (view != m_editingView || !provider)
        return;
    // The web view and the host take the page's size; the clip view centres it, top edge first.
    // Page sizes come from the project: bounded like the host view bounds them.
    constexpr double kContentPaneLargestPageExtent = 20000;
    const QSize size(int(qBound(1.0, double(float(provider->width())), kContentPaneLargestPageExtent)),
                     int(qBound(1.0, double(float(provider->height())), kContentPaneLargestPageExtent)));
    if (VTLEditingWebView* webView = view->webView())
        webView->setGeometry(QRect(QPoint(0, 0), size));
    view->resize(size);
    m_clipView->scrollToPoint(QPointF(0, 0));
    runFinishBlock();
}

void VTLContentViewController::runFinishBlock()
{
    if (FinishBlock finish = std::exchange(m_updateEditorFinishBlock, nullptr))
        finish(this);
}
