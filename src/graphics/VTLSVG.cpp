/*
 * Builds small SVG documents as text, one shape in each, and renders SVG text into an image. A
 * shape function works out the document size, lets `head` write the opening tag for the chosen
 * sizing, and adds one element and the closing tag. Polygons and stars first compute their
 * vertices, then let fitStroke pull them in so that pointed stroke corners have room, and join the
 * heart and caller-supplied paths in pathDocument. The functions keep no changing state between
 * calls.
 */
#include "graphics/VTLSVG.h"

#include "foundation/VTLCFormat.h"
#include "foundation/VTLGeometry.h"
#include "graphics/VTLImageLimits.h"

#include <QPainter>
#include <QPointF>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char* const kClose = "</svg>";

VTLSVGSizing sizingFor(bool relative)
{
    return relative ? VTLSVGSizing::Relative : VTLSVGSizing::Absolute;
}

QString head(VTLSVGSizing sizing, double width, double height)
{
    switch (sizing) {
    case VTLSVGSizing::Relative:
        return VTLStringWithCFormat("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%%\" height=\"100%%\" "
                                    "viewbox=\"0 0 %.0f %.0f\" preserveAspectRatio=\"none\">",
                                    width, height);
    case VTLSVGSizing::InPlace:
        // This literal passes through no formatter, so its percent signs are single, unlike the
        // doubled ones above. It declares no coordinate size, so the numbers in the element stay
        // plain pixels.
        return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"100%\">");
    case VTLSVGSizing::Absolute:
        break;
    }
    return VTLStringWithCFormat("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\">", width,
                                height);
}

// A number as the page reads it from "%.2f" text.
double twoDecimals(double value)
{
    // 3.14159 becomes 3.14, so the curves start from the same values that an element's attributes
    // would carry.
    return VTLStringWithCFormat("%.2f", value).toDouble();
}

// The path an engine draws for an ellipse element of these attributes: its graphics library's
// ellipse, four cubic curves with the circle constant from the right end round through the
// bottom, over the bounds it works out in single precision. The same curves draw the same pixels
// (other curves, such as arcs, differ at the edges). Empty where the element draws nothing.
QString ellipsePathData(double centerX, double centerY, double radiusX, double radiusY)
{
    const float cx = float(twoDecimals(centerX)), cy = float(twoDecimals(centerY));
    const float rx = float(twoDecimals(radiusX)), ry = float(twoDecimals(radiusY));
    // The radii arrive reduced by half the stroke, so they can be negative: a radius of 2 with a
    // stroke of 6 gives -1. Written this way round, the test also catches NaN.
    if (!(rx > 0) || !(ry > 0))
        return QString();
    const double x = cx - rx, y = cy - ry, w = 2 * rx, h = 2 * ry;
    const double kappa = 0.5522847498, w2 = w / 2, h2 = h / 2, w2k = w2 * kappa, h2k = h2 * kappa;
    // Points 0, 3, 6, 9 and 12 lie on the ellipse at the right, bottom, left, top and right again;
    // the pairs between them are control points. For w = 100, w2 = 50 and the control points lie
    // about 27.61 from the axis.
    const double p[13][2] = {{x + w, y + h2},       {x + w, y + h2 + h2k}, {x + w2 + w2k, y + h}, {x + w2, y + h},
                             {x + w2 - w2k, y + h}, {x, y + h2 + h2k},     {x, y + h2},           {x, y + h2 - h2k},
                             {x + w2 - w2k, y},     {x + w2, y},           {x + w2 + w2k, y},     {x + w, y + h2 - h2k},
                             {x + w, y + h2}};
    QString data = VTLStringWithCFormat("M%.6f %.6f", p[0][0], p[0][1]);
    for (int c = 0; c < 4; ++c)
        data += VTLStringWithCFormat("C%.6f %.6f %.6f %.6f %.6f %.6f", p[1 + 3 * c][0], p[1 + 3 * c][1], p[2 + 3 * c][0],
                                     p[2 + 3 * c][1], p[3 + 3 * c][0], p[3 + 3 * c][1]);
    return data + QLatin1Char('Z');
}

QByteArray fillText(const VTLColor& fill)
{
    // A missing fill has to be written as "none", because SVG fills a shape with black when the
    // attribute is absent.
    const QString css = fill.isNull() ? QString() : fill.CSSRepresentation();
    return css.isNull() ? QByteArrayLiteral("none") : css.toUtf8();
}

QByteArray strokeText(const VTLColor& stroke, double strokeWidth)
{
    // Here leaving the attributes out is enough, since SVG draws no stroke by default.
    if (stroke.isNull())
        return QByteArray();
    return VTLStringWithCFormat("stroke=\"%s\" stroke-width=\"%.2f\"", stroke.CSSRepresentation().toUtf8().constData(),
                                strokeWidth)
        .toUtf8();
}

QString filledRect(const VTLColor& fill, bool relative, double w, double h, double x, double y, double extraWidth,
                   double extraHeight)
{
    // The offset adds room on the left and top, the extra size on the right and bottom: w = 20, x
    // = 5 and extraWidth = 5 give a document 30 wide.
    const double W = w + x + extraWidth, H = h + y + extraHeight;
    return head(sizingFor(relative), W, H) +
           VTLStringWithCFormat("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\" />", x, y, w, h,
                                fillText(fill).constData()) +
           QLatin1String(kClose);
}

QString figure(const char* element, const QString& attributes, const VTLColor& fill, const VTLColor& stroke,
               double strokeWidth)
{
    return VTLStringWithCFormat("<%s %s fill=\"%s\" %s />", element, attributes.toUtf8().constData(), fillText(fill).constData(),
                                strokeText(stroke, strokeWidth).constData());
}

// Shrinks the points about the centre so that the miter tips of a stroke of `strokeWidth` at the
// vertices listed in `tipIndexes` fit into the document (centre.x + rx) x (centre.y + ry).
void fitStroke(std::vector<QPointF>& points, const std::vector<size_t>& tipIndexes, QPointF centre, double rx,
               double ry, double strokeWidth)
{
    if (!(strokeWidth > 0))
        return;
    // The limits start at opposite extremes so that the first tip replaces them.
    double minX = 2147483647.0, minY = 2147483647.0, maxX = -2147483648.0, maxY = -2147483648.0;
    const size_t n = points.size();
    for (size_t i : tipIndexes) {
        // Neighbours wrap round the closed figure: the point before index 0 is the last one. The
        // corner's angle between them decides how far its miter reaches.
        const QPointF v = points[i], prev = points[(i + n - 1) % n], next = points[(i + 1) % n];
        const double theta = VTLGeometryAngleForLinesBetweenPoints(v, prev, next);
        const double extension = std::ceil(VTLGeometryMiterLengthForJoinOfLineWidthAtAngle(strokeWidth, theta) / 2);
        const QPointF tip = VTLGeometryGrowLineBetweenPointsByDistanceDelta(centre, v, extension);
        minX = std::min(minX, tip.x());
        minY = std::min(minY, tip.y());
        maxX = std::max(maxX, tip.x());
        maxY = std::max(maxY, tip.y());
    }
    const double W = centre.x() + rx, H = centre.y() + ry;
    // dx is the size of the smaller gap between the tips and the left or right edge. With W = 100
    // and tips from -4 to 104, both gaps are -4, so dx = 4 and sx = (100 - 8) / 100 = 0.92. The
    // floor of 0.001 keeps the factor positive, so the figure can't collapse to nothing or turn
    // inside out.
    const double dx = std::fabs(std::min(W - std::ceil(maxX), std::floor(minX)));
    const double dy = std::fabs(std::min(H - std::ceil(maxY), std::floor(minY)));
    const double sx = std::max((W - 2 * dx) / W, 0.001), sy = std::max((H - 2 * dy) / H, 0.001);
    if (sx < 1 || sy < 1) {
        // One factor serves both axes, the smaller one, so the figure keeps its proportions. The
        // stroke width itself is not scaled.
        const double s = std::min(sx, sy);
        for (QPointF& p : points)
            p = centre + (p - centre) * s;
    }
}

// Two points (0, 0) and (1, 0) give "M0.0000 0.0000 L1.0000 0.0000 Z"; the closing Z makes the
// last corner a proper join instead of two line ends.
QString pointPathData(const std::vector<QPointF>& points)
{
    QString data;
    for (size_t i = 0; i < points.size(); ++i)
        data += VTLStringWithCFormat("%c%.4f %.4f%s", i == 0 ? 'M' : 'L', points[i].x(), points[i].y(),
                                     i + 1 == points.size() ? " Z" : " ");
    return data;
}

// Vertex k of a regular figure of `count` vertices, starting before the top one; inner vertices
// (odd k) of a star are pulled towards the centre by `innerFactor`.
QPointF figureVertex(int k, int count, QPointF centre, double rx, double ry, double innerFactor)
{
    // Subtracting a quarter turn puts k = 0 at the top, as y grows downwards. With four vertices,
    // centre (50, 50) and both radii 50, k = -1 gives (0, 50) and k = 0 gives (50, 0).
    const double angle = k * (2 * M_PI / count) - M_PI / 2;
    QPointF offset(rx * std::cos(angle), rx * std::sin(angle));
    // The test is against 0 because k starts at -1, and -1 % 2 is -1 in C++; comparing with 1
    // would miss that vertex.
    if (k % 2 != 0)
        offset *= innerFactor;
    // Both coordinates were made with rx, so y is now scaled to ry, which turns the circle into an
    // ellipse. rx must not be zero.
    offset.setY(offset.y() * ry / rx);
    return centre + offset;
}

} // namespace

QString VTLSVGFileStringForFilledCircle(const VTLColor& fill, bool relative, double r, double x, double y,
                                        double extraWidth, double extraHeight)
{
    // x and y are the corner of the circle's bounding box, not its centre: r = 10, x = 2 and
    // extraWidth = 2 give W = 24 and a centre at 12.
    const double W = 2 * r + x + extraWidth, H = 2 * r + y + extraHeight;
    return head(sizingFor(relative), W, H) +
           VTLStringWithCFormat("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" fill=\"%s\" />", x + r, y + r, r,
                                fillText(fill).constData()) +
           QLatin1String(kClose);
}

QString VTLSVGFileStringForFilledSquare(const VTLColor& fill, bool relative, double side, double x, double y,
                                        double extraWidth, double extraHeight)
{
    return filledRect(fill, relative, side, side, x, y, extraWidth, extraHeight);
}

QString VTLSVGFileStringForFilledRect(const VTLColor& fill, bool relative, double width, double height, double x,
                                      double y, double extraWidth, double extraHeight)
{
    return filledRect(fill, relative, width, height, x, y, extraWidth, extraHeight);
}

QString VTLSVGFileStringForEllipse(const VTLColor& fill, const VTLColor& stroke, VTLSVGSizing sizing, double cx,
                                   double cy, double rx, double ry, double strokeWidth)
{
    const double W = cx + rx, H = cy + ry;
    // A stroke is centred on its outline, so half of it lies outside. With rx = 50 and a stroke of
    // 4 the radius is 48, and the outer edge is back at 50.
    const double radiusX = rx - strokeWidth / 2, radiusY = ry - strokeWidth / 2;
    const QString shape =
        sizing == VTLSVGSizing::InPlace
            ? figure("path", QStringLiteral("d=\"%1\"").arg(ellipsePathData(cx, cy, radiusX, radiusY)), fill, stroke, strokeWidth)
            : figure("ellipse", VTLStringWithCFormat("cx=\"%.2f\" cy=\"%.2f\" rx=\"%.2f\" ry=\"%.2f\"", cx, cy, radiusX, radiusY),
                     fill, stroke, strokeWidth);
    return head(sizing, W, H) + shape + QLatin1String(kClose);
}

QString VTLSVGFileStringForRect(const VTLColor& fill, const VTLColor& stroke, VTLSVGSizing sizing, double strokeWidth,
                                const QRectF& rect)
{
    // A stroke wider than the rectangle leaves an empty rectangle at the centre.
    const double inset = strokeWidth / 2;
    // A 100 x 60 rectangle at (0, 0) with a stroke of 4 gives x = y = 2, w = 96 and h = 56. With a
    // stroke of 80 the height would be -20, so h = 0 and y = 30, while the width still fits with w
    // = 20 and x = 40.
    const double w = std::max(rect.width() - strokeWidth, 0.0), h = std::max(rect.height() - strokeWidth, 0.0);
    const double x = rect.width() - strokeWidth >= 0 ? rect.x() + inset : rect.center().x();
    const double y = rect.height() - strokeWidth >= 0 ? rect.y() + inset : rect.center().y();
    // In place, the size follows the picture's (as a percentage, which needs no restyling); the
    // stroke's width is written with the precision of the other values.
    const QString geometry =
        sizing == VTLSVGSizing::InPlace
            ? VTLStringWithCFormat("x=\"%.2f\" y=\"%.2f\" style=\"width:calc(100%% - %.2fpx);height:calc(100%% - %.2fpx)\"", x, y,
                                   strokeWidth, strokeWidth)
            : VTLStringWithCFormat("x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"", x, y, w, h);
    return head(sizing, rect.width(), rect.height()) + figure("rect", geometry, fill, stroke, strokeWidth) + QLatin1String(kClose);
}

namespace {

QString pathDocument(const QString& pathData, int lineJoin, const VTLColor& fill, const VTLColor& stroke,
                     VTLSVGSizing sizing, double width, double height, double strokeWidth)
{
    QByteArray strokeAttributes;
    if (!stroke.isNull()) {
        // SVG's default miter limit of 4 would cut sharp corners to bevels, so the limit is raised
        // far enough for the points of stars to stay. A join value other than round or bevel is
        // drawn as a miter.
        const char* join = lineJoin == VTLSVGLineJoinRound   ? "stroke-linejoin=\"round\""
                           : lineJoin == VTLSVGLineJoinBevel ? "stroke-linejoin=\"bevel\""
                                                             : "stroke-linejoin=\"miter\" stroke-miterlimit=\"1000\"";
        strokeAttributes = strokeText(stroke, strokeWidth) + ' ' + join;
    }
    return head(sizing, width, height) +
           VTLStringWithCFormat("<path d=\"%s\" fill=\"%s\" %s />", pathData.toUtf8().constData(),
                                fillText(fill).constData(), strokeAttributes.constData()) +
           QLatin1String(kClose);
}

} // namespace

QString __VTLSVGFileStringForPath(const QString& pathData, int lineJoin, const VTLColor& fill, const VTLColor& stroke,
                                  bool relative, double width, double height, double strokeWidth)
{
    return pathDocument(pathData, lineJoin, fill, stroke, sizingFor(relative), width, height, strokeWidth);
}

QString VTLSVGFileStringForPolygon(int sides, const VTLColor& fill, const VTLColor& stroke, VTLSVGSizing sizing,
                                   double cx, double cy, double rx, double ry, double strokeWidth)
{
    if (sides < 1)
        return QString();
    const QPointF centre(cx, cy);
    std::vector<QPointF> points;
    // Five sides give k = -1 to 3: the path starts at the vertex before the top one, and the top
    // vertex has index 1. The factor 1.0 leaves odd vertices at full radius.
    for (int k = -1; k <= sides - 2; ++k)
        points.push_back(figureVertex(k, sides, centre, rx, ry, 1.0));
    std::vector<size_t> tips;
    for (size_t i = 1; i < points.size(); ++i)
        tips.push_back(i);
    fitStroke(points, tips, centre, rx, ry, strokeWidth);
    return pathDocument(pointPathData(points), VTLSVGLineJoinMiter, fill, stroke, sizing, cx + rx,
                                     cy + ry, strokeWidth);
}

QString VTLSVGFileStringForStar(int peaks, const VTLColor& fill, const VTLColor& stroke, VTLSVGSizing sizing, double cx,
                                double cy, double rx, double ry, double depth, double strokeWidth)
{
    if (peaks < 1)
        return QString();
    const QPointF centre(cx, cy);
    // `depth` is measured in the units of rx: depth 20 with rx 50 puts the inner vertices at 0.6
    // of the full radius, and depth 0 leaves them on the outer ellipse. rx must not be zero.
    const double inner = 1 - depth / rx;
    std::vector<QPointF> points;
    // Peaks and inner vertices alternate, so five peaks make ten points, k = -1 to 8, beginning
    // with an inner one.
    for (int k = -1; k <= 2 * peaks - 2; ++k)
        points.push_back(figureVertex(k, 2 * peaks, centre, rx, ry, inner));
    std::vector<size_t> tips;  // the peaks: k = 0, 2, ... sit at path indexes 1, 3, ...
    for (size_t i = 1; i < points.size(); i += 2)
        tips.push_back(i);
    fitStroke(points, tips, centre, rx, ry, strokeWidth);
    return pathDocument(pointPathData(points), VTLSVGLineJoinMiter, fill, stroke, sizing, cx + rx,
                                     cy + ry, strokeWidth);
}

QString VTLSVGFileStringForHeart(const VTLColor& fill, const VTLColor& stroke, VTLSVGSizing sizing, double fatness,
                                 double dentDepth, double strokeWidth, const QRectF& rect)
{
    QRectF drawing = rect;
    // The outline moves in by half the stroke on all four sides, while the document below keeps
    // the full size of `rect`, so the stroke has room.
    if (strokeWidth > 0 && !stroke.isNull())
        drawing = rect.adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
    // The heart in a unit square: a start point and four cubic curves of three points each. Index
    // 0 and its repeat 12 are the dent, 6 is the bottom tip, 3 and 9 are the sides, and the rest
    // are control points.
    static const QPointF outline[13] = {
        {0.5, 0.3333333333333333}, {0.5, 0},  {0, 0},   {0, 0.3333333333333333}, {0, 0.6666666666666666},
        {0.45, 0.7222222222222222}, {0.5, 1}, {0.55, 0.7222222222222222}, {1, 0.6666666666666666},
        {1, 0.3333333333333333},   {1, 0},    {0.5, 0}, {0.5, 0.3333333333333333}};
    // The two settings are mapped linearly to scale factors. Fatness 0.5 gives fatX = 1.575 and
    // fatY = 1.035, which moves control point 5 from (0.45, 0.722) to about (0.421, 0.73). Dent
    // depth 0.5 gives 0.85 and puts the dent at 1 - 0.6667 * 0.85 = 0.433 of the height; larger
    // values move it up.
    const double fatX = 3.85 * fatness - 0.35, fatY = 2.53 * fatness - 0.23;
    const double dent = 0.9 * dentDepth + 0.4;
    QPointF p[13];
    for (int i = 0; i < 13; ++i) {
        // Points 0 and 12 must get the same change, or the closed outline would show a step at the
        // dent; 5 and 7 are changed together to keep the two halves symmetrical.
        QPointF u = outline[i];
        if (i == 0 || i == 12)
            u = QPointF(0.5 + (u.x() - 0.5), 1 + (u.y() - 1) * dent);
        else if (i == 5 || i == 7)
            u = QPointF(0.5 + (u.x() - 0.5) * fatX, 0.5 + (u.y() - 0.5) * fatY);
        p[i] = QPointF(drawing.left() + u.x() * drawing.width(), drawing.top() + u.y() * drawing.height());
    }
    QString data = VTLStringWithCFormat("M %.4f %.4f ", p[0].x(), p[0].y());
    for (int c = 0; c < 4; ++c) {
        const QPointF a = p[1 + 3 * c], b = p[2 + 3 * c], e = p[3 + 3 * c];
        data += VTLStringWithCFormat("C %.4f %.4f %.4f %.4f %.4f %.4f%s", a.x(), a.y(), b.x(), b.y(), e.x(), e.y(),
                                     c == 3 ? " Z" : " ");
    }
    // A round join reaches no further than half the stroke from the outline, so the inset above is
    // enough and fitStroke is not needed here.
    return pathDocument(data, VTLSVGLineJoinRound, fill, stroke, sizing, rect.width(), rect.height(),
                                     strokeWidth);
}

QImage VTLSVGImageFromSVGString(const QString& svg)
{
    if (svg.isNull())
        return QImage();
    QSvgRenderer renderer(svg.toUtf8());
    // The declared size comes from the document: bounded like a decoded image's.
    if (!renderer.isValid() || !VTLImagePixelSizeIsWithinLimit(renderer.defaultSize()))
        return QImage();
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage of a given size has undefined pixels, so it is cleared before the drawing is
    // blended over it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}
