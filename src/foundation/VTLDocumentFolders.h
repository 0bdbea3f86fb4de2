// The folders of each open document that its pages may read from: its working copy, and its
// export and preview folders when it has them. Documents (src/model) register them here when their
// working copy is ready or changes and unregister them when they close; the web layer, built after
// the model, reads them here to decide which local files a page of that document may load.
//
// Keys are the documents' identifiers. Registering again replaces a document's folders. Empty
// paths and the file system root are never registered. Thread-safe.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

void VTLDocumentFoldersRegister(const QString& documentKey, const QStringList& folders);
void VTLDocumentFoldersUnregister(const QString& documentKey);
// The folders registered under `documentKey` (none when it registered none).
QStringList VTLDocumentFoldersForKey(const QString& documentKey);
// Every registered folder, once each.
QStringList VTLDocumentFoldersAll();
