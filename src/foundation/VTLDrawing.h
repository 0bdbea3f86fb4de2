// Drawing helpers of the custom-drawn views, cells and layers, on QPainter: rounded-rect paths
// with a chosen set of rounded corners, a grey gradient, the grain overlay, a hatch of parallel
// lines, one-line string measuring and drawing, an ARGB bitmap, and the count badge of drag images.
//
// Every function leaves the painter's state as it found it. Text always comes out upright on the
// screen: in a y-up user space (the layer tree's) the helpers flip locally around the baseline.
// Font sizes are in user units (pixels of an unscaled surface).
#pragma once

#include <QBrush>
#include <QColor>
#include <QColorSpace>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QTextLayout>
#include <QVector>
#include <functional>
#include <optional>

class QPainter;

// Bits of the rounded-rect corner mask, named by the rect's own coordinates; in a y-down view
// these are top-left, top-right, bottom-left and bottom-right.
enum VTLRectCorner : unsigned {
    kVTLRectCornerMinXMinY = 1,
    kVTLRectCornerMaxXMinY = 2,
    kVTLRectCornerMinXMaxY = 4,
    kVTLRectCornerMaxXMaxY = 8,
    kVTLRectCornerAll = 15,
};

// A font with its size given in user units.
QFont VTLFontWithSize(const QString& family, double size, QFont::Weight weight = QFont::Normal);

// The attributes of a plain string: font and foreground colour (either may be missing).
struct VTLStringAttributes
{
    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
};

// A string with runs of formats (an attributed string) over a base of attributes.
struct VTLAttributedText
{
    QString string;
    VTLStringAttributes base;
    QVector<QTextLayout::FormatRange> formats;
};

// A closed path from the first corner through the others, in order.
QPainterPath VTLClosedPolygonPath(const QVector<QPointF>& corners);
QPainterPath VTLCGPathCreateRoundedRectMutable(double radius, const QRectF& rect);
// A plain rect path for radius 0 or mask 0.
QPainterPath VTLCGPathCreateRoundedRectCornersMutable(unsigned cornerMask, double radius, const QRectF& rect);

// Device width of the unit rect: the painter's horizontal scale.
double VTLCGContentsScaleForContext(const QPainter* painter);

// The string's bytes in the Mac OS Roman encoding; a null array when it cannot be converted.
QByteArray VTLCGDrawingStringForNSString(const QString& string);

// A linear gradient from grey 0.95 at (midX, maxY) to grey 0.85 at (midX, minY).
void VTLCGDrawSubtleGrayGradientInCGContext(QPainter* painter, const QRectF& rect);

// The faint grain overlay (alpha 0.05, screen blend). The grain brush comes from the images
// subsystem, which registers it at start-up; without one nothing is drawn.
void VTLCGSetGrainPatternBrushProvider(std::function<QBrush()> provider);
void VTLCGDrawPlasticityGrainPatternInCGContext(QPainter* painter, const QRectF& rect);

// Parallel lines `spacing` apart at `angle`, clipped to the rect, stroked with the painter's pen.
// A spacing that is not positive draws nothing (it would never advance).
void VTLCGDrawLinePatternInRectWithAngle(QPainter* painter, double spacing, double angle, const QRectF& rect);

// One-line extent of a string from its drawing point: (advance, ascent); the "FromBaseline" forms
// add the font's leading. A null string measures (0, 0).
QSizeF VTLCGSizeForStringWithAttributes(const QString& string, const VTLStringAttributes& attributes);
QSizeF VTLCGSizeForStringFromBaselineWithAttributes(const QString& string, const VTLStringAttributes& attributes);
QSizeF VTLCGSizeForAttributedString(const VTLAttributedText& text);
QSizeF VTLCGSizeForAttributedStringFromBaseline(const VTLAttributedText& text);

// Draws one line; the point is the bottom of the descenders when a font is given (the baseline
// otherwise). Nothing for a null string or painter.
void VTLCGDrawStringAtPointWithAttributes(QPainter* painter, const QString& string,
                                          const VTLStringAttributes& attributes, const QPointF& point);
// Draws one line of attributed text with its baseline at the point.
void VTLCGDrawAttributedTextAtBaseline(QPainter* painter, const VTLAttributedText& text, const QPointF& point);

// A transparent premultiplied ARGB image of ceil(w) x ceil(h) pixels, 4 x width bytes a row.
QImage VTLCGCreateBitmapContextForARGBImageWithSize(const QColorSpace& colorSpace, const QSizeF& size);

// A red pill with the text in white bold 12-unit type, centred on the point.
void VTLBadgeDrawCenteredFlatBadgeInContext(QPainter* painter, const QString& text, const QPointF& centre);
// The badge's size for a text (width max(w, 14) + h, height h + 4).
QSizeF VTLBadgeSizeForText(const QString& text);
