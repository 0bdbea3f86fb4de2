/*
 * Builds the sheet and passes the user's pick on to the choice object that both working methods
 * share. setOwningDocument fills the list, a pick runs through selectedTemplateDidChange into the
 * choice, and the two buttons do nothing but end the dialog. The list stays empty until
 * setOwningDocument has been called.
 */
#include "export/VTLPreviewTemplateSelector.h"

#include "foundation/VTLResources.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

VTLPreviewTemplateSelectorWindowController::VTLPreviewTemplateSelectorWindowController(QWidget* parent) : QDialog(parent)
{
    const QString table = QStringLiteral("DocumentLocalizable");
    setObjectName(QStringLiteral("previewTemplateSelector"));
    setWindowTitle(VTLLocalizedString(QStringLiteral("PreviewTemplateSelectorTitle"), table));
    auto* message = new QLabel(VTLLocalizedString(QStringLiteral("PreviewTemplateSelectorMessage"), table), this);
    m_popup = new QComboBox(this);
    m_popup->setObjectName(QStringLiteral("previewTemplatePopUp"));
    m_popup->setMinimumWidth(260);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* select = buttons->addButton(VTLLocalizedString(QStringLiteral("PreviewTemplateSelectorSelect"), table),
                                             QDialogButtonBox::AcceptRole);
    select->setObjectName(QStringLiteral("selectButton"));
    select->setDefault(true);
    QPushButton* cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(m_popup);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // Escape goes through QDialog's own reject, which ends with the same 0 as cancel.
    connect(select, &QPushButton::clicked, this, &VTLPreviewTemplateSelectorWindowController::select);
    connect(cancelButton, &QPushButton::clicked, this, &VTLPreviewTemplateSelectorWindowController::cancel);
    // activated is sent for picks by the user, not when code sets the current item, so filling the
    // list does not store a choice by itself.
    connect(m_popup, QOverload<int>::of(&QComboBox::activated), this,
            &VTLPreviewTemplateSelectorWindowController::selectedTemplateDidChange);
}

void VTLPreviewTemplateSelectorWindowController::setOwningDocument(const std::shared_ptr<VTLMagazineDocument>& document)
{
    m_choice.fillMenu(m_popup, document);
}

void VTLPreviewTemplateSelectorWindowController::selectedTemplateDidChange()
{
    // The tag is read from the item's data; without a current item the data is invalid and the tag
    // becomes 0.
    m_choice.selectTemplateWithTag(m_popup->currentData().toInt());
}
