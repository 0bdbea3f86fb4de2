/*
 * Supplies small variations on Qt's labels and line edits: text centred vertically, a flag for
 * editing in progress, a label that sends a command when clicked, and one with a hand cursor. A
 * free function shrinks a label's font until the label fits a given size.
 */
#include "ui/VTLTextFields.h"

#include "platform/VTLCommandRouter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <cmath>

QRectF VTLVerticallyCenteredTextFieldCell::drawingRectForBounds(const QRectF& bounds, double textHeight)
{
    // Text 17 high in bounds 30 high starts 6 down, as 6.5 is floored to keep whole pixels. Text
    // taller than the bounds gets a negative offset and sticks out at both ends.
    return QRectF(bounds.x() + 1, bounds.y() + std::floor((bounds.height() - textHeight) * 0.5), bounds.width() - 2,
                  textHeight);
}

void VTLVerticallyCenteredTextField::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter p(this);
    const QRectF rect = VTLVerticallyCenteredTextFieldCell::drawingRectForBounds(
        contentsRect(), fontMetrics().height());
    p.setPen(palette().color(foregroundRole()));
    // The rectangle is already centred, so only the horizontal part of the label's alignment is
    // used.
    p.drawText(rect, int((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextSingleLine), text());
}

void VTLEditingTextField::mousePressEvent(QMouseEvent* event)
{
    m_editing = true;
    QLineEdit::mousePressEvent(event);
}

void VTLEditingTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    m_editing = false;
}

void VTLEditingTextField::keyPressEvent(QKeyEvent* event)
{
    // The base class runs first, so slots directly connected to returnPressed still find m_editing
    // true.
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)
        m_editing = false;
}

void VTLClickableTextField::setClickableTargetAndAction(VTLCommandTarget* target, const QString& action)
{
    setClickableTarget(target);
    m_action = action;
}

VTLCommandTarget* VTLClickableTextField::clickableTarget() const
{
    return m_target.get();
}

void VTLClickableTextField::setClickableTarget(VTLCommandTarget* target)
{
    m_target = VTLCommandTarget::Ref(target);
    // A null m_target alone cannot tell a target never set from one that has since gone; this flag
    // does.
    m_hasTarget = target != nullptr;
}

void VTLClickableTextField::mousePressEvent(QMouseEvent* event)
{
    event->accept();  // the release is ours; nothing of the label's own handling runs
}

void VTLClickableTextField::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Releasing outside the label cancels the click.
    if (m_action.isEmpty() || !rect().contains(event->pos()))
        return;
    VTLCommandTarget* target = m_target.get();
    if (m_hasTarget && !target)
        return;  // its target is gone: the click goes nowhere rather than along the chain
    VTLCommandRouter::shared()->sendAction(m_action, target, this, this);
    emit clicked();
}

VTLPointingHandCursorTextField::VTLPointingHandCursorTextField(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

VTLPointingHandCursorTextField::VTLPointingHandCursorTextField(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

double VTLTextFieldScaleFontToFitSize(QLabel* label, const QSizeF& size)
{
    if (!label)
        return 0;
    const QFont former = label->font();
    const double pointSize = former.pointSizeF();
    // A font sized in pixels reports a point size of -1, which leaves nothing to step down from.
    if (!(pointSize > 0)) {
        label->setFont(former);
        return 0;
    }
    // From 13 points it tries 13, 12, 11 and so on, and the label keeps the first font that fits.
    // The fit is strict: a label exactly as wide or as high as the size counts as too large.
    for (double s = pointSize; s > 0; s -= 1) {
        QFont font = former;
        font.setPointSizeF(s);
        label->setFont(font);
        label->adjustSize();
        if (label->width() < size.width() && label->height() < size.height())
            return s;
    }
    label->setFont(former);
    return 0;
}
