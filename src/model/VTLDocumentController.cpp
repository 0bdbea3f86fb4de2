/*
 * Makes, opens and closes projects and remembers which project window was main last. A new project
 * joins the controller's documents only after its content is filled in and stored. Window events
 * reorder one list, newest first; the frontmost lookup walks it, and error alerts use that lookup
 * to choose their document. The list owns neither windows nor documents, so entries can outlive
 * both and lookups check for that.
 */
#include "model/VTLDocumentController.h"

#include "model/VTLMagazineDocument.h"

VTLDocumentController::VTLDocumentController()
{
    registerDocumentType(kVTLDocumentTypeMagazine, [] { return VTLDocument::create<VTLMagazineDocument>(); });
}

VTLDocumentController::~VTLDocumentController() = default;

VTLPlatformDocumentPtr VTLDocumentController::makeUntitledDocumentOfType(const QString& typeName)
{
    VTLPlatformDocumentPtr document = makeDocumentOfType(typeName);
    if (!document)
        return nullptr;
    if (typeName == kVTLDocumentTypeMagazine) {
        auto project = std::dynamic_pointer_cast<VTLDocument>(document);
        if (!project)
            return nullptr;
        project->fillDocumentWithDefaultData();
        // Filling comes first because this write stores that content. A failure returns before
        // addDocument, so the project is never listed.
        if (!project->storeDocumentInDefaultActiveURL())
            return nullptr;
    }
    document->setFileType(typeName);
    addDocument(document);
    return document;
}

void VTLDocumentController::openDocument(const QUrl& url, std::function<void(const VTLDocumentPtr&)> completion)
{
    openDocumentWithContentsOfURL(url, kVTLDocumentTypeMagazine,
                                  [completion = std::move(completion)](const VTLPlatformDocumentPtr& document) {
                                      if (completion)
                                          completion(std::dynamic_pointer_cast<VTLDocument>(document));
                                  });
}

void VTLDocumentController::noteWindowBecameMain(QObject* window, const VTLDocumentPtr& document)
{
    if (!window || !std::dynamic_pointer_cast<VTLMagazineDocument>(document))
        return;
    // Dropping the window's old entry first keeps one entry per window: with A, B, C listed, B
    // becoming main gives B, A, C.
    noteWindowWillClose(window);
    m_documentWindows.prepend(WindowEntry{window, document});
}

void VTLDocumentController::noteWindowWillClose(QObject* window)
{
    // Entries whose window was destroyed without a closing call go too, as their QPointer is null
    // by then.
    m_documentWindows.erase(std::remove_if(m_documentWindows.begin(), m_documentWindows.end(),
                                           [&](const WindowEntry& e) { return !e.window || e.window == window; }),
                            m_documentWindows.end());
}

VTLDocumentPtr VTLDocumentController::documentForFrontmostDocumentWindow() const
{
    for (const WindowEntry& entry : QList<WindowEntry>(m_documentWindows))
        if (entry.window)
            if (auto document = entry.document.lock())
                return document;
    return nullptr;
}

QList<QObject*> VTLDocumentController::documentWindows() const
{
    QList<QObject*> windows;
    for (const WindowEntry& entry : m_documentWindows)
        if (entry.window)
            windows << entry.window;
    return windows;
}

bool VTLDocumentController::presentError(const VTLError& error) const
{
    // Only the cancelled save's own alerts are withheld (by the document); every other error shows.
    if (VTLDocumentPtr document = documentForFrontmostDocumentWindow())
        return document->presentError(error);
    auto ui = VTLDocumentStorageUIInstance();
    // Reached when no listed project is alive; without a storage UI the answer is false.
    return ui && ui->presentError(nullptr, error);
}

void VTLDocumentController::closeDocument(const VTLDocumentPtr& document)
{
    if (!document)
        return;
    document->close();
    removeDocument(document.get());
}
