/*
 * Shows one colour on a button and turns its clicks into taking or releasing the shared colour
 * panel. m_panel alone knows whether the well is active; isActive() and the painting ask it
 * instead of keeping a flag. Picks from the panel are passed on through colorChosen without
 * touching m_color, so the swatch changes when setColor() is called with the new value.
 */
#include "inspector/VTLInspectorColorWell.h"

#include "pageeditor/VTLPageEditorPanels.h"
#include "ui/VTLColorPanelAdditions.h"

#include <QPainter>

VTLInspectorColorWell::VTLInspectorColorWell(QWidget* parent) : QPushButton(parent), m_panel(new VTLColorPanelHolder(this))
{
    // A click on the well leaves the keyboard focus where it is, for example in a text field.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_panel->holds()) {
            m_panel->release();
            return;
        }
        VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
        // The panel needs a colour to show, so an empty well opens it on white while its own
        // swatch stays crossed out.
        if (m_panel->take(m_color.isValid() ? m_color : QColor(Qt::white)))
            panels->orderFrontColorPanel();
        update();
    });
    connect(m_panel, &VTLColorPanelHolder::colorChosen, this, [this](const QColor& chosen) { emit colorChosen(chosen); });
    // The hold can also end without a click here, and the highlighted bezel has to go then too.
    // The release branch above relies on this for its repaint.
    connect(m_panel, &VTLColorPanelHolder::released, this, qOverload<>(&QWidget::update));
}

bool VTLInspectorColorWell::isActive() const
{
    return m_panel->holds();
}

void VTLInspectorColorWell::setColor(const QColor& color)
{
    // Setting the colour already shown costs no repaint.
    if (color == m_color && color.isValid() == m_color.isValid())
        return;
    m_color = color;
    update();
}

void VTLInspectorColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the active well's pen: 2 wide and centred at 1.5, it covers 0.5 to
    // 2.5 and stays inside the widget.
    const QRectF bezel = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // The active well's bezel is drawn in the highlight colour.
    const QColor outline = isActive() ? palette().color(QPalette::Highlight) : QColor(Qt::gray);
    painter.setPen(QPen(isEnabled() ? outline : QColor(214, 214, 214), isActive() ? 2 : 1));
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(246, 246, 246));
    painter.drawRoundedRect(bezel, 2, 2);
    const QRectF swatch = bezel.adjusted(3, 3, -3, -3);
    if (m_color.isValid()) {
        painter.setPen(Qt::NoPen);
        // A disabled well keeps its hue but is drawn with its brightness raised by 30 percent.
        painter.setBrush(isEnabled() ? m_color : m_color.lighter(130));
        painter.drawRect(swatch);
    } else {
        painter.setPen(QPen(QColor(200, 60, 60), 1));
        painter.drawLine(swatch.bottomLeft(), swatch.topRight());
    }
}
