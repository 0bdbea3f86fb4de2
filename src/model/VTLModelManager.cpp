#include "model/VTLModelManager.h"

#include "model/VTLChangeRecording.h"

VTLModelManager& VTLModelManager::sharedManager()
{
    static VTLModelManager* manager = new VTLModelManager(true);  // lives until the process ends
    return *manager;
}

void VTLModelManager::registerObject(const VTLKeyValueObjectPtr& object, const QString& identifier)
{
    if (!object || identifier.isNull())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // One walk of the hash: a new identifier gets an empty entry, which counts as expired.
    Entry& entry = m_store[identifier];
    if (entry.object.expired()) {
        entry = Entry{object, object.get()};
        if (m_store.capacity() > m_peakCapacity) {
            // A document closing must not shrink the store bucket by bucket, only for the next
            // one to grow it again the same way.
            m_peakCapacity = m_store.capacity();
            m_store.reserve(m_peakCapacity);
        }
        return;
    }
    lock.unlock();
    // An object brought back by redo replaces the copy that holds its identifier meanwhile.
    std::shared_ptr<VTLChangeRecorder> recorder = VTLCurrentChangeRecorder();
    if (recorder && recorder->isRedoing()) {
        lock.lock();
        m_store.insert(identifier, Entry{object, object.get()});
    }
}

void VTLModelManager::unregisterObject(const VTLKeyValueObject* object, const QString& identifier)
{
    if (identifier.isNull())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_store.find(identifier);
    if (it != m_store.end() && it->address == object)
        m_store.erase(it);
}

VTLKeyValueObjectPtr VTLModelManager::objectWithIdentifier(const QString& identifier) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_store.constFind(identifier);
    return it == m_store.constEnd() ? nullptr : it->object.lock();
}

int VTLModelManager::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store.size();
}

QString VTLModelManager::description() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList lines;
    for (auto it = m_store.constBegin(); it != m_store.constEnd(); ++it) {
        const VTLKeyValueObjectPtr object = it->object.lock();
        lines.append(QStringLiteral("    %1 -> %2").arg(it.key(), object ? object->className() : QStringLiteral("(gone)")));
    }
    return QStringLiteral("<ModelManager<0x%1>, Objects: %2>\n{\n%3\n}")
        .arg(quintptr(this), 0, 16)
        .arg(m_store.size())
        .arg(lines.join(QLatin1Char('\n')));
}
