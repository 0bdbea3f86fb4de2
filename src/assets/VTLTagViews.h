// Small views around the application-wide tags: the bottom bar of the tags window and the
// accessory of the tags XML export, which lists every tag with the number of elements to write.
#pragma once

#include "assets/VTLAssetTagCollection.h"
#include "ui/VTLContainerViews.h"

#include <QAbstractListModel>
#include <QWidget>

class QStandardItemModel;
class QTableView;

// The 14-point round swatch of a tag's colour in lists (light gray for a tag without colour).
QPixmap VTLTagSwatchPixmap(const QColor& color);

// Tags as rows of a list: the name as plain display text, the colour a swatch. The rows are a
// list taken once (per change, in the tags window): views ask for rows many times per paint, and
// 10,000 tags are allowed.
class VTLTagsListModelBase : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    VTLAssetTagPtr tagAt(int row) const { return row >= 0 && row < m_tags.size() ? m_tags.at(row) : nullptr; }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_tags.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

protected:
    QList<VTLAssetTagPtr> m_tags;
};

// The translucent bar at the bottom of the tags window, with a one-point light gray line along its
// top edge.
class VTLTagsBottomBarView : public VTLTransparentBlurringBackgroundView
{
    Q_OBJECT
public:
    explicit VTLTagsBottomBarView(QWidget* parent = nullptr);
    static QColor separatorColor() { return QColor::fromRgbF(0.8, 0.8, 0.8); }

protected:
    void setup() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_separator = nullptr;
};

// The list of the tags XML export's save dialog: one row per tag (swatch, name as plain text,
// count 0 to kVTLTagsExportMaximumCount, initially 1). The rows are a model in a table view, so
// 10,000 tags cost no more widgets than five; a count is edited in a spin box opened on it
// (named "tagsExportCount").
class VTLTagsIDMLExportSaveAccessoryViewController : public QWidget
{
    Q_OBJECT
public:
    explicit VTLTagsIDMLExportSaveAccessoryViewController(QWidget* parent = nullptr);

    struct Item
    {
        QString name;
        QColor color;
        QString identifier;
        quint64 count = 1;
    };

    VTLAssetTagCollectionPtr tagCollection() const { return m_collection; }
    void setTagCollection(const VTLAssetTagCollectionPtr& collection);  // rebuilds the rows
    QList<Item> itemsArray() const;
    QTableView* countsView() const { return m_view; }
    // Commits a count being typed.
    void finishEditing();
    // 0 for an identifier without row (which leaves that tag out of the file).
    quint64 countForTagWithIdentifier(const QString& identifier) const;
    // The count dictionary of the collection's tags, for xmlDataForInDesignWithCountDictionary.
    QHash<QString, quint64> countDictionary() const;

private:
    QTableView* m_view = nullptr;
    QStandardItemModel* m_model = nullptr;
    QList<Item> m_items;
    VTLAssetTagCollectionPtr m_collection;
};

// Bounds what one tag may ask of the XML (each count is one element).
constexpr int kVTLTagsExportMaximumCount = 999;
