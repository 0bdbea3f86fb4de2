// Document fragments made from markup that comes from outside the page (the clipboard, a drop),
// for the editing delegate to look at before anything is inserted.
//
// Parsing such markup in the live page would run it: an image's error handler fires as soon as the
// element exists, before any insertion. So the markup is cleaned outside any page first
// (VTLHTMLPasteCleaning.h: paragraphs of text and a few inline elements with reduced attributes),
// the cleaned markup parsed in an inert document (no scripts, no loads) and only then imported
// into the page's document. Main thread only.
#pragma once

#include "web/VTLDOMObject.h"

// A fragment of `document` with the cleaned nodes of `html`; null when the document is null.
VTLDOMNode VTLDOMFragmentFromUntrustedHTML(const VTLDOMDocument& document, const QString& html);
// The same for markup VTLHTMLPasteCleanedMarkup gave already (cleaned off the main thread).
VTLDOMNode VTLDOMFragmentFromCleanedHTML(const VTLDOMDocument& document, const QString& cleaned);
// A fragment of `document` with one text node.
VTLDOMNode VTLDOMFragmentWithText(const VTLDOMDocument& document, const QString& text);
