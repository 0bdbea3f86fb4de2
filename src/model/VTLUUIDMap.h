// Short generated names for long identifiers (names inside exported files).
#pragma once

#include <QHash>
#include <QString>
#include <mutex>

class VTLUUIDMap
{
public:
    virtual ~VTLUUIDMap() = default;
    virtual QString mappedUUIDForUUID(const QString& uuid) = 0;
};

// Hands out "aa", "ab", ... "az", "a0" ... "a9", "aba", ... in first-request order; the same
// identifier always gets the same name. Safe to call from several threads.
class VTLTinyUUIDMap : public VTLUUIDMap
{
public:
    QString mappedUUIDForUUID(const QString& uuid) override;  // null for a null identifier
    static QString uuidAtPosition(quint64 position);

private:
    std::mutex m_mutex;
    QHash<QString, QString> m_map;
    quint64 m_position = 0;
};
