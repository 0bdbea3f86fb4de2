// VTLFileManifestWriter: the list of an export's files (path relative to a folder, size) written
// as the publishing service's JSON manifest ("qm-manifest.json") or as an HTML5 application cache
// manifest ("html5.manifest"). The walk never follows links and leaves them out: only the
// export's own regular files are listed. A path holding a line break or another control character
// would add lines to the HTML5 manifest: it is left out of that form, with an error.
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

extern const QString kVTLFileManifestWriterPathKey;                          // "path"
extern const QString kVTLFileManifestWriterSizeKey;                          // "size"
extern const QString kVTLFileManifestWriterDefaultQuillmereManifestFilename; // "qm-manifest.json"
extern const QString kVTLFileManifestWriterDefaultHTML5ManifestFilename;     // "html5.manifest"

enum VTLFileManifestWriterOutputType : int {
    kVTLFileManifestWriterOutputTypeQuillmereManifest = 1,
    kVTLFileManifestWriterOutputTypeHTML5Manifest = 2,
};
// "kVTLFileManifestWriterOutputTypeQuillmereManifest" / "...HTML5Manifest"; null for other values.
QString VTLFileManifestWriterOutputTypeToString(int type);
// 2 for the HTML5 name, 1 for any other text.
int VTLFileManifestWriterOutputTypeFromString(const QString& string);

// Every regular file below `folder` (names sorted within a folder, hidden ones included), with its
// path relative to it (prefixed by `relative` when given); links are neither listed nor followed.
void VTLExportForEachFileBelow(const QString& folder, const QString& relative,
                               const std::function<void(const QString& filePath, const QString& relativePath)>& block);

struct VTLFileManifestEntry
{
    QString path;
    quint64 size = 0;
    bool operator==(const VTLFileManifestEntry& other) const { return path == other.path && size == other.size; }
};

class VTLFileManifestWriter
{
public:
    // A relative path → the path to list, or a null string to leave the file out.
    using SkipOrRenameBlock = std::function<QString(const QString& relativePath)>;

    // The folder (or single file) to list.
    explicit VTLFileManifestWriter(QString basePath) : m_basePath(std::move(basePath)) {}

    QString basePath() const { return m_basePath; }
    QStringList skippedFileNames() const { return m_skippedFileNames; }
    void setSkippedFileNames(const QStringList& names) { m_skippedFileNames = names; }
    // When set, decides every file alone (the skipped names are then not looked at).
    void setSkipOrRenameSubpathBlock(SkipOrRenameBlock block) { m_skipOrRename = std::move(block); }

    // The entries in walk order (names sorted within a folder, a folder's files where it is met);
    // none when nothing is at the base path.
    std::optional<QList<VTLFileManifestEntry>> manifestArray() const;
    // The text of type 1 or 2 for fresh entries; null for other types. `errors` gets the paths
    // left out of an HTML5 manifest.
    QString manifestStringOfType(int type, QList<VTLError>* errors = nullptr) const;
    static QString manifestStringOfType(int type, const QList<VTLFileManifestEntry>& entries, QList<VTLError>* errors);
    // Writes each target (file path → type) atomically from one gathering; other types are
    // skipped. NO when a write failed; `errors` gets one error per failed target and the left-out
    // paths.
    bool writeManifestFiles(const QMap<QString, int>& targets, QList<VTLError>* errors) const;

private:
    QString m_basePath;
    QStringList m_skippedFileNames{QStringLiteral(".DS_Store")};
    SkipOrRenameBlock m_skipOrRename;
};
