// VTLModelObject: the base of every persisted object of a project. It gives each object an identity
// ("identifier", "id-" + an upper-case UUID), a model version with a migration step for older
// stored dictionaries, construction from a storage dictionary, registration by identifier in the
// process-wide and the document's model manager, a weak link to its owning document, a recording
// of every value set through setValue into the change recorder, the document-wide model-change
// notification for announced keys (with live updates), a store for undeclared keys, the pasteboard
// form of the object, and hooks that subclasses override.
//
// Subclasses declare their keys in their own VTLKeyValueClass (superclass VTLModelObject::
// staticClass()); keys marked announced() post "vtlModelObjectDidChangeValueForKeyPathNotification"
// on the owning document's centre whenever they are set through setValue, also when the value is
// equal. Objects are made with create<T>() or from stored dictionaries, always as shared_ptr.
#pragma once

#include "foundation/VTLError.h"
#include "model/VTLModelDocumentContext.h"
#include "model/VTLModelStorage.h"
#include "platform/VTLDispatchQueue.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VTLChangeRecorder;
class VTLDispatchTimer;
class VTLModelObject;
class VTLModelObjectPath;
using VTLModelObjectPtr = std::shared_ptr<VTLModelObject>;
using VTLModelObjectPathPtr = std::shared_ptr<VTLModelObjectPath>;

extern const QString kVTLModelObjectIdentifierKey;    // "identifier"
extern const QString kVTLModelObjectModelVersionKey;  // "modelVersion"
extern const QString kVTLPasteboardTypeKey;           // "__pasteboard_type"
extern const QString kVTLPasteboardDocumentIdentifierKey;  // "__pasteboard_docid"
extern const QString kVTLGenericModelObjectPasteboardType;  // "vtlMagazineItemsPBoard"

class VTLModelObject : public VTLStorableObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLModelObject(const VTLKeyValueClass& cls = staticClass());
    ~VTLModelObject() override;

    // A new object with all defaults, as `init` makes it.
    template <class T = VTLModelObject>
    static std::shared_ptr<T> create()
    {
        auto object = std::make_shared<T>();
        return std::dynamic_pointer_cast<T>(object->initWithStorageDictionary(nullptr));
    }

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;

    virtual QString readableClassName() const { return QStringLiteral("Model Object"); }

    // Identity.
    const QString& identifier() const { return m_identifier; }
    virtual void setIdentifier(const QString& identifier);
    virtual QString randomIdentifier() const;
    QString modelVersion() const;
    void setModelVersion(const QString& version);
    virtual QString currentExpectedModelVersion() const { return QStringLiteral("1.0"); }
    // An older stored dictionary brought to `toVersion`; nullopt when that is not possible.
    virtual std::optional<QJsonObject> migrateStorageDictionary(const QJsonObject& dictionary,
                                                                const QString& fromVersion,
                                                                const QString& toVersion);
    virtual bool shouldRegisterWithModelManager(const VTLModelManager& manager) const;

    // Ownership.
    VTLModelDocumentContextPtr document() const { return m_document.lock(); }
    bool hasDocument() const { return !m_document.expired(); }
    virtual void setDocument(const VTLModelDocumentContextPtr& document);

    // Paths (see VTLModelObjectPath). An object being pasted may answer its path inside the paste
    // target instead.
    virtual VTLModelObjectPathPtr modelObjectPath() const;
    VTLModelObjectPathPtr modelObjectPathInContainer(const VTLModelObjectPtr& container) const;
    // Lazily loaded sub-trees this object owns: key -> (load, unload). The load takes one reference
    // on the sub-tree and answers its root; the unload gives it back.
    struct SubtreeAccess
    {
        std::function<VTLModelObjectPtr(VTLModelObject&)> load;
        std::function<void(VTLModelObject&)> unload;
    };
    virtual QList<QPair<QString, SubtreeAccess>> modelDynamicallyLoadedSubtreeKeys() const { return {}; }
    virtual bool modelIsDynamicallyLoadedSubtreeInMemory(const QString& key) const { (void)key; return false; }

    // Values: every set through key-value coding (editors, inspector, undo, decoder) passes here.
    void setValue(const QString& key, const QVariant& value) override;
    QVariant valueForUndefinedKey(const QString& key) const override;
    void setValueForUndefinedKey(const QString& key, const QVariant& value) override;
    QVariant propertyValueForKey(const QString& key) const;
    void setPropertyValue(const QVariant& value, const QString& key);
    bool isKeyAnnounced(const QString& key) const;
    // A list value grown in place: `insert` puts `items` into the object's own storage of `key` at
    // `indexes` (ascending, the positions once inserted). The change counts for the save, and
    // observers, the change recorder and the document-wide announcement hear of it as an
    // insertion: it costs what the items cost, never a copy of the list. Listeners that want the
    // whole list read it.
    void insertIntoListValue(const QString& key, const QList<int>& indexes, const QVariantList& items,
                             const std::function<void()>& insert);

    // Live updates of one key (a drag, a slider).
    virtual void beginLiveUpdateOfKey(const QString& key);
    virtual void finishLiveUpdateOfKey(const QString& key);
    bool isKeyInLiveUpdate(const QString& key) const;
    // Collation of live updates is not offered: every live set is announced at once.
    virtual double timeIntervalForLiveUpdateCollationForKey(const QString& key) const { (void)key; return 0; }
    // Runs once after the next announced change of this object (kept while unannounced keys change).
    void scheduleBlockAfterDocumentWideKeyUpdateNotification(std::function<void()> block);

    // Change recording into a recorder between begin and finish.
    void beginRecordingValueChangesIntoChangeStream(const std::shared_ptr<VTLChangeRecorder>& recorder,
                                                    const QString& actionIdentifier = {});
    void finishRecordingValueChangesIntoChangeStream();
    virtual quint64 operationTraitsForChangeStreamRecording() const { return 0; }

    // Named repeating timers that live with the object (an identifier replaces its earlier timer).
    void scheduleInternalTimerWithIdentifier(const QString& identifier, double interval, const VTLDispatchQueue& queue,
                                             std::function<void()> block);
    void deleteInternalTimerWithIdentifier(const QString& identifier);
    bool hasInternalTimerWithIdentifier(const QString& identifier) const { return m_timers.contains(identifier); }

    // Errors for the document's error collections, kept until a document is set.
    void registerDocumentError(const VTLError& error, const QString& collectionName);

    // Stored-form hooks: colours are stored as CSS strings, also inside collections.
    QJsonValue encodeObjectForJSONStorage(const QVariant& value, const QString& key) const override;
    QVariant decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key, const QVariant& current,
                                         const VTLKeyInfo* declared) const override;

    // Pasteboard. Subclasses may add entries that only the pasteboard carries ("__" keys).
    virtual QJsonObject propertyListForPasteboardType(const QString& type) const;
    VTLModelObjectPtr copyByPasteboardingIntoContainer(const VTLModelObjectPtr& container,
                                                       const VTLModelDocumentContextPtr& document);
    static VTLModelObjectPtr modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type);
    static VTLModelObjectPtr modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type,
                                                          const VTLKeyValueClass* forcedClass);
    static VTLModelObjectPtr pasteWithPasteboardDictionary(const QJsonObject& dictionary,
                                                           const VTLModelObjectPtr& container,
                                                           const VTLModelDocumentContextPtr& document);
    // A class may take over the reading of its own pasteboard entries by setting this operation on
    // its registered class (std::function<VTLModelObjectPtr(const QJsonObject&, const QString&)>).
    static const QString kPasteboardReaderOperation;

    // Lifecycle hooks.
    virtual void modelObjectWillBeDeleted() {}
    virtual void modelObjectHasBeenRestored() {}
    virtual void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                const VTLModelDocumentContextPtr& document);
    virtual void finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                            const VTLModelDocumentContextPtr& document);

    VTLModelObjectPtr sharedModelObject() { return std::static_pointer_cast<VTLModelObject>(shared_from_this()); }

    // Change tracking for saves (VTLModelChangeTracking.h): every change of a value or of the
    // children of an object counts on the topmost owner of its tree when that is the root of a
    // file the persistence manager tracks; else it counts as a change nobody can place.
    enum class StoredFormRole : quint8 { None, LoadedSubtreeRoot, RegisteredFileRoot };
    void setStoredFormRole(StoredFormRole role) { m_storedFormRole.store(role, std::memory_order_relaxed); }
    StoredFormRole storedFormRole() const { return m_storedFormRole.load(std::memory_order_relaxed); }
    // Changes counted on a tracked file root, and on the topmost object of a tree outside any file.
    quint64 storedFormChangeCount() const { return m_storedFormChanges.load(std::memory_order_relaxed); }
    // The object whose stored form holds this one (a tree's parent, the holder of a stored value);
    // nullptr at the top, and for an object with several owners (its changes count everywhere).
    virtual VTLModelObjectPtr storedFormOwner() const;
    void noteStoredFormChange();
    // Counts a change on this object alone (its own count, nothing up the tree): for a value held
    // outside any file whose holder tells its changes by the count, edited where no key reports.
    void noteOwnStoredFormChange();

protected:
    // YES when an object other than `owner` holds this one as a stored value (or several do).
    bool hasOtherStoredValueHolder(const VTLModelObject* owner) const
    {
        if (m_heldBySeveral)
            return true;
        const auto holder = m_storedValueHolder.lock();
        return holder && holder.get() != static_cast<const VTLKeyValueObject*>(owner);
    }
    void keyValueDidChange(const QString& key) override;
    void registerWithPasteContext();
    // YES while value changes are recorded into a change stream (setValue then records each one).
    bool isRecordingValueChanges() const { return !m_recordingRecorder.expired(); }

private:
    struct LiveRecord
    {
        QVariant originalValue;
        bool hasNewValue = false;
        QVariant newValue;
    };
    void postChange(const QString& key, const QVariant& newValue, const QVariant& oldValue, bool isLive, bool wasLive);
    // A value holding numbers no stored form keeps is refused (logged).
    bool refusesValue(const QString& key, const QVariant& value) const;
    // The recorder changes go to now; nullptr when nothing records (or an action plays).
    std::shared_ptr<VTLChangeRecorder> recorderRecordingNow() const;
    void runPostKeyUpdateBlocks();
    void registerDeferredDocumentErrors();

    std::weak_ptr<VTLModelDocumentContext> m_document;
    QString m_identifier;
    QStringList m_liveKeys;
    QHash<QString, LiveRecord> m_liveRecords;
    std::vector<std::function<void()>> m_postKeyUpdateBlocks;
    QVariantMap m_properties;
    std::weak_ptr<VTLChangeRecorder> m_recordingRecorder;
    QString m_recordingActionIdentifier;
    std::vector<std::pair<QString, QList<VTLError>>> m_deferredErrors;
    QHash<QString, std::shared_ptr<VTLDispatchTimer>> m_timers;  // stopped when the object goes
    std::atomic<quint64> m_storedFormChanges{0};
    std::weak_ptr<VTLKeyValueObject> m_storedValueHolder;  // the object holding this one as a stored value
    bool m_heldBySeveral = false;  // held as a stored value by more than one object: no single owner
    std::atomic<StoredFormRole> m_storedFormRole{StoredFormRole::None};
};

// Identifier helpers over lists of model objects.
QStringList VTLModelObjectIdentifiers(const QList<VTLModelObjectPtr>& objects);
VTLModelObjectPtr VTLModelObjectWithIdentifier(const QList<VTLModelObjectPtr>& objects, const QString& identifier);
bool VTLModelObjectsBelongToDocument(const QList<VTLModelObjectPtr>& objects, const VTLModelDocumentContextPtr& document);
bool VTLModelIdentifiersBelongToDocument(const QStringList& identifiers, const VTLModelDocumentContextPtr& document);

// Page orientations: 1 "landscape", 2 "portrait".
QString VTLPageOrientationToString(qint64 orientation);
qint64 VTLPageOrientationFromString(const QString& text);
