// The structure source list's rows and page thumbnails.
//
// Thumbnails live in one dictionary that only the main thread touches: renderer answers and
// pictures read from the disk cache on a worker are handed to the main thread before they are
// stored. The renderer renders one page per collation identifier, so every page gets its own
// (the list's identifier followed by the page's). Each rendering loads a page in a web view on
// the main thread, which holds up any frame due meanwhile: renderings run one at a time, each
// after the list has been still for a moment, and only for pages whose rows have shown (those in
// view first); rows paint pictures scaled once, not at every scroll step.
#include "app/VTLDocumentStructureSourceList.h"

#include "assets/VTLPageThumbnailRendering.h"
#include "content/VTLArticle.h"
#include "content/VTLContentPageThumbnailRenderer.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLThreading.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLModelManager.h"
#include "model/VTLPersistenceManager.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kSourceListThumbInset = 3;

// Paints ressort and article rows (icon and title) and page rows (number and thumbnail), and edits
// the titles of ressorts and articles.
class VTLMagazineSourceListRowDelegate : public QStyledItemDelegate
{
public:
    VTLMagazineSourceListRowDelegate(VTLMagazineSourceListViewController* controller, QObject* parent)
        : QStyledItemDelegate(parent), m_controller(controller)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const VTLTreeNode* node = m_controller->treeController()->nodeForIndex(index);
        const auto page = std::dynamic_pointer_cast<VTLPage>(node ? node->representedObject() : nullptr);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // The selection background of the row.
        opt.text.clear();
        opt.icon = QIcon();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QColor textColor = option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
        painter->save();
        painter->setPen(textColor);
        if (page) {
            const QRect rect = option.rect;
            const QString number = QString::number(node->indexInParent() + 1);
            const QRect numberRect(rect.left(), rect.top(), 24, rect.height());
            painter->drawText(numberRect, Qt::AlignRight | Qt::AlignVCenter, number);
            const QImage thumb = m_controller->thumbForIdentifier(page->identifier());
            const QRect available(numberRect.right() + 6, rect.top() + kSourceListThumbInset,
                                  std::max(1, rect.right() - numberRect.right() - 6 - kSourceListThumbInset),
                                  std::max(1, rect.height() - 2 * kSourceListThumbInset));
            QSizeF size = thumb.isNull() ? QSizeF(page->thumbSizeWithConstraints(QSizeF(0, m_controller->listPageHeight())))
                                         : QSizeF(thumb.size());
            if (size.width() > 0 && size.height() > 0) {
                size.scale(QSizeF(available.size()), Qt::KeepAspectRatio);
                const QRect target(QPoint(available.left(), available.top() + qRound((available.height() - size.height()) / 2)),
                                   QSize(std::max(1, qRound(size.width())), std::max(1, qRound(size.height()))));
                // A soft shadow under the page.
                painter->fillRect(target.translated(0, 1), QColor(64, 64, 64, 140));
                const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
                const QPixmap scaled = m_controller->scaledThumbForIdentifier(page->identifier(), target.size() * ratio);
                if (scaled.isNull())
                    painter->fillRect(target, Qt::white);
                else
                    painter->drawPixmap(target, scaled);
                // A thin edge: an empty (white) page stays visible on the list's light ground.
                painter->setPen(QColor(0, 0, 0, 72));
                painter->setBrush(Qt::NoBrush);
                painter->drawRect(target.adjusted(0, 0, -1, -1));
            }
        } else if (node && node->representedObject()) {
            const auto structure = std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(node->representedObject());
            const bool ressort = node->representedObject()->isKindOf(VTLRessort::staticClass());
            // The style makes its icons anew on each call: they are taken once.
            QIcon& icon = ressort ? m_ressortIcon : m_articleIcon;
            if (icon.isNull())
                icon = style->standardIcon(ressort ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
            const QRect rect = option.rect;
            const QRect iconRect(rect.left() + 2, rect.top() + (rect.height() - 16) / 2, 16, 16);
            icon.paint(painter, iconRect);
            const QRect textRect = rect.adjusted(22, 0, -2, 0);
            const QString title = structure ? structure->title() : QString();
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                              option.fontMetrics.elidedText(title, Qt::ElideRight, textRect.width()));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const VTLTreeNode* node = m_controller->treeController()->nodeForIndex(index);
        return QSize(option.rect.width() > 0 ? option.rect.width() : 100, m_controller->heightOfRowForNode(node));
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const VTLTreeNode* node = m_controller->treeController()->nodeForIndex(index);
        const auto structure = std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(node ? node->representedObject() : nullptr);
        if (auto* line = qobject_cast<QLineEdit*>(editor); line && structure)
            line->setText(structure->title());
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        const VTLTreeNode* node = m_controller->treeController()->nodeForIndex(index);
        if (!m_controller->shouldEditNode(node))
            return;
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            m_controller->renameObject(node->representedObject(), line->text());
    }

private:
    VTLMagazineSourceListViewController* m_controller;
    mutable QIcon m_ressortIcon;
    mutable QIcon m_articleIcon;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Rows

int VTLMagazineSourceListViewController::heightOfRowForNode(const VTLTreeNode* node) const
{
    const bool page = node && node->representedObject() && node->representedObject()->isKindOf(VTLPage::staticClass());
    return page ? int(m_listPageHeight) : kRowHeight;
}

bool VTLMagazineSourceListViewController::shouldEditNode(const VTLTreeNode* node) const
{
    const VTLModelObjectPtr object = node ? node->representedObject() : nullptr;
    return object && (object->isKindOf(VTLRessort::staticClass()) || object->isKindOf(VTLArticle::staticClass()));
}

void VTLMagazineSourceListViewController::renameObject(const VTLModelObjectPtr& object, const QString& title)
{
    const auto structure = std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(object);
    if (!structure || structure->title() == title)
        return;
    // The list's own project, never whichever stream is current (another project may be in front).
    const auto document = std::dynamic_pointer_cast<VTLDocument>(structure->document());
    const auto stream = document ? std::dynamic_pointer_cast<VTLChangeStream>(document->undoManagerPtr()) : nullptr;
    const bool recording = stream && stream->shouldRegisterUndo();
    if (recording) {
        const QString labelKey = QStringLiteral("inspectorUndoKVO_%1").arg(kVTLDocumentStructureModelTitleKey);
        stream->beginDefaultActionWithLabel(VTLLocalizedString(labelKey, QStringLiteral("UndoLocalizable")));
        structure->beginRecordingValueChangesIntoChangeStream(stream);
    }
    structure->setTitle(title);
    if (recording)
        structure->finishRecordingValueChangesIntoChangeStream();
}

void VTLMagazineSourceListViewController::observeTitlesOfDocument(const std::shared_ptr<VTLDocument>& document)
{
    m_titleObserver.reset();
    VTLNotificationCenter* center = document ? document->notificationCenter() : nullptr;
    if (!center)
        return;
    std::weak_ptr<char> alive = m_alive;
    m_titleObserver = center->addObserver(VTLModelObjectDidChangeValueForKeyPathNotification, nullptr,
                                          [this, alive](const VTLNotification& n) {
        if (alive.expired() || !n.object
            || n.userInfo.value(VTLModelObjectDidChangeValueForKeyPathNotificationKeyPathKey).toString()
                   != kVTLDocumentStructureModelTitleKey)
            return;
        const auto* model = static_cast<const VTLModelObject*>(n.object);
        // Rows are found and redrawn on the main thread; the object may be gone by then.
        const std::weak_ptr<VTLKeyValueObject> weakModel = const_cast<VTLModelObject*>(model)->weak_from_this();
        VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible([this, alive, weakModel] {
            const auto object = std::dynamic_pointer_cast<VTLModelObject>(weakModel.lock());
            if (alive.expired() || !object || !m_outlineView)
                return;
            if (VTLTreeNode* node = m_treeController->firstNodeForRepresentedObject(object.get()))
                m_outlineView->update(m_treeController->indexForNode(node));
        });
    });
}

QImage VTLMagazineSourceListViewController::blankThumbnailForPage(const VTLPage& page) const
{
    const QSizeF size = page.thumbSizeWithConstraints(QSizeF(0, m_listPageHeight));
    return page.defaultThumbnailForSize(size * 2);
}

void VTLMagazineSourceListViewController::reloadOutlineViewForRepresentedObject(const VTLModelObjectPtr& model)
{
    if (!model || !m_outlineView)
        return;
    if (VTLTreeNode* node = m_treeController->firstNodeForRepresentedObject(model.get())) {
        const QModelIndex index = m_treeController->indexForNode(node);
        m_outlineView->update(index);
        // A subarticle added on the page shows as the page's child.
        if (node->childCount() != std::dynamic_pointer_cast<VTLTreeModelObject>(model)->children().size())
            updateAfterPageTypeChange();
    }
}

void VTLMagazineSourceListViewController::updateAfterPageTypeChange()
{
    const QStringList expanded = expandedRowIdentifiers();
    const QSet<QString> wanted(expanded.begin(), expanded.end());
    m_treeController->rearrangeObjects();
    m_treeController->arrangedObjects()->performOnNodesWithRecursion(true, [&](VTLTreeNode* node) {
        if (node->representedObject() && wanted.contains(node->representedObject()->identifier()))
            m_outlineView->setItemExpanded(node, true);
    });
    // New pages of the other type get their blank pictures and thumbnails as they show.
    m_outlineView->viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Thumbnails

QImage VTLMagazineSourceListViewController::thumbForIdentifier(const QString& identifier) const
{
    Q_ASSERT(QThread::currentThread() == thread());
    const auto found = m_thumbs.constFind(identifier);
    if (found != m_thumbs.constEnd())
        return *found;
    // A page seen for the first time: its blank picture at once, its thumbnail once the list is
    // still (not from inside painting: rendering takes holds on the page's elements).
    auto* self = const_cast<VTLMagazineSourceListViewController*>(this);
    const auto document = m_document.lock();
    const auto page = document && document->modelManager() ? document->modelManager()->objectWithIdentifier<VTLPage>(identifier) : nullptr;
    if (!page)
        return {};
    const QImage blank = blankThumbnailForPage(*page);
    self->m_thumbs.insert(identifier, blank);
    self->m_blankThumbs.insert(identifier);
    self->m_wantedThumbs.insert(identifier);
    self->scheduleThumbnailWork();
    return blank;
}

QPixmap VTLMagazineSourceListViewController::scaledThumbForIdentifier(const QString& identifier, const QSize& size) const
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (size.isEmpty() || m_blankThumbs.contains(identifier))
        return {};
    if (const auto cached = m_scaledThumbs.constFind(identifier); cached != m_scaledThumbs.constEnd() && cached->size() == size)
        return *cached;
    const QImage image = m_thumbs.value(identifier);
    if (image.isNull())
        return {};
    const QPixmap scaled = QPixmap::fromImage(image.size() == size ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_scaledThumbs.insert(identifier, scaled);
    return scaled;
}

void VTLMagazineSourceListViewController::setThumb(const QImage& image, const QString& identifier)
{
    if (QThread::currentThread() != thread()) {
        QPointer<VTLMagazineSourceListViewController> self(this);
        VTLThreadingDispatchBlockOnMainThread([self, image, identifier] {
            if (self)
                self->setThumb(image, identifier);
        }, false);
        return;
    }
    if (image.isNull())
        m_thumbs.remove(identifier);
    else
        m_thumbs.insert(identifier, image);
    m_scaledThumbs.remove(identifier);
    m_blankThumbs.remove(identifier);
    m_wantedThumbs.remove(identifier);
    if (!m_outlineView)
        return;
    if (VTLTreeNode* node = m_treeController->firstNodeForRepresentedObjectIdentifier(identifier))
        m_outlineView->update(m_treeController->indexForNode(node));
}

void VTLMagazineSourceListViewController::startThumbnailsForAllPages()
{
    const auto document = m_document.lock();
    const auto root = std::dynamic_pointer_cast<VTLTreeModelObject>(document ? document->selectedStructureRoot() : nullptr);
    if (!root)
        return;
    QList<std::shared_ptr<VTLPage>> pages;
    const QSizeF constraints(0, m_listPageHeight);
    if (const auto all = root->descendants())
        for (const VTLModelObjectPtr& object : *all)
            if (auto page = std::dynamic_pointer_cast<VTLPage>(object)) {
                const QSizeF size = page->thumbSizeWithConstraints(constraints);
                if (size.width() > 0 && size.height() > 0)
                    pages << page;
            }
    readCachedThumbnails(pages);
}

void VTLMagazineSourceListViewController::readCachedThumbnails(const QList<std::shared_ptr<VTLPage>>& pages)
{
    const auto document = m_document.lock();
    const auto manager = VTLPageThumbnailRenderingManagerForDocument(document);
    if (pages.isEmpty() || !manager)
        return;
    // Each page's picture as the page manager keeps it (in memory, else in its disk cache), read
    // and decoded off the main thread; nothing is rendered for it here. A few pages to a block, in
    // the list's order: the blocks read in parallel, and each shows its pictures as soon as they
    // are read, the first rows first, instead of every row waiting for the last picture.
    constexpr int kPagesPerBlock = 8;
    QPointer<VTLMagazineSourceListViewController> self(this);
    const quint64 generation = m_bindGeneration;
    for (int first = 0; first < pages.size(); first += kPagesPerBlock) {
        // Identifiers read here, on the main thread; pages held weakly (one removed meanwhile shows nothing).
        QList<std::pair<std::weak_ptr<VTLPage>, QString>> block;
        for (int i = first; i < std::min<int>(first + kPagesPerBlock, pages.size()); ++i)
            block.append({pages[i], pages[i]->identifier()});
        VTLManagedDispatchQueue::globalQueue().enqueueBlock([self, generation, block, manager](VTLManagedDispatchQueue&) {
            QList<std::tuple<std::weak_ptr<VTLPage>, QString, QImage>> found;
            for (const auto& [weak, identifier] : block)
                if (const QImage image = manager->storedImageForIdentifier(identifier); !image.isNull())
                    found.append({weak, identifier, image});
            if (found.isEmpty())
                return;
            VTLThreadingDispatchBlockOnMainThread([self, generation, found] {
                if (!self || self->m_bindGeneration != generation)
                    return;
                // The others are rendered when their rows show.
                for (const auto& [weak, identifier, image] : found)
                    if (!weak.expired())
                        self->setThumb(image, identifier);
            }, false);
        });
    }
}

void VTLMagazineSourceListViewController::cascadeThumbnailUpdatesForPage(const VTLModelObjectPtr& model, bool forceRendering)
{
    if (!model)
        return;
    QPointer<VTLMagazineSourceListViewController> self(this);
    std::weak_ptr<VTLModelObject> weakModel = model;
    // After the thumbnail: the page holding this one's subarticle shows it, so it is rendered too.
    auto continuation = [self, weakModel, forceRendering] {
        const auto model = weakModel.lock();
        if (!self || !model)
            return;
        const auto page = std::dynamic_pointer_cast<VTLPage>(model);
        if (page) {
            int& count = self->m_cascadeCounts[page->identifier()];
            if (--count > 0)
                return;
            self->m_cascadeCounts.remove(page->identifier());
        }
        const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(model);
        const auto holder = tree ? tree->firstParentOfClass(VTLPage::staticClass()) : nullptr;
        if (holder)
            self->cascadeThumbnailUpdatesForPage(holder, forceRendering);
    };
    if (const auto page = std::dynamic_pointer_cast<VTLPage>(model)) {
        ++m_cascadeCounts[page->identifier()];
        // The page's elements stay loaded until its thumbnail has been made.
        page->acquireContentElementsManager();
        std::weak_ptr<VTLPage> weakPage = page;
        auto release = [weakPage, continuation] {
            if (const auto held = weakPage.lock())
                held->unrefContentElementsManager();
            continuation();
        };
        page->scheduleBlockOnFinishedPreparationOfWebkitContent([self, weakPage, forceRendering, release] {
            const auto held = weakPage.lock();
            if (!self || !held) {
                release();
                return;
            }
            self->updateThumbnailForModel(held, forceRendering, release);
        });
        return;
    }
    updateThumbnailForModel(model, forceRendering, continuation);
}

void VTLMagazineSourceListViewController::updateThumbnailForModel(const VTLModelObjectPtr& model, bool forceRendering,
                                                                 std::function<void()> finish)
{
    if (!model) {
        if (finish)
            finish();
        return;
    }
    // A page already waiting is rendered once for both requests.
    if (m_queuedThumbs.contains(model->identifier())) {
        for (ThumbRequest& request : m_thumbQueue)
            if (const auto queued = request.model.lock(); queued && queued->identifier() == model->identifier()) {
                request.force = request.force || forceRendering;
                auto first = std::move(request.finish);
                request.finish = [first, finish] {
                    if (first)
                        first();
                    if (finish)
                        finish();
                };
                return;
            }
    }
    m_queuedThumbs.insert(model->identifier());
    m_thumbQueue.push_back({model, forceRendering, std::move(finish)});
    scheduleThumbnailWork();
}

void VTLMagazineSourceListViewController::scheduleThumbnailWork()
{
    if (m_thumbIdleTimer)
        m_thumbIdleTimer->start();
}

void VTLMagazineSourceListViewController::continueThumbnailWork()
{
    // The answer of the rendering in flight schedules the next.
    if (m_thumbRequestsInFlight >= kMaximumThumbnailRequestsInFlight)
        return;
    if (!m_thumbQueue.empty()) {
        pumpThumbnailQueue();
        return;
    }
    // Pages scrolled past keep waiting until their rows show again.
    if (const auto page = firstWantedPageInView()) {
        m_wantedThumbs.remove(page->identifier());
        cascadeThumbnailUpdatesForPage(page, false);
        // A page already prepared is rendered without a second wait.
        if (!m_thumbQueue.empty())
            pumpThumbnailQueue();
    }
}

bool VTLMagazineSourceListViewController::thumbnailWorkPending() const
{
    return m_thumbRequestsInFlight > 0 || !m_thumbQueue.empty() || !m_cascadeCounts.isEmpty() || firstWantedPageInView();
}

std::shared_ptr<VTLPage> VTLMagazineSourceListViewController::firstWantedPageInView() const
{
    if (m_wantedThumbs.isEmpty() || !m_outlineView || !m_outlineView->isVisible())
        return nullptr;
    const QRect shown = m_outlineView->viewport()->rect();
    for (QModelIndex index = m_outlineView->indexAt(shown.topLeft()); index.isValid(); index = m_outlineView->indexBelow(index)) {
        const QRect row = m_outlineView->visualRect(index);
        if (row.top() > shown.bottom())
            break;
        const VTLTreeNode* node = m_treeController->nodeForIndex(index);
        const VTLModelObjectPtr object = node ? node->representedObject() : nullptr;
        if (object && m_wantedThumbs.contains(object->identifier()))
            if (auto page = std::dynamic_pointer_cast<VTLPage>(object))
                return page;
    }
    return nullptr;
}

void VTLMagazineSourceListViewController::pumpThumbnailQueue()
{
    const auto document = m_document.lock();
    while (m_thumbRequestsInFlight < kMaximumThumbnailRequestsInFlight && !m_thumbQueue.empty()) {
        ThumbRequest request = std::move(m_thumbQueue.front());
        m_thumbQueue.erase(m_thumbQueue.begin());
        const VTLModelObjectPtr model = request.model.lock();
        if (model)
            m_queuedThumbs.remove(model->identifier());
        const auto page = std::dynamic_pointer_cast<VTLPage>(model);
        VTLContentPageThumbnailRenderer* renderer = page && document ? VTLContentPageThumbnailRendererForDocument(document) : nullptr;
        if (!renderer) {
            if (request.finish)
                request.finish();
            continue;
        }
        ++m_thumbRequestsInFlight;
        m_requestedThumbs << model->identifier();
        QPointer<VTLMagazineSourceListViewController> self(this);
        const QString identifier = model->identifier();
        const quint64 generation = m_bindGeneration;
        auto finish = std::move(request.finish);
        // The renderer answers on the main thread; an answer from elsewhere is carried there.
        auto answered = [self, identifier, generation, finish](const QImage& image) {
            VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible([self, identifier, generation, finish, image] {
                if (self) {
                    --self->m_thumbRequestsInFlight;
                    if (self->m_bindGeneration == generation && !image.isNull())
                        self->setThumb(image, identifier);
                }
                if (finish)
                    finish();
                if (self)
                    self->scheduleThumbnailWork();
            });
        };
        const QVariantMap options{{kVTLThumbnailRenderingManagerOptionForceRenderingKey, request.force},
                                  {kVTLThumbnailRenderingManagerOptionRenderingSizeKey,
                                   QSizeF(blankThumbnailForPage(*page).size())}};
        // Bursts of element changes are collated into one rendering; a page's first picture, asked
        // for once the list is still, is rendered at once (later it could land in a scroll).
        renderer->fetchThumbnailForObject(model, identifier, options, request.force ? 0.5 : 0.0,
                                          kVTLMagazineSourceListThumbCollationIdentifier + QLatin1Char('-') + identifier, answered);
    }
}

void VTLMagazineSourceListViewController::handlePageElementAddedOrRemoved(const VTLModelObjectPtr& owner, const QVariant& document)
{
    if (!isOwnDocument(document) || !std::dynamic_pointer_cast<VTLPage>(owner))
        return;
    cascadeThumbnailUpdatesForPage(owner, true);
}

// The delegate is made with the controller's view.
void VTLMagazineSourceListInstallRowDelegate(VTLMagazineSourceListViewController* controller);
void VTLMagazineSourceListInstallRowDelegate(VTLMagazineSourceListViewController* controller)
{
    controller->outlineView()->setItemDelegate(new VTLMagazineSourceListRowDelegate(controller, controller->outlineView()));
}
