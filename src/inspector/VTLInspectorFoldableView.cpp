/*
 * Builds a collapsible section: a grey title row above one optional content widget, which is shown
 * or hidden as a whole. A left click on the row and a click on the arrow both end in setExpanded,
 * which updates state, content and arrow and then calls the handler. The constructor applies the
 * starting state itself, so the handler hears only of later changes.
 */
#include "inspector/VTLInspectorFoldableView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

VTLInspectorFoldableView::VTLInspectorFoldableView(const QString& name, QWidget* content, bool initiallyExpanded, QWidget* parent)
    : QWidget(parent), m_name(name), m_content(content)
{
    setObjectName(QStringLiteral("foldableView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_titleRow = new QWidget(this);
    m_titleRow->setObjectName(QStringLiteral("GroupTitle"));
    m_titleRow->setFixedHeight(kTitleRowHeight + 5);
    m_titleRow->setAutoFillBackground(true);
    QPalette palette = m_titleRow->palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    m_titleRow->setPalette(palette);
    auto* row = new QHBoxLayout(m_titleRow);
    row->setContentsMargins(12, 0, 12, 0);
    auto* title = new QLabel(name, m_titleRow);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title, 1);
    m_disclosure = new QToolButton(m_titleRow);
    m_disclosure->setObjectName(QStringLiteral("foldableDisclosure"));
    m_disclosure->setAutoRaise(true);
    m_disclosure->setFixedSize(14, 14);
    m_disclosure->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_disclosure);
    connect(m_disclosure, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    // The label lets mouse events pass up to the row while the button consumes its own, so one
    // click toggles once.
    m_titleRow->installEventFilter(this);
    column->addWidget(m_titleRow);

    if (content) {
        content->setParent(this);
        column->addWidget(content);
    }
    // Set directly because setExpanded returns early on an unchanged state: starting folded equals
    // the default false, so the content would stay visible and the arrow unset.
    m_expanded = initiallyExpanded;
    if (m_content)
        m_content->setVisible(m_expanded);
    m_disclosure->setArrowType(m_expanded ? Qt::DownArrow : Qt::RightArrow);
}

void VTLInspectorFoldableView::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    // Stored before the handler runs, so a handler that asks isExpanded gets the new state.
    m_expanded = expanded;
    if (m_content)
        m_content->setVisible(expanded);
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    updateGeometry();
    if (m_handler)
        m_handler(expanded, m_name);
}

bool VTLInspectorFoldableView::eventFilter(QObject* watched, QEvent* event)
{
    // A click anywhere on the title row folds or unfolds; the content row ignores clicks.
    if (watched == m_titleRow && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_titleRow->rect().contains(static_cast<QMouseEvent*>(event)->pos())) {
        setExpanded(!m_expanded);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
