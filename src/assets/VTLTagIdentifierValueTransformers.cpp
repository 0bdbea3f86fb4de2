/*
 * Turns a tag identifier into a number or boolean by way of a store that is looked up anew for
 * each question.
 */
#include "assets/VTLTagIdentifierValueTransformers.h"

#include "content/VTLContentServices.h"
#include "content/VTLContentTagStore.h"

// An empty function is replaced by the shared store's getter, so m_store can be called without a
// check.
VTLTagIdentifierTransformerBase::VTLTagIdentifierTransformerBase(std::function<VTLContentTagStore*()> store)
    : m_store(store ? std::move(store) : std::function<VTLContentTagStore*()>(&VTLContentSharedTagStore))
{
}

bool VTLTagIdentifierTransformerBase::storeKnows(const QString& identifier) const
{
    // Without a store the answer is false, not an error.
    VTLContentTagStore* store = m_store();
    return store && store->tagIdentifierExists(identifier);
}

QVariant VTLTagIdentifierIsValidValueTransformer::transformedValue(const QVariant& value) const
{
    const QString identifier = value.toString();
    // The store is asked only when the identifier is empty: "abc" gives 1 without a lookup.
    return qint64(!identifier.isEmpty() || storeKnows(identifier) ? 1 : 0);
}

QVariant VTLTagIdentifierExistsValueTransformer::transformedValue(const QVariant& value) const
{
    return storeKnows(value.toString());
}

void VTLTagIdentifierValueTransformersRegister()
{
    VTLValueTransformer::setValueTransformer(std::make_shared<VTLTagIdentifierIsValidValueTransformer>(),
                                             QStringLiteral("VTLTagIdentifierIsValidValueTransformer"));
    VTLValueTransformer::setValueTransformer(std::make_shared<VTLTagIdentifierExistsValueTransformer>(),
                                             QStringLiteral("VTLTagIdentifierExistsValueTransformer"));
}
