// Pictures the editor's own pages load by URL from memory: "vantolo-memory:" URLs, served by every
// VTLWebNetworkAccessManager. A picture the editor made (a widget's snapshot) reaches the page as
// an image element with such a URL, never as a data URL spelled out in the markup (tens of
// megabytes of text parsed on the main thread). Each URL carries a random name of its own: it is
// known only to the code that added it.
//
// The picture is held decoded: when a page asks for the URL, the engine gets no bytes and, on the
// next main-loop turn, every image element of that frame with the URL is given the
// picture itself, which the engine paints as it is. Neither the bytes of an encoded picture nor a
// decoder's copies pass through the main thread, whatever the picture's size (a 4096 x 4096
// snapshot is 64 MB; loading and decoding it there stalled the editor for tens of milliseconds).
#pragma once

#include <QImage>
#include <QUrl>

class QWebFrame;

extern const QString kVTLWebMemoryResourceScheme;  // "vantolo-memory"

// Any thread: the picture is converted (if needed) on the calling thread, so call it on a worker.
QUrl VTLWebMemoryResourceAdd(const QImage& picture);
// Any thread.
void VTLWebMemoryResourceRemove(const QUrl& url);
// False when nothing is held under `url`. Any thread.
bool VTLWebMemoryResourceFind(const QUrl& url, QImage* picture);

// Main thread: gives each image element of `frame`'s document whose source is `url` the picture
// held under it (nothing when none is held). The network manager calls it one turn after the
// frame asked for the URL.
void VTLWebMemoryResourceShowInFrame(QWebFrame* frame, const QUrl& url);
