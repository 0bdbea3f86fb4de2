/*
 * Answers context menus and Delete keys for a column view whose columns are widgets of their own.
 * createColumn puts the browser's event filter on each new column, so events in the columns reach
 * eventFilter, while those of the browser itself reach contextMenuEvent and keyPressEvent. Both
 * menu paths go through menuForPoint, which stores the clicked column and row before the menu
 * opens, so the receivers of its signals can read them. The Delete keys set both to -1 before they
 * emit, so an older click is not taken for the target.
 */
#include "upload/VTLUploadFileBrowser.h"

#include "foundation/VTLResources.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>

namespace {

QString fileBrowserText(const char* key)
{
    return VTLLocalizedString(QString::fromLatin1(key), QStringLiteral("DocumentLocalizable"));
}

int fileBrowserColumnDepth(QModelIndex index)
{
    // Counts the index and its ancestors: an invalid root gives 0, the first column, and a root
    // two levels down gives 2.
    int depth = 0;
    for (; index.isValid(); index = index.parent())
        ++depth;
    return depth;
}

} // namespace

VTLUploadFileBrowser::VTLUploadFileBrowser(QWidget* parent)
    : VTLLoadingIndicatorBrowser(parent)
{
    setObjectName(QStringLiteral("VTLUploadFileBrowser"));
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

QAbstractItemView* VTLUploadFileBrowser::createColumn(const QModelIndex& rootIndex)
{
    QAbstractItemView* column = QColumnView::createColumn(rootIndex);
    // The columns take the keys and menus first; the browser answers them for all columns.
    column->installEventFilter(this);
    // Mouse menus arrive at the viewport and keys at the column that has the focus, so both need
    // the filter.
    column->viewport()->installEventFilter(this);
    column->setEditTriggers(editTriggers());
    return column;
}

bool VTLUploadFileBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        // The event's position is relative to the watched widget, but menuForPoint expects browser
        // coordinates.
        const QPoint at = widget->mapTo(this, menuEvent->pos());
        QMenu* menu = menuForPoint(at);
        menu->exec(menuEvent->globalPos());
        delete menu;
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys without text, such as the arrows, go on to the column, which needs them to move the
        // selection.
        if (!qobject_cast<QAbstractItemView*>(watched) || key->text().isEmpty())
            return VTLLoadingIndicatorBrowser::eventFilter(watched, event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            m_clickedColumn = m_clickedRow = -1;  // the keys work on the selection
            emit deleteRequested();
            return true;
        }
    }
    return VTLLoadingIndicatorBrowser::eventFilter(watched, event);
}

void VTLUploadFileBrowser::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForPoint(event->pos());
    menu->exec(event->globalPos());
    delete menu;
}

void VTLUploadFileBrowser::keyPressEvent(QKeyEvent* event)
{
    if (!event->text().isEmpty() && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        m_clickedColumn = m_clickedRow = -1;
        emit deleteRequested();
    }
    VTLLoadingIndicatorBrowser::keyPressEvent(event);
}

QModelIndex VTLUploadFileBrowser::indexAtBrowserPoint(const QPoint& point, qint64* column) const
{
    *column = -1;
    const auto columns = findChildren<QAbstractItemView*>();
    for (QAbstractItemView* view : columns) {
        // findChildren also returns nested views, and only direct children of the viewport are
        // columns.
        if (!view->isVisible() || view->parentWidget() != viewport())
            continue;
        const QPoint local = view->viewport()->mapFrom(this, point);
        if (!view->viewport()->rect().contains(local))
            continue;
        const QModelIndex root = view->rootIndex();
        *column = fileBrowserColumnDepth(root);
        // Below the last row this is invalid although the column is set, which leaves Refresh
        // enabled but Rename and Delete disabled.
        return view->indexAt(local);
    }
    return QModelIndex();
}

void VTLUploadFileBrowser::focusFirstColumn()
{
    // The first column is the one whose root is the invalid index; without one the browser takes
    // the focus itself.
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>())
        if (view->parentWidget() == viewport() && !view->rootIndex().isValid()) {
            view->setFocus(Qt::OtherFocusReason);
            return;
        }
    setFocus(Qt::OtherFocusReason);
}

void VTLUploadFileBrowser::highlightIndex(const QModelIndex& index)
{
    setFocus(Qt::OtherFocusReason);
    setCurrentIndex(index);
}

QMenu* VTLUploadFileBrowser::menuForPoint(const QPoint& point)
{
    qint64 column = -1;
    const QModelIndex index = indexAtBrowserPoint(point, &column);
    m_clickedColumn = column;
    m_clickedRow = index.isValid() ? index.row() : -1;
    if (index.isValid())
        highlightIndex(index);
    // The parent would keep the menu alive as long as the browser, so callers delete it once
    // exec() returns.
    auto* menu = new QMenu(this);
    menu->addAction(fileBrowserText("UploadCreateFolderMenuItemName"), this, &VTLUploadFileBrowser::createFolderRequested);
    menu->addSeparator();
    menu->addAction(fileBrowserText("UploadRefreshMenuItemName"), this, &VTLUploadFileBrowser::refreshRequested)
        ->setEnabled(m_clickedColumn >= 0);
    menu->addSeparator();
    const bool onRow = m_clickedColumn >= 0 && m_clickedRow >= 0;
    menu->addAction(fileBrowserText("UploadRenameMenuItemName"), this, &VTLUploadFileBrowser::renameRequested)->setEnabled(onRow);
    menu->addAction(fileBrowserText("UploadDeleteMenuItemName"), this, &VTLUploadFileBrowser::deleteRequested)->setEnabled(onRow);
    return menu;
}
