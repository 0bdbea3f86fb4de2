// The notification vocabulary of the whole system: every notification name, its user-info keys
// and one posting function per notification that builds the user info from its arguments.
//
// Posting is synchronous (observers run on the caller's thread before the function returns).
// An object argument is put into the user info only when it is given (a valid, non-null
// QVariant, a non-null string or image, a non-empty URL); boolean and count entries are always
// set. The page-elements, content-element add/remove and thumbnail notifications always go to
// the default centre; every other function posts on the centre passed first (nothing for
// nullptr). The `object` argument becomes the notification's sender.
#pragma once

#include "platform/VTLNotificationCenter.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <cstdint>

// These names and keys are objects defined in another source file, and C++ fixes no initialisation
// order between files. Code that runs before main, such as the constructor of a global, may read
// them before they are constructed.
extern const QString VTLPageElementsDidChangeNotification;
// Observers must allow for the document, web view or container entry being absent: each is left
// out when its argument is an invalid QVariant, so test the lookup before using the value.
extern const QString VTLPageElementsDidChangeNotificationDocumentKey;
extern const QString VTLPageElementsDidChangeNotificationWebViewKey;
extern const QString VTLPageElementsDidChangeNotificationContainerKey;
// False is stored as a real entry, so a change that is not live still carries this key.
extern const QString VTLPageElementsDidChangeNotificationIsInLiveChangeKey;
extern const QString VTLDidAddContentElementNotification;
extern const QString VTLDidAddContentElementNotificationDocumentKey;
extern const QString VTLDidAddContentElementNotificationElementsManagerKey;
// Adding and removing have separate key constants for the same three entries. An observer
// registered for both should pick the key set by the notification's name and not rely on the
// strings being equal.
extern const QString VTLDidAddContentElementNotificationOwnerKey;
extern const QString VTLDidRemoveContentElementNotification;
extern const QString VTLDidRemoveContentElementNotificationDocumentKey;
extern const QString VTLDidRemoveContentElementNotificationElementsManagerKey;
extern const QString VTLDidRemoveContentElementNotificationOwnerKey;
// Two functions post this name: one for a changed value and one for an insertion into a list.
// Observers have to look at the kind entry first, because the new value means something different
// in each case.
extern const QString VTLModelObjectDidChangeValueForKeyPathNotification;
extern const QString VTLModelObjectDidChangeValueForKeyPathNotificationKeyPathKey;
// Left out when the new value is an invalid QVariant, which is how clearing a value shows: going
// from 5 to nothing carries only the old value 5, and going from nothing to 5 carries only the new
// one.
extern const QString VTLModelObjectDidChangeValueForKeyPathNotificationNewValueKey;
extern const QString VTLModelObjectDidChangeValueForKeyPathNotificationOldValueKey;
extern const QString VTLModelObjectDidChangeValueForKeyPathNotificationIsLiveUpdateKey;
// Both live flags come from arguments of the value-change function. The insertion function takes
// neither, so its caller has no way to mark an insertion as live.
extern const QString VTLModelObjectDidChangeValueForKeyPathNotificationWasLiveUpdateKey;
// Present on an insertion into a list value: "insertion"; the new value key then holds only the
// items inserted, the indexes key (QList<int>) where they went, and no old value comes.
extern const QString VTLModelObjectDidChangeValueForKeyPathNotificationKindKey;
// Two items appended to a list of three give the indexes 3 and 4 and a new value of two items, not
// five. An observer that took this new value for the whole list would lose the first three.
extern const QString VTLModelObjectDidChangeValueForKeyPathNotificationIndexesKey;
extern const QString VTLThumbnailWasRenderedNotification;
extern const QString VTLThumbnailWasRenderedNotificationImageKey;
// Present even when the image is null and its entry is left out; zero is stored like any other
// count. The value is 64 bits wide, so reading it as an int can lose large counts.
extern const QString VTLThumbnailWasRenderedNotificationCollationCountKey;
extern const QString VTLThumbnailWasSavedToDiskNotification;
// Left out only for a null QString. An empty string that is not null still gets an entry, so
// finding the key does not prove that the path has text.
extern const QString VTLThumbnailWasSavedToDiskNotificationPathKey;
extern const QString VTLThumbnailWasSavedToDiskNotificationImageKey;
extern const QString VTLThumbnailWasSavedToDiskNotificationCollationCountKey;
extern const QString VTLDocumentDidSaveNotification;
extern const QString VTLDocumentDidChangePageTypeNotification;
extern const QString VTLDocumentDidChangePageTypeNotificationOldPageTypeKey;
extern const QString VTLDocumentDidChangePageTypeNotificationNewPageTypeKey;
extern const QString VTLDocumentDidChangeActiveURLNotification;
// Absent when there was no active URL before, as an empty QUrl is not stored; likewise the new
// URL's entry is absent when the active URL is cleared. This tells a first activation from a later
// change.
extern const QString VTLDocumentDidChangeActiveURLNotificationPreviousActiveURLKey;
extern const QString VTLDocumentDidChangeActiveURLNotificationNewActiveURLKey;
// Carries no user info, so observers have only the sender to tell which object is meant.
extern const QString VTLDocumentWillCloseNotification;
extern const QString VTLWebViewDidFinishLoadNotification;
extern const QString VTLAssetCollectionDidAddAssetNotification;
extern const QString VTLAssetCollectionDidAddAssetNotificationAssetCollectionKey;
extern const QString VTLAssetCollectionDidAddAssetNotificationDocumentKey;
extern const QString VTLAssetCollectionDidRemoveAssetNotification;
extern const QString VTLAssetCollectionDidRemoveAssetNotificationAssetCollectionKey;
extern const QString VTLAssetCollectionDidRemoveAssetNotificationDocumentKey;
// The posting functions for this name and for the matching finish drop the Notification suffix, so
// a search for the full constant name does not lead to their declarations.
extern const QString VTLAssetCollectionWillBeginImportingAssetGroupNotification;
extern const QString VTLAssetCollectionWillBeginImportingAssetGroupNotificationGroupNameKey;
extern const QString VTLAssetCollectionWillBeginImportingAssetGroupNotificationDocumentKey;
extern const QString VTLAssetCollectionDidFinishImportingAssetGroupNotification;
extern const QString VTLAssetCollectionDidFinishImportingAssetGroupNotificationGroupNameKey;
extern const QString VTLAssetCollectionDidFinishImportingAssetGroupNotificationDocumentKey;
// Only the finishing notification has this entry, and it is left out when no valid representation
// is passed, so observers must not count on it.
extern const QString VTLAssetCollectionDidFinishImportingAssetGroupNotificationGroupRepresentationKey;
extern const QString VTLAssetCollectionDidUpdateLastImportedIdentifiersNotification;
extern const QString VTLAssetImporterWillBeginImportingAssetNotification;
extern const QString VTLAssetImporterWillBeginImportingAssetNotificationAssetCollectionKey;
// An empty URL is left out, so an observer that matches a beginning to its finish by URL must
// handle imports that carry none.
extern const QString VTLAssetImporterWillBeginImportingAssetNotificationAssetURLKey;
extern const QString VTLAssetImporterWillBeginImportingAssetNotificationDocumentKey;
extern const QString VTLAssetImporterDidFinishImportingAssetNotification;
extern const QString VTLAssetImporterDidFinishImportingAssetNotificationAssetCollectionKey;
extern const QString VTLAssetImporterDidFinishImportingAssetNotificationAssetURLKey;
extern const QString VTLAssetImporterDidFinishImportingAssetNotificationDocumentKey;
extern const QString VTLContentElementDidAssignAssetNotification;
extern const QString VTLContentElementDidAssignAssetNotificationAssetKey;
extern const QString VTLContentElementDidUnassignAssetNotification;
extern const QString VTLContentElementDidUnassignAssetNotificationAssetKey;
// The template pack itself is the sender here, and no user info key exists for it. The
// notifications for adding and removing a template differ: they carry the pack in the user info
// and leave the sender to another object.
extern const QString VTLTemplateManagerDidRegisterTemplatePackNotification;
extern const QString VTLTemplateManagerWillUnregisterTemplatePackNotification;
extern const QString VTLTemplatePackDidAddTemplateNotification;
extern const QString VTLTemplatePackDidAddTemplateNotificationTemplatePackKey;
extern const QString VTLTemplatePackDidRemoveTemplateNotification;
extern const QString VTLTemplatePackDidRemoveTemplateNotificationTemplatePackKey;
extern const QString VTLTemplatePackDidLoadTemplatePackBundleNotification;
extern const QString VTLDocumentExportStartedNotification;
extern const QString VTLDocumentExportFinishedNotification;
extern const QString VTLInspectorManagerWillUnbindModelNotification;
extern const QString VTLInspectorManagerWillUnbindModelNotificationDocumentKey;
// Comes without a sender, so an observer cannot learn from it which object is about to build a
// view.
extern const QString VTLInspectorTabWillConstructNewViewNotification;
extern const QString VTLSourceListHierarchyItemDidAddRepresentedIdentifierNotification;
extern const QString VTLSourceListHierarchyItemDidAddRepresentedIdentifierNotificationHierarchyItemKey;
extern const QString VTLSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification;
extern const QString VTLSourceListHierarchyItemDidRemoveRepresentedIdentifierNotificationHierarchyItemKey;
extern const QString VTLTextFieldEditingDidFinishAfterStylesPanelBeingKeyWindowNotification;
extern const QString VTLSinglePageSelectionDidChangeNotification;
extern const QString VTLMultiPageSelectionDidChangeNotification;

// Default centre.
void VTLPostPageElementsDidChangeNotification(const void* object, const QVariant& container, const QVariant& document,
                                              const QVariant& webView, bool isLive);
// Elements manager, owner and document are all QVariant, so swapped arguments compile and land
// under the wrong keys.
void VTLPostDidAddContentElementNotification(const void* object, const QVariant& elementsManager, const QVariant& owner,
                                             const QVariant& document);
void VTLPostDidRemoveContentElementNotification(const void* object, const QVariant& elementsManager,
                                                const QVariant& owner, const QVariant& document);
void VTLPostThumbnailWasRenderedNotification(const void* object, uint64_t collationCount, const QImage& image);
// A null image does not stop the posting: the count still goes out, and so does a path that is not
// null.
void VTLPostThumbnailWasSavedToDiskNotification(const void* object, const QString& path, uint64_t collationCount,
                                                const QImage& image);

// Given centre.
void VTLPostModelObjectDidChangeValueForKeyPathNotification(VTLNotificationCenter* center, const void* object,
                                                            const QString& keyPath, const QVariant& newValue,
                                                            const QVariant& oldValue, bool isLiveUpdate,
                                                            bool wasLiveUpdate);
// Pass only the inserted items and their positions, not the resulting list, because observers use
// the two together to patch their own copy.
void VTLPostModelObjectDidInsertIntoValueForKeyPathNotification(VTLNotificationCenter* center, const void* object,
                                                                const QString& keyPath, const QList<int>& indexes,
                                                                const QVariantList& items);
// The sender is a bare address without a type. If a class has several bases, converting different
// base pointers to const void* can give different addresses, so posting and observing code must
// convert from the same type for senders to compare equal.
void VTLPostDocumentDidSaveNotification(VTLNotificationCenter* center, const void* object);
// Takes the old value first, unlike the model value function above, which takes the new one first.
// Both arguments have the same integer type, so the compiler does not catch a swap.
void VTLPostDocumentDidChangePageTypeNotification(VTLNotificationCenter* center, const void* object,
                                                  uint64_t oldPageType, uint64_t newPageType);
// Previous comes before new. An empty URL on either side is the way to say that there is none.
void VTLPostDocumentDidChangeActiveURLNotification(VTLNotificationCenter* center, const void* object,
                                                   const QUrl& previousURL, const QUrl& newURL);
// Call this before teardown starts if observers are to find the document still usable; they have
// run by the time it returns.
void VTLPostDocumentWillCloseNotification(VTLNotificationCenter* center, const void* object);
void VTLPostWebViewDidFinishLoadNotification(VTLNotificationCenter* center, const void* object);
void VTLPostAssetCollectionDidAddAssetNotification(VTLNotificationCenter* center, const void* object,
                                                   const QVariant& assetCollection, const QVariant& document);
void VTLPostAssetCollectionDidRemoveAssetNotification(VTLNotificationCenter* center, const void* object,
                                                      const QVariant& assetCollection, const QVariant& document);
void VTLPostAssetCollectionWillBeginImportingAssetGroup(VTLNotificationCenter* center, const void* object,
                                                        const QString& groupName, const QVariant& document);
// The representation comes before the document and both are QVariant, so a swap compiles silently.
void VTLPostAssetCollectionDidFinishImportingAssetGroup(VTLNotificationCenter* center, const void* object,
                                                        const QString& groupName, const QVariant& groupRepresentation,
                                                        const QVariant& document);
void VTLPostAssetCollectionDidUpdateLastImportedIdentifiersNotification(VTLNotificationCenter* center,
                                                                        const void* object);
void VTLPostAssetImporterWillBeginImportingAssetNotification(VTLNotificationCenter* center, const void* object,
                                                             const QVariant& assetCollection, const QUrl& assetURL,
                                                             const QVariant& document);
// There is no argument for an error or result, so the user info cannot tell a failed import from a
// successful one.
void VTLPostAssetImporterDidFinishImportingAssetNotification(VTLNotificationCenter* center, const void* object,
                                                             const QVariant& assetCollection, const QUrl& assetURL,
                                                             const QVariant& document);
void VTLPostContentElementDidAssignAssetNotification(VTLNotificationCenter* center, const void* object,
                                                     const QVariant& asset);
void VTLPostContentElementDidUnassignAssetNotification(VTLNotificationCenter* center, const void* object,
                                                       const QVariant& asset);
void VTLPostTemplateManagerDidRegisterTemplatePackNotification(VTLNotificationCenter* center, const void* templatePack);
// The pack must still be alive here, since observers receive its raw address as the sender and may
// use it during the call.
void VTLPostTemplateManagerWillUnregisterTemplatePackNotification(VTLNotificationCenter* center,
                                                                  const void* templatePack);
// The sender is the separate object argument, not the pack, which is an optional entry.
void VTLPostTemplatePackDidAddTemplateNotification(VTLNotificationCenter* center, const void* object,
                                                   const QVariant& templatePack);
void VTLPostTemplatePackDidRemoveTemplateNotification(VTLNotificationCenter* center, const void* object,
                                                      const QVariant& templatePack);
void VTLPostTemplatePackDidLoadTemplatePackBundleNotification(VTLNotificationCenter* center, const void* object);
void VTLPostDocumentExportStartedNotification(VTLNotificationCenter* center, const void* object);
// No outcome is passed, so observers learn that the export ended but not whether it succeeded.
void VTLPostDocumentExportFinishedNotification(VTLNotificationCenter* center, const void* object);
void VTLPostInspectorManagerWillUnbindModelNotification(VTLNotificationCenter* center, const void* object,
                                                        const QVariant& document);
// The sender is always none.
void VTLPostInspectorTabWillConstructNewViewNotification(VTLNotificationCenter* center);
// An invalid hierarchy item does not suppress the notification; it goes out without that entry.
void VTLPostSourceListHierarchyItemDidAddRepresentedIdentifierNotification(VTLNotificationCenter* center,
                                                                           const void* object,
                                                                           const QVariant& hierarchyItem);
void VTLPostSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification(VTLNotificationCenter* center,
                                                                              const void* object,
                                                                              const QVariant& hierarchyItem);
// The sender is the only detail sent, so observers that need to know which object was edited
// depend on it being given.
void VTLPostTextFieldEditingDidFinishAfterStylesPanelBeingKeyWindowNotification(VTLNotificationCenter* center,
                                                                                const void* object);
