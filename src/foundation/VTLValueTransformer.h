// Value transformers registered by name, as the bindings of the inspector and the editors use
// them: a transformer turns a value into another (and back, when it allows it).
//
// registerValueTransformerWithName() makes a transformer from callbacks. A name is taken once:
// registering under a registered transformer's name, or under the name of a registered class
// (VTLClassFromString), answers false and keeps what is there. "VTLIsNotNilValueTransformer" is
// available by its class name. Registration normally happens at start-up; lookups are thread-safe.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class VTLValueTransformer
{
public:
    using Block = std::function<QVariant(const QVariant& value)>;

    virtual ~VTLValueTransformer() = default;
    // The type name of the values the transformer makes ("NSNumber", "QColor", ...).
    virtual QString transformedValueClass() const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant transformedValue(const QVariant& value) const = 0;
    // Without reverse transformation the value comes back unchanged.
    virtual QVariant reverseTransformedValue(const QVariant& value) const { return value; }

    // The transformer registered under the name, nullptr when none.
    static std::shared_ptr<VTLValueTransformer> valueTransformerForName(const QString& name);
    // Registers (or replaces) a transformer under a name.
    static void setValueTransformer(const std::shared_ptr<VTLValueTransformer>& transformer, const QString& name);

    static bool registerValueTransformerWithName(const QString& name, const QString& transformedValueClass,
                                                 Block forward, Block reverse);
    static bool registerValueTransformerWithName(const QString& name, const QString& transformedValueClass,
                                                 Block transform);
};

// Answers the number 1 for any valid value and 0 for an invalid (nil) one; no reverse.
class VTLIsNotNilValueTransformer : public VTLValueTransformer
{
public:
    QString transformedValueClass() const override { return QStringLiteral("NSNumber"); }
    QVariant transformedValue(const QVariant& value) const override;
};
