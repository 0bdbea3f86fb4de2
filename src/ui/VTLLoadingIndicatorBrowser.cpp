/*
 * Covers one column of a column view with a white panel and a spinner while that column loads. The
 * panel is a child of the browser's parent, so it lies beside the browser and above it, and its
 * frame is mapped into that parent's coordinates. It is built on first use, moved from column to
 * column, and only detached when hidden. An event filter on the window places it again after a
 * resize; the same filter, installed on the panel, centres the spinner.
 */
#include "ui/VTLLoadingIndicatorBrowser.h"

#include "ui/VTLContainerViews.h"
#include "ui/VTLSpinner.h"

#include <QEvent>
#include <QScrollBar>

VTLLoadingIndicatorBrowser::VTLLoadingIndicatorBrowser(QWidget* parent)
    : QColumnView(parent)
{
}

VTLLoadingIndicatorBrowser::~VTLLoadingIndicatorBrowser()
{
    stopObserving();
    // The panel is never a child of the browser, and has no parent at all while hidden, so the
    // browser has to delete it itself.
    delete m_loadingView.data();
}

QWidget* VTLLoadingIndicatorBrowser::createColumnLoadingView()
{
    auto* view = new VTLLayerEncapsulatingView;
    view->resize(100, 100);
    auto layer = VTLLayer::create();
    layer->setBackgroundColor(Qt::white);
    view->setEncapsulatedLayer(layer);
    auto* spinner = new VTLSpinnerView(view);
    spinner->setColor(QColor::fromRgbF(0.3, 0.3, 0.3));
    spinner->setFixedSize(32, 32);
    spinner->startAnimating();
    // Kept centred at 32 x 32 whatever the panel's size.
    view->installEventFilter(this);
    // eventFilter() finds the spinner by this name; both places must use the same string.
    spinner->setObjectName(QStringLiteral("columnLoadingSpinner"));
    return view;
}

QRect VTLLoadingIndicatorBrowser::frameOfInsideOfColumn(int column) const
{
    // Widths set through setWidthOfColumn win over the view's own, and 0 means none was set. View
    // widths {200, 150} with stored {0, 180, 120} give {200, 180, 120}, so column 2 starts at 380
    // and is 120 wide.
    QList<int> widths = columnWidths();
    for (int i = 0; i < m_widths.size(); ++i) {
        if (i >= widths.size())
            widths << m_widths[i];
        else if (m_widths[i] > 0)
            widths[i] = m_widths[i];
    }
    if (column < 0)
        return QRect();
    int x = 0;
    for (int i = 0; i < column && i < widths.size(); ++i)
        x += widths[i];
    const int width = column < widths.size() ? widths[column] : 0;
    const QPoint origin = viewport()->geometry().topLeft();
    // The widths add up in content coordinates; subtracting the scroll value and adding the
    // viewport's origin gives browser coordinates. A column past the known widths gets width 0.
    return QRect(origin.x() + x - horizontalScrollBar()->value(), origin.y(), width, viewport()->height());
}

void VTLLoadingIndicatorBrowser::showLoadingIndicatorForColumn(qint64 column)
{
    if (!parentWidget())
        return;
    if (!m_loadingView)
        m_loadingView = createColumnLoadingView();
    m_column = column;
    // Changing the parent hides a widget in Qt, so show() has to come after it; raise() then puts
    // the panel above the browser.
    m_loadingView->setParent(parentWidget());
    updateColumnLoadingViewFrame();
    m_loadingView->show();
    m_loadingView->raise();
}

void VTLLoadingIndicatorBrowser::hideLoadingIndicator()
{
    if (m_loadingView && m_loadingView->parentWidget()) {
        m_loadingView->hide();
        m_loadingView->setParent(nullptr);
    }
    // With -1, updateColumnLoadingViewFrame() returns early, so later window resizes leave the
    // detached panel alone.
    m_column = -1;
}

void VTLLoadingIndicatorBrowser::updateColumnLoadingViewFrame()
{
    if (m_column < 0 || !m_loadingView || !parentWidget())
        return;
    QRect frame = frameOfInsideOfColumn(int(m_column));
    frame.moveTopLeft(mapTo(parentWidget(), frame.topLeft()));
    // One pixel of the column stays uncovered at its right edge: a column 200 wide gets a panel of
    // 199.
    frame.setWidth(frame.width() - 1);
    m_loadingView->setGeometry(frame);
}

void VTLLoadingIndicatorBrowser::setWidthOfColumn(int width, int column)
{
    if (column < 0)
        return;
    // Setting column 2 first stores {0, 0, width}; the zeros leave the view's own widths in force
    // for columns 0 and 1. A width for a column that does not exist yet is kept for later.
    while (m_widths.size() <= column)
        m_widths << 0;
    m_widths[column] = width;
    QList<int> widths = columnWidths();
    for (int i = 0; i < widths.size() && i < m_widths.size(); ++i) {
        if (m_widths[i] > 0)
            widths[i] = m_widths[i];
    }
    setColumnWidths(widths);
    if (column == m_column)
        updateColumnLoadingViewFrame();
}

bool VTLLoadingIndicatorBrowser::event(QEvent* event)
{
    // Follows the window it is in (a move to another window observes the new one only).
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        // beginObserving() does nothing while a window is still observed, so the old one must be
        // let go first. A browser that is its own window observes nothing.
        stopObserving();
        if (window() != this)
            beginObserving();
    }
    return QColumnView::event(event);
}

void VTLLoadingIndicatorBrowser::beginObserving()
{
    if (m_observedWindow)
        return;
    m_observedWindow = window();
    m_observedWindow->installEventFilter(this);
}

void VTLLoadingIndicatorBrowser::stopObserving()
{
    if (!m_observedWindow)
        return;
    m_observedWindow->removeEventFilter(this);
    m_observedWindow = nullptr;
}

bool VTLLoadingIndicatorBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_observedWindow && event->type() == QEvent::Resize)
        updateColumnLoadingViewFrame();
    if (watched == m_loadingView && event->type() == QEvent::Resize) {
        if (auto* spinner = m_loadingView->findChild<QWidget*>(QStringLiteral("columnLoadingSpinner")))
            spinner->move((m_loadingView->width() - 32) / 2, (m_loadingView->height() - 32) / 2);
    }
    // The cases above only react to the resize; the event still goes on to the base class.
    return QColumnView::eventFilter(watched, event);
}
