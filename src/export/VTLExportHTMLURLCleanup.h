// The clean-up of a rendered page before it is written into an export: the URLs of the page (URL
// attributes, style attributes and elements, refresh targets) that point into the template folder, the export
// being made or its final place become relative to the written file; a URL that still points to a
// local file outside the export (a file: URL, an absolute path, a program resource, or a relative
// path climbing out of the export) is removed and reported; "javascript:" URLs are removed.
// Text, comments and scripts are left as they are: only URLs are rewritten.
//
// Works on the HTML as the engine serialises it (attributes in double quotes); pure, any thread.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct VTLExportHTMLURLCleanupContext
{
    // The export folder as it is written (the hidden folder of the run).
    QString exportFolder;
    // The folder of the file being written, inside exportFolder.
    QString fileFolder;
    // Local folder -> the folder inside the export its files land in (a path relative to the
    // export, "" for its top), tried in order: the longest first.
    QList<QPair<QString, QString>> mappedFolders;
};

// The cleaned HTML; `removed` (may be null) receives every reference that was removed because it
// pointed outside the export, once each.
QString VTLExportCleanHTMLURLs(const QString& html, const VTLExportHTMLURLCleanupContext& context,
                               QStringList* removed = nullptr);
