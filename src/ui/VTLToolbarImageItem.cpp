/*
 * Puts an image into toolbars as a clickable widget backed by an action. The item keeps the image
 * and hands it to the view it makes when a toolbar asks for a widget. The view swaps in an
 * enlarged copy on a left press, restores the plain picture on release and then triggers the item.
 * The same action can also be offered as a menu entry.
 */
#include "ui/VTLToolbarImageItem.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

VTLToolbarItemImageView::VTLToolbarItemImageView(VTLToolbarImageItem* item, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF VTLToolbarItemImageView::imagePointSize(const QImage& image) const
{
    // A default QSizeF is -1 by -1, so the sizes computed from a null image come out as 3 x 3
    // points.
    return image.isNull() ? QSizeF() : QSizeF(image.size()) / image.devicePixelRatioF();
}

void VTLToolbarItemImageView::reallySetImage(const QImage& image)
{
    m_actualImage = image;
    m_shown = image;
    // Minimum and maximum are the shown image plus 4 points each way.
    const QSizeF size = imagePointSize(image);
    // A 32 x 32 pixel image at ratio 2 measures 16 x 16 points and fixes the view at 20 x 20.
    setFixedSize(QSize(int(std::ceil(size.width())) + 4, int(std::ceil(size.height())) + 4));
    update();
}

QImage VTLToolbarItemImageView::clickHighlightImage() const
{
    if (m_actualImage.isNull())
        return QImage();
    const qreal ratio = m_actualImage.devicePixelRatioF();
    const QSizeF points = imagePointSize(m_actualImage) + QSizeF(4, 4);
    // The copy is painted in pixels and gets its ratio only afterwards: 16 points plus 4 at ratio
    // 2 make 40 pixels, which then count as 20 points again.
    QImage larger((points * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    larger.fill(Qt::transparent);
    QPainter painter(&larger);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(larger.size())), m_actualImage);
    painter.end();
    larger.setDevicePixelRatio(ratio);
    return larger;
}

QSize VTLToolbarItemImageView::sizeHint() const
{
    const QSizeF size = imagePointSize(m_actualImage);
    return QSize(int(std::ceil(size.width())) + 4, int(std::ceil(size.height())) + 4);
}

void VTLToolbarItemImageView::paintEvent(QPaintEvent*)
{
    if (m_shown.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QSizeF size = imagePointSize(m_shown);
    // Centred, unscaled: the pressed picture is 4 points larger and fills the view.
    painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), m_shown);
}

void VTLToolbarItemImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_shown = clickHighlightImage();
    update();
}

void VTLToolbarItemImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The plain picture returns before the signal goes out, so an image set by a slot is not
    // overwritten here.
    m_shown = m_actualImage;
    update();
    // Sent wherever the pointer was released, like the toolbar's own buttons of this kind.
    emit clicked();
    // A slot of clicked() may delete the item; the QPointer is then null and the trigger is
    // skipped.
    if (m_item)
        m_item->trigger();
}

VTLToolbarImageItem::VTLToolbarImageItem(QObject* parent)
    : QWidgetAction(parent)
{
}

VTLToolbarImageItem::~VTLToolbarImageItem() = default;

void VTLToolbarImageItem::prepareImageView(QWidget* parent)
{
    auto* view = new VTLToolbarItemImageView(this, parent);
    m_imageView = view;
}

QWidget* VTLToolbarImageItem::createWidget(QWidget* parent)
{
    // One view per toolbar showing the item; the newest is the item's image view.
    prepareImageView(parent);
    m_imageView->reallySetImage(m_image);
    return m_imageView;
}

void VTLToolbarImageItem::setImage(const QImage& image)
{
    m_image = image;
    // Until a toolbar has asked for a widget there is no view; createWidget() passes the kept
    // image on later.
    if (m_imageView)
        m_imageView->reallySetImage(image);
    setIcon(QIcon(QPixmap::fromImage(image)));
    if (m_menuForm)
        m_menuForm->setIcon(icon());
}

QAction* VTLToolbarImageItem::menuFormRepresentation()
{
    // The entry is made once and reused, while its text and icon are refreshed on each call.
    if (!m_menuForm) {
        m_menuForm = new QAction(this);
        connect(m_menuForm, &QAction::triggered, this, [this]() { trigger(); });
    }
    m_menuForm->setText(text());
    if (!m_image.isNull()) {
        const qreal ratio = m_image.devicePixelRatioF();
        // At ratio 2 this makes 32 x 32 pixels, shown as 16 x 16 points; an image that is not
        // square is stretched to the square.
        QImage small = m_image.scaled((QSizeF(16, 16) * ratio).toSize(), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
        small.setDevicePixelRatio(ratio);
        m_menuForm->setIcon(QIcon(QPixmap::fromImage(small)));
    }
    return m_menuForm;
}
