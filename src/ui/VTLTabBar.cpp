/*
 * Manages a list of all items and a list of the displayed ones, and does layout, painting and
 * mouse handling for the second. Every index is a place in m_displayedItems, so code that inserts
 * or removes a tab must also move m_selectedIndex. A press stores m_pressedIndex, and the release
 * turns it into a selection through setSelectedIndex, which emits the signal. m_savedSelectedIndex
 * trails the selection: painting and releasing the mouse both write it, so that a set of tabs
 * shown later can take it up again.
 */
#include "ui/VTLTabBar.h"

#include "foundation/VTLGeometry.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QToolTip>

#include <algorithm>

VTLIWorkTabBarItem::VTLIWorkTabBarItem(const QString& identifier_, const QString& label_, const QString& tooltip_,
                                       const QIcon& image_, QWidget* view_)
    : identifier(identifier_)
    , label(label_)
    , tooltip(tooltip_)
    , image(image_)
    , view(view_)
{
}

std::shared_ptr<VTLIWorkTabBarItem> VTLIWorkTabBarItem::itemWithIdentifier(const QString& identifier,
                                                                           const QString& label,
                                                                           const QString& tooltip,
                                                                           const QIcon& image, QWidget* view)
{
    return std::make_shared<VTLIWorkTabBarItem>(identifier, label, tooltip, image, view);
}

namespace {

// The clamp the bar uses everywhere: unsigned, so -1 (none) is larger than every index.
qint64 vtlTabBarUnsignedMin(qint64 index, qint64 bound)
{
    // With bound 2, index 1 stays 1, while 7 and -1 both give 2. With bound -1, which is what an
    // empty bar yields, -1 stays -1.
    return quint64(index) < quint64(bound) ? index : bound;
}

} // namespace

VTLIWorkTabBar::VTLIWorkTabBar(QWidget* parent)
    : QWidget(parent)
{
    m_allItems.reserve(10);
    m_displayedItems.reserve(10);
    setMouseTracking(false);
    // A virtual call made in a constructor reaches this class's version, so a subclass that
    // overrides the hook has to call it from its own constructor.
    setupDefaultConfiguration();
}

VTLIWorkTabBar::~VTLIWorkTabBar() = default;

void VTLIWorkTabBar::setupDefaultConfiguration()
{
    const QPalette pal = QApplication::palette();
    gridColor = QColor::fromRgbF(0.53, 0.53, 0.53);
    backgroundColor = pal.color(QPalette::Window);
    QColor selectedControl = pal.color(QPalette::Highlight);
    selectedControl.setAlphaF(0.55);
    imageSelectedBackgroundColor = selectedControl;
    imagePressedBackgroundColor = QColor::fromRgbF(0, 0, 0, 0.07);
    selectedTabColor = QColor(67, 153, 250);
    selectedTabTopLineColor = QColor(100, 176, 230);
    selectedTabBottomLineColor = QColor(35, 116, 190);
    selectedTabSideLinesGradientStartColor = QColor(60, 120, 160);
    selectedTabSideLinesGradientEndColor = QColor(20, 90, 160);
    pressedTabColor = QColor(237, 237, 237);
    disabledTabColor = QColor(247, 247, 247);
    textColor = QColor(Qt::darkGray);
    selectedTextColor = QColor(Qt::white);
    disabledTextColor = pal.color(QPalette::Disabled, QPalette::WindowText);
    pressedTextColor = QColor(Qt::darkGray);
    textShadow = pressedTextShadow = disabledTextShadow = VTLTabBarTextShadow();
    selectedTextShadow = VTLTabBarTextShadow{QColor::fromRgbF(0, 0, 0, 0.45), QPointF(0, 1), 0};
    font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(12);
}

void VTLIWorkTabBar::addItem(const VTLIWorkTabBarItemPtr& item)
{
    if (!item)
        return;
    // Compares pointers, not identifiers. Two items may share an identifier, and
    // itemWithIdentifier then finds the one added first.
    if (std::find(m_allItems.begin(), m_allItems.end(), item) == m_allItems.end())
        m_allItems.push_back(item);
    updateTooltips();
}

QStringList VTLIWorkTabBar::displayedItemIdentifiers() const
{
    QStringList ids;
    for (const auto& item : m_displayedItems)
        ids << item->identifier;
    return ids;
}

VTLIWorkTabBarItemPtr VTLIWorkTabBar::itemAtIndex(qint64 index) const
{
    if (index < 0 || index >= qint64(m_displayedItems.size()))
        return nullptr;
    return m_displayedItems[size_t(index)];
}

VTLIWorkTabBarItemPtr VTLIWorkTabBar::visibleItemWithIdentifier(const QString& identifier) const
{
    const qint64 index = displayedIndexOf(identifier);
    return index < 0 ? nullptr : m_displayedItems[size_t(index)];
}

VTLIWorkTabBarItemPtr VTLIWorkTabBar::itemWithIdentifier(const QString& identifier) const
{
    for (const auto& item : m_allItems) {
        if (item->identifier == identifier)
            return item;
    }
    return nullptr;
}

qint64 VTLIWorkTabBar::displayedIndexOf(const QString& identifier) const
{
    for (size_t i = 0; i < m_displayedItems.size(); ++i) {
        if (m_displayedItems[i]->identifier == identifier)
            return qint64(i);
    }
    return -1;
}

void VTLIWorkTabBar::removeItemView(const VTLIWorkTabBarItemPtr& item)
{
    // The view is a QPointer, so it reads null once the widget has been deleted. Without a parent
    // the view is hidden, and no parent widget deletes it any more.
    if (item->view)
        item->view->setParent(nullptr);
}

void VTLIWorkTabBar::showOnlyItemsWithIdentifiers(const QStringList& identifiers, qint64 selectedIndex)
{
    // Three passes: append what is missing, drop what is not named, then sort. Displayed a, b, c
    // with identifiers c, d, a becomes a, b, c, d, then a, c, d, and finally c, d, a. Identifiers
    // without an item are skipped, and one named twice adds a single tab.
    for (const QString& identifier : identifiers) {
        const VTLIWorkTabBarItemPtr item = itemWithIdentifier(identifier);
        if (item && std::find(m_displayedItems.begin(), m_displayedItems.end(), item) == m_displayedItems.end())
            m_displayedItems.push_back(item);
    }
    for (auto it = m_displayedItems.begin(); it != m_displayedItems.end();) {
        if (!identifiers.contains((*it)->identifier)) {
            removeItemView(*it);
            // erase returns the iterator to the following item, so only the other branch advances.
            it = m_displayedItems.erase(it);
        } else {
            ++it;
        }
    }
    std::stable_sort(m_displayedItems.begin(), m_displayedItems.end(),
                     [&identifiers](const VTLIWorkTabBarItemPtr& a, const VTLIWorkTabBarItemPtr& b) {
                         // The pass above left only named items, so indexOf finds each one and -1
                         // never enters the comparison.
                         return identifiers.indexOf(a->identifier) < identifiers.indexOf(b->identifier);
                     });
    const qint64 count = qint64(m_displayedItems.size());
    // With three tabs, an index of 7 or -1 selects tab 2. With no tabs the index is stored as
    // given: selectedItem returns null meanwhile, and the bool overload can still pass the index
    // on when tabs come back.
    setSelectedIndex(count == 0 ? selectedIndex : vtlTabBarUnsignedMin(selectedIndex, count - 1));
    updateTooltips();
    update();
}

// A plain int as second argument fits this overload and the qint64 one equally well and does not
// compile, so callers must pass a real bool or a qint64.
void VTLIWorkTabBar::showOnlyItemsWithIdentifiers(const QStringList& identifiers, bool saveSelectedIndex)
{
    // Must come before the call below, which overwrites m_selectedIndex.
    if (saveSelectedIndex)
        m_savedSelectedIndex = m_selectedIndex;
    showOnlyItemsWithIdentifiers(identifiers, m_selectedIndex);
}

void VTLIWorkTabBar::showOnlyItemsWithSavedSelectedIndexWithIdentifiers(const QStringList& identifiers)
{
    showOnlyItemsWithIdentifiers(identifiers, m_savedSelectedIndex);
}

void VTLIWorkTabBar::hideItemWithIdentifier(const QString& identifier)
{
    qint64 position = displayedIndexOf(identifier);
    const bool found = position >= 0;
    // An unknown identifier is treated as a tab just past the end, so a valid selection is not
    // shifted.
    if (!found)
        position = qint64(m_displayedItems.size());
    // Positions here still refer to the list before the removal. With tabs a, b, c and c selected,
    // hiding a moves the index from 2 to 1, which is c's new place. Hiding the selected b moves it
    // from 1 to 0, so a takes over. The member is written directly, so this method does not emit
    // selectedIndexChanged.
    if (quint64(m_selectedIndex) >= quint64(position))
        m_selectedIndex = qint64(quint64(m_selectedIndex) - 1);
    if (found) {
        removeItemView(m_displayedItems[size_t(position)]);
        m_displayedItems.erase(m_displayedItems.begin() + position);
    }
    // Unsigned: a selection that fell below 0 lands on the last tab; none left keeps -1.
    m_selectedIndex = vtlTabBarUnsignedMin(m_selectedIndex, qint64(m_displayedItems.size()) - 1);
    if (found) {
        update();
        updateTooltips();
    }
}

void VTLIWorkTabBar::unhideAllItems()
{
    for (size_t k = 0; k < m_allItems.size(); ++k) {
        const VTLIWorkTabBarItemPtr& item = m_allItems[k];
        if (std::find(m_displayedItems.begin(), m_displayedItems.end(), item) != m_displayedItems.end())
            continue;
        // Aims for the item's place in m_allItems, limited to the end of the displayed list. With
        // all items a, b, c and only c displayed and selected, a goes in at 0 and b at 1, while
        // the selection moves from 0 to 1 to 2 and so stays on c.
        const size_t position = std::min(k, m_displayedItems.size());
        m_displayedItems.insert(m_displayedItems.begin() + qint64(position), item);
        // An index of -1 also passes this test and wraps to 0 at the first insertion. Later
        // insertions land at 1 or beyond, so a bar without a selection ends up with its first tab
        // selected. No signal is emitted here.
        if (quint64(m_selectedIndex) >= quint64(position))
            m_selectedIndex = qint64(quint64(m_selectedIndex) + 1);
        m_selectedIndex = vtlTabBarUnsignedMin(m_selectedIndex, qint64(m_displayedItems.size()) - 1);
    }
    updateTooltips();
    update();
}

void VTLIWorkTabBar::setSelectedIndex(qint64 index)
{
    m_selectedIndex = index;
    update();
    // Emitted even when the index has not changed. Callers that want silence in that case compare
    // first, as selectItemWithIdentifier and mouseReleaseEvent do; selectItem does not.
    emit selectedIndexChanged(index);
}

VTLIWorkTabBarItemPtr VTLIWorkTabBar::selectedItem() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= qint64(m_displayedItems.size()))
        return nullptr;
    return m_displayedItems[size_t(m_selectedIndex)];
}

bool VTLIWorkTabBar::selectItem(const VTLIWorkTabBarItemPtr& item)
{
    const auto it = std::find(m_displayedItems.begin(), m_displayedItems.end(), item);
    if (!item || it == m_displayedItems.end())
        return false;
    setSelectedIndex(qint64(it - m_displayedItems.begin()));
    return true;
}

bool VTLIWorkTabBar::selectItemWithIdentifier(const QString& identifier)
{
    const qint64 index = displayedIndexOf(identifier);
    if (index < 0)
        return false;
    if (index != m_selectedIndex)
        setSelectedIndex(index);
    return true;
}

QRectF VTLIWorkTabBar::frameRectForCellAtIndex(qint64 index) const
{
    const qint64 count = qint64(m_displayedItems.size());
    if (count == 0)
        return QRectF();
    // All tabs share the width evenly: in a bar 300 wide with three tabs, index 1 starts at 100
    // and is 100 wide. The index is not checked, so one past the end gives a rectangle beyond the
    // bar. The early return keeps an empty bar from dividing by zero.
    const double width = double(this->width()) / double(count);
    return VTLGeometryIntegralRect(QRectF(double(index) * width, 0, width, height()));
}

void VTLIWorkTabBar::updateTooltips()
{
    // The rectangles are stored rather than worked out on each hover, so this has to run again
    // after every change to m_displayedItems.
    m_tooltips.clear();
    for (size_t i = 0; i < m_displayedItems.size(); ++i) {
        if (!m_displayedItems[i]->tooltip.isEmpty())
            m_tooltips.push_back({frameRectForCellAtIndex(qint64(i)), m_displayedItems[i]->tooltip});
    }
}

QString VTLIWorkTabBar::tooltipAtPoint(const QPointF& point) const
{
    for (const TooltipRect& tip : m_tooltips) {
        if (tip.rect.contains(point))
            return tip.text;
    }
    return QString();
}

bool VTLIWorkTabBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = tooltipAtPoint(help->pos());
        // Moving on to a tab without a tooltip has to take down the one still showing for its
        // neighbour.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void VTLIWorkTabBar::drawBackground(QPainter& painter, const QRectF& dirty)
{
    if (dirty.intersects(rect()))
        painter.fillRect(QRectF(rect()), backgroundColor);
}

void VTLIWorkTabBar::drawGridLines(QPainter& painter, const QRectF& dirty)
{
    // y grows downwards here: the bottom edge is the last row of the bar.
    const QRectF bottom(0, height() - 1, width(), 1);
    if (dirty.intersects(bottom))
        painter.fillRect(bottom, gridColor);
    const qint64 count = qint64(m_displayedItems.size());
    if (count < 2)
        return;
    const double cell = double(width()) / double(count);
    for (qint64 i = 1; i < count; ++i) {
        // Only inner boundaries get a line: four tabs in 400 pixels give lines at 100, 200 and
        // 300. Each stops one pixel short so as not to overlap the bottom line.
        const QRectF separator(double(i) * cell, 0, 1, height() - 1);
        if (dirty.intersects(separator))
            painter.fillRect(separator, gridColor);
    }
}

void VTLIWorkTabBar::drawLabelForCellAtIndex(QPainter& painter, const QRectF& dirty, qint64 index, TabState state)
{
    const QRectF cell = frameRectForCellAtIndex(index);
    if (!dirty.intersects(cell))
        return;
    painter.save();
    if (state == Pressed)
        painter.fillRect(cell, pressedTabColor);
    else if (state == Disabled)
        painter.fillRect(cell, disabledTabColor);
    else if (state == Selected) {
        // This inner save keeps the clip, the antialiasing and the pens to the fill and the two
        // horizontal lines; the side lines below are painted without them.
        painter.save();
        painter.setClipRect(cell.adjusted(0, 0, 1, 0));
        painter.fillRect(cell, selectedTabColor);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(selectedTabTopLineColor, 1));
        // Half a pixel down is the middle of the first row. An antialiased line of width 1 drawn
        // at 0 would smear over two rows.
        painter.drawLine(QPointF(cell.left(), 0.5), QPointF(cell.right(), 0.5));
        painter.setPen(QPen(selectedTabBottomLineColor, 1));
        painter.drawLine(QPointF(cell.left(), cell.height() - 0.5), QPointF(cell.right(), cell.height() - 0.5));
        painter.restore();
        // The side lines run from the start colour at the top to the end colour at the bottom.
        QLinearGradient gradient(0, 0, 0, cell.height());
        gradient.setColorAt(0, selectedTabSideLinesGradientStartColor);
        gradient.setColorAt(1, selectedTabSideLinesGradientEndColor);
        // Moves the left line of the first tab outside the widget, so the bar's left edge shows
        // none. With three tabs in 300 pixels, tab 0 has lines at -1 and 100, and the right line
        // of tab 2 falls at 300, also outside.
        const double leftX = cell.left() == 0 ? -1 : cell.left();
        painter.fillRect(QRectF(leftX, 0, 1, cell.height()), gradient);
        painter.fillRect(QRectF(cell.right(), 0, 1, cell.height()), gradient);
    }
    const VTLIWorkTabBarItemPtr item = itemAtIndex(index);
    if (item && !item->label.isEmpty()) {
        // Indexed by TabState, so the order must follow the enum's values: Normal, Pressed,
        // Selected, Disabled.
        const QColor colors[] = {textColor, pressedTextColor, selectedTextColor, disabledTextColor};
        painter.setFont(font);
        painter.setPen(colors[state]);
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.horizontalAdvance(item->label), metrics.height());
        painter.drawText(VTLGeometryFrameForContentSizeCenteredInFrame(size, cell), Qt::AlignCenter, item->label);
    }
    painter.restore();
}

void VTLIWorkTabBar::drawImageForCellAtIndex(QPainter& painter, const QRectF& dirty, qint64 index, TabState state)
{
    const QRectF cell = frameRectForCellAtIndex(index);
    if (!dirty.intersects(cell))
        return;
    if (state == Pressed)
        painter.fillRect(cell, imagePressedBackgroundColor);
    else if (state == Selected)
        painter.fillRect(cell, imageSelectedBackgroundColor);
    const VTLIWorkTabBarItemPtr item = itemAtIndex(index);
    if (!item || item->image.isNull())
        return;
    const QSize available = cell.adjusted(2, 2, -2, -2).size().toSize();
    // actualSize never returns more than it is asked for, so the request is made far larger than
    // the cell to get the icon's own size instead of one cut down to the cell. The minimum of 1 x
    // 1 keeps the request from being empty in a cell only a few pixels wide.
    const QSize size = item->image.actualSize(available.expandedTo(QSize(1, 1)) * 64);
    const QRectF frame = VTLGeometryFrameForContentSizeCenteredInFrame(QSizeF(size), cell.adjusted(2, 2, -2, -2));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    item->image.paint(&painter, frame.toAlignedRect());
}

void VTLIWorkTabBar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = QRectF(event->rect());
    drawBackground(painter, dirty);
    if (m_displayedItems.empty()) {
        drawGridLines(painter, dirty);
        return;
    }
    // Painting order decides what covers what. Ordinary tabs come first, then the pressed one,
    // then the grid lines, and last the selected tab, whose side and bottom lines must cover the
    // grid. A tab both pressed and selected is drawn as selected, and so is a selected tab that is
    // disabled.
    qint64 deferredSelected = -1;
    qint64 deferredPressed = -1;
    for (qint64 i = 0; i < qint64(m_displayedItems.size()); ++i) {
        if (i == m_selectedIndex) {
            deferredSelected = i;
            // Reached only when the selection is a displayed tab, so -1 or an index past the end
            // never replaces the saved one.
            m_savedSelectedIndex = i;
        } else if (i == m_pressedIndex) {
            deferredPressed = i;
        } else {
            drawLabelForCellAtIndex(painter, dirty, i, m_displayedItems[size_t(i)]->disabled ? Disabled : Normal);
        }
    }
    if (deferredPressed >= 0)
        drawLabelForCellAtIndex(painter, dirty, deferredPressed, Pressed);
    drawGridLines(painter, dirty);
    if (deferredSelected >= 0)
        drawLabelForCellAtIndex(painter, dirty, deferredSelected, Selected);
}

void VTLIWorkTabBar::pressAt(const QPointF& point)
{
    // Cleared first, so a point outside every tab, or on a disabled one, leaves nothing pressed
    // and the release then selects nothing. As mouseMoveEvent also comes through here, dragging
    // moves the press to the tab under the pointer, and dragging off the bar cancels it.
    m_pressedIndex = -1;
    for (qint64 i = 0; i < qint64(m_displayedItems.size()); ++i) {
        if (frameRectForCellAtIndex(i).contains(point)) {
            if (m_displayedItems[size_t(i)]->disabled)
                return;
            m_pressedIndex = i;
            break;
        }
    }
    update();
}

void VTLIWorkTabBar::mousePressEvent(QMouseEvent* event)
{
    // Acts on the first click also when the window was inactive (Qt delivers it).
    pressAt(event->localPos());
}

void VTLIWorkTabBar::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::NoButton)
        pressAt(event->localPos());
}

void VTLIWorkTabBar::mouseReleaseEvent(QMouseEvent*)
{
    // The user's choice is remembered at once, not only once drawn: tabs shown again with the saved
    // index before the next paint (another box selected right after the click) keep it.
    if (m_pressedIndex >= 0)
        m_savedSelectedIndex = m_pressedIndex;
    // Clicking the tab already selected emits nothing. The saved index is set before this call, so
    // a directly connected slot that shows other tabs already reads the new one.
    if (m_pressedIndex >= 0 && m_pressedIndex != m_selectedIndex)
        setSelectedIndex(m_pressedIndex);
    m_pressedIndex = -1;
    update();
}
