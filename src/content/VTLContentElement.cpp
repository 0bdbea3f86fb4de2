/*
 * Implements the base of the elements placed on a page, chiefly the list of asset identifiers an
 * element shows. The list holds identifiers only; assets are looked up in the document's library
 * when asked for. An assignment first records an operation on the change stream, then changes the
 * list and the asset's record of the element's path, and last posts a notification. That order
 * matters, because the recorded operation reads the list as it was before the change. Subclasses
 * steer the flow through virtual answers such as the accepted classes, and per-class tables supply
 * the inspector's keys.
 */
#include "content/VTLContentElement.h"

#include "content/VTLArticle.h"
#include "content/VTLArticleData.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentDefaultContent.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentIndicatorBox.h"
#include "content/VTLContentLineBox.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLIssue.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "content/VTLContentServices.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeActionAssignAssetOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "model/VTLModelClasses.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "platform/VTLNotificationCenter.h"
#include "web/VTLWebView.h"

#include <QObject>

const QString kVTLContentElementAssignedAssetIdentifiersKey = QStringLiteral("assignedAssetIdentifiers");
const QString kVTLContentElementAssetTagKey = QStringLiteral("elementTag");
const QString kVTLContentElementAssetTagIdentifierKey = QStringLiteral("assetTagIdentifier");
const QString kVTLContentElementAssetTagOrderKey = QStringLiteral("assetTagOrder");
// Keys of the options map given to assignAsset. defaultAssignAssetOptions holds a value for each
// of these five, and the caller's map is laid over it.
const QString kVTLContentElementAssignAssetOptionNotify = QStringLiteral("notify");
const QString kVTLContentElementAssignAssetOptionKeepBoxState = QStringLiteral("keepBoxState");
const QString kVTLContentElementAssignAssetOptionAllowMultipleDefaultAssets = QStringLiteral("allowMultipleDefaultAssets");
const QString kVTLContentElementAssignAssetOptionShouldStripFormats = QStringLiteral("shouldStripFormats");
const QString kVTLContentElementAssignAssetOptionShouldReplaceTheOneDefaultAsset =
    QStringLiteral("shouldReplaceTheOneDefaultAsset");
// Names the change stream action that collects asset assignments. registerAssetAssignmentOperation
// looks it up to count the operations already gathered, or maps it onto the running tree-change
// action.
const QString kVTLContentElementAssetAssignmentUndoIdentifier = QStringLiteral("undoAssignAsset");
const QString kVTLContentElementSnapshotAssetsPasteboardKey = QStringLiteral("__snapshot_assets");

namespace {

const QString kUndoTable = QStringLiteral("UndoLocalizable");

VTLContentAsset* contentAsset(const VTLModelObjectPtr& asset)
{
    // A null pointer or an object that is no VTLContentAsset gives null, so callers test the
    // result and simply leave out the asset's side of the work.
    return dynamic_cast<VTLContentAsset*>(asset.get());
}

bool isDefaultAsset(const VTLModelObjectPtr& asset)
{
    // False also for null and for objects that are not content assets, so such an object is
    // treated like an ordinary asset in the assignment steps.
    const VTLContentAsset* a = contentAsset(asset);
    return a && a->isDefaultAsset();
}

// The snapshot an assignment of a default asset records. A default asset is never written (an edit
// writes into a copy of it) and a replay finds it by its identity, so one snapshot serves every
// assignment of it: a slideshow's caption takes the default text once per image added.
QJsonObject defaultAssetSnapshot(const VTLModelObjectPtr& asset)
{
    // The weak pointer does not keep the asset alive, and it cannot mistake a new object at a
    // reused address for the old one: once the asset is gone, lock() gives null and the snapshot
    // is taken again. Only the latest asset is remembered, per thread, so two default assets used
    // in turn are each serialised again.
    thread_local std::weak_ptr<VTLModelObject> taken;
    thread_local QJsonObject snapshot;
    if (taken.lock() != asset || snapshot.isEmpty()) {
        snapshot = VTLChangeActionAssignAssetOperation::snapshotOfAsset(asset);
        taken = asset;
    }
    return snapshot;
}

// The identifiers of a stored or set list; entries that are not strings are dropped. A string
// list (what the element itself sets and answers) is taken as it is, without a copy.
QStringList identifiersFromVariant(const QVariant& value)
{
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList();
    // A list read from storage arrives as variants. For example, the entries "a", 5, "b" give the
    // two identifiers "a" and "b"; a value that is no list at all gives an empty result.
    QStringList identifiers;
    for (const QVariant& entry : value.toList()) {
        if (entry.userType() == QMetaType::QString)
            identifiers.append(entry.toString());
    }
    return identifiers;
}

// The list as a value: a string list sharing the element's (a slideshow of thousands of images
// changes it at every assignment; a list of variants would copy every identifier each time).
QVariant variantFromIdentifiers(const QStringList& identifiers)
{
    return QVariant(identifiers);
}

VTLContentElement& element(VTLKeyValueObject& object)
{
    // The cast is unchecked. It holds because these helpers serve only the accessors declared for
    // VTLContentElement, which run on objects of that class or of its subclasses.
    return static_cast<VTLContentElement&>(object);
}

const VTLContentElement& element(const VTLKeyValueObject& object)
{
    return static_cast<const VTLContentElement&>(object);
}

} // namespace

const VTLKeyValueClass& VTLContentElement::staticClass()
{
    // The outer static makes the lambda run once, so the tables and the pasteboard reader are set
    // up together with the class at the first call. Later calls only return the reference.
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLContentElement"),
            &VTLTreeModelObject::staticClass(),
            [] { return std::make_shared<VTLContentElement>(); },
            {
                VTLKey(kVTLContentElementAssignedAssetIdentifiersKey, VTLValueType::List)
                    .stored()
                    .announced()
                    .defaultValue(QVariantList())
                    .accessors([](const VTLKeyValueObject& o) -> QVariant {
                                   // Reads and writes by key pass through the same getter and
                                   // setter as direct calls, so the look-up set stays in step with
                                   // the list whichever way a value arrives.
                                   return variantFromIdentifiers(element(o).assignedAssetIdentifiers());
                               },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   element(o).setAssignedAssetIdentifiers(identifiersFromVariant(v));
                               }),
                // Subclasses that take no tags leave it out of their stored form.
                // The setter reports its own change (also when the tag store replaces the tag).
                VTLKey(kVTLContentElementAssetTagKey, VTLValueType::Object)
                    .stored()
                    .manualNotification()
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return VTLVariantFromObject(element(o).elementTag()); },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   element(o).setElementTag(VTLObjectFromVariant<VTLModelObject>(v));
                               }),
            },
            {},
        });
        VTLContentElementDeclareClass(c, {true, [](VTLContentElementTables& tables) {
                                              // What is entered depends on the acceptsElementTags
                                              // flag of the tables handed in. The three tag keys
                                              // are always listed, but with the value false where
                                              // tags are not accepted, and only a class that takes
                                              // tags gets its tag keys tracked for undo.
                                              const bool tags = tables.acceptsElementTags;
                                              tables.possibleInspectorBindings.insert(kVTLContentElementAssignedAssetIdentifiersKey, true);
                                              for (const QString& key : {kVTLContentElementAssetTagIdentifierKey,
                                                                         kVTLContentElementAssetTagOrderKey, kVTLContentElementAssetTagKey})
                                                  tables.possibleInspectorBindings.insert(key, tags);
                                              if (tags) {
                                                  tables.inspectorKeysForUndoTracking.insert(kVTLContentElementAssetTagIdentifierKey, true);
                                                  tables.inspectorKeysForUndoTracking.insert(kVTLContentElementAssetTagOrderKey, true);
                                              }
                                          }});
        // Pasteboard entries keep their asset snapshots for the paste.
        if (VTLClass* registered = VTLClassRegistry::shared().registerClass(c.name(), c.vtlClass()->superclass())) {
            using PasteboardReader = std::function<VTLModelObjectPtr(const QJsonObject&, const QString&)>;
            // The reader is attached to the registered class, so the lookup of the class has to
            // succeed first; with a null result the operation is left out.
            registered->setOperation(VTLModelObject::kPasteboardReaderOperation,
                                     PasteboardReader(&VTLContentElement::modelForPasteboardDictionary));
        }
        return c;
    }();
    return cls;
}

void VTLContentRegisterClasses()
{
    // Each staticClass() builds its class lazily, at its first call. Calling them all here makes
    // the classes known by name before any object of them has been created, which matters when a
    // class is looked up by a name. The model's base classes come first because these build on
    // them. A new element class needs its line here too.
    VTLModelRegisterBaseClasses();
    VTLContentElement::staticClass();
    VTLContentBox::staticClass();
    VTLContentImageBox::staticClass();
    VTLContentSlideShowBox::staticClass();
    VTLContentIndicatorBox::staticClass();
    VTLContentSubarticleBox::staticClass();
    VTLContentShapeBox::staticClass();
    VTLContentLineBox::staticClass();
    VTLContentWidgetBox::staticClass();
    VTLContentElementsManager::staticClass();
    VTLIssue::staticClass();
    VTLRessort::staticClass();
    VTLArticle::staticClass();
    VTLArticleData::staticClass();
    VTLPage::staticClass();
    VTLContentRegisterDefaultContentMaker();
}

VTLContentElement::VTLContentElement(const VTLKeyValueClass& cls) : VTLTreeModelObject(cls) {}

VTLContentElement::~VTLContentElement() = default;

VTLKeyValueObjectPtr VTLContentElement::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    // The base may answer with an object other than this one. The defaults below are then not
    // written, since this object is not the one the caller will use.
    VTLKeyValueObjectPtr result = VTLTreeModelObject::initWithStorageDictionary(dictionary);
    if (result.get() != this)
        return result;
    // Only a missing value is filled, so an order read from the dictionary survives. The test is
    // for an invalid variant, not for zero: a stored order of 0 stays 0.
    if (!propertyValueForKey(kVTLContentElementAssetTagOrderKey).isValid())
        setPropertyValue(quint64(1), kVTLContentElementAssetTagOrderKey);
    if (!propertyValueForKey(kVTLContentElementAssetTagIdentifierKey).isValid())
        setPropertyValue(QString(QLatin1String("")), kVTLContentElementAssetTagIdentifierKey);
    return result;
}

quint64 VTLContentElement::operationTraitsForChangeStreamRecording() const
{
    return kVTLChangeActionOperationTraitContentElement;
}

// ---------------------------------------------------------------------------------------------
// Declarations

bool VTLContentElement::shouldAcceptElementTags() const
{
    // This and the following getters read the tables of the object's actual class, not of
    // VTLContentElement, so a subclass changes the answers through its own table declaration.
    // Overriding a getter is needed only when the answer depends on the single object.
    return VTLContentElementTablesForClass(keyValueClass()).acceptsElementTags;
}

QVariantMap VTLContentElement::possibleInspectorBindings() const
{
    return VTLContentElementTablesForClass(keyValueClass()).possibleInspectorBindings;
}

QVariantMap VTLContentElement::inspectorKeysForUndoTracking() const
{
    return VTLContentElementTablesForClass(keyValueClass()).inspectorKeysForUndoTracking;
}

QVariantMap VTLContentElement::assetAssignmentUndoAffectedKeys() const
{
    return VTLContentElementTablesForClass(keyValueClass()).assetAssignmentUndoAffectedKeys;
}

QVariantMap VTLContentElement::possibleInspectorKeysForValueCoDependency() const
{
    return VTLContentElementTablesForClass(keyValueClass()).possibleInspectorKeysForValueCoDependency;
}

QList<quint64> VTLContentElement::tabItems() const
{
    return VTLContentElementTablesForClass(keyValueClass()).tabItems;
}

QString VTLContentElement::nameForTabItem(quint64 item) const
{
    // An item that the class does not list gives an empty name here, and an empty element list
    // from viewElementIdentifiersForTabItem.
    return VTLContentElementTablesForClass(keyValueClass()).tabItemNames.value(item, QLatin1String(""));
}

VTLInspectorViewElementList VTLContentElement::viewElementIdentifiersForTabItem(quint64 item) const
{
    return VTLContentElementTablesForClass(keyValueClass()).tabItemViewElements.value(item);
}

// ---------------------------------------------------------------------------------------------
// Placement

VTLModelObjectPtr VTLContentElement::contentElementContainer() const
{
    // Walks up past enclosing elements to the first ancestor that is not one. For a line inside a
    // box on a page the parents are box, elements manager, page: the box is skipped and the
    // manager answers with its owner, the page. Any other kind of ancestor ends the search with
    // null, as does an element without a parent.
    for (VTLTreeModelObjectPtr parent = parentObject(); parent; parent = parent->parentObject()) {
        if (dynamic_cast<const VTLContentElement*>(parent.get()))
            continue;
        // The page's elements manager: the separately loaded sub-tree the page owns.
        if (parent->isKindOf(QStringLiteral("VTLContentElementsManager")) || parent->isSubtreeManager())
            return parent->managedSubtreeOwner();
        return nullptr;
    }
    return nullptr;
}

VTLWebkitContentProvider* VTLContentElement::contentElementContainerContentProvider() const
{
    // Null when there is no container or when the container provides no web content; the cast
    // accepts a null pointer.
    return dynamic_cast<VTLWebkitContentProvider*>(contentElementContainer().get());
}

VTLModelObjectPtr VTLContentElement::containerPage() const
{
    // The container need not be a page, so its class is checked; callers get null for elements
    // held by something else.
    VTLModelObjectPtr container = contentElementContainer();
    return container && container->isKindOf(QStringLiteral("VTLPage")) ? container : nullptr;
}

QSizeF VTLContentElement::sizeOfContentElementContainer() const
{
    const VTLModelObjectPtr container = contentElementContainer();
    // The keys are looked up in the container's class before they are read, so a container that
    // does not declare both a width and a height gives 0 x 0 instead of being asked for an unknown
    // key.
    if (!container || !container->keyValueClass().keyInfo(QStringLiteral("width"))
        || !container->keyValueClass().keyInfo(QStringLiteral("height")))
        return QSizeF(0, 0);
    return QSizeF(container->value(QStringLiteral("width")).toDouble(), container->value(QStringLiteral("height")).toDouble());
}

void VTLContentElement::notifyElementDidChangeSignificantlyInWebView(VTLWebView* webView)
{
    // Converted to QObject* first so that the variant holds that pointer type, which is what a
    // receiver has to ask for. Without a web view an invalid variant is sent rather than one
    // holding null.
    QObject* view = webView;
    VTLPostPageElementsDidChangeNotification(static_cast<const VTLModelObject*>(this),
                                             VTLVariantFromObject(contentElementContainer()),
                                             VTLVariantFromObject(document()),
                                             view ? QVariant::fromValue(view) : QVariant(), false);
}

QList<VTLWebkitHTMLEmittingNode*> VTLContentElement::vtlEmittedDomChildren()
{
    // Keeps the order of the children and leaves out those that emit no HTML. The pointers are
    // plain and own nothing, so they are good only as long as the children live.
    QList<VTLWebkitHTMLEmittingNode*> nodes;
    for (const VTLModelObjectPtr& child : children()) {
        if (auto* node = dynamic_cast<VTLWebkitHTMLEmittingNode*>(child.get()))
            nodes.append(node);
    }
    return nodes;
}

// ---------------------------------------------------------------------------------------------
// Assets: look-ups

QStringList VTLContentElement::assignedAssetIdentifiers() const
{
    return m_assignedAssetIdentifiers;
}

void VTLContentElement::setAssignedAssetIdentifiers(const QStringList& identifiers)
{
    {
        // Images are added one at a time: entries added at the end join the look-up set; any
        // other change has it made again when next asked.
        std::lock_guard guard(m_assignedSetLock);
        // While the set is not valid there is nothing to maintain: hasAssetWithIdentifier builds
        // it from the whole list when it next needs it.
        if (m_assignedSetValid) {
            const QStringList& old = m_assignedAssetIdentifiers;
            // True when the new list starts with the whole old one. From [a, b] to [a, b, c] only
            // c is inserted; from [a, b] to [b] the set is dropped. The size test must come first,
            // since std::equal would otherwise read past the end of a shorter new list. Comparing
            // data pointers first spares the text comparison for strings that share their data,
            // the usual case when a list was copied and extended.
            const bool appended = identifiers.size() >= old.size()
                               && std::equal(old.cbegin(), old.cend(), identifiers.cbegin(), [](const QString& a, const QString& b) {
                                      return a.constData() == b.constData() || a == b;
                                  });
            if (appended) {
                for (qsizetype i = old.size(); i < identifiers.size(); ++i)
                    m_assignedSet.insert(identifiers.at(i));
            } else {
                m_assignedSetValid = false;
                m_assignedSet.clear();
            }
        }
    }
    // Assigned after the comparison above, which still needs the old list. The setter announces
    // nothing itself; storeAssignedAssetIdentifiers chooses whether the change is announced.
    m_assignedAssetIdentifiers = identifiers;
    noteStoredFormChange();
}

QString VTLContentElement::lastAssignedAssetIdentifier() const
{
    // The remembered identifier is checked when asked for, not when assets are removed. Once it
    // has left the list it is cleared for good, so assigning the same asset later by another route
    // does not bring it back.
    if (!m_lastAssignedAssetIdentifier.isNull() && !m_assignedAssetIdentifiers.contains(m_lastAssignedAssetIdentifier))
        m_lastAssignedAssetIdentifier.clear();
    return m_lastAssignedAssetIdentifier;
}

VTLModelObjectPtr VTLContentElement::resolveAssetIdentifier(const QString& identifier) const
{
    const VTLModelDocumentContextPtr own = document();
    if (!own || identifier.isEmpty())
        return nullptr;
    // The element's own document is asked first, so during a paste an asset that exists in both
    // documents resolves to the one beside the element.
    if (VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(own)) {
        if (VTLModelObjectPtr asset = library->assetForIdentifier(identifier))
            return asset;
    }
    // While a paste runs, the asset may still (or already) live in the paste's other document.
    const VTLModelObjectsPBoardContext::Ptr paste = VTLModelObjectsPBoardContext::currentContextForDocument(own.get());
    if (!paste)
        return nullptr;
    const VTLModelDocumentContextPtr source = paste->sourceDocument();
    const VTLModelDocumentContextPtr target = paste->targetDocument();
    // Picks the side of the paste the element is not in: an element in the source looks in the
    // target, any other looks in the source. When source and target are the same document, the
    // result equals the element's own and the test below ends the search, as that library has
    // already been asked.
    const VTLModelDocumentContextPtr other = own == source && own != target ? target : source;
    if (!other || other == own)
        return nullptr;
    VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(other);
    return library ? library->assetForIdentifier(identifier) : nullptr;
}

QList<VTLModelObjectPtr> VTLContentElement::assignedAssets() const
{
    // Identifiers that resolve to nothing are left out, so this list can be shorter than the list
    // of identifiers. With [a, missing, b] the asset b has index 1 here but 2 there; do not use an
    // index of one list in the other.
    QList<VTLModelObjectPtr> assets;
    for (const QString& identifier : m_assignedAssetIdentifiers) {
        if (VTLModelObjectPtr asset = resolveAssetIdentifier(identifier))
            assets.append(asset);
    }
    return assets;
}

VTLModelObjectPtr VTLContentElement::anyAssignedAsset() const
{
    // Returns the first identifier that resolves, in list order, and stops there, so the remaining
    // assets are not looked up.
    for (const QString& identifier : m_assignedAssetIdentifiers) {
        if (VTLModelObjectPtr asset = resolveAssetIdentifier(identifier))
            return asset;
    }
    return nullptr;
}

VTLModelObjectPtr VTLContentElement::anyAssignedDefaultAsset() const
{
    for (const QString& identifier : m_assignedAssetIdentifiers) {
        if (VTLModelObjectPtr asset = resolveAssetIdentifier(identifier); asset && isDefaultAsset(asset))
            return asset;
    }
    return nullptr;
}

VTLModelObjectPtr VTLContentElement::assetForIdentifier(const QString& identifier) const
{
    // One look-up, not a resolution of every assigned asset: boxes ask this once per image.
    return hasAssetWithIdentifier(identifier) ? resolveAssetIdentifier(identifier) : nullptr;
}

VTLModelObjectPtr VTLContentElement::defaultAsset() const
{
    return defaultAssetForDocument(document());
}

VTLModelObjectPtr VTLContentElement::defaultAssetForDocument(const VTLModelDocumentContextPtr& document) const
{
    // The first accepted class decides which default asset the element gets, so the order of
    // acceptedAssetClasses matters. Null when there is no library or when the element accepts no
    // class.
    const QStringList classes = acceptedAssetClasses();
    VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(document);
    return library && !classes.isEmpty() ? library->defaultAssetForClass(classes.first()) : nullptr;
}

void VTLContentElement::assignDefaultAsset()
{
    assignDefaultAssetForDocument(document());
}

void VTLContentElement::assignDefaultAssetForDocument(const VTLModelDocumentContextPtr& document)
{
    // With this option a lone default asset is replaced even in an element that takes several
    // assets, so a different default does not end up beside the old one.
    assignDefaultAssetForDocument(document, {{kVTLContentElementAssignAssetOptionShouldReplaceTheOneDefaultAsset, true}});
}

void VTLContentElement::assignDefaultAssetForDocument(const VTLModelDocumentContextPtr& document, const QVariantMap& options)
{
    // Without a default asset nothing is assigned and the list stays as it is.
    if (VTLModelObjectPtr asset = defaultAssetForDocument(document))
        assignAsset(asset, kVTLContentElementInsertionAfterIndex, options);
}

QHash<QString, QString> VTLContentElement::uniqueIdentifiersForAssignedAssets() const
{
    QHash<QString, QString> unique;
    qsizetype index = 0;
    for (const QString& assetIdentifier : m_assignedAssetIdentifiers) {
        // For element e and the list [a, missing, b, a] the results are a: "e-a-0" and b: "e-b-1".
        // The missing entry does not advance the index; the second a does, but keeps its first
        // value. This agrees with uniqueIdentifierForAssignedAsset, which numbers the resolved
        // assets, so the two must be changed together.
        if (!resolveAssetIdentifier(assetIdentifier))
            continue;  // counted as assignedAssets() counts
        if (!unique.contains(assetIdentifier))
            unique.insert(assetIdentifier, QStringLiteral("%1-%2-%3").arg(identifier(), assetIdentifier).arg(index));
        ++index;
    }
    return unique;
}

QString VTLContentElement::uniqueIdentifierForAssignedAsset(const VTLModelObjectPtr& asset) const
{
    if (!asset)
        return QString();
    // Resolves every assigned asset on each call. For a whole list of assets,
    // uniqueIdentifiersForAssignedAssets gives the same strings in one pass.
    const QList<VTLModelObjectPtr> assets = assignedAssets();
    for (int index = 0; index < assets.size(); ++index) {
        if (assets.at(index)->identifier() == asset->identifier())
            return QStringLiteral("%1-%2-%3").arg(identifier(), asset->identifier()).arg(index);
    }
    return QString();
}

bool VTLContentElement::acceptsAssetClass(VTLClassRef assetClass) const
{
    if (!assetClass)
        return false;
    for (const QString& name : acceptedAssetClasses()) {
        // Subclasses of an accepted class are accepted as well, and one match is enough.
        if (assetClass->isSubclassOfClass(VTLClassRegistry::shared().classNamed(name)))
            return true;
    }
    return false;
}

bool VTLContentElement::acceptsAsset(const VTLModelObjectPtr& asset) const
{
    return asset && acceptsAssetClass(asset->vtlClass());
}

bool VTLContentElement::hasAsset(const VTLModelObjectPtr& asset) const
{
    return asset && hasAssetWithIdentifier(asset->identifier());
}

bool VTLContentElement::hasAssetWithIdentifier(const QString& identifier) const
{
    // A null identifier is never assigned as far as this question goes; both the short scan and
    // the set are skipped.
    if (identifier.isNull())
        return false;
    const QStringList assigned = m_assignedAssetIdentifiers;
    // Below 32 entries a scan of the list is used and no set is built. From 32 on the set is made
    // once and then serves the following questions.
    if (assigned.size() < 32)
        return assigned.contains(identifier);
    // A slideshow of thousands of images asks this per image: a set of the list, kept in step by
    // setAssignedAssetIdentifiers.
    std::lock_guard guard(m_assignedSetLock);
    if (!m_assignedSetValid) {
        m_assignedSet = QSet<QString>(assigned.begin(), assigned.end());
        m_assignedSetValid = true;
    }
    return m_assignedSet.contains(identifier);
}

bool VTLContentElement::hasAnyAsset() const
{
    // Counts identifiers, not resolved assets: an element whose assets can no longer be found
    // still answers true.
    return !m_assignedAssetIdentifiers.isEmpty();
}

bool VTLContentElement::hasAnyAssetExceptDefaultAsset() const
{
    // Zero entries give false and two or more give true, without a look at what they are. Only a
    // single entry is compared with the default asset of the element's document; if there is no
    // such default, the single entry counts as a real asset.
    if (m_assignedAssetIdentifiers.size() != 1)
        return m_assignedAssetIdentifiers.size() > 1;
    const VTLModelObjectPtr fallback = defaultAsset();
    return !fallback || fallback->identifier() != m_assignedAssetIdentifiers.first();
}

bool VTLContentElement::additionOfAssetClearsExistingAssets(const VTLModelObjectPtr&) const
{
    // assignAsset empties the list before each addition when this is true. A subclass meant to
    // collect several assets has to answer false, otherwise each new asset pushes out the earlier
    // ones.
    return true;
}

bool VTLContentElement::shouldSerializeAssetDuringPasteboardSerialization(const VTLModelObjectPtr&) const
{
    return false;
}

QVariantMap VTLContentElement::defaultAssignAssetOptions() const
{
    return {
        {kVTLContentElementAssignAssetOptionNotify, true},
        {kVTLContentElementAssignAssetOptionKeepBoxState, false},
        {kVTLContentElementAssignAssetOptionAllowMultipleDefaultAssets, false},
        {kVTLContentElementAssignAssetOptionShouldStripFormats, false},
        {kVTLContentElementAssignAssetOptionShouldReplaceTheOneDefaultAsset, false},
    };
}

// ---------------------------------------------------------------------------------------------
// Assets: assignment

void VTLContentElement::assignAsset(const VTLModelObjectPtr& asset)
{
    assignAsset(asset, kVTLContentElementInsertionAfterIndex, QVariantMap());
}

void VTLContentElement::assignAsset(const VTLModelObjectPtr& asset, const QVariantMap& options)
{
    assignAsset(asset, kVTLContentElementInsertionAfterIndex, options);
}

void VTLContentElement::assignAssetAtIndex(const VTLModelObjectPtr& asset, qint64 index)
{
    assignAsset(asset, index, QVariantMap());
}

void VTLContentElement::assignAsset(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& givenOptions)
{
    // Defaults first, then the caller's entries over them, so a caller names only the options it
    // wants to differ.
    QVariantMap options = defaultAssignAssetOptions();
    for (auto it = givenOptions.cbegin(); it != givenOptions.cend(); ++it)
        options.insert(it.key(), it.value());
    if (!asset || !acceptsAsset(asset))
        return;
    const bool allowMultipleDefaults = options.value(kVTLContentElementAssignAssetOptionAllowMultipleDefaultAssets).toBool();
    // An asset already in the list is normally ignored, with no undo operation and no
    // notification. Allowing multiple defaults lifts this test, so the same placeholder can stand
    // in the list several times.
    if (!allowMultipleDefaults && hasAsset(asset))
        return;

    // In an element for one asset, the outgoing asset is recorded before the incoming one, so the
    // change stream holds the exchange as an unassignment followed by an assignment. It must
    // happen while the old asset is still in the list, since the operation stores its index. The
    // label becomes "replace" only when a real asset is exchanged, not when a default gives way.
    if (!acceptsMultipleAssets()) {
        if (const VTLModelObjectPtr current = anyAssignedAsset()) {
            registerAssetAssignmentOperation(VTLChangeActionAssignAssetOperation::Unassignment, current);
            if (!isDefaultAsset(current)) {
                if (const std::shared_ptr<VTLChangeStream> stream = assignmentChangeStream())
                    stream->updateDefaultActionWithLabel(VTLLocalizedString(QStringLiteral("undoReplaceAsset_Singular"), kUndoTable));
            }
        }
    }
    registerAssetAssignmentOperation(VTLChangeActionAssignAssetOperation::Assignment, asset);

    // These removals are silent; the addition further down makes the announcement, so observers do
    // not see an empty list in between. The loop runs over a separate list of assets, which the
    // removals do not alter.
    if (!m_assignedAssetIdentifiers.isEmpty() && additionOfAssetClearsExistingAssets(asset)) {
        for (const VTLModelObjectPtr& assigned : assignedAssets())
            removeAssetFromAssignments(assigned, false);
    } else if (m_assignedAssetIdentifiers.size() == 1) {
        const VTLModelObjectPtr only = anyAssignedAsset();
        // A lone default asset makes room when the element takes one asset and multiple defaults
        // are not allowed, or when the caller asks for it. A lone real asset is kept in this
        // branch.
        const bool replaceDefault = (!allowMultipleDefaults && !acceptsMultipleAssets())
                                 || options.value(kVTLContentElementAssignAssetOptionShouldReplaceTheOneDefaultAsset).toBool();
        if (only && isDefaultAsset(only) && replaceDefault)
            removeAssetFromAssignments(only, false);
    }
    // The index is judged against the list after the removals: index 2 on a list just emptied lies
    // past the end, so the asset is appended.
    addAssetToAssignments(asset, index, options);
    VTLPostContentElementDidAssignAssetNotification(&VTLNotificationCenter::defaultCenter(),
                                                    static_cast<const VTLModelObject*>(this), VTLVariantFromObject(asset));
}

void VTLContentElement::addAssetToAssignments(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options)
{
    if (!asset)
        return;
    // The asset keeps a record of the elements that show it. The path is entered only if valid;
    // removeAssetFromAssignments takes it out again, so both must see the same path.
    if (VTLContentAsset* target = contentAsset(asset)) {
        if (const VTLModelObjectPathPtr path = modelObjectPath(); path && path->isValidPath())
            target->addAssignedIdentifierPath(*path);
    }
    const bool notify = options.value(kVTLContentElementAssignAssetOptionNotify, true).toBool();
    // A negative index and an index at or past the end both mean the end, so any number can be
    // passed without a range check by the caller.
    const bool appends = index < 0 || index >= m_assignedAssetIdentifiers.size();
    if (appends) {
        // At the end (an image added to a slideshow, the caption's text for it): the list grows in
        // place, never copied whole for one more entry, and an announcement says what was added.
        const QString added = asset->identifier();
        const auto append = [this, &added] {
            {
                // The append below goes around setAssignedAssetIdentifiers, so the look-up set has
                // to take the new entry here. Otherwise hasAssetWithIdentifier would deny an asset
                // that is in the list.
                std::lock_guard guard(m_assignedSetLock);
                if (m_assignedSetValid)
                    m_assignedSet.insert(added);
            }
            m_assignedAssetIdentifiers.append(added);
        };
        if (notify && hasDocument()) {
            // The position handed over is the size before the append, which is the index the new
            // entry will have: 3 for a list of three.
            insertIntoListValue(kVTLContentElementAssignedAssetIdentifiersKey, {int(m_assignedAssetIdentifiers.size())},
                                {added}, append);
            // insertIntoListValue does not pass through this class's setValue, where significance
            // is normally checked, so the check is made by hand.
            noteChangeSignificanceOfKey(kVTLContentElementAssignedAssetIdentifiersKey);
        } else if (notify) {
            storeAssignedAssetIdentifiers(m_assignedAssetIdentifiers + QStringList{added}, true);
        } else {
            append();
            // The in-place append skips the setter, which would otherwise note that the stored
            // form has changed.
            noteStoredFormChange();
        }
    } else {
        QStringList identifiers = m_assignedAssetIdentifiers;
        if (appends)
            identifiers.append(asset->identifier());
        else
            identifiers.insert(int(index), asset->identifier());
        storeAssignedAssetIdentifiers(identifiers, notify);
    }
    // Set last, when the identifier is in the list; lastAssignedAssetIdentifier clears a value it
    // cannot find there.
    m_lastAssignedAssetIdentifier = asset->identifier();
}

void VTLContentElement::removeAssetFromAssignments(const VTLModelObjectPtr& asset, bool notify)
{
    if (!asset)
        return;
    // A caption shows a shared text (the placeholder) once for each image: the element's record of
    // it stays while another entry still shows it.
    if (VTLContentAsset* target = contentAsset(asset); target && m_assignedAssetIdentifiers.count(asset->identifier()) <= 1) {
        if (const VTLModelObjectPathPtr path = modelObjectPath(); path && path->isValidPath())
            target->removeAssignedIdentifierPath(*path);
    }
    // The count above has to be taken before this removal. With [p, p] the first call finds two
    // entries, keeps the path and leaves [p]; the second finds one and removes the path too. Only
    // the first matching entry goes each time.
    QStringList identifiers = m_assignedAssetIdentifiers;
    const int index = identifiers.indexOf(asset->identifier());
    if (index >= 0)
        identifiers.removeAt(index);
    storeAssignedAssetIdentifiers(identifiers, notify);
}

void VTLContentElement::storeAssignedAssetIdentifiers(const QStringList& identifiers, bool notify)
{
    // setValue announces the change and may report it as significant to the web view; the plain
    // setter does neither. Both end in setAssignedAssetIdentifiers.
    if (notify)
        setValue(kVTLContentElementAssignedAssetIdentifiersKey, variantFromIdentifiers(identifiers));
    else
        setAssignedAssetIdentifiers(identifiers);
}

void VTLContentElement::unassignAsset(const VTLModelObjectPtr& asset)
{
    unassignAsset(asset, true);
}

void VTLContentElement::unassignAsset(const VTLModelObjectPtr& asset, bool notify)
{
    if (!asset || !hasAsset(asset))
        return;
    // Recorded while the asset is still in the list, because the operation stores the asset's
    // index and would get -1 afterwards.
    registerAssetAssignmentOperation(VTLChangeActionAssignAssetOperation::Unassignment, asset);
    // A default asset follows only when the last entry goes and that entry is not itself a
    // default; otherwise removing the placeholder would bring it straight back.
    const bool refills = m_assignedAssetIdentifiers.size() == 1 && !isDefaultAsset(asset)
                      && automaticallyAssignsDefaultAssetAfterAssetRemovalWhenEmptyWithNotify(notify);
    // When a default follows, the removal stays silent and the addition of the default carries the
    // announcement, so one exchange is announced once.
    removeAssetFromAssignments(asset, notify && !refills);
    if (refills) {
        // Added directly rather than through assignAsset, so the fallback records no operation of
        // its own and posts no assignment notification.
        if (const VTLModelObjectPtr fallback = defaultAsset())
            addAssetToAssignments(fallback, kVTLContentElementInsertionAfterIndex, {{kVTLContentElementAssignAssetOptionNotify, notify}});
    }
    VTLPostContentElementDidUnassignAssetNotification(&VTLNotificationCenter::defaultCenter(),
                                                      static_cast<const VTLModelObject*>(this), VTLVariantFromObject(asset));
}

void VTLContentElement::replaceAssignedAssets(const QList<VTLModelObjectPtr>& assets, bool notifyNewAssets)
{
    const QStringList wanted = VTLModelObjectIdentifiers(assets);
    for (const VTLModelObjectPtr& assigned : assignedAssets()) {
        // Assets no longer wanted leave through unassignAsset, each with its undo operation and
        // notification. The working copy is taken only afterwards, so it already reflects those
        // removals.
        if (!wanted.contains(assigned->identifier()))
            unassignAsset(assigned, true);
    }
    QStringList working = m_assignedAssetIdentifiers;
    const VTLModelObjectPathPtr path = modelObjectPath();
    int position = 0;
    for (const VTLModelObjectPtr& asset : assets) {
        if (!asset)
            continue;
        const int found = working.indexOf(asset->identifier());
        if (found >= 0) {
            // Puts the assets in the wanted order by swapping. With [a, b, c] and the wanted [c,
            // a], b has gone already, leaving [a, c]; c is found at 1 and swapped to 0, after
            // which a is at 1, where it belongs.
            if (found != position && position < working.size())
                working.swapItemsAt(found, position);
        } else {
            if (VTLContentAsset* target = contentAsset(asset); target && path && path->isValidPath())
                target->addAssignedIdentifierPath(*path);
            if (position >= working.size())
                working.append(asset->identifier());
            else
                working.insert(position, asset->identifier());
        }
        ++position;
    }
    // The reordered list is stored in one step, so observers get a single change instead of one
    // for each move.
    storeAssignedAssetIdentifiers(working, notifyNewAssets);
}

void VTLContentElement::unassignAllAssets()
{
    applyBlockToSelfAndChildren(
        [](const VTLModelObjectPtr& object, bool&) {
            if (auto* contentElement = dynamic_cast<VTLContentElement*>(object.get())) {
                // assignedAssets() returns its own list, so unassigning inside the loop does not
                // disturb it. The question is put to the element itself and to the elements below
                // it. A default asset filled in for the last one removed stays.
                for (const VTLModelObjectPtr& asset : contentElement->assignedAssets())
                    contentElement->unassignAsset(asset);
            }
        },
        true);
}

// ---------------------------------------------------------------------------------------------
// Recording

VTLModelDocumentContextPtr VTLContentElement::recordingDocument() const
{
    // During a paste, operations belong to the document pasted into, even if the element is still
    // in another one. modelObjectPath tests the same container, so the path and the document of an
    // operation match.
    if (!m_pastingTargetContainer.expired()) {
        if (VTLModelDocumentContextPtr target = m_pastingTargetDocument.lock())
            return target;
    }
    return document();
}

std::shared_ptr<VTLChangeStream> VTLContentElement::assignmentChangeStream() const
{
    // A stream the caller associated with the element wins, as for its value changes.
    if (std::shared_ptr<VTLChangeStream> associated = VTLAssociatedUndoChangeStream(static_cast<const VTLModelObject*>(this)))
        return associated;
    // Never the current stream: that may be another open project's.
    const auto owner = std::dynamic_pointer_cast<VTLDocument>(recordingDocument());
    // Null when the document is no VTLDocument or its undo manager is no change stream;
    // registerAssetAssignmentOperation then records nothing, while the assignment itself goes on.
    return owner ? std::dynamic_pointer_cast<VTLChangeStream>(owner->undoManagerPtr()) : nullptr;
}

void VTLContentElement::registerAssetAssignmentOperation(quint64 type, const VTLModelObjectPtr& asset, bool releaseByDeletion)
{
    const std::shared_ptr<VTLChangeStream> stream = assignmentChangeStream();
    if (!stream || !stream->shouldRegisterUndo() || !asset)
        return;
    QString label;
    // If a tree change is already being gathered, such as an element being inserted, the
    // assignment joins that action so that one undo covers both. The label stays null in this
    // case.
    if (stream->currentActionForIdentifier(kVTLUndoTreeModelObjectObservationIdentifier)) {
        stream->mapActionIdentifier(kVTLContentElementAssetAssignmentUndoIdentifier, kVTLUndoTreeModelObjectObservationIdentifier);
    } else {
        int count = 0;
        if (const VTLChangeActionPtr action = stream->currentActionForIdentifier(kVTLContentElementAssetAssignmentUndoIdentifier)) {
            // Other operations may share the action, so only the asset assignments in it are
            // counted for the choice of the label.
            for (const VTLChangeActionOperationPtr& operation : action->operations())
                count += operation->operationClassName() == QLatin1String("VTLChangeActionAssignAssetOperation") ? 1 : 0;
        }
        const QString word = count > 1 ? QStringLiteral("Plural") : QStringLiteral("Singular");
        const QString key = (type == VTLChangeActionAssignAssetOperation::Assignment ? QStringLiteral("undoAssignAsset_")
                                                                                     : QStringLiteral("undoUnassignAsset_"))
                          + word;
        label = VTLLocalizedString(key, kUndoTable);
    }
    stream->beginDefaultActionWithLabel(label);
    const VTLModelObjectPathPtr path = modelObjectPath();
    if (!path || !path->isValidPath())
        return;
    // An asset that is in no document yet is recorded under the document that receives the
    // operation.
    const VTLModelDocumentContextPtr assetDocument = asset->document() ? asset->document() : recordingDocument();
    // A default asset uses the constructor that takes a ready snapshot, so the cached one is
    // reused; any other asset is handed over as an object.
    auto operation = isDefaultAsset(asset)
                         ? std::make_shared<VTLChangeActionAssignAssetOperation>(*path, assetDocument, defaultAssetSnapshot(asset), type)
                         : std::make_shared<VTLChangeActionAssignAssetOperation>(*path, assetDocument, asset, type);
    const QVariantMap affected =
        VTLChangeActionAssignAssetOperation::allSerializedKeysAffectingAssetAssignmentInContentElement(
            std::const_pointer_cast<VTLModelObject>(std::static_pointer_cast<const VTLModelObject>(shared_from_this())),
            asset->identifier());
    if (!affected.isEmpty())
        operation->setAffectedKeys(affected);
    // Only an unassignment stores where the asset stood, since the entry is about to leave the
    // list. If an asset is listed more than once, this is its first position, the same entry
    // removeAssetFromAssignments takes out.
    if (type == VTLChangeActionAssignAssetOperation::Unassignment)
        operation->setAssetIndex(m_assignedAssetIdentifiers.indexOf(asset->identifier()));
    operation->setReleaseByDeletion(releaseByDeletion);
    operation->addTraits(kVTLChangeActionOperationTraitContentElement);
    stream->appendOperationToDefaultAction(operation);
}

// ---------------------------------------------------------------------------------------------
// Values and document

void VTLContentElement::setValue(const QString& key, const QVariant& value)
{
    // Objects being read have no document: nobody shows them yet.
    if (!hasDocument()) {
        VTLTreeModelObject::setValue(key, value);
        return;
    }
    // Read before the base class writes, since the comparison below needs the former value.
    // Setting an equal value still reaches the base class but does not count as a significant
    // change.
    const QVariant oldValue = this->value(key);
    VTLTreeModelObject::setValue(key, value);
    if (!VTLKeyValueEqual(oldValue, value))
        noteChangeSignificanceOfKey(key);
}

void VTLContentElement::noteChangeSignificanceOfKey(const QString& key)
{
    // Only a key its class's table lists (every key an object of the class can bind, also those
    // whose value depends on the object), or one it affects, can make the change significant: the
    // object's bindings, which may walk the model tree, are not worked out for the others (a text
    // box's range at every keystroke).
    const QVariantMap& bindable = VTLContentElementTablesForClass(keyValueClass()).possibleInspectorBindings;
    const VTLKeyInfo* info = keyValueClass().keyInfo(key);
    bool mayBind = bindable.contains(key);
    for (int i = 0; !mayBind && info && i < info->affectingKeys.size(); ++i)
        mayBind = bindable.contains(info->affectingKeys.at(i));
    if (!mayBind)
        return;
    // Virtual, so a subclass can decide for the single object. A key such an override adds must
    // also be in the class's table, or the test above returns before this is asked.
    const QVariantMap bindings = possibleInspectorBindings();
    bool significant = bindings.value(key).toBool();
    if (!significant && info) {
        for (const QString& affecting : info->affectingKeys)
            significant = significant || bindings.value(affecting).toBool();
    }
    if (significant)
        notifyElementDidChangeSignificantlyInWebView(nullptr);
}

void VTLContentElement::setDocument(const VTLModelDocumentContextPtr& newDocument)
{
    // The base class goes first, because assignDefaultAsset looks up the library through
    // document(), which must already answer with the new one.
    VTLTreeModelObject::setDocument(newDocument);
    // An element that has assets keeps them, and leaving a document (null) changes nothing. While
    // a paste is awaited the empty list is left alone, so that no default gets in ahead of the
    // pasted assets.
    if (newDocument && m_assignedAssetIdentifiers.isEmpty() && !m_awaitingPaste)
        assignDefaultAsset();
}

VTLModelObjectPathPtr VTLContentElement::modelObjectPath() const
{
    // During a paste the path is worked out as seen from the target container instead of the
    // element's present place. Operations and the assets' records of their elements both use this
    // path. After the container is gone or was never set, the ordinary path applies.
    if (const VTLModelObjectPtr container = m_pastingTargetContainer.lock()) {
        auto self = std::const_pointer_cast<VTLModelObject>(std::static_pointer_cast<const VTLModelObject>(shared_from_this()));
        return VTLModelObjectPath::pathForModelObject(self, container);
    }
    return VTLTreeModelObject::modelObjectPath();
}
