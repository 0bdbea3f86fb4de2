/*
 * Implements a weak handle whose copies share one state holding a QPointer, which Qt clears when
 * the object is destroyed. The queries fetch the object afresh through wrappedObject() and fall
 * back to an answer of their own when it is null, so no call relies on an earlier liveness check.
 */
#include "foundation/VTLWeakReference.h"

#include <QMetaObject>

VTLWeakReferenceWrapper::VTLWeakReferenceWrapper(QObject* object) : m_state(std::make_shared<State>())
{
    m_state->object = object;
}

QObject* VTLWeakReferenceWrapper::wrappedObject() const
{
    return m_state->object.data();
}

void VTLWeakReferenceWrapper::setWrappedObject(QObject* object)
{
    // Writes to the shared state, so existing copies of this wrapper switch to the new object too.
    m_state->object = object;
}

bool VTLWeakReferenceWrapper::isKindOfClass(const char* className) const
{
    if (qstrcmp(className, "VTLWeakReferenceWrapper") == 0)
        return true;
    const QObject* object = wrappedObject();
    return object && object->inherits(className);
}

QString VTLWeakReferenceWrapper::className() const
{
    const QString own = QStringLiteral("VTLWeakReferenceWrapper");
    // A wrapped QTimer gives "QTimer_VTLWeakReferenceWrapper".
    if (const QObject* object = wrappedObject())
        return QStringLiteral("%1_%2").arg(QString::fromLatin1(object->metaObject()->className()), own);
    return own;
}

const QMetaObject* VTLWeakReferenceWrapper::metaClass() const
{
    const QObject* object = wrappedObject();
    return object ? object->metaObject() : nullptr;
}

bool VTLWeakReferenceWrapper::isEqual(const VTLWeakReferenceWrapper& other) const
{
    if (m_state == other.m_state)
        return true;
    // The null test keeps two separate wrappers whose objects are gone from comparing equal.
    const QObject* object = wrappedObject();
    return object && object == other.wrappedObject();
}

bool VTLWeakReferenceWrapper::isEqualToObject(const QObject* object) const
{
    const QObject* wrapped = wrappedObject();
    return wrapped && wrapped == object;
}

size_t VTLWeakReferenceWrapper::hash() const
{
    // Matches isEqual(): separate wrappers around one live object hash alike, by its address.
    if (const QObject* object = wrappedObject())
        return std::hash<const void*>()(object);
    return std::hash<const void*>()(m_state.get());
}

QVariant VTLWeakReferenceWrapper::valueForKey(const char* key) const
{
    const QObject* object = wrappedObject();
    return object ? object->property(key) : QVariant();
}

bool VTLWeakReferenceWrapper::setValueForKey(const QVariant& value, const char* key)
{
    QObject* object = wrappedObject();
    if (!object)
        return false;
    object->setProperty(key, value);
    return true;
}

QObject* VTLUnwrapWeakWrapper(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<VTLWeakReferenceWrapper>())
        return value.value<VTLWeakReferenceWrapper>().wrappedObject();
    if (value.canConvert<QObject*>())
        return value.value<QObject*>();
    return nullptr;
}
