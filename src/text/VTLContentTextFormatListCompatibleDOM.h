// Pasted or dropped content made into the editor's paragraph structure before it is inserted:
// paragraph divs ("data-paragraph", a fresh id, text beginning with "\n"), a few inline elements
// ("b", "i", "br", "span", "font", "a") with their style reduced to colour and font, nothing else.
// Works on the page's DOM through the web layer; main thread only.
#pragma once

#include "web/VTLDOMObject.h"

// A normalised deep clone of a pasted node (usually a document fragment); null for null.
VTLDOMNode VTLContentTextFormatListCompatibleDOMNodeFromNode(const VTLDOMNode& node);
// A new fragment of `document` with one paragraph div per line of `text` (split at every newline
// character, a CR LF pair giving an empty line); null for a null text.
VTLDOMNode VTLContentTextFormatListCompatibleDOMNodeFromString(const VTLDOMDocument& document, const QString& text);

// Whether a pasted link target may stay a link: http, https, mailto, tel and relative targets.
bool VTLContentTextFormatListPastedLinkTargetIsAllowed(const QString& href);
