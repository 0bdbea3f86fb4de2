// The geometry of the collection view, free of widgets so that it can be tested without a display:
// the mapping between flat content indexes and (section, item) paths, the grid and list layouts,
// the drop location of a point and the drop marker's frame.
//
// Coordinates are the document's: y grows downwards from the top of the first section; the
// document is as wide as the view. Sections are stacked; the grid fills each row from the left
// with items of exactly the item size and no gaps (so the drop computation, which ignores gaps,
// is exact), the list has one full-width row per item with a vertical spacing between rows.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVector>
#include <functional>
#include <optional>

struct VTLCollectionIndexPath
{
    qint64 section = 0;
    qint64 item = 0;
    bool operator==(const VTLCollectionIndexPath& o) const { return section == o.section && item == o.item; }
    bool operator!=(const VTLCollectionIndexPath& o) const { return !(*this == o); }
    bool operator<(const VTLCollectionIndexPath& o) const
    {
        return section < o.section || (section == o.section && item < o.item);
    }
};

// ---- Flat indexes. With n = count / sections: flat i is (i / n, i mod n), and the last section
// also holds the remainder; with empty content every index maps to (0, 0) and every path to 0.
// A path behind the end maps to n x s + j (not wrapped), so "after the last item" is the count.
VTLCollectionIndexPath VTLCollectionViewIndexPathForFlatIndex(qint64 index, qint64 count, qint64 sections);
qint64 VTLCollectionViewFlatIndexForIndexPath(const VTLCollectionIndexPath& path, qint64 count, qint64 sections);
qint64 VTLCollectionViewNumberOfItemsInSection(qint64 section, qint64 count, qint64 sections);

// Directions a grid can answer the neighbour for.
enum class VTLCollectionViewDirection { Up = 2, Down = 3 };

// Where a drop would land: before the item (the path may then be one behind the last item) or
// on it.
enum VTLCollectionViewDropOperation : int { kVTLCollectionViewDropOn = 0, kVTLCollectionViewDropBefore = 1 };

class VTLCollectionViewLayout
{
public:
    enum class Kind { Grid, List };
    virtual ~VTLCollectionViewLayout() = default;
    virtual Kind kind() const = 0;

    // Lays the items out for a document of this width; counts holds each section's item count.
    void prepare(const QVector<qint64>& sectionCounts, double width);
    qint64 numberOfSections() const { return m_counts.size(); }
    qint64 numberOfItemsInSection(qint64 section) const;
    double width() const { return m_width; }
    QSizeF contentSize() const;

    QRectF rectForSection(qint64 section) const;
    // The frame of a path; paths behind a section's last item are placed where they would be.
    virtual QRectF frameForItem(const VTLCollectionIndexPath& path) const = 0;
    // Every existing path whose frame intersects the rectangle, in section and item order.
    QVector<VTLCollectionIndexPath> pathsInRect(const QRectF& rect) const;
    // The existing path whose frame holds the point.
    std::optional<VTLCollectionIndexPath> pathAtPoint(const QPointF& point) const;
    // The neighbour up or down; none outside the grid or at an edge.
    virtual std::optional<VTLCollectionIndexPath> pathNextTo(const VTLCollectionIndexPath& path,
                                                             VTLCollectionViewDirection direction) const;

protected:
    virtual double sectionHeight(qint64 section, qint64 count) const = 0;
    // First and last item (inclusive) of a section that may meet the vertical range [top, bottom)
    // measured from the section's top.
    virtual void itemRangeForVerticalRange(qint64 section, qint64 count, double top, double bottom, qint64* first,
                                           qint64* last) const = 0;
    // Called first by prepare(), with the new counts and width.
    virtual void prepareRows(const QVector<qint64>& sectionCounts, double width)
    {
        Q_UNUSED(sectionCounts)
        Q_UNUSED(width)
    }

    QVector<qint64> m_counts;
    QVector<double> m_tops;
    double m_width = 0;
};

class VTLCollectionViewGridLayout : public VTLCollectionViewLayout
{
public:
    Kind kind() const override { return Kind::Grid; }
    QSizeF itemSize() const { return m_itemSize; }
    void setItemSize(const QSizeF& size) { m_itemSize = size; }
    // Whole items per row, at least one.
    qint64 columns() const;
    QRectF frameForItem(const VTLCollectionIndexPath& path) const override;
    std::optional<VTLCollectionIndexPath> pathNextTo(const VTLCollectionIndexPath& path,
                                                     VTLCollectionViewDirection direction) const override;

protected:
    double sectionHeight(qint64 section, qint64 count) const override;
    void itemRangeForVerticalRange(qint64 section, qint64 count, double top, double bottom, qint64* first,
                                   qint64* last) const override;

private:
    QSizeF m_itemSize{240, 240};
};

class VTLCollectionViewListLayout : public VTLCollectionViewLayout
{
public:
    Kind kind() const override { return Kind::List; }
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height) { m_rowHeight = height; }
    double verticalSpacing() const { return m_verticalSpacing; }
    void setVerticalSpacing(double spacing) { m_verticalSpacing = spacing; }
    // Rows of their own heights (asked at every prepare; negative or non-finite answers count as
    // 0, answers are capped at 100,000 points); none: every row is rowHeight high.
    using RowHeightProvider = std::function<double(const VTLCollectionIndexPath& path, double width)>;
    void setRowHeightProvider(RowHeightProvider provider) { m_heightProvider = std::move(provider); }
    QRectF frameForItem(const VTLCollectionIndexPath& path) const override;
    // The row at `y` below the section's top (a row owns the spacing under it); may be past the
    // last row or negative.
    qint64 rowAtOffset(qint64 section, double y) const;

protected:
    double sectionHeight(qint64 section, qint64 count) const override;
    void itemRangeForVerticalRange(qint64 section, qint64 count, double top, double bottom, qint64* first,
                                   qint64* last) const override;
    void prepareRows(const QVector<qint64>& sectionCounts, double width) override;

private:
    double m_rowHeight = 240;
    double m_verticalSpacing = 0;
    RowHeightProvider m_heightProvider;
    // With a provider: per section, the top of each row and, last, the section's height.
    QVector<QVector<double>> m_rowTops;
};

struct VTLCollectionViewDropLocation
{
    VTLCollectionIndexPath path;
    VTLCollectionViewDropOperation operation = kVTLCollectionViewDropOn;
};

// The drop location of a document point: the first section holding the point gives a row (and in
// the grid a column); an item there gives the path, whose margins (a tenth of the item's height,
// at least 3 points; horizontal in the grid, vertical in the list) mean "before it" or "before
// the next one", its middle "on it". None over empty space.
std::optional<VTLCollectionViewDropLocation> VTLCollectionViewDropLocationForPoint(const VTLCollectionViewLayout& layout,
                                                                                  const QPointF& point);

// The insertion marker: 10 points high, centred on the top edge of the item rectangle, from x 0.
QRectF VTLCollectionViewDropMarkerFrame(const QRectF& itemRect);
inline constexpr double kVTLCollectionViewDropMarkerHeight = 10.0;
