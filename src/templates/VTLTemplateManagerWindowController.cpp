#include "templates/VTLTemplateManagerWindowController.h"

#include "app/VTLPreferences.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLPasteboard.h"
#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplatePage.h"
#include "templates/VTLTemplateRenderingManager.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>

#include <vector>

namespace {

constexpr int kTemplateIdentifierRole = Qt::UserRole + 1;
constexpr int kPackIdentifierRole = Qt::UserRole + 2;
QPointer<VTLTemplateManagerWindowController> g_sharedWindow;

VTLTemplateSourceListHierarchyItemPtr hierarchyItem(const VTLTemplateSourceListHierarchyItemPtr& item, const QString& identifier)
{
    if (!item || identifier.isEmpty())
        return nullptr;
    if (item->identifier() == identifier)
        return item;
    for (const VTLModelObjectPtr& child : item->children())
        if (auto found = hierarchyItem(std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(child), identifier))
            return found;
    return nullptr;
}

std::shared_ptr<VTLTemplatePage> registeredTemplateWithIdentifier(const QString& identifier)
{
    for (const auto& pack : VTLTemplateManager::sharedManager().templatePacks())
        if (const auto page = pack->templateWithIdentifier(identifier))
            return page;
    return nullptr;
}

} // namespace

// ---- The grid ----

VTLTemplatesCollectionView::VTLTemplatesCollectionView(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("templatesCollectionView"));
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setWordWrap(true);
    double side = VTLPreferencesValueForKey(QStringLiteral("templatesCollectionViewItemSize")).toDouble();
    if (!(side >= 40 && side <= 1000))
        side = 160;
    setIconSize(QSize(int(side), int(side)));
    setGridSize(QSize(int(side) + 24, int(side) + 40));
}

QStringList VTLTemplatesCollectionView::mimeTypes() const
{
    return {kVTLPasteboardPrivateMimePrefix + kVTLPasteboardTemplatesPBoardType};
}

QMimeData* VTLTemplatesCollectionView::mimeData(const QList<QListWidgetItem*> items) const
{
    QList<VTLModelObjectPtr> templates;
    for (const QListWidgetItem* item : items)
        if (const auto page = registeredTemplateWithIdentifier(item->data(kTemplateIdentifierRole).toString()))
            templates << page;
    const VTLPasteboardPtr drag = VTLPasteboard::dragPasteboard();
    VTLModelObjectsPBoardManager().writeModelItems(templates, drag.get(), kVTLPasteboardTemplatesPBoardType);
    return drag->mimeDataForDrag();
}

// ---- The window ----

VTLTemplateManagerWindowController* VTLTemplateManagerWindowController::showSharedWindow()
{
    if (!g_sharedWindow)
        g_sharedWindow = new VTLTemplateManagerWindowController;
    g_sharedWindow->show();
    g_sharedWindow->raise();
    g_sharedWindow->activateWindow();
    return g_sharedWindow;
}

VTLTemplateManagerWindowController* VTLTemplateManagerWindowController::sharedWindowIfMade()
{
    return g_sharedWindow;
}

VTLTemplateManagerWindowController::VTLTemplateManagerWindowController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("templateManagerWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(VTLLocalizedString(QStringLiteral("TemplateManagerWindowTitle"), QStringLiteral("TemplatesLocalizable")));
    m_sourceList = new QTreeWidget;
    m_sourceList->setObjectName(QStringLiteral("templatesSourceList"));
    m_sourceList->setHeaderHidden(true);
    m_sourceList->setRootIsDecorated(true);
    m_grid = new VTLTemplatesCollectionView;
    auto* splitter = new QSplitter;
    splitter->addWidget(m_sourceList);
    splitter->addWidget(m_grid);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 560});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    resize(820, 520);
    connect(m_sourceList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        m_selectedIdentifier = current ? current->data(0, kTemplateIdentifierRole).toString() : QString();
        reloadGrid();
    });
    // Packs and templates come and go from anywhere (and registrations also from the store's queue).
    for (const QString& name : {VTLTemplateManagerDidRegisterTemplatePackNotification, VTLTemplateManagerWillUnregisterTemplatePackNotification,
                                VTLTemplatePackDidAddTemplateNotification, VTLTemplatePackDidRemoveTemplateNotification}) {
        QPointer<VTLTemplateManagerWindowController> self(this);
        m_tokens.push_back(VTLNotificationCenter::defaultCenter().addObserver(name, nullptr, [self](const VTLNotification&) {
            VTLDispatchQueue::main().async([self] {
                if (self)
                    self->scheduleReload();
            });
        }));
    }
    reloadTree();
}

VTLTemplateManagerWindowController::~VTLTemplateManagerWindowController() = default;

void VTLTemplateManagerWindowController::closeEvent(QCloseEvent* event)
{
    VTLTemplateManager::sharedManager().saveTemplatesStateToPersistenceStoreInBackground();
    QWidget::closeEvent(event);
}

void VTLTemplateManagerWindowController::scheduleReload()
{
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_reloadScheduled = false;
        reloadTree();
    });
}

void VTLTemplateManagerWindowController::reloadTree()
{
    const QSignalBlocker blocker(m_sourceList);
    m_sourceList->clear();
    QTreeWidgetItem* selected = nullptr;
    std::function<void(const VTLTemplateSourceListHierarchyItemPtr&, QTreeWidgetItem*)> add =
        [&](const VTLTemplateSourceListHierarchyItemPtr& item, QTreeWidgetItem* parent) {
            for (const VTLModelObjectPtr& child : item->children()) {
                const auto entry = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(child);
                // The header is the list's own title; asset folders belong to the asset grid.
                if (!entry || entry->role() == VTLSourceListHierarchyItem::HeaderRole || entry->representsAssets())
                    continue;
                auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_sourceList);
                row->setText(0, entry->name());
                row->setData(0, kTemplateIdentifierRole, entry->identifier());
                if (entry->identifier() == m_selectedIdentifier)
                    selected = row;
                add(entry, row);
            }
        };
    add(VTLTemplateManager::sharedManager().templateHierarchy(), nullptr);
    m_sourceList->expandAll();
    if (!selected && m_sourceList->topLevelItemCount() > 0)
        selected = m_sourceList->topLevelItem(0);
    if (selected) {
        m_sourceList->setCurrentItem(selected);
        m_selectedIdentifier = selected->data(0, kTemplateIdentifierRole).toString();
    }
    reloadGrid();
}

void VTLTemplateManagerWindowController::reloadGrid()
{
    m_grid->clear();
    const auto item = hierarchyItem(VTLTemplateManager::sharedManager().templateHierarchy(), m_selectedIdentifier);
    if (!item)
        return;
    const QSize side = m_grid->iconSize();
    for (const VTLModelObjectPtr& object : item->representedObjects().value_or(QList<VTLModelObjectPtr>())) {
        const auto page = std::dynamic_pointer_cast<VTLTemplatePage>(object);
        const auto pack = page ? std::dynamic_pointer_cast<VTLTemplatePackDocument>(page->document()) : nullptr;
        if (!pack)
            continue;
        auto* cell = new QListWidgetItem(page->title(), m_grid);
        cell->setData(kTemplateIdentifierRole, page->identifier());
        cell->setData(kPackIdentifierRole, pack->identifier());
        QPixmap placeholder(side);
        placeholder.fill(QColor(235, 235, 235));
        cell->setIcon(QIcon(placeholder));
        // Drawn by the render helper; the picture arrives on the main thread.
        QPointer<VTLTemplatesCollectionView> grid(m_grid);
        const QString identifier = page->identifier();
        pack->templateRenderingManager()->renderDocumentStructureModelObject(page, [grid, identifier, side](const QImage& image, quint64) {
            if (image.isNull())
                return;
            VTLDispatchQueue::main().async([grid, identifier, image, side] {
                if (!grid)
                    return;
                for (int row = 0; row < grid->count(); ++row)
                    if (QListWidgetItem* cell = grid->item(row); cell->data(kTemplateIdentifierRole).toString() == identifier)
                        cell->setIcon(QIcon(QPixmap::fromImage(image.scaled(side, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
            });
        });
    }
}

bool VTLTemplateManagerWindowController::selectHierarchyItemWithIdentifier(const QString& identifier)
{
    const QList<QTreeWidgetItem*> rows = m_sourceList->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
    for (QTreeWidgetItem* row : rows)
        if (row->data(0, kTemplateIdentifierRole).toString() == identifier) {
            m_sourceList->setCurrentItem(row);
            return true;
        }
    return false;
}
