/*
 * Keeps the progress window and error panel of each document in two hashes keyed by the document's
 * address. The windows delete themselves on closing, so the hashes hold guarded pointers and a
 * lookup yields null once a window is gone. showProgress() has to come first: configureProgress()
 * and hideProgress() do nothing for a document without a window. Alerts belong to no document;
 * only the latest is remembered.
 */
#include "ui/VTLDocumentStorageWidgets.h"

#include "ui/VTLDocumentDefaultErrorPanel.h"
#include "ui/VTLErrorsViewController.h"
#include "ui/VTLProgressWindowController.h"

#include <QMessageBox>

namespace {

// A null object or one that is not a widget gives null, and the dialog then opens without a
// parent.
QWidget* windowOf(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget ? widget->window() : nullptr;
}

} // namespace

VTLDocumentStorageWidgets::VTLDocumentStorageWidgets() = default;

VTLDocumentStorageWidgets::~VTLDocumentStorageWidgets()
{
    // Entries whose window has already deleted itself are null, and deleting null does nothing.
    for (const auto& window : m_progress)
        delete window.data();
    for (const auto& panel : m_panels)
        delete panel.data();
}

void VTLDocumentStorageWidgets::showProgress(VTLDocument& document, QObject* parentWindow, std::function<void()> cancel)
{
    // While a window is up a second call is ignored, its cancel callback included.
    if (isShowingProgress(document))
        return;
    // The test for a cancel callback has to precede the move below, after which its content is
    // unspecified.
    auto* window = new VTLProgressWindowController(bool(cancel));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setCancelAction(std::move(cancel));
    m_progress.insert(&document, window);
    window->showForWindow(windowOf(parentWindow));
}

void VTLDocumentStorageWidgets::configureProgress(VTLDocument& document,
                                                  const VTLDocumentStorageProgressConfiguration& configuration)
{
    VTLProgressWindowController* window = progressWindowForDocument(document);
    if (!window)
        return;
    if (!window->isVisible())
        window->show();
    window->setDeterminate(configuration.determinate);
    if (configuration.determinate)
        window->setProgress(configuration.progress);
    window->setCancelEnabled(configuration.cancelEnabled);
    window->setTitle(configuration.title);
    window->setProgressText(configuration.progressText);
    window->setInfoText(configuration.infoText);
}

void VTLDocumentStorageWidgets::hideProgress(VTLDocument& document)
{
    // The entry leaves the hash before the window closes, so isShowingProgress() is already false
    // while close() runs. A document without an entry yields a null pointer.
    QPointer<VTLProgressWindowController> window = m_progress.take(&document);
    if (window)
        window->close();  // deletes itself
}

bool VTLDocumentStorageWidgets::isShowingProgress(const VTLDocument& document) const
{
    return progressWindowForDocument(document) != nullptr;
}

VTLProgressWindowController* VTLDocumentStorageWidgets::progressWindowForDocument(const VTLDocument& document) const
{
    return m_progress.value(&document).data();
}

VTLDocumentDefaultErrorPanel* VTLDocumentStorageWidgets::errorPanelForDocument(const VTLDocument& document) const
{
    return m_panels.value(&document).data();
}

bool VTLDocumentStorageWidgets::showErrorPanel(VTLDocument& document, QObject* parentWindow, const QList<VTLError>& errors,
                                               const QString& topTitle, const QString& header,
                                               std::function<void()> closeDocument)
{
    if (errors.isEmpty())
        return false;
    // The old panel closes before the new one is stored, so its finished handler clears its own
    // entry and not the new one.
    if (VTLDocumentDefaultErrorPanel* old = errorPanelForDocument(document))
        old->close();
    // Without a document window (an open that failed early) the panel is a window of its own.
    auto* panel = new VTLDocumentDefaultErrorPanel(windowOf(parentWindow));
    panel->errorsView()->setErrors(errors);
    panel->errorsView()->setErrorHeadlineText(header);
    panel->errorsView()->setErrorHeaderText(topTitle);
    panel->setWindowTitle(header);
    panel->setCloseDocumentAction(std::move(closeDocument));
    m_panels.insert(&document, panel);
    // The address serves purely as a hash key and is not dereferenced in the handler.
    const VTLDocument* key = &document;
    QObject::connect(panel, &QDialog::finished, panel, [this, key, panel] {
        // The entry is removed only if it still names this panel; a replacement stored under the
        // same document stays.
        if (m_panels.value(key) == panel)
            m_panels.remove(key);
    });
    // open() returns at once, so the answer true means the panel was put up, not that the user has
    // dealt with it.
    panel->open();
    return true;
}

bool VTLDocumentStorageWidgets::presentError(QObject* parentWindow, const VTLError& error)
{
    if (error.isNull())
        return false;
    // Both texts prefer the VTL wording and fall back to the general one when that is empty.
    QString description = error.vtlLocalizedDescription();
    if (description.isEmpty())
        description = error.localizedDescription();
    auto* box = new QMessageBox(QMessageBox::Warning, description, description, QMessageBox::Ok, windowOf(parentWindow));
    QString reason = error.vtlLocalizedReason();
    if (reason.isEmpty())
        reason = error.localizedFailureReason();
    box->setInformativeText(reason);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_lastAlert = box;
    box->open();
    return true;
}

std::shared_ptr<VTLDocumentStorageWidgets> VTLUIRegisterDocumentStorageUI()
{
    auto widgets = std::make_shared<VTLDocumentStorageWidgets>();
    VTLDocumentSetStorageUI(widgets);
    return widgets;
}
