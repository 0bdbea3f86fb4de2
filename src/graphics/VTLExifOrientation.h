// The Exif orientation and colour space of an image file, read from the file's own structure when
// the image readers report none: the first Exif APP1 segment of a JPEG (up to its image data), the
// "eXIf" chunk of a PNG (up to its image data), the "EXIF" chunk of a WebP, a TIFF's own first
// directory. Files of other formats are scanned for the first "Exif" segment in their first 64 KB.
// Reads are bounded by the file and by the format's structure; anything malformed gives 0.
#pragma once

#include <QUrl>

// Orientation 1 to 8, or 0 when none is found.
unsigned VTLImageExifOrientationForImageAtURLByScanningFile(const QUrl& url);

// The Exif colour space number (1 = sRGB, 2 or 0xFFFF with the "R03" interoperability index =
// Adobe RGB) of the file's Exif data; 0 when absent.
int VTLImageExifColorSpaceForImageAtURLByScanningFile(const QUrl& url);
// Whether the Exif data marks the pixels as Adobe RGB (1998), as cameras set to that space do:
// colour space 2, or uncalibrated (0xFFFF) with the interoperability index "R03".
bool VTLImageExifMarksAdobeRGBForImageAtURLByScanningFile(const QUrl& url);
