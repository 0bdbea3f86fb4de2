/*
 * Works out where items lie in a grid or list, which of them a rectangle touches and where a drop
 * would land. prepare() has to run before the geometry queries, and again when counts or width
 * change, because it stores the section tops and row tops they read. Sections are stacked
 * downwards from y = 0. pathsInRect() gets a rough item range from the concrete layout and then
 * tests each frame. The index conversions at the start need no layout.
 */
#include "ui/VTLCollectionViewLayout.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

// Each section gets count / sections items. With 10 items in 3 sections that is 3, so index 9
// would fall in section 3, is held to section 2 and becomes item 9 - 6 = 3.
VTLCollectionIndexPath VTLCollectionViewIndexPathForFlatIndex(qint64 index, qint64 count, qint64 sections)
{
    sections = qMax<qint64>(1, sections);
    const qint64 n = count / sections;
    // With fewer items than sections n is 0, and the division below must not be reached.
    if (count <= 0 || n <= 0)
        return {};
    // The remainder stays in the last section.
    const qint64 section = qMin(index / n, sections - 1);
    return {section, index - section * n};
}

qint64 VTLCollectionViewFlatIndexForIndexPath(const VTLCollectionIndexPath& path, qint64 count, qint64 sections)
{
    sections = qMax<qint64>(1, sections);
    if (count <= 0)
        return 0;
    // The reverse of the split above: section 2, item 3 of 10 items in 3 sections gives 3 * 2 + 3
    // = 9. The path itself is not checked.
    return (count / sections) * path.section + path.item;
}

qint64 VTLCollectionViewNumberOfItemsInSection(qint64 section, qint64 count, qint64 sections)
{
    sections = qMax<qint64>(1, sections);
    if (section < 0 || section >= sections || count <= 0)
        return 0;
    const qint64 n = count / sections;
    // 10 items in 3 sections give 3, 3 and 4.
    return section == sections - 1 ? n + count % sections : n;
}

// ---- Layout base

void VTLCollectionViewLayout::prepare(const QVector<qint64>& sectionCounts, double width)
{
    m_counts = sectionCounts;
    m_width = qMax(0.0, width);
    // Must come before the loop: the list's sectionHeight() reads the row tops made here.
    prepareRows(m_counts, m_width);
    m_tops.resize(m_counts.size());
    double top = 0;
    for (int s = 0; s < m_counts.size(); ++s) {
        m_tops[s] = top;
        top += sectionHeight(s, m_counts.at(s));
    }
}

qint64 VTLCollectionViewLayout::numberOfItemsInSection(qint64 section) const
{
    return section >= 0 && section < m_counts.size() ? m_counts.at(int(section)) : 0;
}

QSizeF VTLCollectionViewLayout::contentSize() const
{
    if (m_counts.isEmpty())
        return QSizeF(m_width, 0);
    return QSizeF(m_width, m_tops.last() + sectionHeight(m_counts.size() - 1, m_counts.last()));
}

QRectF VTLCollectionViewLayout::rectForSection(qint64 section) const
{
    if (section < 0 || section >= m_counts.size())
        return QRectF();
    return QRectF(0, m_tops.at(int(section)), m_width, sectionHeight(section, m_counts.at(int(section))));
}

QVector<VTLCollectionIndexPath> VTLCollectionViewLayout::pathsInRect(const QRectF& rect) const
{
    QVector<VTLCollectionIndexPath> paths;
    if (rect.isNull())
        return paths;
    for (int s = 0; s < m_counts.size(); ++s) {
        const QRectF sectionRect = rectForSection(s);
        // Sections that only touch the rectangle's edge are skipped.
        if (sectionRect.bottom() <= rect.top() || sectionRect.top() >= rect.bottom())
            continue;
        qint64 first = 0, last = -1;
        // The range is asked for relative to the section's top, so it can start below zero. It may
        // hold too many items, such as whole grid rows, hence the frame test below.
        itemRangeForVerticalRange(s, m_counts.at(s), rect.top() - sectionRect.top(), rect.bottom() - sectionRect.top(),
                                  &first, &last);
        for (qint64 i = first; i <= last; ++i) {
            if (frameForItem({s, i}).intersects(rect))
                paths.append({s, i});
        }
    }
    return paths;
}

std::optional<VTLCollectionIndexPath> VTLCollectionViewLayout::pathAtPoint(const QPointF& point) const
{
    // An empty rectangle intersects nothing, so the point is given a tiny size. The probe can also
    // reach a neighbour, so contains() decides with the exact point.
    const QRectF probe(point, QSizeF(0.001, 0.001));
    for (const VTLCollectionIndexPath& path : pathsInRect(probe)) {
        if (frameForItem(path).contains(point))
            return path;
    }
    return std::nullopt;
}

std::optional<VTLCollectionIndexPath> VTLCollectionViewLayout::pathNextTo(const VTLCollectionIndexPath&,
                                                                          VTLCollectionViewDirection) const
{
    return std::nullopt;
}

// ---- Grid

qint64 VTLCollectionViewGridLayout::columns() const
{
    if (m_itemSize.width() <= 0)
        return 1;
    // A width of 320 with items 100 wide gives 3. The result is at least 1, even when the view is
    // narrower than an item, so callers may divide by it.
    return qMax<qint64>(1, qint64(std::floor(m_width / m_itemSize.width())));
}

double VTLCollectionViewGridLayout::sectionHeight(qint64, qint64 count) const
{
    // Rounds up, so a partly filled row counts: 7 items in 3 columns give (7 + 2) / 3 = 3 rows.
    const qint64 rows = (count + columns() - 1) / columns();
    return rows * qMax(0.0, m_itemSize.height());
}

void VTLCollectionViewGridLayout::itemRangeForVerticalRange(qint64, qint64 count, double top, double bottom, qint64* first,
                                                            qint64* last) const
{
    const double h = m_itemSize.height();
    // Without a row height the whole section is the range; an empty section gives last = -1, so a
    // loop over it does not run.
    if (h <= 0 || count <= 0) {
        *first = 0;
        *last = count - 1;
        return;
    }
    const qint64 c = columns();
    const qint64 firstRow = qMax<qint64>(0, qint64(std::floor(top / h)));
    // With rows 50 high, 3 columns, 8 items and a range from 60 to 120, rows 1 and 2 match: items
    // 3 to 7, the end being cut off at the count.
    const qint64 lastRow = qint64(std::floor(bottom / h));
    *first = firstRow * c;
    *last = qMin(count - 1, (lastRow + 1) * c - 1);
}

QRectF VTLCollectionViewGridLayout::frameForItem(const VTLCollectionIndexPath& path) const
{
    // Items past the end get a frame too, where the next item would go. Item 7 in 3 columns of 100
    // x 50 items, in a section starting at 200, is at row 2, column 1: (100, 300).
    const qint64 c = columns();
    const qint64 row = path.item >= 0 ? path.item / c : -1;
    const qint64 column = path.item >= 0 ? path.item % c : 0;
    const double top = path.section >= 0 && path.section < m_tops.size() ? m_tops.at(int(path.section)) : 0;
    return QRectF(column * m_itemSize.width(), top + row * m_itemSize.height(), m_itemSize.width(),
                  m_itemSize.height());
}

std::optional<VTLCollectionIndexPath> VTLCollectionViewGridLayout::pathNextTo(const VTLCollectionIndexPath& path,
                                                                              VTLCollectionViewDirection direction) const
{
    const qint64 count = numberOfItemsInSection(path.section);
    if (path.item < 0 || path.item >= count)
        return std::nullopt;
    // Moves by a whole row within the section, and any direction but Down counts as up. With 8
    // items in 3 columns, down from item 4 is 7, while down from item 5 finds nothing.
    const qint64 item = path.item + (direction == VTLCollectionViewDirection::Down ? columns() : -columns());
    if (item < 0 || item >= count)
        return std::nullopt;
    return VTLCollectionIndexPath{path.section, item};
}

// ---- List

void VTLCollectionViewListLayout::prepareRows(const QVector<qint64>& sectionCounts, double width)
{
    m_rowTops.clear();
    // Row tops left empty make the other methods use the uniform row height.
    if (!m_heightProvider)
        return;
    m_rowTops.resize(sectionCounts.size());
    for (int s = 0; s < sectionCounts.size(); ++s) {
        QVector<double>& tops = m_rowTops[s];
        // Holds one entry more than there are rows, the last being the section's height. Heights
        // 20 and 30 with spacing 4 give 0, 24, 54.
        tops.reserve(int(sectionCounts.at(s)) + 1);
        double top = 0;
        for (qint64 i = 0; i < sectionCounts.at(s); ++i) {
            tops << top;
            double h = m_heightProvider({s, i}, width);
            // Keeps a bad height from the provider out of the running sum, whose values the binary
            // searches need in rising order.
            h = std::isfinite(h) ? std::clamp(h, 0.0, 100000.0) : 0.0;
            top += h + (i + 1 < sectionCounts.at(s) ? m_verticalSpacing : 0);
        }
        // Added for an empty section too, so last() always has an entry to return.
        tops << top;
    }
}

double VTLCollectionViewListLayout::sectionHeight(qint64 section, qint64 count) const
{
    if (count <= 0)
        return 0;
    if (section >= 0 && section < m_rowTops.size())
        return m_rowTops.at(int(section)).last();
    return count * m_rowHeight + (count - 1) * m_verticalSpacing;
}

void VTLCollectionViewListLayout::itemRangeForVerticalRange(qint64 section, qint64 count, double top, double bottom,
                                                            qint64* first, qint64* last) const
{
    if (section >= 0 && section < m_rowTops.size() && count > 0) {
        const QVector<double>& tops = m_rowTops.at(int(section));
        // The last row whose top is at or above `top`, to the last row starting before `bottom`.
        const auto firstIt = std::upper_bound(tops.begin(), tops.end() - 1, top);
        // This finds the first row at or past the bottom, so the range can be one row too long;
        // the frame test in pathsInRect() drops that row. Tops 0, 24, 54 and a range from 25 to 50
        // give row 1 alone.
        const auto lastIt = std::lower_bound(tops.begin(), tops.end() - 1, bottom);
        *first = qMax<qint64>(0, qint64(firstIt - tops.begin()) - 1);
        *last = qMin(count - 1, qint64(lastIt - tops.begin()));
        return;
    }
    const double step = m_rowHeight + m_verticalSpacing;
    if (step <= 0 || count <= 0) {
        *first = 0;
        *last = count - 1;
        return;
    }
    *first = qMax<qint64>(0, qint64(std::floor(top / step)));
    *last = qMin(count - 1, qint64(std::floor(bottom / step)));
}

QRectF VTLCollectionViewListLayout::frameForItem(const VTLCollectionIndexPath& path) const
{
    const double top = path.section >= 0 && path.section < m_tops.size() ? m_tops.at(int(path.section)) : 0;
    if (path.section >= 0 && path.section < m_rowTops.size()) {
        const QVector<double>& tops = m_rowTops.at(int(path.section));
        if (path.item >= 0 && path.item + 1 < tops.size()) {
            const double next = tops.at(int(path.item) + 1);
            // The distance to the next top includes the gap, except after the last row. With tops
            // 0, 24, 54 and spacing 4 the heights are 20 and 30.
            const double spacing = path.item + 2 < tops.size() ? m_verticalSpacing : 0;
            return QRectF(0, top + tops.at(int(path.item)), m_width, next - tops.at(int(path.item)) - spacing);
        }
        // Behind the last row: where the next row would start.
        return QRectF(0, top + tops.last() + m_verticalSpacing, m_width, m_rowHeight);
    }
    return QRectF(0, top + path.item * (m_rowHeight + m_verticalSpacing), m_width, m_rowHeight);
}

qint64 VTLCollectionViewListLayout::rowAtOffset(qint64 section, double y) const
{
    if (section >= 0 && section < m_rowTops.size()) {
        const QVector<double>& tops = m_rowTops.at(int(section));
        if (y < 0)
            return -1;
        // A gap belongs to the row above it, and an offset at or past the section's end gives the
        // row count. With tops 0, 24, 54, offset 22 is row 0 and offset 54 is row 2, so callers
        // must check the upper bound.
        return qint64(std::upper_bound(tops.begin(), tops.end() - 1, y) - tops.begin()) - 1
               + (y >= tops.last() ? 1 : 0);
    }
    const double step = m_rowHeight + m_verticalSpacing;
    return step > 0 ? qint64(std::floor(y / step)) : -1;
}

// ---- Drop location

std::optional<VTLCollectionViewDropLocation> VTLCollectionViewDropLocationForPoint(const VTLCollectionViewLayout& layout,
                                                                                  const QPointF& p)
{
    std::optional<VTLCollectionIndexPath> found;
    for (qint64 s = 0; s < layout.numberOfSections() && !found; ++s) {
        const QRectF section = layout.rectForSection(s);
        if (!section.contains(p))
            continue;
        qint64 index = -1;
        // The casts rely on kind() matching the layout's real class.
        if (layout.kind() == VTLCollectionViewLayout::Kind::List) {
            const auto& list = static_cast<const VTLCollectionViewListLayout&>(layout);
            index = list.rowAtOffset(s, p.y() - section.top());
        } else {
            const auto& grid = static_cast<const VTLCollectionViewGridLayout&>(layout);
            const QSizeF size = grid.itemSize();
            if (size.width() > 0 && size.height() > 0) {
                const qint64 columns = grid.columns();
                const qint64 row = qint64(std::floor((p.y() - section.top()) / size.height()));
                // The left edge counts as the first column and the space right of the last column
                // as the last one, so no point yields -1 or the next row's first item.
                const qint64 column =
                    qBound<qint64>(1, qint64(std::ceil((p.x() - section.left()) / size.width())), columns);
                // With 3 columns of 100 x 50 items, the point (250, 60) is in row 1, column 3,
                // counted from 1: 3 * 1 + 3 - 1 = 5.
                index = columns * row + column - 1;
            }
        }
        // Unfilled places in a grid's last row find no item. A point on a grid section's lower
        // edge gives a row past its end, and the loop goes on to the section that starts there.
        if (index >= 0 && index < layout.numberOfItemsInSection(s))
            found = VTLCollectionIndexPath{s, index};
    }
    if (!found)
        return std::nullopt;

    VTLCollectionViewDropLocation location{*found, kVTLCollectionViewDropOn};
    const QRectF r = layout.frameForItem(*found);
    // The edge zones are a tenth of the item's height but at least 3. A list row from 40 to 60 has
    // a margin of 3: below 43 is before it, 43 to 57 is on it, and beyond 57 is before the next
    // row.
    const double margin = qMax(0.1 * r.height(), 3.0);
    const bool grid = layout.kind() == VTLCollectionViewLayout::Kind::Grid;
    // Grid items follow each other sideways, list rows downwards, so the position is compared
    // along that axis.
    const double v = grid ? p.x() : p.y();
    const double low = grid ? r.left() : r.top();
    const double high = grid ? r.right() : r.bottom();
    if (v < low + margin) {
        location.operation = kVTLCollectionViewDropBefore;
    } else if (v <= high - margin) {
        location.operation = kVTLCollectionViewDropOn;
    } else {
        location.operation = kVTLCollectionViewDropBefore;
        // After the last item this equals the section's item count, so it is a place to insert and
        // not an existing item.
        location.path.item += 1;
    }
    return location;
}

QRectF VTLCollectionViewDropMarkerFrame(const QRectF& itemRect)
{
    // Centred on the item's top edge, so for an item at y = 0 the upper half lies above the
    // content.
    return QRectF(0, itemRect.top() - kVTLCollectionViewDropMarkerHeight / 2, itemRect.width(),
                  kVTLCollectionViewDropMarkerHeight);
}
