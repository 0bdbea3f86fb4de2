// The content security policy every page we load carries.
//
// Sockets, workers' fetches, EventSource and beacons do not go through the network access
// manager, and the engine has no switch for them; it does honour a Content-Security-Policy with
// connect-src 'none' in every frame and worker of the page. The policy goes out as a response
// header on everything the network access manager serves and as the first element of the head of
// in-memory HTML and of our skeletons.
#pragma once

#include <QByteArray>
#include <QString>

// "connect-src 'none'".
QByteArray VTLWebContentPolicy();
// The meta element that carries the policy in a page: `<meta http-equiv=... data-vantolo-policy>`.
QByteArray VTLWebContentPolicyMetaElement();
// The attribute that marks our meta element (removed from the DOM once the page has parsed it).
inline constexpr const char* kVTLWebContentPolicyMarkerAttribute = "data-vantolo-policy";

// `html` (in `encoding`) with the policy's meta element in front of everything the parser treats
// as content: after a leading byte order mark, white space and document type, so the document
// keeps its mode. Encodings that do not write ASCII as ASCII are re-encoded as UTF-8 and
// `encoding` is changed to "utf-8".
QByteArray VTLWebContentPolicyInsertedIntoHTML(const QByteArray& html, QString* encoding);
