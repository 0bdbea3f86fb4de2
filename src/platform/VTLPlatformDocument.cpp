/*
 * Holds the URL, type and change count of one open document, runs its reads and writes on detached
 * worker threads, and keeps the list of open documents. A read or save starts on the main thread,
 * gives the file work to a subclass hook on a worker, and posts the answer to the main queue,
 * where the URL, type and counts are updated before the completion runs. Saves asked for during a
 * running save wait in a queue that endSave empties one by one. The mutex covers only the URL and
 * the type.
 */
#include "platform/VTLPlatformDocument.h"

#include "platform/VTLDispatchQueue.h"

#include <QFileInfo>

#include <thread>

// ---- Document ----

VTLPlatformDocument::VTLPlatformDocument() = default;
VTLPlatformDocument::~VTLPlatformDocument() = default;

QUrl VTLPlatformDocument::fileURL() const
{
    std::lock_guard guard(m_lock);
    return m_fileURL;
}

// Setting the URL the document already has does nothing, so fileURLDidChange runs only for a real
// change.
void VTLPlatformDocument::setFileURL(const QUrl& url)
{
    QUrl previous;
    {
        std::lock_guard guard(m_lock);
        if (m_fileURL == url)
            return;
        previous = m_fileURL;
        m_fileURL = url;
    }
    // Called after the lock is released: the mutex is not recursive, so an override that asks for
    // fileURL() would otherwise block forever.
    fileURLDidChange(previous, url);
}

QString VTLPlatformDocument::fileType() const
{
    std::lock_guard guard(m_lock);
    return m_fileType;
}

void VTLPlatformDocument::setFileType(const QString& type)
{
    std::lock_guard guard(m_lock);
    m_fileType = type;
}

QString VTLPlatformDocument::displayName() const
{
    const QUrl url = fileURL();
    if (url.isEmpty())
        return defaultDraftName();
    // A package folder's URL may end in a slash, and QFileInfo would then find an empty file name.
    // "/a/Plan.v2.ext/" becomes "/a/Plan.v2.ext" and gives "Plan.v2", since only the last
    // extension goes. The size test leaves "/" as it is.
    QString path = url.toLocalFile();
    while (path.endsWith(QLatin1Char('/')) && path.size() > 1)
        path.chop(1);
    return QFileInfo(path).completeBaseName();
}

void VTLPlatformDocument::updateChangeCount(VTLDocumentChangeKind kind)
{
    switch (kind) {
    case VTLDocumentChangeKind::Done:
        ++m_changeCount;
        break;
    case VTLDocumentChangeKind::Undone:
        // Undoing back to the saved state makes the document unedited again.
        --m_changeCount;
        break;
    case VTLDocumentChangeKind::Cleared:
        m_savedChangeCount = m_changeCount;
        break;
    }
}

bool VTLPlatformDocument::isDocumentEdited() const
{
    // Compared for inequality, not order, because undoing past the last save is an edit too: saved
    // at 5, one more change gives 6 (edited), undoing it gives 5 (unedited), undoing again gives 4
    // (edited).
    return m_changeCount != m_savedChangeCount;
}

// ---- Reading ----

void VTLPlatformDocument::readInBackground(const QUrl& url, const QString& typeName, Completion completion)
{
    startRead(url, typeName, false, std::move(completion));
}

void VTLPlatformDocument::revertToContentsOfURL(const QUrl& url, const QString& typeName, Completion completion)
{
    if (m_reading || m_saving || m_closed) {
        if (completion)
            completion(false);
        return;
    }
    startRead(url, typeName, true, std::move(completion));
}

void VTLPlatformDocument::startRead(const QUrl& url, const QString& typeName, bool reverting, Completion completion)
{
    m_reading = true;
    // Named after the file while it is read (progress titles); given back when the read fails.
    const QUrl previous = fileURL();
    setFileURL(url);
    // The thread is detached and uses a bare this, so both the worker's and the main queue's
    // closures hold this pointer to keep the document alive until the completion has run.
    std::shared_ptr<void> keep = retainForBackgroundWork();
    std::thread([this, keep, url, previous, typeName, reverting, completion = std::move(completion)]() mutable {
        const bool ok = readFromURL(url, typeName);
        VTLDispatchQueue::main().async([this, keep, url, previous, typeName, reverting, ok,
                                            completion = std::move(completion)] {
            // The hook's answer decides, not the read's: an override can still turn a good read
            // into a failure, and the earlier URL then comes back.
            const bool finished = finishReadingFromURL(url, typeName, ok);
            if (finished) {
                setFileType(typeName);
                // The content is the file's again.
                if (reverting)
                    m_savedChangeCount = m_changeCount;
            } else {
                setFileURL(previous);
            }
            // Cleared before the completion, so that a completion may start a revert, which is
            // refused while this is set.
            m_reading = false;
            if (completion)
                completion(finished);
        });
    }).detach();
}

bool VTLPlatformDocument::finishReadingFromURL(const QUrl&, const QString&, bool readSucceeded)
{
    return readSucceeded;
}

// ---- Saving ----

bool VTLPlatformDocument::prepareToWriteToURL(const QUrl&, const QString&, VTLSaveOperation)
{
    return true;
}

void VTLPlatformDocument::didWriteToURL(const QUrl&, const QString&, VTLSaveOperation, bool) {}

void VTLPlatformDocument::fileURLDidChange(const QUrl&, const QUrl&) {}

void VTLPlatformDocument::saveToURL(const QUrl& url, const QString& typeName, VTLSaveOperation operation,
                                    Completion completion)
{
    PendingSave save{url, typeName, operation, std::move(completion)};
    if (m_saving) {
        m_pendingSaves.push_back(std::move(save));
        return;
    }
    startSave(std::move(save));
}

void VTLPlatformDocument::startSave(PendingSave save)
{
    m_saving = true;
    // Taken before the content is prepared, so a later change counts as unsaved: with 5 here and
    // an edit to 6 during the write, the saved count becomes 5 and the document stays edited.
    const quint64 changeCountAtStart = m_changeCount;
    if (!prepareToWriteToURL(save.url, save.typeName, save.operation)) {
        // A refused save ends in the same way as a failed write, but on the spot: its completion
        // runs before startSave returns.
        endSave(save, changeCountAtStart, false);
        return;
    }
    // Read here so that the worker gets the file the document had when the save began, whatever
    // the URL becomes meanwhile.
    const QUrl original = fileURL();
    std::shared_ptr<void> keep = retainForBackgroundWork();
    std::thread([this, keep, save = std::move(save), original, changeCountAtStart]() mutable {
        const bool ok = writeToURL(save.url, save.typeName, save.operation, original);
        VTLDispatchQueue::main().async([this, keep, save = std::move(save), changeCountAtStart, ok] {
            endSave(save, changeCountAtStart, ok);
        });
    }).detach();
}

void VTLPlatformDocument::endSave(const PendingSave& save, quint64 changeCountAtStart, bool success)
{
    if (success && (save.operation == VTLSaveOperation::Save || save.operation == VTLSaveOperation::SaveAs)) {
        setFileURL(save.url);
        setFileType(save.typeName);
        // Changes made while the write ran are not in the file: they stay unsaved.
        m_savedChangeCount = changeCountAtStart;
    }
    // Runs while m_saving is still set, so a save asked for in this hook joins the queue and does
    // not start inside it.
    didWriteToURL(save.url, save.typeName, save.operation, success);
    m_saving = false;
    if (save.completion)
        save.completion(success);
    // The completion may have started a save of its own, as m_saving was already cleared. The
    // queue then waits, and that save's end takes the next entry, so two workers never come from
    // this point.
    if (!m_saving && !m_pendingSaves.empty()) {
        PendingSave next = std::move(m_pendingSaves.front());
        m_pendingSaves.erase(m_pendingSaves.begin());
        startSave(std::move(next));
    }
}

bool VTLPlatformDocument::saveToURLNow(const QUrl& url, const QString& typeName, VTLSaveOperation operation)
{
    // This write does not wait for the queue. The earlier flag is kept and put back at the end, so
    // that a worker's save still in progress goes on counting as running.
    const bool wasSaving = m_saving.exchange(true);
    const quint64 changeCountAtStart = m_changeCount;
    bool ok = prepareToWriteToURL(url, typeName, operation);
    if (ok)
        ok = writeToURL(url, typeName, operation, fileURL());
    if (ok && (operation == VTLSaveOperation::Save || operation == VTLSaveOperation::SaveAs)) {
        setFileURL(url);
        setFileType(typeName);
        m_savedChangeCount = changeCountAtStart;
    }
    didWriteToURL(url, typeName, operation, ok);
    m_saving = wasSaving;
    return ok;
}

// ---- Closing ----

void VTLPlatformDocument::close()
{
    m_closed = true;
    // Saves that have not started are dropped; one already on a worker runs to its end.
    m_pendingSaves.clear();
}

// ---- Controller ----

VTLPlatformDocumentController::VTLPlatformDocumentController() = default;
VTLPlatformDocumentController::~VTLPlatformDocumentController() = default;

void VTLPlatformDocumentController::registerDocumentType(const QString& typeName, Factory factory)
{
    // Registering a name again replaces its factory, so each name has one entry.
    for (auto& entry : m_factories)
        if (entry.first == typeName) {
            entry.second = std::move(factory);
            return;
        }
    m_factories.emplace_back(typeName, std::move(factory));
}

VTLPlatformDocumentPtr VTLPlatformDocumentController::makeDocumentOfType(const QString& typeName) const
{
    // An empty factory counts as an unknown type, as calling an empty std::function would throw.
    // The new document is not added to the open ones here.
    for (const auto& entry : m_factories)
        if (entry.first == typeName && entry.second)
            return entry.second();
    return nullptr;
}

VTLPlatformDocumentPtr VTLPlatformDocumentController::makeUntitledDocumentOfType(const QString& typeName)
{
    VTLPlatformDocumentPtr document = makeDocumentOfType(typeName);
    if (document) {
        document->setFileType(typeName);
        addDocument(document);
    }
    return document;
}

void VTLPlatformDocumentController::openDocumentWithContentsOfURL(const QUrl& url, const QString& typeName,
                                                                  OpenCompletion completion)
{
    VTLPlatformDocumentPtr document = makeDocumentOfType(typeName);
    if (!document) {
        if (completion)
            completion(nullptr);
        return;
    }
    // The closure's shared pointer holds the document during the read, since it joins the list
    // only on success. The controller is held by a bare this and must outlive the read. Nothing
    // here looks for a document already open at the URL; documentForURL answers that.
    document->readInBackground(url, typeName, [this, document, completion = std::move(completion)](bool ok) {
        if (ok)
            addDocument(document);
        if (completion)
            completion(ok ? document : nullptr);
    });
}

QList<VTLPlatformDocumentPtr> VTLPlatformDocumentController::documents() const
{
    // Returns a copy, so a caller may add or remove documents while looping over it.
    return m_documents;
}

void VTLPlatformDocumentController::addDocument(const VTLPlatformDocumentPtr& document)
{
    if (document && !m_documents.contains(document))
        m_documents.append(document);
}

void VTLPlatformDocumentController::removeDocument(const VTLPlatformDocument* document)
{
    // Matches by address and lets go of the controller's reference, which destroys the document if
    // nobody else holds one.
    m_documents.erase(std::remove_if(m_documents.begin(), m_documents.end(),
                                     [&](const VTLPlatformDocumentPtr& d) { return d.get() == document; }),
                      m_documents.end());
}

VTLPlatformDocumentPtr VTLPlatformDocumentController::documentForURL(const QUrl& url) const
{
    // The trailing slash is ignored on both sides, so a folder matches with or without it. An
    // empty URL matches the first document that has no file yet. The entries are never null,
    // because addDocument turns null away.
    for (const VTLPlatformDocumentPtr& document : m_documents)
        if (document->fileURL().adjusted(QUrl::StripTrailingSlash) == url.adjusted(QUrl::StripTrailingSlash))
            return document;
    return nullptr;
}
