// Stand-ins for the asset library and tag store of later subsystems, small element classes and
// open projects with one page each, shared by the content tests.
#pragma once

#include "content/VTLContentElement.h"
#include "content/VTLContentServices.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLUUIDMap.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLHTMLExportServices.h"

#include <QEventLoop>
#include <QTimer>
#include <map>

namespace VTLContentTest {

// Ends the current event-loop iteration, when the change stream commits its default action.
inline void endEventLoopIteration()
{
    // The timer is started before exec() and fires inside this nested loop, so events already due
    // on the thread are handled before quit ends it. The call blocks until then, and callers can
    // check the committed state on the next line.
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
}

// An asset: "globalIdentifier" and "isDefault" stored; assignment paths kept in memory.
class Asset : public VTLModelObject, public VTLContentAsset
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // The function-local static is built on the first call and shared by all instances
        // afterwards. The factory lets the model layer make an Asset from its class description
        // alone, so the constructor has to work without arguments.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestContentAsset"),
            &VTLModelObject::staticClass(),
            [] { return std::make_shared<Asset>(); },
            {VTLKey(QStringLiteral("globalIdentifier"), VTLValueType::String).stored(),
             VTLKey(QStringLiteral("isDefault"), VTLValueType::Bool).stored().defaultValue(false)},
            {},
        });
        return cls;
    }
    // The default argument is how a subclass passes its own description up. ImageAsset() calls
    // Asset(ImageAsset::staticClass()), so the object reports the subclass and not Asset.
    explicit Asset(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}
    bool isDefaultAsset() const override { return value(QStringLiteral("isDefault")).toBool(); }
    // Paths are appended without a check for duplicates, while removal drops every equal entry.
    // Adding the same path twice and removing it once therefore leaves none.
    void addAssignedIdentifierPath(const VTLModelObjectPath& path) override { paths.append(path.identifierPath()); }
    void removeAssignedIdentifierPath(const VTLModelObjectPath& path) override { paths.removeAll(path.identifierPath()); }
    void setCopyOnWrite(bool flag) override { copyOnWrite = flag; }
    QString globalIdentifier() const { return value(QStringLiteral("globalIdentifier")).toString(); }

    QList<QStringList> paths;
    // Starts true and changes only when setCopyOnWrite is called, so a test can tell whether the
    // code under test turned it off.
    bool copyOnWrite = true;
};

class ImageAsset : public Asset
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestImageAsset"), &Asset::staticClass(), [] { return std::make_shared<ImageAsset>(); }, {}, {}});
        return cls;
    }
    explicit ImageAsset(const VTLKeyValueClass& cls = staticClass()) : Asset(cls) {}
};

// One project's library, in memory; also the change stream's view of it (undo of assignments).
class Library : public VTLContentAssetLibrary, public VTLChangeActionAssetCollection
{
public:
    // The library holds its document weakly, so it does not keep a closed project's document
    // alive. Project owns both.
    explicit Library(const VTLModelDocumentContextPtr& document) : m_document(document) {}

    std::shared_ptr<ImageAsset> addImage(const QString& globalIdentifier, bool isDefault = false)
    {
        // Both values are set before addAsset, because its duplicate check reads the global
        // identifier. The result of addAsset is not looked at here, so pass an empty or a new
        // global identifier if the returned image has to be the one in the library.
        auto image = VTLModelObject::create<ImageAsset>();
        image->setValue(QStringLiteral("globalIdentifier"), globalIdentifier);
        image->setValue(QStringLiteral("isDefault"), isDefault);
        addAsset(image);
        return image;
    }

    // VTLContentAssetLibrary
    VTLModelObjectPtr assetForIdentifier(const QString& identifier) const override { return assets.value(identifier); }
    // Unknown identifiers are left out instead of being mapped to null, so the result can be
    // smaller than the request. Asking for "a" and "b" when only "a" is held gives one entry. The
    // flag is ignored.
    QHash<QString, VTLModelObjectPtr> assetsForIdentifiers(const QStringList& identifiers, bool) const override
    {
        QHash<QString, VTLModelObjectPtr> found;
        for (const QString& identifier : identifiers)
            if (assets.contains(identifier))
                found.insert(identifier, assets.value(identifier));
        return found;
    }
    bool isDefaultAssetIdentifier(const QString& identifier) const override
    {
        // An unknown identifier yields a null pointer, which the cast passes through, so the
        // answer is false and not a crash.
        auto* asset = dynamic_cast<Asset*>(assets.value(identifier).get());
        return asset && asset->isDefaultAsset();
    }
    VTLModelObjectPtr defaultAssetForClass(const QString& className) override
    {
        // QHash has no defined order, so keep at most one default asset per class where a test
        // depends on which one comes back. The cast is dereferenced unchecked: addAsset lets in
        // only Asset objects, and anything put into `assets` directly must be one too.
        for (const VTLModelObjectPtr& asset : std::as_const(assets))
            if (asset->isKindOf(className) && dynamic_cast<Asset*>(asset.get())->isDefaultAsset())
                return asset;
        return nullptr;
    }
    VTLModelObjectPtr addAsset(const VTLModelObjectPtr& asset) override
    {
        auto* given = dynamic_cast<Asset*>(asset.get());
        if (!given)
            return nullptr;
        // An asset counts as present if its identifier matches, or if its global identifier is not
        // empty and matches. Two assets with the global identifier "g1" end up as one, the first,
        // while two without any both stay. Callers must go on with the returned object, which may
        // not be the one they passed.
        for (const VTLModelObjectPtr& existing : std::as_const(assets))
            if (existing->identifier() == asset->identifier()
                || (!given->globalIdentifier().isEmpty()
                    && dynamic_cast<Asset*>(existing.get())->globalIdentifier() == given->globalIdentifier()))
                return existing;
        asset->setDocument(m_document.lock());
        assets.insert(asset->identifier(), asset);
        return asset;
    }
    // Tries the cheapest answer first: an asset already here with the same global identifier, then
    // this library's own default, and only then a copy. The source library is not consulted.
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset, VTLContentAssetLibrary*) override
    {
        auto* given = dynamic_cast<Asset*>(asset.get());
        if (!given)
            return nullptr;
        for (const VTLModelObjectPtr& existing : std::as_const(assets))
            if (dynamic_cast<Asset*>(existing.get())->globalIdentifier() == given->globalIdentifier())
                return existing;
        // A default asset is not copied between projects. This library's default for the same
        // class stands in for it, and the result is null if there is none.
        if (given->isDefaultAsset())
            return defaultAssetForClass(asset->className());
        // The copy is made for this library's document, so the original stays untouched in its own
        // project. The counter goes up only on this path, which lets a test tell a real import
        // from a reused asset.
        VTLModelObjectPtr copy = asset->copyByPasteboardingIntoContainer(nullptr, m_document.lock());
        ++imports;
        return addAsset(copy);
    }
    // Only records the pair, in call order and with duplicates kept. Nothing is resolved or
    // assigned here.
    void registerAssignmentPath(const VTLModelObjectPath& path, const QString& identifier) override
    {
        registeredPaths.append({path.identifierPath(), identifier});
    }
    int numImportingAssets() const override { return importing; }
    // Calls back at once, before returning, with empty results. A test that needs pictures from
    // files overrides this, as ImportingLibrary does.
    void importFilesAsNewAssets(const QList<QUrl>&, ImportFinishBlock finished) override { finished({}, {}); }

    // VTLChangeActionAssetCollection
    void suspendAutomaticUnreferencedAssetDeletion() override {}
    // This library never removes an asset by itself, so there is no deletion to suspend or resume.
    void resumeAutomaticUnreferencedAssetDeletion() override {}
    // Forwards to the two-argument form, so an asset brought back by the change stream goes
    // through the same search for an existing one and raises the same counter.
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset) override { return importAsset(asset, nullptr); }

    // Keyed by the object's identifier, not by its global identifier. Lookups by global identifier
    // have to walk the values.
    QHash<QString, VTLModelObjectPtr> assets;
    QList<QPair<QStringList, QString>> registeredPaths;
    int imports = 0;
    int importing = 0;  // assets being imported, as a test sets it

private:
    std::weak_ptr<VTLModelDocumentContext> m_document;
};

// An application-wide tag: copies keep the identifier (they stand for the same tag).
class Tag : public VTLModelObject
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestAssetTag"),
            &VTLModelObject::staticClass(),
            [] { return std::make_shared<Tag>(); },
            {VTLKey(QStringLiteral("order"), VTLValueType::Int).stored().defaultValue(qint64(1)),
             VTLKey(QStringLiteral("name"), VTLValueType::String).stored()},
            {},
        });
        return cls;
    }
    explicit Tag(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}
    // The empty body keeps the inherited preparation from running on a pasted tag, which is how
    // the copy keeps its identifier. TagStore can then still find the tag under it.
    void prepareForPastingIntoContainer(const VTLModelObjectPtr&, const VTLModelObjectPtr&, const VTLModelDocumentContextPtr&) override {}
};

class TagStore : public VTLContentTagStore
{
public:
    // Tags are keyed by identifier and names are not compared, so adding "red" twice makes two
    // separate tags.
    VTLModelObjectPtr addTag(const QString& name)
    {
        auto tag = VTLModelObject::create<Tag>();
        tag->setValue(QStringLiteral("name"), name);
        tags.insert(tag->identifier(), tag);
        return tag;
    }
    VTLModelObjectPtr tagForIdentifier(const QString& identifier) const override { return tags.value(identifier); }
    bool tagIdentifierExists(const QString& identifier) const override { return tags.contains(identifier); }
    QHash<QString, VTLModelObjectPtr> tags;
};

// A single-image element whose assignment resets "viewport" unless the box state is kept; it
// keeps the options of its assignments.
class ImageElement : public VTLContentElement
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // The class is built inside a lambda so that VTLContentElementDeclareClass runs exactly
        // once, before any caller can get hold of the class. `cls` is a reference to the static
        // inside the lambda, not a copy.
        static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
            static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
                QStringLiteral("VTLTestImageElement"),
                &VTLContentElement::staticClass(),
                [] { return std::make_shared<ImageElement>(); },
                {VTLKey(QStringLiteral("viewport"), VTLValueType::String).stored().defaultValue(QStringLiteral("full")),
                 VTLKey(QStringLiteral("caption"), VTLValueType::String).stored(),
                 // Not significant itself, but depends on a significant key.
                 VTLKey(QStringLiteral("crop"), VTLValueType::String).stored().affectedBy({QStringLiteral("viewport")})},
                {},
            });
            // "viewport" is entered as a key affected by undoing an assignment because assignAsset
            // below may overwrite it. A further key that assignAsset changes belongs in this table
            // as well.
            VTLContentElementDeclareClass(c, {std::nullopt, [](VTLContentElementTables& tables) {
                                                  tables.possibleInspectorBindings.insert(QStringLiteral("viewport"), true);
                                                  tables.possibleInspectorBindings.insert(QStringLiteral("caption"), false);
                                                  tables.assetAssignmentUndoAffectedKeys.insert(QStringLiteral("viewport"), true);
                                              }});
            return c;
        }();
        return cls;
    }
    explicit ImageElement(const VTLKeyValueClass& cls = staticClass()) : VTLContentElement(cls) {}
    QStringList acceptedAssetClasses() const override { return {QStringLiteral("VTLTestImageAsset")}; }
    using VTLContentElement::assignAsset;
    // Runs the base assignment and then reacts only if the asset is newly held. The using line
    // above keeps the base class's other assignAsset overloads visible, which this override would
    // otherwise hide.
    void assignAsset(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options) override
    {
        // Has to be read before the base call, since afterwards a new asset and one already held
        // look the same. Assigning A records its options and resets "viewport"; assigning A again
        // does neither, and nor does an asset the base did not take.
        const bool had = hasAsset(asset);
        VTLContentElement::assignAsset(asset, index, options);
        if (had || !hasAsset(asset))
            return;
        optionsSeen.append(options);
        // A missing option reads as false, so the reset is the default and keeping the box state
        // has to be asked for.
        if (!options.value(kVTLContentElementAssignAssetOptionKeepBoxState).toBool())
            setValue(QStringLiteral("viewport"), QStringLiteral("full"));
    }
    QString viewport() const { return value(QStringLiteral("viewport")).toString(); }
    QList<QVariantMap> optionsSeen;
};

// A slideshow-like element: several images, additions keep the others; its assets travel with it
// on the pasteboard.
class SlideshowElement : public ImageElement
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestSlideshowElement"), &ImageElement::staticClass(),
            [] { return std::make_shared<SlideshowElement>(); }, {}, {}});
        return cls;
    }
    explicit SlideshowElement(const VTLKeyValueClass& cls = staticClass()) : ImageElement(cls) {}
    bool acceptsMultipleAssets() const override { return true; }
    // Works together with acceptsMultipleAssets: assigning B after A leaves both in place, where a
    // box for a single image would replace A.
    bool additionOfAssetClearsExistingAssets(const VTLModelObjectPtr&) const override { return false; }
    bool shouldSerializeAssetDuringPasteboardSerialization(const VTLModelObjectPtr&) const override { return true; }
};

// A box kind that takes no element tags.
class UntaggedElement : public VTLContentElement
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // Same construction as in ImageElement, with two differences: the tag key stands in the
        // declaration's last list, and VTLContentElementDeclareClass gets false where ImageElement
        // passes nullopt. Keep the two in step.
        static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
            static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
                QStringLiteral("VTLTestUntaggedElement"), &VTLContentElement::staticClass(),
                [] { return std::make_shared<UntaggedElement>(); }, {}, {kVTLContentElementAssetTagKey}});
            VTLContentElementDeclareClass(c, {false, {}});
            return c;
        }();
        return cls;
    }
    explicit UntaggedElement(const VTLKeyValueClass& cls = staticClass()) : VTLContentElement(cls) {}
};

// The elements manager of a page: a separately loaded sub-tree whose children changes are undoable.
class ElementsManager : public VTLTreeModelObject
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // Nothing here makes child changes undoable. Project turns that on for each instance, so a
        // manager created elsewhere needs the same calls.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestElementsManager"), &VTLTreeModelObject::staticClass(),
            [] { return std::make_shared<ElementsManager>(); }, {}, {}});
        return cls;
    }
    explicit ElementsManager(const VTLKeyValueClass& cls = staticClass()) : VTLTreeModelObject(cls) {}
};

// A page ("VTLTestContentPage") whose elements manager stays loaded for the test.
class Page : public VTLTreeModelObject
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestContentPage"), &VTLTreeModelObject::staticClass(), [] { return std::make_shared<Page>(); },
            {VTLKey(QStringLiteral("width"), VTLValueType::Double).stored().defaultValue(1024.0),
             VTLKey(QStringLiteral("height"), VTLValueType::Double).stored().defaultValue(768.0)},
            {}});
        return cls;
    }
    explicit Page(const VTLKeyValueClass& cls = staticClass()) : VTLTreeModelObject(cls) {}
    // Offers the manager under the key "contentElements". Loading just returns the member and
    // unloading does nothing, so elements and the pointers tests hold to them survive a request to
    // unload. The cast relies on this access being used with Page objects only.
    QList<QPair<QString, SubtreeAccess>> modelDynamicallyLoadedSubtreeKeys() const override
    {
        SubtreeAccess access;
        access.load = [](VTLModelObject& o) -> VTLModelObjectPtr { return static_cast<Page&>(o).manager; };
        access.unload = [](VTLModelObject&) {};
        return {{QStringLiteral("contentElements"), access}};
    }
    // The key is ignored because the page has a single loadable sub-tree. Until Project sets
    // `manager` the answer is false, and loading gives null.
    bool modelIsDynamicallyLoadedSubtreeInMemory(const QString&) const override { return bool(manager); }

    std::shared_ptr<ElementsManager> manager;
};

inline void registerClasses()
{
    // A class description otherwise comes into being when its class is first used. Calling each
    // staticClass() here makes them exist before stored data is read back. Every Project calls
    // this function, and the local statics are still built only once. Add new test classes to the
    // list.
    VTLContentRegisterClasses();
    VTLDocumentRegisterClasses();
    Asset::staticClass();
    ImageAsset::staticClass();
    Tag::staticClass();
    ImageElement::staticClass();
    SlideshowElement::staticClass();
    UntaggedElement::staticClass();
    ElementsManager::staticClass();
    Page::staticClass();
}

// One open project: document with its change stream, library and a page with an elements manager.
struct Project
{
    // Members are destroyed in reverse order, so the page and the library go before the document.
    // The library may be replaced by a subclass after construction, as long as that happens before
    // Services::add.
    VTLMagazineDocumentPtr document;
    std::shared_ptr<Library> library;
    std::shared_ptr<Page> page;

    Project()
    {
        registerClasses();
        document = VTLDocument::create<VTLMagazineDocument>();
        library = std::make_shared<Library>(document);
        // Undo registration is off while the page is put together, so a new project starts without
        // undo steps for its own set-up. The switch is global and must be turned back on before
        // the constructor ends, or later edits would not be recorded.
        VTLChangeStream::disableUndoRegistrationGlobally();
        page = VTLModelObject::create<Page>();
        page->setDocument(document);
        page->manager = VTLModelObject::create<ElementsManager>();
        // The manager is marked as a sub-tree root and tied to its page before it gets the
        // document. Tracking of its children is switched on last, so from here on adding or
        // removing an element can be undone.
        page->manager->setSubtreeManager(true);
        page->manager->setManagedSubtreeOwner(page);
        page->manager->setDocument(document);
        page->manager->setAutomaticallyTracksChildrenForUndo(true);
        VTLChangeStream::enableUndoRegistrationGlobally();
    }
    // Runs while the library and the page are still alive, since members are destroyed only after
    // the destructor's body.
    ~Project() { document->close(); }
    VTLChangeStreamPtr stream() const { return document->changeStream(); }

    // An element placed on the page without an undo step.
    template <class T>
    std::shared_ptr<T> place()
    {
        // Creating the element needs no protection; only appendChild changes a tracked list, so
        // only that call is enclosed. Changes made to the element after this returns are recorded
        // as usual.
        auto element = VTLModelObject::create<T>();
        VTLChangeStream::disableUndoRegistrationGlobally();
        page->manager->appendChild(element);
        VTLChangeStream::enableUndoRegistrationGlobally();
        return element;
    }
    // Pastes an object read from a pasteboard onto the page as the page editor does: the paste
    // hooks around adding it, under a paste context from `source`.
    void paste(const VTLModelObjectPtr& object, const VTLModelDocumentContextPtr& source)
    {
        // The context is made current before the first hook and unset after the last, so both
        // hooks and the insertion run under it. Preparation comes before the object has a parent,
        // and finishing needs it to be on the page. Unlike place(), this leaves undo registration
        // on, so the paste is an undoable change.
        auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({object}, source, document);
        object->prepareForPastingIntoContainer(page, object, document);
        page->manager->appendChild(object);
        object->finishPastingIntoContainer(page, object, document);
        context->beginWaitingForTaskFinish();
        context->unsetAsCurrentContext();
    }
};

// Registers the projects' libraries and a tag store as the content and change-action services.
struct Services
{
    std::map<QString, std::shared_ptr<Library>> libraries;
    TagStore tags;

    Services()
    {
        // The lambdas capture `this`, so the object must stay at its address while it is
        // registered. Use one Services at a time, because the destructor clears the registration
        // whoever made it.
        VTLContentSetServices({
            [this](const VTLModelDocumentContextPtr& document) -> VTLContentAssetLibrary* { return library(document); },
            [this]() -> VTLContentTagStore* { return &tags; },
        });
        VTLChangeActionServices actions;
        // The same Library object answers for both services, so an undo works on the very assets
        // the content code sees.
        actions.assetCollection = [this](const VTLModelDocumentContextPtr& document) -> VTLChangeActionAssetCollection* {
            return library(document);
        };
        VTLChangeActionSetServices(actions);
    }
    ~Services()
    {
        // Empty services replace the lambdas, so that none is left pointing at a destroyed object
        // when the next test starts.
        VTLContentSetServices({});
        VTLChangeActionSetServices({});
    }
    // Stores the library the project has at this moment. If project.library is replaced later, add
    // the project again; the new entry overwrites the old one, as the key is the document's
    // identifier.
    void add(const Project& project) { libraries[project.document->identifier()] = project.library; }
    Library* library(const VTLModelDocumentContextPtr& document) const
    {
        // A null document and a project that was not added both give nullptr, so callers see "no
        // library" in either case.
        const auto found = document ? libraries.find(document->identifier()) : libraries.end();
        return found == libraries.end() ? nullptr : found->second.get();
    }
};

// The export's answers, as the export gives them (the content library does not link the export).
class ExportServices : public VTLHTMLExportServices
{
public:
    bool isReleaseConfiguration(const QVariantMap& a) const override
    {
        // A missing entry reads as 0, so attributes without a configuration do not count as
        // release.
        return a.value(QLatin1String(kVTLWebkitContentDeploymentConfigurationKey)).toInt() == 3;
    }
    bool isThumbnailRecipe(const QVariantMap& a) const override
    {
        return a.value(QLatin1String(kVTLWebkitContentCurrentRecipeKey)).toInt() == 2;
    }
    bool shouldGenerateRelativeSizes(const QVariantMap& a) const override
    {
        return a.value(QLatin1String(kVTLWebkitContentPlayoutUsesRelativeSizes)).toBool();
    }
    QString domIdentifierForIdentifier(const QString& identifier, const QVariantMap& a) const override
    {
        // The prefix is joined on first and the mapper gets the whole string. With prefix "p-" and
        // identifier "A1" the result is "p-A1", or in release, if a mapper is present, whatever it
        // returns for "p-A1". Without a prefix entry the identifier stands alone.
        const QString prefixed = a.value(QLatin1String(kVTLWebkitContentDOMIdentifierPrefixKey)).toString() + identifier;
        const VTLUUIDMapRef mapper = VTLWebkitContentUUIDMapper(a);
        return isReleaseConfiguration(a) && mapper ? mapper->mappedUUIDForUUID(prefixed) : prefixed;
    }
    QUrl urlForEditorCSSType(int type) const override
    {
        // Every type other than the iPad one gets an empty URL.
        return type == kVTLHTMLExporterEditorCSSTypeIPad ? VTLCSSURLForBundledCSS(QLatin1String(kVTLCSSIPadCSSName)) : QUrl();
    }
    void changeLinksToAnchorElements(const VTLDOMElement&) const override {}
};

} // namespace VTLContentTest
