// The change of one property of one object: redo sets the new value, undo the old one, both
// through the target's key-value setter (which posts the model-change notification; nothing is
// recorded while an action plays).
#pragma once

#include "model/VTLChangeAction.h"

class VTLChangeActionChangeValueOperation : public VTLChangeActionOperation
{
public:
    VTLChangeActionChangeValueOperation(const VTLModelObjectPath& path, const VTLModelDocumentContextPtr& document,
                                        const QString& property, const QVariant& fromValue, const QVariant& toValue);

    QString operationClassName() const override { return QStringLiteral("VTLChangeActionChangeValueOperation"); }
    void executeForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;
    void executeReverseForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;

    // Records a value change of `object` into the current stream's default action, when it records.
    static void registerUndoActionForObject(const VTLModelObjectPtr& object, const VTLModelDocumentContextPtr& document,
                                            const QString& property, const QVariant& fromValue, const QVariant& toValue,
                                            quint64 traits, const QString& label);
    // A test for VTLChangeStream::firstActionPassingTest: YES for an action whose operations all
    // change `key` (an action without operations passes).
    static std::function<bool(const VTLChangeActionPtr&, int, bool&)> filterBlockToMatchKVOActionForKey(const QString& key);

    QString property() const { return m_property; }
    void setProperty(const QString& property) { m_property = property; }
    QVariant fromValue() const { return m_fromValue; }
    void setFromValue(const QVariant& value) { m_fromValue = value; }
    QVariant toValue() const { return m_toValue; }
    void setToValue(const QVariant& value) { m_toValue = value; }

private:
    QString m_property;
    QVariant m_fromValue;
    QVariant m_toValue;
};
