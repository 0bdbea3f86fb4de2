#include "content/VTLArticleData.h"

#include <QJsonObject>

const QString kVTLArticleDataFlowLayoutConfigurationKey = QStringLiteral("flowLayoutConfiguration");

const VTLKeyValueClass& VTLArticleData::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLArticleData"),
        &VTLModelObject::staticClass(),
        [] { return std::make_shared<VTLArticleData>(); },
        {
            VTLKey(kVTLArticleDataFlowLayoutConfigurationKey, VTLValueType::Map)
                .stored()
                .defaultValue(QVariantMap())
                .accessors(
                    [](const VTLKeyValueObject& o) -> QVariant {
                        return static_cast<const VTLArticleData&>(o).flowLayoutConfiguration();
                    },
                    [](VTLKeyValueObject& o, const QVariant& v) {
                        static_cast<VTLArticleData&>(o).setFlowLayoutConfiguration(v.toMap());
                    })
                // Kept as read (class name included) until the configuration's own class reads it.
                .encodeWith([](const VTLKeyValueObject&, const QVariant& value) -> QJsonValue {
                    return QJsonObject::fromVariantMap(value.toMap());
                })
                .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) -> QVariant {
                    return stored.isObject() ? QVariant(stored.toObject().toVariantMap()) : QVariant();
                }),
        },
        {},
    });
    return cls;
}

QVariantMap VTLArticleData::flowLayoutConfiguration() const
{
    std::lock_guard guard(m_lock);
    return m_flowLayoutConfiguration;
}

void VTLArticleData::setFlowLayoutConfiguration(const QVariantMap& configuration)
{
    {
        std::lock_guard guard(m_lock);
        m_flowLayoutConfiguration = configuration;
    }
    noteStoredFormChange();  // stored: also when set directly, the next save writes the article data
}
