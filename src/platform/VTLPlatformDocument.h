// The document framework in place of the platform's: one open file (a package folder) with its URL,
// display name and change count, read on a worker thread and written on a worker thread, and a
// controller that keeps the open documents and makes new ones by type.
//
// Reading: readInBackground() runs readFromURL() on a worker thread and then, on the main thread,
// finishReadingFromURL() and the completion. Saving: saveToURL() runs prepareToWriteToURL() on the
// main thread (where a subclass turns its model into bytes, so that editing may go on at once),
// then writeToURL() on a worker thread, then didWriteToURL() and the completion on the main thread.
// Saves of one document run one after the other. Only a successful save or save-as makes the target
// the document's file URL and marks the changes made before it as saved; a save-to (a copy) and a
// failed save leave both as they were. How the bytes reach the disk (aside, then swapped in) is the
// subclass's writeToURL.
//
// The layer knows no error type of its own: subclasses gather their errors and answer success.
// Every call except readFromURL and writeToURL belongs to the main thread.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

enum class VTLSaveOperation : quint64 {
    Save = 0,               // over the document's own file
    SaveAs = 1,             // to a new file that becomes the document's
    SaveTo = 2,             // a copy; the document keeps its file
    AutosaveElsewhere = 3,  // a write of the document's own making (its working copy)
};

enum class VTLDocumentChangeKind { Done, Undone, Cleared };

class VTLPlatformDocument
{
public:
    using Completion = std::function<void(bool success)>;

    VTLPlatformDocument();
    virtual ~VTLPlatformDocument();
    VTLPlatformDocument(const VTLPlatformDocument&) = delete;
    VTLPlatformDocument& operator=(const VTLPlatformDocument&) = delete;

    // ---- File and name ----
    QUrl fileURL() const;
    void setFileURL(const QUrl& url);
    QString fileType() const;
    void setFileType(const QString& type);
    virtual QString defaultDraftName() const { return QStringLiteral("Untitled"); }
    // The file name without its extension, else the draft name.
    QString displayName() const;

    // ---- Changes ----
    void updateChangeCount(VTLDocumentChangeKind kind);
    bool isDocumentEdited() const;
    quint64 changeCount() const { return m_changeCount; }

    // ---- Reading ----
    // Main thread; the completion runs on the main thread after finishReadingFromURL.
    void readInBackground(const QUrl& url, const QString& typeName, Completion completion);
    bool isReading() const { return m_reading; }
    // Reads the file again in place of the document's content, the same way as an open; on success
    // the document counts as unchanged. Refused (completion with NO at once) while the document
    // reads, saves or is closed. Subclasses extend it and call the base.
    virtual void revertToContentsOfURL(const QUrl& url, const QString& typeName, Completion completion);

    // ---- Saving ----
    // Main thread; a save asked for while another runs starts when that one has ended.
    void saveToURL(const QUrl& url, const QString& typeName, VTLSaveOperation operation, Completion completion);
    // The same on the calling thread, without a worker: prepare, write, finish in one call (used for
    // writes a document makes of its own accord before it is shown).
    bool saveToURLNow(const QUrl& url, const QString& typeName, VTLSaveOperation operation);
    bool isSaving() const { return m_saving; }

    // ---- Closing ----
    // Once per document; later calls do nothing. Subclasses extend it and call the base last.
    virtual void close();
    bool isClosed() const { return m_closed; }

protected:
    // Worker thread: read the file. The answer goes to finishReadingFromURL.
    virtual bool readFromURL(const QUrl& url, const QString& typeName) = 0;
    // Main thread, after readFromURL: the answer is the read's.
    virtual bool finishReadingFromURL(const QUrl& url, const QString& typeName, bool readSucceeded);
    // Main thread, before the write; NO ends the save as failed without writing.
    virtual bool prepareToWriteToURL(const QUrl& url, const QString& typeName, VTLSaveOperation operation);
    // Worker thread (or the caller's, for saveToURLNow): write the prepared content.
    virtual bool writeToURL(const QUrl& url, const QString& typeName, VTLSaveOperation operation,
                            const QUrl& originalContentsURL) = 0;
    // Main thread, after the write and after the file URL and change count were updated.
    virtual void didWriteToURL(const QUrl& url, const QString& typeName, VTLSaveOperation operation, bool succeeded);
    virtual void fileURLDidChange(const QUrl& previous, const QUrl& now);
    // What keeps the document alive while a worker uses it (the owning shared pointer).
    virtual std::shared_ptr<void> retainForBackgroundWork() = 0;

private:
    struct PendingSave
    {
        QUrl url;
        QString typeName;
        VTLSaveOperation operation;
        Completion completion;
    };
    void startRead(const QUrl& url, const QString& typeName, bool reverting, Completion completion);
    void startSave(PendingSave save);
    void endSave(const PendingSave& save, quint64 changeCountAtStart, bool success);

    mutable std::mutex m_lock;
    QUrl m_fileURL;
    QString m_fileType;
    quint64 m_changeCount = 0;
    quint64 m_savedChangeCount = 0;
    std::atomic<bool> m_reading{false};
    std::atomic<bool> m_saving{false};
    std::atomic<bool> m_closed{false};
    std::vector<PendingSave> m_pendingSaves;
};

using VTLPlatformDocumentPtr = std::shared_ptr<VTLPlatformDocument>;

// The open documents of the application and how new ones are made.
class VTLPlatformDocumentController
{
public:
    using Factory = std::function<VTLPlatformDocumentPtr()>;
    using OpenCompletion = std::function<void(const VTLPlatformDocumentPtr& document)>;

    VTLPlatformDocumentController();
    virtual ~VTLPlatformDocumentController();
    VTLPlatformDocumentController(const VTLPlatformDocumentController&) = delete;
    VTLPlatformDocumentController& operator=(const VTLPlatformDocumentController&) = delete;

    void registerDocumentType(const QString& typeName, Factory factory);
    VTLPlatformDocumentPtr makeDocumentOfType(const QString& typeName) const;

    // A new document of the type, added to the open ones; nullptr for an unknown type.
    virtual VTLPlatformDocumentPtr makeUntitledDocumentOfType(const QString& typeName);
    // Reads the file in the background; the completion gets the added document, or nullptr when
    // the type is unknown or the read failed.
    void openDocumentWithContentsOfURL(const QUrl& url, const QString& typeName, OpenCompletion completion);

    QList<VTLPlatformDocumentPtr> documents() const;
    void addDocument(const VTLPlatformDocumentPtr& document);
    void removeDocument(const VTLPlatformDocument* document);
    // The open document whose file is that URL.
    VTLPlatformDocumentPtr documentForURL(const QUrl& url) const;

private:
    std::vector<std::pair<QString, Factory>> m_factories;
    QList<VTLPlatformDocumentPtr> m_documents;
};
