#include "model/VTLPackageSaveJournal.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"
#include "model/VTLPersistenceManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const QString kVTLPackageSaveCommittedMarker = QStringLiteral(".VANTOLO_SAVE_COMMITTED");
const QString kVTLPackageSaveJournalPrefix = QStringLiteral(".VANTOLO_SAVE_JOURNAL_");
const QString kVTLPackageSaveIncompleteMarker = QStringLiteral(".VANTOLO_SAVE_INCOMPLETE");

namespace {

std::mutex g_hookLock;
std::function<bool(int)> g_stepHook;

bool stepAllowed(int step)
{
    std::lock_guard guard(g_hookLock);
    return !g_stepHook || g_stepHook(step);
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool exists(const QString& path)
{
    struct stat status;
    return lstat(native(path).constData(), &status) == 0;
}

bool isRealFolder(const QString& path)
{
    struct stat status;
    return lstat(native(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Gone afterwards, whether it was there or not.
bool removeIfPresent(const QString& path)
{
    return VTLFileSysSafeDeleteFileAtPath(path) || !exists(path);
}

// What is left of a save that is over: its temporary package and parts folder, then its journal.
bool removeSaveLeftovers(const QString& sibling, const QString& parts, const QString& journal)
{
    const bool removed = removeIfPresent(sibling) & removeIfPresent(parts);  // both, even when one fails
    return removed && unlink(native(journal).constData()) == 0;
}

bool renamePath(const QString& from, const QString& to)
{
    return rename(native(from).constData(), native(to).constData()) == 0;
}

bool syncFolder(const QString& path)
{
    const int fd = open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

VTLError posixError(int err, const QString& path)
{
    return VTLError::fileSystemPOSIXErrorWithErrno(err, QUrl::fromLocalFile(path));
}

// Undoes the steps in reverse order. The steps ran in order, so the state is always that after
// some first steps, and each undone step brings back the state before it. A step happened when
// its source is gone and its target exists: the plan never moves an item to a path that held an
// item before that step, and an item stays at a step's source until that step moves it, so a step
// that did not happen finds its target missing or its source present.
bool undoSteps(const QString& parent, const QList<std::pair<QString, QString>>& steps, int count, VTLError* error)
{
    for (int i = count - 1; i >= 0; --i) {
        const QString from = parent + QLatin1Char('/') + steps[i].first;
        const QString to = parent + QLatin1Char('/') + steps[i].second;
        if (exists(from) || !exists(to))
            continue;
        if (!renamePath(to, from)) {
            const int err = errno;
            VTLLog(QStringLiteral("Could not undo the move of %@ during a save: %@"), from,
                   QString::fromLocal8Bit(strerror(err)));
            VTLError::set(error, posixError(err, from));
            return false;
        }
    }
    return true;
}

// The first component of a journaled path: only the package, its sibling or its parts folder.
bool isJournaledPath(const QString& relative, const QStringList& roots)
{
    return VTLPersistenceIsSafeRelativePath(relative) && roots.contains(relative.section(QLatin1Char('/'), 0, 0));
}

struct ReadJournal
{
    QString sibling, parts;
    QList<std::pair<QString, QString>> steps;
};

VTLError unreadableJournalError(const QString& package, const QString& journalPath)
{
    const QString table = QStringLiteral("DocumentLocalizable");
    return VTLError::genericErrorWithDescription(
        VTLLocalizedFormat(QStringLiteral("DocumentUnreadableJournalDescriptionFmt"), table, {QFileInfo(package).fileName()}),
        VTLLocalizedFormat(QStringLiteral("DocumentUnreadableJournalReasonFmt"), table, {journalPath}));
}

VTLError damagedJournalSetAsideError(const QString& package, const QString& aside)
{
    const QString table = QStringLiteral("DocumentLocalizable");
    return VTLError::genericErrorWithDescription(
        VTLLocalizedFormat(QStringLiteral("DocumentDamagedJournalSetAsideDescriptionFmt"), table, {QFileInfo(package).fileName()}),
        VTLLocalizedFormat(QStringLiteral("DocumentDamagedJournalSetAsideReasonFmt"), table, {aside}));
}

// Reads and checks a journal: every name and path must belong to this package's save.
bool readJournal(int fd, const QString& packageName, ReadJournal* journal)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    // A journal lists a few renames per changed folder; anything far larger is not one.
    const QByteArray bytes = file.read(16 << 20);
    return VTLPackageSaveJournalParse(bytes, packageName, &journal->sibling, &journal->parts, &journal->steps);
}

} // namespace

bool VTLPackageSaveJournalParse(const QByteArray& bytes, const QString& packageName, QString* siblingName,
                                QString* partsName, QList<std::pair<QString, QString>>* steps)
{
    ReadJournal parsed;
    ReadJournal* journal = &parsed;
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    journal->sibling = object.value(QStringLiteral("sibling")).toString();
    journal->parts = object.value(QStringLiteral("parts")).toString();
    const QString ownPrefix = kVTLPersistenceSavingPackagePrefix + packageName + QLatin1Char('_');
    if (object.value(QStringLiteral("version")).toInt() != 1 ||
        object.value(QStringLiteral("package")).toString() != packageName)
        return false;
    for (const QString& name : {journal->sibling, journal->parts})
        if (!VTLPersistenceIsSafePathComponent(name) || !name.startsWith(ownPrefix))
            return false;
    const QStringList roots = {packageName, journal->sibling, journal->parts};
    for (const QJsonValue& value : object.value(QStringLiteral("steps")).toArray()) {
        const QJsonArray step = value.toArray();
        const QString from = step.at(0).toString(), to = step.at(1).toString();
        if (step.size() != 2 || !isJournaledPath(from, roots) || !isJournaledPath(to, roots))
            return false;
        journal->steps.append({from, to});
    }
    *siblingName = parsed.sibling;
    *partsName = parsed.parts;
    *steps = parsed.steps;
    return true;
}

bool VTLPackageIsComplete(const QString& packagePath, VTLError* error)
{
    const QString package = QDir::cleanPath(packagePath);
    if (!exists(package + QLatin1Char('/') + kVTLPackageSaveIncompleteMarker))
        return true;
    const QString table = QStringLiteral("DocumentLocalizable");
    const QString name = QFileInfo(package).fileName();
    VTLError::set(error, VTLError::genericErrorWithDescription(
                             VTLLocalizedFormat(QStringLiteral("DocumentIncompletePackageDescriptionFmt"), table, {name}),
                             VTLLocalizedFormat(QStringLiteral("DocumentIncompletePackageReasonFmt"), table, {name})));
    return false;
}

QString VTLPackageSaveJournalPath(const QString& packagePath)
{
    const QFileInfo info(QDir::cleanPath(packagePath));
    return info.path() + QLatin1Char('/') + kVTLPackageSaveJournalPrefix + info.fileName();
}

void VTLPackageSaveSetStepHookForTesting(std::function<bool(int step)> hook)
{
    std::lock_guard guard(g_hookLock);
    g_stepHook = std::move(hook);
}

bool VTLPackageSaveRecover(const QString& packagePath, VTLError* error, VTLError* setAside)
{
    const QString package = QDir::cleanPath(packagePath);
    const QFileInfo info(package);
    const QString parent = info.path();
    const QString marker = package + QLatin1Char('/') + kVTLPackageSaveCommittedMarker;
    const QString journalPath = VTLPackageSaveJournalPath(package);
    const int fd = open(native(journalPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno != ENOENT) {
            VTLError::set(error, unreadableJournalError(package, journalPath));
            return false;
        }
        // A save that ended right after its journal went leaves only the marker.
        unlink(native(marker).constData());
        return true;
    }
    // A save still moving folders holds the lock; it is released when that process ends.
    bool ok = flock(fd, LOCK_EX) == 0;
    struct stat locked, current;
    if (!ok || fstat(fd, &locked) != 0 || lstat(native(journalPath).constData(), &current) != 0 ||
        locked.st_ino != current.st_ino || locked.st_dev != current.st_dev) {
        // The save ended while this waited: nothing of it is left but perhaps the marker.
        close(fd);
        unlink(native(marker).constData());
        return true;
    }
    ReadJournal journal;
    if (!readJournal(fd, info.fileName(), &journal)) {
        // The package lacks the incomplete marker: no move had begun, or the exchange happened.
        // Either way it is whole, and the journal only named leftovers (removed by their names).
        if (setAside && !exists(package + QLatin1Char('/') + kVTLPackageSaveIncompleteMarker)) {
            const QString aside = parent + QStringLiteral("/.VANTOLO_DAMAGED_JOURNAL_") + info.fileName() + QLatin1Char('_')
                                + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
            if (rename(native(journalPath).constData(), native(aside).constData()) == 0) {
                unlink(native(marker).constData());
                syncFolder(parent);
                close(fd);
                VTLLog(QStringLiteral("The damaged save journal %@ was set aside as %@."), journalPath, aside);
                *setAside = damagedJournalSetAsideError(package, aside);
                return true;
            }
        }
        close(fd);
        VTLLog(QStringLiteral("The save journal %@ cannot be read; the package is left as it is."), journalPath);
        VTLError::set(error, unreadableJournalError(package, journalPath));
        return false;
    }
    const QString sibling = parent + QLatin1Char('/') + journal.sibling;
    const QString parts = parent + QLatin1Char('/') + journal.parts;
    if (exists(marker)) {
        // The exchange happened: the package is the new one, the sibling holds the old one.
        ok = removeSaveLeftovers(sibling, parts, journalPath) &&
             (unlink(native(marker).constData()) == 0 || errno == ENOENT);
    } else {
        // Back to the old package; the sibling and the parts folder then hold nothing of it.
        ok = undoSteps(parent, journal.steps, int(journal.steps.size()), error) &&
             (unlink(native(package + QLatin1Char('/') + kVTLPackageSaveIncompleteMarker).constData()) == 0 ||
              errno == ENOENT) &&
             removeSaveLeftovers(sibling, parts, journalPath);
    }
    if (!ok && error && error->isNull())
        VTLError::set(error, posixError(errno, package));
    syncFolder(parent);
    close(fd);
    return ok;
}

// ---- VTLPackageSaveMoves ----

VTLPackageSaveMoves::VTLPackageSaveMoves(const QString& packagePath, const QString& siblingPath)
{
    const QFileInfo package(QDir::cleanPath(packagePath));
    m_parent = package.path();
    m_package = package.fileName();
    m_sibling = QFileInfo(QDir::cleanPath(siblingPath)).fileName();
    m_parts = m_sibling + QStringLiteral("_parts");
}

VTLPackageSaveMoves::~VTLPackageSaveMoves()
{
    if (m_journal >= 0)
        close(m_journal);
}

QString VTLPackageSaveMoves::absolute(const QString& relative) const
{
    return m_parent + QLatin1Char('/') + relative;
}

void VTLPackageSaveMoves::planFolder(const QString& subPath, const QSet<QString>& removed)
{
    const int index = m_folders++;
    const QString inSibling = m_sibling + QLatin1Char('/') + subPath;
    const QString overlay = m_parts + QStringLiteral("/new/") + QString::number(index);
    // The overlay leaves the sibling's place for the old folder, which then moves in whole. It
    // moves before the journal is written: the journaled renames then never put an item where
    // another one stood before them, which is what lets recovery tell which of them happened.
    const bool hasOverlay = exists(absolute(inSibling));
    if (hasOverlay)
        m_overlayMoves.append({inSibling, overlay});
    m_steps.append({m_package + QLatin1Char('/') + subPath, inSibling});
    // Gone from the working copy: put aside (before the overlay, which may bring the name back).
    for (const QString& path : removed)
        if (path.startsWith(subPath + QLatin1Char('/')))
            m_steps.append({m_sibling + QLatin1Char('/') + path, m_parts + QStringLiteral("/old/") + QString::number(m_oldItems++)});
    if (hasOverlay)
        planOverlay(index, subPath, QString(), removed);
}

// Every item of the overlay takes its place in the moved folder; the old item there (if any) is
// put aside. A folder that is a folder on both sides only holds items of the overlay: its items
// are placed one by one.
void VTLPackageSaveMoves::planOverlay(int index, const QString& subPath, const QString& relative,
                                      const QSet<QString>& removed)
{
    const QString overlayFolder = absolute(m_sibling + QLatin1Char('/') + subPath) +
                                  (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    const QStringList names =
        QDir(overlayFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString item = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        const QString inPackage = subPath + QLatin1Char('/') + item;
        const QString oldPath = absolute(m_package + QLatin1Char('/') + inPackage);
        const bool oldExists = !removed.contains(inPackage) && exists(oldPath);
        if (oldExists && isRealFolder(oldPath) && isRealFolder(overlayFolder + QLatin1Char('/') + name)) {
            planOverlay(index, subPath, item, removed);
            continue;
        }
        const QString target = m_sibling + QLatin1Char('/') + inPackage;
        if (oldExists)
            m_steps.append({target, m_parts + QStringLiteral("/old/") + QString::number(m_oldItems++)});
        m_steps.append({m_parts + QStringLiteral("/new/") + QString::number(index) + QLatin1Char('/') + item, target});
    }
}

bool VTLPackageSaveMoves::writeJournal(VTLError* error)
{
    QJsonArray steps;
    for (const auto& [from, to] : m_steps)
        steps.append(QJsonArray{from, to});
    const QByteArray data = QJsonDocument(QJsonObject{{QStringLiteral("version"), 1},
                                                      {QStringLiteral("package"), m_package},
                                                      {QStringLiteral("sibling"), m_sibling},
                                                      {QStringLiteral("parts"), m_parts},
                                                      {QStringLiteral("steps"), steps}})
                                .toJson(QJsonDocument::Compact);
    // Written whole and locked under a name of the sibling, then renamed into place: a recovery
    // never sees half a journal, nor one whose save is still moving.
    const QString written = absolute(m_sibling + QStringLiteral("_journal"));
    const QString journal = VTLPackageSaveJournalPath(absolute(m_package));
    m_journal = open(native(written).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    bool ok = m_journal >= 0 && flock(m_journal, LOCK_EX) == 0 && write(m_journal, data.constData(), size_t(data.size())) == data.size() &&
              fsync(m_journal) == 0;
    ok = ok && renameat2(AT_FDCWD, native(written).constData(), AT_FDCWD, native(journal).constData(), RENAME_NOREPLACE) == 0;
    const int err = errno;
    if (!ok) {
        unlink(native(written).constData());
        VTLError::set(error, posixError(err, journal));
        return false;
    }
    m_journalWritten = true;
    if (!syncFolder(m_parent)) {
        VTLError::set(error, posixError(errno, m_parent));
        return false;
    }
    return true;
}

bool VTLPackageSaveMoves::perform(VTLError* error)
{
    if (m_steps.isEmpty())
        return true;
    const QString parts = absolute(m_parts);
    const bool made = mkdir(native(parts).constData(), 0755) == 0 &&
                      mkdir(native(parts + QStringLiteral("/new")).constData(), 0755) == 0 &&
                      mkdir(native(parts + QStringLiteral("/old")).constData(), 0755) == 0;
    if (!made) {
        VTLError::set(error, VTLError::fileSystemDirectoryCreationErrorForURL(QUrl::fromLocalFile(parts)));
        VTLFileSysSafeDeleteFileAtPath(parts);
        return false;
    }
    // A moved folder's parents may be missing from the sibling.
    for (const auto& step : m_steps)
        if (step.first.startsWith(m_package + QLatin1Char('/')))
            VTLFileSysDirectoryExistsAtPath(QFileInfo(absolute(step.second)).path(), true);
    // Only the temporary package and the parts folder change here: without a journal, a killed
    // save leaves the old package untouched and these two to the next save's cleanup.
    for (const auto& [from, to] : m_overlayMoves)
        if (!renamePath(absolute(from), absolute(to))) {
            VTLError::set(error, posixError(errno, absolute(from)));
            abandon(nullptr);
            return false;
        }
    if (!writeJournal(error)) {
        abandon(nullptr);
        return false;
    }
    // While folders are out of it, the package says so itself: a copy of it made now, which has
    // no journal beside it, opens as incomplete rather than as a project with empty pages.
    const QString incomplete = absolute(m_package + QLatin1Char('/') + kVTLPackageSaveIncompleteMarker);
    const int incompleteFd = open(native(incomplete).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (incompleteFd < 0) {
        VTLError::set(error, posixError(errno, incomplete));
        abandon(nullptr);
        return false;
    }
    close(incompleteFd);
    for (; m_done < m_steps.size(); ++m_done) {
        const auto& [from, to] = m_steps[m_done];
        const bool allowed = stepAllowed(m_done);
        if (!allowed || !renamePath(absolute(from), absolute(to))) {
            const int err = allowed ? errno : EIO;
            VTLLog(QStringLiteral("Could not move %@ during a save: %@"), absolute(from),
                   QString::fromLocal8Bit(strerror(err)));
            VTLError::set(error, posixError(err, absolute(from)));
            abandon(nullptr);
            return false;
        }
    }
    // From here on a recovery that finds the marker in the package finishes the save.
    const QString marker = absolute(m_sibling + QLatin1Char('/') + kVTLPackageSaveCommittedMarker);
    const int fd = open(native(marker).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        VTLError::set(error, posixError(errno, marker));
        abandon(nullptr);
        return false;
    }
    close(fd);
    return true;
}

bool VTLPackageSaveMoves::abandon(VTLError* error)
{
    if (!undoSteps(m_parent, m_steps, m_done, error))
        return false;  // the journal stays, locked until this save's object goes, for recovery
    m_done = 0;
    unlink(native(absolute(m_package + QLatin1Char('/') + kVTLPackageSaveIncompleteMarker)).constData());
    const bool ok = removeIfPresent(absolute(m_sibling));
    VTLFileSysSafeDeleteFileAtPath(absolute(m_parts));
    if (ok && m_journalWritten)
        unlink(native(VTLPackageSaveJournalPath(absolute(m_package))).constData());
    m_journalWritten = false;
    return true;
}

void VTLPackageSaveMoves::committed()
{
    if (!m_journalWritten)
        return;
    stepAllowed(-1);
    // The journal first: a marker without a journal only means the exchange happened.
    unlink(native(VTLPackageSaveJournalPath(absolute(m_package))).constData());
    unlink(native(absolute(m_package + QLatin1Char('/') + kVTLPackageSaveCommittedMarker)).constData());
    m_journalWritten = false;
}
