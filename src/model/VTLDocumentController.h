// VTLDocumentController: the application's document controller. It makes new projects (default
// content, then the first write into a new working copy), opens packages in the background, and
// keeps the document windows in the order they became main, so that the frontmost project is
// known. Window events come from the application shell (noteWindowBecameMain / noteWindowWillClose).
#pragma once

#include "model/VTLDocument.h"
#include "platform/VTLPlatformDocument.h"

#include <QObject>
#include <QPointer>

class VTLDocumentController : public VTLPlatformDocumentController
{
public:
    // Registers the project document under "quillmere Document".
    VTLDocumentController();
    ~VTLDocumentController() override;

    // A project gets its default content and is written into a new working copy before it is
    // answered; nullptr when that write fails.
    VTLPlatformDocumentPtr makeUntitledDocumentOfType(const QString& typeName) override;
    void openDocument(const QUrl& url, std::function<void(const VTLDocumentPtr&)> completion);

    void noteWindowBecameMain(QObject* window, const VTLDocumentPtr& document);
    void noteWindowWillClose(QObject* window);
    VTLDocumentPtr documentForFrontmostDocumentWindow() const;
    QList<QObject*> documentWindows() const;

    // An alert, over the frontmost project window.
    bool presentError(const VTLError& error) const;
    // Closes a document and forgets it.
    void closeDocument(const VTLDocumentPtr& document);

private:
    struct WindowEntry
    {
        QPointer<QObject> window;
        std::weak_ptr<VTLDocument> document;
    };
    QList<WindowEntry> m_documentWindows;
};
