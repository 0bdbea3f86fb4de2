// The stored form of every persisted object: one JSON object (its storage dictionary) holding the
// object's stored keys with their encoded values plus "___objc_cls_name", the registered name of
// its class. The same dictionaries are the files of a project package, the pasteboard entries and
// the nested values inside other stored objects.
//
// A class declares what it stores in its key table (VTLKeyInfo::stored(), defaults, per-key
// encode and decode hooks) and may adjust the rest through the virtual hooks of VTLStorableObject.
// Reading makes only registered classes; a stored value that does not fit its key's declared type,
// a JSON null, a key the class does not declare and an object of an unknown class are kept as they
// were stored and written back unchanged.
#pragma once

#include "model/VTLStoredValue.h"
#include "platform/VTLKeyValue.h"

#include <QByteArray>
#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <limits>
#include <optional>

class VTLError;

extern const QString kVTLStorageClassNameKey;  // "___objc_cls_name"

class VTLStorableObject;
using VTLStorableObjectPtr = std::shared_ptr<VTLStorableObject>;

// Receives a stored form as it is written: as a JSON value tree (storage dictionaries) or straight
// as compact JSON text (files). A key waits for its value; a key whose value has no stored form is
// dropped by the next key or by the end of its object.
class VTLStorageSink
{
public:
    virtual ~VTLStorageSink() = default;
    virtual void beginObject() = 0;
    virtual void endObject() = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;
    virtual void key(const QString& key) = 0;
    virtual void value(const QJsonValue& value) = 0;  // a scalar or a complete JSON value
    // Scalars without a QJsonValue around them (the text sink writes them straight out).
    virtual void string(const QString& text) { value(QJsonValue(text)); }
    virtual void asciiString(const char* text, int size) { string(QString::fromLatin1(text, size)); }
    virtual void number(double number) { value(QJsonValue(number)); }
    virtual void integer(qint64 number) { value(QJsonValue(number)); }
    // A tree holds numbers above the signed range as doubles; the text sink writes every digit.
    virtual void unsignedInteger(quint64 number)
    {
        if (number <= quint64(std::numeric_limits<qint64>::max()))
            integer(qint64(number));
        else
            value(QJsonValue(double(number)));
    }
    virtual void boolean(bool flag) { value(QJsonValue(flag)); }
};

// Turns a nested storable object into its dictionary while a storage dictionary is made; nullopt
// leaves the object out.
using VTLStorageSerializationCallback = std::function<std::optional<QJsonObject>(const VTLStorableObject&)>;

class VTLStorableObject : public VTLKeyValueObject
{
public:
    using VTLKeyValueObject::VTLKeyValueObject;

    // Construction from a storage dictionary (nullptr: a new object with all defaults). Answers
    // the object to use: normally this one; another when the dictionary is a pasteboard entry;
    // nullptr when the dictionary cannot be read into this class (the caller keeps the dictionary).
    virtual VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary);

    // The stored keys, sorted ascending case-insensitively.
    QStringList allPropertiesForJSONStorage() const;
    // The defaults of the stored keys, merged over the class hierarchy (subclasses win).
    QVariantMap allPropertyDefaultValuesForStorage() const;

    // The storage dictionary; empty when the class stores no keys at all.
    QJsonObject propertiesJSONDictionary() const;
    std::optional<QJsonObject> propertiesJSONDictionary(const VTLStorageSerializationCallback& callback) const;
    // Writes the storage dictionary into a sink (a nested object through `callback` when one is
    // given, else by its own writeStorage). Only objects with a stored form are written.
    virtual void writeStorage(VTLStorageSink& sink, const VTLStorageSerializationCallback& callback) const;
    virtual bool hasStoredForm() const;
    // The class name written under "___objc_cls_name".
    virtual QString storedClassName() const { return className(); }
    // The storage dictionary as compact JSON; empty when there is none.
    QByteArray propertiesJSONData() const;
    // The same written into `out` from its start, keeping `out`'s memory (callers that serialise
    // many objects in a row reuse one buffer); NO when the object has no stored form.
    bool writePropertiesJSONData(QByteArray& out) const;
    QString propertiesJSONString() const;

    // Sets the stored keys from a storage dictionary (missing keys take their defaults).
    void setPropertiesFromJSONStorageDictionary(const VTLStoredValue& dictionary);
    void setPropertiesFromJSONStorageDictionary(const QJsonObject& dictionary);
    void setPropertiesFromJSONStorageDefaults();

    // Hooks.
    virtual void calculatePropertiesAfterJSONDeserialization() {}
    virtual bool shouldBeJSONEncoded() const { return true; }
    virtual bool shouldGeneratePassiveBoxesWhenDecoded() const { return false; }
    virtual QList<VTLKeyValueObjectPtr> generatePassiveBoxes() const { return {}; }
    // The storage name of a key (toJSON: while writing, when `dictionary` is undefined; else while
    // reading `dictionary`); a null string keeps the key.
    virtual QString mapKeyForPropertyStorage(const QString& key, const VTLStoredValue& dictionary, bool toJSON) const;
    // Special stored form of a value (null key: an element of a collection being stored);
    // QJsonValue::Undefined when none applies. The base asks the key's encoder.
    virtual QJsonValue encodeObjectForJSONStorage(const QVariant& value, const QString& key) const;
    // Special reading of a stored value (key: the key or key path; declared: the key's declaration,
    // nullptr when unknown, as for the entries of nested dictionaries, whose current value is not
    // passed); an invalid QVariant when none applies. The base asks the key's decoder.
    virtual QVariant decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key, const QVariant& current,
                                                 const VTLKeyInfo* declared) const;
    // Reads a stored value straight into the object, for a class with a cheaper way than decoding
    // it into a QVariant and setting it (runs after the decode hooks declined the value); false
    // leaves the value to the general reading.
    virtual bool readStoredValue(const VTLKeyValueClass::Entry& entry, const VTLStoredValue& stored)
    {
        Q_UNUSED(entry);
        Q_UNUSED(stored);
        return false;
    }

    void setValue(const QString& key, const QVariant& value) override;

    // Stored entries this object could not read (wrong type, JSON null, undeclared key); they are
    // written back as they were until the key is set.
    QJsonObject preservedStoredValues() const;
    bool hasPreservedStoredValues() const { return !m_preserved.isEmpty(); }

protected:
    // setValue for a key already looked up.
    void setStoredValue(const VTLKeyValueClass::Entry* entry, const QString& key, const QVariant& value);

private:
    friend struct VTLStorageCoder;
    // As VTLStorageKeptValue reads them: Qt's JSON values would round whole numbers beyond 2^53.
    QVariantMap m_preserved;
};

// The registered storable class for a stored class name, retired names mapped to their successors
// ("VTLContentElementPath" -> "VTLModelObjectPath", "VTLConnectedTextboxPath" ->
// "VTLConnectedTextBoxPath"); nullptr for unknown names.
const VTLKeyValueClass* VTLStorageClassFromString(const QString& name);
const VTLKeyValueClass* VTLStorageClassForDictionary(const QJsonObject& dictionary);

// objectByDecodingClassFromDictionary: an object of the class named in the dictionary, or nullptr.
VTLKeyValueObjectPtr VTLStorageObjectFromDictionary(const QJsonObject& dictionary);
VTLKeyValueObjectPtr VTLStorageObjectFromDictionary(const VTLStoredValue& dictionary);
template <class T, class Dictionary>
std::shared_ptr<T> VTLStorageObjectFromDictionary(const Dictionary& dictionary)
{
    return std::dynamic_pointer_cast<T>(VTLStorageObjectFromDictionary(dictionary));
}
// Reads JSON text holding one storage dictionary; nullptr for invalid JSON, a top level that is
// not an object or an unknown class (the reason goes to `error`, naming `name`).
VTLKeyValueObjectPtr VTLStorageObjectFromData(const QByteArray& json, const QString& name, VTLError* error = nullptr);
// Reads a file holding one storage dictionary; nullptr for an unreadable file, invalid JSON, a
// top level that is not an object or an unknown class (the reason goes to `error`).
VTLKeyValueObjectPtr VTLStorageObjectFromFile(const QString& path, VTLError* error = nullptr);
// The objects decoded from the dictionary elements of an array; other elements are left out.
QList<VTLKeyValueObjectPtr> VTLStorageObjectsFromArray(const QJsonArray& array);

// "___objc_cls_name" of a dictionary, and a copy with it replaced.
QString VTLStorageClassNameOfDictionary(const QJsonObject& dictionary);
QJsonObject VTLStorageDictionarySettingClassName(const QJsonObject& dictionary, const QString& className);

// The stored array of a list key decoded as the storage machinery decodes it (objects followed by
// the passive boxes they generate, dictionaries of unknown classes as maps), with the objects
// handed over without a QVariant around them and every other decoded element as its value.
// `beforeObject` (when given) sees each element dictionary just before an object is made of it.
void VTLStorageDecodeListElements(const VTLStoredValue& array, const VTLStorableObject& owner, const QString& key,
                                  const std::function<void(const VTLKeyValueObjectPtr&)>& onObject,
                                  const std::function<void(const QVariant&)>& onValue,
                                  const std::function<void(const VTLStoredValue&)>& beforeObject = {});

// A stored colour ("rgba(...)", "#rrggbb", ...) as the storage reads it; invalid when the value is
// not one.
QColor VTLStorageColorFromStoredValue(const VTLStoredValue& stored);

// Decoding and encoding of values as the storage machinery does it for nested values (owner's hooks
// apply when an owner is given).
QVariant VTLStorageDecodeValue(const QJsonValue& stored, const VTLStorableObject* owner = nullptr,
                               const QString& keyPath = {});
std::optional<QJsonValue> VTLStorageEncodeValue(const QVariant& value, const VTLStorableObject* owner = nullptr,
                                                const VTLStorageSerializationCallback& callback = {});
// Writes a value into a sink as VTLStorageEncodeValue encodes it, without a Qt JSON tree between
// (a text sink gets every digit of whole numbers beyond 2^53); false when it has no stored form.
bool VTLStorageWriteValue(VTLStorageSink& sink, const QVariant& value, const VTLStorableObject* owner = nullptr,
                          const VTLStorageSerializationCallback& callback = {});
// A stored value kept as it was read, for writing back unchanged: objects as maps (never made
// into objects), arrays as lists, null as nullptr, whole numbers beyond 2^53 exact.
QVariant VTLStorageKeptValue(const VTLStoredValue& stored);

// Errors found while storage dictionaries are read on this thread (a failed migration) are
// gathered by the innermost open scope; the document reads its package inside one and hands the
// errors to its loading error collection.
class VTLStorageLoadingErrorScope
{
public:
    VTLStorageLoadingErrorScope();
    ~VTLStorageLoadingErrorScope();
    VTLStorageLoadingErrorScope(const VTLStorageLoadingErrorScope&) = delete;
    VTLStorageLoadingErrorScope& operator=(const VTLStorageLoadingErrorScope&) = delete;

    const QList<VTLError>& errors() const;
    static void report(const VTLError& error);  // logged, and kept by the innermost scope

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
