// VTLMakeTemplateDialogWindowController: the make-template dialog, a sheet on a project window
// (Window > Make Template…). The user names the template and picks the pack, or a template folder
// of a pack, that receives it from a pop-up listing the packs at level 0 and their template folders
// indented below them (no header, no all-templates item, no asset folders). The disclosure button
// switches to the full view: an outline of the same packs and folders, in which new packs and
// folders are added (plus button) and entries renamed, with a preview grid of the chosen entry's
// templates. Nothing of that reaches the template manager before OK: OK makes the new packs
// (registered and stored), attaches the new folders, takes the new names, and makes the page the
// project shows a template of the chosen entry (its assets copied into the pack), titled with the
// name; Cancel changes nothing. Main thread.
#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class VTLDocument;
class VTLTemplatesCollectionView;

class VTLMakeTemplateDialogWindowController : public QDialog
{
    Q_OBJECT
public:
    explicit VTLMakeTemplateDialogWindowController(const std::shared_ptr<VTLDocument>& document, QWidget* parent = nullptr);

    QLineEdit* textField() const { return m_textField; }
    QComboBox* popupButton() const { return m_popupButton; }
    // The full view's outline (packs at the top level, their template folders below) and its parts.
    QTreeWidget* outline() const { return m_outline; }
    QToolButton* plusButton() const { return m_plusButton; }
    VTLTemplatesCollectionView* previewGrid() const { return m_preview; }
    bool isFullViewShown() const { return m_fullShown; }
    void switchView();
    // The plus button: on a pack a menu (a new pack after it, a new folder in it), on a folder a new
    // folder after it at once; nothing without a selection. The new entry is selected.
    QMenu* plusMenuForSelection();
    void addTemplatePackAfterSelection();
    void addFolderToSelection();
    // Applies the dialog when `returnCode` is 1 and the project still shows a page.
    void finishDisplayOfControllerSheetWithReturnCode(int returnCode);

private:
    void updateTemplatePopupButton();
    void fillOutline();
    void updatePreview();
    QTreeWidgetItem* addOutlineEntry(QTreeWidgetItem* parent, int index, const QString& name, bool pack);
    void plusClicked();

    std::weak_ptr<VTLDocument> m_document;
    QLineEdit* m_textField = nullptr;
    QComboBox* m_popupButton = nullptr;
    QWidget* m_compactView = nullptr;
    QWidget* m_fullView = nullptr;
    QPushButton* m_disclosureButton = nullptr;
    QTreeWidget* m_outline = nullptr;
    QToolButton* m_plusButton = nullptr;
    VTLTemplatesCollectionView* m_preview = nullptr;
    bool m_fullShown = false;
};
