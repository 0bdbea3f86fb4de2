// Builders of small image files for the image pipeline tests: JPEGs with chosen markers (Exif,
// ICC pieces), CMYK JPEGs, ICC profiles, Exif blocks. Everything is made at run time.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPair>
#include <QTemporaryDir>
#include <functional>

#include <jpeglib.h>

namespace VTLImageTest {

using Marker = QPair<int, QByteArray>;  // marker code (JPEG_APP0 + n) and payload

// An RGB JPEG of `image` with the given markers written after the header.
QByteArray jpegData(const QImage& image, const QList<Marker>& markers = {}, int quality = 95);
// An Adobe CMYK JPEG whose stored (inverted) bytes come from `stored(x, y)` as C, M, Y, K.
// With `ycck` the file stores YCCK (the usual Adobe form), else plain CMYK.
QByteArray cmykJPEGData(int width, int height, const std::function<QByteArray(int x, int y)>& stored, bool ycck);
// The APP1 payload of an Exif block with one orientation entry (and an Exif colour space when not 0,
// with an interoperability index such as "R03" when one is given).
QByteArray exifPayload(int orientation, bool bigEndian, int colorSpace = 0, const QByteArray& interopIndex = {});
// An sRGB ICC profile with the header's rendering intent set; `padTo` adds a large description.
QByteArray iccProfile(uint32_t intent, int padTo = 0);
// APP2 payloads carrying `profile` in pieces of `pieceSize`, in the order of `order` (1-based).
QList<Marker> iccMarkers(const QByteArray& profile, int pieceSize, const QList<int>& order = {});
// The first luminance quantisation value and whether the file is progressive.
bool jpegTableInfo(const QString& path, int* firstLuminanceQuant, bool* progressive);
// A one-page PDF of `points` size painted by `paint` (72 dots per inch, no margins).
void writePDF(const QString& path, const QSizeF& points, const std::function<void(QPainter&)>& paint);
// The pixel of an image as a colour; fuzzy comparison within `tolerance` per channel.
bool near(QRgb a, QRgb b, int tolerance);

} // namespace VTLImageTest
