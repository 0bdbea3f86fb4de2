/*
 * Draws collection view items and moves their views between recycled cells. An item keeps a
 * represented object and makes its view on first use. A cell takes that view as its child, keeps
 * it at the cell's full size and gives it up in prepareForReuse() before another item moves in.
 * Selection passes from cell to item, which repaints its view. Mouse events go on to the
 * collection view once one is set, and until then get QWidget's handling.
 */
#include "ui/VTLCollectionViewItem.h"

#include "graphics/VTLColor.h"
#include "ui/VTLCollectionView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

// Room left around an item's image, so neighbouring images never touch.
constexpr double kVTLCollectionItemImageInset = 5.0;

} // namespace

// ---- Default view

VTLCollectionViewItemDefaultView::VTLCollectionViewItemDefaultView(VTLCollectionViewItem* item) : m_item(item)
{
    // The view paints only part of its area, so Qt must still draw what lies behind it, such as
    // the cell's image.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Fits the image into the view less the inset and centres it, enlarging small images too. In a 110
// x 60 view the room is 100 x 50, so a 200 x 50 image becomes 100 x 25 at (5, 17.5).
QRectF VTLCollectionViewItemDefaultView::imageRect() const
{
    if (!m_item || !VTLCollectionViewItem::objectIsImage(m_item->representedObject()))
        return QRectF();
    const QImage image = VTLCollectionViewItem::imageFromObject(m_item->representedObject());
    const QRectF room = QRectF(rect()).adjusted(kVTLCollectionItemImageInset, kVTLCollectionItemImageInset,
                                                -kVTLCollectionItemImageInset, -kVTLCollectionItemImageInset);
    // A view at most 10 points wide or high has no room left after the insets.
    if (image.isNull() || room.isEmpty())
        return QRectF();
    QSizeF size = image.size();
    size.scale(room.size(), Qt::KeepAspectRatio);
    return QRectF(room.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void VTLCollectionViewItemDefaultView::paintEvent(QPaintEvent*)
{
    if (!m_item)
        return;
    QPainter painter(this);
    const QVariant object = m_item->representedObject();
    if (m_item->isSelected()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(VTLColor::userSelectionTextBackgroundColorForListSelection().toQColor());
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.drawRoundedRect(box, box.height() * 0.05, box.height() * 0.05);
    }
    if (VTLCollectionViewItem::objectIsImage(object)) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(imageRect(), VTLCollectionViewItem::imageFromObject(object));
        return;
    }
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRectF(rect()).adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextWordWrap, object.toString());
}

// ---- Item

VTLCollectionViewItem::VTLCollectionViewItem() = default;

// Works while a cell still hosts the view, as Qt takes a deleted child out of its parent. The
// guarded pointer is null if the view went first.
VTLCollectionViewItem::~VTLCollectionViewItem()
{
    delete m_view.data();
}

void VTLCollectionViewItem::setRepresentedObject(const QVariant& object)
{
    m_representedObject = object;
    if (m_view)
        m_view->update();
}

QWidget* VTLCollectionViewItem::view()
{
    // If the view was destroyed elsewhere, the guarded pointer is null again and a new one is
    // loaded.
    if (!m_view)
        m_view = loadView();
    return m_view;
}

void VTLCollectionViewItem::setView(QWidget* view)
{
    // Without this check, setting the current view again would delete the view that is to be kept.
    if (view == m_view)
        return;
    delete m_view.data();
    m_view = view;
}

QWidget* VTLCollectionViewItem::loadView()
{
    return new VTLCollectionViewItemDefaultView(this);
}

void VTLCollectionViewItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    if (m_view)
        m_view->update();
}

QRectF VTLCollectionViewItem::draggableRect() const
{
    // Does not load a view: an item without one, or with a view of another class, gives the null
    // rectangle.
    if (auto* view = qobject_cast<VTLCollectionViewItemDefaultView*>(m_view.data()))
        return view->imageRect();
    return QRectF();
}

bool VTLCollectionViewItem::objectIsImage(const QVariant& object)
{
    return object.userType() == QMetaType::QImage || object.userType() == QMetaType::QPixmap;
}

QImage VTLCollectionViewItem::imageFromObject(const QVariant& object)
{
    if (object.userType() == QMetaType::QImage)
        return object.value<QImage>();
    if (object.userType() == QMetaType::QPixmap)
        return object.value<QPixmap>().toImage();
    return QImage();
}

// ---- Cell

VTLCollectionViewCell::VTLCollectionViewCell(QWidget* parent) : QWidget(parent) {}

VTLCollectionViewCell::~VTLCollectionViewCell()
{
    // The item owns its view: never let the cell's destruction take it along.
    prepareForReuse();
}

void VTLCollectionViewCell::setCollectionViewItem(VTLCollectionViewItem* item)
{
    if (m_item == item)
        return;
    // Releasing the old item also clears the cell's selection and image, so set those after
    // changing items, not before.
    if (m_item)
        prepareForReuse();
    m_item = item;
    if (!item)
        return;
    QWidget* view = item->view();
    if (!view)
        return;
    if (view->parentWidget() != this)
        view->setParent(this);
    view->setGeometry(QRect(QPoint(0, 0), size()));
    // setParent() leaves a widget hidden, so it has to be shown again.
    view->show();
    item->setSelected(m_selected);
}

void VTLCollectionViewCell::setSelected(bool selected)
{
    // Kept even without an item, so that an item set later takes it over.
    m_selected = selected;
    if (m_item)
        m_item->setSelected(selected);
}

void VTLCollectionViewCell::prepareForReuse()
{
    if (m_item) {
        QWidget* view = m_item->isViewLoaded() ? m_item->view() : nullptr;
        // Another cell may have taken the view already; it must then be neither hidden nor
        // deselected here.
        if (view && view->parentWidget() == this) {
            m_item->setSelected(false);
            view->hide();
            // Parked under the collection view so the view never becomes a window of its own.
            view->setParent(m_collectionView ? static_cast<QWidget*>(m_collectionView) : nullptr);
            view->hide();
        }
        // Must follow the deselection above: the fading item's setSelected() clears its reuse
        // flag, and this call sets it for the next selection.
        m_item->prepareForReuse();
    }
    m_item = nullptr;
    m_selected = false;
    // A recycled cell must not show the background of the item it showed before.
    m_image = QImage();
}

void VTLCollectionViewCell::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void VTLCollectionViewCell::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    // Stretched to the cell without keeping proportions; the item's view is a child and paints on
    // top.
    painter.drawImage(rect(), m_image);
}

void VTLCollectionViewCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Checks that the view is loaded first, because view() would create one.
    if (m_item && m_item->isViewLoaded() && m_item->view()->parentWidget() == this)
        m_item->view()->setGeometry(QRect(QPoint(0, 0), size()));
}

void VTLCollectionViewCell::mousePressEvent(QMouseEvent* event)
{
    if (!m_collectionView)
        return QWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton)
        m_collectionView->rightClickInCell(this, event);
    else
        m_collectionView->mouseDownInCell(this, event);
}

void VTLCollectionViewCell::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_collectionView)
        return QWidget::mouseMoveEvent(event);
    m_collectionView->mouseDraggedInCell(this, event);
}

void VTLCollectionViewCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_collectionView)
        return QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        m_collectionView->mouseUpInCell(this, event);
}

// Qt sends this event in place of the second press, so the mouse-down has to be passed on from
// here.
void VTLCollectionViewCell::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_collectionView)
        return QWidget::mouseDoubleClickEvent(event);
    // The second press also selects, as a press does, then reports the double click.
    m_collectionView->mouseDownInCell(this, event);
    m_collectionView->doubleClickInCell(this, event);
}
