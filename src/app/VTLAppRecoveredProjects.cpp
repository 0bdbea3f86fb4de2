#include "app/VTLAppRecoveredProjects.h"

#include "app/VTLAppConstants.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLPackageLock.h"
#include "model/VTLStoredValue.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A structure file larger than this is not read to tell the project (the copy stays a project
// of its own).
constexpr qint64 kMaximumStructureFileSize = 64 << 20;

struct RecoveredCopy
{
    QString path;
    QString project;     // the structure root's identifier, else the path itself
    QDateTime recovered; // from its name
    QDateTime edited;    // the latest change of the copy's top-level items
};

// The time in a name this program gave ("Recovered 2026-12-15 08.30.00", numbered, with the
// project extension or none); invalid for any other name.
QDateTime recoveredTimeOfName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^Recovered (\\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2})( \\d+)?(\\.%1)?$")
                                                .arg(QRegularExpression::escape(kVTLAppConstantsMagazineDocumentFileExtensionName)));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd hh.mm.ss")) : QDateTime();
}

QString projectIdentifierOfCopy(const QString& path)
{
    int err = 0;
    const QByteArray bytes = VTLFileSysReadFileBelowRoot(path, kVTLDocumentStructureFileName, &err, kMaximumStructureFileSize);
    if (bytes.isEmpty())
        return {};
    const VTLStoredDocument document(bytes);
    const VTLStoredValue root = document.root();
    return root.isObject() ? root.value(QStringLiteral("identifier")).toString() : QString();
}

// Not the folder's own time: moving the copy into the recovered folder may change it.
QDateTime lastEditOfCopy(const QString& path)
{
    QDateTime latest;
    for (const QFileInfo& item : QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        latest = latest.isValid() ? std::max(latest, item.lastModified()) : item.lastModified();
    return latest.isValid() ? latest : QFileInfo(path).lastModified();
}

// Moves the copy aside and deletes it in the background, unless an instance has it open.
bool removeRecoveredCopy(const QString& path)
{
    const auto open = VTLPackageLock::acquire(path, VTLPackageLock::Kind::Open);
    if (!open)
        return false;
    VTLFileSysAsynchronousDeleteFileAtPath(path);
    VTLLog(QStringLiteral("A recovered copy was removed: %@"), path);
    return true;
}

} // namespace

QStringList VTLAppRecoveredProjectsPrune(const QString& folder, const QStringList& offered, const QDateTime& now)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return offered;
    // Removals a quit or a kill cut short.
    VTLFileSysRemoveUnfinishedDeletionsInFolder(folder, 0, [](const QString&) { return true; });
    QList<RecoveredCopy> copies;
    for (const QFileInfo& item : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QDateTime recovered = recoveredTimeOfName(item.fileName());
        if (!recovered.isValid() || item.isSymLink() || !item.isDir())
            continue;
        const QString path = QDir::cleanPath(item.absoluteFilePath());
        const QString identifier = projectIdentifierOfCopy(path);
        copies.append({path, identifier.isEmpty() ? path : QStringLiteral("id:") + identifier, recovered, lastEditOfCopy(path)});
    }
    // Newest first: the latest edit, then the later recovery, then the later name.
    std::sort(copies.begin(), copies.end(), [](const RecoveredCopy& a, const RecoveredCopy& b) {
        if (a.edited != b.edited)
            return a.edited > b.edited;
        if (a.recovered != b.recovered)
            return a.recovered > b.recovered;
        return a.path > b.path;
    });
    QHash<QString, QString> newest;  // project -> the copy that stays
    QStringList removed;
    const QDateTime oldest = now.addDays(-kVTLAppRecoveredProjectsKeepDays);
    for (const RecoveredCopy& copy : std::as_const(copies)) {
        const bool replaced = newest.contains(copy.project);
        if (!replaced)
            newest.insert(copy.project, copy.path);
        if ((replaced || copy.recovered < oldest) && removeRecoveredCopy(copy.path))
            removed.append(copy.path);
    }
    QStringList remaining;
    for (const QString& path : offered)
        if (!removed.contains(QDir::cleanPath(path)))
            remaining.append(path);
    return remaining;
}

void VTLAppRecoveredProjectsDiscard(const QStringList& paths)
{
    const QString folder = QDir::cleanPath(VTLAppConstantsRecoveredProjectsPath());
    for (const QString& path : paths) {
        const QFileInfo item(path);
        // Only copies this program put into the folder.
        if (folder.isEmpty() || QDir::cleanPath(item.absolutePath()) != folder || !recoveredTimeOfName(item.fileName()).isValid()
            || item.isSymLink() || !item.isDir())
            continue;
        removeRecoveredCopy(QDir::cleanPath(item.absoluteFilePath()));
    }
}
