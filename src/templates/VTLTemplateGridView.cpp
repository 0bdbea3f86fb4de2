/*
 * Provides the behaviour template grids share: an icon-mode list that turns key presses and
 * context clicks into calls such as deleteKeyPressed, copySelection and contextMenuForSelection.
 * The folders selected in the linked source list supply the context, and deletion either asks
 * first or just takes the items out of those folders. Message boxes open without blocking, so
 * whatever follows a confirmation runs later, from a callback.
 */
#include "templates/VTLTemplateGridView.h"

#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"
#include "templates/VTLTemplatesSourceList.h"
#include "ui/VTLTreeController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

VTLTemplateGridView::VTLTemplateGridView(const QString& name, QWidget* parent) : QListWidget(parent)
{
    setObjectName(name);
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Has to come after setMovement, because Qt switches dragging and the viewport's drops off for
    // Static movement. Cells thus keep their places in the grid but can still be dragged out.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
}

// Reads the selection of the source list, not of this grid. Objects of other types are left out,
// and without a list or its tree controller the result is empty.
QList<std::shared_ptr<VTLTemplateSourceListHierarchyItem>> VTLTemplateGridView::selectedFolders() const
{
    QList<std::shared_ptr<VTLTemplateSourceListHierarchyItem>> folders;
    if (m_list && m_list->treeController())
        for (const VTLModelObjectPtr& object : m_list->treeController()->selectedObjects())
            if (const auto folder = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(object))
                folders << folder;
    return folders;
}

// Null again once the box has closed and deleted itself.
QMessageBox* VTLTemplateGridView::confirmation() const
{
    return m_confirmation.data();
}

void VTLTemplateGridView::deleteKeyPressed()
{
    if (!hasSelectedItems()) {
        QApplication::beep();
        return;
    }
    // Depending on the selected folders, the key either deletes the templates, after a question,
    // or only removes them from those folders.
    if (selectedFoldersImplyFinalDeletion())
        deleteSelectionWithConfirmation();
    else
        removeSelectionFromSelectedFolders();
}

// Returns as soon as the box is open; `confirmed` runs later, and only if the delete button is
// clicked. Whatever it needs must therefore be captured so that it is still valid by then.
void VTLTemplateGridView::openDeletionConfirmation(const QString& name, const QString& title, const QString& message,
                                                   const QString& information, const QString& deleteText, const QString& cancelText,
                                                   Qt::TextFormat format, std::function<void()> confirmed)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, window());
    box->setObjectName(name);
    box->setTextFormat(format);
    box->setInformativeText(information);
    QPushButton* confirm = box->addButton(deleteText, QMessageBox::AcceptRole);
    box->addButton(cancelText, QMessageBox::RejectRole);
    box->setDefaultButton(confirm);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Guards the callback in case the view is destroyed while the box is open.
    QPointer<VTLTemplateGridView> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, box, confirm, confirmed = std::move(confirmed)](QAbstractButton* button) {
        // Cancel and Escape end here without running the callback.
        if (!self || button != confirm || box->clickedButton() != confirm)
            return;
        confirmed();
    });
    m_confirmation = box;
    box->open();
}

// Needs no callback: the box has a single OK button and deletes itself when closed.
void VTLTemplateGridView::showWarning(const QString& name, const VTLError& error, Qt::TextFormat format)
{
    auto* box = new QMessageBox(QMessageBox::Warning, error.localizedDescription(), error.localizedDescription(), QMessageBox::Ok, window());
    box->setObjectName(name);
    box->setTextFormat(format);
    box->setInformativeText(error.localizedFailureReason());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// Writes the objects to the drag pasteboard, replacing the general one's role for this drag, and
// returns that pasteboard's contents as MIME data.
QMimeData* VTLTemplateGridView::mimeDataForDragOf(const QList<VTLModelObjectPtr>& objects, const QString& type)
{
    const VTLPasteboardPtr drag = VTLPasteboard::dragPasteboard();
    VTLModelObjectsPBoardManager().writeModelItems(objects, drag.get(), type);
    return drag->mimeDataForDrag();
}

void VTLTemplateGridView::copyToGeneralPasteboard(const QList<VTLModelObjectPtr>& objects, const QString& type)
{
    // With nothing to copy, the general pasteboard keeps what it holds.
    if (!objects.isEmpty())
        VTLModelObjectsPBoardManager().writeModelItems(objects, VTLPasteboard::generalPasteboard().get(), type);
}

void VTLTemplateGridView::contextMenuEvent(QContextMenuEvent* event)
{
    // A click on an unselected cell selects that cell alone, while one on a selected cell keeps
    // the whole selection, so the menu can act on several items. The selection is settled first
    // because the menu is built from it.
    if (QListWidgetItem* cell = itemAt(event->pos()); cell && !cell->isSelected()) {
        clearSelection();
        cell->setSelected(true);
    }
    if (QMenu* menu = contextMenuForSelection()) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

void VTLTemplateGridView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // A held key deletes once. Its repeats are still consumed by the return below, so they
        // don't reach the base class.
        if (!event->isAutoRepeat())
            deleteKeyPressed();
        return;
    }
    // Handled before the base class, whose own copy would put the current cell's text on the
    // clipboard.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        pasteFromGeneralPasteboard();
        return;
    }
    // Other keys, such as the arrows, keep the list's usual behaviour.
    QListWidget::keyPressEvent(event);
}
