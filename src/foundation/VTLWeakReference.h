// A reference to a QObject that does not keep it alive, for storing an object where it would
// otherwise be owned (a layer's keyed values, a collection) without a cycle. While the object
// lives the wrapper answers as it does (class, class name, equality, hash, values by key); once it
// is gone the wrapper answers as a plain wrapper. Copies of a wrapper are the same wrapper.
//
// In a QVariant a wrapper is a VTLWeakReferenceWrapper; VTLUnwrapWeakWrapper() takes the object
// out of such a value and leaves other values as they are.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>

class VTLWeakReferenceWrapper
{
public:
    VTLWeakReferenceWrapper() : VTLWeakReferenceWrapper(nullptr) {}
    explicit VTLWeakReferenceWrapper(QObject* object);
    static VTLWeakReferenceWrapper wrapperWithObject(QObject* object) { return VTLWeakReferenceWrapper(object); }

    QObject* wrappedObject() const;
    void setWrappedObject(QObject* object);
    bool isLive() const { return wrappedObject() != nullptr; }

    // True for the wrapper class (always), else the wrapped object's answer while it lives.
    bool isKindOfClass(const char* className) const;
    // "<object's class>_VTLWeakReferenceWrapper" while the object lives, else the wrapper's own.
    QString className() const;
    // The wrapped object's class while it lives, else the wrapper's.
    const QMetaObject* metaClass() const;
    // The wrapper itself, or (while it lives) the wrapped object.
    bool isEqual(const VTLWeakReferenceWrapper& other) const;
    bool isEqualToObject(const QObject* object) const;
    size_t hash() const;
    // The object's property while it lives; invalid afterwards.
    QVariant valueForKey(const char* key) const;
    // Sets the object's property while it lives; answers whether it did.
    bool setValueForKey(const QVariant& value, const char* key);

    bool operator==(const VTLWeakReferenceWrapper& other) const { return m_state == other.m_state; }

private:
    struct State
    {
        QPointer<QObject> object;
    };
    std::shared_ptr<State> m_state;
};
Q_DECLARE_METATYPE(VTLWeakReferenceWrapper)

// For a wrapper value: its object (nullptr when gone); for a QObject value: the object; else nullptr.
QObject* VTLUnwrapWeakWrapper(const QVariant& value);
