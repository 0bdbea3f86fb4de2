// Helpers of the upload tests.
#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

// Relative path -> SHA-256 of every file below a folder, hidden ones included.
inline QMap<QString, QByteArray> VTLUploadTestHashTree(const QString& folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        out.insert(QDir(folder).relativeFilePath(p), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return out;
}
