// Small, complete SVG documents written as text: filled circles, squares and rectangles (the
// pattern tiles of dotted and dashed lines) and the five shapes of shape boxes (ellipse,
// rectangle, regular polygon, star, heart), each with optional fill and stroke; and SVG text
// turned into an image for previews. Pure functions, usable on any thread.
//
// Colours are optional: a null VTLColor means "none" (no fill) or "no stroke".
#pragma once

#include "graphics/VTLColor.h"

#include <QImage>
#include <QRectF>
#include <QString>

// How a document gives its size: its own, in pixels; relative (it fills the element around it,
// with a view box of its own size); or in place, for a page that redraws it where it stands: it
// fills the element around it, which has its size, a rectangle follows that size and the other
// figures are path data. A page engine restyles an element whose size or geometry attributes
// change, a cost per element that new path data or a percentage does not have. All three draw
// the same pixels.
enum class VTLSVGSizing { Absolute, Relative, InPlace };

QString VTLSVGFileStringForFilledCircle(const VTLColor& fill, bool relative, double radius, double x, double y,
                                        double extraWidth, double extraHeight);
QString VTLSVGFileStringForFilledSquare(const VTLColor& fill, bool relative, double side, double x, double y,
                                        double extraWidth, double extraHeight);
QString VTLSVGFileStringForFilledRect(const VTLColor& fill, bool relative, double width, double height, double x,
                                      double y, double extraWidth, double extraHeight);
QString VTLSVGFileStringForEllipse(const VTLColor& fill, const VTLColor& stroke, VTLSVGSizing sizing, double centerX,
                                   double centerY, double radiusX, double radiusY, double strokeWidth);
QString VTLSVGFileStringForRect(const VTLColor& fill, const VTLColor& stroke, VTLSVGSizing sizing, double strokeWidth,
                                const QRectF& rect);
QString VTLSVGFileStringForPolygon(int sides, const VTLColor& fill, const VTLColor& stroke, VTLSVGSizing sizing,
                                   double centerX, double centerY, double radiusX, double radiusY,
                                   double strokeWidth);
QString VTLSVGFileStringForStar(int peaks, const VTLColor& fill, const VTLColor& stroke, VTLSVGSizing sizing,
                                double centerX, double centerY, double radiusX, double radiusY, double depth,
                                double strokeWidth);
QString VTLSVGFileStringForHeart(const VTLColor& fill, const VTLColor& stroke, VTLSVGSizing sizing, double fatness,
                                 double dentDepth, double strokeWidth, const QRectF& rect);

// Line joins of the path documents.
enum VTLSVGLineJoin { VTLSVGLineJoinMiter = 0, VTLSVGLineJoinRound = 1, VTLSVGLineJoinBevel = 2 };

// The path document used by the polygon, star and heart.
QString __VTLSVGFileStringForPath(const QString& pathData, int lineJoin, const VTLColor& fill,
                                  const VTLColor& stroke, bool relative, double width, double height,
                                  double strokeWidth);

// The SVG text drawn at its natural size; a null image when it can't be read.
QImage VTLSVGImageFromSVGString(const QString& svg);
