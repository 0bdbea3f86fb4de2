/*
 * Defines the strings that name notifications and their user-info entries, and free functions that
 * send many of those notifications through a VTLNotificationCenter. A posting function chains
 * calls on a temporary UserInfo to collect its arguments under string keys, then hands the
 * resulting map, the name and the sender to the local post() helper. The functions for page
 * elements, content elements and thumbnails take no center and use the default one; the others
 * post to the center passed in. Values that are null or empty are mostly left out of the map, so
 * receivers must expect absent keys. Nothing is stored here between calls.
 */
#include "foundation/VTLNotifications.h"

// A const at namespace scope is internal to its source file unless an extern declaration comes
// first, so a constant added here also needs one in the included header before other files can
// link to it. C++ does not fix the order in which different source files initialise their globals,
// so a global constructed elsewhere must not read these strings in its constructor.
const QString VTLPageElementsDidChangeNotification = QStringLiteral("vtlPageElementsDidChangeNotification");
// The same key text, such as "document", recurs under several notifications. That causes no clash,
// because each posting function fills a fresh map; a key has meaning only together with the
// notification it arrives with.
const QString VTLPageElementsDidChangeNotificationDocumentKey = QStringLiteral("document");
const QString VTLPageElementsDidChangeNotificationWebViewKey = QStringLiteral("webview");
const QString VTLPageElementsDidChangeNotificationContainerKey = QStringLiteral("container");
const QString VTLPageElementsDidChangeNotificationIsInLiveChangeKey = QStringLiteral("isLive");
const QString VTLDidAddContentElementNotification = QStringLiteral("vtlDidAddContentElementNotification");
const QString VTLDidAddContentElementNotificationDocumentKey = QStringLiteral("document");
const QString VTLDidAddContentElementNotificationElementsManagerKey = QStringLiteral("elementsManager");
const QString VTLDidAddContentElementNotificationOwnerKey = QStringLiteral("owner");
const QString VTLDidRemoveContentElementNotification = QStringLiteral("vtlDidRemoveContentElementNotification");
const QString VTLDidRemoveContentElementNotificationDocumentKey = QStringLiteral("document");
const QString VTLDidRemoveContentElementNotificationElementsManagerKey = QStringLiteral("elementsManager");
const QString VTLDidRemoveContentElementNotificationOwnerKey = QStringLiteral("owner");
// Two functions below post under this name, one for a replaced value and one for an insertion into
// a list. An observer therefore receives both and has to tell them apart by the entry "kind".
const QString VTLModelObjectDidChangeValueForKeyPathNotification = QStringLiteral("vtlModelObjectDidChangeValueForKeyPathNotification");
const QString VTLModelObjectDidChangeValueForKeyPathNotificationKeyPathKey = QStringLiteral("keyPath");
const QString VTLModelObjectDidChangeValueForKeyPathNotificationNewValueKey = QStringLiteral("newValue");
const QString VTLModelObjectDidChangeValueForKeyPathNotificationOldValueKey = QStringLiteral("oldValue");
const QString VTLModelObjectDidChangeValueForKeyPathNotificationIsLiveUpdateKey = QStringLiteral("isLiveUpdate");
const QString VTLModelObjectDidChangeValueForKeyPathNotificationWasLiveUpdateKey = QStringLiteral("wasLiveUpdate");
// Set only by the insertion function, with the text "insertion". A plain value change carries no
// such entry, so its absence is what identifies one.
const QString VTLModelObjectDidChangeValueForKeyPathNotificationKindKey = QStringLiteral("kind");
// Holds a QList<int> wrapped in a QVariant, so a receiver must read it back as exactly that type.
// Like "kind", it is present only for insertions.
const QString VTLModelObjectDidChangeValueForKeyPathNotificationIndexesKey = QStringLiteral("indexes");
const QString VTLThumbnailWasRenderedNotification = QStringLiteral("vtlThumbnailWasRenderedNotification");
const QString VTLThumbnailWasRenderedNotificationImageKey = QStringLiteral("image");
const QString VTLThumbnailWasRenderedNotificationCollationCountKey = QStringLiteral("collationCount");
const QString VTLThumbnailWasSavedToDiskNotification = QStringLiteral("vtlThumbnailWasSavedToDiskNotification");
const QString VTLThumbnailWasSavedToDiskNotificationPathKey = QStringLiteral("path");
const QString VTLThumbnailWasSavedToDiskNotificationImageKey = QStringLiteral("image");
const QString VTLThumbnailWasSavedToDiskNotificationCollationCountKey = QStringLiteral("collationCount");
const QString VTLDocumentDidSaveNotification = QStringLiteral("vtlDocumentDidSaveNotification");
const QString VTLDocumentDidChangePageTypeNotification = QStringLiteral("vtlDocumentDidChangePageTypeNotification");
const QString VTLDocumentDidChangePageTypeNotificationOldPageTypeKey = QStringLiteral("oldPageType");
const QString VTLDocumentDidChangePageTypeNotificationNewPageTypeKey = QStringLiteral("newPageType");
const QString VTLDocumentDidChangeActiveURLNotification = QStringLiteral("vtlDocumentDidChangeActiveURLKey");
const QString VTLDocumentDidChangeActiveURLNotificationPreviousActiveURLKey = QStringLiteral("previousActiveURL");
const QString VTLDocumentDidChangeActiveURLNotificationNewActiveURLKey = QStringLiteral("newActiveURL");
const QString VTLDocumentWillCloseNotification = QStringLiteral("vtlDocumentWillCloseNotification");
const QString VTLWebViewDidFinishLoadNotification = QStringLiteral("vtlWebViewDidFinishLoadNotification");
const QString VTLAssetCollectionDidAddAssetNotification = QStringLiteral("vtlAssetCollectionDidAddAssetNotification");
const QString VTLAssetCollectionDidAddAssetNotificationAssetCollectionKey = QStringLiteral("assetCollection");
const QString VTLAssetCollectionDidAddAssetNotificationDocumentKey = QStringLiteral("document");
const QString VTLAssetCollectionDidRemoveAssetNotification = QStringLiteral("vtlAssetCollectionDidRemoveAssetNotification");
const QString VTLAssetCollectionDidRemoveAssetNotificationAssetCollectionKey = QStringLiteral("assetCollection");
const QString VTLAssetCollectionDidRemoveAssetNotificationDocumentKey = QStringLiteral("document");
const QString VTLAssetCollectionWillBeginImportingAssetGroupNotification = QStringLiteral("vtlAssetCollectionWillBeginImportingAssetGroupNotification");
const QString VTLAssetCollectionWillBeginImportingAssetGroupNotificationGroupNameKey = QStringLiteral("assetGroupName");
const QString VTLAssetCollectionWillBeginImportingAssetGroupNotificationDocumentKey = QStringLiteral("document");
const QString VTLAssetCollectionDidFinishImportingAssetGroupNotification = QStringLiteral("vtlAssetCollectionDidFinishImportingAssetGroupNotification");
const QString VTLAssetCollectionDidFinishImportingAssetGroupNotificationGroupNameKey = QStringLiteral("assetGroupName");
const QString VTLAssetCollectionDidFinishImportingAssetGroupNotificationDocumentKey = QStringLiteral("document");
const QString VTLAssetCollectionDidFinishImportingAssetGroupNotificationGroupRepresentationKey = QStringLiteral("assetGroupRepresentation");
const QString VTLAssetCollectionDidUpdateLastImportedIdentifiersNotification = QStringLiteral("vtlAssetCollectionDidUpdateLastImportedIdentifiersNotification");
const QString VTLAssetImporterWillBeginImportingAssetNotification = QStringLiteral("vtlAssetImporterWillBeginImportingAssetNotification");
const QString VTLAssetImporterWillBeginImportingAssetNotificationAssetCollectionKey = QStringLiteral("assetCollection");
const QString VTLAssetImporterWillBeginImportingAssetNotificationAssetURLKey = QStringLiteral("assetURL");
const QString VTLAssetImporterWillBeginImportingAssetNotificationDocumentKey = QStringLiteral("document");
const QString VTLAssetImporterDidFinishImportingAssetNotification = QStringLiteral("vtlAssetImporterDidFinishImportingAssetNotification");
const QString VTLAssetImporterDidFinishImportingAssetNotificationAssetCollectionKey = QStringLiteral("assetCollection");
const QString VTLAssetImporterDidFinishImportingAssetNotificationAssetURLKey = QStringLiteral("assetURL");
const QString VTLAssetImporterDidFinishImportingAssetNotificationDocumentKey = QStringLiteral("document");
const QString VTLContentElementDidAssignAssetNotification = QStringLiteral("vtlContentElementDidAssignAssetNotification");
const QString VTLContentElementDidAssignAssetNotificationAssetKey = QStringLiteral("asset");
const QString VTLContentElementDidUnassignAssetNotification = QStringLiteral("vtlContentElementDidUnassignAssetNotification");
const QString VTLContentElementDidUnassignAssetNotificationAssetKey = QStringLiteral("asset");
const QString VTLTemplateManagerDidRegisterTemplatePackNotification = QStringLiteral("vtlTemplateManagerDidRegisterTemplatePackNotification");
const QString VTLTemplateManagerWillUnregisterTemplatePackNotification = QStringLiteral("vtlTemplateManagerWillUnregisterTemplatePackNotification");
const QString VTLTemplatePackDidAddTemplateNotification = QStringLiteral("vtlTemplatePackDidAddTemplatePackNotification");
const QString VTLTemplatePackDidAddTemplateNotificationTemplatePackKey = QStringLiteral("templatePack");
const QString VTLTemplatePackDidRemoveTemplateNotification = QStringLiteral("vtlTemplatePackDidRemoveTemplatePackNotification");
const QString VTLTemplatePackDidRemoveTemplateNotificationTemplatePackKey = QStringLiteral("templatePack");
const QString VTLTemplatePackDidLoadTemplatePackBundleNotification = QStringLiteral("vtlTemplatePackDidLoadTemplatePackBundleNotification");
const QString VTLDocumentExportStartedNotification = QStringLiteral("vtlDocumentExportStartedNotification");
const QString VTLDocumentExportFinishedNotification = QStringLiteral("vtlDocumentExportFinishedNotification");
const QString VTLInspectorManagerWillUnbindModelNotification = QStringLiteral("vtlInspectorManagerWillUnbindModelNotification");
const QString VTLInspectorManagerWillUnbindModelNotificationDocumentKey = QStringLiteral("document");
const QString VTLInspectorTabWillConstructNewViewNotification = QStringLiteral("vtlInspectorTabWillConstructNewViewNotification");
const QString VTLSourceListHierarchyItemDidAddRepresentedIdentifierNotification = QStringLiteral("vtlSourceListHierarchyItemDidAddRepresentedIdentifierNotification");
const QString VTLSourceListHierarchyItemDidAddRepresentedIdentifierNotificationHierarchyItemKey = QStringLiteral("hierarchyItem");
const QString VTLSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification = QStringLiteral("vtlSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification");
const QString VTLSourceListHierarchyItemDidRemoveRepresentedIdentifierNotificationHierarchyItemKey = QStringLiteral("hierarchyItem");
const QString VTLTextFieldEditingDidFinishAfterStylesPanelBeingKeyWindowNotification = QStringLiteral("vtlTextFieldEditingDidFinishAfterStylesPanelBeingKeyWindowNotification");
const QString VTLSinglePageSelectionDidChangeNotification = QStringLiteral("vtlSinglePageSelectionDidChangeNotification");
const QString VTLMultiPageSelectionDidChangeNotification = QStringLiteral("vtlMultiPageSelectionDidChangeNotification");

namespace {

// Builds a user info, setting an entry only for a given value.
class UserInfo
{
public:
    // Returns the builder itself so calls can be chained. The order of the chain does not matter
    // for different keys, since QVariantMap sorts by key; setting one key twice keeps the later
    // value.
    UserInfo& object(const QString& key, const QVariant& value)
    {
        // An invalid QVariant, as made by its default constructor, is also what a lookup of an
        // absent key yields. Leaving it out thus reads the same through value(), while contains()
        // tells a receiver that nothing was given.
        if (value.isValid() && !value.isNull())
            m_map.insert(key, value);
        return *this;
    }
    UserInfo& string(const QString& key, const QString& value)
    {
        // Tests for null, not for empty: QString() is dropped, while a non-null empty string such
        // as QString("") is stored. Changing this to isEmpty() would hide deliberately empty
        // strings from receivers.
        if (!value.isNull())
            m_map.insert(key, value);
        return *this;
    }
    UserInfo& url(const QString& key, const QUrl& value)
    {
        // Unlike string(), this goes by emptiness, so a default-constructed QUrl gives no entry.
        // Validity is not checked: a URL that has content but fails isValid() can still reach
        // receivers.
        if (!value.isEmpty())
            m_map.insert(key, value);
        return *this;
    }
    UserInfo& image(const QString& key, const QImage& value)
    {
        // A null QImage has no pixel data, so receivers that find the entry have an image with a
        // size to work with. One that was not given shows up as a missing key.
        if (!value.isNull())
            m_map.insert(key, value);
        return *this;
    }
    UserInfo& flag(const QString& key, bool value)
    {
        // Stored even when false, so a receiver finds an explicit false and need not treat a
        // missing key as one.
        m_map.insert(key, value);
        return *this;
    }
    // Zero is stored like any other number, so 0 is a real value here and not a sign of "not
    // given".
    UserInfo& count(const QString& key, uint64_t value)
    {
        // The explicit type matters: on some platforms uint64_t is unsigned long, for which
        // QVariant has no exact constructor and the conversion would be ambiguous. Fixing it to
        // qulonglong also gives receivers the same stored type on every platform.
        m_map.insert(key, QVariant::fromValue<qulonglong>(value));
        return *this;
    }
    // Returns a reference into the builder. In the calls below the builder is a temporary that
    // lives until the end of the full expression, so the map is valid throughout post(). Keeping
    // the reference beyond that statement would leave it dangling.
    const QVariantMap& map() const { return m_map; }

private:
    // Starts empty with each builder, so no entries carry over from one notification to the next.
    QVariantMap m_map;
};

// The single route to the center for every function below. The sender is passed on as an untyped
// address and is not dereferenced here. With multiple inheritance, pointers to different bases of
// one object can hold different addresses, so callers should convert from the same static type
// wherever the address is to be compared. Without an info argument the map is empty.
void post(VTLNotificationCenter* center, const QString& name, const void* object, const QVariantMap& info = {})
{
    // A null center makes the call do nothing, and the caller gets no sign of it. This lets an
    // owner without a center call the posting functions without a test of its own. The user info
    // has already been built by then, as arguments are evaluated before the call.
    if (center)
        center->post(name, object, info);
}

// Turns the reference into the pointer that post() expects, so functions without a center
// parameter share the same path as the others.
VTLNotificationCenter* defaultCenter()
{
    return &VTLNotificationCenter::defaultCenter();
}

} // namespace

// Container, document and web view are neighbouring parameters of the same type, so the compiler
// cannot notice a swap. Their order here also differs from the order in which the entries are set
// below; match them by key, not by position.
void VTLPostPageElementsDidChangeNotification(const void* object, const QVariant& container, const QVariant& document,
                                              const QVariant& webView, bool isLive)
{
    // With a valid document, no web view, no container and isLive false, the map holds just two
    // entries: "document" and "isLive" = false.
    post(defaultCenter(), VTLPageElementsDidChangeNotification, object,
         UserInfo()
             .object(VTLPageElementsDidChangeNotificationDocumentKey, document)
             .object(VTLPageElementsDidChangeNotificationWebViewKey, webView)
             .object(VTLPageElementsDidChangeNotificationContainerKey, container)
             .flag(VTLPageElementsDidChangeNotificationIsInLiveChangeKey, isLive)
             .map());
}

// The elements manager and the owner are separate entries from the sender, which travels only as
// the object argument. Document comes last in the parameter list, and all three variants would
// convert silently if exchanged.
void VTLPostDidAddContentElementNotification(const void* object, const QVariant& elementsManager, const QVariant& owner,
                                             const QVariant& document)
{
    post(defaultCenter(), VTLDidAddContentElementNotification, object,
         UserInfo()
             .object(VTLDidAddContentElementNotificationDocumentKey, document)
             .object(VTLDidAddContentElementNotificationOwnerKey, owner)
             .object(VTLDidAddContentElementNotificationElementsManagerKey, elementsManager)
             .map());
}

// Uses the same three key texts as the notification for an added element, so one handler can read
// either map; only the notification name says which of the two happened.
void VTLPostDidRemoveContentElementNotification(const void* object, const QVariant& elementsManager,
                                                const QVariant& owner, const QVariant& document)
{
    post(defaultCenter(), VTLDidRemoveContentElementNotification, object,
         UserInfo()
             .object(VTLDidRemoveContentElementNotificationDocumentKey, document)
             .object(VTLDidRemoveContentElementNotificationOwnerKey, owner)
             .object(VTLDidRemoveContentElementNotificationElementsManagerKey, elementsManager)
             .map());
}

// The count is stored for every call but the image only if it is not null. For a null image and a
// count of 3 the map is just "collationCount" = 3, so receivers must check for "image" before
// using it.
void VTLPostThumbnailWasRenderedNotification(const void* object, uint64_t collationCount, const QImage& image)
{
    post(defaultCenter(), VTLThumbnailWasRenderedNotification, object,
         UserInfo()
             .image(VTLThumbnailWasRenderedNotificationImageKey, image)
             .count(VTLThumbnailWasRenderedNotificationCollationCountKey, collationCount)
             .map());
}

// Only announces the save and writes nothing itself, so the file has to be on disk before the call
// for the name to hold true. A null path leaves out "path" but does not stop the notification.
void VTLPostThumbnailWasSavedToDiskNotification(const void* object, const QString& path, uint64_t collationCount,
                                                const QImage& image)
{
    post(defaultCenter(), VTLThumbnailWasSavedToDiskNotification, object,
         UserInfo()
             .string(VTLThumbnailWasSavedToDiskNotificationPathKey, path)
             .image(VTLThumbnailWasSavedToDiskNotificationImageKey, image)
             .count(VTLThumbnailWasSavedToDiskNotificationCollationCountKey, collationCount)
             .map());
}

// The new value comes before the old one here, while the functions for page type and active URL
// take the old value first. Both are QVariants, so a swapped call compiles. No comparison is made:
// equal values are posted too.
void VTLPostModelObjectDidChangeValueForKeyPathNotification(VTLNotificationCenter* center, const void* object,
                                                            const QString& keyPath, const QVariant& newValue,
                                                            const QVariant& oldValue, bool isLiveUpdate,
                                                            bool wasLiveUpdate)
{
    // For a property that had no value and becomes 5 outside a live change, the map holds
    // "keyPath", "newValue" = 5, "isLiveUpdate" = false and "wasLiveUpdate" = false. "oldValue" is
    // absent because an invalid variant is skipped.
    post(center, VTLModelObjectDidChangeValueForKeyPathNotification, object,
         UserInfo()
             .string(VTLModelObjectDidChangeValueForKeyPathNotificationKeyPathKey, keyPath)
             .object(VTLModelObjectDidChangeValueForKeyPathNotificationNewValueKey, newValue)
             .object(VTLModelObjectDidChangeValueForKeyPathNotificationOldValueKey, oldValue)
             .flag(VTLModelObjectDidChangeValueForKeyPathNotificationIsLiveUpdateKey, isLiveUpdate)
             .flag(VTLModelObjectDidChangeValueForKeyPathNotificationWasLiveUpdateKey, wasLiveUpdate)
             .map());
}

// Reports an insertion under the ordinary value-change name. Whether indexes and items have equal
// length is not checked, so the caller must keep them matched, index by index, if receivers are to
// pair them.
void VTLPostModelObjectDidInsertIntoValueForKeyPathNotification(VTLNotificationCenter* center, const void* object,
                                                                const QString& keyPath, const QList<int>& indexes,
                                                                const QVariantList& items)
{
    // For indexes {2, 3} and items {a, b}, "indexes" holds the list 2, 3 and "newValue" the two
    // items as a QVariantList, not a single value. Empty lists still form valid variants and are
    // stored. "oldValue" is never set here, and both live flags are a fixed false, so receivers
    // can read them as for a plain change.
    post(center, VTLModelObjectDidChangeValueForKeyPathNotification, object,
         UserInfo()
             .string(VTLModelObjectDidChangeValueForKeyPathNotificationKeyPathKey, keyPath)
             .string(VTLModelObjectDidChangeValueForKeyPathNotificationKindKey, QStringLiteral("insertion"))
             .object(VTLModelObjectDidChangeValueForKeyPathNotificationIndexesKey, QVariant::fromValue(indexes))
             .object(VTLModelObjectDidChangeValueForKeyPathNotificationNewValueKey, items)
             .flag(VTLModelObjectDidChangeValueForKeyPathNotificationIsLiveUpdateKey, false)
             .flag(VTLModelObjectDidChangeValueForKeyPathNotificationWasLiveUpdateKey, false)
             .map());
}

// Carries no user info, so the sender is all a receiver has to identify the document by.
void VTLPostDocumentDidSaveNotification(VTLNotificationCenter* center, const void* object)
{
    post(center, VTLDocumentDidSaveNotification, object);
}

// Both page types go out as plain numbers and are always present, even if they are equal. A change
// from 0 to 2 gives "oldPageType" = 0 and "newPageType" = 2; any test for a real change belongs in
// the caller.
void VTLPostDocumentDidChangePageTypeNotification(VTLNotificationCenter* center, const void* object,
                                                  uint64_t oldPageType, uint64_t newPageType)
{
    post(center, VTLDocumentDidChangePageTypeNotification, object,
         UserInfo()
             .count(VTLDocumentDidChangePageTypeNotificationOldPageTypeKey, oldPageType)
             .count(VTLDocumentDidChangePageTypeNotificationNewPageTypeKey, newPageType)
             .map());
}

// Either URL may be absent from the map. Going from no URL to a first one yields only
// "newActiveURL"; clearing the URL yields only "previousActiveURL". Receivers should read a
// missing key as an empty URL.
void VTLPostDocumentDidChangeActiveURLNotification(VTLNotificationCenter* center, const void* object,
                                                   const QUrl& previousURL, const QUrl& newURL)
{
    post(center, VTLDocumentDidChangeActiveURLNotification, object,
         UserInfo()
             .url(VTLDocumentDidChangeActiveURLNotificationPreviousActiveURLKey, previousURL)
             .url(VTLDocumentDidChangeActiveURLNotificationNewActiveURLKey, newURL)
             .map());
}

// Has to be posted before the document is torn down, since the sender is a bare pointer that does
// nothing to keep the object alive for receivers.
void VTLPostDocumentWillCloseNotification(VTLNotificationCenter* center, const void* object)
{
    post(center, VTLDocumentWillCloseNotification, object);
}

void VTLPostWebViewDidFinishLoadNotification(VTLNotificationCenter* center, const void* object)
{
    post(center, VTLWebViewDidFinishLoadNotification, object);
}

// The collection is passed separately from the sender, so a receiver that needs it should take it
// from the user info and not assume that the sender is the collection.
void VTLPostAssetCollectionDidAddAssetNotification(VTLNotificationCenter* center, const void* object,
                                                   const QVariant& assetCollection, const QVariant& document)
{
    post(center, VTLAssetCollectionDidAddAssetNotification, object,
         UserInfo()
             .object(VTLAssetCollectionDidAddAssetNotificationAssetCollectionKey, assetCollection)
             .object(VTLAssetCollectionDidAddAssetNotificationDocumentKey, document)
             .map());
}

// Mirrors the notification for an added asset with equal key texts. The removed asset has no entry
// of its own in the map.
void VTLPostAssetCollectionDidRemoveAssetNotification(VTLNotificationCenter* center, const void* object,
                                                      const QVariant& assetCollection, const QVariant& document)
{
    post(center, VTLAssetCollectionDidRemoveAssetNotification, object,
         UserInfo()
             .object(VTLAssetCollectionDidRemoveAssetNotificationAssetCollectionKey, assetCollection)
             .object(VTLAssetCollectionDidRemoveAssetNotificationDocumentKey, document)
             .map());
}

// A null group name leaves out "assetGroupName", while an empty but non-null one is kept.
void VTLPostAssetCollectionWillBeginImportingAssetGroup(VTLNotificationCenter* center, const void* object,
                                                        const QString& groupName, const QVariant& document)
{
    post(center, VTLAssetCollectionWillBeginImportingAssetGroupNotification, object,
         UserInfo()
             .string(VTLAssetCollectionWillBeginImportingAssetGroupNotificationGroupNameKey, groupName)
             .object(VTLAssetCollectionWillBeginImportingAssetGroupNotificationDocumentKey, document)
             .map());
}

// Repeats the group name and document under the same key texts as the notification that begins the
// import, which lets a receiver match the two. Nothing here enforces the pairing; the caller has
// to post both with the same values.
void VTLPostAssetCollectionDidFinishImportingAssetGroup(VTLNotificationCenter* center, const void* object,
                                                        const QString& groupName, const QVariant& groupRepresentation,
                                                        const QVariant& document)
{
    // The representation is an extra entry that the beginning notification does not have. If it is
    // invalid or null the import is still reported as finished, only without
    // "assetGroupRepresentation".
    post(center, VTLAssetCollectionDidFinishImportingAssetGroupNotification, object,
         UserInfo()
             .string(VTLAssetCollectionDidFinishImportingAssetGroupNotificationGroupNameKey, groupName)
             .object(VTLAssetCollectionDidFinishImportingAssetGroupNotificationDocumentKey, document)
             .object(VTLAssetCollectionDidFinishImportingAssetGroupNotificationGroupRepresentationKey,
                     groupRepresentation)
             .map());
}

void VTLPostAssetCollectionDidUpdateLastImportedIdentifiersNotification(VTLNotificationCenter* center,
                                                                        const void* object)
{
    post(center, VTLAssetCollectionDidUpdateLastImportedIdentifiersNotification, object);
}

// Announces a single asset, as opposed to a whole group. An empty URL is left out, so a receiver
// that follows progress by "assetURL" must cope with its absence.
void VTLPostAssetImporterWillBeginImportingAssetNotification(VTLNotificationCenter* center, const void* object,
                                                             const QVariant& assetCollection, const QUrl& assetURL,
                                                             const QVariant& document)
{
    post(center, VTLAssetImporterWillBeginImportingAssetNotification, object,
         UserInfo()
             .object(VTLAssetImporterWillBeginImportingAssetNotificationAssetCollectionKey, assetCollection)
             .url(VTLAssetImporterWillBeginImportingAssetNotificationAssetURLKey, assetURL)
             .object(VTLAssetImporterWillBeginImportingAssetNotificationDocumentKey, document)
             .map());
}

// The map has the same shape as the one for the beginning of the import, so collection and URL can
// serve to match the two. It has no entry for success or failure.
void VTLPostAssetImporterDidFinishImportingAssetNotification(VTLNotificationCenter* center, const void* object,
                                                             const QVariant& assetCollection, const QUrl& assetURL,
                                                             const QVariant& document)
{
    post(center, VTLAssetImporterDidFinishImportingAssetNotification, object,
         UserInfo()
             .object(VTLAssetImporterDidFinishImportingAssetNotificationAssetCollectionKey, assetCollection)
             .url(VTLAssetImporterDidFinishImportingAssetNotificationAssetURLKey, assetURL)
             .object(VTLAssetImporterDidFinishImportingAssetNotificationDocumentKey, document)
             .map());
}

// The sender stands for the content element and the asset goes in the map. For an invalid or null
// asset the map is empty, but the notification is still posted.
void VTLPostContentElementDidAssignAssetNotification(VTLNotificationCenter* center, const void* object,
                                                     const QVariant& asset)
{
    post(center, VTLContentElementDidAssignAssetNotification, object,
         UserInfo().object(VTLContentElementDidAssignAssetNotificationAssetKey, asset).map());
}

void VTLPostContentElementDidUnassignAssetNotification(VTLNotificationCenter* center, const void* object,
                                                       const QVariant& asset)
{
    post(center, VTLContentElementDidUnassignAssetNotification, object,
         UserInfo().object(VTLContentElementDidUnassignAssetNotificationAssetKey, asset).map());
}

// Here the template pack itself is the sender, not a manager, and there is no user info. An
// observer that filters by sender must therefore register for the pack.
void VTLPostTemplateManagerDidRegisterTemplatePackNotification(VTLNotificationCenter* center, const void* templatePack)
{
    post(center, VTLTemplateManagerDidRegisterTemplatePackNotification, templatePack);
}

void VTLPostTemplateManagerWillUnregisterTemplatePackNotification(VTLNotificationCenter* center,
                                                                  const void* templatePack)
{
    post(center, VTLTemplateManagerWillUnregisterTemplatePackNotification, templatePack);
}

// In contrast to the two functions before it, the pack travels in the user info as a QVariant and
// the sender is a separate argument. The key alone gives a receiver the pack.
void VTLPostTemplatePackDidAddTemplateNotification(VTLNotificationCenter* center, const void* object,
                                                   const QVariant& templatePack)
{
    post(center, VTLTemplatePackDidAddTemplateNotification, object,
         UserInfo().object(VTLTemplatePackDidAddTemplateNotificationTemplatePackKey, templatePack).map());
}

void VTLPostTemplatePackDidRemoveTemplateNotification(VTLNotificationCenter* center, const void* object,
                                                      const QVariant& templatePack)
{
    post(center, VTLTemplatePackDidRemoveTemplateNotification, object,
         UserInfo().object(VTLTemplatePackDidRemoveTemplateNotificationTemplatePackKey, templatePack).map());
}

void VTLPostTemplatePackDidLoadTemplatePackBundleNotification(VTLNotificationCenter* center, const void* object)
{
    post(center, VTLTemplatePackDidLoadTemplatePackBundleNotification, object);
}

// Start and end of an export are told apart by name alone; neither carries user info, so receivers
// can relate them only through the sender.
void VTLPostDocumentExportStartedNotification(VTLNotificationCenter* center, const void* object)
{
    post(center, VTLDocumentExportStartedNotification, object);
}

void VTLPostDocumentExportFinishedNotification(VTLNotificationCenter* center, const void* object)
{
    post(center, VTLDocumentExportFinishedNotification, object);
}

// Posted ahead of the unbinding, so that receivers can still act on the model while it is bound.
// The caller must keep that order.
void VTLPostInspectorManagerWillUnbindModelNotification(VTLNotificationCenter* center, const void* object,
                                                        const QVariant& document)
{
    post(center, VTLInspectorManagerWillUnbindModelNotification, object,
         UserInfo().object(VTLInspectorManagerWillUnbindModelNotificationDocumentKey, document).map());
}

// The one function here without a sender: it passes a null object and an empty map. Receivers must
// not dereference the sender and learn nothing beyond the fact that it happened.
void VTLPostInspectorTabWillConstructNewViewNotification(VTLNotificationCenter* center)
{
    post(center, VTLInspectorTabWillConstructNewViewNotification, nullptr);
}

void VTLPostSourceListHierarchyItemDidAddRepresentedIdentifierNotification(VTLNotificationCenter* center,
                                                                           const void* object,
                                                                           const QVariant& hierarchyItem)
{
    // The map has an entry for the hierarchy item only. The identifier that was added is not
    // passed along, so a receiver has to obtain it from the item or the sender.
    post(center, VTLSourceListHierarchyItemDidAddRepresentedIdentifierNotification, object,
         UserInfo()
             .object(VTLSourceListHierarchyItemDidAddRepresentedIdentifierNotificationHierarchyItemKey, hierarchyItem)
             .map());
}

void VTLPostSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification(VTLNotificationCenter* center,
                                                                              const void* object,
                                                                              const QVariant& hierarchyItem)
{
    post(center, VTLSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification, object,
         UserInfo()
             .object(VTLSourceListHierarchyItemDidRemoveRepresentedIdentifierNotificationHierarchyItemKey,
                     hierarchyItem)
             .map());
}

void VTLPostTextFieldEditingDidFinishAfterStylesPanelBeingKeyWindowNotification(VTLNotificationCenter* center,
                                                                                const void* object)
{
    post(center, VTLTextFieldEditingDidFinishAfterStylesPanelBeingKeyWindowNotification, object);
}
