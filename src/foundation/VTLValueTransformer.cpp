/*
 * Keeps a process-wide table from names to shared transformers, guarded by one mutex. Registration
 * wraps callbacks in a transformer object and stores it; a lookup hands out a shared pointer, so a
 * transformer in use outlives its removal or replacement. The lock covers the table only, and the
 * transformations themselves run outside it.
 */
#include "foundation/VTLValueTransformer.h"

#include "foundation/VTLRuntime.h"

#include <QHash>
#include <mutex>

namespace {

class BlockTransformer final : public VTLValueTransformer
{
public:
    BlockTransformer(QString valueClass, Block forward, Block reverse)
        : m_valueClass(std::move(valueClass)), m_forward(std::move(forward)), m_reverse(std::move(reverse))
    {
    }
    QString transformedValueClass() const override { return m_valueClass; }
    // An empty reverse callback is what marks a transformer as one-way.
    bool allowsReverseTransformation() const override { return bool(m_reverse); }
    QVariant transformedValue(const QVariant& value) const override { return m_forward(value); }
    QVariant reverseTransformedValue(const QVariant& value) const override
    {
        return m_reverse ? m_reverse(value) : VTLValueTransformer::reverseTransformedValue(value);
    }

private:
    QString m_valueClass;
    Block m_forward;
    Block m_reverse;
};

std::mutex s_mutex;

// Does not lock: callers hold s_mutex, which is not recursive, for as long as they use the
// reference.
QHash<QString, std::shared_ptr<VTLValueTransformer>>& registry()
{
    static QHash<QString, std::shared_ptr<VTLValueTransformer>> transformers{
        {QStringLiteral("VTLIsNotNilValueTransformer"), std::make_shared<VTLIsNotNilValueTransformer>()},
    };
    return transformers;
}

} // namespace

std::shared_ptr<VTLValueTransformer> VTLValueTransformer::valueTransformerForName(const QString& name)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return registry().value(name);
}

void VTLValueTransformer::setValueTransformer(const std::shared_ptr<VTLValueTransformer>& transformer,
                                              const QString& name)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // A null transformer unregisters the name.
    if (transformer)
        registry().insert(name, transformer);
    else
        registry().remove(name);
}

bool VTLValueTransformer::registerValueTransformerWithName(const QString& name, const QString& transformedValueClass,
                                                           Block forward, Block reverse)
{
    if (name.isEmpty() || !forward || VTLClassFromString(name))
        return false;
    std::lock_guard<std::mutex> lock(s_mutex);
    // Checked under the same lock as the insert, so of two threads registering one name only the
    // first succeeds.
    if (registry().contains(name))
        return false;
    registry().insert(name, std::make_shared<BlockTransformer>(transformedValueClass, std::move(forward),
                                                               std::move(reverse)));
    return true;
}

bool VTLValueTransformer::registerValueTransformerWithName(const QString& name, const QString& transformedValueClass,
                                                           Block transform)
{
    return registerValueTransformerWithName(name, transformedValueClass, std::move(transform), Block());
}

QVariant VTLIsNotNilValueTransformer::transformedValue(const QVariant& value) const
{
    // Validity counts, not content: QVariant(0) gives 1, QVariant() gives 0.
    return QVariant(value.isValid() ? 1 : 0);
}
