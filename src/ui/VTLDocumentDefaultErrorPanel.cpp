/*
 * Builds the error panel's widgets and wires its two buttons to the ways it can end. Both go
 * through QDialog's accept() or reject(), so code listening to finished() hears of either. Only
 * the close-document button also runs the stored action, and only after the dialog has ended.
 */
#include "ui/VTLDocumentDefaultErrorPanel.h"

#include "foundation/VTLResources.h"
#include "ui/VTLErrorsViewController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

VTLDocumentDefaultErrorPanel::VTLDocumentDefaultErrorPanel(QWidget* parentWindow) : QDialog(parentWindow)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Window modality blocks input to the parent window and leaves other documents' windows
    // usable.
    if (parentWindow) {
        setWindowFlags(windowFlags() | Qt::Sheet);
        setWindowModality(Qt::WindowModal);
    }
    // The panel deletes itself once it ends, so outside holders need a guarded pointer such as
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_errorsView = new VTLErrorsViewController(this);
    layout->addWidget(m_errorsView, 1);
    const QString table = QStringLiteral("DocumentLocalizable");
    m_closeDocument = new QPushButton(VTLLocalizedString(QStringLiteral("ErrorPanelCloseDocument"), table), this);
    m_dismiss = new QPushButton(VTLLocalizedString(QStringLiteral("ErrorPanelDismiss"), table), this);
    m_dismiss->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_closeDocument);
    buttons->addStretch(1);
    buttons->addWidget(m_dismiss);
    layout->addLayout(buttons);
    connect(m_dismiss, &QPushButton::clicked, this, &VTLDocumentDefaultErrorPanel::defaultErrorPanelDismissButtonWasClicked);
    connect(m_closeDocument, &QPushButton::clicked, this,
            &VTLDocumentDefaultErrorPanel::defaultErrorPanelCloseDocumentButtonWasClicked);
    resize(520, 360);
}

void VTLDocumentDefaultErrorPanel::defaultErrorPanelDismissButtonWasClicked()
{
    accept();
}

void VTLDocumentDefaultErrorPanel::defaultErrorPanelCloseDocumentButtonWasClicked()
{
    // The sheet ends first: closing the document may take its window away.
    std::function<void()> action = m_closeAction;
    // The local copy keeps the action callable whatever happens to the panel, which reject()
    // schedules for deletion.
    reject();
    if (action)
        action();
}
