#pragma once
// Writes of one file from several threads land in the order their bytes were taken. A write takes
// a ticket when its bytes are taken (on the thread that owns the model) and is carried out later,
// on any thread; a write whose ticket is older than the last one carried out for its file is
// dropped, so older bytes never replace newer ones (a page unloaded or deleted while a save writes
// its earlier state into the working copy).

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class VTLOrderedFileWrites
{
public:
    enum class Outcome { Done, Superseded, Failed };

    // Taken when the bytes (or the decision to move or delete the file) are taken.
    quint64 ticket() { return m_next.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Runs `operation` on `path` unless a later ticket already ran for it. The operation runs under
    // this object's lock, so a check and its write are never split by another write of the file.
    // A failed operation changed nothing and leaves the order as it was.
    Outcome run(const QString& path, quint64 ticket, const std::function<bool()>& operation);
    // The ticket last carried out for `path` (0: none); for tests and diagnostics.
    quint64 lastTicket(const QString& path) const;

private:
    std::atomic<quint64> m_next{0};
    mutable std::mutex m_lock;
    QHash<QString, quint64> m_last;
};
