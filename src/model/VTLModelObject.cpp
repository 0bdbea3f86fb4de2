/*
 * Gives model objects their identity, observed and undoable values, change counts for saves, and
 * stored and pasteboard forms. A value set by key goes through setValue, which refuses numbers
 * that cannot be stored, counts the change, stores it, records it for undo and posts it to the
 * document's notification centre. Identifier and document are tied to the registries, so changing
 * either one moves the object's entries. Pasting rebuilds an object from its dictionary, gives it
 * a new identifier, moves it to the target document and then lets it finish.
 */
#include "model/VTLModelObject.h"
#include "foundation/VTLCSSColor.h"

#include "foundation/VTLDispatchTimer.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLRandomization.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLVersioning.h"
#include "model/VTLChangeRecording.h"
#include "model/VTLModelChangeTracking.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectPath.h"
#include "model/VTLModelThreading.h"
#include "model/VTLTreeModelObject.h"
#include "platform/VTLKeyValueFormats.h"

#include <QColor>
#include <QRectF>

#include <algorithm>
#include <cmath>

const QString kVTLModelObjectIdentifierKey = QStringLiteral("identifier");
const QString kVTLModelObjectModelVersionKey = QStringLiteral("modelVersion");
// Its presence marks a dictionary as a pasteboard entry: initWithStorageDictionary takes it out
// and hands the rest to modelForPasteboardDictionary.
const QString kVTLPasteboardTypeKey = QStringLiteral("__pasteboard_type");
// Names the source document, which is looked up in the process-wide manager when the dictionary is
// read back.
const QString kVTLPasteboardDocumentIdentifierKey = QStringLiteral("__pasteboard_docid");
const QString kVTLGenericModelObjectPasteboardType = QStringLiteral("vtlMagazineItemsPBoard");
// A class that registers a PasteboardReader under this operation name makes its own objects from a
// pasteboard dictionary; other classes are read as plain stored dictionaries.
const QString VTLModelObject::kPasteboardReaderOperation = QStringLiteral("modelForPasteboardDictionary:pasteboardType:");

namespace {
using PasteboardReader = std::function<VTLModelObjectPtr(const QJsonObject&, const QString&)>;

// The cast is unchecked, so the argument has to be a VTLModelObject.
const VTLModelObject& asModel(const VTLKeyValueObject& object) { return static_cast<const VTLModelObject&>(object); }

// The object and key being set to the value they already hold: storing it changes no stored form.
thread_local const VTLModelObject* t_unchangedObject = nullptr;
// Points at the caller's key and does not copy it, so it may only be set while that key is alive;
// UnchangedStore sees to that within setValue.
thread_local const QString* t_unchangedKey = nullptr;

// Whether storing `value` under a key of this type leaves the stored form as `held` has it. Only
// plain values compare exactly (QVariant compares floating-point geometry fuzzily, and objects and
// collections may have changed inside while staying the same value).
bool isWholeNumber(const QVariant& value)
{
    const int type = value.userType();
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong;
}

// Answers true only when equality is certain. In doubt it answers false, which costs at most one
// needless write of the file, whereas a wrong true would leave a change unsaved.
bool storesUnchanged(VTLValueType type, const QVariant& held, const QVariant& value)
{
    // Whole numbers are held as 64 bits and often set as an int.
    if (type == VTLValueType::Int || type == VTLValueType::UInt)
        return isWholeNumber(held) && isWholeNumber(value) && held == value;
    // A key that holds nothing yet counts as changed, even when it is set to an invalid value
    // again.
    if (held.userType() != value.userType() || !held.isValid())
        return false;
    switch (type) {
    case VTLValueType::Double:
        // Exact comparison on purpose: 0.1 + 0.2 set over a held 0.3 is a change, since the two
        // doubles differ in their last digits.
        return held.toDouble() == value.toDouble();
    case VTLValueType::Bool:
    case VTLValueType::String:
    case VTLValueType::Color:
    case VTLValueType::Range:
        return held == value;
    // Objects, lists, geometry and the other types always count as changed.
    default:
        return false;
    }
}

// Marks one object and key as unchanged for the length of a scope. The previous pair is kept and
// put back, so a setValue that an observer makes during the store has its own mark, and the outer
// mark holds again afterwards.
class UnchangedStore
{
public:
    UnchangedStore(const VTLModelObject* object, const QString* key)
        : m_object(t_unchangedObject), m_key(t_unchangedKey)
    {
        t_unchangedObject = object;
        t_unchangedKey = key;
    }
    ~UnchangedStore()
    {
        t_unchangedObject = m_object;
        t_unchangedKey = m_key;
    }

private:
    const VTLModelObject* m_object;
    const QString* m_key;
};
} // namespace

const VTLKeyValueClass& VTLModelObject::staticClass()
{
    // Built on the first call and kept until the process ends, so references to it stay valid. The
    // identifier has its own accessors because it lives in m_identifier and setting it must go
    // through the registries; both keys have defaults worked out from the object itself.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLModelObject"),
        nullptr,
        [] { return std::make_shared<VTLModelObject>(); },
        {
            VTLKey(kVTLModelObjectIdentifierKey, VTLValueType::String)
                .stored()
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return asModel(o).identifier(); },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               // An invalid variant becomes a null string here, which clears the
                               // identifier and takes the object out of the registries.
                               static_cast<VTLModelObject&>(o).setIdentifier(v.toString());
                           })
                .defaultFrom([](const VTLKeyValueObject& o) -> QVariant { return asModel(o).randomIdentifier(); }),
            VTLKey(kVTLModelObjectModelVersionKey, VTLValueType::String)
                .stored()
                .defaultFrom([](const VTLKeyValueObject& o) -> QVariant { return asModel(o).currentExpectedModelVersion(); }),
        },
        {},
    });
    return cls;
}

VTLModelObject::VTLModelObject(const VTLKeyValueClass& cls) : VTLStorableObject(cls) {}

VTLModelObject::~VTLModelObject()
{
    // Both registrations go with the object (the managers hold it weakly, so only tidy up here).
    if (!m_identifier.isNull()) {
        VTLModelManager& global = VTLModelManager::sharedManager();
        // shouldRegisterWithModelManager is not asked here: the manager erases an entry only when
        // it holds this very address, so removing an object that was never registered does
        // nothing.
        global.unregisterObject(this, m_identifier);
        // The document is held weakly. When it has gone, document() is null and there is no
        // registry of its own left to tidy.
        if (VTLModelDocumentContextPtr doc = document(); doc && doc->modelManager())
            doc->modelManager()->unregisterObject(this, m_identifier);
    }
}

// ---------------------------------------------------------------------------------------------
// Construction and identity

VTLKeyValueObjectPtr VTLModelObject::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    // What is set while the object is made is its stored form, no change of it.
    VTLModelStoredFormReadScope reading;
    // These two live at function level because dictionary is later pointed at migrated, which
    // comes from migratedDocument; both must last until the base class has finished reading.
    std::optional<VTLStoredDocument> migratedDocument;
    VTLStoredValue migrated;
    if (dictionary) {
        const QString current = currentExpectedModelVersion();
        // One look at the keys finds both the model version and a pasteboard entry's type.
        VTLStoredValue storedVersion;
        bool pasteboardEntry = false;
        // Runs from the last key to the first, so when the model version occurs twice the later
        // one is used.
        for (int i = dictionary->size() - 1; i >= 0; --i) {
            const VTLStoredValue key = dictionary->keyAt(i);
            if (storedVersion.isUndefined() && key.equals(kVTLModelObjectModelVersionKey))
                storedVersion = dictionary->valueAt(i);
            else if (key.equals(kVTLPasteboardTypeKey))
                pasteboardEntry = true;
        }
        // A version that is missing or is not a string is taken as the current one, so such an
        // object is read without migration. Two versions that are spelled differently but compare
        // as equal take neither branch below.
        const QString version = storedVersion.isString() && !storedVersion.equals(current) ? storedVersion.toString() : current;
        if (version != current && VTLVersioningCompareStandardizedVersions(version, current) > 0) {
            // Written by a newer version: read with today's keys it would lose what it added.
            // Kept as stored (the caller writes it back unchanged) and reported.
            VTLStorageLoadingErrorScope::report(VTLError::genericErrorWithDescription(
                VTLStringWithFormat(QStringLiteral("model version %@ of %@ (this version reads up to %@)"),
                                    {version, className(), current}),
                QString()));
            return nullptr;
        }
        // Only an older version is migrated. A migration that gives nullopt ends the read with
        // nullptr, just as a newer version does, and neither is counted as a migration.
        if (version != current && VTLVersioningCompareStandardizedVersions(version, current) < 0) {
            std::optional<QJsonObject> result = migrateStorageDictionary(dictionary->toJsonObject(), version, current);
            if (!result) {
                // Keep the stored dictionary (the caller writes it back unchanged) and say so.
                VTLStorageLoadingErrorScope::report(VTLError::genericErrorWithDescription(
                    VTLStringWithFormat(QStringLiteral("The stored object %@ (%@) could not be updated from model version %@ to %@."),
                                        {dictionary->value(kVTLModelObjectIdentifierKey).toString(), className(),
                                         version, current}),
                    QString()));
                return nullptr;
            }
            // The version is set here, so an override of migrateStorageDictionary need not do it.
            result->insert(kVTLModelObjectModelVersionKey, current);
            // Counted only once the migration has succeeded. The reading scope suppresses ordinary
            // change counts, so this count is what tells that the file needs writing.
            VTLModelStoredFormReadScope::noteMigration();
            migratedDocument.emplace(*result);
            migrated = migratedDocument->root();
            dictionary = &migrated;
            // Asked again because the migration may have added or removed the type.
            pasteboardEntry = dictionary->contains(kVTLPasteboardTypeKey);
        }
        if (pasteboardEntry) {
            QJsonObject entry = dictionary->toJsonObject();
            // take() removes the type as it reads it. With the key left in, reading the entry as a
            // stored dictionary would find it and end up here again.
            const QString type = entry.take(kVTLPasteboardTypeKey).toString();
            // The class comes from the dictionary, so the object returned is a different one from
            // this; a caller has to use the result and not the object it called.
            return modelForPasteboardDictionary(entry, type);
        }
    }
    return VTLStorableObject::initWithStorageDictionary(dictionary);
}

std::optional<QJsonObject> VTLModelObject::migrateStorageDictionary(const QJsonObject& dictionary, const QString&,
                                                                    const QString&)
{
    // By default an older dictionary is accepted as it is and only its version is raised. An
    // override changes the keys, or returns nullopt to refuse.
    return dictionary;
}

bool VTLModelObject::shouldRegisterWithModelManager(const VTLModelManager&) const
{
    return true;
}

QString VTLModelObject::randomIdentifier() const
{
    return QStringLiteral("id-") + VTLRandomizationGloballyUniqueString();
}

QString VTLModelObject::modelVersion() const
{
    return value(kVTLModelObjectModelVersionKey).toString();
}

void VTLModelObject::setModelVersion(const QString& version)
{
    setValue(kVTLModelObjectModelVersionKey, version);
}

void VTLModelObject::setIdentifier(const QString& identifier)
{
    // QString treats null and empty as equal, but here they differ: null means no identifier and
    // no registration, while an empty one is registered like any other. Hence the second
    // comparison.
    if (identifier == m_identifier && identifier.isNull() == m_identifier.isNull())
        return;
    VTL_MODEL_ASSERT_MAIN_THREAD(hasDocument());
    // Null while no shared_ptr owns the object, as in its constructor. The identifier is then kept
    // but not registered, since the managers need a shared pointer.
    const VTLKeyValueObjectPtr self = weak_from_this().lock();
    VTLModelManager& global = VTLModelManager::sharedManager();
    const bool registersGlobally = shouldRegisterWithModelManager(global);
    // The old entry goes before the new one is made, and m_identifier is replaced only at the end,
    // because both registries are still to be cleared under the old name.
    if (!m_identifier.isNull() && registersGlobally)
        global.unregisterObject(this, m_identifier);
    if (!identifier.isNull() && self && registersGlobally)
        global.registerObject(self, identifier);
    if (VTLModelDocumentContextPtr doc = document(); doc && doc->modelManager()
                                                     && shouldRegisterWithModelManager(*doc->modelManager())) {
        if (!m_identifier.isNull())
            doc->modelManager()->unregisterObject(this, m_identifier);
        if (!identifier.isNull() && self)
            doc->modelManager()->registerObject(self, identifier);
    }
    m_identifier = identifier;
    // Comes after the assignment so that a running paste finds the object under its new
    // identifier.
    registerWithPasteContext();
}

void VTLModelObject::registerWithPasteContext()
{
    VTLModelDocumentContextPtr doc = document();
    VTLModelPasteContext* context = doc ? doc->currentPasteContext() : nullptr;
    if (!context)
        return;
    // Registers recursively, unlike pasteWithPasteboardDictionary, which registers just the pasted
    // object itself.
    if (auto self = std::dynamic_pointer_cast<VTLModelObject>(weak_from_this().lock()))
        context->registerModelObject(self, true);
}

// Moves the object from the old document's registry to the new one's. The process-wide entry does
// not depend on the document and stays. A null document detaches the object.
void VTLModelObject::setDocument(const VTLModelDocumentContextPtr& document)
{
    VTLModelDocumentContextPtr old = m_document.lock();
    if (old == document)
        return;
    VTL_MODEL_ASSERT_MAIN_THREAD(hasDocument());
    const VTLKeyValueObjectPtr self = weak_from_this().lock();
    // An object without an identifier has no entries to move, but it still takes the new document.
    if (!m_identifier.isNull()) {
        if (old && old->modelManager() && shouldRegisterWithModelManager(*old->modelManager()))
            old->modelManager()->unregisterObject(this, m_identifier);
        if (document && self && document->modelManager() && shouldRegisterWithModelManager(*document->modelManager()))
            document->modelManager()->registerObject(self, m_identifier);
    }
    // The next two calls read document(), so the new one has to be in place first: the first looks
    // up that document's paste context, the second hands over errors that were waiting for a
    // document.
    m_document = document;
    registerWithPasteContext();
    registerDeferredDocumentErrors();
}

VTLModelObjectPathPtr VTLModelObject::modelObjectPath() const
{
    // shared_from_this throws when no shared_ptr owns the object, so a path can be asked only of
    // an owned object.
    return VTLModelObjectPath::pathForModelObject(
        std::const_pointer_cast<VTLModelObject>(std::static_pointer_cast<const VTLModelObject>(shared_from_this())));
}

VTLModelObjectPathPtr VTLModelObject::modelObjectPathInContainer(const VTLModelObjectPtr& container) const
{
    return VTLModelObjectPath::pathForModelObject(
        std::const_pointer_cast<VTLModelObject>(std::static_pointer_cast<const VTLModelObject>(shared_from_this())),
        container);
}

// ---------------------------------------------------------------------------------------------
// Values

bool VTLModelObject::isKeyAnnounced(const QString& key) const
{
    const VTLKeyInfo* info = keyValueClass().keyInfo(key);
    return info && info->isAnnounced;
}

namespace {

// A number that is not finite has no stored form that reads back (JSON has none; the brace forms
// would print "inf" or "nan", which no reader takes): such a value never enters the model.
bool VTLModelObjectValueHasStoredNumbers(const QVariant& value)
{
    // Applies to a whole set of numbers: a single NaN or infinity is enough to refuse the value.
    const auto finite = [](std::initializer_list<double> numbers) {
        return std::all_of(numbers.begin(), numbers.end(), [](double d) { return std::isfinite(d); });
    };
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return finite({value.toDouble()});
    case QMetaType::QRectF: {
        const QRectF r = value.toRectF();
        // The far corner is checked as well, because finite parts can overflow when added: x =
        // 1e308 and width = 1e308 are both finite, but their sum is beyond the range of a double
        // and becomes infinite.
        return finite({r.x(), r.y(), r.width(), r.height(), r.x() + r.width(), r.y() + r.height()});
    }
    case QMetaType::QSizeF:
        return finite({value.toSizeF().width(), value.toSizeF().height()});
    case QMetaType::QPointF:
        return finite({value.toPointF().x(), value.toPointF().y()});
    default:
        return true;
    }
}

} // namespace

// Answers true when the value must not be stored, and logs the key. The callers then return before
// anything is counted, recorded or announced.
bool VTLModelObject::refusesValue(const QString& key, const QVariant& value) const
{
    if (VTLModelObjectValueHasStoredNumbers(value))
        return false;
    VTLLog(QStringLiteral("A value of “%@” that cannot be stored was refused"), key);
    return true;
}

// Gives the recorder only when a change made now should be recorded. The recorder is held weakly
// and may have gone, and a change made while it plays an action must not be recorded as a new one.
std::shared_ptr<VTLChangeRecorder> VTLModelObject::recorderRecordingNow() const
{
    std::shared_ptr<VTLChangeRecorder> recorder = m_recordingRecorder.lock();
    return recorder && recorder->shouldRegisterUndo() && !recorder->isPlayingAnAction() ? recorder : nullptr;
}

// The old value has to be read before the store and the new one after it, since a key's accessors
// may keep something other than what was passed. Each read is made only when undo, an announcement
// or the comparison needs it, which keeps reading a document from storage cheap.
void VTLModelObject::setValue(const QString& key, const QVariant& value)
{
    VTL_MODEL_ASSERT_MAIN_THREAD(hasDocument());
    if (refusesValue(key, value))
        return;
    const std::shared_ptr<VTLChangeRecorder> recorder = recorderRecordingNow();
    const bool recording = recorder != nullptr;
    const VTLKeyValueClass::Entry* entry = keyValueClass().entry(key);
    const bool announced = entry && entry->info->isAnnounced;
    // Without a document nobody hears the announcement: the old and new values are not needed
    // (objects being read from their stored form take this path for every key).
    const bool posts = announced && (hasDocument() || !m_liveRecords.isEmpty());
    // Reading a stored form counts no change anyway (and sets every key): no comparison then.
    // A key whose unreadable stored entry is kept loses it when set: a change even for an equal value.
    const bool compares = entry && entry->info->isStored && !VTLModelStoredFormReadScope::isActive() &&
                          !(hasPreservedStoredValues() && preservedStoredValues().contains(key));
    QVariant oldValue;
    if (recording || posts || compares)
        oldValue = this->value(key);
    // An equal value is still stored and announced (observers may want to hear it again), but
    // leaves the file as it was: nothing to write back for it.
    const bool unchanged = compares && storesUnchanged(entry->info->type, oldValue, value);
    if (!unchanged)
        noteStoredFormChange();
    {
        // With nothing to mark, a null pair is set on purpose: it hides the mark of an enclosing
        // store, so that a real change made from inside that store is still counted.
        const UnchangedStore scope(unchanged ? this : nullptr, unchanged ? &key : nullptr);
        setStoredValue(entry, key, value);
    }
    // Blocks that wait for an announced key run even when there is no document to announce it to.
    if (!recording && !posts) {
        if (announced)
            runPostKeyUpdateBlocks();
        return;
    }

    if (recording) {
        // Without a path the recorder could not find the object again, so the change is then left
        // out of the stream.
        if (VTLModelObjectPathPtr path = modelObjectPath())
            recorder->appendValueChange(*path, document(), key, oldValue, value,
                                        operationTraitsForChangeStreamRecording(), m_recordingActionIdentifier);
    }
    if (!announced)
        return;
    const QVariant newValue = this->value(key);
    const bool live = m_liveRecords.contains(key);
    if (live) {
        // finishLiveUpdateOfKey posts this value as the final one, so each step of the live update
        // overwrites the last.
        LiveRecord& record = m_liveRecords[key];
        record.hasNewValue = true;
        record.newValue = newValue;
    }
    postChange(key, newValue, oldValue, live, false);
    runPostKeyUpdateBlocks();
}

// Lets the caller's function do the insertion and wraps it in the notices, the undo record and the
// change count. Indexes and items belong together pair by pair; when their numbers differ nothing
// is inserted. Only the inserted items are recorded and posted, not the whole list before and
// after.
void VTLModelObject::insertIntoListValue(const QString& key, const QList<int>& indexes, const QVariantList& items,
                                         const std::function<void()>& insert)
{
    VTL_MODEL_ASSERT_MAIN_THREAD(hasDocument());
    if (!insert || indexes.size() != items.size() || refusesValue(key, QVariant(items)))
        return;
    const std::shared_ptr<VTLChangeRecorder> recorder = recorderRecordingNow();
    const VTLKeyValueClass::Entry* entry = keyValueClass().entry(key);
    const bool announced = entry && entry->info->isAnnounced;
    // The notice before the change must come ahead of insert() and the one after must follow it,
    // so that observers see the list in the matching state.
    willChange(VTLKeyValueChange::Kind::Insertion, indexes, key);
    insert();
    didChange(VTLKeyValueChange::Kind::Insertion, indexes, key, {}, items);
    // An insertion is always counted; there is no comparison with the old value as in setValue.
    noteStoredFormChange();
    if (recorder) {
        if (VTLModelObjectPathPtr path = modelObjectPath())
            recorder->appendListInsertion(*path, document(), key, indexes, items, operationTraitsForChangeStreamRecording(),
                                          m_recordingActionIdentifier);
    }
    if (!announced)
        return;
    if (const auto live = m_liveRecords.find(key); live != m_liveRecords.end()) {
        live->hasNewValue = true;
        live->newValue = value(key);
    }
    if (hasDocument() || !m_liveRecords.isEmpty()) {
        const VTLModelDocumentContextPtr doc = document();
        if (VTLNotificationCenter* center = doc ? doc->notificationCenter() : nullptr)
            VTLPostModelObjectDidInsertIntoValueForKeyPathNotification(center, this, key, indexes, items);
    }
    runPostKeyUpdateBlocks();
}

void VTLModelObject::keyValueDidChange(const QString& key)
{
    // A model object held as a stored value (an element's tag) is part of this object's stored
    // form: its changes count where this object's do. Also while reading, which sets the values.
    if (!key.isEmpty()) {
        if (const VTLKeyInfo* info = keyValueClass().keyInfo(key);
            info && info->isStored && (info->type == VTLValueType::Object || info->type == VTLValueType::Any)) {
            if (const auto held = VTLObjectFromVariant<VTLModelObject>(value(key)); held && held.get() != this) {
                // Held by two objects (two pages may store it): its changes then count for every file.
                if (const auto previous = held->m_storedValueHolder.lock(); previous && previous.get() != this)
                    held->m_heldBySeveral = true;
                held->m_storedValueHolder = weak_from_this();
            }
        }
    }
    // Reached for the store that setValue marked as equal. The holder above is updated all the
    // same; only the count is skipped.
    if (this == t_unchangedObject && t_unchangedKey && key == *t_unchangedKey)
        return;
    noteStoredFormChange();
}

// Gives the next object up on the way to the file root. Null ends the climb in
// noteStoredFormChange, so for an object held by several the change has no single file and is
// counted for all of them.
VTLModelObjectPtr VTLModelObject::storedFormOwner() const
{
    if (m_heldBySeveral)
        return nullptr;
    return std::dynamic_pointer_cast<VTLModelObject>(m_storedValueHolder.lock());
}

// Climbs from this object through its owners and adds one on each loaded root it meets. For a
// value inside root B that itself lies inside root A, both B and A go up by one and the
// process-wide count stays. With no such root on the way, the topmost object is counted and,
// unless it is a registered file root, the process-wide count too.
void VTLModelObject::noteStoredFormChange()
{
    if (VTLModelStoredFormReadScope::isActive())
        return;
    // Counted on every tracked file root up the tree (one file's root may lie inside another's).
    bool placed = false;
    VTLModelObject* object = this;
    VTLModelObjectPtr holder;
    // Bounded: a damaged tree that loops must not hang an edit.
    for (int depth = 0; object && depth < 100000; ++depth) {
        if (object->storedFormRole() == StoredFormRole::LoadedSubtreeRoot) {
            object->m_storedFormChanges.fetch_add(1, std::memory_order_relaxed);
            placed = true;
        }
        VTLModelObjectPtr owner = object->storedFormOwner();
        if (!owner)
            break;
        // holder keeps the owner alive while object points into it. The previous owner is released
        // only now, after its own owner has been fetched.
        holder = std::move(owner);
        object = holder.get();
    }
    // The topmost object counts too: the holder of a value kept outside any file (a text asset's
    // format list) tells its own changes by it.
    if (object && object->storedFormRole() == StoredFormRole::None)
        object->m_storedFormChanges.fetch_add(1, std::memory_order_relaxed);
    // Registered files are serialised whole at every save.
    if (!placed && object->storedFormRole() != StoredFormRole::RegisteredFileRoot)
        VTLModelNoteUnplacedChange();
}

// Counts on this object alone, without climbing to its file root or touching the process-wide
// count.
void VTLModelObject::noteOwnStoredFormChange()
{
    if (!VTLModelStoredFormReadScope::isActive())
        m_storedFormChanges.fetch_add(1, std::memory_order_relaxed);
}

void VTLModelObject::runPostKeyUpdateBlocks()
{
    if (m_postKeyUpdateBlocks.empty())
        return;
    std::vector<std::function<void()>> blocks;
    // The list is emptied before the blocks run. A block may schedule another or set a value: the
    // new one goes into the fresh list and waits for the next update, and the loop is not
    // disturbed.
    blocks.swap(m_postKeyUpdateBlocks);
    for (const auto& block : blocks)
        block();
}

void VTLModelObject::postChange(const QString& key, const QVariant& newValue, const QVariant& oldValue, bool isLive,
                                bool wasLive)
{
    VTLModelDocumentContextPtr doc = document();
    VTLNotificationCenter* center = doc ? doc->notificationCenter() : nullptr;
    if (!center)
        return;
    VTLPostModelObjectDidChangeValueForKeyPathNotification(center, this, key, newValue, oldValue, isLive, wasLive);
}

// Keys the class does not declare are kept in m_properties, so they can be read and set by key
// like declared ones.
QVariant VTLModelObject::valueForUndefinedKey(const QString& key) const
{
    return propertyValueForKey(key);
}

void VTLModelObject::setValueForUndefinedKey(const QString& key, const QVariant& value)
{
    setPropertyValue(value, key);
}

QVariant VTLModelObject::propertyValueForKey(const QString& key) const
{
    return m_properties.value(key);
}

void VTLModelObject::setPropertyValue(const QVariant& value, const QString& key)
{
    willChangeValueForKey(key);
    // An invalid variant removes the key. A null string is still a valid variant and is kept.
    if (value.isValid())
        m_properties.insert(key, value);
    else
        m_properties.remove(key);
    didChangeValueForKey(key);
}

// The block runs once, after the next announced change of any key of this object, whether or not a
// document is there to hear it.
void VTLModelObject::scheduleBlockAfterDocumentWideKeyUpdateNotification(std::function<void()> block)
{
    if (block)
        m_postKeyUpdateBlocks.push_back(std::move(block));
}

// Takes the value the key has now as the original for the closing notice. Starting again while the
// key is live does nothing, so starts do not nest and one finish ends the update.
void VTLModelObject::beginLiveUpdateOfKey(const QString& key)
{
    if (m_liveKeys.contains(key))
        return;
    m_liveKeys.append(key);
    m_liveRecords.insert(key, LiveRecord{value(key), false, QVariant()});
}

// Posts one closing change from the original to the last value. For a width going 10, 12, 15 the
// steps were posted live as 10 to 12 and 12 to 15, and this posts 10 to 15 with wasLive set.
void VTLModelObject::finishLiveUpdateOfKey(const QString& key)
{
    if (!m_liveKeys.contains(key))
        return;
    m_liveKeys.removeAll(key);
    // The record is taken out before posting, so an observer that asks already finds the key no
    // longer live.
    const LiveRecord record = m_liveRecords.take(key);
    postChange(key, record.hasNewValue ? record.newValue : value(key), record.originalValue, false, true);
}

bool VTLModelObject::isKeyInLiveUpdate(const QString& key) const
{
    return m_liveKeys.contains(key);
}

void VTLModelObject::beginRecordingValueChangesIntoChangeStream(const std::shared_ptr<VTLChangeRecorder>& recorder,
                                                                const QString& actionIdentifier)
{
    // Held weakly, so recording does not keep the recorder alive; when it goes, changes are simply
    // no longer recorded.
    m_recordingRecorder = recorder;
    m_recordingActionIdentifier = actionIdentifier;
}

void VTLModelObject::finishRecordingValueChangesIntoChangeStream()
{
    m_recordingRecorder.reset();
    m_recordingActionIdentifier.clear();
}

// ---------------------------------------------------------------------------------------------
// Internal timers

void VTLModelObject::scheduleInternalTimerWithIdentifier(const QString& identifier, double interval,
                                                         const VTLDispatchQueue& queue, std::function<void()> block)
{
    if (identifier.isNull())
        return;
    // The old timer is stopped before the block and queue are checked, so a call without a block
    // only cancels it. One identifier thus has at most one timer.
    deleteInternalTimerWithIdentifier(identifier);
    if (!block || queue.isNull())
        return;
    m_timers.insert(identifier, VTLDispatchTimer::scheduledTimerWithInterval(
                                    interval, queue, [block = std::move(block)](VTLDispatchTimer&) { block(); }));
}

void VTLModelObject::deleteInternalTimerWithIdentifier(const QString& identifier)
{
    // An unknown identifier gives a null pointer here and nothing happens.
    if (std::shared_ptr<VTLDispatchTimer> timer = m_timers.take(identifier))
        timer->stop();
}

// ---------------------------------------------------------------------------------------------
// Errors

void VTLModelObject::registerDocumentError(const VTLError& error, const QString& collectionName)
{
    if (error.isNull() || collectionName.isEmpty())
        return;
    if (VTLModelDocumentContextPtr doc = document()) {
        doc->addErrorToCollection(collectionName, error);
        return;
    }
    // Without a document the error waits, grouped by collection name: two loading errors and one
    // saving error make two groups, each in order of arrival.
    for (auto& [name, errors] : m_deferredErrors) {
        if (name == collectionName) {
            errors.append(error);
            return;
        }
    }
    m_deferredErrors.emplace_back(collectionName, QList<VTLError>{error});
}

void VTLModelObject::registerDeferredDocumentErrors()
{
    VTLModelDocumentContextPtr doc = document();
    if (!doc || m_deferredErrors.empty())
        return;
    std::vector<std::pair<QString, QList<VTLError>>> deferred;
    // The list is moved out first, so each error is handed over once even if adding one leads back
    // here.
    deferred.swap(m_deferredErrors);
    for (const auto& [name, errors] : deferred) {
        for (const VTLError& error : errors)
            doc->addErrorToCollection(name, error);
    }
}

// ---------------------------------------------------------------------------------------------
// Stored form

QJsonValue VTLModelObject::encodeObjectForJSONStorage(const QVariant& value, const QString& key) const
{
    if (value.userType() == QMetaType::QColor) {
        const QString css = VTLCSSStringFromColor(value.value<QColor>());
        // A colour without a CSS form is given as undefined, not as an empty string.
        return css.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(css);
    }
    return VTLStorableObject::encodeObjectForJSONStorage(value, key);
}

QVariant VTLModelObject::decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key,
                                                     const QVariant& current, const VTLKeyInfo* declared) const
{
    // A decoder declared for the key takes precedence. Text that is not a valid colour, and
    // anything not stored as text, goes on to the base class.
    if (declared && declared->type == VTLValueType::Color && !declared->decoder && stored.isString()) {
        const QColor color = VTLStorageColorFromStoredValue(stored);
        if (color.isValid())
            return color;
    }
    return VTLStorableObject::decodeObjectFromJSONStorage(stored, key, current, declared);
}

// ---------------------------------------------------------------------------------------------
// Pasteboard

QJsonObject VTLModelObject::propertyListForPasteboardType(const QString& type) const
{
    // Nested model objects write themselves through this same method, so they carry the type and
    // document identifier too. Other nested objects write their plain properties, and an empty one
    // gives nullopt.
    const VTLStorageSerializationCallback callback = [type](const VTLStorableObject& nested) -> std::optional<QJsonObject> {
        if (const auto* model = dynamic_cast<const VTLModelObject*>(&nested))
            return model->propertyListForPasteboardType(type);
        QJsonObject dictionary = nested.propertiesJSONDictionary();
        return dictionary.isEmpty() ? std::nullopt : std::optional<QJsonObject>(dictionary);
    };
    QJsonObject list = propertiesJSONDictionary(callback).value_or(QJsonObject());
    if (!type.isNull())
        list.insert(kVTLPasteboardTypeKey, type);
    if (VTLModelDocumentContextPtr doc = document(); doc && !doc->identifier().isEmpty())
        list.insert(kVTLPasteboardDocumentIdentifierKey, doc->identifier());
    return list;
}

VTLModelObjectPtr VTLModelObject::modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type)
{
    const VTLKeyValueClass* cls = VTLStorageClassForDictionary(dictionary);
    if (!cls)
        return nullptr;
    VTLModelObjectPtr object;
    if (const PasteboardReader* reader = cls->vtlClass()->operation<PasteboardReader>(kPasteboardReaderOperation))
        object = (*reader)(dictionary, type);
    else
        object = VTLStorageObjectFromDictionary<VTLModelObject>(dictionary);
    if (object && dictionary.contains(kVTLPasteboardDocumentIdentifierKey)) {
        const QString documentIdentifier = dictionary.value(kVTLPasteboardDocumentIdentifierKey).toString();
        // The source document may have been closed meanwhile; the lookup then gives null and the
        // object stays without a document.
        object->setDocument(VTLModelManager::sharedManager().objectWithIdentifier<VTLModelDocumentContext>(documentIdentifier));
    }
    return object;
}

VTLModelObjectPtr VTLModelObject::modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type,
                                                               const VTLKeyValueClass* forcedClass)
{
    if (dictionary.isEmpty() || !forcedClass)
        return nullptr;
    // Changes the dictionary from its stored class to the forced one before reading, because the
    // reader takes the class from the dictionary.
    const VTLKeyValueClass* storedClass = VTLKeyValueClass::named(VTLStorageClassNameOfDictionary(dictionary));
    return modelForPasteboardDictionary(
        VTLDictionaryByAlteringStorageDictionaryToPoseClass(dictionary, storedClass, forcedClass), type);
}

VTLModelObjectPtr VTLModelObject::pasteWithPasteboardDictionary(const QJsonObject& dictionary,
                                                                const VTLModelObjectPtr& container,
                                                                const VTLModelDocumentContextPtr& document)
{
    VTLModelObjectPtr object = modelForPasteboardDictionary(dictionary, kVTLGenericModelObjectPasteboardType);
    if (!object)
        return nullptr;
    VTLModelDocumentContextPtr source = object->document();
    // The context belongs to the source document, so it has to be fetched before setDocument
    // replaces that with the target.
    VTLModelPasteContext* context = source ? source->currentPasteContext() : nullptr;
    // Registered once before and once after the paste, so the context meets the object under the
    // identifier from its source and under its new one.
    if (context)
        context->registerModelObject(object, false);
    // The new identifier is given while the object still belongs to the source document;
    // finishPastingIntoContainer runs when the target is already set.
    object->prepareForPastingIntoContainer(container, object, document);
    object->setDocument(document);
    object->finishPastingIntoContainer(container, object, document);
    if (context)
        context->registerModelObject(object, false);
    return object;
}

VTLModelObjectPtr VTLModelObject::copyByPasteboardingIntoContainer(const VTLModelObjectPtr& container,
                                                                   const VTLModelDocumentContextPtr& document)
{
    // A copy is a paste of the object's own dictionary, so overrides of the prepare and finish
    // steps apply to copies as well.
    return pasteWithPasteboardDictionary(propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType), container,
                                         document);
}

void VTLModelObject::prepareForPastingIntoContainer(const VTLModelObjectPtr&, const VTLModelObjectPtr&,
                                                    const VTLModelDocumentContextPtr&)
{
    // Without a new identifier the copy would compete with the original for one registry entry,
    // which the first living object keeps. An override that skips this has to set one itself.
    setIdentifier(randomIdentifier());
}

void VTLModelObject::finishPastingIntoContainer(const VTLModelObjectPtr&, const VTLModelObjectPtr&,
                                                const VTLModelDocumentContextPtr&)
{
}

// ---------------------------------------------------------------------------------------------
// Free functions

QStringList VTLModelObjectIdentifiers(const QList<VTLModelObjectPtr>& objects)
{
    QStringList identifiers;
    for (const VTLModelObjectPtr& object : objects) {
        if (object && !object->identifier().isNull())
            identifiers.append(object->identifier());
    }
    return identifiers;
}

// The first match wins. A null identifier finds nothing, though objects without an identifier may
// be in the list.
VTLModelObjectPtr VTLModelObjectWithIdentifier(const QList<VTLModelObjectPtr>& objects, const QString& identifier)
{
    if (identifier.isNull())
        return nullptr;
    for (const VTLModelObjectPtr& object : objects) {
        if (object && object->identifier() == identifier)
            return object;
    }
    return nullptr;
}

bool VTLModelObjectsBelongToDocument(const QList<VTLModelObjectPtr>& objects, const VTLModelDocumentContextPtr& document)
{
    // An empty list answers true and a null object makes it false. With a null document it asks
    // whether all the objects are without one.
    return std::all_of(objects.begin(), objects.end(),
                       [&](const VTLModelObjectPtr& object) { return object && object->document() == document; });
}

bool VTLModelIdentifiersBelongToDocument(const QStringList& identifiers, const VTLModelDocumentContextPtr& document)
{
    VTLModelManager* manager = document ? document->modelManager() : nullptr;
    // Looks the identifiers up in the document's own registry. An empty list answers true even
    // without a document; any identifier without one answers false.
    return std::all_of(identifiers.begin(), identifiers.end(), [&](const QString& identifier) {
        return manager && manager->objectWithIdentifier(identifier);
    });
}

// The names for 1 and 2 read back to the same numbers. Every other number shares one name, which
// VTLPageOrientationFromString turns into -1, so 0 comes back as -1.
QString VTLPageOrientationToString(qint64 orientation)
{
    switch (orientation) {
    case 1:
        return QStringLiteral("landscape");
    case 2:
        return QStringLiteral("portrait");
    default:
        return QStringLiteral("unknown-orientation");
    }
}

// The comparison is exact, including case: "Portrait" gives -1.
qint64 VTLPageOrientationFromString(const QString& text)
{
    if (text == QLatin1String("landscape"))
        return 1;
    if (text == QLatin1String("portrait"))
        return 2;
    return -1;
}
