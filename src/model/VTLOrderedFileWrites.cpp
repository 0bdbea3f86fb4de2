/*
 * Carries out file operations one at a time, whatever their paths, recording a ticket only on
 * success.
 */
#include "VTLOrderedFileWrites.h"

VTLOrderedFileWrites::Outcome VTLOrderedFileWrites::run(const QString& path, quint64 ticket,
                                                        const std::function<bool()>& operation)
{
    std::lock_guard guard(m_lock);
    auto last = m_last.find(path);
    // With 5 recorded, 4 is dropped but 5 may run again.
    if (last != m_last.end() && *last > ticket)
        return Outcome::Superseded;
    // The lock is still held: an operation calling run or lastTicket on this object would
    // deadlock.
    if (!operation())
        return Outcome::Failed;
    if (last != m_last.end())
        *last = ticket;
    else
        m_last.insert(path, ticket);
    return Outcome::Done;
}

quint64 VTLOrderedFileWrites::lastTicket(const QString& path) const
{
    std::lock_guard guard(m_lock);
    return m_last.value(path);
}
