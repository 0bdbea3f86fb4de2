// What the inspector asks of every model it shows and edits. A model class answers which
// inspector keys it offers (model/VTLInspectorKeys.h), which of them are recorded for undo, which
// it needs alone, which keys it offers only while another of its values holds, and which tabs and
// rows the inspector shows for it. The inspector knows no model class beyond these answers and a
// few class tests (content element, structure object, slideshow box); the flow layout's models
// say what they are through inspectorFlowRole().
//
// Key dictionaries map a key to a boolean: YES switches the key on for the question asked; NO, or
// no entry, leaves it off. The answers of the merged questions (bindings, undo keys, exclusive
// keys, co-dependency) are merged along the class hierarchy by the model itself: each class adds
// its own entries to its superclass's answer, and a NO entry switches an inherited key off. The
// tab questions are not merged: a class that wants its superclass's tabs builds on its answer.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

class VTLKeyValueObject;

// One row of an inspector tab: (view element identifier, options).
using VTLInspectorViewElement = QPair<QString, QVariantMap>;
// A tab's rows, top to bottom.
using VTLInspectorViewElementList = QList<VTLInspectorViewElement>;

// The flow layout's models as the inspector's tab choice tells them apart.
enum class VTLInspectorFlowRole { None, BoxParameters, ArticleConfiguration };

class VTLInspectorBindableModel
{
public:
    virtual ~VTLInspectorBindableModel() = default;

    // The keys the inspector binds (claims) when the model is bound.
    virtual QVariantMap possibleInspectorBindings() const = 0;
    // The keys whose inspector edits are recorded as undo steps.
    virtual QVariantMap inspectorKeysForUndoTracking() const { return {}; }
    // The keys whose edits go to this model alone, and whose shown value is this model's.
    virtual QVariantMap requiresExclusiveAccessForInspectorKeys() const { return {}; }
    // Of the keys held exclusively, those whose controls are disabled and empty (asked as is).
    virtual QVariantMap exclusiveAccessKeysShouldDisableUI() const { return {}; }
    // Keys whose changes make the inspector ask possibleCurrentInspectorKeysForCoDependentKey again.
    virtual QVariantMap possibleInspectorKeysForValueCoDependency() const { return {}; }
    // The keys bound in addition while the co-dependent key keeps its current value; empty for a
    // key the model does not know.
    virtual QVariantMap possibleCurrentInspectorKeysForCoDependentKey(const QString& key) const
    {
        (void)key;
        return {};
    }

    // Tabs: the item types in tab order, a tab's title (the "InspectorLocalizable" text of its item
    // key; empty for a tab the model does not show) and its rows.
    virtual QList<quint64> tabItems() const { return {}; }
    virtual QString nameForTabItem(quint64 item) const
    {
        (void)item;
        return QString(QLatin1String(""));
    }
    virtual VTLInspectorViewElementList viewElementIdentifiersForTabItem(quint64 item) const
    {
        (void)item;
        return {};
    }
    virtual VTLInspectorFlowRole inspectorFlowRole() const { return VTLInspectorFlowRole::None; }
};

// The protocol of an object, nullptr when it does not answer it.
const VTLInspectorBindableModel* VTLInspectorBindableModelOf(const VTLKeyValueObject* object);
// The merged possibleInspectorBindings of an object; empty when it does not answer the protocol.
QVariantMap VTLInspectorAllPossibleInspectorBindings(const VTLKeyValueObject* object);
// A row that cannot be folded.
VTLInspectorViewElement VTLInspectorUnfoldableViewElement(const QString& identifier);
