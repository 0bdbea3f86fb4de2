// Binding models, claiming and releasing their keys, and keeping the shown (merged) values.
#include "inspector/VTLInspectorManager.h"

#include "content/VTLContentElement.h"
#include "foundation/VTLNotifications.h"
#include "inspector/VTLInspectorManagerTables.h"
#include "platform/VTLMultipleValuesMarker.h"
#include "model/VTLInspectorBindableModel.h"
#include "platform/VTLNotificationCenter.h"

namespace {

// The keys of a key dictionary mapped to YES, in the dictionary's order.
QStringList bindingKeysSwitchedOn(const QVariantMap& dictionary)
{
    QStringList keys;
    // QVariantMap iterates in ascending key order, so keys are claimed in that order whatever
    // order the model filled the dictionary in. A key mapped to a false value is treated as if it
    // were absent.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        if (it.value().toBool())
            keys << it.key();
    return keys;
}

} // namespace

void VTLInspectorManager::bindModelToInspector(const VTLModelObjectPtr& model)
{
    if (const VTLModelDocumentContextPtr document = currentDocument())
        bindModelToInspector(model, document);
}

// Binding runs in a fixed order: exclusive keys are registered, direct keys are claimed,
// co-dependent keys are set up, and only then does the model join the bound list. A null model, a
// null document or an empty document identifier leaves everything untouched.
void VTLInspectorManager::bindModelToInspector(const VTLModelObjectPtr& model, const VTLModelDocumentContextPtr& document)
{
    if (!model || !document || document->identifier().isEmpty())
        return;
    // The shown values belong to the current document, and setValue does nothing without one, so
    // the first document to bind a model becomes current before any key is claimed.
    if (!currentDocument())
        setCurrentDocument(document);
    DocumentTables& tables = tablesFor(document);
    // Binding a bound model again must not run the claims again: each would be counted twice and a
    // single release would no longer free the key. Only the tab choice is repeated.
    if (tables.isBound(model.get())) {
        scheduleTabChoice(model, true, true);
        return;
    }
    const VTLInspectorBindableModel* protocol = VTLInspectorBindableModelOf(model.get());
    // Registered ahead of the claims because claimBindingForKey and incrementCounterForBinding
    // look up the exclusive model to decide whose value is shown and whether the control is
    // enabled. When two models ask for the same key, the one bound later is found.
    if (protocol)
        for (const QString& key : bindingKeysSwitchedOn(protocol->requiresExclusiveAccessForInspectorKeys()))
            tables.modelsByExclusiveKey.insert(key, model);
    const QVariantMap bindings = VTLInspectorAllPossibleInspectorBindings(model.get());
    for (const QString& key : bindingKeysSwitchedOn(bindings))
        claimBindingForKey(key, model, tables);
    if (protocol) {
        for (const QString& key : bindingKeysSwitchedOn(protocol->possibleInspectorKeysForValueCoDependency())) {
            // A key that is also switched on in the direct bindings was claimed and observed
            // above, so it is not set up a second time as a co-dependent key.
            if (bindings.value(key).toBool())
                continue;
            // The list starts empty, so the update below sees each key now switched on as new and
            // claims it. The co-dependent key itself is only observed here, not claimed.
            tables.codependentKeysByModel[model.get()].insert(key, QStringList());
            observeModelKey(model, key, tables);
            updateCoDependentBindingsForKey(key, model, tables);
        }
    }
    // The model joins the list after its claims, so each claim has compared this model's value
    // with the one shown for the models bound earlier.
    tables.addBoundModel(model);
    scheduleTabChoice(model, true, false);
}

void VTLInspectorManager::unbindModelFromCurrentDocument(const VTLModelObjectPtr& model)
{
    if (const VTLModelDocumentContextPtr document = currentDocument())
        unbindModel(model, document);
}

void VTLInspectorManager::unbindModel(const VTLModelObjectPtr& model, const VTLModelDocumentContextPtr& document)
{
    unbindModels({model}, document);
}

void VTLInspectorManager::unbindModelsFromCurrentDocument(const QList<VTLModelObjectPtr>& models)
{
    if (const VTLModelDocumentContextPtr document = currentDocument())
        unbindModels(models, document);
}

// Releases a batch in steps: announce the models, take them off the bound list, drop their claims
// and observations, then read each freed key once. Models that are null, not bound or repeated are
// ignored.
void VTLInspectorManager::unbindModels(const QList<VTLModelObjectPtr>& models, const VTLModelDocumentContextPtr& document)
{
    if (!document || document->identifier().isEmpty())
        return;
    DocumentTables* found = existingTables(document->identifier());
    if (!found)
        return;
    DocumentTables& tables = *found;
    QList<VTLModelObjectPtr> unbound;
    // With A bound and B not, the list A, A, B gives just A, so each model is announced and
    // released once.
    for (const VTLModelObjectPtr& model : models)
        if (model && tables.isBound(model.get()) && !unbound.contains(model))
            unbound << model;
    if (unbound.isEmpty())
        return;
    // Posted for the whole batch before any table changes, so the bound list and the claim counts
    // are still complete at this point.
    for (const VTLModelObjectPtr& model : std::as_const(unbound))
        VTLPostInspectorManagerWillUnbindModelNotification(&VTLNotificationCenter::defaultCenter(), model.get(),
                                                           VTLVariantFromObject(std::dynamic_pointer_cast<VTLKeyValueObject>(document)));
    // The models stay alive (in `unbound`) until their claims are released.
    tables.removeBoundModels(unbound);
    // Each released key is read again once over the models still bound, not once per model.
    QSet<QString> released;
    for (const VTLModelObjectPtr& model : std::as_const(unbound)) {
        const auto claimed = tables.boundKeysByModel.find(model.get());
        if (claimed != tables.boundKeysByModel.end()) {
            // A copy, because unclaimBindingForKey removes entries from the very hash this loop
            // would otherwise be walking. A key claimed twice is released twice, which brings its
            // count to zero.
            const QHash<QString, quint32> claims = claimed->second;
            for (auto it = claims.cbegin(); it != claims.cend(); ++it)
                for (quint32 i = 0; i < it.value(); ++i)
                    unclaimBindingForKey(it.key(), model, tables, &released);
        }
        // unclaimBindingForKey leaves the observation of a co-dependent key running, so it is
        // stopped here. Claims made through such a key sit in the same count table as direct ones;
        // those already released above are at zero, where unclaiming returns at once.
        const auto codependent = tables.codependentKeysByModel.find(model.get());
        if (codependent != tables.codependentKeysByModel.end()) {
            const QHash<QString, QStringList> lists = codependent->second;
            for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
                stopObservingModelKey(model.get(), it.key(), tables);
                for (const QString& key : it.value())
                    unclaimBindingForKey(key, model, tables, &released);
            }
            tables.codependentKeysByModel.erase(model.get());
        }
        // Erased only after the last unclaim, since unclaimBindingForKey looks the model up with
        // operator[] and would create the entry again.
        tables.boundKeysByModel.erase(model.get());
        tables.observations.erase(model.get());
    }
    // With widths 10, 20 and 10 shown as multiple values, unbinding the model with 20 makes this
    // read show 10. A key that no remaining model claims gets an invalid value.
    for (const QString& key : std::as_const(released))
        pollInspectorValueFromBoundModels(key, tables, nullptr);
    scheduleTabChoice(unbound.last(), false, false);
}

void VTLInspectorManager::unbindAllModelsFromDocument(const VTLModelDocumentContextPtr& document)
{
    if (!document)
        return;
    const DocumentTables* tables = existingTables(document->identifier());
    if (!tables)
        return;
    // This passes the table's own list. unbindModels must finish reading its argument before it
    // removes models from the tables, which it does by collecting them in a list of its own first.
    unbindModels(tables->boundModels, document);
}

void VTLInspectorManager::unbindAllModelsFromCurrentDocument()
{
    unbindAllModelsFromDocument(currentDocument());
}

void VTLInspectorManager::unbindAllModels()
{
    // The documents are collected first, so m_documents is not being iterated while unbinding
    // posts notifications and changes tables. The shared pointers also keep each document alive
    // until its turn; expired ones are skipped.
    QList<VTLModelDocumentContextPtr> documents;
    for (const auto& entry : m_documents)
        if (const VTLModelDocumentContextPtr document = entry.second->document.lock())
            documents << document;
    for (const VTLModelDocumentContextPtr& document : documents)
        unbindAllModelsFromDocument(document);
}

QList<VTLModelObjectPtr> VTLInspectorManager::boundModelsForDocument(const VTLModelDocumentContextPtr& document) const
{
    const DocumentTables* tables = document ? existingTables(document->identifier()) : nullptr;
    return tables ? tables->boundModels : QList<VTLModelObjectPtr>();
}

QList<VTLModelObjectPtr> VTLInspectorManager::boundContentElementsForCurrentDocument() const
{
    QList<VTLModelObjectPtr> elements;
    for (const VTLModelObjectPtr& model : boundModelsForDocument(currentDocument()))
        if (dynamic_cast<const VTLContentElement*>(model.get()))
            elements << model;
    return elements;
}

QList<VTLModelObjectPtr> VTLInspectorManager::boundModelObjectsForCurrentDocument() const
{
    return boundModelsForDocument(currentDocument());
}

// Counts models, not claims: a model adds one with its first claim and takes it away with its
// last. If A claims a key twice and B once, this returns 2, while claimCountForKey returns 2 for A
// and 1 for B.
qint32 VTLInspectorManager::bindingCountForKey(const QString& key) const
{
    const DocumentTables* tables = existingTables(currentDocumentIdentifier());
    return tables ? tables->bindingCounter.value(key) : 0;
}

quint32 VTLInspectorManager::claimCountForKey(const VTLModelObjectPtr& model, const QString& key) const
{
    const DocumentTables* tables = existingTables(currentDocumentIdentifier());
    return tables && model ? tables->claims(model.get(), key) : 0;
}

// ---------------------------------------------------------------------------------------------
// Claims

void VTLInspectorManager::observeModelKey(const VTLModelObjectPtr& model, const QString& key, DocumentTables& tables)
{
    std::map<QString, VTLKeyValueObservation>& observed = tables.observations[model.get()];
    if (observed.count(key))
        return;
    const QString documentIdentifier = currentDocumentIdentifier();
    // Captured as a raw pointer so that the observation does not keep the model alive.
    // modelValueDidChange checks that it is still bound before using it as a model.
    VTLModelObject* raw = model.get();
    const std::weak_ptr<VTLKeyValueObject> weakSelf = weak_from_this();
    observed.emplace(key, model->observe(key, [this, weakSelf, documentIdentifier, raw](const VTLKeyValueChange& change) {
        if (weakSelf.expired())
            return;
        // A report of 100 to 100 passes 100 on as the unchanged value; 100 to 120 passes an
        // invalid variant, which makes modelValueDidChange read the key again.
        const bool same = change.kind == VTLKeyValueChange::Kind::Setting && change.oldValue.isValid()
                          && VTLKeyValueEqual(change.oldValue, change.newValue);
        modelValueDidChange(documentIdentifier, raw, change.key, same ? change.newValue : QVariant());
    }));
}

void VTLInspectorManager::stopObservingModelKey(const VTLModelObject* model, const QString& key, DocumentTables& tables)
{
    const auto found = tables.observations.find(model);
    if (found != tables.observations.end())
        found->second.erase(key);
}

// Only a model's first claim of a key observes it, merges its value into the shown one and raises
// the binding counter. Later claims just add to the count, and unclaimBindingForKey undoes the
// rest when the last one goes.
void VTLInspectorManager::claimBindingForKey(const QString& key, const VTLModelObjectPtr& model, DocumentTables& tables)
{
    if (key.isEmpty() || !model)
        return;
    if (tables.claims(model.get(), key) == 0) {
        if (!tables.isCoDependentKey(model.get(), key))
            observeModelKey(model, key, tables);
        const VTLModelObjectPtr exclusive = tables.modelsByExclusiveKey.value(key);
        QVariant shown;
        if (exclusive == model) {
            shown = inspectorValueOfModel(*model, key);
        } else if (exclusive) {
            shown = inspectorValueOfModel(*exclusive, key);
        } else {
            shown = inspectorValueOfModel(*model, key);
            const QVariant current = proxyValue(key);
            // The shown value stands for all models counted so far, so one comparison is enough.
            // With 12 shown, a model with 12 keeps it and one with 14 turns it into the marker,
            // which then stays whatever the next model holds. The counter is read before it is
            // raised, so a value left without claimants is not merged.
            if (tables.bindingCounter.value(key) > 0 && current.isValid()) {
                if (VTLIsMultipleValuesMarker(current) || !VTLKeyValueEqual(current, shown))
                    shown = VTLMultipleValuesMarker();
            }
        }
        // Set before the counter is raised, because incrementCounterForBinding clears the value
        // again when the exclusive model disables the key. The other order would leave a value in
        // a disabled control.
        setProxyValueIgnoringModelBindings(key, shown);
        incrementCounterForBinding(key, tables);
    }
    tables.boundKeysByModel[model.get()][key] += 1;
}

void VTLInspectorManager::unclaimBindingForKey(const QString& key, const VTLModelObjectPtr& model, DocumentTables& tables,
                                               QSet<QString>* readLater)
{
    if (key.isEmpty() || !model)
        return;
    QHash<QString, quint32>& claims = tables.boundKeysByModel[model.get()];
    const quint32 before = claims.value(key);
    if (before == 0)
        return;
    if (before == 1)
        claims.remove(key);
    else
        claims[key] = before - 1;
    if (before != 1)
        return;
    // Exclusive access is given up before the counter drops, so that exclusiveModelDisablesKey no
    // longer finds this model and the control can be enabled for the remaining ones.
    if (tables.modelsByExclusiveKey.value(key) == model)
        tables.modelsByExclusiveKey.remove(key);
    decrementCounterForBinding(key, tables);
    if (!tables.isCoDependentKey(model.get(), key))
        stopObservingModelKey(model.get(), key, tables);
    // A batch collects the key for one read at its end; a single release reads it straight away.
    if (readLater)
        readLater->insert(key);
    else
        pollInspectorValueFromBoundModels(key, tables, nullptr);
}

// Works out the shown value in one of three ways: from the exclusive model, from the changed model
// compared with the others, or from a walk over all bound models that claim the key.
void VTLInspectorManager::pollInspectorValueFromBoundModels(const QString& key, DocumentTables& tables,
                                                            const VTLModelObjectPtr& changed)
{
    QVariant result;
    if (const VTLModelObjectPtr exclusive = tables.modelsByExclusiveKey.value(key)) {
        // The value was cleared when the key was disabled and must stay cleared, so nothing is
        // written.
        if (exclusiveModelDisablesKey(key, tables))
            return;
        result = inspectorValueOfModel(*exclusive, key);
    } else if (changed) {
        result = inspectorValueOfModel(*changed, key);
        if (const VTLModelObjectPtr other = boundModelDifferingFrom(key, changed, result, tables)) {
            tables.differingModelByKey[key] = other.get();
            result = VTLMultipleValuesMarker();
        } else {
            tables.differingModelByKey.remove(key);
        }
    } else {
        bool haveValue = false;
        for (const VTLModelObjectPtr& model : tables.boundModels) {
            if (tables.claims(model.get(), key) == 0)
                continue;
            const QVariant value = inspectorValueOfModel(*model, key);
            // Models without a value are passed over until a first value is found.
            if (!haveValue) {
                if (value.isValid()) {
                    result = value;
                    haveValue = true;
                }
                continue;
            }
            // Once a value is found, each later claiming model is compared with it, also one
            // without a value. The first difference settles the result, so the walk stops there.
            if (!VTLKeyValueEqual(value, result)) {
                result = VTLMultipleValuesMarker();
                break;
            }
        }
    }
    // Written past the model bindings, or the value just read, or the marker, would be treated as
    // an edit of the models.
    setProxyValueIgnoringModelBindings(key, result);
}

// A value set on every bound model arrives as one change per model. The model that differed at
// the last change and the models bound after the changed one are the likeliest to differ still,
// so they are read first: such a run reads a few values per change, not all of them.
VTLModelObjectPtr VTLInspectorManager::boundModelDifferingFrom(const QString& key, const VTLModelObjectPtr& changed,
                                                               const QVariant& value, const DocumentTables& tables) const
{
    const auto differs = [&](const VTLModelObjectPtr& model) {
        return model != changed && tables.claims(model.get(), key) > 0 && !VTLKeyValueEqual(inspectorValueOfModel(*model, key), value);
    };
    const QList<VTLModelObjectPtr>& models = tables.boundModels;
    // The remembered pointer is only compared with the bound models' addresses and never followed,
    // so an entry for a model that has since been unbound is harmless: no model matches and the
    // full search runs.
    if (const VTLModelObject* last = tables.differingModelByKey.value(key))
        for (const VTLModelObjectPtr& model : models)
            if (model.get() == last) {
                if (differs(model))
                    return model;
                break;
            }
    const int count = models.size();
    const int start = models.indexOf(changed);
    for (int step = 1; step <= count; ++step) {
        // With four models and the changed one at index 2, the order is 3, 0, 1, 2, and differs()
        // passes over the changed model itself. If it is not in the list, start is -1 and the
        // steps read indexes 0 to count - 1.
        const VTLModelObjectPtr& model = models.at((start + step) % count);
        if (differs(model))
            return model;
    }
    return nullptr;
}

bool VTLInspectorManager::exclusiveModelDisablesKey(const QString& key, const DocumentTables& tables) const
{
    const VTLModelObjectPtr exclusive = tables.modelsByExclusiveKey.value(key);
    const VTLInspectorBindableModel* protocol = VTLInspectorBindableModelOf(exclusive.get());
    return protocol && protocol->exclusiveAccessKeysShouldDisableUI().value(key).toBool();
}

void VTLInspectorManager::incrementCounterForBinding(const QString& key, DocumentTables& tables)
{
    if (exclusiveModelDisablesKey(key, tables)) {
        setProxyValueIgnoringModelBindings(key, QVariant());
        setProxyValueIgnoringModelBindings(key + kVTLInspectorEnabledKeySuffix, false);
    } else {
        // setValue returns early when the flag is already shown as true, so further claims of an
        // enabled key do not write it again.
        setValue(key + kVTLInspectorEnabledKeySuffix, true);
    }
    tables.bindingCounter[key] += 1;
}

void VTLInspectorManager::decrementCounterForBinding(const QString& key, DocumentTables& tables)
{
    // Going from 2 to 1 keeps the control enabled. Going from 1 to 0 removes the entry, clears the
    // value and disables the control. The count never drops below zero.
    const qint32 count = qMax(0, tables.bindingCounter.value(key) - 1);
    if (count == 0)
        tables.bindingCounter.remove(key);
    else
        tables.bindingCounter[key] = count;
    if (count == 0 || exclusiveModelDisablesKey(key, tables)) {
        setProxyValueIgnoringModelBindings(key, QVariant());
        setProxyValueIgnoringModelBindings(key + kVTLInspectorEnabledKeySuffix, false);
    } else {
        setValue(key + kVTLInspectorEnabledKeySuffix, true);
    }
}

// ---------------------------------------------------------------------------------------------
// Co-dependent keys and observed changes

void VTLInspectorManager::updateCoDependentBindingsForKey(const QString& key, const VTLModelObjectPtr& model,
                                                          DocumentTables& tables)
{
    if (key.isEmpty() || !model)
        return;
    const VTLInspectorBindableModel* protocol = VTLInspectorBindableModelOf(model.get());
    // Copied, because the table entry is replaced below while the old list is still needed
    // afterwards.
    const QStringList oldKeys = tables.codependentKeysByModel[model.get()].value(key);
    const QStringList newKeys =
        protocol ? bindingKeysSwitchedOn(protocol->possibleCurrentInspectorKeysForCoDependentKey(key)) : QStringList();
    // Only the difference is released and claimed. Going from keys a, b to b, c unclaims a and
    // claims c, while b keeps the claim it has; claiming b again would raise its count with no
    // matching release.
    for (const QString& old : oldKeys)
        if (!newKeys.contains(old))
            unclaimBindingForKey(old, model, tables);
    for (const QString& fresh : newKeys)
        if (!oldKeys.contains(fresh))
            claimBindingForKey(fresh, model, tables);
    tables.codependentKeysByModel[model.get()][key] = newKeys;
    // The values come from the model, so they are put into the shown values with model bindings
    // ignored, which keeps setValue from writing them into the other bound models.
    executeBlockWhileIgnoringModelBindings([&] {
        for (const QString& fresh : newKeys)
            setValue(fresh, inspectorValueOfModel(*model, fresh));
    });
    for (const QString& old : oldKeys)
        if (!newKeys.contains(old))
            pollInspectorValueFromBoundModels(old, tables, nullptr);
}

void VTLInspectorManager::modelValueDidChange(const QString& documentIdentifier, VTLModelObject* raw, const QString& key,
                                              const QVariant& unchanged)
{
    // The shown values are those of the current document, so a change reported for another one is
    // dropped here.
    if (documentIdentifier.isEmpty() || documentIdentifier != currentDocumentIdentifier())
        return;
    DocumentTables* tables = existingTables(documentIdentifier);
    if (!tables)
        return;
    if (!tables->isBound(raw))
        return;
    // The echo of the manager's own write: the proxy already holds the value. Other keys the
    // write changed are read once when the write is done.
    if (!m_writingKey.isEmpty()) {
        // setValue keeps m_writingKey set while it writes into its targets and reads the collected
        // keys afterwards. If ten boxes change height along with width, height is read once, not
        // ten times.
        if (key != m_writingKey)
            m_keysChangedByWriting.insert(key);
        return;
    }
    const VTLModelObjectPtr model = tables->boundModel(raw);
    // Comes before the claim check, since a co-dependent key is observed without having to be
    // claimed itself.
    if (tables->isCoDependentKey(raw, key))
        updateCoDependentBindingsForKey(key, model, *tables);
    if (tables->claims(raw, key) == 0)
        return;
    // Keys derived from a changed one are reported with their value as it was (a move reports
    // the width): while the shown value is that value, every model still agrees with it. A value
    // that differs from the shown one (a model changed it without a report) is read again.
    const QVariant shown = proxyValue(key);
    // With 100 shown, a report of 100 to 100 ends here without reading any model. The marker does
    // not tell which values the models hold, and an exclusive key does not show a merged value, so
    // both go on to the read.
    if (unchanged.isValid() && shown.isValid() && !VTLIsMultipleValuesMarker(shown) && VTLKeyValueEqual(shown, unchanged)
        && !tables->modelsByExclusiveKey.contains(key))
        return;
    pollInspectorValueFromBoundModels(key, *tables, model);
}
