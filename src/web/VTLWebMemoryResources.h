// Bytes the editor's own pages load by URL from memory: "vantolo-memory:" URLs, served by every
// VTLWebNetworkAccessManager. A picture the editor made (a widget's snapshot) reaches the page as
// an image the engine loads like any other, never as a data URL spelled out in the markup (tens of
// megabytes of text parsed on the main thread). Each URL carries a random name of its own: it is
// known only to the code that added it. Any thread.
#pragma once

#include <QByteArray>
#include <QUrl>

extern const QString kVTLWebMemoryResourceScheme;  // "vantolo-memory"

QUrl VTLWebMemoryResourceAdd(const QByteArray& bytes, const QByteArray& contentType);
void VTLWebMemoryResourceRemove(const QUrl& url);
// False when nothing is held under `url`.
bool VTLWebMemoryResourceFind(const QUrl& url, QByteArray* bytes, QByteArray* contentType);
