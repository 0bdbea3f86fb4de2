/*
 * Listens for changes in the number of active colour wells and, once none is left, reads the text
 * colour of the edited selection so that the panel shows it. The installer stores a provider of
 * the frontmost document and registers one observer; the observer brings the work to the main
 * thread, where colorWellsDidChange() asks the provider afresh each time.
 */
#include "inspector/VTLInspectorColorWellAdditions.h"

#include "inspector/VTLInspectorRegistry.h"
#include "model/VTLDocument.h"
#include "model/VTLInspectorKeys.h"
#include "platform/VTLNotificationCenter.h"
#include "text/VTLContentTextBox.h"
#include "ui/VTLColorPanelAdditions.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// One slot shared by the installer, which writes it through the reference, and the handler, which
// reads it. It is empty until the installation.
std::function<std::shared_ptr<VTLDocument>()>& colorWellsFrontmostDocument()
{
    static std::function<std::shared_ptr<VTLDocument>()> provider;
    return provider;
}

void colorWellsDidChange()
{
    // While a well is still active the panel belongs to it, and showing the text's colour would
    // replace the well's.
    if (VTLColorWellNumberOfCurrentlyActive() > 0 || !colorWellsFrontmostDocument())
        return;
    const std::shared_ptr<VTLDocument> document = colorWellsFrontmostDocument()();
    const VTLInspectorManager::Ptr manager = VTLInspectorManagerForDocument(document.get());
    if (!manager)
        return;
    for (const VTLModelObjectPtr& model : manager->boundContentElementsForCurrentDocument()) {
        const auto box = std::dynamic_pointer_cast<VTLContentTextBox>(model);
            // Only a box in editing with at least one character selected counts; a bare caret has
            // length 0. The box must also belong to the frontmost document.
            if (!box || !box->isBeingEdited() || box->selectedTextRange().length <= 0 || box->document() != document)
            continue;
        // Reading the selection's colour shows it in the panel.
        (void)box->valueForKey(kVTLInspectorTextColorKey);
        }
}

} // namespace

void VTLInspectorInstallColorWellAdditions(std::function<std::shared_ptr<VTLDocument>()> frontmostDocument)
{
    colorWellsFrontmostDocument() = std::move(frontmostDocument);
    // The static token makes the registration happen once. A second installation replaces just the
    // provider above, and a notification still runs the handler a single time.
    static VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
        kVTLColorWellActiveWellsDidChangeNotification, nullptr, [](const VTLNotification&) {
            // A notification posted on another thread is queued to the application's thread, as
            // the handler reads the inspector and the models.
            if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
                QMetaObject::invokeMethod(QCoreApplication::instance(), [] { colorWellsDidChange(); }, Qt::QueuedConnection);
            else
                colorWellsDidChange();
        });
}
