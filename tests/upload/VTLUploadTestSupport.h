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
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&f);  // read in pieces: a tree may hold files of hundreds of megabytes
        out.insert(QDir(folder).relativeFilePath(p), hash.result());
    }
    return out;
}
