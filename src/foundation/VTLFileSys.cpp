// Tests, names, attributes and permission strings of the VTLFileSys family.
#include "foundation/VTLFileSys.h"

#include "foundation/VTLFileSysPrivate.h"

#include <QDir>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace VTLFileSysInternal;

// These strings are built during static initialisation, whose order between translation units is
// not fixed, so no static initialiser in another file may rely on them.
const QString kVTLFileSysTempItemRenamePrefix = QStringLiteral(".VANTOLO_TEMP_FILE_");
const QString kVTLFileSysTempCopiedItemRenamePrefix = QStringLiteral(".VANTOLO_TEMP_COPIED_FILE_");
const QString kVTLFileSysInProgressWritePrefix = QStringLiteral(".vtl-");

const QString kVTLFileTypeKey = QStringLiteral("NSFileType");
const QString kVTLFileSizeKey = QStringLiteral("NSFileSize");
const QString kVTLFileModificationDateKey = QStringLiteral("NSFileModificationDate");
const QString kVTLFileCreationDateKey = QStringLiteral("NSFileCreationDate");
const QString kVTLFilePosixPermissionsKey = QStringLiteral("NSFilePosixPermissions");
const QString kVTLFileReferenceCountKey = QStringLiteral("NSFileReferenceCount");
const QString kVTLFileOwnerAccountIDKey = QStringLiteral("NSFileOwnerAccountID");
const QString kVTLFileGroupOwnerAccountIDKey = QStringLiteral("NSFileGroupOwnerAccountID");
const QString kVTLFileSystemNumberKey = QStringLiteral("NSFileSystemNumber");
const QString kVTLFileSystemFileNumberKey = QStringLiteral("NSFileSystemFileNumber");
const QString kVTLFileTypeRegular = QStringLiteral("NSFileTypeRegular");
const QString kVTLFileTypeDirectory = QStringLiteral("NSFileTypeDirectory");
const QString kVTLFileTypeSymbolicLink = QStringLiteral("NSFileTypeSymbolicLink");
const QString kVTLFileTypeSocket = QStringLiteral("NSFileTypeSocket");
const QString kVTLFileTypeCharacterSpecial = QStringLiteral("NSFileTypeCharacterSpecial");
const QString kVTLFileTypeBlockSpecial = QStringLiteral("NSFileTypeBlockSpecial");
const QString kVTLFileTypeUnknown = QStringLiteral("NSFileTypeUnknown");

// ---- Tests and comparisons ----

bool VTLFileSysFileExistsAtPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    // lstat looks at the name itself, so a link whose target is missing still counts as existing.
    // An error such as an unsearchable parent folder answers false, just like a missing item.
    return lstat(nativePath(path).constData(), &st) == 0;
}

bool VTLFileSysDirectoryExistsAtPath(const QString& path, bool create)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = nativePath(path);
    struct stat st;
    if (stat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Another thread may make the folder between the two looks: only a link that still leads
    // nowhere occupies the name.
    if (lstat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) || (stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode));
    // Reached only when neither stat nor lstat could see anything under the name, so a file or a
    // dangling link is never handed to makePath.
    return create && makePath(path);
}

bool VTLFileSysDirectoryIsEmptyAtPath(const QString& path)
{
    if (path.isEmpty())
        return true;
    DIR* dir = opendir(nativePath(path).constData());
    // True therefore also means "could not be opened" and is no proof that a folder exists.
    if (!dir)
        return true;
    bool empty = true;
    while (struct dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        // Skips exactly "." and "..", which readdir reports for ordinary folders; names such as
        // ".a" or "..." count as entries and make the folder non-empty.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        empty = false;
        break;
    }
    closedir(dir);
    return empty;
}

static QString standardizedPath(const QString& path)
{
    QString expanded = path;
    // Only the bare tilde or one before a slash is expanded: with the home /home/u, "~/a/../b"
    // becomes /home/u/a/../b and then /home/u/b. A form like "~name/x" stays as it is.
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    // cleanPath works on the text alone and never asks the disk, so two paths that reach one item
    // through a symbolic link remain different.
    QString clean = QDir::cleanPath(expanded);
    return clean;
}

bool VTLFileSysPathsAreEqual(const QString& path1, const QString& path2)
{
    // The test is for null, not for empty: a null path and an empty one are unequal, while two
    // empty ones go on to the comparison and match.
    if (path1.isNull() || path2.isNull())
        return path1.isNull() && path2.isNull();
    return QString::localeAwareCompare(standardizedPath(path1), standardizedPath(path2)) == 0;
}

// ---- Names ----

QString VTLUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString VTLFileSysUniqueFileInParentDirectory(const QString& directory)
{
    if (directory.isNull())
        return VTLUUIDString();
    // Nothing is created or looked up; that the name is free rests on the UUID alone.
    return joinPath(directory, VTLUUIDString());
}

QString VTLUniqueBlobString()
{
    // Five hexadecimal digits allow only 16^5 = 1,048,576 values, so two results can coincide.
    return VTLUUIDString().left(5);
}

// Depth first, a directory before its contents; stops at the first match.
static bool findFirst(const QString& folder, const QString& relative, const QString& fileName, QString* found)
{
    QVector<DirEntry> entries;
    // A folder that cannot be listed counts as one without a match, and the caller's loop goes on
    // with its next entry.
    if (!listDirectory(folder, &entries))
        return false;
    for (const DirEntry& e : entries) {
        const QString rel = joinPath(relative, e.name);
        if (e.name == fileName) {
            *found = rel;
            return true;
        }
        // A subfolder is searched to its end before the next sibling is looked at: with the
        // entries "a" (holding "x") and "x" in that order, the answer is a/x, not x.
        if (e.isDirectory && findFirst(joinPath(folder, e.name), rel, fileName, found))
            return true;
    }
    return false;
}

QString VTLFileSysFindFirstFileInDirectoryWithFilename(const QString& directory, const QString& fileName)
{
    if (directory.isNull() || fileName.isNull())
        return QString();
    QString relative;
    if (!findFirst(directory, QString(), fileName, &relative))
        return QString();
    return joinPath(directory, relative);
}

// ---- Flags ----

void VTLFileSysSetFileShouldBackupFlagAtURL(const QUrl&, bool) {}
void VTLFileSysSetFileExtensionHiddenAtURL(const QUrl&, bool) {}
void VTLFileSysSetFileIsHiddenFromUserAtURL(const QUrl&, bool) {}

// ---- Sizes, attributes and dates ----

int64_t VTLFileSysGetFileSizeForPath(const QString& path)
{
    if (path.isEmpty())
        return 0;
    struct stat st;
    if (stat(nativePath(path).constData(), &st) != 0)
        return 0;
    // For a directory this is the size of the directory entry itself, not of its contents.
    return st.st_size;
}

int64_t VTLFileSysGetFileSizeForURL(const QUrl& url)
{
    // A URL that is not a local file yields an empty path and so the size 0.
    return VTLFileSysGetFileSizeForPath(url.toLocalFile());
}

static QDateTime dateFromTimespec(const struct timespec& t)
{
    // Widening to qint64 comes before the multiplication so that it cannot overflow a narrower
    // time type. Nanoseconds are cut to whole milliseconds: 1 s and 1,999,999 ns give 1001.
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

QVariantMap VTLFileSysAttributesForFileAtPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    struct statx sx;
    // statx is used because struct stat carries no creation time on Linux. For a symbolic link,
    // everything below describes the link, not its target.
    if (statx(AT_FDCWD, nativePath(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return {};
    QString type = kVTLFileTypeUnknown;
    switch (sx.stx_mode & S_IFMT) {
    case S_IFREG: type = kVTLFileTypeRegular; break;
    case S_IFDIR: type = kVTLFileTypeDirectory; break;
    case S_IFLNK: type = kVTLFileTypeSymbolicLink; break;
    case S_IFSOCK: type = kVTLFileTypeSocket; break;
    case S_IFCHR: type = kVTLFileTypeCharacterSpecial; break;
    case S_IFBLK: type = kVTLFileTypeBlockSpecial; break;
    default: break;
    }
    // The permission entry drops the file-type bits (0100644 gives 0644), and makedev joins the
    // two device halves into one number.
    QVariantMap attributes{
        {kVTLFileTypeKey, type},
        {kVTLFileSizeKey, qint64(sx.stx_size)},
        {kVTLFileModificationDateKey, dateFromTimespec({sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec})},
        {kVTLFilePosixPermissionsKey, int(sx.stx_mode & 07777)},
        {kVTLFileReferenceCountKey, qint64(sx.stx_nlink)},
        {kVTLFileOwnerAccountIDKey, uint(sx.stx_uid)},
        {kVTLFileGroupOwnerAccountIDKey, uint(sx.stx_gid)},
        {kVTLFileSystemNumberKey, quint64(makedev(sx.stx_dev_major, sx.stx_dev_minor))},
        {kVTLFileSystemFileNumberKey, quint64(sx.stx_ino)},
    };
    // The mask tells which fields the file system really supplied; without a creation time the key
    // is left out, so readers must allow for its absence.
    if (sx.stx_mask & STATX_BTIME)
        attributes.insert(kVTLFileCreationDateKey, dateFromTimespec({sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec}));
    return attributes;
}

QDateTime VTLFileSysModificationDateForFileAtPath(const QString& path)
{
    // When the attributes could not be read, the missing key gives an empty variant and thus an
    // invalid date.
    return VTLFileSysAttributesForFileAtPath(path).value(kVTLFileModificationDateKey).toDateTime();
}

double VTLFileSysSecondsSinceLastModificationOfFileAtPath(const QString& path)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime modified = VTLFileSysModificationDateForFileAtPath(path);
    // A modification time ahead of the clock gives a negative result.
    if (modified.isValid())
        return modified.msecsTo(now) / 1000.0;
    static const QDateTime distantFuture(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
    return now.msecsTo(distantFuture) / 1000.0;
}

int64_t VTLFileSysGetSizeOfResourceForkAtURL(const QUrl& url)
{
    return url.isEmpty() ? 0 : -1;
}

QByteArray VTLFileSysGetResourceForkAtURL(const QUrl&)
{
    return QByteArray();
}

// ---- Permission strings ----

namespace {
struct TypeLetter {
    char letter;
    uint16_t bits;
};
// The codes must be compared as whole values, never tested bit by bit, because they overlap: 'b'
// (0x6000) is 'd' (0x4000) and 'c' (0x2000) together.
constexpr TypeLetter kTypeLetters[] = {
    {'-', 0x8000}, {'d', 0x4000}, {'l', 0xA000}, {'b', 0x6000}, {'c', 0x2000}, {'p', 0x1000}, {'s', 0xC000},
};
} // namespace

uint16_t VTLFileSysStatModeFromLsStyleString(const QString& string)
{
    const QString s = string.trimmed();
    // A listing with an eleventh character, such as a trailing "+", is refused too.
    if (s.size() != 10)
        return 0;
    uint16_t mode = 0;
    // An unknown type letter leaves the type bits 0, and the permissions are still read.
    for (const TypeLetter& t : kTypeLetters)
        if (s.at(0) == QLatin1Char(t.letter))
            mode |= t.bits;
    // Per triplet: read bit, write bit, then the execute letter with its special-bit forms.
    struct Triplet {
        uint16_t read, write, execute, special;
        char withExecute, withoutExecute;
    };
    // Set-group-ID without execute is spelled 'l' here; the function below writes the same letter,
    // so the two must change together.
    static constexpr Triplet kTriplets[] = {
        {0400, 0200, 0100, 04000, 's', 'S'},
        {040, 020, 010, 02000, 's', 'l'},
        {04, 02, 01, 01000, 't', 'T'},
    };
    // Triplet i starts at character 1 + 3 * i. "-rwsr-xr-x" gives 0100000 for the type, 04700 for
    // the owner, 050 and 05, in all 0104755. Letters that match nothing leave their bits clear.
    for (int i = 0; i < 3; ++i) {
        const Triplet& t = kTriplets[i];
        const QChar r = s.at(1 + 3 * i), w = s.at(2 + 3 * i), x = s.at(3 + 3 * i);
        if (r == QLatin1Char('r'))
            mode |= t.read;
        if (w == QLatin1Char('w'))
            mode |= t.write;
        if (x == QLatin1Char('x'))
            mode |= t.execute;
        else if (x == QLatin1Char(t.withExecute))
            mode |= t.special | t.execute;
        else if (x == QLatin1Char(t.withoutExecute))
            mode |= t.special;
    }
    return mode;
}

QString VTLFileSysLsStyleStringFromStatMode(uint16_t mode)
{
    // Indexed by the three permission bits as a number, so the order matters: 5 is read (4) plus
    // execute (1), "r-x".
    static const char* const kTriplets[] = {"---", "--x", "-w-", "-wx", "r--", "r-x", "rw-", "rwx"};
    // The question mark survives when no type code matches: mode 0644 without type bits becomes
    // "?rw-r--r--".
    char text[11] = {'?'};
    for (const TypeLetter& t : kTypeLetters)
        if ((mode & 0xF000) == t.bits)
            text[0] = t.letter;
    // The shifts are 6, 3 and 0, so 0754 picks entries 7, 5 and 4: "rwxr-xr--".
    for (int i = 0; i < 3; ++i)
        memcpy(text + 1 + 3 * i, kTriplets[(mode >> (6 - 3 * i)) & 7], 3);
    // The special bits come after the triplets because they overwrite the execute letter already
    // written there. The letter's form keeps the execute bit readable: 04755 shows "rws" for the
    // owner, 04644 shows "rwS".
    if (mode & 04000)
        text[3] = (mode & 0100) ? 's' : 'S';
    if (mode & 02000)
        text[6] = (mode & 010) ? 's' : 'l';
    if (mode & 01000)
        text[9] = (mode & 01) ? 't' : 'T';
    text[10] = 0;
    return QString::fromLatin1(text);
}
