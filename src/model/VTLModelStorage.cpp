#include "model/VTLModelStorage.h"

#include "foundation/VTLError.h"
#include "platform/VTLKeyValueFormats.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QUrl>

const QString kVTLStorageClassNameKey = QStringLiteral("___objc_cls_name");

namespace {

// A class that no longer exists and whose stored objects are dropped when read.
const QString kRetiredDroppedClassName = QStringLiteral("VTLContentSlideShowTextBox");

bool isReservedTransientKey(const QString& key)
{
    // Pasteboard-only entries ("__pasteboard_type", "__snapshot_assets", ...) never become part of
    // an object's stored form.
    return key.startsWith(QLatin1String("__"));
}

QJsonValue jsonFromVariant(const QVariant& v);

QJsonArray jsonArrayFromList(const QVariantList& list)
{
    QJsonArray array;
    for (const QVariant& element : list)
        array.append(jsonFromVariant(element));
    return array;
}

// Hook results are already stored forms; this only changes their container types.
QJsonValue jsonFromVariant(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QVariantList:
        return jsonArrayFromList(v.toList());
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(v.toStringList());
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = v.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            object.insert(it.key(), jsonFromVariant(it.value()));
        return object;
    }
    case QMetaType::Nullptr:
        return QJsonValue::Null;
    default:
        break;
    }
    if (!v.isValid())
        return QJsonValue::Null;
    return QJsonValue::fromVariant(v);
}

bool isNumber(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Strings, numbers, booleans and data are stored as they are (data as base64 text, which JSON can
// hold); a null kept from a file stays null.
std::optional<QJsonValue> encodePlain(const QVariant& v)
{
    const int t = v.userType();
    if (t == QMetaType::QString)
        return QJsonValue(v.toString());
    if (t == QMetaType::Bool)
        return QJsonValue(v.toBool());
    if (t == QMetaType::LongLong || t == QMetaType::Int)
        return QJsonValue(v.toLongLong());
    if (isNumber(v))
        return QJsonValue(v.toDouble());
    if (t == QMetaType::QByteArray)
        return QJsonValue(QString::fromLatin1(v.toByteArray().toBase64()));
    if (t == QMetaType::Nullptr)
        return QJsonValue(QJsonValue::Null);
    return std::nullopt;
}

bool isCollection(const QVariant& v)
{
    const int t = v.userType();
    return t == QMetaType::QVariantList || t == QMetaType::QVariantMap || t == QMetaType::QStringList;
}

QJsonObject withClassName(QJsonObject dictionary, const QString& className)
{
    dictionary.insert(kVTLStorageClassNameKey, className);
    return dictionary;
}

std::optional<QJsonObject> defaultSerialization(const VTLStorableObject& object)
{
    const QJsonObject dictionary = object.propertiesJSONDictionary();
    if (dictionary.isEmpty())
        return std::nullopt;
    return dictionary;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Encoding

struct VTLStorageCoder
{
    const VTLStorableObject* owner;
    const VTLStorageSerializationCallback& callback;

    std::optional<QJsonValue> storableObject(const VTLKeyValueObjectPtr& object, bool asElement) const
    {
        const auto* storable = dynamic_cast<const VTLStorableObject*>(object.get());
        if (!storable || (asElement && !storable->shouldBeJSONEncoded()))
            return std::nullopt;
        std::optional<QJsonObject> dictionary = callback ? callback(*storable) : defaultSerialization(*storable);
        if (!dictionary)
            return std::nullopt;
        const QString name = storable->storedClassName();
        return QJsonValue(name.isEmpty() ? *dictionary : withClassName(*dictionary, name));
    }

    // One element of a stored collection.
    std::optional<QJsonValue> element(const QVariant& v) const
    {
        if (auto plain = encodePlain(v))
            return plain;
        if (VTLKeyValueObjectPtr object = VTLObjectFromVariant(v)) {
            if (auto encoded = storableObject(object, true))
                return encoded;
        }
        if (isCollection(v))
            return collection(v);
        if (owner) {
            const QJsonValue hooked = owner->encodeObjectForJSONStorage(v, QString());
            if (!hooked.isUndefined())
                return hooked;
        }
        return std::nullopt;
    }

    QJsonValue collection(const QVariant& v) const
    {
        if (v.userType() == QMetaType::QVariantMap) {
            const QVariantMap map = v.toMap();
            QJsonObject object;
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                std::optional<QJsonValue> encoded = element(it.value());
                if (!encoded)
                    continue;
                QString key = it.key();
                if (owner) {
                    const QString mapped = owner->mapKeyForPropertyStorage(key, object, true);
                    if (!mapped.isNull())
                        key = mapped;
                }
                object.insert(key, *encoded);
            }
            return object;
        }
        QJsonArray array;
        for (const QVariant& item : v.toList()) {
            if (std::optional<QJsonValue> encoded = element(item))
                array.append(*encoded);
        }
        return array;
    }

    // The value of a stored key.
    std::optional<QJsonValue> value(const QVariant& v) const
    {
        if (isCollection(v))
            return collection(v);
        if (auto plain = encodePlain(v))
            return plain;
        switch (v.userType()) {
        case QMetaType::QColor: {
            const QString css = VTLCSSStringFromColor(v.value<QColor>());
            return css.isEmpty() ? std::nullopt : std::optional<QJsonValue>(css);
        }
        case QMetaType::QDateTime:
            return QJsonValue(VTLSecondsSince1970FromDate(v.toDateTime()));
        case QMetaType::QRectF:
            return QJsonValue(VTLStringFromRect(v.toRectF()));
        case QMetaType::QSizeF:
            return QJsonValue(VTLStringFromSize(v.toSizeF()));
        case QMetaType::QPointF:
            return QJsonValue(VTLStringFromPoint(v.toPointF()));
        case QMetaType::QUrl:
            return QJsonValue(v.toUrl().toString(QUrl::FullyEncoded));
        default:
            break;
        }
        if (v.userType() == qMetaTypeId<VTLRange>())
            return QJsonValue(VTLStringFromRange(v.value<VTLRange>()));
        if (VTLKeyValueObjectPtr object = VTLObjectFromVariant(v))
            return storableObject(object, false);
        return std::nullopt;
    }
};

std::optional<QJsonValue> VTLStorageEncodeValue(const QVariant& value, const VTLStorableObject* owner,
                                                const VTLStorageSerializationCallback& callback)
{
    return VTLStorageCoder{owner, callback}.value(value);
}

QJsonValue VTLStorableObject::encodeObjectForJSONStorage(const QVariant& value, const QString& key) const
{
    if (key.isNull())
        return QJsonValue::Undefined;
    const VTLKeyInfo* info = keyValueClass().keyInfo(key);
    return info && info->encoder ? info->encoder(*this, value) : QJsonValue(QJsonValue::Undefined);
}

QString VTLStorableObject::mapKeyForPropertyStorage(const QString&, const QJsonObject&, bool) const
{
    return {};
}

std::optional<QJsonObject> VTLStorableObject::propertiesJSONDictionary(const VTLStorageSerializationCallback& callback) const
{
    const VTLKeyValueClass& cls = keyValueClass();
    const auto& keys = cls.storedKeys();
    if (keys.empty())
        return std::nullopt;
    const VTLStorageCoder coder{this, callback};
    QJsonObject out;
    for (const VTLKeyInfo* info : keys) {
        QString storedKey = mapKeyForPropertyStorage(info->key, out, true);
        if (storedKey.isNull())
            storedKey = info->key;
        if (!m_preserved.isEmpty()) {
            auto kept = m_preserved.constFind(info->key);
            if (kept != m_preserved.constEnd()) {
                out.insert(storedKey, kept.value());
                continue;
            }
        }
        const QVariant v = value(info->key);
        const QJsonValue hooked = encodeObjectForJSONStorage(v, info->key);
        if (!hooked.isUndefined()) {
            out.insert(info->key, hooked);
            continue;
        }
        if (std::optional<QJsonValue> encoded = coder.value(v))
            out.insert(storedKey, *encoded);
    }
    for (auto it = m_preserved.constBegin(); it != m_preserved.constEnd(); ++it) {
        if (!cls.keyInfo(it.key()) && !out.contains(it.key()))
            out.insert(it.key(), it.value());
    }
    if (const QString name = storedClassName(); !name.isEmpty())
        out.insert(kVTLStorageClassNameKey, name);
    return out;
}

QJsonObject VTLStorableObject::propertiesJSONDictionary() const
{
    return propertiesJSONDictionary(VTLStorageSerializationCallback()).value_or(QJsonObject());
}

QByteArray VTLStorableObject::propertiesJSONData() const
{
    const QJsonObject dictionary = propertiesJSONDictionary();
    if (dictionary.isEmpty())
        return {};
    return QJsonDocument(dictionary).toJson(QJsonDocument::Compact);
}

QString VTLStorableObject::propertiesJSONString() const
{
    return QString::fromUtf8(propertiesJSONData());
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

QVariant decodeNested(const QJsonValue& stored, const VTLStorableObject* owner, const QString& keyPath);

QVariant decodeNestedObject(const QJsonObject& dictionary, const VTLStorableObject* owner, const QString& keyPath)
{
    auto nameIt = dictionary.constFind(kVTLStorageClassNameKey);
    if (nameIt != dictionary.constEnd()) {
        const QString name = nameIt.value().toString();
        if (const VTLKeyValueClass* cls = VTLStorageClassFromString(name); cls && cls->canCreate()) {
            if (auto storable = std::dynamic_pointer_cast<VTLStorableObject>(cls->create())) {
                if (VTLKeyValueObjectPtr object = storable->initWithStorageDictionary(&dictionary))
                    return VTLVariantFromObject(object);
            }
            // A registered class that could not read the dictionary: keep the dictionary as stored.
        } else if (name == kRetiredDroppedClassName) {
            return {};
        }
        QVariantMap map;
        for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
            const QVariant decoded = decodeNested(it.value(), owner, keyPath + QLatin1Char('.') + it.key());
            if (decoded.isValid())
                map.insert(it.key(), decoded);
        }
        return map;
    }
    QVariantMap map;
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        QVariant decoded;
        if (owner)
            decoded = owner->decodeObjectFromJSONStorage(it.value(), keyPath + QLatin1Char('.') + it.key(), QVariant(), nullptr);
        QString key = it.key();
        if (owner) {
            const QString mapped = owner->mapKeyForPropertyStorage(key, dictionary, false);
            if (!mapped.isNull())
                key = mapped;
        }
        if (!decoded.isValid())
            decoded = decodeNested(it.value(), owner, QString());
        if (decoded.isValid())
            map.insert(key, decoded);
    }
    return map;
}

QVariantList decodeArray(const QJsonArray& array, const VTLStorableObject* owner, const QString& keyPath,
                         bool passiveBoxes)
{
    QVariantList list;
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        QVariant decoded;
        if (owner && !passiveBoxes)
            decoded = owner->decodeObjectFromJSONStorage(element, QString(), QVariant(), nullptr);
        if (!decoded.isValid()) {
            const QString elementPath =
                keyPath.isEmpty() ? QString() : keyPath + QLatin1Char('.') + QString::number(list.size());
            decoded = decodeNested(element, owner, elementPath);
        }
        if (!decoded.isValid())
            continue;
        list.append(decoded);
        if (passiveBoxes) {
            if (auto storable = VTLObjectFromVariant<VTLStorableObject>(decoded);
                storable && storable->shouldGeneratePassiveBoxesWhenDecoded()) {
                for (const VTLKeyValueObjectPtr& box : storable->generatePassiveBoxes())
                    list.append(VTLVariantFromObject(box));
            }
        }
    }
    return list;
}

QVariant decodeNested(const QJsonValue& stored, const VTLStorableObject* owner, const QString& keyPath)
{
    switch (stored.type()) {
    case QJsonValue::Object:
        return decodeNestedObject(stored.toObject(), owner, keyPath);
    case QJsonValue::Array:
        return decodeArray(stored.toArray(), owner, keyPath, false);
    case QJsonValue::Null:
        return QVariant::fromValue(nullptr);
    case QJsonValue::Bool:
        return stored.toBool();
    case QJsonValue::Double:
        return stored.toDouble();
    case QJsonValue::String:
        return stored.toString();
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// The in-memory value of a stored entry for a key of a declared type, or an invalid QVariant when
// the entry does not fit the type.
QVariant typedValue(const VTLKeyInfo& info, const QJsonValue& stored, const VTLStorableObject& owner)
{
    switch (info.type) {
    case VTLValueType::Color:
        if (stored.isString()) {
            const QColor color = VTLColorFromCSSString(stored.toString());
            return color.isValid() ? QVariant(color) : QVariant();
        }
        return {};
    case VTLValueType::Date:
        return stored.isDouble() ? QVariant(VTLDateFromSecondsSince1970(stored.toDouble())) : QVariant();
    case VTLValueType::Rect:
        if (auto r = VTLRectFromString(stored.toString()))
            return *r;
        return {};
    case VTLValueType::Size:
        if (auto s = VTLSizeFromString(stored.toString()))
            return *s;
        return {};
    case VTLValueType::Point:
        if (auto p = VTLPointFromString(stored.toString()))
            return *p;
        return {};
    case VTLValueType::Range:
        if (auto r = VTLRangeFromString(stored.toString()))
            return QVariant::fromValue(*r);
        return {};
    case VTLValueType::Url:
        return stored.isString() ? QVariant(QUrl(stored.toString())) : QVariant();
    case VTLValueType::Data: {
        if (!stored.isString())
            return {};
        auto result = QByteArray::fromBase64Encoding(stored.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return result ? QVariant(result.decoded) : QVariant();
    }
    case VTLValueType::Bool:
    case VTLValueType::Int:
    case VTLValueType::UInt:
    case VTLValueType::Double:
        if (stored.isBool())
            return VTLKeyValueCoerce(info, stored.toBool());
        return stored.isDouble() ? VTLKeyValueCoerce(info, stored.toDouble()) : QVariant();
    case VTLValueType::String:
        return stored.isString() ? QVariant(stored.toString()) : QVariant();
    case VTLValueType::List:
        return stored.isArray() ? QVariant(decodeArray(stored.toArray(), &owner, info.key, true)) : QVariant();
    case VTLValueType::Map:
    case VTLValueType::Object:
    case VTLValueType::Any: {
        QVariant decoded = stored.isArray() ? QVariant(decodeArray(stored.toArray(), &owner, info.key, true))
                                            : decodeNested(stored, &owner, info.key);
        return VTLKeyValueCoerce(info, decoded);
    }
    }
    return {};
}

} // namespace

QVariant VTLStorageDecodeValue(const QJsonValue& stored, const VTLStorableObject* owner, const QString& keyPath)
{
    return decodeNested(stored, owner, keyPath);
}

QVariant VTLStorableObject::decodeObjectFromJSONStorage(const QJsonValue& stored, const QString& key,
                                                         const QVariant& current, const VTLKeyInfo* declared) const
{
    if (!declared || !declared->decoder)
        return {};
    return declared->decoder(*this, stored, current);
}

void VTLStorableObject::setValue(const QString& key, const QVariant& value)
{
    if (!m_preserved.isEmpty())
        m_preserved.remove(key);
    VTLKeyValueObject::setValue(key, value);
}

void VTLStorableObject::setPropertiesFromJSONStorageDefaults()
{
    for (const VTLKeyInfo* info : keyValueClass().storedKeys()) {
        if (info->hasDefault())
            setValue(info->key, info->defaultFor(*this));
    }
}

void VTLStorableObject::setPropertiesFromJSONStorageDictionary(const QJsonObject& dictionary)
{
    const VTLKeyValueClass& cls = keyValueClass();
    int consumed = dictionary.contains(kVTLStorageClassNameKey) ? 1 : 0;
    bool mapped = false;
    for (const VTLKeyInfo* info : cls.storedKeys()) {
        const QString& key = info->key;
        QString lookup = mapKeyForPropertyStorage(key, dictionary, false);
        if (lookup.isNull())
            lookup = key;
        else
            mapped = true;
        auto it = dictionary.constFind(lookup);
        if (it == dictionary.constEnd()) {
            if (info->hasDefault())
                setValue(key, info->defaultFor(*this));
            continue;
        }
        ++consumed;
        const QJsonValue stored = it.value();
        if (stored.isNull()) {
            // A JSON null leaves the property as it is; the null itself is written back.
            m_preserved.insert(key, stored);
            continue;
        }
        const QVariant current = value(key);
        const QVariant hooked = decodeObjectFromJSONStorage(stored, key, current, info);
        if (hooked.isValid()) {
            setValue(key, hooked);
            continue;
        }
        // A stored dictionary read into the object the property holds already.
        if (stored.isObject() && (info->type == VTLValueType::Object || info->type == VTLValueType::Any)) {
            if (auto target = VTLObjectFromVariant<VTLStorableObject>(current)) {
                target->setPropertiesFromJSONStorageDictionary(stored.toObject());
                continue;
            }
        }
        const QVariant decoded = typedValue(*info, stored, *this);
        if (decoded.isValid()) {
            setValue(key, decoded);
        } else {
            qWarning().noquote() << QStringLiteral("%1: the stored value of \"%2\" does not fit its type; it is kept as stored")
                                        .arg(className(), key);
            m_preserved.insert(key, stored);
        }
    }
    if (dictionary.size() > consumed || mapped) {
        // Entries this class does not read (a newer or retired key) are kept and written back.
        QSet<QString> read;
        for (const VTLKeyInfo* info : cls.storedKeys()) {
            const QString lookup = mapKeyForPropertyStorage(info->key, dictionary, false);
            read.insert(lookup.isNull() ? info->key : lookup);
        }
        for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
            if (it.key() != kVTLStorageClassNameKey && !isReservedTransientKey(it.key()) && !read.contains(it.key()))
                m_preserved.insert(it.key(), it.value());
        }
    }
}

VTLKeyValueObjectPtr VTLStorableObject::initWithStorageDictionary(const QJsonObject* dictionary)
{
    if (dictionary)
        setPropertiesFromJSONStorageDictionary(*dictionary);
    else
        setPropertiesFromJSONStorageDefaults();
    calculatePropertiesAfterJSONDeserialization();
    return shared_from_this();
}

QStringList VTLStorableObject::allPropertiesForJSONStorage() const
{
    QStringList keys;
    for (const VTLKeyInfo* info : keyValueClass().storedKeys())
        keys.append(info->key);
    return keys;
}

QVariantMap VTLStorableObject::allPropertyDefaultValuesForStorage() const
{
    QVariantMap defaults;
    for (const VTLKeyInfo* info : keyValueClass().storedKeys()) {
        if (info->hasDefault())
            defaults.insert(info->key, info->defaultFor(*this));
    }
    return defaults;
}

// ---------------------------------------------------------------------------------------------
// Classes and top-level objects

const VTLKeyValueClass* VTLStorageClassFromString(const QString& name)
{
    static const QHash<QString, QString> retired = {
        {QStringLiteral("VTLContentElementPath"), QStringLiteral("VTLModelObjectPath")},
        {QStringLiteral("VTLConnectedTextboxPath"), QStringLiteral("VTLConnectedTextBoxPath")},
    };
    if (name.isEmpty())
        return nullptr;
    return VTLKeyValueClass::named(retired.value(name, name));
}

const VTLKeyValueClass* VTLStorageClassForDictionary(const QJsonObject& dictionary)
{
    return VTLStorageClassFromString(VTLStorageClassNameOfDictionary(dictionary));
}

VTLKeyValueObjectPtr VTLStorageObjectFromDictionary(const QJsonObject& dictionary)
{
    const VTLKeyValueClass* cls = VTLStorageClassForDictionary(dictionary);
    if (!cls || !cls->canCreate())
        return nullptr;
    auto storable = std::dynamic_pointer_cast<VTLStorableObject>(cls->create());
    return storable ? storable->initWithStorageDictionary(&dictionary) : nullptr;
}

VTLKeyValueObjectPtr VTLStorageObjectFromFile(const QString& path, VTLError* error)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        VTLError::set(error, VTLError::fileSystemErrorGenericReadErrorWithNSError(
                                 VTLError::errorWithDescription(kVTLPOSIXErrorDomain, file.error(), file.errorString()),
                                 QUrl::fromLocalFile(path)));
        return nullptr;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        VTLError::set(error, VTLError::fileSystemObjectSerializationErrorForObjectName(path));
        return nullptr;
    }
    return VTLStorageObjectFromDictionary(document.object());
}

QList<VTLKeyValueObjectPtr> VTLStorageObjectsFromArray(const QJsonArray& array)
{
    QList<VTLKeyValueObjectPtr> objects;
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            continue;
        if (VTLKeyValueObjectPtr object = VTLStorageObjectFromDictionary(element.toObject()))
            objects.append(object);
    }
    return objects;
}

QString VTLStorageClassNameOfDictionary(const QJsonObject& dictionary)
{
    return dictionary.value(kVTLStorageClassNameKey).toString();
}

QJsonObject VTLStorageDictionarySettingClassName(const QJsonObject& dictionary, const QString& className)
{
    return withClassName(dictionary, className);
}

// ---------------------------------------------------------------------------------------------
// Loading errors

struct VTLStorageLoadingErrorScope::Impl
{
    QList<VTLError> errors;
};

namespace {
thread_local std::vector<VTLStorageLoadingErrorScope::Impl*> tErrorScopes;
}

VTLStorageLoadingErrorScope::VTLStorageLoadingErrorScope() : m_impl(std::make_unique<Impl>())
{
    tErrorScopes.push_back(m_impl.get());
}

VTLStorageLoadingErrorScope::~VTLStorageLoadingErrorScope()
{
    tErrorScopes.erase(std::remove(tErrorScopes.begin(), tErrorScopes.end(), m_impl.get()), tErrorScopes.end());
}

const QList<VTLError>& VTLStorageLoadingErrorScope::errors() const
{
    return m_impl->errors;
}

void VTLStorageLoadingErrorScope::report(const VTLError& error)
{
    qWarning().noquote() << "Loading error:" << error.localizedDescription();
    if (!tErrorScopes.empty())
        tErrorScopes.back()->errors.append(error);
}
