// The template manager's grid: the templates of the folders selected in the template list, as
// square items (the "templatesCollectionViewItemSize" preference) with thumbnails drawn by the
// render helper. Templates drag out as "vtlTemplatePBoard" (the structure source list makes pages
// of them); project pages dragged or pasted in become templates of the selected folder's pack (the
// default pack when the folder has none); drags of its own templates into it are refused. Delete
// in a plain folder removes the templates from it; in a pack or all templates it deletes them
// after a confirmation. Pasteboards are outside input: only live pages of open projects and
// registered templates are taken (VTLTemplatesSourceList.h). Main thread only.
#pragma once

#include "templates/VTLTemplateGridView.h"

class VTLPasteboard;
class VTLTemplatePage;

// Tags of the grid's context menu.
constexpr qint64 kVTLTemplatesGridRemoveFromFolderTag = 1002;
constexpr qint64 kVTLTemplatesGridDeleteTag = 1001;
constexpr qint64 kVTLTemplatesGridQuickLookTag = 1003;

class VTLTemplatesCollectionView : public VTLTemplateGridView
{
    Q_OBJECT
public:
    explicit VTLTemplatesCollectionView(QWidget* parent = nullptr);

    // Shows the templates of the list's selected folders (the selected-items content).
    void reloadItems(const QList<VTLModelObjectPtr>& objects);
    // Items of that width and height.
    void setCollectionItemSize(int side);

    QList<std::shared_ptr<VTLTemplatePage>> selectedTemplates() const;
    void selectTemplatesWithIdentifiers(const QStringList& identifiers);
    // Some selected folder is a pack, its asset collection or all templates: taking a template
    // away there deletes it.
    bool selectedFoldersImplyFinalDeletion() const override;
    void deleteTemplatesWithConfirmation(const QList<std::shared_ptr<VTLTemplatePage>>& templates);
    void deleteTemplates(const QList<std::shared_ptr<VTLTemplatePage>>& templates);
    void removeTemplatesFromSelectedFolders(const QList<std::shared_ptr<VTLTemplatePage>>& templates);

    void copySelection() override;
    // Pages (they become templates) or templates (copied from other packs, listed by the folder);
    // YES when something was made or taken. An error when the pasteboard's content was refused.
    bool pasteFromPasteboard(VTLPasteboard* pasteboard, VTLError* error = nullptr);
    bool canPasteFromPasteboard(const VTLPasteboard* pasteboard) const;
    // A thumbnail in a square of the item's size, at its top: every cell keeps one size, so a
    // thumbnail arriving does not move its title.
    static QIcon squareThumbnail(const QImage& image, const QSize& side);
    // The text shown over the grid while pages are dragged over it.
    static QString dropHighlightTextForNumberOfTemplates(int count);
    QString dropHighlightText() const { return m_dropText; }
    // The context menu's enabling.
    QMenu* contextMenuForSelection() override;
    // Quick Look (the context menu's entry and the space bar): the large preview of the first
    // selected template in a panel, drawn by the render helper; closes the panel when it shows.
    void toggleQuickLook();
    QWidget* quickLookPanel() const { return m_quickLook.data(); }
    bool validateMenuItem(qint64 tag) const;

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*> items) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The selection as the common Delete key and paste key take it.
    bool hasSelectedItems() const override { return !selectedTemplates().isEmpty(); }
    void deleteSelectionWithConfirmation() override { deleteTemplatesWithConfirmation(selectedTemplates()); }
    void removeSelectionFromSelectedFolders() override { removeTemplatesFromSelectedFolders(selectedTemplates()); }
    void pasteFromGeneralPasteboard() override;

    // The number of pages a drag carries when the grid takes it, else 0.
    int acceptablePagesInDrag(const QMimeData* data) const;
    void showError(const VTLError& error);

    QPointer<QWidget> m_quickLook;
    // The item of the preview shown (kept so that its delegate hears of the file).
    std::shared_ptr<class VTLTemplatePreviewItem> m_previewItem;
    QString m_dropText;
};
