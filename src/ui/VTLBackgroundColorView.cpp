/*
 * Fills the whole widget with one colour, while the constructor arranges for it to keep filling
 * its parent and the setter repaints only on a real change.
 */
#include "ui/VTLBackgroundColorView.h"

#include "foundation/VTLAssignIfChanged.h"
#include "ui/VTLViewAdditions.h"

#include <QPainter>

VTLBackgroundColorView::VTLBackgroundColorView(QWidget* parent) : QWidget(parent)
{
    // Not opaque: what lies below shows through a colour with alpha.
    setAutoFillBackground(false);
    VTLViewKeepFillingSuperview(this);
}

void VTLBackgroundColorView::setBackgroundColor(const QColor& color)
{
    if (VTLAssignIfChanged(m_backgroundColor, color))
        update();
}

void VTLBackgroundColorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // QPainter blends by default, so a colour with alpha tints what lies below.
    painter.fillRect(rect(), m_backgroundColor);
}
