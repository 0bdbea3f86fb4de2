/*
 * Gathers the errors of a job under one mutex and hands them back in time order. Errors enter one
 * by one or as a list, and both ways end in the same keyed insert. Listing and draining copy the
 * entries out under the lock and sort the copy after releasing it. A process-wide registry with
 * its own mutex gives out named collections, so distant parts of the program can share one by
 * identifier.
 */
#include "foundation/VTLErrorCollection.h"

#include <QMap>
#include <algorithm>

const QString kVTLDocumentLoadingErrorCollectionName = QStringLiteral("loadingErrorCollection");
const QString kVTLDocumentSavingErrorCollectionName = QStringLiteral("savingErrorCollection");

VTLErrorCollection::VTLErrorCollection() = default;
VTLErrorCollection::~VTLErrorCollection() = default;

VTLErrorCollection* VTLErrorCollection::errorCollectionWithIdentifier(const QString& identifier, bool createIfMissing)
{
    if (identifier.isNull())
        return nullptr;
    // Registered collections are never removed; the registry's lock is never held while a
    // collection's lock is taken.
    static QMutex registryMutex;
    static QMap<QString, VTLErrorCollection*> registry;
    QMutexLocker lock(&registryMutex);
    VTLErrorCollection* collection = registry.value(identifier);
    if (!collection && createIfMissing) {
        collection = new VTLErrorCollection;
        registry.insert(identifier, collection);
    }
    return collection;
}

bool VTLErrorCollection::hasErrors() const
{
    // Takes the lock through errorCount(), so it must not be called with m_mutex held: a QMutex of
    // this kind is not recursive.
    return errorCount() != 0;
}

uint64_t VTLErrorCollection::errorCount() const
{
    QMutexLocker lock(&m_mutex);
    return uint64_t(m_errors.size());
}

// The caller holds m_mutex; the list version relies on this to add a whole batch in one hold.
void VTLErrorCollection::addErrorUnlocked(const VTLError& error)
{
    // Every error is already a VTLError: the conversion keeps it as it is.
    if (error.isNull())
        return;
    // The same error of two different files is two errors: the reason (which names the file) is
    // part of the key.
    const QString key = error.errorHash() + QLatin1Char('|') + error.localizedFailureReason();
    if (m_preventsDuplicateErrors && m_errors.contains(key))
        return;
    // An equal key replaces the held entry and takes a new sequence number. With equal timestamps,
    // adding A, B and A again numbers them 0, 1 and 2, so the list reads B, A.
    m_errors.insert(key, Entry{error, m_nextSequence++});
}

void VTLErrorCollection::addError(const VTLError& error)
{
    QMutexLocker lock(&m_mutex);
    addErrorUnlocked(error);
}

void VTLErrorCollection::addErrorsFromArray(const QList<VTLError>& errors)
{
    if (errors.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    for (const VTLError& error : errors)
        addErrorUnlocked(error);
}

QList<VTLError> VTLErrorCollection::sorted(QList<Entry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const double ta = a.error.timestamp();
        const double tb = b.error.timestamp();
        // A QHash has no useful order, so the sequence decides between equal timestamps and keeps
        // the result stable from call to call.
        return ta != tb ? ta < tb : a.sequence < b.sequence;
    });
    QList<VTLError> result;
    result.reserve(entries.size());
    for (const Entry& e : entries)
        result.append(e.error);
    return result;
}

QList<VTLError> VTLErrorCollection::errors() const
{
    QList<Entry> snapshot;
    {
        QMutexLocker lock(&m_mutex);
        snapshot = m_errors.values();
    }
    return sorted(snapshot);
}

QList<VTLError> VTLErrorCollection::drainErrors()
{
    QList<Entry> snapshot;
    {
        QMutexLocker lock(&m_mutex);
        snapshot = m_errors.values();
        // Cleared in the same hold as the copy, so an error added by another thread lands either
        // in this result or in the next one.
        m_errors.clear();
    }
    return sorted(snapshot);
}

bool VTLErrorCollection::preventsDuplicateErrors() const
{
    QMutexLocker lock(&m_mutex);
    return m_preventsDuplicateErrors;
}

void VTLErrorCollection::setPreventsDuplicateErrors(bool prevents)
{
    QMutexLocker lock(&m_mutex);
    m_preventsDuplicateErrors = prevents;
}
