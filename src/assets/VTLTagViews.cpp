/*
 * Draws tags as swatches and names, and collects how many elements of each tag an export should
 * write. In the export accessory the table model is what the user edits, while m_items is what
 * callers read. An itemChanged handler carries each edited count from the first to the second.
 * Callers that need a count still being typed must call finishEditing() before they read the
 * counts.
 */
#include "assets/VTLTagViews.h"

#include "ui/VTLRoundColorView.h"

#include <QHeaderView>
#include <QPainter>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

VTLTagsBottomBarView::VTLTagsBottomBarView(QWidget* parent) : VTLTransparentBlurringBackgroundView(parent)
{
    setObjectName(QStringLiteral("tagsBottomBar"));
}

// Each run creates a new separator, so this is to run once per bar. The base set-up comes first.
void VTLTagsBottomBarView::setup()
{
    VTLTransparentBlurringBackgroundView::setup();
    m_separator = new QWidget(this);
    m_separator->setObjectName(QStringLiteral("tagsBottomBarSeparator"));
    // A plain QWidget paints its palette's Window colour only with this on; without it the line
    // would not show.
    m_separator->setAutoFillBackground(true);
    QPalette palette = m_separator->palette();
    palette.setColor(QPalette::Window, separatorColor());
    m_separator->setPalette(palette);
    m_separator->setGeometry(0, 0, width(), 1);
}

void VTLTagsBottomBarView::resizeEvent(QResizeEvent* event)
{
    VTLTransparentBlurringBackgroundView::resizeEvent(event);
    // A resize may arrive before setup() has made the separator.
    if (m_separator)
        m_separator->setGeometry(0, 0, width(), 1);
}

QPixmap VTLTagSwatchPixmap(const QColor& color)
{
    QPixmap swatch(14, 14);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color.isValid() ? color : QColor(Qt::lightGray));
    painter.setPen(QColor(0, 0, 0, 60));
    // The circle spans 1 to 13 of the 14 pixels; the one-pixel margin leaves room for the half of
    // the outline that falls outside it.
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    return swatch;
}

QVariant VTLTagsListModelBase::data(const QModelIndex& index, int role) const
{
    const VTLAssetTagPtr tag = tagAt(index.row());
    if (!tag)
        return {};
    // The display text is also what the filter of the tag menu matches against.
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
        return tag->name();
    if (role == Qt::DecorationRole)
        return VTLTagSwatchPixmap(tag->color());
    return {};
}

namespace {

constexpr int kCountColumn = 1;

// The count is typed in a spin box over the cell, bounded as the file is.
class VTLTagsExportCountDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* count = new QSpinBox(parent);
        count->setObjectName(QStringLiteral("tagsExportCount"));
        count->setFrame(false);
        // The same bounds are applied again when the value reaches m_items, since the model itself
        // accepts other numbers.
        count->setRange(0, kVTLTagsExportMaximumCount);
        return count;
    }
};

} // namespace

VTLTagsIDMLExportSaveAccessoryViewController::VTLTagsIDMLExportSaveAccessoryViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tagsExportAccessory"));
    m_model = new QStandardItemModel(0, 2, this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("tagsExportCounts"));
    m_view->setModel(m_model);
    // The view does not take ownership of a column delegate; giving it the view as parent is what
    // frees it.
    m_view->setItemDelegateForColumn(kCountColumn, new VTLTagsExportCountDelegate(m_view));
    m_view->horizontalHeader()->hide();
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(38);
    m_view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_view->horizontalHeader()->setSectionResizeMode(kCountColumn, QHeaderView::Fixed);
    m_view->horizontalHeader()->resizeSection(kCountColumn, 70);
    m_view->setShowGrid(false);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    // Any trigger, a single click included, opens the editor. The names are made non-editable, so
    // only counts react.
    m_view->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Room for three rows: 38 * 3 + 10 = 124.
    m_view->setMinimumHeight(38 * 3 + 10);
    // The one path from an edited cell to m_items. The value is bounded while still an int, before
    // the unsigned cast: -5 becomes 0 and 1500 becomes 999. Row n of the model must stay item n of
    // the list.
    connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (item->column() == kCountColumn && item->row() < m_items.size())
            m_items[item->row()].count = quint64(qBound(0, item->data(Qt::EditRole).toInt(), kVTLTagsExportMaximumCount));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

void VTLTagsIDMLExportSaveAccessoryViewController::setTagCollection(const VTLAssetTagCollectionPtr& collection)
{
    m_collection = collection;
    m_items.clear();
    m_model->setRowCount(0);
    if (!collection)
        return;
    const QList<VTLAssetTagPtr> tags = collection->tags();
    // The rows are made before signals are blocked, so the view learns of them.
    m_model->setRowCount(tags.size());
    // Filling the cells would otherwise emit itemChanged for each one and run the handler above
    // while m_items is still growing.
    const QSignalBlocker quiet(m_model);
    for (int row = 0; row < tags.size(); ++row) {
        const VTLAssetTagPtr& tag = tags.at(row);
        m_items.append({tag->name(), tag->color(), tag->identifier(), 1});
        // Names are plain text in a standard item: never read as markup.
        auto* name = new QStandardItem(tag->name());
        name->setIcon(VTLTagSwatchPixmap(tag->color()));
        name->setEditable(false);
        auto* count = new QStandardItem;
        count->setData(1, Qt::EditRole);
        m_model->setItem(row, 0, name);
        m_model->setItem(row, kCountColumn, count);
    }
}

QList<VTLTagsIDMLExportSaveAccessoryViewController::Item> VTLTagsIDMLExportSaveAccessoryViewController::itemsArray() const
{
    return m_items;
}

void VTLTagsIDMLExportSaveAccessoryViewController::finishEditing()
{
    // A count still being typed counts as given.
    const QModelIndex current = m_view->currentIndex();
    // indexWidget() also returns an open editor. Without a current cell, or with no spin box open
    // on it, there is nothing to commit.
    if (auto* count = qobject_cast<QSpinBox*>(current.isValid() ? m_view->indexWidget(current) : nullptr)) {
        // Takes the typed text into the spin box's value first; setModelData then writes that
        // value to the model, and itemChanged brings it to m_items.
        count->interpretText();
        m_view->itemDelegateForColumn(kCountColumn)->setModelData(count, m_model, current);
    }
}

quint64 VTLTagsIDMLExportSaveAccessoryViewController::countForTagWithIdentifier(const QString& identifier) const
{
    if (identifier.isEmpty())
        return 0;
    for (const Item& item : m_items)
        if (item.identifier == identifier)
            return item.count;
    return 0;
}

QHash<QString, quint64> VTLTagsIDMLExportSaveAccessoryViewController::countDictionary() const
{
    // One pass: the first row of an identifier gives its count, as countForTagWithIdentifier does.
    QHash<QString, quint64> byIdentifier;
    for (const Item& item : m_items)
        if (!item.identifier.isEmpty() && !byIdentifier.contains(item.identifier))
            byIdentifier.insert(item.identifier, item.count);
    QHash<QString, quint64> counts;
    // The keys come from the collection, the counts from the rows; a tag that joined the
    // collection after the rows were built gets 0.
    if (m_collection)
        for (const VTLAssetTagPtr& tag : m_collection->tags())
            counts.insert(tag->identifier(), byIdentifier.value(tag->identifier(), 0));
    return counts;
}
