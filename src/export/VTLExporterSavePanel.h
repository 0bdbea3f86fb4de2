// The export save panel: a folder for the export chosen in the toolkit's own (not the desktop's)
// file dialog, with the accessory below it: the project's export template in a pop-up menu and the
// confirmation that the content may be distributed. Save is enabled only while that box is ticked;
// choosing a folder that is not empty asks before it is replaced. Upload and publication sheets
// embed the accessory alone and watch its box. Main thread.
#pragma once

#include "export/VTLExportTemplateChoice.h"

#include <QFileDialog>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QPushButton;
class VTLClickableTextField;
class VTLMagazineDocument;

class VTLExporterSavePanelAccessoryViewController : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool distributionRightsChecked READ distributionRightsChecked NOTIFY distributionRightsCheckedChanged)
public:
    explicit VTLExporterSavePanelAccessoryViewController(const std::shared_ptr<VTLMagazineDocument>& document,
                                                         QWidget* parent = nullptr);

    QComboBox* popupButton() const { return m_popupButton; }
    QCheckBox* distributionRightsCheckbox() const { return m_checkbox; }
    VTLClickableTextField* rightsTextField() const { return m_rightsTextField; }
    QMap<int, QString> templateIdentifiersByTag() const { return m_choice.templateIdentifiersByTag(); }
    bool distributionRightsChecked() const { return m_distributionRightsChecked; }

    void selectedTemplateDidChange();
    void distributionRightsCheckboxPressed();
    // The label toggles the box, like a click on the box.
    void distributionRightsLabelPressed();

signals:
    void distributionRightsCheckedChanged(bool checked);

private:
    QComboBox* m_popupButton = nullptr;
    QCheckBox* m_checkbox = nullptr;
    VTLClickableTextField* m_rightsTextField = nullptr;
    VTLExportTemplateChoice m_choice;
    bool m_distributionRightsChecked = false;
};

class VTLExporterSavePanel : public QFileDialog
{
    Q_OBJECT
public:
    // The panel for the project's export (prompt "Export", the proposed name, the default folder).
    VTLExporterSavePanel(const std::shared_ptr<VTLMagazineDocument>& document, QWidget* parent = nullptr);

    VTLExporterSavePanelAccessoryViewController* accessoryViewController() const { return m_accessory; }
    QPushButton* saveButton() const;
    // The chosen folder after Save.
    QUrl destinationURL() const;

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateSaveButton();
    VTLExporterSavePanelAccessoryViewController* m_accessory = nullptr;
    bool m_updatingButton = false;
};

// The folder export panels open in: the preference "lastExportDirectory" when it is set, else the
// user's documents folder.
QUrl VTLMagazineDocumentExporterDefaultURL();
// Remembers the folder holding `destination` as "lastExportDirectory".
void VTLMagazineDocumentExporterRememberDestination(const QUrl& destination);
