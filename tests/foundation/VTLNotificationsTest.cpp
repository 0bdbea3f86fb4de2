/*
 * Posts notifications through their posting functions and checks which centre receives them, which
 * sender they name and which keys their user info holds. A recorder subscribed to one name on one
 * centre keeps the last notification and a count. The main test runs a table of posting functions
 * twice per entry, with all arguments and with the optional ones missing. Two smaller tests then
 * pin down values, literal names and pasteboard types.
 */
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Counts the notifications of one name on one centre. The callback holds a pointer to this object,
// so a recorder must stay where it was built while it is subscribed and must not be copied or
// moved.
struct Recorder
{
    // Empty until the first notification arrives, so check count before reading through it.
    std::optional<VTLNotification> last;
    int count = 0;
    // Declared last on purpose: the subscription starts after last and count are initialised, and
    // the token is destroyed before them, so the callback's targets outlive it.
    VTLObserverToken token;
    Recorder(VTLNotificationCenter& center, const QString& name)
        : token(center.addObserver(name, nullptr, [this](const VTLNotification& n) {
              // A copy is stored because the callback only gets a reference to the notification.
              last = n;
              ++count;
          }))
    {
    }
};

QStringList sortedKeys(const QVariantMap& map)
{
    // The comparison with the expected lists depends on order, so the lists in the tables must be
    // written in ascending, case-sensitive order, such as assetCollection before assetURL.
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

} // namespace

TEST(VTLNotifications, EveryPostingFunctionPostsItsKeys)
{
    // A centre separate from the default one, so that a post to the wrong centre is noticed.
    VTLNotificationCenter own;
    VTLNotificationCenter& dflt = VTLNotificationCenter::defaultCenter();
    // Only the address matters: it serves as the sender's identity and is compared, not read
    // through.
    const int sender = 0;
    const void* obj = &sender;
    // One value stands in for all the variant arguments, since this test compares only the keys.
    // The values themselves are looked at in the next test.
    const QVariant v = QStringLiteral("value");
    const QUrl url(QStringLiteral("file:///x"));
    // Given real dimensions because a null QImage counts as a missing argument, as the postNone
    // calls for the thumbnails show.
    const QImage img(2, 2, QImage::Format_ARGB32);

    struct Case
    {
        QString name;
        std::function<void()> postAll;    // every argument given
        std::function<void()> postNone;   // every optional argument missing
        // Keys expected after postAll, in sorted order. It is empty for notifications that carry
        // no user info.
        QStringList allKeys;
        // Keys that stay even when the optional arguments are missing. They belong to plain
        // numbers and flags, where 0 or false is a real value: a collation count of 0 is still
        // sent, while an invalid variant, an empty URL or a null string leaves its key out.
        QStringList alwaysKeys;
        // True for functions that take no centre argument and post to the default centre; the
        // others are given the address of own.
        bool onDefault;
    };
    // The first five entries post to the default centre, the remaining ones to own. The lambdas
    // capture the locals above by reference, so the table must not outlive this test. Where a
    // function has no optional arguments, postAll and postNone make the same call and both key
    // lists are equal. A new posting function needs an entry here with both lists sorted.
    const Case cases[] = {
        {VTLPageElementsDidChangeNotification, [&] { VTLPostPageElementsDidChangeNotification(obj, v, v, v, true); },
         [&] { VTLPostPageElementsDidChangeNotification(obj, {}, {}, {}, false); },
         {"container", "document", "isLive", "webview"}, {"isLive"}, true},
        {VTLDidAddContentElementNotification, [&] { VTLPostDidAddContentElementNotification(obj, v, v, v); },
         [&] { VTLPostDidAddContentElementNotification(obj, {}, {}, {}); }, {"document", "elementsManager", "owner"}, {}, true},
        {VTLDidRemoveContentElementNotification, [&] { VTLPostDidRemoveContentElementNotification(obj, v, v, v); },
         [&] { VTLPostDidRemoveContentElementNotification(obj, {}, {}, {}); }, {"document", "elementsManager", "owner"}, {}, true},
        {VTLThumbnailWasRenderedNotification, [&] { VTLPostThumbnailWasRenderedNotification(obj, 3, img); },
         [&] { VTLPostThumbnailWasRenderedNotification(obj, 0, QImage()); }, {"collationCount", "image"}, {"collationCount"}, true},
        {VTLThumbnailWasSavedToDiskNotification, [&] { VTLPostThumbnailWasSavedToDiskNotification(obj, "p", 3, img); },
         [&] { VTLPostThumbnailWasSavedToDiskNotification(obj, QString(), 0, QImage()); },
         {"collationCount", "image", "path"}, {"collationCount"}, true},
        {VTLModelObjectDidChangeValueForKeyPathNotification,
         [&] { VTLPostModelObjectDidChangeValueForKeyPathNotification(&own, obj, "k", v, v, true, false); },
         [&] { VTLPostModelObjectDidChangeValueForKeyPathNotification(&own, obj, QString(), {}, {}, false, false); },
         {"isLiveUpdate", "keyPath", "newValue", "oldValue", "wasLiveUpdate"}, {"isLiveUpdate", "wasLiveUpdate"}, false},
        {VTLDocumentDidSaveNotification, [&] { VTLPostDocumentDidSaveNotification(&own, obj); },
         [&] { VTLPostDocumentDidSaveNotification(&own, obj); }, {}, {}, false},
        {VTLDocumentDidChangePageTypeNotification, [&] { VTLPostDocumentDidChangePageTypeNotification(&own, obj, 1, 2); },
         [&] { VTLPostDocumentDidChangePageTypeNotification(&own, obj, 0, 0); }, {"newPageType", "oldPageType"},
         {"newPageType", "oldPageType"}, false},
        {VTLDocumentDidChangeActiveURLNotification, [&] { VTLPostDocumentDidChangeActiveURLNotification(&own, obj, url, url); },
         [&] { VTLPostDocumentDidChangeActiveURLNotification(&own, obj, {}, {}); }, {"newActiveURL", "previousActiveURL"}, {}, false},
        {VTLDocumentWillCloseNotification, [&] { VTLPostDocumentWillCloseNotification(&own, obj); },
         [&] { VTLPostDocumentWillCloseNotification(&own, obj); }, {}, {}, false},
        {VTLWebViewDidFinishLoadNotification, [&] { VTLPostWebViewDidFinishLoadNotification(&own, obj); },
         [&] { VTLPostWebViewDidFinishLoadNotification(&own, obj); }, {}, {}, false},
        {VTLAssetCollectionDidAddAssetNotification, [&] { VTLPostAssetCollectionDidAddAssetNotification(&own, obj, v, v); },
         [&] { VTLPostAssetCollectionDidAddAssetNotification(&own, obj, {}, {}); }, {"assetCollection", "document"}, {}, false},
        {VTLAssetCollectionDidRemoveAssetNotification, [&] { VTLPostAssetCollectionDidRemoveAssetNotification(&own, obj, v, v); },
         [&] { VTLPostAssetCollectionDidRemoveAssetNotification(&own, obj, {}, {}); }, {"assetCollection", "document"}, {}, false},
        {VTLAssetCollectionWillBeginImportingAssetGroupNotification,
         [&] { VTLPostAssetCollectionWillBeginImportingAssetGroup(&own, obj, "g", v); },
         [&] { VTLPostAssetCollectionWillBeginImportingAssetGroup(&own, obj, QString(), {}); }, {"assetGroupName", "document"}, {}, false},
        {VTLAssetCollectionDidFinishImportingAssetGroupNotification,
         [&] { VTLPostAssetCollectionDidFinishImportingAssetGroup(&own, obj, "g", v, v); },
         [&] { VTLPostAssetCollectionDidFinishImportingAssetGroup(&own, obj, QString(), {}, {}); },
         {"assetGroupName", "assetGroupRepresentation", "document"}, {}, false},
        {VTLAssetCollectionDidUpdateLastImportedIdentifiersNotification,
         [&] { VTLPostAssetCollectionDidUpdateLastImportedIdentifiersNotification(&own, obj); },
         [&] { VTLPostAssetCollectionDidUpdateLastImportedIdentifiersNotification(&own, obj); }, {}, {}, false},
        {VTLAssetImporterWillBeginImportingAssetNotification,
         [&] { VTLPostAssetImporterWillBeginImportingAssetNotification(&own, obj, v, url, v); },
         [&] { VTLPostAssetImporterWillBeginImportingAssetNotification(&own, obj, {}, {}, {}); },
         {"assetCollection", "assetURL", "document"}, {}, false},
        {VTLAssetImporterDidFinishImportingAssetNotification,
         [&] { VTLPostAssetImporterDidFinishImportingAssetNotification(&own, obj, v, url, v); },
         [&] { VTLPostAssetImporterDidFinishImportingAssetNotification(&own, obj, {}, {}, {}); },
         {"assetCollection", "assetURL", "document"}, {}, false},
        {VTLContentElementDidAssignAssetNotification, [&] { VTLPostContentElementDidAssignAssetNotification(&own, obj, v); },
         [&] { VTLPostContentElementDidAssignAssetNotification(&own, obj, {}); }, {"asset"}, {}, false},
        {VTLContentElementDidUnassignAssetNotification, [&] { VTLPostContentElementDidUnassignAssetNotification(&own, obj, v); },
         [&] { VTLPostContentElementDidUnassignAssetNotification(&own, obj, {}); }, {"asset"}, {}, false},
        {VTLTemplateManagerDidRegisterTemplatePackNotification,
         [&] { VTLPostTemplateManagerDidRegisterTemplatePackNotification(&own, obj); },
         [&] { VTLPostTemplateManagerDidRegisterTemplatePackNotification(&own, obj); }, {}, {}, false},
        {VTLTemplateManagerWillUnregisterTemplatePackNotification,
         [&] { VTLPostTemplateManagerWillUnregisterTemplatePackNotification(&own, obj); },
         [&] { VTLPostTemplateManagerWillUnregisterTemplatePackNotification(&own, obj); }, {}, {}, false},
        {VTLTemplatePackDidAddTemplateNotification, [&] { VTLPostTemplatePackDidAddTemplateNotification(&own, obj, v); },
         [&] { VTLPostTemplatePackDidAddTemplateNotification(&own, obj, {}); }, {"templatePack"}, {}, false},
        {VTLTemplatePackDidRemoveTemplateNotification, [&] { VTLPostTemplatePackDidRemoveTemplateNotification(&own, obj, v); },
         [&] { VTLPostTemplatePackDidRemoveTemplateNotification(&own, obj, {}); }, {"templatePack"}, {}, false},
        {VTLTemplatePackDidLoadTemplatePackBundleNotification,
         [&] { VTLPostTemplatePackDidLoadTemplatePackBundleNotification(&own, obj); },
         [&] { VTLPostTemplatePackDidLoadTemplatePackBundleNotification(&own, obj); }, {}, {}, false},
        {VTLDocumentExportStartedNotification, [&] { VTLPostDocumentExportStartedNotification(&own, obj); },
         [&] { VTLPostDocumentExportStartedNotification(&own, obj); }, {}, {}, false},
        {VTLDocumentExportFinishedNotification, [&] { VTLPostDocumentExportFinishedNotification(&own, obj); },
         [&] { VTLPostDocumentExportFinishedNotification(&own, obj); }, {}, {}, false},
        {VTLInspectorManagerWillUnbindModelNotification, [&] { VTLPostInspectorManagerWillUnbindModelNotification(&own, obj, v); },
         [&] { VTLPostInspectorManagerWillUnbindModelNotification(&own, obj, {}); }, {"document"}, {}, false},
        {VTLSourceListHierarchyItemDidAddRepresentedIdentifierNotification,
         [&] { VTLPostSourceListHierarchyItemDidAddRepresentedIdentifierNotification(&own, obj, v); },
         [&] { VTLPostSourceListHierarchyItemDidAddRepresentedIdentifierNotification(&own, obj, {}); }, {"hierarchyItem"}, {}, false},
        {VTLSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification,
         [&] { VTLPostSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification(&own, obj, v); },
         [&] { VTLPostSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification(&own, obj, {}); }, {"hierarchyItem"}, {}, false},
        {VTLTextFieldEditingDidFinishAfterStylesPanelBeingKeyWindowNotification,
         [&] { VTLPostTextFieldEditingDidFinishAfterStylesPanelBeingKeyWindowNotification(&own, obj); },
         [&] { VTLPostTextFieldEditingDidFinishAfterStylesPanelBeingKeyWindowNotification(&own, obj); }, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Both centres are observed under the same name before anything is posted, so one post
        // proves where it arrived and also where it did not.
        Recorder onDefault(dflt, c.name);
        Recorder onOwn(own, c.name);
        c.postAll();
        // Picks the recorder that should hear the post; the other one has to stay at zero.
        Recorder& expected = c.onDefault ? onDefault : onOwn;
        Recorder& other = c.onDefault ? onOwn : onDefault;
        // An assertion that stops the test here, because the lines below read through last, which
        // is empty if nothing arrived.
        ASSERT_EQ(expected.count, 1);
        EXPECT_EQ(other.count, 0);
        EXPECT_EQ(expected.last->object, obj);
        EXPECT_EQ(sortedKeys(expected.last->userInfo), c.allKeys);
        c.postNone();
        // The same recorder is still subscribed, so its count goes from 1 to 2 and last now holds
        // the second post.
        ASSERT_EQ(expected.count, 2);
        EXPECT_EQ(sortedKeys(expected.last->userInfo), c.alwaysKeys);
    }
}

TEST(VTLNotifications, ValuesAndSpecialNames)
{
    VTLNotificationCenter center;
    // Subscribes with the literal text and not with the constant, so a change to the constant's
    // value would make this test fail.
    Recorder change(center, QStringLiteral("vtlModelObjectDidChangeValueForKeyPathNotification"));
    // The 5 is the new value and the invalid variant the old one. The two flags differ, so
    // swapping them would be noticed.
    VTLPostModelObjectDidChangeValueForKeyPathNotification(&center, nullptr, QStringLiteral("title"), 5, QVariant(), true,
                                                           false);
    ASSERT_EQ(change.count, 1);
    EXPECT_EQ(change.last->userInfo.value(QStringLiteral("newValue")).toInt(), 5);
    // An invalid variant leaves the key out altogether; it is not stored as an empty value.
    EXPECT_FALSE(change.last->userInfo.contains(QStringLiteral("oldValue")));
    EXPECT_EQ(change.last->userInfo.value(QStringLiteral("isLiveUpdate")).toBool(), true);
    // A missing key would also read as false here. That the key is present at all is covered by
    // the table test above, which lists wasLiveUpdate among the keys that stay.
    EXPECT_EQ(change.last->userInfo.value(QStringLiteral("wasLiveUpdate")).toBool(), false);

    // The text of this name ends in Key, unlike the constant behind it. Code that subscribes by
    // text must use exactly this spelling.
    Recorder active(center, QStringLiteral("vtlDocumentDidChangeActiveURLKey"));
    VTLPostDocumentDidChangeActiveURLNotification(&center, nullptr, QUrl(), QUrl(QStringLiteral("file:///new")));
    EXPECT_EQ(active.count, 1);
    // The text says TemplatePack where the constant's name says Template, and the same goes for
    // the removal below. Making them match would cut off observers that use the text.
    EXPECT_EQ(VTLTemplatePackDidAddTemplateNotification, QStringLiteral("vtlTemplatePackDidAddTemplatePackNotification"));
    EXPECT_EQ(VTLTemplatePackDidRemoveTemplateNotification,
              QStringLiteral("vtlTemplatePackDidRemoveTemplatePackNotification"));

    Recorder tab(center, VTLInspectorTabWillConstructNewViewNotification);
    // The function takes a centre but no sender, which is why the object is expected to be null
    // below.
    VTLPostInspectorTabWillConstructNewViewNotification(&center);
    VTLPostInspectorTabWillConstructNewViewNotification(nullptr);  // no centre: nothing happens
    // Still 1 after two calls, so the call with a null centre did not reach this centre.
    EXPECT_EQ(tab.count, 1);
    EXPECT_EQ(tab.last->object, nullptr);
}

TEST(VTLPasteboardTypes, NamesAndClosingList)
{
    // Both constants hold the same text, so removing the magazine items type on closing covers the
    // generic model object type as well.
    EXPECT_EQ(kVTLPasteboardGenericModelObjectPBoardType, kVTLPasteboardMagazineItemsPBoardType);
    EXPECT_EQ(kVTLPasteboardURLPBoardType, QStringLiteral("public.utf8-plain-text"));
    // QStringList compares element by element, so the order counts along with the content. The URL
    // type is not among the expected entries.
    EXPECT_EQ(VTLPasteboardTypesToRemoveOnDocumentClosing(),
              QStringList({kVTLPasteboardMagazineItemsPBoardType, kVTLPasteboardContentElementsPBoardType,
                           kVTLPasteboardAssetsPBoardType, kVTLPasteboardAssetHierarchyItemsPBoardType,
                           kVTLPasteboardImageBoxPBoardType, kVTLPasteboardFlowLayoutStructureItemsPBoardType}));
}
