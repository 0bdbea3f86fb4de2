#include "app/VTLAppConstants.h"

#include "app/VTLAppRecoveredProjects.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"
#include "model/VTLDocumentPackage.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

const QString kVTLAppConstantsAppDisplayName = QStringLiteral("quillmere");
const QString kVTLAppConstantsAppFileSysName = QStringLiteral("quillmere");
const QString kVTLAppConstantsTemplatePackFileExtensionName = QStringLiteral("duzezuzevoverevizav");
const QString kVTLAppConstantsExportTemplateFileExtensionName = QStringLiteral("quillmere-export-template");
const QString kVTLAppConstantsTagSetFileExtensionName = QStringLiteral("quillmere-tagset");
const QString kVTLAppConstantsKeychainServiceName = QStringLiteral("org.vantolo.editor");
const QString kVTLAppConstantsRecoveredProjectsDirectoryName = QStringLiteral("Recovered Projects");

QUrl VTLAppConstantsApplicationSupportURL()
{
    const QString base = VTLFileSysUserApplicationSupportDirectory();
    if (base.isEmpty())
        return {};
    return QUrl::fromLocalFile(QDir(base).filePath(kVTLAppConstantsAppFileSysName));
}

void VTLAppConstantsUseApplicationSupportForActiveDocuments()
{
    if (qEnvironmentVariableIsSet(kVTLActiveDocumentsFolderEnvironmentVariable))
        return;
    const QUrl support = VTLAppConstantsApplicationSupportURL();
    if (!support.isEmpty())
        VTLDocumentSetActiveDocumentStorageBaseOverride(QDir(support.toLocalFile()).filePath(kVTLAppConstantsActiveDocDirectoryName));
}

QString VTLAppConstantsRecoveredProjectsPath()
{
    const QUrl support = VTLAppConstantsApplicationSupportURL();
    return support.isEmpty() ? QString() : QDir(support.toLocalFile()).filePath(kVTLAppConstantsRecoveredProjectsDirectoryName);
}

namespace {

// "Recovered 2026-12-15 08.30.00.vantoloproject", numbered when taken.
QString unusedRecoveredProjectPath(const QString& folder, const QString& originalName)
{
    const QString suffix = QLatin1Char('.') + kVTLAppConstantsMagazineDocumentFileExtensionName;
    const bool isProject = originalName.endsWith(suffix);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    for (int n = 1; n < 10000; ++n) {
        QString name = QStringLiteral("Recovered %1").arg(stamp);
        if (n > 1)
            name += QStringLiteral(" %1").arg(n);
        name += isProject ? suffix : QString();
        const QString path = QDir(folder).filePath(name);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return path;
    }
    return {};
}

bool setAsideLeftWorkingCopy(const QString& path, const QString& recoveredFolder, QStringList* recovered)
{
    const QFileInfo info(path);
    // An empty folder holds nothing to recover (an open that was cut short before it copied).
    if (info.isDir() && !info.isSymLink() &&
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return QDir().rmdir(path);
    if (recoveredFolder.isEmpty() || !QDir().mkpath(recoveredFolder))
        return false;
    const QString target = unusedRecoveredProjectPath(recoveredFolder, info.fileName());
    // A rename within the user's data folder; when the working copies live on another file system
    // the copy stays where it is (never deleted) and the next start tries again.
    if (target.isEmpty() || !QDir().rename(path, target)) {
        VTLLog(QStringLiteral("A working copy left by an earlier run stays in place: %@"), path);
        return false;
    }
    // A note, not an error: printed at the info level.
    VTLLogHelper::logLevel(7, 4, 0, __FILE__, Q_FUNC_INFO, __LINE__,
                           QStringLiteral("A working copy left by an earlier run was kept as %@"), {target});
    recovered->append(target);
    return true;
}

} // namespace

QStringList VTLAppConstantsCleanActiveDocumentStorageBaseURL()
{
    const QUrl base = VTLAppConstantsActiveDocumentStorageBaseURL();
    if (base.isEmpty())
        return {};
    // Beside the folder, so that nothing in the folder is ever mistaken for it.
    QLockFile cleaning(QDir::cleanPath(base.toLocalFile()) + QStringLiteral(".cleaning.lock"));
    cleaning.setStaleLockTime(0);
    if (!cleaning.tryLock(0))
        return {};
    const QString recoveredFolder = VTLAppConstantsRecoveredProjectsPath();
    QStringList recovered;
    VTLDocumentEmptyActiveDocumentStorage(
        [&](const QString& path) { return setAsideLeftWorkingCopy(path, recoveredFolder, &recovered); });
    // Older copies of the same projects do not pile up.
    return VTLAppRecoveredProjectsPrune(recoveredFolder, recovered);
}
