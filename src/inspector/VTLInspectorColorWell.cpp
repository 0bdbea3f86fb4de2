#include "inspector/VTLInspectorColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPointer>

VTLInspectorColorWell::VTLInspectorColorWell(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QPushButton::clicked, this, [this] {
        // Non-modal towards the rest of the application; the choice arrives once.
        auto* dialog = new QColorDialog(m_color.isValid() ? m_color : QColor(Qt::white), window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QColorDialog::ShowAlphaChannel);
        QPointer<VTLInspectorColorWell> self(this);
        connect(dialog, &QColorDialog::colorSelected, dialog, [self](const QColor& chosen) {
            if (self && chosen.isValid())
                emit self->colorChosen(chosen);
        });
        dialog->open();
    });
}

void VTLInspectorColorWell::setColor(const QColor& color)
{
    if (color == m_color && color.isValid() == m_color.isValid())
        return;
    m_color = color;
    update();
}

void VTLInspectorColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bezel = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(isEnabled() ? QColor(Qt::gray) : QColor(214, 214, 214), 1));
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(246, 246, 246));
    painter.drawRoundedRect(bezel, 2, 2);
    const QRectF swatch = bezel.adjusted(3, 3, -3, -3);
    if (m_color.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? m_color : m_color.lighter(130));
        painter.drawRect(swatch);
    } else {
        painter.setPen(QPen(QColor(200, 60, 60), 1));
        painter.drawLine(swatch.bottomLeft(), swatch.topRight());
    }
}
