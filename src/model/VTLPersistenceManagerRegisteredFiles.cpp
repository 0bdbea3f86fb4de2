// The registered JSON files at the package root: which object value lives in which file, read
// from a package (parsed, then set on the main thread) and snapshot as bytes for a save.
#include "model/VTLPersistenceManagerInternal.h"
#include "foundation/VTLLog.h"
#include "model/VTLModelObject.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>

// Keeps a list that ties each sub-path to a key path on an object, and moves values between those
// objects and their JSON files. Reading goes in two steps: the files are parsed into values with
// their errors, then the values are set on the objects. Saving likewise first turns the current
// values into bytes and then writes these below a base URL. Targets are held weakly, so a
// registration never keeps its object alive, and entries whose object is gone are dropped after a
// read or a snapshot. The list is shared under m_lock, which is held only to change or copy it,
// not while values are fetched, parsed or set.
struct VTLPersistenceManager::Registration
{
    std::weak_ptr<VTLKeyValueObject> target;
    QString keyPath;
};

namespace {

// The roots of a registered file's value: their changes concern no loaded sub-tree, since that
// file is written whole at every save.
void markRegisteredFileRoots(const QVariant& value)
{
    // Lists are followed to any depth, so the objects in a list of lists are marked too.
    if (value.userType() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList())
            markRegisteredFileRoots(item);
        return;
    }
    const auto root = VTLObjectFromVariant<VTLModelObject>(value);
    // Only a root without a role is marked; one that already has another role keeps it.
    if (root && root->storedFormRole() == VTLModelObject::StoredFormRole::None)
        root->setStoredFormRole(VTLModelObject::StoredFormRole::RegisteredFileRoot);
}

} // namespace

void VTLPersistenceManager::registerObjectForJSONSerialization(const VTLKeyValueObjectPtr& object,
                                                               const QString& keyPath, const QString& subPath)
{
    if (!object || subPath.isEmpty()) {
        VTLLog(QStringLiteral("Could not register Objects for JSON Serialization! Invalid parameters!"));
        return;
    }
    auto registration = std::make_shared<Registration>();
    registration->target = object;
    registration->keyPath = keyPath;
    std::lock_guard guard(m_lock);
    for (auto& entry : m_serializable)
        if (entry.first == subPath) {
            // The entry gets a new Registration instead of changes to the old one, so a copy of
            // the list taken earlier still sees its old target and key path together. The entry
            // also keeps its place in the list.
            entry.second = registration;
            return;
        }
    m_serializable.append({subPath, registration});
}

void VTLPersistenceManager::deregisterObjectForJSONSerializationAtSubPath(const QString& subPath)
{
    std::lock_guard guard(m_lock);
    m_serializable.erase(std::remove_if(m_serializable.begin(), m_serializable.end(),
                                        [&](const auto& entry) { return entry.first == subPath; }),
                         m_serializable.end());
}

QStringList VTLPersistenceManager::registeredSubPaths() const
{
    std::lock_guard guard(m_lock);
    QStringList paths;
    for (const auto& entry : m_serializable)
        paths << entry.first;
    return paths;
}

// False for an empty URL, or when a live target's file gave no valid value. One bad file does not
// stop the others: their values are still applied.
bool VTLPersistenceManager::readRegisteredSerializableObjectsFromBaseURL(const QUrl& baseURL, QList<VTLError>* errors)
{
    if (baseURL.isEmpty())
        return false;
    const QList<RegisteredValue> values = readRegisteredSerializableValuesFromBaseURL(baseURL);
    bool ok = true;
    for (const RegisteredValue& value : values) {
        // A file whose object is gone cannot make the read fail, as nobody would receive its
        // value.
        if (value.target.expired() || value.value.isValid())
            continue;
        ok = false;
        if (errors && !value.error.isNull())
            errors->append(value.error);
    }
    applyRegisteredSerializableValues(values);
    forgetRegistrationsOfGoneTargets();
    return ok;
}

void VTLPersistenceManager::forgetRegistrationsOfGoneTargets()
{
    std::lock_guard guard(m_lock);
    m_serializable.erase(std::remove_if(m_serializable.begin(), m_serializable.end(),
                                        [](const auto& e) { return e.second->target.expired(); }),
                         m_serializable.end());
}

bool VTLPersistenceManager::readRegisteredSerializableObjects(QList<VTLError>* errors)
{
    return readRegisteredSerializableObjectsFromBaseURL(baseURL(), errors);
}

// A value that is invalid, null or not serialisable is reported to the handler and left out of the
// result, and the loop goes on with the next one.
QHash<QString, QByteArray> VTLPersistenceManager::snapshotRegisteredSerializableObjects(
    const VTLPersistenceResultHandler& handler)
{
    // The copied shared pointers keep each Registration alive even if its sub-path is deregistered
    // during the loop.
    QList<std::pair<QString, std::shared_ptr<Registration>>> registrations;
    {
        std::lock_guard guard(m_lock);
        registrations = m_serializable;
    }
    QHash<QString, QByteArray> snapshot;
    bool anyGone = false;
    for (const auto& [subPath, registration] : registrations) {
        VTLKeyValueObjectPtr target = registration->target.lock();
        if (!target) {
            anyGone = true;
            continue;
        }
        // An empty key path stands for the target itself, which is then the file's whole value.
        const QVariant value = registration->keyPath.isEmpty() ? VTLVariantFromObject(target)
                                                                : target->valueForKeyPath(registration->keyPath);
        markRegisteredFileRoots(value);
        bool ok = value.isValid() && !value.isNull();
        const QByteArray data = ok ? VTLPersistenceInternal::compactJSON(value, &ok) : QByteArray();
        if (!ok) {
            if (handler)
                handler(false, VTLError::fileSystemObjectSerializationErrorForObjectName(
                                   QStringLiteral("%1.%2").arg(target->className(), registration->keyPath)));
            continue;
        }
        snapshot.insert(subPath, data);
    }
    if (anyGone)
        forgetRegistrationsOfGoneTargets();
    return snapshot;
}

QList<VTLPersistenceManager::RegisteredValue> VTLPersistenceManager::readRegisteredSerializableValuesFromBaseURL(
    const QUrl& baseURL) const
{
    QList<std::pair<QString, std::shared_ptr<Registration>>> registrations;
    {
        std::lock_guard guard(m_lock);
        registrations = m_serializable;
    }
    // Values are later applied in this order, so a value is set before those inside it: "a" sorts
    // before "a.b", and the reverse would let "a" replace an object that had just received its
    // "b". Equal key paths keep their list order.
    std::stable_sort(registrations.begin(), registrations.end(),
                     [](const auto& a, const auto& b) { return a.second->keyPath < b.second->keyPath; });
    QList<RegisteredValue> values;
    if (baseURL.isEmpty())
        return values;
    for (const auto& [subPath, registration] : registrations) {
        RegisteredValue value;
        value.subPath = subPath;
        value.keyPath = registration->keyPath;
        value.target = registration->target;
        struct stat status;
        // lstat does not follow links, so a link to nowhere counts as existing. The flag is
        // separate from parsing: a file can exist and still give no valid value.
        value.fileExists =
            lstat(QFile::encodeName(VTLPersistenceInternal::joined(baseURL.toLocalFile(), subPath)).constData(),
                  &status) == 0;
        value.value = readSerializableObjectBelowBaseURL(baseURL, subPath, &value.error);
        values << value;
    }
    return values;
}

void VTLPersistenceManager::applyRegisteredSerializableValues(const QList<RegisteredValue>& values)
{
    for (const RegisteredValue& value : values) {
        VTLKeyValueObjectPtr target = value.target.lock();
        markRegisteredFileRoots(value.value);
        // Without a valid value the target keeps what it has. Values with an empty key path are
        // not set, since there is no property to set them on.
        if (target && value.value.isValid() && !value.keyPath.isEmpty())
            target->setValueForKeyPath(value.keyPath, value.value);
    }
}

void VTLPersistenceManager::writeSnapshot(const QHash<QString, QByteArray>& snapshot, const QUrl& baseURL,
                                          const VTLPersistenceResultHandler& handler)
{
    if (baseURL.isEmpty()) {
        if (handler)
            handler(false, VTLError::fileSystemInvalidArgumentsErrorWithDescription(
                               QStringLiteral("No package to write the registered files into.")));
        return;
    }
    // Each file is a write of its own, in no particular order, with the same handler passed to
    // each.
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        writeData(it.value(), QUrl::fromLocalFile(VTLPersistenceInternal::joined(baseURL.toLocalFile(), it.key())),
                  handler);
}

void VTLPersistenceManager::writeRegisteredSerializableObjectsToBaseURL(const QUrl& baseURL,
                                                                        const VTLPersistenceResultHandler& handler)
{
    // Without a base no snapshot is taken; the empty one is passed on only so that writeSnapshot
    // reports the error.
    if (baseURL.isEmpty()) {
        writeSnapshot({}, baseURL, handler);
        return;
    }
    // The handler serves both steps, so it may hear of values that could not be serialised before
    // any file is written.
    writeSnapshot(snapshotRegisteredSerializableObjects(handler), baseURL, handler);
}

void VTLPersistenceManager::writeRegisteredSerializableObjects(const VTLPersistenceResultHandler& handler)
{
    writeRegisteredSerializableObjectsToBaseURL(baseURL(), handler);
}
