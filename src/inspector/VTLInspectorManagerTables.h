// The per-document tables of VTLInspectorManager, shared by its implementation files only.
#pragma once

#include "inspector/VTLInspectorManager.h"

#include <algorithm>

// The tab choice queued for the end of the turn (the turn's last bind or unbind).
struct VTLInspectorManager::PendingTabChoice
{
    VTLModelObjectPtr model;
    bool bound = false;
    bool wasAlreadyBound = false;
};

struct VTLInspectorManager::DocumentTables
{
    std::weak_ptr<VTLModelDocumentContext> document;
    // The bound models in binding order; the list keeps them alive.
    QList<VTLModelObjectPtr> boundModels;
    // Key -> number of bound models that claim it.
    QHash<QString, qint32> bindingCounter;
    // Model -> key -> claims the model holds on it (models by identity, not owned).
    std::unordered_map<const VTLModelObject*, QHash<QString, quint32>> boundKeysByModel;
    // Model -> co-dependent key -> the keys currently claimed for it.
    std::unordered_map<const VTLModelObject*, QHash<QString, QStringList>> codependentKeysByModel;
    // Key -> the model that holds it alone (owned).
    QHash<QString, VTLModelObjectPtr> modelsByExclusiveKey;
    // Model -> observed key -> its observation.
    std::unordered_map<const VTLModelObject*, std::map<QString, VTLKeyValueObservation>> observations;
    // Key -> the bound model last found to differ from a changed one (a hint only: compared, never
    // dereferenced, so it may outlive its model).
    QHash<QString, const VTLModelObject*> differingModelByKey;

    // The bound models by identity, for the look-ups each change report of a large selection makes.
    std::unordered_map<const VTLModelObject*, VTLModelObjectPtr> boundModelByIdentity;

    bool isBound(const VTLModelObject* model) const { return boundModelByIdentity.count(model) > 0; }
    VTLModelObjectPtr boundModel(const VTLModelObject* model) const
    {
        const auto found = boundModelByIdentity.find(model);
        return found == boundModelByIdentity.end() ? nullptr : found->second;
    }
    void addBoundModel(const VTLModelObjectPtr& model)
    {
        boundModels.append(model);
        boundModelByIdentity.emplace(model.get(), model);
    }
    // One pass over the bound list, whatever the number of models.
    void removeBoundModels(const QList<VTLModelObjectPtr>& models)
    {
        for (const VTLModelObjectPtr& model : models)
            boundModelByIdentity.erase(model.get());
        boundModels.erase(std::remove_if(boundModels.begin(), boundModels.end(),
                                         [this](const VTLModelObjectPtr& model) { return !boundModelByIdentity.count(model.get()); }),
                          boundModels.end());
    }
    quint32 claims(const VTLModelObject* model, const QString& key) const
    {
        const auto found = boundKeysByModel.find(model);
        return found == boundKeysByModel.end() ? 0 : found->second.value(key);
    }
    bool isCoDependentKey(const VTLModelObject* model, const QString& key) const
    {
        const auto found = codependentKeysByModel.find(model);
        return found != codependentKeysByModel.end() && found->second.contains(key);
    }
};
