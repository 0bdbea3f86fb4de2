/*
 * Walks an export's folder, turns the files it finds into entries of path and size, and renders
 * them as JSON or as an HTML5 cache manifest. manifestArray does the walk through
 * VTLExportForEachFileBelow and applies either the rename block or the skipped names. The static
 * manifestStringOfType just formats the entries handed to it, so one list can be rendered in
 * several forms. writeManifestFiles relies on that: it gathers before its first write, so a target
 * it newly creates does not show up in another target's list.
 */
#include "export/VTLFileManifestWriter.h"

#include "export/VTLExportTemplate.h"
#include "foundation/VTLFileSys.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

const QString kVTLFileManifestWriterPathKey = QStringLiteral("path");
const QString kVTLFileManifestWriterSizeKey = QStringLiteral("size");
const QString kVTLFileManifestWriterDefaultQuillmereManifestFilename = QStringLiteral("qm-manifest.json");
const QString kVTLFileManifestWriterDefaultHTML5ManifestFilename = QStringLiteral("html5.manifest");

namespace {

const QString kServiceManifestTypeName = QStringLiteral("kVTLFileManifestWriterOutputTypeQuillmereManifest");
const QString kHTML5ManifestTypeName = QStringLiteral("kVTLFileManifestWriterOutputTypeHTML5Manifest");

// "2014-06-01 10:00:00 +0000"
QString manifestDate()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

bool holdsControlCharacter(const QString& path)
{
    return std::any_of(path.cbegin(), path.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar(0x2028) || c == QChar(0x2029) ||
               c == QChar(0x85);
    });
}

} // namespace

void VTLExportForEachFileBelow(const QString& folder, const QString& relative,
                               const std::function<void(const QString& filePath, const QString& relativePath)>& block)
{
    // QDir::System also brings in pipes, sockets and dangling links, which the link and isFile
    // tests below drop again.
    const QFileInfoList items = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                           QDir::Name);
    for (const QFileInfo& item : items) {
        // Tested first because isDir and isFile look through a link at its target: a link to a
        // folder would otherwise be walked, and one pointing to its own parent would keep the
        // recursion going.
        if (item.isSymLink())
            continue;
        // For /out/img/a.png, the walk of /out reaches img with an empty prefix and recurses with
        // "img"; there the file becomes "img/a.png".
        const QString path = relative.isEmpty() ? item.fileName() : relative + QLatin1Char('/') + item.fileName();
        if (item.isDir())
            VTLExportForEachFileBelow(item.filePath(), path, block);
        else if (item.isFile())
            block(item.filePath(), path);
    }
}

QString VTLFileManifestWriterOutputTypeToString(int type)
{
    if (type == kVTLFileManifestWriterOutputTypeQuillmereManifest)
        return kServiceManifestTypeName;
    if (type == kVTLFileManifestWriterOutputTypeHTML5Manifest)
        return kHTML5ManifestTypeName;
    return {};
}

// Not the inverse of the function above for unknown types: 7 gives a null string, which reads back
// as the Quillmere type.
int VTLFileManifestWriterOutputTypeFromString(const QString& string)
{
    return string == kHTML5ManifestTypeName ? kVTLFileManifestWriterOutputTypeHTML5Manifest
                                            : kVTLFileManifestWriterOutputTypeQuillmereManifest;
}

std::optional<QList<VTLFileManifestEntry>> VTLFileManifestWriter::manifestArray() const
{
    const QFileInfo base(m_basePath);
    if (m_basePath.isEmpty() || !base.exists() || base.isSymLink())
        return std::nullopt;
    QList<QPair<QString, quint64>> files;
    if (base.isDir())
        VTLExportForEachFileBelow(base.filePath(), QString(), [&](const QString& file, const QString& path) {
            // A negative size is raised to 0 first, since the cast to quint64 would turn it into a
            // huge number.
            files.append({path, quint64(std::max<qint64>(QFileInfo(file).size(), 0))});
        });
    else if (base.isFile())
        files.append({base.fileName(), quint64(std::max<qint64>(base.size(), 0))});
    QList<VTLFileManifestEntry> entries;
    for (const auto& [path, size] : files) {
        QString listed = path;
        if (m_skipOrRename) {
            listed = m_skipOrRename(path);
            // Only a null string drops the file; an empty but non-null one is kept as an entry
            // with an empty path.
            if (listed.isNull())
                continue;
        } else if (m_skippedFileNames.contains(path.section(QLatin1Char('/'), -1))) {
            continue;
        }
        entries.append({listed, size});
    }
    return entries;
}

QString VTLFileManifestWriter::manifestStringOfType(int type, QList<VTLError>* errors) const
{
    const auto entries = manifestArray();
    return manifestStringOfType(type, entries.value_or(QList<VTLFileManifestEntry>()), errors);
}

QString VTLFileManifestWriter::manifestStringOfType(int type, const QList<VTLFileManifestEntry>& entries, QList<VTLError>* errors)
{
    if (type == kVTLFileManifestWriterOutputTypeQuillmereManifest) {
        QJsonArray list;
        quint64 total = 0;
        for (const VTLFileManifestEntry& entry : entries) {
            // The number is stored as a double, which holds whole byte counts exactly up to 2^53.
            list.append(QJsonObject{{kVTLFileManifestWriterPathKey, entry.path}, {kVTLFileManifestWriterSizeKey, double(entry.size)}});
            total += entry.size;
        }
        const QJsonObject manifest{{QStringLiteral("totalSize"), double(total)},
                                   {QStringLiteral("version"), QStringLiteral("1.0")},
                                   {QStringLiteral("manifest"), list},
                                   {QStringLiteral("created_at"), manifestDate()}};
        return QString::fromUtf8(QJsonDocument(manifest).toJson(QJsonDocument::Indented));
    }
    if (type != kVTLFileManifestWriterOutputTypeHTML5Manifest)
        return {};
    QStringList paths;
    for (const VTLFileManifestEntry& entry : entries) {
        if (!holdsControlCharacter(entry.path)) {
            paths.append(entry.path);
        } else if (errors) {
            QString shown = entry.path;
            // A line feed between "a" and "b.png" is shown as U+FFFD, so the name cannot break the
            // message into two lines.
            for (QChar& c : shown)
                if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                    c = QChar(0xFFFD);
            errors->append(VTLExportMakeError(kVTLErrorFileSystemGenericWriteErrorCode,
                                              QStringLiteral("The file \"%@\" was left out of the HTML5 manifest: its name holds a line break or control character."),
                                              {shown}, kVTLErrorDomain));
        }
    }
    // Ignoring case puts a.css before B.js whatever order the entries came in; names differing
    // only in case keep the order of the entries. The JSON form is not sorted.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // The time makes the text change from one second to the next even for the same paths; browsers
    // compare the manifest's bytes to decide whether to fetch the cached files again.
    QString text = QStringLiteral("CACHE MANIFEST\n# ") + manifestDate() + QStringLiteral("\n\nCACHE:\n");
    for (const QString& path : paths)
        text += path + QLatin1Char('\n');
    return text;
}

bool VTLFileManifestWriter::writeManifestFiles(const QMap<QString, int>& targets, QList<VTLError>* errors) const
{
    const QList<VTLFileManifestEntry> entries = manifestArray().value_or(QList<VTLFileManifestEntry>());
    bool ok = true;
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        const QString text = manifestStringOfType(it.value(), entries, errors);
        // Null marks a type with no form of its own. A manifest without entries is still text, so
        // it is written.
        if (text.isNull())
            continue;
        int err = 0;
        if (!VTLFileSysWriteFileAtomically(it.key(), text.toUtf8(), &err, false)) {
            ok = false;
            if (errors)
                errors->append(VTLExportMakeError(kVTLErrorFileSystemGenericWriteErrorCode,
                                                  QStringLiteral("The manifest \"%@\" could not be written."),
                                                  {QFileInfo(it.key()).fileName()}, kVTLErrorDomain));
        }
    }
    return ok;
}
