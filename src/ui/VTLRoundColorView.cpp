/*
 * Draws a colour swatch and ties it to the colour panel through a VTLColorPanelHolder. Focus
 * drives the state: gaining it marks an editable swatch selected and takes the panel, losing it to
 * another widget clears both. A colour picked in the panel comes back through the holder's signal,
 * which stores it and emits colorChanged, while setColor called from code changes the swatch
 * silently. The paint code and circleRect share the same choice of ring colour, so the drawn
 * circle and the reported rectangle agree.
 */
#include "ui/VTLRoundColorView.h"

#include "foundation/VTLAssignIfChanged.h"
#include "ui/VTLColorPanelAdditions.h"

#include <QMouseEvent>
#include <QPainter>

VTLRoundColorView::VTLRoundColorView(QWidget* parent) : QWidget(parent), m_panel(new VTLColorPanelHolder(this))
{
    setFocusPolicy(Qt::ClickFocus);
    connect(m_panel, &VTLColorPanelHolder::colorChosen, this, [this](const QColor& color) {
        // While the panel is the active window this swatch has no keyboard focus, so the test asks
        // for the focus widget its own window remembers. An equal colour stops here, so
        // colorChanged reports real changes.
        if (!m_editable || window()->focusWidget() != this || color == m_color)
            return;
        setColor(color);
        emit colorChanged(color);
    });
}

namespace {

// The swatch redraws when one of the values it draws with changes.
template <class T>
void assignAndRedraw(VTLRoundColorView* view, T& field, const T& value)
{
    if (VTLAssignIfChanged(field, value))
        view->update();
}

} // namespace

void VTLRoundColorView::setColor(const QColor& color) { assignAndRedraw(this, m_color, color); }
void VTLRoundColorView::setBorderColor(const QColor& color) { assignAndRedraw(this, m_borderColor, color); }
void VTLRoundColorView::setSelectedBorderColor(const QColor& color) { assignAndRedraw(this, m_selectedBorderColor, color); }
void VTLRoundColorView::setBorderWidth(double width) { assignAndRedraw(this, m_borderWidth, width); }

void VTLRoundColorView::setEditable(bool editable)
{
    m_editable = editable;
    setFocusPolicy(editable ? Qt::ClickFocus : Qt::NoFocus);
    if (!editable)
        m_panel->release();
}

bool VTLRoundColorView::holdsColorPanel() const
{
    return m_panel->holds();
}

QRectF VTLRoundColorView::circleRect() const
{
    const double side = std::min(width(), height());
    QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QColor ring = m_selected ? m_selectedBorderColor : m_borderColor;
    if (m_borderWidth > 0) {
        // A pen straddles its outline, so half the width keeps the ring inside. In a 100 x 60 view
        // with width 4 the circle is 56 wide at (22, 2). Without a valid ring colour the full
        // width is taken off, giving 52 at (24, 4), so the fill ends where the ring's inner edge
        // would be.
        const double inset = ring.isValid() ? m_borderWidth / 2 : m_borderWidth;
        circle.adjust(inset, inset, -inset, -inset);
    }
    return circle;
}

void VTLRoundColorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ring = m_selected ? m_selectedBorderColor : m_borderColor;
    painter.setBrush(m_color.isValid() ? QBrush(m_color) : Qt::NoBrush);
    painter.setPen(m_borderWidth > 0 && ring.isValid() ? QPen(ring, m_borderWidth) : Qt::NoPen);
    painter.drawEllipse(circleRect());
}

void VTLRoundColorView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_editable || event->button() != Qt::LeftButton || !rect().contains(event->pos()))
        return QWidget::mouseReleaseEvent(event);
    setFocus(Qt::MouseFocusReason);
    // A swatch that already has the focus gets no focusInEvent from setFocus, so the panel is
    // taken here as well.
    m_panel->take(m_color);
    VTLColorPanelHolder::orderFrontPanel();
}

void VTLRoundColorView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_selected = m_editable;
    // Its window coming back to the front gives the panel back to no one.
    if (m_editable && event->reason() != Qt::ActiveWindowFocusReason)
        m_panel->take(m_color);
    update();
}

void VTLRoundColorView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // The window giving way to another (the colour panel above all) leaves the swatch its
    // window's focus: it stays selected and keeps the panel.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    m_selected = false;
    m_panel->release();
    update();
}
