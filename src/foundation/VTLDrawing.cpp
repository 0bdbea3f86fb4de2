/*
 * Draws and measures the shapes and single-line texts of custom-drawn views with QPainter. Rounded
 * rects are built from unit-radius corner arcs and scaled up. Text measuring and drawing share one
 * QTextLayout set-up, so that sizes match what is painted, and the drawing code looks at the
 * painter's transform to keep glyphs upright in both y directions. The badge functions combine the
 * two. The one piece of shared state is the grain brush provider, guarded by its own mutex.
 */
#include "foundation/VTLDrawing.h"

#include "foundation/VTLPixelAlignment.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QTextCodec>
#include <cmath>

namespace {

// +1 when the painter's user space has y growing upwards on the screen (the layer tree's), -1
// when it grows downwards (a plain widget or image painter).
double upSign(const QPainter* painter)
{
    // Device space has y pointing down, so a y-up user space contains a flip, which makes the
    // determinant negative: scale(1, -1) has -1 and gives +1 here, while the identity has 1 and
    // gives -1.
    return painter->deviceTransform().determinant() < 0 ? 1.0 : -1.0;
}

QFont fontOrDefault(const VTLStringAttributes& attributes)
{
    return attributes.font ? *attributes.font : VTLFontWithSize(QStringLiteral("Helvetica"), 12.0);
}

// Adds a unit-radius arc in the corner `corner`, coming from the current point and leaving
// towards `next`, as a tangent arc does.
void addCornerArc(QPainterPath& path, const QPointF& corner, const QPointF& next)
{
    const QPointF from = path.currentPosition();
    auto unit = [](const QPointF& v) {
        const double length = std::hypot(v.x(), v.y());
        return length > 0 ? v / length : QPointF();
    };
    // The arc touches the two sides one unit away from the corner, and for a right angle its
    // centre is the corner plus both unit vectors. With corner (4, 2), current point (4, 1) and
    // next (2, 2), the arc runs from (4, 1) to (3, 2) around (3, 1).
    const QPointF u1 = unit(from - corner);
    const QPointF u2 = unit(next - corner);
    const QPointF t1 = corner + u1;
    const QPointF t2 = corner + u2;
    const QPointF centre = corner + u1 + u2;
    path.lineTo(t1);
    // Qt measures arc angles counter-clockwise with y pointing down.
    auto angleOf = [&](const QPointF& p) {
        return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180.0 / M_PI;
    };
    double start = angleOf(t1);
    // Brought into the range above -180 up to 180, so that the arc takes the short way round. From
    // -180 to 90 the plain difference is 270, which becomes -90.
    double sweep = angleOf(t2) - start;
    while (sweep > 180.0)
        sweep -= 360.0;
    while (sweep <= -180.0)
        sweep += 360.0;
    path.arcTo(QRectF(centre.x() - 1, centre.y() - 1, 2, 2), start, sweep);
}

QMutex s_grainMutex;
std::function<QBrush()> s_grainProvider;

// Lays the text out as a single line. The large width keeps ordinary text from wrapping; whatever
// lies beyond it is neither measured nor drawn, because no second line is created.
QTextLayout* layoutLine(QTextLayout& layout)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(10000.0);
    layout.endLayout();
    return &layout;
}

QSizeF measureAttributed(const VTLAttributedText& text, bool withLeading)
{
    // Only a null string counts as nothing; an empty one is still laid out and has the font's
    // ascent as its height.
    if (text.string.isNull())
        return QSizeF(0, 0);
    QTextLayout layout(text.string, fontOrDefault(text.base));
    layout.setFormats(text.formats);
    layoutLine(layout);
    if (layout.lineCount() == 0)
        return QSizeF(0, 0);
    const QTextLine line = layout.lineAt(0);
    // The descent is left out, so the height reaches from the baseline to the top of the line.
    return QSizeF(line.naturalTextWidth(), line.ascent() + (withLeading ? line.leading() : 0.0));
}

} // namespace

QFont VTLFontWithSize(const QString& family, double size, QFont::Weight weight)
{
    QFont font(family);
    font.setWeight(weight);
    // Pixel sizes are whole numbers in Qt; the sizes the program uses are too.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

QPainterPath VTLClosedPolygonPath(const QVector<QPointF>& corners)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(corners));
    // addPolygon() does not join the last corner to the first by itself.
    path.closeSubpath();
    return path;
}

QPainterPath VTLCGPathCreateRoundedRectMutable(double radius, const QRectF& rect)
{
    return VTLCGPathCreateRoundedRectCornersMutable(kVTLRectCornerAll, radius, rect);
}

// Expects a radius of at most half the shorter side. A 100 x 40 rect with radius 10 is then built
// as 10 x 4 units, and each arc fits between the midpoints of its two sides.
QPainterPath VTLCGPathCreateRoundedRectCornersMutable(unsigned mask, double radius, const QRectF& rect)
{
    QPainterPath path;
    const QRectF r = rect.normalized();
    // Returning here also keeps a zero radius out of the divisions below.
    if (radius == 0.0 || mask == 0) {
        path.addRect(r);
        return path;
    }
    // Built with unit-radius corners in a space scaled by the radius, then mapped back.
    const double W = r.width() / radius, H = r.height() / radius;
    QPainterPath unitPath;
    // Starts in the middle of the maxX side, because each arc takes its incoming direction from
    // the current point. Each corner is then given the midpoint of the following side as the
    // direction to leave in.
    unitPath.moveTo(W, H / 2);
    auto corner = [&](unsigned bit, const QPointF& c, const QPointF& next) {
        if (mask & bit)
            addCornerArc(unitPath, c, next);
        else
            unitPath.lineTo(c);
    };
    corner(kVTLRectCornerMaxXMaxY, QPointF(W, H), QPointF(W / 2, H));
    corner(kVTLRectCornerMinXMaxY, QPointF(0, H), QPointF(0, H / 2));
    corner(kVTLRectCornerMinXMinY, QPointF(0, 0), QPointF(W / 2, 0));
    corner(kVTLRectCornerMaxXMinY, QPointF(W, 0), QPointF(W, H / 2));
    unitPath.closeSubpath();
    QTransform t;
    t.translate(r.x(), r.y());
    // Qt applies the last added step first, so points are scaled and then moved: with radius 10
    // and a rect at (5, 5), the unit point (10, 4) lands on (105, 45).
    t.scale(radius, radius);
    return t.map(unitPath);
}

double VTLCGContentsScaleForContext(const QPainter* painter)
{
    return VTLPixelUserToDeviceTransform(painter).mapRect(QRectF(0, 0, 1, 1)).width();
}

QByteArray VTLCGDrawingStringForNSString(const QString& string)
{
    QTextCodec* codec = QTextCodec::codecForName("Apple Roman");
    // Tested beforehand because fromUnicode() would put substitutes for characters the encoding
    // lacks instead of failing.
    if (!codec || string.isNull() || !codec->canEncode(string))
        return QByteArray();
    return codec->fromUnicode(string);
}

void VTLCGDrawSubtleGrayGradientInCGContext(QPainter* painter, const QRectF& rect)
{
    if (!painter)
        return;
    const QRectF r = rect.normalized();
    QLinearGradient gradient(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.top()));
    gradient.setColorAt(0.0, QColor::fromRgbF(0.95, 0.95, 0.95, 1.0));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.85, 0.85, 0.85, 1.0));
    painter->fillRect(r, gradient);
}

void VTLCGSetGrainPatternBrushProvider(std::function<QBrush()> provider)
{
    QMutexLocker lock(&s_grainMutex);
    s_grainProvider = std::move(provider);
}

void VTLCGDrawPlasticityGrainPatternInCGContext(QPainter* painter, const QRectF& rect)
{
    // The provider is copied under the lock and called after its release, so it can take its time
    // or register another one without blocking on s_grainMutex.
    std::function<QBrush()> provider;
    {
        QMutexLocker lock(&s_grainMutex);
        provider = s_grainProvider;
    }
    if (!painter || !provider)
        return;
    painter->save();
    painter->setOpacity(0.05);
    painter->setCompositionMode(QPainter::CompositionMode_Screen);
    painter->fillRect(rect, provider());
    painter->restore();
}

void VTLCGDrawLinePatternInRectWithAngle(QPainter* painter, double spacing, double angle, const QRectF& rect)
{
    // Written as a negation so that a NaN spacing is refused as well.
    if (!painter || !(spacing > 0.0))
        return;
    painter->save();
    // Set before the rotation, so the clip stays the upright rect while the lines turn inside it.
    painter->setClipRect(rect, Qt::IntersectClip);
    QRectF area = rect;
    if (std::fabs(angle) > 2.220446049250313e-16) {
        const QPointF mid = rect.center();
        QTransform t;
        // Together these three steps rotate about the rect's centre instead of the origin.
        t.translate(mid.x(), mid.y());
        t.rotateRadians(angle);
        t.translate(-mid.x(), -mid.y());
        painter->setTransform(t, true);
        // The bounding box of the turned rect is large enough for the turned lines to reach every
        // corner. A 100 x 100 rect at 45 degrees gives an area about 141.4 high, so a spacing of
        // 10 draws 15 lines.
        area = t.mapRect(rect);
    }
    QVector<QLineF> lines;
    for (double y = area.top(); y < area.bottom(); y += spacing)
        lines.append(QLineF(area.left(), y, area.right(), y));
    painter->drawLines(lines);
    painter->restore();
}

QSizeF VTLCGSizeForStringWithAttributes(const QString& string, const VTLStringAttributes& attributes)
{
    return measureAttributed(VTLAttributedText{string, attributes, {}}, false);
}

QSizeF VTLCGSizeForStringFromBaselineWithAttributes(const QString& string, const VTLStringAttributes& attributes)
{
    return measureAttributed(VTLAttributedText{string, attributes, {}}, true);
}

QSizeF VTLCGSizeForAttributedString(const VTLAttributedText& text)
{
    return measureAttributed(text, false);
}

QSizeF VTLCGSizeForAttributedStringFromBaseline(const VTLAttributedText& text)
{
    return measureAttributed(text, true);
}

void VTLCGDrawAttributedTextAtBaseline(QPainter* painter, const VTLAttributedText& text, const QPointF& point)
{
    if (!painter || text.string.isNull())
        return;
    QTextLayout layout(text.string, fontOrDefault(text.base));
    layout.setFormats(text.formats);
    layoutLine(layout);
    if (layout.lineCount() == 0)
        return;
    const QTextLine line = layout.lineAt(0);
    painter->save();
    // This is the colour of text whose format range sets no foreground of its own.
    painter->setPen(text.base.foregroundColor ? *text.base.foregroundColor : QColor(Qt::black));
    painter->translate(point);
    // Flipping after the move to the baseline point leaves that point in place and turns only the
    // glyphs upright.
    if (upSign(painter) > 0)
        painter->scale(1, -1);
    // A layout is positioned by its top edge, so with an ascent of 9 it starts at -9 and the
    // baseline falls on 0.
    layout.draw(painter, QPointF(0, -line.ascent()));
    painter->restore();
}

void VTLCGDrawStringAtPointWithAttributes(QPainter* painter, const QString& string,
                                          const VTLStringAttributes& attributes, const QPointF& point)
{
    if (!painter || string.isNull())
        return;
    QPointF baseline = point;
    // Moves from the bottom of the descenders up to the baseline. With a descent of 3 and y = 50,
    // the baseline is at 47 in a y-down space and at 53 in a y-up one.
    if (attributes.font)
        baseline.ry() += upSign(painter) * QFontMetricsF(*attributes.font).descent();
    VTLCGDrawAttributedTextAtBaseline(painter, VTLAttributedText{string, attributes, {}}, baseline);
}

QImage VTLCGCreateBitmapContextForARGBImageWithSize(const QColorSpace& colorSpace, const QSizeF& size)
{
    // Fractions are rounded up so that the edge is not cut off: 10.2 x 5 gives 11 x 5 pixels. An
    // empty or negative size yields a null image.
    const int width = int(std::ceil(size.width()));
    const int height = int(std::ceil(size.height()));
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels.
    image.fill(Qt::transparent);
    if (colorSpace.isValid())
        image.setColorSpace(colorSpace);
    return image;
}

namespace {
// Shared by measuring and drawing, so that the pill always fits the text painted in it.
VTLStringAttributes badgeAttributes()
{
    return VTLStringAttributes{VTLFontWithSize(QStringLiteral("Helvetica"), 12.0, QFont::Bold), QColor(Qt::white)};
}
} // namespace

QSizeF VTLBadgeSizeForText(const QString& text)
{
    const QSizeF s = VTLCGSizeForStringWithAttributes(text, badgeAttributes());
    // The minimum of 14 keeps short counts in a pill at least 10 wider than it is high. A text of
    // 7 x 11 gives a badge of 25 x 15.
    return QSizeF(std::max(s.width(), 14.0) + s.height(), s.height() + 4.0);
}

void VTLBadgeDrawCenteredFlatBadgeInContext(QPainter* painter, const QString& text, const QPointF& centre)
{
    if (!painter)
        return;
    const VTLStringAttributes attributes = badgeAttributes();
    const QSizeF s = VTLCGSizeForStringWithAttributes(text, attributes);
    const double b = VTLCGSizeForStringFromBaselineWithAttributes(text, attributes).height();
    const QSizeF badge = VTLBadgeSizeForText(text);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(centre.x() - badge.width() / 2, centre.y() - badge.height() / 2);
    painter->fillPath(VTLCGPathCreateRoundedRectMutable(badge.height() / 2, QRectF(QPointF(0, 0), badge)),
                      QColor(Qt::red));
    painter->restore();
    const double up = upSign(painter);
    // Starts half a badge below the centre and goes up by half the text height, in whole units. A
    // badge height of 15 and a text height of 11 give -8 + 5, so the baseline lies 3 units below
    // the centre on the screen.
    const QPointF baseline(centre.x() - s.width() / 2,
                           centre.y() + up * (-std::ceil(badge.height() / 2) + std::floor(b / 2)));
    VTLCGDrawAttributedTextAtBaseline(painter, VTLAttributedText{text, attributes, {}}, baseline);
}
