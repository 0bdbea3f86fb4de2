/*
 * Reads and writes the application's preferences through the standard VTLUserDefaults object, with
 * one mutex held around each access. Defaults flow from a property list file through a dictionary
 * into that store; the typed readers all fetch through VTLPreferencesValueForKey and then convert,
 * falling back to zero or false when a value is missing or unreadable. The list of recent
 * documents is built on the same functions: it is filtered when read, and trimmed to its limit
 * both when read and when written.
 */
#include "app/VTLPreferences.h"

#include "foundation/VTLResources.h"
#include "platform/VTLPropertyList.h"
#include "platform/VTLUserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

// The quoted text, not the constant's name, addresses the stored value, and the two differ in
// places, as with pageMemoryCacheSize below. Changing a text cuts the program off from what is
// already stored under the old one.
const QString kVTLPreferencesImageExportBytesPerPixelKey = QStringLiteral("imageExportBytesPerPixel");
const QString kVTLPreferencesEnableDebugTextEditingWindowKey = QStringLiteral("enableDebugTextEditingOperation");
const QString kVTLPreferencesEnableDebugTextEditingWindowUsesHTMLTidyKey = QStringLiteral("enableDebugTextEditingUsesHTMLTidy");
const QString kVTLPreferencesEnableDebugTextEditingFlowWebViewKey = QStringLiteral("enableDebugTextEditingFlowWebView");
const QString kVTLPreferencesEnableDebugBoxesHaveColoredBackgroundKey = QStringLiteral("enableDebugBoxesHaveColoredBackground");
const QString kVTLPreferencesTemplatesCollectionViewItemSizeKey = QStringLiteral("templatesCollectionViewItemSize");
const QString kVTLPreferencesTemplatesCollectionViewMinItemSizeKey = QStringLiteral("templatesCollectionViewMinItemSize");
const QString kVTLPreferencesTemplatesCollectionViewMaxItemSizeKey = QStringLiteral("templatesCollectionViewMaxItemSize");
const QString kVTLPreferencesTemplatesThumbnailMemoryCacheSizeKey = QStringLiteral("templatesThumbnailMemoryCacheSize");
const QString kVTLPreferencesTemplatesCollectionViewPinnedToFloatKey = QStringLiteral("templatesCollectionViewPinnedToFloat");
const QString kVTLPreferencesPageThumbnailMemoryCacheSizeKey = QStringLiteral("pageMemoryCacheSize");
const QString kVTLPreferencesAssetsCollectionViewItemSizeKey = QStringLiteral("assetsCollectionViewItemSize");
const QString kVTLPreferencesAssetsCollectionViewMinItemSizeKey = QStringLiteral("assetsCollectionViewMinItemSize");
const QString kVTLPreferencesAssetsCollectionViewMaxItemSizeKey = QStringLiteral("assetsCollectionViewMaxItemSize");
const QString kVTLPreferencesAssetsThumbnailMemoryCacheSizeKey = QStringLiteral("assetsThumbnailMemoryCacheSize");
const QString kVTLPreferencesAssetsCollectionViewPinnedToFloatKey = QStringLiteral("assetsCollectionViewPinnedToFloat");
const QString kVTLPreferencesTagsCollectionViewPinnedToFloatKey = QStringLiteral("tagsCollectionViewPinnedToFloat");
const QString kVTLPreferencesStylesCollectionViewPinnedToFloatKey = QStringLiteral("stylesCollectionViewPinnedToFloat");
const QString kVTLPreferencesImageImportOriginalImageCompressionRatioKey = QStringLiteral("importOriginalImageCompressionRatio");
const QString kVTLPreferencesImageImportWorkingImageCompressionRatioKey = QStringLiteral("importWorkingImageCompressionRatio");
const QString kVTLPreferencesExportJPEGCompressionRatioKey = QStringLiteral("htmlExportJPEGCompressionRatio");
const QString kVTLPreferencesExportJPEGCompressionToOutputScaleRatioKey = QStringLiteral("htmlExportJPEGCompressionToOutputScaleRatio");
const QString kVTLPreferencesImageProcessingMethodKey = QStringLiteral("imageProcessingMethod");
const QString kVTLPreferencesQuillmereAPIEndpointKey = QStringLiteral("apiEndpoint");
const QString kVTLPreferencesQuillmereAPICurrentUserIdentifierKey = QStringLiteral("apiCurrentUser");
const QString kVTLPreferencesLastSelectedPreferencePaneIndexKey = QStringLiteral("lastPreferencePaneIndex");
const QString kVTLPreferencesLastExportDirectoryKey = QStringLiteral("lastExportDirectory");
const QString kVTLPreferencesSuppressRemoteFileBrowserDeletionWarningKey = QStringLiteral("suppressRemoteFileBrowserDeletionWarning");
const QString kVTLPreferencesFlowEditingWidthPresetsKey = QStringLiteral("flowWidthPresets");
const QString kVTLPreferencesDebugDisableStylesManagerSetTextStylesKey = QStringLiteral("debugDisableStyleManagerTextStylesSetting");
const QString kVTLPreferencesDebugDisableTextTypingCoalescingKey = QStringLiteral("debugDisableTextTypingCoalescing");
const QString kVTLPreferencesDebugDisableNewDocumentOnStartKey = QStringLiteral("debugDisableNewDocumentOnStart");
const QString kVTLPreferencesDebugDisableRecentDocumentOnStartKey = QStringLiteral("debugDisableRecentDocumentOnStart");
const QString kVTLPreferencesRecentDocumentPathsKey = QStringLiteral("recentDocumentPaths");
// Not a key but a path relative to a resources folder; its upper and lower case matter on
// case-sensitive file systems.
const QString kVTLPreferencesBundleDefaultsResourcesPath = QStringLiteral("User-Defaults/Bundle-Defaults.plist");

namespace {

// The store is one QSettings object, which is not safe to share between threads unguarded.
QMutex& preferencesStoreLock()
{
    // Not recursive: a function holding this lock must not call another one here that takes it, or
    // the thread waits for itself. That is why the readers and the recent-documents functions
    // leave locking to VTLPreferencesValueForKey and VTLPreferencesSetValueForKey.
    static QMutex lock;
    return lock;
}

} // namespace

// An empty folder means the program's own resources; "/opt/res" gives
// "/opt/res/User-Defaults/Bundle-Defaults.plist". If the file is missing, nothing is registered
// and no error is reported.
void VTLPreferencesRegisterBundleDefaults(const QString& resourcesFolder)
{
    const QString path = resourcesFolder.isEmpty() ? VTLResourcePath(kVTLPreferencesBundleDefaultsResourcesPath)
                                                   : QDir(resourcesFolder).filePath(kVTLPreferencesBundleDefaultsResourcesPath);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    VTLPreferencesRegisterDefaultsFromPropertyListAtURL(QUrl::fromLocalFile(path));
}

void VTLPreferencesRegisterDefaultsFromPropertyListAtURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    const QVariant list = VTLPropertyListFromFile(url.toLocalFile());
    // Only a dictionary at the top level can supply keys, so a list of another type, or one that
    // could not be read as a dictionary, is dropped. The file is read before the lock is taken,
    // which keeps slow disk work from holding up other threads.
    if (list.userType() == QMetaType::QVariantMap)
        VTLPreferencesRegisterDefaultsFromDictionary(list.toMap());
}

void VTLPreferencesRegisterDefaultsFromDictionary(const QVariantMap& dictionary)
{
    if (dictionary.isEmpty())
        return;
    QMutexLocker guard(&preferencesStoreLock());
    VTLUserDefaults::standardUserDefaults().registerDefaults(dictionary);
}

// An empty key gives an invalid QVariant, which the typed readers turn into 0 or false.
QVariant VTLPreferencesValueForKey(const QString& key)
{
    if (key.isEmpty())
        return {};
    QMutexLocker guard(&preferencesStoreLock());
    return VTLUserDefaults::standardUserDefaults().objectForKey(key);
}

// A missing value and text that is no number both give 0, so a caller cannot tell them from a
// stored 0.
double VTLPreferencesNumberForKey(const QString& key)
{
    bool ok = false;
    const double value = VTLPreferencesValueForKey(key).toDouble(&ok);
    return ok ? value : 0;
}

qint64 VTLPreferencesIntegerForKey(const QString& key)
{
    const QVariant value = VTLPreferencesValueForKey(key);
    bool ok = false;
    // Whole numbers are tried first because a double cannot hold every 64-bit integer exactly.
    const qint64 integer = value.toLongLong(&ok);
    if (ok)
        return integer;
    // "2.7" reads as 2, as the platform's integer reads did.
    const double number = value.toDouble(&ok);
    // The bounds lie just inside the qint64 range, about 9.22e18 either way, since converting a
    // double outside it is undefined. The cast cuts towards zero: "-2.7" gives -2, while "1e19" is
    // out of range and gives 0.
    return ok && number > -9.2e18 && number < 9.2e18 ? qint64(number) : 0;
}

bool VTLPreferencesBooleanForKey(const QString& key)
{
    const QVariant value = VTLPreferencesValueForKey(key);
    // Text needs its own reading because QVariant::toBool takes any string but an empty one, "0"
    // and "false" as true, so "NO" would switch a setting on. Here "NO" fails the number
    // conversion and gives false, as does "0.0", while " Yes " and "2" give true.
    if (value.userType() == QMetaType::QString) {
        // Stored text reads as the platform read it: "YES"/"true" or a non-zero number.
        const QString text = value.toString().trimmed();
        // QString::compare returns 0 for equal text, hence the negations.
        if (!text.compare(QLatin1String("yes"), Qt::CaseInsensitive) || !text.compare(QLatin1String("true"), Qt::CaseInsensitive))
            return true;
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok && number != 0;
    }
    return value.toBool();
}

void VTLPreferencesSetValueForKey(const QString& key, const QVariant& value)
{
    if (key.isEmpty())
        return;
    QMutexLocker guard(&preferencesStoreLock());
    // The store takes the value first and the key second, the reverse of this function's own
    // order.
    VTLUserDefaults::standardUserDefaults().setObject(value, key);
}

QStringList VTLPreferencesRecentDocumentPaths()
{
    QStringList paths;
    // Relative and empty entries are dropped, and of duplicates the first, more recent one stays:
    // "/a", "b", "/a", "/c" reads as "/a", "/c" with Unix paths.
    for (const QVariant& item : VTLPreferencesValueForKey(kVTLPreferencesRecentDocumentPathsKey).toList()) {
        const QString path = item.toString();
        if (QDir::isAbsolutePath(path) && !paths.contains(path))
            paths << path;
    }
    // A single stored path reads back from the INI store as a plain string.
    if (paths.isEmpty()) {
        // This is also reached when the list held no usable path; the absolute-path test then
        // turns away the empty text a missing value gives.
        const QString single = VTLPreferencesValueForKey(kVTLPreferencesRecentDocumentPathsKey).toString();
        if (QDir::isAbsolutePath(single))
            paths << single;
    }
    // Cutting after the filtering means that dropped entries do not use up places.
    return paths.mid(0, kVTLPreferencesRecentDocumentsLimit);
}

namespace {
void storeRecentDocumentPaths(const QStringList& paths)
{
    QVariantList list;
    // The newest path stands first, so the cut takes the oldest ones off the end.
    for (const QString& path : paths.mid(0, kVTLPreferencesRecentDocumentsLimit))
        list << path;
    // An empty list is passed on as an invalid QVariant, not as a list without items.
    VTLPreferencesSetValueForKey(kVTLPreferencesRecentDocumentPathsKey, list.isEmpty() ? QVariant() : QVariant(list));
}
} // namespace

void VTLPreferencesNoteRecentDocumentPath(const QString& path)
{
    if (path.isEmpty())
        return;
    // A relative path is resolved against the current directory, and "/docs/x/../a" becomes
    // "/docs/a", so different spellings of a path end up as one entry. Symbolic links are not
    // resolved.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList paths = VTLPreferencesRecentDocumentPaths();
    // Removing before prepending moves a known path to the front instead of listing it twice:
    // noting "/b" in "/a", "/b" gives "/b", "/a".
    paths.removeAll(clean);
    paths.prepend(clean);
    storeRecentDocumentPaths(paths);
}

// The path is cleaned but not made absolute, so callers must pass an absolute one to match an
// entry.
void VTLPreferencesRemoveRecentDocumentPath(const QString& path)
{
    QStringList paths = VTLPreferencesRecentDocumentPaths();
    // The store is written only if an entry was really removed; an unknown path leaves it
    // untouched.
    if (paths.removeAll(QDir::cleanPath(path)) > 0)
        storeRecentDocumentPaths(paths);
}
