/*
 * Reads, holds and writes an article's flow layout configuration, either as an object of a class
 * found by name at run time or as a plain dictionary. Decoding makes the object and remembers its
 * stored form together with its change count; encoding compares against that record to decide
 * whether the old form can be written again. setConfigurationValue() is the one place that
 * switches between object and dictionary. The mutex guards these members and is released before
 * the configuration's own methods are called.
 */
#include "content/VTLArticleData.h"

#include "foundation/VTLError.h"
#include "model/VTLModelStorage.h"
#include "model/VTLStoredValue.h"

#include <QJsonObject>

const QString kVTLArticleDataFlowLayoutConfigurationKey = QStringLiteral("flowLayoutConfiguration");
const QString kVTLArticleDataFlowLayoutConfigurationClassName = QStringLiteral("VTLFlowLayoutArticleConfiguration");

// Gathers the steps that the key's declaration and decodeObjectFromJSONStorage() share. As a
// friend of VTLArticleData it reaches the private lock and the record of what was read.
struct VTLArticleDataConfigurationAccess
{
    // Decoding receives a const object but still has to record what it read, hence the cast.
    static VTLArticleData& of(const VTLKeyValueObject& o) { return const_cast<VTLArticleData&>(static_cast<const VTLArticleData&>(o)); }

    // The registered configuration class; nullptr without the registration.
    static const VTLKeyValueClass* configurationClass()
    {
        const VTLKeyValueClass* cls = VTLStorageClassFromString(kVTLArticleDataFlowLayoutConfigurationClassName);
        return cls && cls->canCreate() ? cls : nullptr;
    }

    // Makes a new object at each call, so articles don't share one configuration. Without a usable
    // class the default is an empty dictionary.
    static QVariant newConfiguration()
    {
        const VTLKeyValueClass* cls = configurationClass();
        if (!cls)
            return QVariant::fromValue(QVariantMap());
        const auto object = std::dynamic_pointer_cast<VTLStorableObject>(cls->create());
        return object ? VTLVariantFromObject(object->initWithStorageDictionary(nullptr)) : QVariant::fromValue(QVariantMap());
    }

    // Read straight from the stored form: a Qt JSON tree of a large hostile configuration would
    // cost time that grows with the square of its size.
    static QVariant decode(const VTLArticleData& o, const VTLStoredValue& stored)
    {
        if (!stored.isObject())
            return {};
        // Taken before anything can fail: it is the result on each fallback path below and, after
        // success, the form that encode() writes back.
        const QVariant kept = VTLStorageKeptValue(stored);
        const VTLKeyValueClass* cls = configurationClass();
        if (!cls)
            return kept;
        const VTLStoredValue nameValue = stored.value(kVTLStorageClassNameKey);
        const QString name = nameValue.isString() ? nameValue.toString() : QString();
        // A missing class name is accepted, a wrong one is not. A name that is not a string, such
        // as the number 5, becomes an empty string above and so also counts as a foreign kind.
        if (!nameValue.isUndefined() && name != kVTLArticleDataFlowLayoutConfigurationClassName) {
            // Only the configuration's class is made here; anything else stays as it was stored.
            VTLStorageLoadingErrorScope::report(VTLError::genericErrorWithDescription(
                QStringLiteral("The flow layout of an article holds an object of the kind “%1”; it is kept as stored.").arg(name.left(80)),
                QString()));
            return kept;
        }
        // Files of earlier versions may hold the configuration without its class name.
        const auto storable = std::dynamic_pointer_cast<VTLStorableObject>(cls->create());
        const auto configuration = storable ? std::dynamic_pointer_cast<VTLModelObject>(storable->initWithStorageDictionary(&stored)) : nullptr;
        if (!configuration)
            return kept;
        VTLArticleData& data = of(o);
        std::lock_guard guard(data.m_lock);
        data.m_readConfiguration = configuration;
        data.m_readStoredForm = kept.toMap();
        // Read after initialisation, so changes made while reading don't count as edits. If the
        // count is 3 here and still 3 at the next save, the kept form is written; one edit makes
        // it 4, and the form is built anew.
        data.m_readChangeCount = configuration->storedFormChangeCount();
        return VTLVariantFromObject(configuration);
    }

    static QJsonValue encode(const VTLKeyValueObject& o, const QVariant& value)
    {
        const auto configuration = VTLObjectFromVariant<VTLModelObject>(value);
        if (!configuration)
            return QJsonObject::fromVariantMap(value.toMap());
        VTLArticleData& data = of(o);
        {
            std::lock_guard guard(data.m_lock);
            // Both tests are needed: another configuration object could happen to have the same
            // count. The weak pointer gives null once the object read is gone, which can't equal
            // the non-null `configuration`.
            if (data.m_readConfiguration.lock() == configuration && configuration->storedFormChangeCount() == data.m_readChangeCount)
                return QJsonObject::fromVariantMap(data.m_readStoredForm);
        }
        // Built after the lock is released, because the configuration runs its own code here and a
        // std::mutex must not be locked twice by one thread.
        return configuration->propertiesJSONDictionary();
    }
};

const VTLKeyValueClass& VTLArticleData::staticClass()
{
    using Access = VTLArticleDataConfigurationAccess;
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLArticleData"),
        &VTLModelObject::staticClass(),
        [] { return std::make_shared<VTLArticleData>(); },
        {
            VTLKey(kVTLArticleDataFlowLayoutConfigurationKey, VTLValueType::Any)
                .stored()
                .defaultFrom([](const VTLKeyValueObject&) { return Access::newConfiguration(); })
                .accessors(
                    [](const VTLKeyValueObject& o) -> QVariant {
                        // The object is asked for first, since flowLayoutConfiguration() would
                        // turn it into a dictionary and encode() could no longer recognise it as
                        // the one that was read.
                        const auto& data = static_cast<const VTLArticleData&>(o);
                        if (const VTLModelObjectPtr configuration = data.flowLayoutArticleConfiguration())
                            return VTLVariantFromObject(configuration);
                        return data.flowLayoutConfiguration();
                    },
                    [](VTLKeyValueObject& o, const QVariant& v) { static_cast<VTLArticleData&>(o).setConfigurationValue(v); })
                .encodeWith([](const VTLKeyValueObject& o, const QVariant& value) { return Access::encode(o, value); }),
        },
        {},
    });
    return cls;
}

// Handles the configuration key itself, without regard to `current` or `declared`, and leaves
// other keys to the base class. A stored value that is not an object gives an invalid QVariant.
QVariant VTLArticleData::decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key, const QVariant& current,
                                                    const VTLKeyInfo* declared) const
{
    if (key == kVTLArticleDataFlowLayoutConfigurationKey)
        return VTLArticleDataConfigurationAccess::decode(*this, stored);
    return VTLModelObject::decodeObjectFromJSONStorage(stored, key, current, declared);
}

void VTLArticleData::setDocument(const VTLModelDocumentContextPtr& document)
{
    VTLModelObject::setDocument(document);
    // The comparison spares a configuration that already has this document a second call. A null
    // document is passed on as well.
    if (const VTLModelObjectPtr configuration = flowLayoutArticleConfiguration(); configuration && configuration->document() != document)
        configuration->setDocument(document);
}

QVariantMap VTLArticleData::flowLayoutConfiguration() const
{
    VTLModelObjectPtr configuration;
    {
        std::lock_guard guard(m_lock);
        if (!m_configuration)
            return m_flowLayoutConfiguration;
        // The shared pointer is copied under the lock and used after it, so the object stays alive
        // even if the configuration is replaced meanwhile.
        configuration = m_configuration;
    }
    return configuration->propertiesJSONDictionary().toVariantMap();
}

VTLModelObjectPtr VTLArticleData::flowLayoutArticleConfiguration() const
{
    std::lock_guard guard(m_lock);
    return m_configuration;
}

// At most one of the two forms is filled: an object clears the dictionary, and a dictionary drops
// the object. The record of what was read is left alone; encode() notices by itself that a new
// object is not the one read.
void VTLArticleData::setConfigurationValue(const QVariant& value)
{
    const VTLModelObjectPtr configuration = VTLObjectFromVariant<VTLModelObject>(value);
    {
        std::lock_guard guard(m_lock);
        m_configuration = configuration;
        m_flowLayoutConfiguration = configuration ? QVariantMap() : value.toMap();
    }
    // Without a document there is nothing to pass on yet; setDocument() does it once one arrives.
    if (configuration && hasDocument() && configuration->document() != document())
        configuration->setDocument(document());
    noteStoredFormChange();  // stored: also when set directly, the next save writes the article data
}

// Also replaces a configuration object, after which flowLayoutArticleConfiguration() returns null.
void VTLArticleData::setFlowLayoutConfiguration(const QVariantMap& configuration)
{
    setConfigurationValue(QVariant::fromValue(configuration));
}
