// VTLFontWoffer turns a font into a WOFF 1.0 file for the HTML export and the font asset preview.
// It picks the file that holds the wanted face (extracting a Mac suitcase or unpacking a TrueType
// collection into a temporary folder of its own), repairs the face's vertical metrics and gasp
// table in memory, encodes it, and when encoding fails retries once with a copy whose directory
// and checksums were repaired. Runs synchronously on the caller's thread; no state, no locks:
// several conversions may run at once.
#pragma once

#include "foundation/VTLError.h"
#include "graphics/VTLFont.h"

#include <QString>
#include <QUrl>

class VTLFontWoffer
{
public:
    // The font's file and PostScript name; empty without a file, leaving `error` untouched.
    QUrl fontWoffFromFont(const VTLFont& font, const QUrl& targetFile, VTLError* error = nullptr) const;
    // The target URL once a complete WOFF file is there; empty otherwise, with the font-conversion
    // error for `fontFile` and `fontName` in `error`. An existing target file is overwritten.
    QUrl fontWoffFromFontFile(const QUrl& fontFile, const QUrl& targetFile, const QString& fontName,
                              VTLError* error = nullptr) const;
};
