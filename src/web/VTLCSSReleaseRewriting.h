// Rewriting of editor CSS for release pages. The editor writes the legacy engine's prefixed
// properties; exported pages must work in other engines too, so prefixed transforms, box packing
// and hyphenation gain their other prefixed and unprefixed forms, and a single background-size
// percentage is doubled (one value would mean "auto" for the height elsewhere).
//
// The rewriting is a text block (CSS text in, CSS text out): the page serialisation runs it over
// every style-sheet rule and every inline style attribute (option "CSSRuleTextProcessBlock",
// VTLWebView), the release text writer over its CSS strings.
#pragma once

#include "web/VTLWebView.h"

// The shared release block: the same block on every call, its expressions compiled once.
const VTLCSSRuleTextProcessBlock& VTLCSSRuleTextProcessBlockForReleaseConfiguration();
