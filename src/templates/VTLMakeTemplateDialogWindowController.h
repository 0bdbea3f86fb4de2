// VTLMakeTemplateDialogWindowController: the make-template dialog, a sheet on a project window
// (Window > Make Template…). The user names the template and picks the pack, or a template folder
// of a pack, that receives it from a pop-up listing the packs at level 0 and their template folders
// indented below them (no header, no all-templates item, no asset folders). OK makes the page the
// project shows a template there (its assets copied into the pack), titled with the name; Cancel
// changes nothing. Main thread.
#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class VTLDocument;

class VTLMakeTemplateDialogWindowController : public QDialog
{
    Q_OBJECT
public:
    explicit VTLMakeTemplateDialogWindowController(const std::shared_ptr<VTLDocument>& document, QWidget* parent = nullptr);

    QLineEdit* textField() const { return m_textField; }
    QComboBox* popupButton() const { return m_popupButton; }
    // Applies the dialog when `returnCode` is 1 and the project still shows a page.
    void finishDisplayOfControllerSheetWithReturnCode(int returnCode);

private:
    void updateTemplatePopupButton();

    std::weak_ptr<VTLDocument> m_document;
    QLineEdit* m_textField = nullptr;
    QComboBox* m_popupButton = nullptr;
};
