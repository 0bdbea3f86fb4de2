/*
 * Asks where to export, with which template, and for the confirmation of distribution rights. The
 * accessory widget owns the template choice and the confirmed state and signals changes of the
 * latter; the panel listens and sets its Save button accordingly. Because the file dialog also
 * switches that button by itself, the panel watches the button through an event filter and
 * corrects it. accept() checks the same conditions again and handles existing folders itself. Two
 * free functions read and store the folder the panel opens in.
 */
#include "export/VTLExporterSavePanel.h"

#include "foundation/VTLResources.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelObject.h"
#include "platform/VTLUserDefaults.h"
#include "ui/VTLTextFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

const QString kSavePanelLastExportDirectoryKey = QStringLiteral("lastExportDirectory");

QString savePanelText(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("DocumentLocalizable"));
}

} // namespace

VTLExporterSavePanelAccessoryViewController::VTLExporterSavePanelAccessoryViewController(
    const std::shared_ptr<VTLMagazineDocument>& document, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("exporterSavePanelAccessory"));
    auto* templateLabel = new QLabel(savePanelText(QStringLiteral("ExportTemplateLabel")), this);
    m_popupButton = new QComboBox(this);
    m_popupButton->setObjectName(QStringLiteral("exportTemplatePopUp"));
    m_popupButton->setMinimumWidth(220);
    m_checkbox = new QCheckBox(this);
    m_checkbox->setObjectName(QStringLiteral("distributionRightsCheckbox"));
    m_rightsTextField = new VTLClickableTextField(savePanelText(QStringLiteral("ExportDistributionRights")), this);
    m_rightsTextField->setObjectName(QStringLiteral("distributionRightsLabel"));
    m_rightsTextField->setWordWrap(true);
    m_rightsTextField->setBuddy(m_checkbox);  // its mnemonic reaches the box from the keyboard

    auto* templateRow = new QHBoxLayout;
    templateRow->addWidget(templateLabel);
    templateRow->addWidget(m_popupButton, 1);
    auto* rightsRow = new QHBoxLayout;
    rightsRow->addWidget(m_checkbox, 0, Qt::AlignTop);
    rightsRow->addWidget(m_rightsTextField, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addLayout(templateRow);
    layout->addLayout(rightsRow);

    connect(m_rightsTextField, &VTLClickableTextField::clicked, this,
            &VTLExporterSavePanelAccessoryViewController::distributionRightsLabelPressed);
    // `clicked` comes from the user only, not from setChecked, which is why the label's handler
    // has to call the box's handler itself.
    connect(m_checkbox, &QCheckBox::clicked, this,
            &VTLExporterSavePanelAccessoryViewController::distributionRightsCheckboxPressed);
    m_choice.fillMenu(m_popupButton, document);
    // `activated` is likewise sent only for a user's choice, so filling the menu does not run the
    // handler.
    connect(m_popupButton, QOverload<int>::of(&QComboBox::activated), this,
            &VTLExporterSavePanelAccessoryViewController::selectedTemplateDidChange);
}

void VTLExporterSavePanelAccessoryViewController::selectedTemplateDidChange()
{
    // The item data is the tag under which the choice knows the template; without a current item
    // it reads as 0.
    m_choice.selectTemplateWithTag(m_popupButton->currentData().toInt());
}

void VTLExporterSavePanelAccessoryViewController::distributionRightsCheckboxPressed()
{
    const bool checked = m_checkbox->isChecked();
    // The signal goes out only on a real change, so calling this without one is harmless to
    // listeners.
    if (checked == m_distributionRightsChecked)
        return;
    m_distributionRightsChecked = checked;
    emit distributionRightsCheckedChanged(checked);
}

void VTLExporterSavePanelAccessoryViewController::distributionRightsLabelPressed()
{
    m_checkbox->setChecked(!m_checkbox->isChecked());
    distributionRightsCheckboxPressed();
}

VTLExporterSavePanel::VTLExporterSavePanel(const std::shared_ptr<VTLMagazineDocument>& document, QWidget* parent)
    : QFileDialog(parent)
{
    setObjectName(QStringLiteral("exporterSavePanel"));
    // The accessory is placed in the dialog's own layout, and its button and name field are looked
    // up as child widgets; a native dialog offers none of these. So this comes before any of that.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setWindowTitle(savePanelText(QStringLiteral("Export")));
    setLabelText(QFileDialog::Accept, savePanelText(QStringLiteral("Export")));
    setDirectoryUrl(VTLMagazineDocumentExporterDefaultURL());
    // Stays empty without a document or a selected root, and then no name is proposed.
    QString proposed;
    if (document && document->selectedStructureRoot())
        proposed = document->selectedStructureRoot()->value(QStringLiteral("title")).toString();
    selectFile(proposed);

    m_accessory = new VTLExporterSavePanelAccessoryViewController(document, this);
    // Adds a new last row across all columns of the dialog's grid.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(m_accessory, grid->rowCount(), 0, 1, grid->columnCount());
    connect(m_accessory, &VTLExporterSavePanelAccessoryViewController::distributionRightsCheckedChanged, this,
            &VTLExporterSavePanel::updateSaveButton);
    if (QPushButton* button = saveButton())
        button->installEventFilter(this);
    // The box starts unticked, so this first call disables Save.
    updateSaveButton();
}

// Finds the button by its accept role, not by its text, which is localized. Callers must expect
// null.
QPushButton* VTLExporterSavePanel::saveButton() const
{
    const auto* box = findChild<QDialogButtonBox*>();
    if (!box)
        return nullptr;
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

QUrl VTLExporterSavePanel::destinationURL() const
{
    // value(0) gives an empty string when nothing is selected, which leads to an empty URL.
    const QString path = selectedFiles().value(0);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir::cleanPath(path));
}

bool VTLExporterSavePanel::eventFilter(QObject* watched, QEvent* event)
{
    // The file dialog enables its button whenever the name changes; the box has the last word.
    if (event->type() == QEvent::EnabledChange && watched == saveButton() && !m_updatingButton)
        updateSaveButton();
    // The event is only observed, never swallowed.
    return QFileDialog::eventFilter(watched, event);
}

void VTLExporterSavePanel::updateSaveButton()
{
    QPushButton* button = saveButton();
    if (!button)
        return;
    // The object name Qt gives the dialog's name field. If it is not found, the name counts as
    // filled in.
    const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // setEnabled delivers EnabledChange at once, back into eventFilter; the flag keeps that from
    // calling this function again.
    m_updatingButton = true;
    // Unticked always disables. Ticked, a disabled button is enabled only if the name is not
    // blank, so "Issue" enables it and two spaces do not; a button already enabled is left alone.
    if (!m_accessory->distributionRightsChecked())
        button->setEnabled(false);
    else if (!button->isEnabled())
        button->setEnabled(!name || !name->text().trimmed().isEmpty());
    m_updatingButton = false;
}

void VTLExporterSavePanel::accept()
{
    // accept() can be called without the button, so its state alone does not enforce the rules.
    if (!m_accessory->distributionRightsChecked())
        return;
    const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name && name->text().trimmed().isEmpty())
        return;
    const QFileInfo chosen(selectedFiles().value(0));
    // New names, files and symbolic links take the dialog's usual path. A real folder is handled
    // here, because the base class would open an existing folder instead of choosing it.
    if (!chosen.isDir() || chosen.isSymLink())
        return QFileDialog::accept();
    // An existing folder becomes the export: it is replaced once the new export is complete.
    if (!QDir(chosen.absoluteFilePath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QMessageBox question(QMessageBox::Warning,
                             savePanelText(QStringLiteral("ExportReplaceFolderFmt")).replace(QStringLiteral("%@"), chosen.fileName()),
                             savePanelText(QStringLiteral("ExportReplaceFolderInformative")), QMessageBox::Cancel, this);
        question.setObjectName(QStringLiteral("replaceExportFolderAlert"));
        question.setText(question.windowTitle());
        QAbstractButton* replace = question.addButton(savePanelText(QStringLiteral("ExportReplace")), QMessageBox::DestructiveRole);
        // Cancel is the default, so pressing Enter does not replace the folder.
        question.setDefaultButton(QMessageBox::Cancel);
        question.exec();
        // Any answer other than Replace, including Escape, returns to the open panel.
        if (question.clickedButton() != replace)
            return;
    }
    // Closes directly, for an empty folder or after Replace, bypassing the base accept().
    done(QDialog::Accepted);
}

QUrl VTLMagazineDocumentExporterDefaultURL()
{
    const QString stored = VTLUserDefaults::standardUserDefaults().stringForKey(kSavePanelLastExportDirectoryKey);
    if (!stored.isEmpty())
        return QUrl::fromLocalFile(stored);
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void VTLMagazineDocumentExporterRememberDestination(const QUrl& destination)
{
    // Keeps the parent, so exporting to /a/b/Issue remembers /a/b. A URL that is not local stores
    // an empty string, which the default above treats as unset, falling back to the documents
    // folder.
    const QString folder = destination.isLocalFile() ? QFileInfo(destination.toLocalFile()).absolutePath() : QString();
    VTLUserDefaults::standardUserDefaults().setObject(folder, kSavePanelLastExportDirectoryKey);
}
