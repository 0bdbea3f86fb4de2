#include "editor/VTLHighlightPolygonLayer.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

constexpr double kGrowX = 3.0;
constexpr double kGrowY = 1.0;
constexpr double kRadius = 3.0;

// Adds a rounded corner at `corner` from the path's current point towards `towards`, as an arc
// tangent to both legs (the platform's arc-to-point).
void addArcToPoint(QPainterPath& path, const QPointF& corner, const QPointF& towards, double radius)
{
    const QPointF p0 = path.currentPosition();
    const QPointF a = p0 - corner, b = towards - corner;
    const double la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
    if (la < 1e-9 || lb < 1e-9) {
        path.lineTo(corner);
        return;
    }
    const QPointF ua = a / la, ub = b / lb;
    const double cosTheta = std::clamp(ua.x() * ub.x() + ua.y() * ub.y(), -1.0, 1.0);
    const double theta = std::acos(cosTheta);
    if (theta < 1e-9 || std::fabs(theta - M_PI) < 1e-9) {
        path.lineTo(corner);
        return;
    }
    const double tangent = radius / std::tan(theta / 2);
    const QPointF start = corner + ua * tangent, end = corner + ub * tangent;
    const QPointF bisector = (ua + ub) / std::hypot((ua + ub).x(), (ua + ub).y());
    const QPointF centre = corner + bisector * (radius / std::sin(theta / 2));
    path.lineTo(start);
    const double startAngle = std::atan2(-(start.y() - centre.y()), start.x() - centre.x()) * 180 / M_PI;
    double sweep = std::atan2(-(end.y() - centre.y()), end.x() - centre.x()) * 180 / M_PI - startAngle;
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), startAngle, sweep);
}

} // namespace

VTLHighlightPolygonLayer::VTLHighlightPolygonLayer(const QPolygonF& vertices)
{
    setVertices(vertices);
}

void VTLHighlightPolygonLayer::setVertices(const QPolygonF& vertices)
{
    m_vertices = vertices;
    updateInternalsForVertices(vertices);
    setNeedsDisplay();
}

void VTLHighlightPolygonLayer::updateInternalsForVertices(const QPolygonF& vertices)
{
    m_grown.clear();
    m_extents = QRectF();
    if (vertices.isEmpty())
        return;
    double minX = 2147483647.0, minY = 2147483647.0, maxX = -2147483648.0, maxY = -2147483648.0;
    for (const QPointF& p : vertices) {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    QPolygonF grown = vertices;
    const int n = int(grown.size());
    // Each edge pushes both its ends outwards: for a counterclockwise outline (y up) up-going
    // edges right, down-going left, leftward edges up and rightward down; so every vertex of a
    // rectilinear outline moves 3 in x and 1 in y. A clockwise outline gets the opposite pushes,
    // or it would shrink and turn inside out instead of growing.
    double twiceArea = 0.0;
    for (int i = 0; i < n; ++i) {
        const QPointF& a = vertices[i];
        const QPointF& b = vertices[(i + 1) % n];
        twiceArea += a.x() * b.y() - b.x() * a.y();
    }
    const double outwards = twiceArea < 0 ? -1.0 : 1.0;
    for (int i = 0; i < n; ++i) {
        QPointF& cur = grown[i];
        QPointF& next = grown[(i + 1) % n];
        const double dy = next.y() - cur.y();
        const double dx = cur.x() - next.x();
        const double moveX = outwards * (dy > 0 ? kGrowX : dy < 0 ? -kGrowX : 0.0);
        const double moveY = outwards * (dx > 0 ? kGrowY : dx < 0 ? -kGrowY : 0.0);
        if (&cur == &next) {  // a single vertex
            cur += QPointF(moveX, moveY);
            continue;
        }
        cur += QPointF(moveX, moveY);
        next += QPointF(moveX, moveY);
    }
    grown.translate(-(minX - kGrowX), -(minY - kGrowY));
    m_grown = grown;
    m_extents = QRectF(minX - kGrowX, minY - kGrowY, maxX - minX + 2 * kGrowX, maxY - minY + 2 * kGrowY);
}

QPainterPath VTLHighlightPolygonLayer::highlightPath() const
{
    const int n = int(m_grown.size());
    QPainterPath path;
    if (n == 0)
        return path;
    // Corner 0 is rounded last, so the outline starts on the edge from vertex 0 to vertex 1, past
    // that corner's rounding whichever way the edge runs.
    path.moveTo(n > 1 ? (m_grown[0] + m_grown[1]) / 2 : m_grown[0]);
    for (int i = 1; i <= n; ++i) {
        const QPointF cur = m_grown[i % n], prev = m_grown[(i - 1) % n], next = m_grown[(i + 1) % n];
        QPointF end;
        if (prev.x() != cur.x())  // the edge into cur is horizontal
            end = QPointF(cur.x(), cur.y() > next.y() ? cur.y() - kRadius : cur.y() + kRadius);
        else
            end = QPointF(cur.x() > next.x() ? cur.x() - kRadius : cur.x() + kRadius, cur.y());
        addArcToPoint(path, cur, end, kRadius);
    }
    path.closeSubpath();
    return path;
}

void VTLHighlightPolygonLayer::drawInContext(QPainter& painter)
{
    if (m_grown.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(highlightPath(), Qt::white);
}
