/*
 * Draws and runs two segmented controls: a text one where several filters can be on beside an
 * "all" segment, and an icon one with a single selection. In the first, the cell keeps labels,
 * widths, selection rules and drawing, while the widget places the segments and turns clicks into
 * toggles. A click goes from point to segment, through the cell's setSelected, then to a repaint
 * and a signal. The second lays its icons out in equal shares and tints them to suit the palette.
 */
#include "ui/VTLFilterSegmentedControl.h"

#include "foundation/VTLAssignIfChanged.h"
#include "foundation/VTLDrawing.h"
#include "foundation/VTLGeometry.h"
#include "graphics/VTLColor.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <algorithm>

VTLFilterSegmentedCell::VTLFilterSegmentedCell() = default;

// Starts over with nothing selected, the all segment included. The remembered selection is dropped
// because its indexes belong to the old labels.
void VTLFilterSegmentedCell::setLabels(const QStringList& labels)
{
    m_segments.clear();
    for (const QString& label : labels)
        m_segments.push_back({label, false});
    m_prevSelectedIndices.reset();
    updateSegmentWidths();
}

QString VTLFilterSegmentedCell::labelForSegment(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? m_segments[size_t(segment)].label : QString();
}

// Used for both measuring and drawing, so the widths fit the text that is painted.
QFont VTLFilterSegmentedCell::labelFont()
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(11);
    return font;
}

QColor VTLFilterSegmentedCell::labelColor()
{
    return QColor::fromRgbF(0.533, 0.529, 0.529);
}

QColor VTLFilterSegmentedCell::selectedColor()
{
    return VTLColor::userSelectionColor().toQColor();
}

void VTLFilterSegmentedCell::updateSegmentWidths()
{
    const QFontMetricsF metrics(labelFont());
    m_segmentWidths.clear();
    // The extra 26 leaves 13 on either side of the label. The selection ring reaches 7 beyond the
    // text, so 6 remain to the segment's edge. A label 40 wide gets a segment of 66.
    for (const Segment& segment : m_segments)
        m_segmentWidths.push_back(metrics.horizontalAdvance(segment.label) + 26);
}

bool VTLFilterSegmentedCell::isSelectedForSegment(int segment) const
{
    return segment >= 0 && segment < segmentCount() && m_segments[size_t(segment)].selected;
}

std::vector<int> VTLFilterSegmentedCell::selectedSegments() const
{
    std::vector<int> on;
    for (int i = 0; i < segmentCount(); ++i) {
        if (m_segments[size_t(i)].selected)
            on.push_back(i);
    }
    return on;
}

// Sets the flag without applying the rules between segments. setSelected uses it to adjust the
// others without calling itself again.
void VTLFilterSegmentedCell::baseSetSelected(bool on, int segment)
{
    if (segment >= 0 && segment < segmentCount())
        m_segments[size_t(segment)].selected = on;
}

// Switches one segment and then brings the others in line. With All, A, B and C, where A is on,
// switching B on gives A and B; adding C makes the set complete, which becomes All alone.
// Switching All on over A and B remembers those two, and switching it off brings them back.
void VTLFilterSegmentedCell::setSelected(bool on, int segment, bool doubleClick)
{
    if (segment < 0 || segment >= segmentCount())
        return;
    baseSetSelected(on, segment);
    // Compared before narrowing to int, so an index too large for the segments means there is no
    // all segment. The -1 matches no segment, and baseSetSelected ignores it.
    const int all = m_allSegmentIndex < quint64(segmentCount()) ? int(m_allSegmentIndex) : -1;
    if (segment == all) {
        if (on) {
            std::vector<int> wereOn;
            for (int i = 0; i < segmentCount(); ++i) {
                if (i == all)
                    continue;
                if (m_segments[size_t(i)].selected)
                    wereOn.push_back(i);
                baseSetSelected(false, i);
            }
            // When no filter was on there is nothing new to remember, and the earlier selection is
            // kept.
            if (!wereOn.empty())
                m_prevSelectedIndices = wereOn;
        } else if (doubleClick || !m_prevSelectedIndices || m_prevSelectedIndices->empty()) {
            // Nothing to go back to (or a double click): the all segment stays on.
            baseSetSelected(true, all);
        } else {
            // The all segment was already switched off above, so only the filters are put back.
            for (int i = 0; i < segmentCount(); ++i) {
                if (i != all)
                    baseSetSelected(std::count(m_prevSelectedIndices->begin(), m_prevSelectedIndices->end(), i) > 0, i);
            }
        }
        return;
    }
    if (doubleClick) {
        // The requested state is ignored. The first press of the double click has already toggled
        // the filter, so following the second toggle could leave it off; this way it ends up on,
        // alone.
        for (int i = 0; i < segmentCount(); ++i)
            baseSetSelected(i == segment, i);
        return;
    }
    int filters = 0, filtersOn = 0;
    for (int i = 0; i < segmentCount(); ++i) {
        if (i == all)
            continue;
        ++filters;
        if (m_segments[size_t(i)].selected)
            ++filtersOn;
    }
    // Having the full set of filters on means the same as "all". The remembered selection is
    // cleared too, so switching the all segment off next leaves it on instead of returning to an
    // older set.
    if (filtersOn == filters) {
        for (int i = 0; i < segmentCount(); ++i)
            baseSetSelected(false, i);
        baseSetSelected(true, all);
        m_prevSelectedIndices.reset();
    } else if (filtersOn > 0) {
        baseSetSelected(false, all);
    } else {
        // The last filter was switched off, so the all segment takes over.
        baseSetSelected(true, all);
    }
}

void VTLFilterSegmentedCell::drawSegment(QPainter& painter, int segment, const QRectF& frame) const
{
    if (segment < 0 || segment >= segmentCount())
        return;
    painter.save();
    // Source mode replaces the pixels, so the transparent fill erases what was there; in the
    // default mode it would change nothing. The normal mode must return before the text is drawn.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(frame, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const QString& label = m_segments[size_t(segment)].label;
    const QSizeF size(metrics.horizontalAdvance(label), metrics.height());
    const QRectF labelFrame = VTLGeometryFrameForContentSizeCenteredInFrame(size, frame);
    const bool selected = m_segments[size_t(segment)].selected;
    const QColor color = selected ? selectedColor() : labelColor();
    if (selected) {
        // Half the height as radius gives rounded ends. A label of 40 by 14 gets a ring of 54 by
        // 18 with a radius of 9.
        const QRectF ring = labelFrame.adjusted(-7, -2, 7, 2);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(color, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(VTLCGPathCreateRoundedRectMutable(ring.height() / 2, ring));
    }
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(labelFrame, Qt::AlignCenter, label);
    painter.restore();
}

VTLFilterSegmentedControl::VTLFilterSegmentedControl(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, false);
}

void VTLFilterSegmentedControl::setLabels(const QStringList& labels)
{
    m_cell.setLabels(labels);
    // The preferred width follows the labels, so the parent layout has to be told.
    updateGeometry();
    update();
}

QSize VTLFilterSegmentedControl::sizeHint() const
{
    double width = 0;
    for (double w : m_cell.segmentWidths())
        width += w;
    // Rounded up so the last segment is not clipped: 66.3 + 58.4 = 124.7 gives 125. The current
    // height is kept, and 22 is used only when there is none.
    return QSize(int(std::ceil(width)), height() > 0 ? height() : 22);
}

// Segments follow one another from the left at their own widths and are not stretched. With widths
// 66, 58 and 70, segment 2 starts at 124. An index outside the range gets a frame of zero width.
QRectF VTLFilterSegmentedControl::segmentFrame(int segment, const QRectF& rect) const
{
    double x = rect.x();
    const auto& widths = m_cell.segmentWidths();
    for (int i = 0; i < segment && i < int(widths.size()); ++i)
        x += widths[size_t(i)];
    const double width = segment >= 0 && segment < int(widths.size()) ? widths[size_t(segment)] : 0;
    return QRectF(x, rect.y(), width, rect.height());
}

int VTLFilterSegmentedControl::segmentAtPoint(const QPointF& point) const
{
    for (int i = 0; i < m_cell.segmentCount(); ++i) {
        // The frames include their edges, so a point on a shared border belongs to the left
        // segment. Space to the right of the last segment gives -1.
        if (segmentFrame(i, QRectF(rect())).contains(point))
            return i;
    }
    return -1;
}

void VTLFilterSegmentedControl::paintEvent(QPaintEvent*)
{
    // Always laid out from the whole control, so a partial redraw keeps the segments in place.
    // The cell clears each segment to transparent: drawn into a picture first and that over the
    // background, so an opaque window (X11) shows its background there, not black.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels for sharp text; with the ratio set on the image, drawing still uses
    // the widget's coordinates.
    QImage segments((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    segments.setDevicePixelRatio(ratio);
    segments.fill(Qt::transparent);
    {
        // The inner scope ends this painter before its image is drawn onto the widget.
        QPainter painter(&segments);
        for (int i = 0; i < m_cell.segmentCount(); ++i)
            m_cell.drawSegment(painter, i, segmentFrame(i, QRectF(rect())));
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), segments);
}

void VTLFilterSegmentedControl::clickSegment(int segment, bool doubleClick)
{
    // A click beside the segments changes nothing and sends no signal.
    if (segment < 0)
        return;
    m_cell.setSelected(!m_cell.isSelectedForSegment(segment), segment, doubleClick);
    update();
    // Sent for each click that hits a segment, even when the rules put the selection back as it
    // was.
    emit selectionChanged();
}

void VTLFilterSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        clickSegment(segmentAtPoint(event->localPos()), false);
}

void VTLFilterSegmentedControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt turns the second press of a double click into this event: it toggles the segment again,
    // as a double click (a filter is then shown alone; "all" ends up on by itself).
    if (event->button() == Qt::LeftButton)
        clickSegment(segmentAtPoint(event->localPos()), true);
}

VTLTemplateImageSegmentedControl::VTLTemplateImageSegmentedControl(QWidget* parent)
    : QWidget(parent)
{
}

QImage VTLTemplateImageSegmentedControl::templateImage(const QImage& image, const QColor& tint)
{
    QImage mask = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&mask);
    // SourceIn keeps the tint only as far as the image is opaque, so the shape and soft edges stay
    // and the image's own colors are lost. A half-transparent pixel becomes a half-transparent
    // tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(mask.rect(), tint);
    painter.end();
    return mask;
}

void VTLTemplateImageSegmentedControl::setImages(const std::vector<QIcon>& images)
{
    m_images = images;
    updateGeometry();
    update();
}

// The signal goes out only on a real change. The index is not checked against the images; one
// outside their range simply highlights none.
void VTLTemplateImageSegmentedControl::setSelectedSegment(int segment)
{
    if (!VTLAssignIfChanged(m_selected, segment))
        return;
    update();
    emit selectedSegmentChanged(segment);
}

QSize VTLTemplateImageSegmentedControl::sizeHint() const
{
    return QSize(int(m_images.size()) * 28, 22);
}

void VTLTemplateImageSegmentedControl::paintEvent(QPaintEvent*)
{
    if (m_images.empty())
        return;
    QPainter painter(this);
    // The icons share the full width equally, so a control 112 wide with four images has cells of
    // 28. mousePressEvent must divide the width the same way.
    const double width = double(this->width()) / double(m_images.size());
    const QPalette pal = palette();
    for (size_t i = 0; i < m_images.size(); ++i) {
        const QRectF cell(double(i) * width, 0, width, height());
        const bool selected = int(i) == m_selected;
        if (selected)
            painter.fillRect(cell, pal.color(QPalette::Highlight));
        const QSize side(16, 16);
        const qreal ratio = devicePixelRatioF();
        // Asked for in device pixels: at a ratio of 2 this requests 32 by 32 for a place of 16 by
        // 16.
        QImage picture = m_images[i].pixmap(side * ratio).toImage();
        picture = templateImage(picture, selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::WindowText));
        picture.setDevicePixelRatio(ratio);
        painter.drawImage(VTLGeometryFrameForContentSizeCenteredInFrame(QSizeF(side), cell), picture);
    }
}

void VTLTemplateImageSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    // The check for no images also prevents a division by zero below.
    if (m_images.empty() || event->button() != Qt::LeftButton)
        return;
    // With four cells of 28, x = 60 gives 2.14 and so segment 2. At x = 112 the result is 4, which
    // the range check refuses.
    const int segment = int(event->localPos().x() / (double(width()) / double(m_images.size())));
    if (segment >= 0 && segment < int(m_images.size()))
        setSelectedSegment(segment);
}
