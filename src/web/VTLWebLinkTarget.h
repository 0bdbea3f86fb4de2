// The one allow-list for link targets in content (text links, box links, pasted and imported
// links): http, https, mailto and tel, and targets without a scheme - the bundle's own relative
// and page links ("page2.html", "#anchor", "?q"). Everything else (javascript:, data:,
// vbscript:, file:, network-path references "//host" ...) is refused.
//
// Applied where a link enters the model (typing, the inspector, paste) and again where links are
// written (editor DOM, release HTML): a stored link that fails stays in the file as it is, shows
// in the editor as plain text and is left out of release output with one warning.
#pragma once

#include <QString>

// Whether `target` may be a link (the empty target is the page itself: allowed).
bool VTLLinkTargetIsAllowed(const QString& target);

// `target` when allowed; else the empty string, logging one warning per target (per process)
// naming `where` ("text box", "box" ...). For writers of release output.
QString VTLLinkTargetForOutput(const QString& target, const char* where);

// A relative path of the bundle (an exported file's "images/page/name.jpg") as URL text: every
// character but ASCII letters, digits and "/@.-_~" percent-encoded, so that a name from a project
// file can end neither a quoted CSS string nor a url() value, nor split a ':'-separated list of
// such paths a reader script reads from an attribute.
QString VTLWebRelativePathURLText(const QString& path);
