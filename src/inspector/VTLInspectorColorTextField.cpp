/*
 * Draws and runs a line edit that carries a swatch and a colour-panel icon inside its text
 * margins. A new colour arrives by typed text, the popover or the shared colour panel, and each of
 * these ends in choose(), which stores it through setColor() and then emits colorChosen;
 * setColor() called from outside emits no colorChosen. Mouse presses are split by colorRect() and
 * colorPanelRect(), the same rectangles that paintEvent() draws, so hit areas and picture stay
 * together. The panel is held through m_panel, from takeColorPanel() until the focus leaves or the
 * field is destroyed.
 */
#include "inspector/VTLInspectorColorTextField.h"

#include "inspector/VTLColorPickerView.h"
#include "inspector/VTLInspectorCells.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "ui/VTLColorFormatter.h"
#include "ui/VTLColorPanelAdditions.h"

#include <QApplication>
#include <QColorDialog>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace {

// The text margins reserve these widths. The header covers the swatch, 24 wide from x = 1, and the
// separator after it; the footer holds the 14-pixel icon.
constexpr int kColorFieldHeaderWidth = 26;
constexpr int kColorFieldFooterWidth = 17;

// Weighted brightness from 0 to 1, with weights that add up to 1. Pure blue gives 0.114 and counts
// as dark, pure green gives 0.587 and does not.
bool colorFieldIsDark(const QColor& color)
{
    return 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF() < 0.5;
}

}  // namespace

QList<QColor> VTLInspectorColorPopoverPalette()
{
    // The order is the layout: the picker gets these with 6 columns, so each six names form one
    // row and the last six are the greys from white to black.
    static const char* const names[] = {"#64B3DF", "#9CE159", "#FFE161", "#FFC072", "#FF5F5E", "#9D45B8",
                                        "#489BC9", "#6EC138", "#F1D130", "#FFAA3A", "#FF2C22", "#6C2085",
                                        "#367DA3", "#7AAF3D", "#E2B800", "#EC9F2E", "#CE232B", "#54136B",
                                        "#175778", "#578725", "#C69300", "#D17E15", "#AE1916", "#3C0A49",
                                        "#FFFFFF", "#DCDCDC", "#BFBFBF", "#7F7F7F", "#404040", "#000000"};
    QList<QColor> palette;
    for (const char* name : names)
        palette.append(QColor(QLatin1String(name)));
    return palette;
}

VTLInspectorColorTextField::VTLInspectorColorTextField(QWidget* parent)
    : QLineEdit(parent), m_panel(new VTLColorPanelHolder(this))
{
    connect(m_panel, &VTLColorPanelHolder::colorChosen, this, &VTLInspectorColorTextField::panelColorChanged);
    setTextMargins(kColorFieldHeaderWidth, 0, kColorFieldFooterWidth, 0);
    setFrame(false);
    QPalette transparentBase = palette();
    transparentBase.setColor(QPalette::Base, Qt::transparent);  // the bezel is drawn here
    setPalette(transparentBase);
    // Without tracking, move events arrive only while a button is down, and the cursor could not
    // change on plain hovering.
    setMouseTracking(true);
    // A click gives the focus only on the text (mousePressEvent): the swatch and icon never edit.
    setFocusPolicy(Qt::TabFocus);
    // QLineEdit emits this on Return and when the focus is lost, so both ways of leaving the text
    // commit it.
    connect(this, &QLineEdit::editingFinished, this, &VTLInspectorColorTextField::commitText);
}

VTLInspectorColorTextField::~VTLInspectorColorTextField()
{
    // The popover is created without a parent, so Qt does not delete it along with the field. The
    // QPointer is null if it was never opened.
    releaseColorPanel();
    if (m_popover)
        delete m_popover.data();
}

void VTLInspectorColorTextField::setColor(const QColor& color)
{
    // Rebuilding from rgb() drops the alpha and leaves a plain RGB colour. commitText() and
    // panelColorChanged() reduce their colours the same way before comparing, since QColor also
    // compares the colour model and alpha.
    m_color = color.isValid() ? QColor(color.rgb()) : QColor();
    if (m_color.isValid())
        m_previousColor = m_color;
    setText(VTLColorFormatter::hexStringFromColor(m_color));
    update();
}

QRect VTLInspectorColorTextField::colorRect() const
{
    // A field 22 high gives floor(19.5) = 19 and a top of (22 - 19) / 2 = 1. The lower bound of 0
    // keeps a very flat field from getting a negative height.
    const int height = std::max(0, int(std::floor(rect().height() - 2.5)));
    return QRect(1, (rect().height() - height) / 2, 24, height);
}

QRect VTLInspectorColorTextField::colorPanelRect() const
{
    // QRect::right() is the last pixel inside, hence the + 1. A field 120 wide and 22 high has its
    // footer at x 103 to 119, centre (111, 10), and the icon at (105, 4).
    const QRect footer(rect().right() + 1 - kColorFieldFooterWidth, 0, kColorFieldFooterWidth, rect().height());
    return QRect(footer.center().x() - 6, footer.center().y() - 6, 14, 14);
}

bool VTLInspectorColorTextField::isPopoverShown() const
{
    return m_popover && m_popover->isVisible();
}

VTLInspectorColorTextField* VTLInspectorColorTextField::activeColorField()
{
    VTLColorPanelHolder* holder = VTLColorPanelHolder::current();
    // The constructor makes the field its holder's parent, which leads back to it here. A holder
    // owned by another kind of widget, such as a colour well, gives null.
    return holder ? qobject_cast<VTLInspectorColorTextField*>(holder->parent()) : nullptr;
}

// ---- Choosing

void VTLInspectorColorTextField::choose(const QColor& color)
{
    if (!color.isValid())
        return;
    // Stored before the signal, so a receiver that asks color() gets the new value, and the signal
    // carries the colour without alpha.
    setColor(color);
    emit colorChosen(m_color);
}

void VTLInspectorColorTextField::commitText()
{
    const std::optional<QColor> typed = VTLColorFormatter::colorFromHexString(text());
    if (!typed) {
        setText(VTLColorFormatter::hexStringFromColor(m_color));  // what cannot be read brings the colour back
        return;
    }
    // Leaving the field without a real change emits nothing; the text is just rewritten in the
    // formatter's own spelling.
    if (QColor(typed->rgb()) != m_color)
        choose(*typed);
    else
        setText(VTLColorFormatter::hexStringFromColor(m_color));
}

void VTLInspectorColorTextField::setColorAndClose(const QColor& color)
{
    // An invalid colour is ignored by choose(), but the popover still closes.
    choose(color);
    if (m_popover)
        m_popover->hide();
}

void VTLInspectorColorTextField::togglePopover()
{
    if (isPopoverShown()) {
        m_popover->hide();
        return;
    }
    // Built at the first opening and afterwards only hidden and shown, so the custom colours are
    // collected once per field.
    if (!m_popover) {
        m_popover = new QFrame(nullptr, Qt::Popup);
        m_popover->setObjectName(QStringLiteral("colorPopover"));
        m_popover->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(m_popover);
        layout->setContentsMargins(0, 0, 0, 0);
        // The colour dialog's custom colours are the user's (white entries are unset ones).
        QList<QColor> userColors;
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            if (const QColor custom = QColorDialog::customColor(i); custom.isValid() && custom != QColor(Qt::white))
                userColors.append(custom);
        layout->addWidget(new VTLColorPickerView(VTLInspectorColorPopoverPalette(), userColors, 6, QSize(37, 20),
                                                 [this](const QColor& color) { setColorAndClose(color); }, m_popover));
    }
    // The popover is a top-level window and needs global coordinates; bottom() + 1 is the first
    // row below the swatch.
    const QRect swatch = colorRect();
    m_popover->adjustSize();
    m_popover->move(mapToGlobal(QPoint(swatch.left(), swatch.bottom() + 1)));
    m_popover->show();
}

// ---- The colour panel

void VTLInspectorColorTextField::takeColorPanel()
{
    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    // swatchColor() lets an empty field open the panel on the last valid colour, black at the
    // start. The panel comes forward only if the holder got it.
    if (m_panel->take(swatchColor()))
        panels->orderFrontColorPanel();
}

void VTLInspectorColorTextField::releaseColorPanel()
{
    // The text being edited puts its colour back into the panel when it hears of it.
    m_panel->release();
}

void VTLInspectorColorTextField::panelColorChanged(const QColor& color)
{
    // A choice equal to the present colour, or differing only in alpha, is not sent on again.
    if (QColor(color.rgb()) != m_color)
        choose(color);
}

// ---- Events

void VTLInspectorColorTextField::mousePressEvent(QMouseEvent* event)
{
    // A press on the swatch or the icon acts at the release and never begins editing.
    m_pressOnControl = colorRect().contains(event->pos()) || colorPanelRect().contains(event->pos());
    if (m_pressOnControl) {
        event->accept();
        return;
    }
    // The Tab-only focus policy keeps Qt from focusing the field on a click, so a press on the
    // text has to ask for it.
    setFocus(Qt::MouseFocusReason);
    QLineEdit::mousePressEvent(event);
}

void VTLInspectorColorTextField::mouseReleaseEvent(QMouseEvent* event)
{
    // The flag is cleared whichever button is released. The place of the release decides the
    // action: a press on the swatch let go over the icon takes the panel, and one let go over the
    // text does nothing.
    const bool wasOnControl = std::exchange(m_pressOnControl, false);
    if (wasOnControl && event->button() == Qt::LeftButton) {
        if (colorPanelRect().contains(event->pos()))
            takeColorPanel();
        else if (colorRect().contains(event->pos()))
            togglePopover();
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void VTLInspectorColorTextField::mouseMoveEvent(QMouseEvent* event)
{
    const bool overControl = colorRect().contains(event->pos()) || colorPanelRect().contains(event->pos());
    setCursor(overControl ? Qt::ArrowCursor : Qt::IBeamCursor);
    // QLineEdit never saw a press that began on a control, so it must not see the drag either.
    if (!m_pressOnControl)
        QLineEdit::mouseMoveEvent(event);
}

void VTLInspectorColorTextField::focusOutEvent(QFocusEvent* event)
{
    // Losing the focus to the colour panel itself keeps the panel's choices coming here.
    const QWidget* now = QApplication::focusWidget();
    const bool toPanel = now && VTLPageEditorSharedPanels::shared()->isPanelWindow(now->window());
    // Popup focus changes, as from a menu or popover, keep the hold too. The release comes before
    // the base handler, whose editingFinished runs commitText().
    if (!toPanel && event->reason() != Qt::PopupFocusReason)
        releaseColorPanel();
    QLineEdit::focusOutEvent(event);
}

void VTLInspectorColorTextField::enterEvent(QEvent* event)
{
    m_showArrow = true;
    update();
    QLineEdit::enterEvent(event);
}

void VTLInspectorColorTextField::leaveEvent(QEvent* event)
{
    m_showArrow = false;
    update();
    QLineEdit::leaveEvent(event);
}

void VTLInspectorColorTextField::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before QLineEdit::paintEvent() opens its own on the
        // same widget. The transparent base colour then lets the bezel show behind the text.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bezel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(isEnabled() ? VTLInspectorCellColors::outline() : VTLInspectorCellColors::disabledOutline());
        painter.setBrush(isEnabled() ? VTLInspectorCellColors::fill() : VTLInspectorCellColors::disabledFill());
        painter.drawRoundedRect(bezel, 2.5, 2.5);
        // The swatch, its left corners rounded.
        const QRectF swatch = colorRect();
        QPainterPath path;
        path.addRoundedRect(swatch, 2, 2);
        path.addRect(swatch.adjusted(swatch.width() / 2, 0, 0, 0));
        painter.setPen(Qt::NoPen);
        // The square right half overlaps the rounded rectangle, and a path's default odd-even rule
        // would leave that overlap unfilled. simplified() merges the two into one outline.
        painter.fillPath(path.simplified(), swatchColor());
        painter.setPen(VTLInspectorCellColors::separator());
        painter.drawLine(QPointF(swatch.right() + 1.5, 0), QPointF(swatch.right() + 1.5, height()));
        // The colour-panel icon: a small colour wheel.
        const QRectF icon = colorPanelRect();
        for (int i = 0; i < 6; ++i) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromHsv(i * 60, 200, 240));
            // drawPie() counts in sixteenths of a degree: slice 5 starts at 300 * 16 = 4800 and
            // spans 960, with hue 300.
            painter.drawPie(icon, i * 60 * 16, 60 * 16);
        }
        if (m_showArrow) {
            const QPointF c = swatch.center();
            // While the mouse is over the field an arrow marks the swatch as a menu, white on dark
            // colours and black on light ones.
            QPen pen(colorFieldIsDark(swatchColor()) ? Qt::white : Qt::black, 1);
            painter.setPen(pen);
            painter.drawPolyline(QPolygonF({QPointF(c.x() - 4, c.y() - 2), QPointF(c.x(), c.y() + 2), QPointF(c.x() + 4, c.y() - 2)}));
        }
    }
    QLineEdit::paintEvent(event);
}
