// VTLExportImageCache: the encoded images of earlier exports, kept outside every export so that a
// re-export copies an image instead of decoding, cutting and encoding it again.
//
// An entry is named by a digest of everything that decides its bytes: the source file's contents
// (not its name or date: a replaced photo is encoded anew), the kind of image, its geometry, scale,
// quality, format and writing options, and the version of the encoding. A hit gives a copy of
// exactly the bytes a fresh encoding writes. Entries are written aside and renamed into place, so
// a run killed midway leaves no partial entry; a link or anything but a plain file in the cache is
// never read through. The folder is bounded: trim() removes the least recently used entries.
//
// Thread-safe: one cache serves the background blocks of one export run.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariantList>

class VTLExportImageCache
{
public:
    // The user's cache folder, "ExportImages" below it; the folder set for tests and benchmarks
    // when one is set. An empty folder switches the cache off.
    static QString defaultFolder();
    static void setDefaultFolder(const QString& folder);
    // The most bytes the folder keeps after a run (default 1 GiB).
    static constexpr qint64 kDefaultMaximumBytes = qint64(1) << 30;

    explicit VTLExportImageCache(QString folder);
    bool isEnabled() const { return !m_folder.isEmpty(); }

    // SHA-256 of the file's contents, read once per cache object (and once per process while the
    // file's device, inode, size, modification and change times stay); empty when it cannot be read.
    QByteArray sourceDigest(const QString& path);
    // The entry name for a source digest and the parameters that decide the bytes.
    static QString keyForImage(const QByteArray& sourceDigest, const QVariantList& parameters);
    // Copies the entry `key` with `extension` to `target` (replacing it); false on a miss.
    bool copyCachedImage(const QString& key, const QString& extension, const QString& target);
    // Keeps a copy of the written file `file` under `key`; failures only mean a later miss.
    void storeImage(const QString& key, const QString& extension, const QString& file);
    // Removes the least recently used entries until the folder holds at most `maximumBytes`.
    void trim(qint64 maximumBytes = kDefaultMaximumBytes);

    // The contents of a plain file, never through a link, a pipe or a device; false when it is
    // anything else or cannot be read whole.
    static bool readPlainFile(const QString& path, QByteArray* data);

    // Hits and stores of this object (for tests and the benchmark).
    int hits() const;
    int stores() const;

private:
    QString entryPath(const QString& key, const QString& extension) const;

    QString m_folder;
    mutable QMutex m_lock;
    QHash<QString, QByteArray> m_digests;
    int m_hits = 0;
    int m_stores = 0;
};
