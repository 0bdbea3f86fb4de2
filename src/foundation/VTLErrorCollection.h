// VTLErrorCollection: gathers the errors of a long job (load, save, export, import, upload) so
// that one panel shows them when the job ends. Errors are keyed by VTLError::errorHash() and their
// reason, so an error that recurs unchanged is held once, while the same error of different files
// (whose reasons name them) is listed for each; they are listed oldest first.
//
// Any thread may add, count, list or drain at any time.
#pragma once

#include "foundation/VTLError.h"

#include <QHash>
#include <QList>
#include <QMutex>

extern const QString kVTLDocumentLoadingErrorCollectionName;  // "loadingErrorCollection"
extern const QString kVTLDocumentSavingErrorCollectionName;   // "savingErrorCollection"

class VTLErrorCollection
{
public:
    VTLErrorCollection();
    virtual ~VTLErrorCollection();
    VTLErrorCollection(const VTLErrorCollection&) = delete;
    VTLErrorCollection& operator=(const VTLErrorCollection&) = delete;

    // A process-wide collection by identifier, made on first request when `createIfMissing`;
    // registered collections live until the process ends. nullptr for an empty identifier or
    // an unknown one without `createIfMissing`.
    static VTLErrorCollection* errorCollectionWithIdentifier(const QString& identifier, bool createIfMissing);

    bool hasErrors() const;
    uint64_t errorCount() const;
    // A null error is ignored.
    void addError(const VTLError& error);
    // All in one hold of the lock; null errors are skipped.
    void addErrorsFromArray(const QList<VTLError>& errors);
    // Oldest first (by timestamp; errors of equal timestamps in the order they were added).
    QList<VTLError> errors() const;
    // The same, and the collection is emptied at once.
    QList<VTLError> drainErrors();

    // Policy for an error whose hash is already held: NO (default) replaces the held error with
    // the new one, YES keeps the first one and drops the new one.
    bool preventsDuplicateErrors() const;
    void setPreventsDuplicateErrors(bool prevents);

private:
    struct Entry
    {
        VTLError error;
        quint64 sequence = 0;
    };
    void addErrorUnlocked(const VTLError& error);
    static QList<VTLError> sorted(QList<Entry> entries);

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_errors;
    quint64 m_nextSequence = 0;
    bool m_preventsDuplicateErrors = false;
};
