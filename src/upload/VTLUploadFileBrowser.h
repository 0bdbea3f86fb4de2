// The column browser of the remote file browser: a context menu (new folder, refresh, rename,
// delete), the Delete keys, and where the last context-menu click landed. It never talks to the
// server: it asks its controller through signals.
#pragma once

#include "ui/VTLLoadingIndicatorBrowser.h"

class QMenu;

class VTLUploadFileBrowser : public VTLLoadingIndicatorBrowser
{
    Q_OBJECT
public:
    explicit VTLUploadFileBrowser(QWidget* parent = nullptr);

    // Column and row under the last context-menu click; -1 when it hit no column or no row.
    qint64 contextMenuClickedColumn() const { return m_clickedColumn; }
    qint64 contextMenuClickedRow() const { return m_clickedRow; }
    // The index under a point of the browser (invalid below the rows) and the column there (-1
    // outside every column).
    QModelIndex indexAtBrowserPoint(const QPoint& point, qint64* column) const;
    // The menu for a click at `point` (browser coordinates): a clicked row is selected first.
    QMenu* menuForPoint(const QPoint& point);
    // Gives the keyboard to the first column (the arrows work in the columns, not the browser).
    void focusFirstColumn();
    // Selects exactly that index and gives the browser the keyboard.
    void highlightIndex(const QModelIndex& index);

signals:
    void createFolderRequested();
    void refreshRequested();
    void renameRequested();
    void deleteRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QAbstractItemView* createColumn(const QModelIndex& rootIndex) override;

private:
    qint64 m_clickedColumn = -1;
    qint64 m_clickedRow = -1;
};
