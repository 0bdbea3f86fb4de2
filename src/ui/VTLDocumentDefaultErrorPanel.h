// The error panel a document shows after a load or a save that met errors: a sheet over the
// document's window (or a window of its own when the document has none yet) with the errors list
// and two buttons, one that dismisses the panel and one that closes the document.
#pragma once

#include "foundation/VTLError.h"

#include <QDialog>

#include <functional>

class QPushButton;
class VTLErrorsViewController;

class VTLDocumentDefaultErrorPanel : public QDialog
{
    Q_OBJECT
public:
    explicit VTLDocumentDefaultErrorPanel(QWidget* parentWindow = nullptr);

    VTLErrorsViewController* errorsView() const { return m_errorsView; }
    QPushButton* dismissButton() const { return m_dismiss; }
    QPushButton* closeDocumentButton() const { return m_closeDocument; }
    void setCloseDocumentAction(std::function<void()> action) { m_closeAction = std::move(action); }

    void defaultErrorPanelDismissButtonWasClicked();
    void defaultErrorPanelCloseDocumentButtonWasClicked();

private:
    VTLErrorsViewController* m_errorsView = nullptr;
    QPushButton* m_dismiss = nullptr;
    QPushButton* m_closeDocument = nullptr;
    std::function<void()> m_closeAction;
};
