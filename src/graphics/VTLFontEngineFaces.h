// The faces the web engine draws from their files, and the @font-face rule both the editor's
// pages and the export write for a face.
//
// The engine finds a face by its CSS family only where Qt's font database lists the family. Qt
// splits a family whose files name several makers ("Nimbus Sans [UKWN]", "Nimbus Sans [URW ]")
// and then lists none of them under the family's own name, so the engine would draw its default
// face. Such a face (an sfnt face: only those convert) is named by its PostScript name
// (VTLFontWebkitFamilyNameForFont) and drawn from the WOFF file the export writes of it, made once
// per process in a folder of its own that pages may read; every page we load carries the rules
// (web/VTLWebEngineFontFaces.h), so the editor, the flow measurement and the exported page draw
// and measure the same glyphs.
//
// Safe on any thread; files are converted under one lock, once per face and process.
#pragma once

#include "graphics/VTLFont.h"

#include <QString>

// Whether the file is a Type 1 font (by its extension): it draws, but does not convert to WOFF.
bool VTLFontFileIsType1(const QString& file);
// Counts the face snapshots made stale (VTLFontInvalidateFaceDatabase): what was derived from an
// older font set is derived again.
int VTLFontFaceDatabaseGeneration();

// Whether the engine finds the face's family by name. Without a GUI application (no font
// database) every family counts.
bool VTLFontEngineFindsFamily(const VTLFontFace& face);
// Whether the engine draws the face from its file: an sfnt face whose family it does not find,
// converted to WOFF (false when the conversion fails).
bool VTLFontEngineDrawsFaceFromFile(const VTLFontFace& face);
// The @font-face rules of every face drawn from its file, one per line, each named by the face's
// PostScript name with the face's weight and style; empty when there is none.
QString VTLFontEngineFaceRules();
// A hidden element with a little text in each of those faces, for a page that measures text: the
// engine loads a face's file only once text in it is laid out, and measures with a stand-in until
// then; the faces of a page's text at load time are loaded before the page has finished loading.
// Empty when there is no such face.
QString VTLFontEngineFacePreloadHTML();

// One rule on one line: the family as a single-quoted CSS string, the file as given (relative to
// the sheet, or a URL), font-weight bold/normal and font-style italic/normal.
QString VTLFontFaceRule(const QString& family, const QString& fileName, bool bold, bool italic);
// The text between the quotes of a single-quoted CSS string holding `text`: quotes and
// backslashes escaped, control characters and "<", ">" as hex escapes (a rule may stand in a
// style element), NUL as U+FFFD.
QString VTLFontCSSStringContentEscaped(const QString& text);
