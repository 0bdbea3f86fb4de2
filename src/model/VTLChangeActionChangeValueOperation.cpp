/*
 * Records a property change as an operation and plays it in either direction. Recording takes the
 * object's path and both values, wraps them in an operation and appends it to the current stream's
 * default action. Playing gets the target passed in and writes one of the two stored values to it.
 * The filter looks at finished actions and picks out those that consist of changes to a given key.
 */
#include "model/VTLChangeActionChangeValueOperation.h"

#include "model/VTLChangeStream.h"

VTLChangeActionChangeValueOperation::VTLChangeActionChangeValueOperation(const VTLModelObjectPath& path,
                                                                         const VTLModelDocumentContextPtr& document,
                                                                         const QString& property,
                                                                         const QVariant& fromValue,
                                                                         const QVariant& toValue)
    : VTLChangeActionOperation(path, document), m_property(property), m_fromValue(fromValue), m_toValue(toValue)
{
}

void VTLChangeActionChangeValueOperation::executeForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    if (target)
        target->setValue(m_property, m_toValue);
}

void VTLChangeActionChangeValueOperation::executeReverseForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    if (target)
        target->setValue(m_property, m_fromValue);
}

void VTLChangeActionChangeValueOperation::registerUndoActionForObject(const VTLModelObjectPtr& object,
                                                                      const VTLModelDocumentContextPtr& document,
                                                                      const QString& property, const QVariant& fromValue,
                                                                      const QVariant& toValue, quint64 traits,
                                                                      const QString& label)
{
    const VTLChangeStreamPtr stream = VTLChangeStream::currentChangeStream();
    // Undo and redo set values too, so a playing stream is left out here; otherwise replaying a
    // step would record another one.
    if (!object || !stream || !stream->shouldRegisterUndo() || stream->isPlayingAnAction())
        return;
    // The operation stores a path instead of the object, so an object that has none cannot be
    // recorded.
    const VTLModelObjectPathPtr path = object->modelObjectPath();
    if (!path)
        return;
    auto operation = std::make_shared<VTLChangeActionChangeValueOperation>(*path, document, property, fromValue, toValue);
    operation->addTraits(traits);
    stream->beginDefaultActionWithLabel(label);
    stream->appendOperationToDefaultAction(operation);
}

std::function<bool(const VTLChangeActionPtr&, int, bool&)>
VTLChangeActionChangeValueOperation::filterBlockToMatchKVOActionForKey(const QString& key)
{
    // The key is captured by value because the returned function outlives this call.
    return [key](const VTLChangeActionPtr& action, int, bool&) {
        if (!action)
            return false;
        for (const VTLChangeActionOperationPtr& operation : action->operations()) {
            auto* change = dynamic_cast<VTLChangeActionChangeValueOperation*>(operation.get());
            // One operation of another class or property rejects the whole action: for key "a",
            // changes to "a" and "a" pass, changes to "a" and "b" do not.
            if (!change || change->property() != key)
                return false;
        }
        return true;
    };
}
