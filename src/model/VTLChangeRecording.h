// How model objects record undoable changes. The change stream implements VTLChangeRecorder and
// installs a provider at start-up; model objects never register undo steps themselves: they hand
// value changes and children changes to the recorder, which turns them into change-action
// operations addressed by object path and groups them into actions.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class VTLModelObject;
class VTLModelObjectPath;
class VTLModelDocumentContext;

class VTLChangeRecorder
{
public:
    virtual ~VTLChangeRecorder() = default;

    // Whether changes are to be recorded now (NO while an action plays or recording is off).
    virtual bool shouldRegisterUndo() const = 0;
    virtual bool isPlayingAnAction() const = 0;
    virtual bool isRedoing() const = 0;

    // One property change (a change-value operation), appended to the action with that identifier
    // or, for an empty identifier, to the default action.
    virtual void appendValueChange(const VTLModelObjectPath& path, const std::shared_ptr<VTLModelDocumentContext>& document,
                                   const QString& key, const QVariant& fromValue, const QVariant& toValue,
                                   quint64 traits, const QString& actionIdentifier) = 0;
    // Items inserted into the list value of `key` at `indexes` (ascending, positions once
    // inserted): an operation that keeps the items only, however long the list.
    virtual void appendListInsertion(const VTLModelObjectPath& path, const std::shared_ptr<VTLModelDocumentContext>& document,
                                     const QString& key, const QList<int>& indexes, const QVariantList& items,
                                     quint64 traits, const QString& actionIdentifier) = 0;

    // Actions on behalf of an object: the object's own action identifier when it has one, else
    // `identifier`, else the default action.
    virtual void beginActionForObject(const VTLModelObject& object, const QString& identifier, const QString& label) = 0;
    virtual void updateActionForObject(const VTLModelObject& object, const QString& identifier, const QString& label) = 0;
    virtual void commitActionAtEndOfRunloopForObject(const VTLModelObject& object, const QString& identifier) = 0;
    // Bookkeeping values kept on the open action for an object (e.g. "UndoModelCounter").
    virtual QVariant actionValueForObject(const VTLModelObject& object, const QString& key) const = 0;
    virtual void setActionValueForObject(const VTLModelObject& object, const QString& key, const QVariant& value) = 0;
    // One insertion or removal of `child` at `index` of the parent addressed by `parentPath` (a
    // tree-children operation, which keeps the child's stored dictionary).
    virtual void appendChildrenChange(const VTLModelObject& forObject, const VTLModelObjectPath& parentPath,
                                      const std::shared_ptr<VTLModelDocumentContext>& document, bool insertion,
                                      const std::shared_ptr<VTLModelObject>& child, int index) = 0;
};

// The recorder to use for an object changed inside `owner` (a child inserted into or removed from
// it; null when none): the object's own stream, else the stream of the owner's project or the
// object's; nullptr when nothing records (an object outside every project). With neither object
// nor owner: the current stream. Installed by the change stream;
// without a provider nothing is recorded.
using VTLChangeRecorderProvider =
    std::function<std::shared_ptr<VTLChangeRecorder>(const VTLModelObject* object, const VTLModelObject* owner)>;
void VTLSetChangeRecorderProvider(VTLChangeRecorderProvider provider);
std::shared_ptr<VTLChangeRecorder> VTLChangeRecorderForObjectInOwner(const VTLModelObject* object, const VTLModelObject* owner);
inline std::shared_ptr<VTLChangeRecorder> VTLChangeRecorderForObject(const VTLModelObject* object)
{
    return VTLChangeRecorderForObjectInOwner(object, nullptr);
}
// The current recorder (VTLChangeRecorderForObject with no object).
inline std::shared_ptr<VTLChangeRecorder> VTLCurrentChangeRecorder() { return VTLChangeRecorderForObject(nullptr); }
