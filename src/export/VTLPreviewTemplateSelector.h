// The first step of a local preview: a small sheet in which the user picks the installed export
// template the preview export uses. The choice is stored in the project's settings at once (so it
// stays after Cancel). Ends with 1 for Select, 0 for Cancel. Main thread.
#pragma once

#include "export/VTLExportTemplateChoice.h"

#include <QDialog>

#include <memory>

class QComboBox;
class VTLMagazineDocument;

class VTLPreviewTemplateSelectorWindowController : public QDialog
{
    Q_OBJECT
public:
    explicit VTLPreviewTemplateSelectorWindowController(QWidget* parent = nullptr);

    // Fills the list from the installed templates and preselects the project's.
    void setOwningDocument(const std::shared_ptr<VTLMagazineDocument>& document);
    QComboBox* templatesPopUpButton() const { return m_popup; }
    QMap<int, QString> templateIdentifiersByTag() const { return m_choice.templateIdentifiersByTag(); }

    void selectedTemplateDidChange();
    void select() { done(1); }
    void cancel() { done(0); }

private:
    QComboBox* m_popup = nullptr;
    VTLExportTemplateChoice m_choice;
};
