// The project window's closing: the question about unsaved changes.
#include "app/VTLMainWindow.h"

#include "app/VTLAppDelegate.h"
#include "model/VTLDocument.h"

#include <QMessageBox>
#include <QPushButton>

QMessageBox* VTLMainWindow::closeQuestion() const
{
    return m_closeQuestion;
}

bool VTLMainWindow::closeNeedsQuestion() const
{
    if (m_closing || m_closeAgreed || !m_document || m_document->isClosed() || !m_document->isDocumentEdited())
        return false;
    // An ending without questions (a session's logout) keeps the working copy for recovery instead.
    const VTLAppDelegate* delegate = VTLAppDelegate::shared();
    return !delegate || !delegate->isTerminatingWithoutQuestions();
}

void VTLMainWindow::tellCloseAnswer(bool closed)
{
    const QList<std::function<void(bool)>> waiters = std::exchange(m_closeAnswerWaiters, {});
    for (const auto& waiter : waiters)
        waiter(closed);
}

void VTLMainWindow::closeAskingAboutChanges(std::function<void(bool closed)> answered)
{
    if (answered)
        m_closeAnswerWaiters << std::move(answered);
    if (m_closeQuestion) {
        // Asked already: the question comes forward and its answer counts for every caller.
        raise();
        activateWindow();
        m_closeQuestion->raise();
        m_closeQuestion->activateWindow();
        return;
    }
    if (!closeNeedsQuestion()) {
        m_closeAgreed = true;
        close();
        tellCloseAnswer(m_closing);
        return;
    }
    raise();
    activateWindow();
    auto* question = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vantolo"),
                                     tr("Do you want to save the changes made to the project “%1”?").arg(m_document->displayName()),
                                     QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("closeQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setInformativeText(tr("Your changes will be lost if you don't save them."));
    QPushButton* save = question->addButton(tr("Save"), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("Save"));
    QPushButton* discard = question->addButton(tr("Don't Save"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("DontSave"));
    QPushButton* cancel = question->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    question->setDefaultButton(save);
    question->setEscapeButton(cancel);
    question->setWindowModality(Qt::WindowModal);
    m_closeQuestion = question;
    // Taken when a button is pressed; a question closed any other way is a Cancel.
    auto chosen = std::make_shared<QAbstractButton*>(nullptr);
    connect(question, &QMessageBox::buttonClicked, question, [chosen](QAbstractButton* button) { *chosen = button; });
    QPointer<VTLMainWindow> self(this);
    connect(question, &QDialog::finished, this, [self, chosen, save, discard](int) {
        if (!self)
            return;
        self->m_closeQuestion = nullptr;
        if (*chosen == discard) {
            self->m_closeAgreed = true;
            self->close();
            self->tellCloseAnswer(true);
        } else if (*chosen == save && VTLAppDelegate::shared()) {
            // An untitled project asks for its place first; a failed or cancelled save keeps the
            // window, and the working copy, as they are.
            VTLAppDelegate::shared()->saveProject(self->m_document, false, [self](bool saved) {
                if (!self)
                    return;
                if (saved) {
                    self->m_closeAgreed = true;
                    self->close();
                }
                self->tellCloseAnswer(saved && self->m_closing);
            });
        } else {
            self->tellCloseAnswer(false);
        }
    });
    question->open();
}
