// Preferences: the one family of functions through which every subsystem reads and writes the
// user's preferences (the platform's user defaults, VTLUserDefaults), the registration of the
// default values from the property list "User-Defaults/Bundle-Defaults.plist" among the
// application's resources, and the key constant of every preference.
//
// A read answers the user's value, else the registered default, else nil / 0 / NO; an empty key
// reads as nothing and is never written. Setting a null value removes the user's value so that
// the registered default applies again. The functions keep no state of their own and may be
// called from any thread (they serialise their access to the store).
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

// Keys defined by earlier folders, listed here so that callers find every preference in one place.
extern const QString kVTLPreferencesEnableSentryLoggingKey;              // "enableSentryLogging"
extern const QString kVTLPreferencesSentryAPIKey;                        // "sentryAPIKey"
extern const QString kVTLPreferencesDebugDisableFontManagerCachingKey;   // "debugDisableFontManagerCaching"

extern const QString kVTLPreferencesImageExportBytesPerPixelKey;                  // "imageExportBytesPerPixel"
extern const QString kVTLPreferencesEnableDebugTextEditingWindowKey;              // "enableDebugTextEditingOperation"
extern const QString kVTLPreferencesEnableDebugTextEditingWindowUsesHTMLTidyKey;  // "enableDebugTextEditingUsesHTMLTidy"
extern const QString kVTLPreferencesEnableDebugTextEditingFlowWebViewKey;         // "enableDebugTextEditingFlowWebView"
extern const QString kVTLPreferencesEnableDebugBoxesHaveColoredBackgroundKey;     // "enableDebugBoxesHaveColoredBackground"
extern const QString kVTLPreferencesTemplatesCollectionViewItemSizeKey;           // "templatesCollectionViewItemSize"
extern const QString kVTLPreferencesTemplatesCollectionViewMinItemSizeKey;        // "templatesCollectionViewMinItemSize"
extern const QString kVTLPreferencesTemplatesCollectionViewMaxItemSizeKey;        // "templatesCollectionViewMaxItemSize"
extern const QString kVTLPreferencesTemplatesThumbnailMemoryCacheSizeKey;         // "templatesThumbnailMemoryCacheSize"
extern const QString kVTLPreferencesTemplatesCollectionViewPinnedToFloatKey;      // "templatesCollectionViewPinnedToFloat"
extern const QString kVTLPreferencesPageThumbnailMemoryCacheSizeKey;              // "pageMemoryCacheSize"
extern const QString kVTLPreferencesAssetsCollectionViewItemSizeKey;              // "assetsCollectionViewItemSize"
extern const QString kVTLPreferencesAssetsCollectionViewMinItemSizeKey;           // "assetsCollectionViewMinItemSize"
extern const QString kVTLPreferencesAssetsCollectionViewMaxItemSizeKey;           // "assetsCollectionViewMaxItemSize"
extern const QString kVTLPreferencesAssetsThumbnailMemoryCacheSizeKey;            // "assetsThumbnailMemoryCacheSize"
extern const QString kVTLPreferencesAssetsCollectionViewPinnedToFloatKey;         // "assetsCollectionViewPinnedToFloat"
extern const QString kVTLPreferencesTagsCollectionViewPinnedToFloatKey;           // "tagsCollectionViewPinnedToFloat"
extern const QString kVTLPreferencesStylesCollectionViewPinnedToFloatKey;         // "stylesCollectionViewPinnedToFloat"
extern const QString kVTLPreferencesImageImportOriginalImageCompressionRatioKey;  // "importOriginalImageCompressionRatio"
extern const QString kVTLPreferencesImageImportWorkingImageCompressionRatioKey;   // "importWorkingImageCompressionRatio"
extern const QString kVTLPreferencesExportJPEGCompressionRatioKey;                // "htmlExportJPEGCompressionRatio"
extern const QString kVTLPreferencesExportJPEGCompressionToOutputScaleRatioKey;   // "htmlExportJPEGCompressionToOutputScaleRatio"
extern const QString kVTLPreferencesImageProcessingMethodKey;                     // "imageProcessingMethod"
extern const QString kVTLPreferencesQuillmereAPIEndpointKey;                      // "apiEndpoint"
extern const QString kVTLPreferencesQuillmereAPICurrentUserIdentifierKey;         // "apiCurrentUser"
extern const QString kVTLPreferencesLastSelectedPreferencePaneIndexKey;           // "lastPreferencePaneIndex"
extern const QString kVTLPreferencesLastExportDirectoryKey;                       // "lastExportDirectory"
extern const QString kVTLPreferencesSuppressRemoteFileBrowserDeletionWarningKey;  // "suppressRemoteFileBrowserDeletionWarning"
extern const QString kVTLPreferencesFlowEditingWidthPresetsKey;                   // "flowWidthPresets"
extern const QString kVTLPreferencesDebugDisableStylesManagerSetTextStylesKey;    // "debugDisableStyleManagerTextStylesSetting"
extern const QString kVTLPreferencesDebugDisableTextTypingCoalescingKey;          // "debugDisableTextTypingCoalescing"
extern const QString kVTLPreferencesDebugDisableNewDocumentOnStartKey;            // "debugDisableNewDocumentOnStart"
extern const QString kVTLPreferencesDebugDisableRecentDocumentOnStartKey;         // "debugDisableRecentDocumentOnStart"
// The recent projects, most recent first: a list of file paths (the platform kept them for us).
extern const QString kVTLPreferencesRecentDocumentPathsKey;                       // "recentDocumentPaths"

// "User-Defaults/Bundle-Defaults.plist": the defaults property list among the resources.
extern const QString kVTLPreferencesBundleDefaultsResourcesPath;

// Registers the defaults property list of the resources folder `resourcesFolder` (empty: the
// application's resources). Nothing is registered when it is missing or not a dictionary.
void VTLPreferencesRegisterBundleDefaults(const QString& resourcesFolder = QString());
void VTLPreferencesRegisterDefaultsFromPropertyListAtURL(const QUrl& url);
void VTLPreferencesRegisterDefaultsFromDictionary(const QVariantMap& dictionary);

QVariant VTLPreferencesValueForKey(const QString& key);
double VTLPreferencesNumberForKey(const QString& key);
qint64 VTLPreferencesIntegerForKey(const QString& key);
bool VTLPreferencesBooleanForKey(const QString& key);
// A null value removes the user's value; an empty key does nothing.
void VTLPreferencesSetValueForKey(const QString& key, const QVariant& value);

// ---- Recent projects (most recent first, at most kVTLPreferencesRecentDocumentsLimit) ----
constexpr int kVTLPreferencesRecentDocumentsLimit = 10;
QStringList VTLPreferencesRecentDocumentPaths();
// Moves `path` (made absolute and clean) to the front.
void VTLPreferencesNoteRecentDocumentPath(const QString& path);
void VTLPreferencesRemoveRecentDocumentPath(const QString& path);
