// Small model classes, a document and a change recorder shared by the model tests.
#pragma once

#include "model/VTLChangeRecording.h"
#include "model/VTLModelClasses.h"
#include "model/VTLModelDocumentContext.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObject.h"
#include "model/VTLModelObjectPath.h"
#include "model/VTLTreeModelObject.h"
#include "platform/VTLNotificationCenter.h"

#include <QColor>
#include <QDateTime>
#include <QRectF>

namespace VTLModelTest {

// A tree item with one key of every kind; "title" and "visible" are announced.
class Item : public VTLTreeModelObject
{
public:
    // Builds the class description on the first call and returns that same object afterwards. The
    // declaration gives the name, the base class, a factory for new instances and the keys. The
    // other model classes here follow the same pattern, each passing its own description up
    // through its constructor.
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestItem"),
            &VTLTreeModelObject::staticClass(),
            [] { return std::make_shared<Item>(); },
            {
                VTLKey(QStringLiteral("title"), VTLValueType::String).stored().announced().defaultValue(QStringLiteral("Untitled")),
                VTLKey(QStringLiteral("visible"), VTLValueType::Bool).stored().announced().defaultValue(true),
                VTLKey(QStringLiteral("count"), VTLValueType::Int).stored(),
                VTLKey(QStringLiteral("color"), VTLValueType::Color).stored(),
                VTLKey(QStringLiteral("tint"), VTLValueType::Color).stored(),
                VTLKey(QStringLiteral("created"), VTLValueType::Date).stored(),
                VTLKey(QStringLiteral("frame"), VTLValueType::Rect).stored(),
                VTLKey(QStringLiteral("size"), VTLValueType::Size).stored(),
                VTLKey(QStringLiteral("textRange"), VTLValueType::Range).stored(),
                VTLKey(QStringLiteral("payload"), VTLValueType::Data).stored(),
                VTLKey(QStringLiteral("extra"), VTLValueType::String).stored(),
                VTLKey(QStringLiteral("link"), VTLValueType::Object).ofClass(QStringLiteral("VTLModelObjectPath")).stored(),
                VTLKey(QStringLiteral("anything")).stored(),
                VTLKey(QStringLiteral("tags"), VTLValueType::List)
                    .stored()
                    .defaultValue(QVariantList())
                    // Stored as an array, held as a sorted list without duplicates (a set).
                    .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) -> QVariant {
                        // A stored ["b", "a", "b"] becomes ["b", "a"] once duplicates go, then
                        // ["a", "b"] after sorting, so the order in the file doesn't matter.
                        QStringList tags = stored.toVariant().toStringList();
                        tags.removeDuplicates();
                        tags.sort();
                        // The detour through QVariant turns the QStringList into a QVariantList,
                        // the same type as the key's default value.
                        return QVariantList(QVariant(tags).toList());
                    }),
                VTLKey(QStringLiteral("transient"), VTLValueType::String),
                VTLKey(QStringLiteral("summary"), VTLValueType::String)
                    .accessors([](const VTLKeyValueObject& o) -> QVariant {
                                   // Computed on each read and never stored: title "A" with extra
                                   // "b" gives "A/b". The slash stays when extra is empty. Both
                                   // source keys are named in affectedBy below, so a key added to
                                   // this expression belongs there too.
                                   return o.value(QStringLiteral("title")).toString() + QLatin1Char('/')
                                        + o.value(QStringLiteral("extra")).toString();
                               },
                               {})
                    .affectedBy({QStringLiteral("title"), QStringLiteral("extra")}),
            },
            {},
        });
        return cls;
    }
    // The default argument serves plain items. Derived classes such as Issue and Page hand in
    // their own description, without which the object would be described as an Item.
    explicit Item(const VTLKeyValueClass& cls = staticClass()) : VTLTreeModelObject(cls) {}
    QString title() const { return value(QStringLiteral("title")).toString(); }
    QString name() const { return title(); }
};

// The root of a test tree: tracks its children for undo, accepts only items.
class Issue : public Item
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestIssue"), &Item::staticClass(), [] { return std::make_shared<Issue>(); }, {}, {}});
        return cls;
    }
    explicit Issue(const VTLKeyValueClass& cls = staticClass()) : Item(cls) {}
    // The base reads the dictionary first and tracking is switched on afterwards, so the base's
    // work is done before this call takes effect. What the base returned is passed on unchanged.
    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override
    {
        VTLKeyValueObjectPtr result = Item::initWithStorageDictionary(dictionary);
        setAutomaticallyTracksChildrenForUndo(true);
        return result;
    }
    // Has to match the name given in Item's declaration, because the class is named here by string
    // and the compiler can't catch a mismatch.
    QStringList validChildrenClassNames() const override { return {QStringLiteral("VTLTestItem")}; }
};

// Children keyed by page type ("1", "2"), "1" the default.
class TypedItem : public VTLTreeModelObject
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestTypedItem"),
            &VTLTreeModelObject::staticClass(),
            [] { return std::make_shared<TypedItem>(); },
            {VTLTreeModelObject::typedChildrenStorageKey()},
            {kVTLTreeModelObjectChildrenKey},
        });
        return cls;
    }
    explicit TypedItem(const VTLKeyValueClass& cls = staticClass()) : VTLTreeModelObject(cls) {}
    // This and the next two overrides belong together: typed children are switched on, the
    // possible types are listed, and the default has to be one of those listed.
    bool childrenAreTyped() const override { return true; }
    QStringList keysForTypedChildren() const override { return {QStringLiteral("1"), QStringLiteral("2")}; }
    QString keyForDefaultChildrenType() const override { return QStringLiteral("1"); }
};

// A class at model version 1.0.1; dictionaries of 1.0 are migrated unless "broken" is set.
class VersionedItem : public VTLModelObject
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestVersionedItem"),
            &VTLModelObject::staticClass(),
            [] { return std::make_shared<VersionedItem>(); },
            {VTLKey(QStringLiteral("text"), VTLValueType::String).stored()},
            {},
        });
        return cls;
    }
    explicit VersionedItem(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}
    QString currentExpectedModelVersion() const override { return QStringLiteral("1.0.1"); }
    // Renames "oldText" to "text": {"oldText": "a"} becomes {"text": "a"}. Both version arguments
    // are ignored, so the result is the same whichever versions are passed. An empty optional
    // reports that the migration failed.
    std::optional<QJsonObject> migrateStorageDictionary(const QJsonObject& dictionary, const QString&,
                                                        const QString&) override
    {
        // toBool() gives false for a missing key and for anything that isn't a JSON boolean, so
        // only a literal true refuses the migration.
        if (dictionary.value(QStringLiteral("broken")).toBool())
            return std::nullopt;
        // Work on a copy, since the dictionary passed in is const; other keys are carried over
        // untouched.
        QJsonObject migrated = dictionary;
        migrated.insert(QStringLiteral("text"), dictionary.value(QStringLiteral("oldText")));
        migrated.remove(QStringLiteral("oldText"));
        return migrated;
    }
};

// A page whose elements live in a lazily loaded sub-tree ("elements"), counted by references.
class Page : public Item
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestPage"), &Item::staticClass(), [] { return std::make_shared<Page>(); }, {}, {}});
        return cls;
    }
    explicit Page(const VTLKeyValueClass& cls = staticClass()) : Item(cls) {}

    // Describes the "elements" sub-tree by a pair of functions. They receive the page as an
    // argument instead of capturing this; the downcasts inside rely on being called with a Page.
    QList<QPair<QString, SubtreeAccess>> modelDynamicallyLoadedSubtreeKeys() const override
    {
        SubtreeAccess access;
        access.load = [](VTLModelObject& o) -> VTLModelObjectPtr {
            auto& page = static_cast<Page&>(o);
            // Counted on every call, whether or not the container has to be built. Load, load,
            // unload, unload takes references through 1, 2, 1, 0 and leaves loads at 2, with the
            // container built once and released by the last unload.
            ++page.references;
            ++page.loads;
            if (!page.container) {
                page.container = VTLModelObject::create<Item>();
                // The container is marked as a sub-tree root and given its owner before the first
                // element goes in, so elements are appended to a container that already knows its
                // page.
                page.container->setSubtreeManager(true);
                page.container->setManagedSubtreeOwner(page.sharedModelObject());
                // The same element pointers are handed over each time the container is rebuilt, so
                // storedElements must stay filled for a later load to find them.
                for (const auto& element : page.storedElements)
                    page.container->appendChild(element);
            }
            return page.container;
        };
        access.unload = [](VTLModelObject& o) {
            auto& page = static_cast<Page&>(o);
            // The first test keeps the count from going below zero: an unload without a matching
            // load changes nothing. The container is dropped only when the count reaches 0.
            if (page.references > 0 && --page.references == 0)
                page.container.reset();
        };
        return {{QStringLiteral("elements"), access}};
    }
    // Answers from the container itself and not from the count, and takes no notice of the key
    // because the page has only one sub-tree.
    bool modelIsDynamicallyLoadedSubtreeInMemory(const QString&) const override { return bool(container); }

    int references = 0;
    int loads = 0;  // every load, also of a sub-tree in memory
    std::shared_ptr<Item> container;
    QList<VTLModelObjectPtr> storedElements;  // what the sub-tree file would hold
};

// A document context with its own notification centre and model manager. Tests obtain it from
// make(), which also enters it in the shared manager under its identifier, and the destructor
// takes it out again.
class Document : public VTLModelDocumentContext
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // No base class, factory or keys: documents come from make(), not from the class
        // description.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{QStringLiteral("VTLTestDocument"), nullptr, {}, {}, {}});
        return cls;
    }
    static std::shared_ptr<Document> make()
    {
        auto document = std::make_shared<Document>();
        // Registration needs a shared pointer to the finished document, so it happens here and not
        // in the constructor. A document constructed directly is not registered.
        VTLModelManager::sharedManager().registerObject(document, document->identifier());
        return document;
    }
    // The counter is raised before use, so the first document is "doc-1" and no two documents in
    // one test process share an identifier as long as they are created on one thread.
    Document() : VTLModelDocumentContext(staticClass()), m_identifier(QStringLiteral("doc-") + QString::number(++s_counter)) {}
    // Passes the raw pointer because the shared one can no longer be used during destruction;
    // m_identifier is still valid in the destructor body.
    ~Document() override { VTLModelManager::sharedManager().unregisterObject(this, m_identifier); }

    QString identifier() const override { return m_identifier; }
    VTLNotificationCenter* notificationCenter() const override { return &m_center; }
    // The document's own manager, distinct from the shared one that the document itself is
    // registered with.
    VTLModelManager* modelManager() const override { return &m_manager; }
    VTLModelPasteContext* currentPasteContext() const override { return pasteContext; }
    // Accepts loading errors only and keeps them for tests to inspect. For any other collection it
    // returns false and stores nothing.
    bool addErrorToCollection(const QString& name, const VTLError& error) override
    {
        if (name != kVTLDocumentLoadingErrorCollectionName)
            return false;
        loadingErrors.append(error);
        return true;
    }

    QList<VTLError> loadingErrors;
    // Not owned: a test sets it, and has to keep the context alive or reset the pointer.
    VTLModelPasteContext* pasteContext = nullptr;

private:
    static inline int s_counter = 0;
    QString m_identifier;
    // Mutable because the const accessors above hand out non-const pointers. Those pointers are
    // valid only while the document lives.
    mutable VTLNotificationCenter m_center;
    mutable VTLModelManager m_manager;
};

// Records what model objects hand to the change stream.
class Recorder : public VTLChangeRecorder
{
public:
    // One entry of the value stream, also reused for list insertions. The path is kept as
    // identifiers, so an entry can be compared without the object it came from.
    struct ValueChange
    {
        QStringList path;
        QString key;
        QVariant from, to;
        quint64 traits;
        QString action;
    };
    struct ChildrenChange
    {
        QStringList parentPath;
        bool insertion;
        QString child;
        int index;
    };

    bool shouldRegisterUndo() const override { return registering; }
    bool isPlayingAnAction() const override { return playing; }
    bool isRedoing() const override { return redoing; }
    void appendValueChange(const VTLModelObjectPath& path, const std::shared_ptr<VTLModelDocumentContext>&,
                           const QString& key, const QVariant& from, const QVariant& to, quint64 traits,
                           const QString& action) override
    {
        values.append({path.identifierPath(), key, from, to, traits, action});
    }
    void appendListInsertion(const VTLModelObjectPath& path, const std::shared_ptr<VTLModelDocumentContext>&,
                             const QString& key, const QList<int>& indexes, const QVariantList& items, quint64 traits,
                             const QString& action) override
    {
        // The index list is wrapped in a QVariant to fit the from field; read it back with
        // value<QList<int>>().
        insertions.append({path.identifierPath(), key, QVariant::fromValue(indexes), items, traits, action});
    }
    void beginActionForObject(const VTLModelObject&, const QString&, const QString&) override { ++begins; }
    void updateActionForObject(const VTLModelObject&, const QString&, const QString& label) override { labels.append(label); }
    void commitActionAtEndOfRunloopForObject(const VTLModelObject&, const QString&) override { ++commits; }
    // Values are kept by key alone, whichever object asks, so two objects using the same key share
    // one value. A key not yet set gives an invalid QVariant.
    QVariant actionValueForObject(const VTLModelObject&, const QString& key) const override { return actionValues.value(key); }
    void setActionValueForObject(const VTLModelObject&, const QString& key, const QVariant& value) override
    {
        actionValues.insert(key, value);
    }
    void appendChildrenChange(const VTLModelObject&, const VTLModelObjectPath& parentPath,
                              const std::shared_ptr<VTLModelDocumentContext>&, bool insertion,
                              const std::shared_ptr<VTLModelObject>& child, int index) override
    {
        // Only the child's identifier is kept, not the child, so recording doesn't prolong its
        // life. The child must not be null.
        children.append({parentPath.identifierPath(), insertion, child->identifier(), index});
    }
    // Ends the current action: its bookkeeping starts afresh.
    void commitAction() { actionValues.clear(); }

    // The three flags are the answers given to the model code. The defaults stand for ordinary
    // editing; a test changes them to imitate undo, redo or recording switched off.
    bool registering = true;
    bool playing = false;
    bool redoing = false;
    int begins = 0;
    int commits = 0;
    QStringList labels;
    QVariantMap actionValues;
    QList<ValueChange> values;
    QList<ValueChange> insertions;  // from: the indexes, to: the items
    QList<ChildrenChange> children;
};

// Installs a recorder as the current one for the life of the scope.
struct RecorderScope
{
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    RecorderScope()
    {
        // The lambda captures this copy and not the scope itself, so the provider shares ownership
        // of the recorder. It returns that recorder whatever objects it is asked about.
        auto r = recorder;
        VTLSetChangeRecorderProvider([r](const VTLModelObject*, const VTLModelObject*) { return r; });
    }
    // Installs an empty provider instead of bringing back an earlier one, so scopes must not be
    // nested: once the inner one ends, the outer one records nothing more.
    ~RecorderScope() { VTLSetChangeRecorderProvider({}); }
};

// Calling staticClass() is enough to build a description, and repeated calls find it already
// built, so this can run before every item. A new test model class needs a line here if it is to
// be known before its first instance.
inline void registerTestClasses()
{
    VTLModelRegisterBaseClasses();
    Item::staticClass();
    Issue::staticClass();
    TypedItem::staticClass();
    VersionedItem::staticClass();
    Page::staticClass();
}

// Creates a T after making sure the test classes exist. Passing a title requires T to have a
// "title" key, as Item and the classes derived from it do.
template <class T = Item>
std::shared_ptr<T> makeItem(const QString& title = QString())
{
    registerTestClasses();
    auto item = VTLModelObject::create<T>();
    // Null and empty differ here: makeItem() leaves the default "Untitled", while an empty but
    // non-null string sets an empty title.
    if (!title.isNull())
        item->setValue(QStringLiteral("title"), title);
    return item;
}

} // namespace VTLModelTest
