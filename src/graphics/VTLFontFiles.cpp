/*
 * Reads, searches and repairs font files on disk. The folder search opens its candidates through
 * the same single-file reader that callers can use, so both see just the first face of a file. The
 * repair works on a copy in memory and leaves the source file as it is.
 */
#include "graphics/VTLFontFiles.h"

#include "foundation/VTLFileSys.h"
#include "graphics/VTLSfnt.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

std::optional<VTLFontFace> VTLFontCreateCGFontFromURL(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile())
        return std::nullopt;
    const QFileInfo info(fileURL.toLocalFile());
    if (!info.isFile())
        return std::nullopt;
    const QList<VTLFontFace> faces = VTLFontFacesOfFile(info.filePath());
    if (faces.isEmpty())
        return std::nullopt;
    return faces.first();
}

QUrl VTLFontFindURLOfFontForNameInDirectory(const QString& postScriptName, const QUrl& folderURL)
{
    if (postScriptName.isEmpty() || !folderURL.isLocalFile())
        return {};
    // Collected and sorted first, so the same folder always answers the same file.
    QStringList files;
    QDirIterator it(folderURL.toLocalFile(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    for (const QString& file : std::as_const(files)) {
        const auto face = VTLFontCreateCGFontFromURL(QUrl::fromLocalFile(file));
        if (face && face->postScriptName == postScriptName)
            return QUrl::fromLocalFile(file);
    }
    return {};
}

QUrl VTLFontFixUpTTF_OTF_FontAtURL(const QUrl& fileURL)
{
    QFile file(fileURL.toLocalFile());
    if (!fileURL.isLocalFile() || !file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    VTLFontFixTableOrderForTTF_OTF_Font(p, size_t(bytes.size()));
    // Runs after the sort: the whole-file checksum of an sfnt font also covers the table
    // directory, so moving entries later would make it stale.
    VTLFontFixChecksumsForTTF_OTF_Font(p, size_t(bytes.size()));
    const QString folder = VTLTemporaryUniqueDirectoryURL().toLocalFile();
    if (folder.isEmpty() || !VTLFileSysDirectoryExistsAtPath(folder, true))
        return {};
    const QFileInfo info(file.fileName());
    // completeBaseName drops just the last extension: Foo.Bar.ttf becomes Foo.Bar-fixed.ttf.
    const QString target = QDir(folder).filePath(QStringLiteral("%1-fixed.%2").arg(info.completeBaseName(), info.suffix()));
    QSaveFile out(target);
    // QSaveFile puts the file in place at commit, so a half-written font does not appear under the
    // target name. On failure the new folder goes too; on success nothing here removes it.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        VTLFileSysSafeDeleteFileAtPath(folder);
        return {};
    }
    return QUrl::fromLocalFile(target);
}
