// Locations of the VTLFileSys family: user folders, the temporary folder and mounted volumes.
#include "foundation/VTLFileSys.h"

#include "foundation/VTLFileSysPrivate.h"

#include <QDir>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <sys/stat.h>

using namespace VTLFileSysInternal;

// Asks Qt for the user's standard folders and the temporary folder, and works out which mounted
// volume a path belongs to. mountPointPaths supplies the volumes both for the public list and for
// the lookup of a path's mount point. deviceOfPath gives the device number on which that lookup
// and the same-volume test rest, and it accepts paths that don't exist yet. Nothing is cached
// here, so each call asks again and can see volumes that have come or gone.
QUrl VTLFileSysFirstURLForUserSearchPath(VTLSearchPathDirectory directory)
{
    QStandardPaths::StandardLocation location = QStandardPaths::GenericDataLocation;
    switch (directory) {
    case VTLSearchPathDirectory::ApplicationSupport: location = QStandardPaths::GenericDataLocation; break;
    case VTLSearchPathDirectory::Caches: location = QStandardPaths::GenericCacheLocation; break;
    case VTLSearchPathDirectory::Documents: location = QStandardPaths::DocumentsLocation; break;
    case VTLSearchPathDirectory::Desktop: location = QStandardPaths::DesktopLocation; break;
    case VTLSearchPathDirectory::Downloads: location = QStandardPaths::DownloadLocation; break;
    case VTLSearchPathDirectory::Pictures: location = QStandardPaths::PicturesLocation; break;
    case VTLSearchPathDirectory::Movies: location = QStandardPaths::MoviesLocation; break;
    case VTLSearchPathDirectory::Music: location = QStandardPaths::MusicLocation; break;
    }
    const QString path = QStandardPaths::writableLocation(location);
    // Qt returns an empty path when it can't determine the location; the caller then gets an empty
    // URL.
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl VTLFileSysUserApplicationSupportURL()
{
    return VTLFileSysFirstURLForUserSearchPath(VTLSearchPathDirectory::ApplicationSupport);
}

QString VTLFileSysUserApplicationSupportDirectory()
{
    return VTLFileSysUserApplicationSupportURL().toLocalFile();
}

QString VTLTemporaryDirectory()
{
    return QDir::tempPath();
}

QUrl VTLTemporaryDirectoryURL()
{
    return QUrl::fromLocalFile(VTLTemporaryDirectory());
}

QUrl VTLTemporaryUniqueDirectoryURL()
{
    return QUrl::fromLocalFile(VTLFileSysUniqueFileInParentDirectory(VTLTemporaryDirectory()));
}

static QStringList mountPointPaths()
{
    QStringList paths;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString root = volume.rootPath();
        // Volumes whose last component starts with a dot are left out. For "/" that component is
        // empty, so the root volume stays in.
        if (root.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')))
            continue;
        paths.append(root);
    }
    return paths;
}

QList<QUrl> VTLFileSysMountPointURLs()
{
    QList<QUrl> urls;
    for (const QString& path : mountPointPaths())
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// The device of the path, or of its nearest existing ancestor (resolved, in `existingPath`).
static bool deviceOfPath(const QString& path, dev_t* device, QString* existingPath)
{
    QString existing = resolvedPath(path);
    for (;;) {
        struct stat st;
        if (stat(nativePath(existing).constData(), &st) == 0) {
            *device = st.st_dev;
            if (existingPath)
                *existingPath = existing;
            return true;
        }
        // The climb ends at the root at the latest, so the loop can't run for ever.
        if (existing == QLatin1String("/"))
            return false;
        // For "/mnt/disk/new/file" with nothing below "/mnt/disk" yet, two steps up give the
        // device of "/mnt/disk".
        existing = parentPath(existing);
    }
}

QString VTLFileSysMountPointForPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    dev_t device = 0;
    QString resolved;
    if (!deviceOfPath(path, &device, &resolved))
        return QString();
    QStringList volumes = mountPointPaths();
    // Longest path first, so that a nested volume is tested before the one that contains it:
    // "/mnt/usb" before "/".
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& volume : volumes) {
        struct stat st;
        // Lying below a volume's root isn't enough, as another file system may be mounted in
        // between; the device must match too.
        if (pathIsInside(resolved, volume) && stat(nativePath(volume).constData(), &st) == 0 && st.st_dev == device)
            return volume;
    }
    // Not in the volume list (a hidden or pseudo file system): climb while the device stays.
    QString mount = resolved;
    while (mount != QLatin1String("/")) {
        const QString parent = parentPath(mount);
        struct stat st;
        // The last folder before the device changes is the mount point. From "/mnt/.x/a" on a
        // volume mounted at "/mnt/.x", the climb reaches "/mnt/.x" and stops there, because "/mnt"
        // is on another device.
        if (stat(nativePath(parent).constData(), &st) != 0 || st.st_dev != device)
            break;
        mount = parent;
    }
    return mount;
}

// Each path may be one still to be created, as its nearest existing ancestor counts. An empty
// path, or one without a device, gives false.
bool VTLFileSysPathsAreOnSameVolume(const QString& path1, const QString& path2)
{
    if (path1.isEmpty() || path2.isEmpty())
        return false;
    dev_t device1 = 0, device2 = 0;
    return deviceOfPath(path1, &device1, nullptr) && deviceOfPath(path2, &device2, nullptr) && device1 == device2;
}
