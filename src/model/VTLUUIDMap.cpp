#include "model/VTLUUIDMap.h"

QString VTLTinyUUIDMap::mappedUUIDForUUID(const QString& uuid)
{
    if (uuid.isNull())
        return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_map.constFind(uuid);
    if (it != m_map.constEnd())
        return it.value();
    const QString name = uuidAtPosition(m_position++);
    m_map.insert(uuid, name);
    return name;
}

QString VTLTinyUUIDMap::uuidAtPosition(quint64 position)
{
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString digits;
    do {
        digits.prepend(QLatin1Char(kDigits[position % 36]));
        position /= 36;
    } while (position > 0);
    // A leading letter keeps every name a valid name where digits may not come first.
    return QLatin1Char('a') + digits;
}
