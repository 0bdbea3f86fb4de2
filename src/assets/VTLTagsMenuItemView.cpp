/*
 * Draws one row of a tag menu and passes pointer events on to the item behind it. A child label
 * renders the name, while paintEvent adds the highlight band, the colour dot and the check mark
 * beneath or beside it. Entering the view asks the manager to move the highlight among the menu's
 * views. A left release inside it hides the enclosing menus and then triggers the item.
 */
#include "assets/VTLTagsMenuItemView.h"

#include "assets/VTLTagsManager.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

VTLTagsMenuItemView::VTLTagsMenuItemView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(100, 24);
    setFixedHeight(24);
    setMouseTracking(true);
    m_label = new QLabel(this);
    // Names come from tag sets and IDML files: never guessed as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = m_label->font();
    font.setPixelSize(13);
    m_label->setFont(font);
    auto* layout = new QHBoxLayout(this);
    // The left margin of 40 keeps the name clear of the check mark (x 8 to 18) and the dot (x 24
    // to 34).
    layout->setContentsMargins(40, 2, 8, 2);
    layout->addWidget(m_label);
}

QString VTLTagsMenuItemView::tagName() const { return m_label->text(); }

void VTLTagsMenuItemView::setTagName(const QString& name) { m_label->setText(name); }

void VTLTagsMenuItemView::setTagColor(const QColor& color)
{
    m_tagColor = color;
    update();
}

void VTLTagsMenuItemView::setHighlighted(bool highlighted)
{
    // The label paints itself from its own palette, so the text colour is switched here, while the
    // band waits for the repaint requested below.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, highlighted ? QColor(Qt::white) : this->palette().color(QPalette::Text));
    m_label->setPalette(palette);
    update();
}

void VTLTagsMenuItemView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect b = rect();
    if (m_highlighted)
        painter.fillRect(QRect(b.x(), b.y() + 2, b.width(), b.height() - 4), palette().color(QPalette::Highlight));
    if (m_tagColor.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tagColor);
        painter.drawEllipse(dotRect(size()));
    }
    if (m_item && m_item->isChecked()) {
        // The check mark, white over the highlight.
        const QRectF r = stateRect(size());
        QPainterPath check;
        check.moveTo(r.left() + 1, r.center().y());
        check.lineTo(r.left() + r.width() * 0.4, r.bottom() - 1);
        check.lineTo(r.right() - 0.5, r.top() + 1);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(m_highlighted ? QColor(Qt::white) : palette().color(QPalette::Text), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(check);
    }
}

void VTLTagsMenuItemView::enterEvent(QEvent* event)
{
    // The manager is told only when the direct parent is a QMenu; in any other parent, entering
    // changes no highlight.
    QWidget::enterEvent(event);
    if (auto* menu = qobject_cast<QMenu*>(parentWidget()))
        VTLTagsManager::menuWillHighlightItem(menu, m_item);
}

void VTLTagsMenuItemView::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged off the view and released there goes to the base class and chooses nothing.
    if (event->button() != Qt::LeftButton || !rect().contains(event->pos()) || !m_item)
        return QWidget::mouseReleaseEvent(event);
    // The menu closes first, then the item acts, as a plain item does.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* menu = qobject_cast<QMenu*>(up))
            menu->hide();
    m_item->trigger();
}
