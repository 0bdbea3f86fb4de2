// The Exif orientation (and Exif colour space) of an image file, found by scanning its bytes for
// the first "Exif" block when the image readers report none. Anything malformed gives 0.
#pragma once

#include <QUrl>

// Orientation 1 to 8, or 0 when none is found.
unsigned VTLImageExifOrientationForImageAtURLByScanningFile(const QUrl& url);

// The Exif colour space number (1 = sRGB) of the first Exif block; 0 when absent.
int VTLImageExifColorSpaceForImageAtURLByScanningFile(const QUrl& url);
