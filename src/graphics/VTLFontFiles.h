// Font-file functions for the WOFF conversion and the font assets: reading a file's face, finding
// a face by PostScript name among extracted files, and the repaired copy made for a retry.
#pragma once

#include "graphics/VTLFont.h"

#include <QUrl>
#include <optional>

// The first face of the file; nothing when the file holds no font.
std::optional<VTLFontFace> VTLFontCreateCGFontFromURL(const QUrl& fileURL);
// The first file below the folder (subfolders included, in name order) whose first face has the
// PostScript name; empty when none matches or an argument is empty.
QUrl VTLFontFindURLOfFontForNameInDirectory(const QString& postScriptName, const QUrl& folderURL);
// A copy of the file with its table directory sorted and its checksums recomputed, written as
// "<base>-fixed.<extension>" into a new temporary folder of its own; empty on failure.
QUrl VTLFontFixUpTTF_OTF_FontAtURL(const QUrl& fileURL);
