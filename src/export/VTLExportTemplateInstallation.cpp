/*
 * Reads template descriptions, lists what is installed and installs templates below a support
 * folder that is set once and shared behind a lock. An install validates the source, derives the
 * target from its identifier, asks whether to replace, copies into a staging folder, adds files
 * only the installed template had, and then swaps the staging folder in. Until that swap the
 * installed folder is only read. Validation, listing and installing rest on the same description
 * reader, and an empty URL, map or string stands for a refusal throughout. The support path must
 * be set before any of the folder functions can give a result.
 */
#include "export/VTLExportTemplateInstallation.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLWorkingFolderClaim.h"
#include "foundation/VTLFileSysParallelCopy.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLVersioning.h"
#include "platform/VTLPropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <atomic>

const QString kVTLHTMLExporterExportTemplateApplicationSupportDirectory = QStringLiteral("ExportTemplates");
const QString kVTLHTMLExporterTemplateInfoDictFileName = QStringLiteral("VTLTemplate.plist");
const QString kVTLHTMLExporterTemplateIdentifierKey = QStringLiteral("VTLTemplateIdentifier");
const QString kVTLHTMLExporterTemplateVersionKey = QStringLiteral("VTLTemplateVersion");
const QString kVTLHTMLExporterTemplateDisplayNameKey = QStringLiteral("VTLTemplateDisplayName");
const QString kVTLHTMLExporterBundledExportTemplatesDirectory = QStringLiteral("BundledExportTemplates");

namespace {

const QString kTemplateStagingPrefix = QStringLiteral(".VTLInstalling-");
constexpr int kTemplateIdentifierMaximumLength = 200;

// A function-local static is built on first use, so the lock is ready even for a call made while
// other globals are being set up.
QMutex& templateSupportPathLock()
{
    static QMutex lock;
    return lock;
}

// Hands out a reference to the shared path; callers must hold the lock for as long as they use it.
QString& templateSupportPath()
{
    static QString path;
    return path;
}

// A value of a description read as text: strings as they are, numbers in their plain form.
QString templateInfoText(const QVariant& value)
{
    // A version written as the integer 3 reads as "3"; a list, a dictionary or a missing key gives
    // an empty string, which the validation treats as absent.
    return VTLExportTemplateIsPlainValue(value) ? value.toString() : QString();
}

// Whether `path` (existing or not) lies strictly inside `base` once both are resolved.
bool templatePathIsInside(const QString& base, const QString& path)
{
    const QString resolvedBase = QFileInfo(base).canonicalFilePath();
    if (resolvedBase.isEmpty())
        return false;
    // The parent must resolve inside the base; the item itself is never followed.
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    // The added slash keeps siblings with a common prefix out: with base "/s/ExportTemplates", a
    // parent "/s/ExportTemplates2" does not match, while "/s/ExportTemplates/x" does.
    if (parent != resolvedBase && !parent.startsWith(resolvedBase + QLatin1Char('/')))
        return false;
    // A last component of "." or ".." names the folder itself or the one above it, which the
    // parent test alone would not notice.
    return QFileInfo(path).fileName() != QLatin1String("..") && QFileInfo(path).fileName() != QLatin1String(".");
}

bool copyTemplateFilesRefusingLinks(const QString& source, const QString& destination)
{
    // Atomic, so that callbacks arriving on different threads can set and read it.
    std::atomic<bool> failed{false};
    const bool completed = VTLFileSysParallelAsyncCopyDirectoryRecursiveWaitUntilFinished(
        source, destination, 1 | kVTLFileSysCopyOptionRefuseLinks,
        [&failed](const QString&, const QString&, uint64_t, uint64_t, bool, const VTLError& error) {
            if (error)
                failed = true;
            return !failed;
        });
    // Both are needed: an error reported for a single item fails the copy even if the call itself
    // says it completed.
    return completed && !failed;
}

// Copies the files of `installed` that `staging` lacks (links are neither followed nor copied).
bool keepFilesOnlyInstalledHad(const QString& installed, const QString& staging)
{
    const QDir base(installed);
    // Lists files only, so empty folders of the installed template are not carried over; folders
    // that hold files are made as needed below.
    QDirIterator it(installed, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isSymLink())
            continue;
        const QString target = QDir(staging).filePath(base.relativeFilePath(path));
        // exists() follows links and is false for a dangling one, hence the second test. With
        // "a.css" and "b.css" installed and "a.css" already staged, only "b.css" is copied.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(path, target))
            return false;
    }
    return true;
}

} // namespace

// Decides by the stored type, not by whether a conversion to text would work: dates, byte arrays,
// lists and dictionaries are not plain.
bool VTLExportTemplateIsPlainValue(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

void VTLExportTemplateSetApplicationSupportPath(const QString& path)
{
    QMutexLocker guard(&templateSupportPathLock());
    templateSupportPath() = path;
}

bool VTLExportTemplateIsSafeIdentifier(const QString& identifier)
{
    // The length is counted in UTF-16 units: 200 pass, 201 are refused, and a character outside
    // the basic plane counts as two.
    if (identifier.isEmpty() || identifier.size() > kTemplateIdentifierMaximumLength)
        return false;
    if (identifier == QLatin1String(".") || identifier == QLatin1String(".."))
        return false;
    // A leading dot would hide the folder and collide with our staging folders.
    if (identifier.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : identifier)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QVariantMap VTLExportTemplateReadInfoAtURL(const QUrl& folder)
{
    if (!folder.isLocalFile())
        return {};
    const QString folderPath = folder.toLocalFile();
    if (!QFileInfo(folderPath).isDir())
        return {};
    int err = 0;
    const QByteArray bytes =
        VTLFileSysReadFileBelowRoot(folderPath, kVTLHTMLExporterTemplateInfoDictFileName, &err, kVTLPropertyListMaximumSize);
    if (bytes.isNull())
        return {};
    const QVariant info = VTLPropertyListFromData(bytes);
    // A property list whose root is an array or a single value gives an empty map, so callers
    // handle it like a missing description.
    return info.userType() == QMetaType::QVariantMap ? info.toMap() : QVariantMap();
}

bool VTLExportTemplateIsValidTemplateAtURL(const QUrl& folder, QString* identifier, QString* version,
                                           QString* displayName)
{
    const QVariantMap map = VTLExportTemplateReadInfoAtURL(folder);
    const QString templateIdentifier = templateInfoText(map.value(kVTLHTMLExporterTemplateIdentifierKey));
    const QString templateVersion = templateInfoText(map.value(kVTLHTMLExporterTemplateVersionKey));
    // An unreadable description gives an empty map and so fails here as well. The outputs are
    // written only after this test and keep their former values on failure. A missing display name
    // does not make a template invalid; it comes back empty.
    if (templateIdentifier.isEmpty() || templateVersion.isEmpty())
        return false;
    if (identifier)
        *identifier = templateIdentifier;
    if (version)
        *version = templateVersion;
    if (displayName)
        *displayName = templateInfoText(map.value(kVTLHTMLExporterTemplateDisplayNameKey));
    return true;
}

QUrl VTLExportTemplateInstallationBaseURL()
{
    QString support;
    {
        // The path is copied under the lock, which is released before any work on the file system.
        QMutexLocker guard(&templateSupportPathLock());
        support = templateSupportPath();
    }
    if (support.isEmpty())
        return {};
    return QUrl::fromLocalFile(QDir(support).filePath(kVTLHTMLExporterExportTemplateApplicationSupportDirectory));
}

QUrl VTLExportTemplateInstallationURLForTemplateWithIdentifier(const QString& identifier)
{
    const QUrl base = VTLExportTemplateInstallationBaseURL();
    // Callers take the empty URL as a refusal, so an identifier that fails the check does not
    // become a path.
    if (base.isEmpty() || !VTLExportTemplateIsSafeIdentifier(identifier))
        return {};
    return QUrl::fromLocalFile(QDir(base.toLocalFile()).filePath(identifier));
}

QVariantMap VTLExportTemplateInstalledTemplatesIdentifiersAndNames()
{
    QVariantMap result;
    const QUrl base = VTLExportTemplateInstallationBaseURL();
    if (base.isEmpty())
        return result;
    const QDir folder(base.toLocalFile());
    // Without QDir::Hidden, names with a leading dot are left out on Unix-like systems, which
    // keeps unfinished staging folders off the list.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isSymLink())
            continue;
        QString identifier, displayName;
        if (!VTLExportTemplateIsValidTemplateAtURL(QUrl::fromLocalFile(entry.filePath()), &identifier, nullptr, &displayName))
            continue;
        // Only a folder that is where its identifier says counts as installed.
        if (identifier != entry.fileName())
            continue;
        result.insert(identifier, displayName.isEmpty() ? identifier : displayName);
    }
    return result;
}

int VTLExportTemplateCompareVersions(const QString& a, const QString& b)
{
    const int order = VTLVersioningCompareStandardizedVersions(a, b);
    // Reduced to exactly -1, 0 or 1 because the bundled install compares the result with -1.
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool VTLExportTemplateIsTemplateWithIdentifierInstalled(const QString& identifier)
{
    const QUrl url = VTLExportTemplateInstallationURLForTemplateWithIdentifier(identifier);
    // The link test comes before the validation, which would otherwise read the description
    // through a linked template folder.
    return !url.isEmpty() && !QFileInfo(url.toLocalFile()).isSymLink() && VTLExportTemplateIsValidTemplateAtURL(url);
}

QString VTLExportTemplateMakeStagingFolderForInstallationURL(const QUrl& destination)
{
    const QUrl base = VTLExportTemplateInstallationBaseURL();
    // The base must exist before the inside test, which cannot resolve a missing folder.
    if (base.isEmpty() || !destination.isLocalFile() || !QDir().mkpath(base.toLocalFile()))
        return {};
    if (!templatePathIsInside(base.toLocalFile(), destination.toLocalFile()))
        return {};
    // Staging sits in the base, beside the final folder, so the later swap can work by renaming
    // siblings instead of copying again. The UUID keeps installs that run at the same time apart.
    const QString staging = QDir(base.toLocalFile()).filePath(kTemplateStagingPrefix + VTLUUIDString());
    // mkdir() fails if the folder already exists, so a returned path is one this call created.
    return QDir().mkdir(staging) ? staging : QString();
}

bool VTLExportTemplateCommitStagingFolder(const QString& staging, const QUrl& destination)
{
    const QUrl base = VTLExportTemplateInstallationBaseURL();
    const QString target = destination.toLocalFile();
    // Returns false so that it can stand as the result of the failing branches below.
    const auto discardStaging = [&] {
        if (!staging.isEmpty() && QFileInfo(staging).isDir())
            VTLFileSysSafeDeleteFileAtPath(staging);
        return false;
    };
    if (base.isEmpty() || staging.isEmpty() || !destination.isLocalFile() ||
        !templatePathIsInside(base.toLocalFile(), target) || !templatePathIsInside(base.toLocalFile(), staging))
        return discardStaging();
    // The right side runs only when the swap failed; after a successful swap nothing is left to
    // discard.
    return VTLExportReplaceFolderWithStagedFolder(staging, target) || discardStaging();
}

bool VTLExportReplaceFolderWithStagedFolder(const QString& staging, const QString& target)
{
    return VTLWorkingFolderSwapIn(staging, target);
}

bool VTLExporterTemplateInstallTemplateFromURL(const QUrl& folder, const VTLExportTemplateShouldReplaceBlock& shouldReplace,
                                               const VTLExportTemplateCopyBlock& copy)
{
    QString identifier, version, displayName;
    // Runs before anything is created, so an invalid source leaves the support folder untouched.
    if (!VTLExportTemplateIsValidTemplateAtURL(folder, &identifier, &version, &displayName))
        return false;
    const QUrl target = VTLExportTemplateInstallationURLForTemplateWithIdentifier(identifier);
    // The base is created first because the inside test needs it to resolve; on a first install it
    // does not exist yet.
    if (target.isEmpty() || !QDir().mkpath(VTLExportTemplateInstallationBaseURL().toLocalFile()) ||
        !templatePathIsInside(VTLExportTemplateInstallationBaseURL().toLocalFile(), target.toLocalFile()))
        return false;
    QString installedVersion, installedName;
    // A target folder without a valid description counts as not installed: the replace question is
    // skipped and its files are not carried over.
    const bool installed = VTLExportTemplateIsValidTemplateAtURL(target, nullptr, &installedVersion, &installedName);
    // An empty function means replace without asking, and nothing is asked when no template is
    // installed.
    if (installed && shouldReplace && !shouldReplace(installedName, installedVersion, displayName, version))
        return false;
    // The block takes over entirely: no staging folder is made here, installed files are not
    // merged in, and its answer is passed on as it is.
    if (copy)
        return copy(folder, target);
    const QString staging = VTLExportTemplateMakeStagingFolderForInstallationURL(target);
    if (staging.isEmpty())
        return false;
    // The new files go in first and the merge below only fills gaps, so where both have a file the
    // new one wins. Both failure paths delete the staging folder themselves, since the commit that
    // would clean it up is not reached.
    if (!copyTemplateFilesRefusingLinks(folder.toLocalFile(), staging)) {
        VTLFileSysSafeDeleteFileAtPath(staging);
        return false;
    }
    // Files that only the installed template had stay (without overwriting the new ones).
    if (installed && !QFileInfo(target.toLocalFile()).isSymLink() && !keepFilesOnlyInstalledHad(target.toLocalFile(), staging)) {
        VTLFileSysSafeDeleteFileAtPath(staging);
        return false;
    }
    return VTLExportTemplateCommitStagingFolder(staging, target);
}

void VTLExporterTemplateInstallBundledTemplatesForBundle(const QString& bundledTemplatesFolder)
{
    const QString folder = bundledTemplatesFolder.isEmpty() ? VTLResourcePath(kVTLHTMLExporterBundledExportTemplatesDirectory)
                                                            : bundledTemplatesFolder;
    // Results are ignored, so one invalid or refused template does not keep the following ones
    // from being installed.
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        VTLExporterTemplateInstallTemplateFromURL(
            QUrl::fromLocalFile(entry.filePath()),
            [](const QString&, const QString& installedVersion, const QString&, const QString& newVersion) {
                // Asked only for templates already installed; missing ones go in without it.
                // Installed "1.9" against bundled "1.10" compares 9 with 10 and gives -1, so it is
                // replaced. Equal or newer installed versions give 0 or 1 and stay.
                return VTLExportTemplateCompareVersions(installedVersion, newVersion) == -1;
            },
            {});
}
