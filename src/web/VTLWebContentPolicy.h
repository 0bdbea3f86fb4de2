// The content security policy every page we load carries.
//
// Sockets, workers' fetches, EventSource and beacons do not go through the network access
// manager, and the engine has no switch for them; it does honour a Content-Security-Policy with
// connect-src 'none' in every frame and worker of the page. The policy goes out as a response
// header on everything the network access manager serves (the engine applies it to http replies)
// and as the first element of the head of in-memory HTML, local HTML files and our skeletons.
//
// The element must be read as written whatever the page declares: a page in a stateful encoding
// (ISO-2022-JP) could otherwise turn it into text. Pages are therefore decoded here as the engine
// would, the element put in front of the decoded text and the page handed to the engine as UTF-8
// under an explicit charset, which the engine takes over any charset the page declares.
#pragma once

#include <QByteArray>
#include <QString>

// "connect-src 'none'".
QByteArray VTLWebContentPolicy();
// The meta element that carries the policy in a page: `<meta http-equiv=... data-vantolo-policy>`.
QByteArray VTLWebContentPolicyMetaElement();
// The attribute that marks our meta element (removed from the DOM once the page has parsed it).
inline constexpr const char* kVTLWebContentPolicyMarkerAttribute = "data-vantolo-policy";

// `html` (in `encoding`) with the policy's meta element (and the style element of the faces the
// engine draws from their files, VTLWebEngineFontFaces.h) in front of everything the parser treats
// as content: after a leading byte order mark, white space and document type, so the document
// keeps its mode. Pages in any encoding but UTF-8 are decoded, given the element and re-encoded
// as UTF-8, and `encoding` is changed to "utf-8".
QByteArray VTLWebContentPolicyInsertedIntoHTML(const QByteArray& html, QString* encoding);
// A local HTML file's bytes as served: decoded by its byte order mark, else by the charset it
// declares, else as windows-1252 (the engine's default), with the element inserted, as UTF-8 (to
// be served as "text/html; charset=utf-8").
QByteArray VTLWebContentPolicyServedHTML(const QByteArray& html);
