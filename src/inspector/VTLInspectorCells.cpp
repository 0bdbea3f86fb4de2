/*
 * Paints the inspector's controls entirely with QPainter and tracks the mouse on the segmented
 * one. A paint handler first sets up a cell geometry, whose rectangles follow from its bezel, then
 * has the cell base drawn from it and adds its own fills, icons, chevron and text on top. Icons
 * are drawing functions in one shared table, looked up by name; they take their colour from the
 * painter's current pen, so the caller picks normal or inverted. In the segmented control, a press
 * stores the segment, moves update its highlight, and the release changes the selection and then
 * emits the signal, with one segment rectangle serving both hit testing and painting.
 */
#include "inspector/VTLInspectorCells.h"

#include <QAbstractItemView>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionComboBox>
#include <cmath>
#include <functional>

namespace {

using IconDrawing = std::function<void(QPainter&, const QRectF&)>;

// A side of a box marked, for the margin icons.
IconDrawing marginIcon(Qt::Edge edge)
{
    // The edge is captured by value because the function outlives this call in the icon table. For
    // a 20 by 20 rect at the origin the box runs from 3 to 17, and the top mark lies at y = 5.
    return [edge](QPainter& painter, const QRectF& r) {
        const QRectF box = r.adjusted(3, 3, -3, -3);
        painter.drawRect(box);
        QLineF mark;
        switch (edge) {
        case Qt::TopEdge: mark = QLineF(box.topLeft() + QPointF(0, 2), box.topRight() + QPointF(0, 2)); break;
        case Qt::BottomEdge: mark = QLineF(box.bottomLeft() - QPointF(0, 2), box.bottomRight() - QPointF(0, 2)); break;
        case Qt::LeftEdge: mark = QLineF(box.topLeft() + QPointF(2, 0), box.bottomLeft() + QPointF(2, 0)); break;
        case Qt::RightEdge: mark = QLineF(box.topRight() - QPointF(2, 0), box.bottomRight() - QPointF(2, 0)); break;
        }
        painter.drawLine(mark);
    };
}

// Four lines of text set as the alignment says.
IconDrawing alignIcon(Qt::Alignment alignment)
{
    return [alignment](QPainter& painter, const QRectF& r) {
        const QRectF box = r.adjusted(4, 4, -4, -4);
        for (int line = 0; line < 4; ++line) {
            const double width = alignment == Qt::AlignJustify || line % 2 == 0 ? box.width() : box.width() * 0.6;
            double x = box.left();
            if (alignment == Qt::AlignHCenter)
                x = box.center().x() - width / 2;
            else if (alignment == Qt::AlignRight)
                x = box.right() - width;
            // Dividing by 3, not 4, puts the first line on the box's top edge and the last on its
            // bottom edge.
            const double y = box.top() + line * box.height() / 3;
            painter.drawLine(QPointF(x, y), QPointF(x + width, y));
        }
    };
}

// Every other corner at `inner` of the radius (1: a regular polygon).
QPolygonF regularIconPolygon(const QRectF& r, int corners, double inner)
{
    const QRectF box = r.adjusted(3, 3, -3, -3);
    // Half the shorter side, so the shape stays inside the box when the rect is not square.
    const double radius = std::min(box.width(), box.height()) / 2;
    QPolygonF polygon;
    for (int corner = 0; corner < corners; ++corner) {
        // Starts at -90 degrees, which is straight up since y grows downwards, and goes round
        // clockwise.
        const double angle = -M_PI / 2 + corner * 2 * M_PI / corners;
        // Odd corners are pulled in, so a star needs an even corner count, twice its points: 10
        // corners at 0.45 give five points. In a 19 by 18 rect the corners then alternate between
        // 6 and 2.7 from the centre.
        const double length = corner % 2 ? radius * inner : radius;
        polygon << box.center() + QPointF(std::cos(angle) * length, std::sin(angle) * length);
    }
    return polygon;
}

// Changes the painter's pen and leaves it changed; VTLInspectorDrawIcon restores it. Starting from
// the current pen keeps the colour that was chosen there. Dot and dash lengths scale with the pen
// width of 2.
void lineStyleIcon(QPainter& painter, const QRectF& r, Qt::PenStyle style, Qt::PenCapStyle cap)
{
    QPen pen = painter.pen();
    pen.setWidthF(2);
    pen.setStyle(style);
    pen.setCapStyle(cap);
    painter.setPen(pen);
    painter.drawLine(QPointF(r.left() + 3, r.center().y()), QPointF(r.right() - 3, r.center().y()));
}

// The letter has a fixed 12 pixel size and does not grow with the rect. The font stays set on the
// painter until the caller restores it.
void drawLetterIcon(QPainter& painter, const QRectF& r, const QString& letter, bool italic)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    font.setBold(true);
    font.setItalic(italic);
    painter.setFont(font);
    painter.drawText(r, Qt::AlignCenter, letter);
}

const QHash<QString, IconDrawing>& iconDrawings()
{
    // Built on the first call and kept for the life of the program, so references and iterators
    // into it stay valid. "missing-icon" has to remain in the table, as the drawing function falls
    // back to it without a further check.
    static const QHash<QString, IconDrawing> icons{
        // The bold and italic segments: a "B" and an "I" in a bold 12 point sans, the "I" slanted.
        {QStringLiteral("bold"), [](QPainter& painter, const QRectF& r) { drawLetterIcon(painter, r, QStringLiteral("B"), false); }},
        {QStringLiteral("italic"), [](QPainter& painter, const QRectF& r) { drawLetterIcon(painter, r, QStringLiteral("I"), true); }},
        {QStringLiteral("missing-icon"),
         [](QPainter& painter, const QRectF& r) {
             const QRectF box = r.adjusted(3, 2, -3, -2);
             painter.save();
             // The dotted pen is confined to the box by this save and restore pair, and the
             // question mark is drawn with the pen the caller set.
             painter.setPen(QPen(painter.pen().color(), 1, Qt::DotLine));
             painter.drawRect(box);
             painter.restore();
             painter.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
         }},
        {QStringLiteral("font-size"),
         [](QPainter& painter, const QRectF& r) {
             QFont font = painter.font();
             // The size follows the rect and is cut to a whole number: a height of 18 gives 12.6,
             // so 12 pixels.
             font.setPixelSize(int(r.height() * 0.7));
             painter.setFont(font);
             painter.drawText(r, Qt::AlignCenter, QStringLiteral("Aa"));
         }},
        {QStringLiteral("shape-rectangle"), [](QPainter& painter, const QRectF& r) { painter.drawRect(r.adjusted(3, 4, -3, -4)); }},
        {QStringLiteral("shape-ellipse"), [](QPainter& painter, const QRectF& r) { painter.drawEllipse(r.adjusted(3, 4, -3, -4)); }},
        {QStringLiteral("shape-polygon"), [](QPainter& painter, const QRectF& r) { painter.drawPolygon(regularIconPolygon(r, 6, 1)); }},
        {QStringLiteral("shape-star"), [](QPainter& painter, const QRectF& r) { painter.drawPolygon(regularIconPolygon(r, 10, 0.45)); }},
        {QStringLiteral("shape-heart"),
         [](QPainter& painter, const QRectF& r) {
             const QRectF box = r.adjusted(3, 4, -3, -3);
             // One closed outline from two mirrored curves: from the bottom tip up the left side
             // to the notch, 3 below the box top, then down the right side back to the tip. The
             // control points lie partly outside the box to make the lobes bulge.
             QPainterPath heart(QPointF(box.center().x(), box.bottom()));
             heart.cubicTo(box.left() - 2, box.center().y(), box.left() + 2, box.top() - 2, box.center().x(), box.top() + 3);
             heart.cubicTo(box.right() - 2, box.top() - 2, box.right() + 2, box.center().y(), box.center().x(), box.bottom());
             painter.drawPath(heart);
         }},
        // The line styles: solid, round dots, square dots, dashes.
        {QStringLiteral("f"), [](QPainter& painter, const QRectF& r) { lineStyleIcon(painter, r, Qt::SolidLine, Qt::FlatCap); }},
        {QStringLiteral("h"), [](QPainter& painter, const QRectF& r) { lineStyleIcon(painter, r, Qt::DotLine, Qt::RoundCap); }},
        {QStringLiteral("j"), [](QPainter& painter, const QRectF& r) { lineStyleIcon(painter, r, Qt::DotLine, Qt::SquareCap); }},
        {QStringLiteral("k"), [](QPainter& painter, const QRectF& r) { lineStyleIcon(painter, r, Qt::DashLine, Qt::FlatCap); }},
        {QStringLiteral("opacity"),
         [](QPainter& painter, const QRectF& r) {
             const double side = std::min(r.width(), r.height()) - 6;
             const QRectF circle(r.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
             painter.drawEllipse(circle);
             QPainterPath half;
             half.moveTo(circle.center());
             // Qt measures angles counter-clockwise from three o'clock, so 90 plus a sweep of 180
             // runs from the top over the left to the bottom and fills the left half.
             half.arcTo(circle, 90, 180);
             painter.fillPath(half, painter.pen().color());
         }},
        {QStringLiteral("align-left"), alignIcon(Qt::AlignLeft)},
        {QStringLiteral("align-center"), alignIcon(Qt::AlignHCenter)},
        {QStringLiteral("align-right"), alignIcon(Qt::AlignRight)},
        {QStringLiteral("align-justify"), alignIcon(Qt::AlignJustify)},
        {QStringLiteral("flow-margin-top"), marginIcon(Qt::TopEdge)},
        {QStringLiteral("flow-margin-bottom"), marginIcon(Qt::BottomEdge)},
        {QStringLiteral("flow-margin-left"), marginIcon(Qt::LeftEdge)},
        {QStringLiteral("flow-margin-right"), marginIcon(Qt::RightEdge)},
    };
    return icons;
}

// Position and size are rounded separately, which keeps equal sizes equal wherever they sit. The
// right edge can therefore differ from its own rounded value: x 0.4 with width 10.4 ends at 10,
// although 10.8 would round to 11.
QRectF integral(const QRectF& r)
{
    return QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
}

// A chevron w by h points pointing down, stroked from top left to bottom middle to top right.
void drawChevron(QPainter& painter, const QRectF& r, const QColor& color)
{
    painter.save();
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF(QVector<QPointF>{r.topLeft(), QPointF(r.center().x(), r.bottom()), r.topRight()}));
    painter.restore();
}

} // namespace

QRectF VTLInspectorCellGeometry::bezelFrameWithCellFrame(const QRectF& frame)
{
    // Half a point in from each side: the outline's hairline sits on pixel centres.
    return frame.adjusted(0.5, 0.5, -0.5, -0.5);
}

// The bezel is the frame less half a point on each side: a 100 by 24 frame at the origin gives x
// 0.5, y 0.5, width 99, height 23. drawsIcon keeps its default of true.
VTLInspectorCellGeometry VTLInspectorCellGeometry::forFrame(const QRectF& frame, bool drawsHeader, double footerWidth)
{
    VTLInspectorCellGeometry geometry;
    geometry.bezel = bezelFrameWithCellFrame(frame);
    geometry.drawsHeader = drawsHeader;
    geometry.footerWidth = footerWidth;
    return geometry;
}

QRectF VTLInspectorCellGeometry::headerRect() const
{
    // Without a header the result is a null rectangle, which contains no point.
    return drawsHeader ? QRectF(bezel.x(), bezel.y(), kHeaderWidth, bezel.height()) : QRectF();
}

QRectF VTLInspectorCellGeometry::headerIconRect() const
{
    if (!drawsHeader || !drawsIcon)
        return {};
    // Ends 22 from the bezel's left edge, leaving 4 before the separator at 26.
    return QRectF(bezel.x() + 3, bezel.y() + 1, 19, bezel.height() - 2);
}

QRectF VTLInspectorCellGeometry::headerSeparatorRect() const
{
    if (!drawsHeader)
        return {};
    // Rounded so the thin line fills whole points instead of blurring. For a 24 high frame, x
    // 26.5, y 2.75 and height 18.5 become 27, 3 and 19.
    return integral(QRectF(bezel.x() + 26, bezel.y() + 2.25, 2, bezel.height() - 4.5));
}

QRectF VTLInspectorCellGeometry::footerRect() const
{
    return footerWidth != 0 ? QRectF(bezel.right() - footerWidth, bezel.y(), footerWidth, bezel.height()) : QRectF();
}

QRectF VTLInspectorCellGeometry::textRect() const
{
    // setLeft and setRight move one edge and keep the other. For a 100 wide frame with a header
    // and a footer of 11, the text runs from 0.5 + 28 + 4 = 32.5 to 99.5 - 11 = 88.5.
    QRectF text = bezel;
    if (drawsHeader)
        text.setLeft(text.left() + kHeaderWidth + 4);
    if (footerWidth != 0)
        text.setRight(text.right() - footerWidth);
    return text.adjusted(0, 2, 0, -2);
}

QRectF VTLInspectorCellGeometry::interiorRect() const
{
    // Unlike textRect, this meets the header directly and keeps the full bezel height. In the same
    // 100 wide frame it runs from 28.5 to 88.5.
    return bezel.adjusted(drawsHeader ? kHeaderWidth : 0, 0, -footerWidth, 0);
}

QRectF VTLInspectorCellGeometry::selectionRect() const
{
    // The inset leaves the outline visible around the fill even after rounding. A bezel at 2.5,
    // 2.5 sized 95 by 18 gives 3, 3 sized 94 by 17, so the right edge is 97 against the bezel's
    // 97.5.
    return integral(bezel.adjusted(0.75, 0.75, -0.75, -0.75));
}

bool VTLInspectorHasIconNamed(const QString& name)
{
    return iconDrawings().contains(name);
}

void VTLInspectorDrawIcon(QPainter& painter, const QRectF& rect, const QString& name, bool inverted)
{
    const auto found = iconDrawings().constFind(name);
    // The const lookup returns by value, so this expression yields a copy, and binding it to a
    // const reference keeps that copy alive to the end of the function.
    const IconDrawing& draw = found != iconDrawings().constEnd() ? *found : iconDrawings()[QStringLiteral("missing-icon")];
    // The icon functions may change pen and font freely, because this save and the restore below
    // undo it. The pen must be set before they run, since it is their source of colour.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(inverted ? Qt::white : QColor(80, 80, 80), 1));
    painter.setBrush(Qt::NoBrush);
    draw(painter, rect);
    painter.restore();
}

void VTLInspectorDrawCellBase(QPainter& painter, const VTLInspectorCellGeometry& geometry, bool enabled, const QString& iconName)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bezel;
    bezel.addRoundedRect(geometry.bezel, 2, 2);
    // The fill comes before the outline, which straddles the bezel's edge and would otherwise lose
    // its inner half.
    painter.fillPath(bezel, enabled ? VTLInspectorCellColors::fill() : VTLInspectorCellColors::disabledFill());
    painter.setPen(QPen(enabled ? VTLInspectorCellColors::outline() : VTLInspectorCellColors::disabledOutline(), 1));
    painter.drawPath(bezel);
    // The icon name matters only with a header, so the button and the segmented control pass an
    // empty one.
    if (geometry.drawsHeader) {
        if (geometry.drawsIcon)
            VTLInspectorDrawIcon(painter, geometry.headerIconRect(), iconName);
        painter.fillRect(geometry.headerSeparatorRect(), VTLInspectorCellColors::separator());
    }
    painter.restore();
}

// ---- Button

VTLInspectorButton::VTLInspectorButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    // Layouts ignore the hint's width and may stretch or squeeze the button, while its height
    // stays fixed at the hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize VTLInspectorButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 16, fontMetrics().height() + 10};
}

void VTLInspectorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // No header; the bezel a little inside the widget, a shade more below than above.
    VTLInspectorCellGeometry geometry;
    // A 100 by 24 button has its frame cut to 96 by 19 at 2, 2, which gives a bezel of 95 by 18 at
    // 2.5, 2.5.
    geometry.bezel = VTLInspectorCellGeometry::bezelFrameWithCellFrame(QRectF(rect()).adjusted(2, 2, -2, -3));
    geometry.drawsHeader = false;
    VTLInspectorDrawCellBase(painter, geometry, isEnabled(), {});
    // Painted over the base and under the title, whose colour turns white below to stand out
    // against the blue.
    if (isDown()) {
        QPainterPath selection;
        selection.addRoundedRect(geometry.selectionRect(), 2, 2);
        painter.fillPath(selection, VTLInspectorCellColors::selection());
    }
    painter.setPen(isDown() ? QColor(Qt::white) : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(geometry.bezel, Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- Pop-up button

VTLInspectorPopUpButton::VTLInspectorPopUpButton(QWidget* parent) : QComboBox(parent) {}

void VTLInspectorPopUpButton::setIconName(const QString& name)
{
    m_iconName = name;
    update();
}

void VTLInspectorPopUpButton::setDrawsHeader(bool draws)
{
    // This moves more than the icon: without the header the text starts 32 points further left,
    // and presses in that area reach the combo box.
    m_drawsHeader = draws;
    update();
}

QString VTLInspectorPopUpButton::shownIconName() const
{
    // With no current item or no icon data the string is empty, and the choice falls to the
    // control's own icon, then to the placeholder.
    const QString itemIcon = currentIndex() >= 0 ? itemData(currentIndex(), kIconNameRole).toString() : QString();
    if (!itemIcon.isEmpty())
        return itemIcon;
    return m_iconName.isEmpty() ? QStringLiteral("missing-icon") : m_iconName;
}

void VTLInspectorPopUpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto geometry = VTLInspectorCellGeometry::forFrame(rect(), m_drawsHeader, kFooterWidth);
    VTLInspectorDrawCellBase(painter, geometry, isEnabled(), shownIconName());
    // Cutting 3 off the right shifts the chevron 1.5 to the left, away from the outline. In a 100
    // by 24 frame the footer's centre becomes 92.5, 12, and the 8 by 4 chevron lands at 89, 10
    // after rounding.
    const QRectF footer = geometry.footerRect().adjusted(0, 0, -3, 0);
    drawChevron(painter, integral(QRectF(footer.center() - QPointF(4, 2), QSizeF(8, 4))), VTLInspectorCellColors::outline());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(geometry.textRect(), Qt::AlignLeft | Qt::AlignVCenter, currentText());
}

void VTLInspectorPopUpButton::mousePressEvent(QMouseEvent* event)
{
    // The header is the icon's place, not part of the button.
    if (m_drawsHeader && VTLInspectorCellGeometry::forFrame(rect(), true, kFooterWidth).headerRect().contains(event->pos())) {
        // Ignoring passes the press on to the parent widget; returning here keeps QComboBox from
        // opening its list.
        event->ignore();
        return;
    }
    QComboBox::mousePressEvent(event);
}

// ---- Segmented control

VTLInspectorSegmentedControl::VTLInspectorSegmentedControl(int segments, QWidget* parent)
    : QWidget(parent), m_selected(std::max(segments, 2), false), m_iconNames(std::max(segments, 2)), m_enabled(std::max(segments, 2), true)
{
    // The three per-segment vectors are created with the same length, at least 2, and are not
    // resized later. An index valid in one is thus valid in the others, and dividing by the
    // segment count cannot hit zero.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void VTLInspectorSegmentedControl::setIconName(int segment, const QString& name)
{
    // An index out of range is silently dropped, as in the other setters here.
    if (segment >= 0 && segment < m_iconNames.size()) {
        m_iconNames[segment] = name;
        update();
    }
}

void VTLInspectorSegmentedControl::setSegmentEnabled(int segment, bool enabled)
{
    if (segment < 0 || segment >= m_enabled.size() || m_enabled[segment] == enabled)
        return;
    // The selection is left as it is, so a selected segment stays selected when disabled.
    m_enabled[segment] = enabled;
    update();
}

void VTLInspectorSegmentedControl::setSelected(int segment, bool selected)
{
    if (segment < 0 || segment >= m_selected.size())
        return;
    // Selecting clears the others first in this mode. Deselecting does not pick a replacement, so
    // code can leave no segment selected. No signal is emitted from here; that is left to mouse
    // clicks.
    if (selected && m_mode == TrackingMode::SelectOne)
        m_selected.fill(false);
    m_selected[segment] = selected;
    update();
}

int VTLInspectorSegmentedControl::selectedIndex() const
{
    // With several segments selected this gives the lowest: 1 when 1 and 2 are on. isSelected
    // answers for the rest.
    const int index = int(m_selected.indexOf(true));
    return index < 0 ? kNotFound : index;
}

// For a 120 by 24 widget the base bezel of 119 by 23 at 0.5, 0.5 becomes 115 by 20 at 2.5, 0.5.
QRectF VTLInspectorSegmentedControl::bezel() const
{
    // The base bezel moved 2 right, 4 narrower and 3 lower.
    return VTLInspectorCellGeometry::bezelFrameWithCellFrame(rect()).adjusted(2, 0, -2, -3);
}

QRectF VTLInspectorSegmentedControl::segmentRect(int segment) const
{
    // The same 120 wide widget with three segments has an inner width of 113.75, so segments are
    // about 37.92 wide and start at 3.125. Points on the rim outside this area belong to no
    // segment.
    const QRectF inner = bezel().adjusted(0.625, 0.625, -0.625, -0.625);
    const double width = inner.width() / segmentCount();
    return QRectF(inner.x() + segment * width, inner.y(), width, inner.height());
}

int VTLInspectorSegmentedControl::segmentAt(const QPointF& point) const
{
    // Neighbours share an edge and contains() counts edges as inside, so going left to right gives
    // a point on a shared edge to the left segment.
    for (int segment = 0; segment < segmentCount(); ++segment)
        if (segmentRect(segment).contains(point))
            return segment;
    return kNotFound;
}

void VTLInspectorSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VTLInspectorCellGeometry geometry;
    geometry.bezel = bezel();
    geometry.drawsHeader = false;
    VTLInspectorDrawCellBase(painter, geometry, isEnabled(), {});
    painter.setRenderHint(QPainter::Antialiasing);
    const int count = segmentCount();
    for (int i = 0; i + 1 < count; ++i) {
        // One separator per inner boundary, rounded to a whole point to stay sharp. With a bezel
        // at 2.5, 115 wide and three segments, they land at x = 40 and 78.
        const double x = std::round(geometry.bezel.x() + (i + 1) * geometry.bezel.width() / count - 1);
        painter.fillRect(QRectF(x, geometry.bezel.y() + 0.25, 1, geometry.bezel.height() - 0.5), VTLInspectorCellColors::separator());
    }
    for (int i = 0; i < count; ++i) {
        const QRectF r = integral(segmentRect(i).adjusted(0.75, 0.75, -0.75, -0.75));
        QColor fill;
        // Selected wins over pressed, so holding the mouse on a selected segment does not change
        // its fill.
        if (m_selected[i])
            fill = VTLInspectorCellColors::selection();
        else if (i == m_pressed)
            fill = VTLInspectorCellColors::pressed();
        if (fill.isValid()) {
            // Rounded at the control's outer corners only.
            QPainterPath path;
            // The rounded shape is joined with a plain half on each side that has a neighbour,
            // which squares those corners. The first segment keeps its left corners round, the
            // last its right ones, and those between end up fully square.
            path.addRoundedRect(r, 2, 2);
            if (i > 0)
                path = path.united([&] { QPainterPath p; p.addRect(r.adjusted(0, 0, -r.width() / 2, 0)); return p; }());
            if (i + 1 < count)
                path = path.united([&] { QPainterPath p; p.addRect(r.adjusted(r.width() / 2, 0, 0, 0)); return p; }());
            painter.fillPath(path, fill);
        }
        // A segment without a name stays blank; calling the icon function with an empty name would
        // draw the placeholder. The offset below is half of 19 by 18, which centres the icon.
        if (!m_iconNames[i].isEmpty()) {
            const QRectF icon(segmentRect(i).center() - QPointF(9.5, 9), QSizeF(19, 18));
            VTLInspectorDrawIcon(painter, integral(icon), m_iconNames[i], m_selected[i]);
        }
    }
}

void VTLInspectorSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    // m_tracked holds the segment the press began on until release, while m_pressed is the one
    // shown as held and comes and goes with the pointer. A press on a disabled segment or outside
    // the segments resets both.
    m_tracked = m_pressed = segmentAt(event->pos());
    if (m_tracked != kNotFound && !m_enabled[m_tracked])
        m_tracked = m_pressed = kNotFound;
    if (m_tracked == kNotFound)
        event->ignore();
    update();
}

void VTLInspectorSegmentedControl::mouseMoveEvent(QMouseEvent* event)
{
    if (m_tracked == kNotFound)
        return;
    // The highlight does not wander to a neighbour: after a press on 1, moving over 2 sets
    // m_pressed to kNotFound, and moving back sets it to 1 again.
    const int over = segmentAt(event->pos()) == m_tracked ? m_tracked : kNotFound;
    if (over != m_pressed) {
        m_pressed = over;
        update();
    }
}

void VTLInspectorSegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    // Kept in a local because the tracking state is cleared before any exit, so a cancelled click
    // leaves no highlight behind.
    const int segment = m_tracked;
    m_tracked = m_pressed = kNotFound;
    // This schedules a repaint rather than painting now, so the changes made directly to
    // m_selected below are still included.
    update();
    if (segment == kNotFound || segmentAt(event->pos()) != segment)
        return;
    int result = segment;
    // Checked before the mode, so clicking a selected segment clears it whichever mode is set, and
    // the signal reports kNotFound.
    if (m_canSelectNoSegment && m_selected[segment]) {
        m_selected[segment] = false;
        result = kNotFound;
    } else if (m_mode == TrackingMode::SelectOne) {
        setSelected(segment, true);
    } else if (m_mode == TrackingMode::SelectAny) {
        // A plain toggle that leaves the other segments alone.
        m_selected[segment] = !m_selected[segment];
    }
    // In SelectAny the first selected segment is reported, not necessarily the clicked one: with 0
    // on, clicking 2 emits (2, 0). Momentary keeps the clicked index, as its click selects
    // nothing.
    if (result != kNotFound && m_mode != TrackingMode::Momentary)
        result = selectedIndex();
    // Emitted last, so a slot that queries the control sees the new selection and no pressed
    // segment.
    emit segmentClicked(segment, result);
}
