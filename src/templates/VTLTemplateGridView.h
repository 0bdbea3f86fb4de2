// What the template manager's two grids share (the grid of templates and the grid of a pack's
// assets): icon cells that drag out and take copies in, the selected folders of the template
// tree they show, the Delete key (a removal from plain folders, else a deletion after a
// confirmation), copy and paste keys and the context menu of the selection. Main thread only.
#pragma once

#include "foundation/VTLError.h"
#include "model/VTLModelObject.h"

#include <QListWidget>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QMessageBox;
class VTLTemplateSourceListHierarchyItem;
class VTLTemplatesSourceListViewController;

class VTLTemplateGridView : public QListWidget
{
    Q_OBJECT
public:
    // The list whose selected folders the grid shows and changes.
    void setSourceList(VTLTemplatesSourceListViewController* list) { m_list = list; }
    // The open deletion question, if any.
    QMessageBox* confirmation() const;
    // Some selected folder implies that taking an item away there deletes it.
    virtual bool selectedFoldersImplyFinalDeletion() const = 0;
    // The Delete key: removes from plain folders at once; else deletes after a confirmation.
    void deleteKeyPressed();
    virtual void copySelection() = 0;
    // The context menu for the selection (nullptr without one); the caller owns it.
    virtual QMenu* contextMenuForSelection() = 0;

protected:
    VTLTemplateGridView(const QString& name, QWidget* parent);

    // The folders selected in the template tree.
    QList<std::shared_ptr<VTLTemplateSourceListHierarchyItem>> selectedFolders() const;
    virtual bool hasSelectedItems() const = 0;
    virtual void deleteSelectionWithConfirmation() = 0;
    virtual void removeSelectionFromSelectedFolders() = 0;
    virtual void pasteFromGeneralPasteboard() = 0;

    // The question before a deletion, window-modal; `confirmed` runs when its delete button is
    // clicked while the grid lives.
    void openDeletionConfirmation(const QString& name, const QString& title, const QString& message, const QString& information,
                                  const QString& deleteText, const QString& cancelText, Qt::TextFormat format,
                                  std::function<void()> confirmed);
    // A window-modal warning of the error.
    void showWarning(const QString& name, const VTLError& error, Qt::TextFormat format);
    // The drag's data: the objects written to the drag pasteboard under the type.
    static QMimeData* mimeDataForDragOf(const QList<VTLModelObjectPtr>& objects, const QString& type);
    // The objects written to the general pasteboard under the type (nothing without objects).
    static void copyToGeneralPasteboard(const QList<VTLModelObjectPtr>& objects, const QString& type);

    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    QPointer<VTLTemplatesSourceListViewController> m_list;
    QPointer<QMessageBox> m_confirmation;
};

// The objects of a list kept weakly (for a question that outlives the call) and those still alive.
template <class T>
QList<std::weak_ptr<T>> VTLWeakList(const QList<std::shared_ptr<T>>& objects)
{
    return QList<std::weak_ptr<T>>(objects.cbegin(), objects.cend());
}

template <class T>
QList<std::shared_ptr<T>> VTLAliveList(const QList<std::weak_ptr<T>>& objects)
{
    QList<std::shared_ptr<T>> alive;
    for (const auto& weak : objects)
        if (const auto object = weak.lock())
            alive << object;
    return alive;
}
