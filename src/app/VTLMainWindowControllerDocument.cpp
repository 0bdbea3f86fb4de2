// The project window and its project: the project's closing, and Revert.
#include "app/VTLMainWindowController.h"

#include "app/VTLContentViewController.h"
#include "app/VTLDocumentStructureSourceList.h"
#include "app/VTLMainWindowSheets.h"
#include "content/VTLPage.h"
#include "model/VTLDocument.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

void VTLMainWindowController::documentWillClose(const void* closing)
{
    const auto document = m_document.lock();
    if (document && static_cast<const void*>(document.get()) != closing)
        return;
    if (m_documentClosing)
        return;
    m_documentClosing = true;
    // What the window opened for the project goes with it.
    if (m_assetWindow) {
        m_assetWindow->close();
        VTLMainWindowDeleteOnNextTurn(m_assetWindow);
        m_assetWindow = nullptr;
    }
    if (m_currentSheet)
        m_currentSheet->reject();
    if (m_revertQuestion)
        m_revertQuestion->reject();
    // The page editor lets go of the page (and its claim on the elements) while the project lives.
    if (m_currentContentController) {
        m_currentContentController->prepareEditorForBeingHidden();
        m_currentContentController->updateEditorForContentObject(nullptr, nullptr);
    }
    updateViewsForSelectionOfStructureModels({}, nullptr);
    // A project closed by other means than its window (the application ending, a failed revert
    // of a vanished package) takes its window along.
    if (m_window && m_window->isVisible())
        m_window->close();
}

bool VTLMainWindowController::canRevertDocumentToSaved() const
{
    const auto document = m_document.lock();
    return document && !m_documentClosing && document->fileURL().isLocalFile() && !document->isClosed() &&
           !document->isReading() && !document->isSaving() && !m_currentSheet;
}

void VTLMainWindowController::revertDocumentToSaved(std::function<void(bool reverted)> finished)
{
    const auto document = m_document.lock();
    if (!canRevertDocumentToSaved() || !m_window) {
        if (finished)
            finished(false);
        return;
    }
    // Not run in a loop of its own: the window may close while the question is open.
    auto* question = new QMessageBox(QMessageBox::Warning, tr("Revert"),
                                     tr("Do you want to revert to the most recently saved version of “%1”?").arg(document->displayName()),
                                     QMessageBox::NoButton, m_window);
    question->setObjectName(QStringLiteral("revertAlert"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setInformativeText(tr("Your current changes will be lost."));
    QPushButton* revert = question->addButton(tr("Revert"), QMessageBox::DestructiveRole);
    revert->setObjectName(QStringLiteral("Revert"));
    QPushButton* cancel = question->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("Cancel"));
    question->setDefaultButton(cancel);
    question->setWindowModality(Qt::WindowModal);
    QPointer<VTLMainWindowController> self(this);
    // The answer comes once: from the button pressed, from the question closed with the project,
    // or from the question going with its window.
    auto revertChosen = std::make_shared<bool>(false);
    auto answered = std::make_shared<bool>(false);
    connect(question, &QMessageBox::buttonClicked, question, [revert, revertChosen](QAbstractButton* button) {
        *revertChosen = button == revert;
    });
    connect(question, &QDialog::finished, question, [self, finished, answered, revertChosen](int) {
        *answered = true;
        if (self)
            self->m_revertQuestion = nullptr;
        if (self && *revertChosen)
            self->revertToSavedWithoutAsking(finished);
        else if (finished)
            finished(false);
    });
    connect(question, &QObject::destroyed, question, [finished, answered] {
        if (!*answered && finished)
            finished(false);
    });
    m_revertQuestion = question;
    question->open();
}

void VTLMainWindowController::revertToSavedWithoutAsking(std::function<void(bool reverted)> finished)
{
    const auto document = m_document.lock();
    if (!canRevertDocumentToSaved()) {
        if (finished)
            finished(false);
        return;
    }
    const VTLModelObjectPtr previous = m_selectedStructureModel.lock();
    // The pages shown belong to the state the revert drops: the editor and the inspector let go of
    // them before it is read again (running operations end unsuccessfully on the way).
    if (m_currentContentController) {
        m_currentContentController->prepareEditorForBeingHidden();
        m_currentContentController->updateEditorForContentObject(nullptr, nullptr);
    }
    updateViewsForSelectionOfStructureModels({}, nullptr);
    QPointer<VTLMainWindowController> self(this);
    std::weak_ptr<VTLDocument> weakDocument = document;
    document->revertToContentsOfURL(document->fileURL(), document->fileType(),
                                    [self, weakDocument, previous, finished](bool reverted) {
        const auto owner = weakDocument.lock();
        if (self && owner && !owner->isClosed()) {
            // The structure list shows the tree read again, with the page shown selected (not the
            // first row an opened project starts with).
            if (reverted)
                if (auto* list = dynamic_cast<VTLMagazineSourceListViewController*>(self->m_layoutPanes.sourceList)) {
                    list->bindToDocument(owner);
                    list->cancelScheduledSelection();
                }
            // Reverted: the first page of what was read; kept: what was shown before.
            VTLModelObjectPtr shown = reverted ? VTLContentPageForStructureModel(owner->selectedStructureRoot()) : previous;
            if (!shown)
                shown = VTLContentPageForStructureModel(owner->selectedStructureRoot());
            self->updateViewsForSelectionOfStructureModel(shown, nullptr);
        }
        if (finished)
            finished(reverted);
    });
}
