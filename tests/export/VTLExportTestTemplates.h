// What the export tests share: template folders written from Qt values (the description as an
// XML property list), the files of an export, and a progress delegate that records.
#pragma once

#include "foundation/VTLTaskProgressDelegate.h"

#include <QList>
#include <QPair>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <QStringList>
#include <QVariant>

// The XML property list of `value` (maps, lists, strings, booleans, integers).
QByteArray exportTestPropertyList(const QVariant& value);
// Makes `folder` and writes its "VTLTemplate.plist" from `description`.
bool exportTestWriteTemplate(const QString& folder, const QVariantMap& description);

// A copy of the template folder `from` in `to`, its description's text replaced as given (every
// occurrence); false when a file cannot be copied.
bool exportTestCopyTemplate(const QString& from, const QString& to, const QList<QPair<QString, QString>>& replacements = {});

// Debian's headless chromium, or empty.
QString exportTestChromiumPath();
// The arguments of a headless chromium that reaches 127.0.0.1 only, with its profile in `profile`,
// ending with `extra` and the URL.
QStringList exportTestChromiumArguments(const QString& profile, const QStringList& extra, const QUrl& url);

// The files (and links) below `folder`, relative to it, sorted; folders are left out.
QStringList exportTestFilesBelow(const QString& folder);
// Every reference of the export's pages and style sheets to a file of the export that is not
// there, as "<file>: <reference>": src, href and poster values, url(...) values, and the
// subarticle boxes' lists of pictures and pages; other hosts' addresses and anchors are left out.
QStringList exportTestMissingReferences(const QString& folder);

class ExportTestProgress : public VTLTaskProgressDelegate
{
public:
    void setProgress(double fraction) override
    {
        QMutexLocker guard(&lock);
        values.append(fraction);
    }
    double last()
    {
        QMutexLocker guard(&lock);
        return values.isEmpty() ? -1 : values.last();
    }
    QMutex lock;
    QList<double> values;
};
