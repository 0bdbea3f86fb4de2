// PostScript names as font families. The web engine matches CSS families only, so a face that the
// font lookup names by its PostScript name (bold, fixed-pitch and other faces the family lookup
// would not find again, VTLFontWebkitFamilyNameForFont) would fall back to another face. For each
// such face a fontconfig alias makes the PostScript name a family, bound strongly to the face's
// family, weight, slant and width.
//
// Main thread (Qt's font database is rebuilt from fontconfig).
#pragma once

#include "graphics/VTLFont.h"

#include <QList>

// The aliases for every system face not yet aliased; called once at start-up.
void VTLFontRegisterPostScriptAliasesForSystemFonts();
// The aliases for these faces (a project's fonts, in every registration pass); faces aliased
// before are passed over. Answers how many aliases were added.
int VTLFontRegisterPostScriptAliasesForFaces(const QList<VTLFontFace>& faces);
