// VTLArticleData: the per-article data stored in its own file ("article-data/<article id>/
// article-data.json") and loaded only while somebody uses it (VTLArticle::referenceArticleData).
// It holds the article's flow layout configuration; until the flow layout's class exists the
// configuration is kept as the dictionary it was read as, and written back unchanged.
//
// Article data is reached only through its article: it is never registered in a model manager.
#pragma once

#include "model/VTLModelObject.h"

#include <mutex>

extern const QString kVTLArticleDataFlowLayoutConfigurationKey;  // "flowLayoutConfiguration"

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

    // Atomic: the flow layout's renderer reads it off the main thread.
    QVariantMap flowLayoutConfiguration() const;
    void setFlowLayoutConfiguration(const QVariantMap& configuration);

private:
    mutable std::mutex m_lock;
    QVariantMap m_flowLayoutConfiguration;
};
