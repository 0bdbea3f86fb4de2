// Edits: a value written for a key goes into the bound models that claim it and is recorded on the
// project's change stream; drags, the derived snap key and slider live updates.
#include "inspector/VTLInspectorManager.h"

#include "content/VTLContentElement.h"
#include "foundation/VTLResources.h"
#include "inspector/VTLInspectorManagerTables.h"
#include "platform/VTLMultipleValuesMarker.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLInspectorBindableModel.h"
#include "model/VTLInspectorKeys.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelObjectPath.h"
#include "ui/VTLEvent.h"

#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

// Traits of a recorded change: 2 for content elements, 4 for the issue tree's objects.
quint64 editTraitsOfModel(const VTLModelObject& model)
{
    if (dynamic_cast<const VTLContentElement*>(&model))
        return 2;
    if (dynamic_cast<const VTLDocumentStructureModelObject*>(&model))
        return 4;
    return 0;
}

bool editTracksKeyForUndo(const VTLModelObject& model, const QString& key)
{
    const VTLInspectorBindableModel* protocol = VTLInspectorBindableModelOf(&model);
    return protocol && protocol->inspectorKeysForUndoTracking().value(key).toBool();
}

// A number that no file can hold (infinite or not a number), also as the text a number field
// gives ("inf", "nan", "1e999") for a key whose values are numbers (`numeric` answers that).
bool editIsNonFiniteNumber(const QVariant& value, const std::function<bool()>& numeric)
{
    if (VTLKeyValueIsNumber(value))
        return !std::isfinite(value.toDouble());
    if (value.userType() != QMetaType::QString)
        return false;
    // strtod reads what a number field may hand over: "inf", "nan", an overflowing "1e999".
    const QByteArray text = value.toString().trimmed().toLatin1();
    if (text.isEmpty())
        return false;
    char* end = nullptr;
    const double d = std::strtod(text.constData(), &end);
    return end == text.constData() + text.size() && !std::isfinite(d) && numeric();
}

// A position or size typed for a box may change more than the typed number: kept proportions
// change the other side, and a frame made whole grows by a point for a fraction. The step records
// the whole frame, so that undo gives back the frame as it was. A press's step keeps the key: its
// drag amends it with the released value.
QString editRecordedKey(const VTLModelObject& model, const QString& key, bool buttonDown)
{
    static const QStringList routedToFrame{kVTLInspectorMetricsOffsetXKey, kVTLInspectorMetricsOffsetYKey, kVTLInspectorMetricsSizeWidthKey,
                                           kVTLInspectorMetricsSizeHeightKey};
    if (!buttonDown && routedToFrame.contains(key) && model.value(kVTLInspectorMetricsFrameKey).userType() == QMetaType::QRectF)
        return kVTLInspectorMetricsFrameKey;
    return key;
}

bool editValuesEqual(const QVariant& newValue, const QVariant& oldValue)
{
    if (!oldValue.isValid())
        return false;
    return VTLKeyValueEqual(newValue, oldValue);
}

} // namespace

QString VTLInspectorManager::inspectorUndoIdentifierForKey(const QString& key)
{
    const QString labelKey = QStringLiteral("inspectorUndoKVO_%1").arg(key);
    const QString label = VTLLocalizedString(labelKey, QStringLiteral("UndoLocalizable"));
    return label == labelKey ? QString(QLatin1String("")) : label;
}

std::shared_ptr<VTLChangeStream> VTLInspectorManager::changeStreamOfCurrentDocument() const
{
    // Recorded on the project's own stream, never on the frontmost project's.
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(currentDocument());
    return project ? project->changeStream() : nullptr;
}

void VTLInspectorManager::setValue(const QString& key, const QVariant& value)
{
    const QString documentIdentifier = currentDocumentIdentifier();
    if (key.isEmpty() || documentIdentifier.isEmpty())
        return;
    const QVariant shown = proxyValue(key);
    if (value.isValid() && shown.isValid() && VTLIsMultipleValuesMarker(shown) == VTLIsMultipleValuesMarker(value) &&
        (VTLIsMultipleValuesMarker(value) || VTLKeyValueEqual(shown, value)))
        return;
    DocumentTables* tables = existingTables(documentIdentifier);
    const auto numericKey = [&] {
        if (VTLKeyValueIsNumber(shown))
            return true;
        for (const VTLModelObjectPtr& model : tables ? tables->boundModels : QList<VTLModelObjectPtr>())
            if (tables->claims(model.get(), key) > 0 && VTLKeyValueIsNumber(inspectorValueOfModel(*model, key)))
                return true;
        return false;
    };
    if (!shouldIgnoreModelBindings() && editIsNonFiniteNumber(value, numericKey)) {
        // Refused: the controls show the models' value again.
        if (tables)
            pollInspectorValueFromBoundModels(key, *tables, nullptr);
        else
            storeProxyValue(key, shown);
        return;
    }
    m_isCurrentlySettingValueForKey = true;
    const VTLEventMouseButtonState* mouse = VTLEventMouseButtonState::shared();
    const bool dragging = mouse && mouse->currentEventIsDragging();
    const bool buttonDown = mouse && mouse->leftMouseCurrentlyDown();

    storeProxyValue(key, value);

    if (!shouldIgnoreModelBindings() && !VTLIsMultipleValuesMarker(value) && tables) {
        const std::shared_ptr<VTLChangeStream> stream = changeStreamOfCurrentDocument();
        const bool records = stream && stream->shouldRegisterUndo();
        // The step is begun with the first operation: writes that record nothing (the enable
        // flags, unchanged values) leave the turn's step to be named by a real edit.
        const bool recorded = records && !dragging;
        bool begun = false;
        bool dragWithoutStart = false;
        if (records && dragging) {
            m_keysWaitingForUserInteractionFinished.insert(key);
            // A drag whose start recorded no step is recorded as one step at the release.
            const auto press = m_pressActionForKey.constFind(key);
            dragWithoutStart = press == m_pressActionForKey.cend() || press->expired();
        }
        QList<VTLModelObjectPtr> targets;
        if (const VTLModelObjectPtr exclusive = tables->modelsByExclusiveKey.value(key))
            targets << exclusive;
        else
            targets = tables->boundModels;
        const VTLModelDocumentContextPtr document = tables->document.lock();
        m_writingKey = key;
        m_keysChangedByWriting.clear();
        bool appended = false;
        bool adjustedByModel = false;
        // The boxes' paths for the step: each page's elements are asked for once.
        const VTLModelObjectPath::OwnerRootsScope paths;
        for (const VTLModelObjectPtr& target : targets) {
            if (tables->claims(target.get(), key) == 0)
                continue;
            const QVariant old = inspectorValueOfModel(*target, key);
            if (editValuesEqual(value, old))
                continue;
            if (dragWithoutStart) {
                QList<QPair<VTLModelObjectPtr, QVariant>>& starts = m_dragStartValuesForKey[key];
                bool known = false;
                for (const auto& start : starts)
                    known = known || start.first == target;
                if (!known)
                    starts.append({target, old});
            }
            const QString recordedKey = editRecordedKey(*target, key, buttonDown);
            const QVariant recordedOld = recordedKey == key ? old : target->value(recordedKey);
            target->setValue(key, value);
            // A model may refuse or adjust a value (a type that does not fit, a number out of
            // range): the step records what it holds, and the shown value is read again.
            const QVariant now = inspectorValueOfModel(*target, key);
            if (!editValuesEqual(value, now))
                adjustedByModel = true;
            if (editValuesEqual(now, old))
                continue;
            if (recorded && editTracksKeyForUndo(*target, key)) {
                if (const VTLModelObjectPathPtr path = target->modelObjectPath()) {
                    const QVariant recordedNow = recordedKey == key ? now : target->value(recordedKey);
                    auto operation = std::make_shared<VTLChangeActionChangeValueOperation>(*path, document, recordedKey, recordedOld,
                                                                                           recordedNow);
                    operation->setTraits(editTraitsOfModel(*target));
                    if (!begun)
                        stream->beginDefaultActionWithLabel(inspectorUndoIdentifierForKey(key));
                    begun = true;
                    stream->appendOperationToDefaultAction(operation);
                    appended = true;
                }
            }
        }
        m_writingKey.clear();
        // The step a press recorded is the one its drag amends at the release.
        if (appended && buttonDown)
            m_pressActionForKey.insert(key, stream->currentDefaultAction());
        if (adjustedByModel)
            pollInspectorValueFromBoundModels(key, *tables, nullptr);
        const QSet<QString> changedKeys = std::exchange(m_keysChangedByWriting, {});
        for (const QString& changed : changedKeys) {
            for (const VTLModelObjectPtr& model : QList<VTLModelObjectPtr>(tables->boundModels))
                if (tables->isCoDependentKey(model.get(), changed))
                    updateCoDependentBindingsForKey(changed, model, *tables);
            if (tables->bindingCounter.value(changed) > 0)
                pollInspectorValueFromBoundModels(changed, *tables, nullptr);
        }
    }
    m_isCurrentlySettingValueForKey = false;
    updateDependantKeysForKey(key, value);
}

void VTLInspectorManager::updateDependantKeysForKey(const QString& key, const QVariant& value)
{
    (void)value;
    const QStringList& snapKeys = VTLInspectorAllSnapToLinesKeys();
    if (!snapKeys.contains(key))
        return;
    bool any = false;
    for (const QString& snapKey : snapKeys)
        any = any || proxyValue(snapKey).toBool();
    setValue(kVTLInspectorDocumentSnapToLinesKey, any);
}

// ---------------------------------------------------------------------------------------------
// The end of a drag

void VTLInspectorManager::leftMouseCurrentlyDownDidChange(bool down)
{
    if (down)
        return;
    const QSet<QString> waiting = std::exchange(m_keysWaitingForUserInteractionFinished, {});
    const QHash<QString, std::weak_ptr<VTLChangeAction>> pressActions = std::exchange(m_pressActionForKey, {});
    const QHash<QString, QList<QPair<VTLModelObjectPtr, QVariant>>> starts = std::exchange(m_dragStartValuesForKey, {});
    if (waiting.isEmpty())
        return;
    const std::shared_ptr<VTLChangeStream> stream = changeStreamOfCurrentDocument();
    if (!stream)
        return;
    const VTLModelDocumentContextPtr document = currentDocument();
    const VTLModelObjectPath::OwnerRootsScope paths;
    for (const QString& key : waiting) {
        if (const std::shared_ptr<VTLChangeAction> action = pressActions.value(key).lock()) {
            // The step this drag's press recorded ends at each model's released value.
            for (const VTLChangeActionOperationPtr& operation : action->operations()) {
                auto change = std::dynamic_pointer_cast<VTLChangeActionChangeValueOperation>(operation);
                if (!change || change->property() != key)
                    continue;
                const QVariant shown = proxyValue(key);
                if (!VTLIsMultipleValuesMarker(shown))
                    change->setToValue(shown);
            }
            continue;
        }
        if (!stream->shouldRegisterUndo())
            continue;
        // A drag without a recorded start: one step from the values before it to the released ones.
        bool begun = false;
        for (const auto& start : starts.value(key)) {
            const VTLModelObjectPtr& model = start.first;
            const QVariant now = inspectorValueOfModel(*model, key);
            if (editValuesEqual(now, start.second) || !editTracksKeyForUndo(*model, key))
                continue;
            const VTLModelObjectPathPtr path = model->modelObjectPath();
            if (!path)
                continue;
            if (!begun) {
                stream->beginDefaultActionWithLabel(inspectorUndoIdentifierForKey(key));
                begun = true;
            }
            auto operation = std::make_shared<VTLChangeActionChangeValueOperation>(*path, document, key, start.second, now);
            operation->setTraits(editTraitsOfModel(*model));
            stream->appendOperationToDefaultAction(operation);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Live updates around a slider's drag

void VTLInspectorManager::sliderDragging(const QVariantMap& userInfo, bool begins)
{
    const VTLKeyValueObjectPtr target =
        VTLObjectFromVariant(userInfo.value(VTLInspectorContinousBoundSliderNotificationUserInfoObjectKey));
    if (target.get() != this)
        return;
    QString keyPath = userInfo.value(VTLInspectorContinousBoundSliderNotificationUserInfoKeyPathKey).toString();
    for (const VTLModelObjectPtr& model : boundModelObjectsForCurrentDocument()) {
        // A key computed from one other key is updated live through that key.
        const VTLKeyInfo* info = model->keyValueClass().keyInfo(keyPath);
        if (info && info->affectingKeys.size() == 1)
            keyPath = info->affectingKeys.first();
        if (!model->valueForKeyPath(keyPath).isValid())
            continue;
        if (begins)
            model->beginLiveUpdateOfKey(keyPath);
        else
            model->finishLiveUpdateOfKey(keyPath);
    }
}
