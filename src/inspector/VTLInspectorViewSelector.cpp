/*
 * Stacks a tab bar over a scroll area and swaps the selected tab's view in and out of it. The
 * bar's selectedIndexChanged signal drives selectViewForSelectionIndex(), which first has
 * clearShownView() store the old scroll position and detach the old view, then inserts the new
 * one. Views are only borrowed from the bar's items, so each must leave the scroll area before
 * that area could delete it.
 */
#include "inspector/VTLInspectorViewSelector.h"

#include "inspector/VTLInspectorViewBuildingTabBar.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

VTLInspectorViewSelector::VTLInspectorViewSelector(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("inspectorViewSelector"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_selectorBar = new VTLInspectorViewBuildingTabBar(this);
    m_selectorBar->setObjectName(QStringLiteral("inspectorSelectorBar"));
    m_selectorBar->setFixedHeight(kSelectorBarHeight);
    column->addWidget(m_selectorBar);
    m_bodyView = new QScrollArea(this);
    m_bodyView->setObjectName(QStringLiteral("inspectorBodyView"));
    m_bodyView->setFrameShape(QFrame::NoFrame);
    // The view is fitted to the body's width, which is why the horizontal bar can stay off.
    m_bodyView->setWidgetResizable(true);
    m_bodyView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bodyView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(m_bodyView, 1);
    connect(m_selectorBar, &VTLIWorkTabBar::selectedIndexChanged, this, &VTLInspectorViewSelector::selectViewForSelectionIndex);
}

// QScrollArea deletes the widget it holds, so the view is taken out here, before QWidget's
// destructor deletes the body.
VTLInspectorViewSelector::~VTLInspectorViewSelector()
{
    // Tab views belong to the bar's items, not to the body.
    clearShownView();
}

void VTLInspectorViewSelector::clearShownView()
{
    // The QPointer is already null when the bar has deleted the view.
    if (!m_shown)
        return;
    if (!m_shownIdentifier.isEmpty()) {
        const QPoint position(m_bodyView->horizontalScrollBar()->value(), m_bodyView->verticalScrollBar()->value());
        // Only positions away from the origin are stored; a missing identifier later reads as (0,
        // 0), which is the top.
        if (position.isNull())
            m_scrollPositionsByIdentifier.remove(m_shownIdentifier);
        else
            m_scrollPositionsByIdentifier.insert(m_shownIdentifier, position);
    }
    if (m_bodyView->widget() == m_shown)
        m_bodyView->takeWidget();
    m_shown->hide();
    m_shown->setParent(nullptr);
    m_shown = nullptr;
    m_shownIdentifier.clear();
}

void VTLInspectorViewSelector::selectViewForSelectionIndex(qint64 index)
{
    const VTLIWorkTabBarItemPtr item = m_selectorBar->itemAtIndex(index);
    QWidget* view = item ? item->view.data() : nullptr;
    // Keeps the same view in place, with its scroll position. With no view on either side the code
    // goes on, so the body ends up empty.
    if (view == m_shown && m_shown)
        return;
    // Needed before setWidget(), which would delete the view still held by the body.
    clearShownView();
    if (!m_shown && m_bodyView->widget())
        m_bodyView->takeWidget();  // a view the bar already took out
    if (!view)
        return;
    m_bodyView->setWidget(view);
    view->show();
    m_shown = view;
    m_shownIdentifier = item->identifier;
    const QPoint position = m_scrollPositionsByIdentifier.value(m_shownIdentifier);
    // The scroll range follows the new content at the next layout: restore after it.
    m_bodyView->widget()->adjustSize();
    m_bodyView->horizontalScrollBar()->setValue(position.x());
    m_bodyView->verticalScrollBar()->setValue(position.y());
}

void VTLInspectorViewSelector::mousePressEvent(QMouseEvent* event)
{
    // Limited to focus inside this pane, so a click here does not take focus from an editor
    // elsewhere in the window.
    if (QWidget* editing = window() ? window()->focusWidget() : nullptr; editing && isAncestorOf(editing))
        editing->clearFocus();
    QWidget::mousePressEvent(event);
}
