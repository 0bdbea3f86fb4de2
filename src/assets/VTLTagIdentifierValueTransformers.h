// Tag identifiers as numbers for bindings (controls enabled or shown for boxes that carry a tag).
// Registered under their class names by VTLAssetsRegister; both ask the application's tag store.
// Main thread only.
#pragma once

#include "foundation/VTLValueTransformer.h"

#include <functional>

class VTLContentTagStore;

class VTLTagIdentifierTransformerBase : public VTLValueTransformer
{
public:
    // The store asked; the shared one when none is given (nullptr there: no tag exists).
    explicit VTLTagIdentifierTransformerBase(std::function<VTLContentTagStore*()> store = {});
    QString transformedValueClass() const override { return QStringLiteral("NSNumber"); }
    bool allowsReverseTransformation() const override { return false; }

protected:
    bool storeKnows(const QString& identifier) const;

private:
    std::function<VTLContentTagStore*()> m_store;
};

// 1 for a non-empty identifier (known or not); for an empty or missing one the store's answer.
class VTLTagIdentifierIsValidValueTransformer : public VTLTagIdentifierTransformerBase
{
public:
    using VTLTagIdentifierTransformerBase::VTLTagIdentifierTransformerBase;
    QVariant transformedValue(const QVariant& value) const override;
};

// Whether the store has a tag with the identifier, as a boolean.
class VTLTagIdentifierExistsValueTransformer : public VTLTagIdentifierTransformerBase
{
public:
    using VTLTagIdentifierTransformerBase::VTLTagIdentifierTransformerBase;
    QVariant transformedValue(const QVariant& value) const override;
};

// Registers both under their class names.
void VTLTagIdentifierValueTransformersRegister();
