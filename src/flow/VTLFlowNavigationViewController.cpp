/*
 * Builds the pane with the article list above and the structure outline below, divided by a
 * splitter. The constructor makes both controllers and puts their views into the splitter; covers
 * and article elements are read again each time prepareForBeingShown runs. Selection requests from
 * outside go to the article list alone. Covers arrive later through callbacks, which check that
 * the row still shows the same article.
 */
#include "flow/VTLFlowNavigationViewController.h"

#include "flow/VTLFlowContentPane.h"
#include "flow/VTLFlowLayoutStructureViewController.h"
#include "content/VTLContentPageThumbnailRenderer.h"
#include "content/VTLArticle.h"
#include "content/VTLPage.h"
#include "foundation/VTLResources.h"
#include "model/VTLDocument.h"

#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The divider follows the pointer's exact position, rounded to the nearest whole point (the
// platform's handle cuts the fraction off).
class VTLFlowNavigationSplitterHandle : public QSplitterHandle
{
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    // Remembers where inside the handle the pointer took hold, so the divider doesn't jump to the
    // pointer on the first move.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_offset = pick(event->localPos());
        QSplitterHandle::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return QSplitterHandle::mouseMoveEvent(event);
        // The handle moves during the drag, so its own position is added to get a coordinate in
        // the splitter. With the handle at y 200, grabbed at 0.5 and the pointer now at local
        // 11.25, this gives 210.75, and the divider goes to 211.
        const double inParent = pick(event->localPos()) + (orientation() == Qt::Horizontal ? x() : y()) - m_offset;
        moveSplitter(VTLFlowNavigationViewController::constrainSplitPosition(inParent));
    }

private:
    // A horizontal splitter sets its panes side by side, so its divider travels along x; a
    // vertical one travels along y.
    double pick(const QPointF& point) const { return orientation() == Qt::Horizontal ? point.x() : point.y(); }
    double m_offset = 0;
};

class VTLFlowNavigationSplitter : public QSplitter
{
public:
    using QSplitter::QSplitter;

protected:
    // QSplitter calls this for each widget it takes in, which is how the rounding handle gets into
    // the pane.
    QSplitterHandle* createHandle() override { return new VTLFlowNavigationSplitterHandle(orientation(), this); }
};

} // namespace

VTLFlowNavigationViewController::VTLFlowNavigationViewController(const std::shared_ptr<VTLDocument>& document, QObject* parent)
    : QObject(parent),
      m_document(document),
      m_articleList(std::make_unique<VTLFlowArticleList>(document)),
      m_structure(std::make_unique<VTLFlowLayoutStructureViewController>())
{
    m_splitView = new VTLFlowNavigationSplitter(Qt::Vertical);
    m_splitView->setObjectName(QStringLiteral("flowNavigationSplitView"));
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setHandleWidth(1);
    // The selector matches the object name set above, so the two must change together.
    m_splitView->setStyleSheet(QStringLiteral("QSplitter#flowNavigationSplitView::handle { background: rgb(191, 204, 212); }"));
    // The article list under its header, then the outline.
    auto* articles = new QWidget;
    auto* layout = new QVBoxLayout(articles);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QLabel(VTLLocalizedString(QStringLiteral("FlowArticleSelectionHeaderViewLabelText"), QStringLiteral("EditingLocalizable")));
    header->setObjectName(QStringLiteral("flowArticleListHeader"));
    header->setFixedHeight(24);
    header->setStyleSheet(QStringLiteral("QLabel { background: rgb(245, 245, 250); color: rgb(94, 105, 135); font-weight: bold; "
                                         "font-size: 11px; padding: 0 14px; border-bottom: 1px solid rgb(191, 204, 212); }"));
    layout->addWidget(header);
    layout->addWidget(m_articleList->view(), 1);
    m_splitView->addWidget(articles);
    m_splitView->addWidget(m_structure->view());
    // The list keeps its height while the window grows.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    // showCovers derives the size of the requested pictures from this icon size.
    if (auto* list = qobject_cast<QListWidget*>(m_articleList->view()))
        list->setIconSize(QSize(30, 40));
    // The covers are asked for when the pane shows, not while the window shows layout mode.
}

VTLFlowNavigationViewController::~VTLFlowNavigationViewController()
{
    // Both controllers go before the splitter that parents their views, so neither is left holding
    // a view deleted under it.
    m_structure.reset();
    m_articleList.reset();
    delete m_splitView.data();
}

QWidget* VTLFlowNavigationViewController::view() const
{
    return m_splitView.data();
}

QSplitter* VTLFlowNavigationViewController::splitView() const
{
    return m_splitView.data();
}

void VTLFlowNavigationViewController::showCovers()
{
    auto* list = qobject_cast<QListWidget*>(m_articleList->view());
    VTLContentPageThumbnailRenderer* thumbnails = VTLContentPageThumbnailRendererForDocument(m_document.lock());
    if (!list || !thumbnails)
        return;
    const QList<std::shared_ptr<VTLArticle>> articles = m_articleList->articles();
    // Twice the icon size in device pixels: 30 by 40 on a screen with ratio 2 asks for 120 by 160.
    const QVariantMap options{{kVTLThumbnailRenderingManagerOptionRenderingSizeKey, QSizeF(list->iconSize()) * list->devicePixelRatioF() * 2}};
    for (int row = 0; row < articles.size() && row < list->count(); ++row) {
        const auto page = articles[row]->firstPage();
        if (!page)
            continue;
        // The row may have gone or show another article when the picture comes.
        QPointer<QListWidget> shown(list);
        QPointer<VTLFlowNavigationViewController> self(this);
        // Held weakly so that a pending request doesn't keep the article alive.
        const std::weak_ptr<VTLArticle> article = articles[row];
        // Requests for one page are rendered once; each page has its own.
        thumbnails->fetchThumbnailForObject(page, page->identifier(), options, 0.25, QStringLiteral("articleCoverView.") + page->identifier(),
                                            [shown, self, article, row](const QImage& image) {
                                                // value(row) gives a null pointer when the list has
                                                // become shorter, instead of reading past its end.
                                                if (!shown || !self || image.isNull() || self->m_articleList->articles().value(row) != article.lock())
                                                    return;
                                                if (QListWidgetItem* item = shown->item(row))
                                                    item->setIcon(QIcon(QPixmap::fromImage(image)));
                                            });
    }
}

void VTLFlowNavigationViewController::prepareForBeingShown()
{
    // The reload comes first because showCovers pairs articles with list items by row number.
    m_articleList->reload();
    showCovers();
    m_structure->reloadArticleData();
}

void VTLFlowNavigationViewController::ensureSelectedObjectRepresentsModel(const VTLModelObjectPtr& model)
{
    m_articleList->selectArticleForModel(model);
}

void VTLFlowNavigationViewController::selectDocumentStructureModels(const QList<VTLModelObjectPtr>& models)
{
    // Only the first model counts; an empty list leaves the selection as it is.
    if (!models.isEmpty())
        m_articleList->selectArticleForModel(models.first());
}

int VTLFlowNavigationViewController::constrainSplitPosition(double proposed)
{
    // lround takes halves away from zero, so 210.5 becomes 211. Its result for NaN or infinity is
    // unspecified, hence the 0. Limits set by the panes' sizes are applied later, by moveSplitter.
    return std::isfinite(proposed) ? int(std::lround(proposed)) : 0;
}
