// VTLArticleData: the per-article data stored in its own file ("article-data/<article id>/
// article-data.json") and loaded only while somebody uses it (VTLArticle::referenceArticleData).
// It holds the article's flow layout configuration: the object of the class registered under
// "VTLFlowLayoutArticleConfiguration" (the flow layout registers it at start-up), made from the
// stored form through the class registry. A configuration untouched since reading is written back
// exactly as it was read. Without the registration (programs that leave the flow layout out), or
// for a stored dictionary of another class, the configuration stays the dictionary it was read as
// and is written back unchanged.
//
// Article data is reached only through its article: it is never registered in a model manager.
#pragma once

#include "model/VTLModelObject.h"

#include <mutex>

extern const QString kVTLArticleDataFlowLayoutConfigurationKey;        // "flowLayoutConfiguration"
extern const QString kVTLArticleDataFlowLayoutConfigurationClassName;  // "VTLFlowLayoutArticleConfiguration"

class VTLArticleData : public VTLModelObject
{
public:
    using Ptr = std::shared_ptr<VTLArticleData>;
    static const VTLKeyValueClass& staticClass();
    explicit VTLArticleData(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}

    QString readableClassName() const override { return QStringLiteral("Article Data"); }
    bool shouldRegisterWithModelManager(const VTLModelManager& manager) const override
    {
        (void)manager;
        return false;
    }
    QVariant decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key, const QVariant& current,
                                         const VTLKeyInfo* declared) const override;
    // The configuration object gets the same document.
    void setDocument(const VTLModelDocumentContextPtr& document) override;

    // The stored form of the configuration. Kept as a dictionary it is read atomically (off the
    // main thread too); the form of a configuration object is made on the main thread only.
    QVariantMap flowLayoutConfiguration() const;
    void setFlowLayoutConfiguration(const QVariantMap& configuration);
    // The configuration object; nullptr while the configuration is kept as a dictionary.
    VTLModelObjectPtr flowLayoutArticleConfiguration() const;

private:
    friend struct VTLArticleDataConfigurationAccess;
    void setConfigurationValue(const QVariant& value);

    mutable std::mutex m_lock;
    QVariantMap m_flowLayoutConfiguration;
    VTLModelObjectPtr m_configuration;
    // The configuration as read, what it was read from and its own change count then (the
    // configuration counts every change of itself, its dictionaries and its parameters there):
    // while the count stays, the file keeps what it held.
    std::weak_ptr<VTLModelObject> m_readConfiguration;
    QVariantMap m_readStoredForm;  // as VTLStorageKeptValue reads it
    quint64 m_readChangeCount = 0;
};
