// Small image operations of the user interface on drawable images: opacity, rotation, square
// thumbnails, images of text, badges composited into a corner, viewport crops, centred and tinted
// drawing, the font application's icon and QR codes with an optional picture in their middle.
//
// Results that follow their sources are drawing-handler images (drawn anew each time they are
// drawn). Geometry is in points with the origin at the top left.
#pragma once

#include "graphics/VTLImageDrawable.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

// Text with its font and colour (the attributes the images of text use).
struct VTLImageAttributedString
{
    QString string;
    QFont font;
    QColor color = Qt::black;
};

namespace VTLImageAdditions {

// The icon of the system's font application; a drawn stand-in when the theme has none.
VTLDrawableImage fontBookIcon();
// The text fitted into `size` (90 per cent of the fitting scale), centred; null for a null string.
VTLDrawableImage imageWithString(const QString& string, const QSizeF& size);
VTLDrawableImage imageWithAttributedString(const VTLImageAttributedString& string, const QSizeF& size);
// The QR code of the string (see VTLQRCodeCreateImage); null when it cannot be encoded.
VTLDrawableImage qrCodeWithString(const QString& string, int size);
// The QR code with `centerImage` drawn over its middle in at most centerSize; with
// `centerImageIsTransparent` the middle is first filled with white so no module shows through.
VTLDrawableImage qrCodeWithString(const QString& string, int size, const VTLDrawableImage& centerImage,
                                  const QSizeF& centerSize, bool centerImageIsTransparent = false);

// The image drawn at the opacity clamped to 0...1.
VTLDrawableImage imageWithOpacity(const VTLDrawableImage& image, double opacity);
// The image rotated about its centre by `degrees` (counter-clockwise for positive angles), same
// size; what leaves the bounds is cut off.
VTLDrawableImage imageRotatedByAngle(const VTLDrawableImage& image, double degrees);
// The centred square of the image (side = its shorter side) drawn at `size`.
VTLDrawableImage squareImageOfSize(const VTLDrawableImage& image, const QSizeF& size);
// The image with `badge` in its bottom-right corner: fitted into the image, times scale, inset
// from the right and bottom edges, at opacity. With 0 < originalImageScale < 1 the image itself
// is drawn that much smaller, centred horizontally at the top. Returns the image itself when the
// badge is null or opacity or scale is not above 0.
VTLDrawableImage imageByCompositingImageIntoBottomRightCorner(const VTLDrawableImage& image,
                                                              const VTLDrawableImage& badge, double scale,
                                                              const QSizeF& inset, double opacity,
                                                              double originalImageScale);
VTLDrawableImage imageByCompositingStringIntoBottomRightCorner(const VTLDrawableImage& image,
                                                               const VTLImageAttributedString& string, double scale,
                                                               const QSizeF& inset, double opacity,
                                                               double originalImageScale);
// The viewport (unit rectangle, lower-left origin) of the image at its size x the viewport's size.
QImage extractImageFromStandardizedViewport(const VTLDrawableImage& image, const QRectF& viewport);
QSize pixelSizeOfRepresentation1x(const VTLDrawableImage& image);
// Draws the image centred in rect, each side at most rect's, snapped to device pixels; with
// invertedColors its shape in white. Sets the image's size to its 1x pixel size first.
void drawCenteredInRect(VTLDrawableImage& image, QPainter& painter, const QRectF& rect, bool invertedColors = false);
// The image's shape filled with the colour.
VTLDrawableImage imageByDrawingTemplateWithTintColor(const VTLDrawableImage& image, const QColor& color);

} // namespace VTLImageAdditions
