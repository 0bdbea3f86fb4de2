/*
 * Draws a sample of the current line style into a label and shows the extra controls that style
 * needs. The controller observes six manager keys; a change of one of them, or a resize of the
 * label, runs updatePreview, which reads all values afresh, picks one of the image builders and
 * then refreshes the sub-elements in the host. The builders share the size limits and the
 * mark-fitting arithmetic. Call setView before setLinePreviewView and setup, because those use the
 * popup and host it finds.
 */
#include "inspector/VTLInspectorLineToolViewElementController.h"

#include "foundation/VTLLog.h"
#include "graphics/VTLColor.h"
#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorElementViews.h"
#include "inspector/VTLInspectorManager.h"
#include "model/VTLInspectorKeys.h"
#include "platform/VTLMultipleValuesMarker.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// One row of the style popup: the tag is the stored style value, and subElements lists the
// controls shown below the popup while that style is chosen.
struct LineStyleEntry
{
    quint64 tag;
    const char* title;
    const char* icon;
    QStringList subElements;
};

// Entries must stay ordered by tag without gaps, because updatePreview uses the style value as an
// index into this list.
const QList<LineStyleEntry>& lineStyleEntries()
{
    static const QList<LineStyleEntry> entries{
        {0, "Solid", "f", {}},
        {1, "Dotted Round", "h", {kVTLInspectorViewElementLineSpacing}},
        {2, "Dotted Square", "j", {kVTLInspectorViewElementLineSpacing}},
        {3, "Dashed", "k", {kVTLInspectorViewElementLineSpacing, kVTLInspectorViewElementLineSize}},
    };
    return entries;
}

// Clamps to the range, but NaN and both infinities become the minimum, so an infinite width ends
// as 0 and not as the maximum. The minimum must not exceed the maximum, as std::clamp requires.
double finiteAtLeast(double value, double minimum, double maximum)
{
    return std::isfinite(value) ? std::clamp(value, minimum, maximum) : minimum;
}

// A transparent image of the line's size, or null for no size.
QImage lineCanvas(double length, double width)
{
    // Rounded up so that a fraction of a pixel still gets a row or column: a width of 2.5 gives an
    // image 3 pixels high.
    const int w = int(std::ceil(finiteAtLeast(length, 0, VTLInspectorLineToolViewElementController::kMaximumImageSide)));
    const int h = int(std::ceil(finiteAtLeast(width, 0, VTLInspectorLineToolViewElementController::kMaximumImageSide)));
    if (w <= 0 || h <= 0)
        return {};
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Only Round changes the painting. Square and Dash both draw rectangles and differ in the mark
// length their callers pass.
enum class Mark { Round, Square, Dash };

// Marks of `markLength` along the line, `spacing` apart, from the left edge to the fitted length.
QImage markedLineImage(double length, double width, const QColor& color, double spacing, double markLength, Mark mark)
{
    width = finiteAtLeast(width, 0, VTLInspectorLineToolViewElementController::kMaximumImageSide);
    // The length is clamped before spacing and mark length, which take it as their upper limit; a
    // negative limit would break the clamp.
    length = finiteAtLeast(length, 0, VTLInspectorLineToolViewElementController::kMaximumImageSide);
    spacing = finiteAtLeast(spacing, 0, length);
    markLength = finiteAtLeast(markLength, 0, length);
    // The loop below advances by mark plus spacing; with both at 0 it would never end.
    if (markLength <= 0 || width <= 0)
        return {};
    // A mark of the dashed kind is the segment; of the dotted kinds the width.
    const double fitted = VTLInspectorLineToolViewElementController::fittedLength(
        length, width, spacing, markLength, VTLInspectorLineToolViewElementController::Dashed);
    QImage image = lineCanvas(fitted, width);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Only circles are smoothed; rectangles keep hard edges.
    painter.setRenderHint(QPainter::Antialiasing, mark == Mark::Round);
    // The small tolerance keeps rounding errors from dropping the last mark. With length 100, mark
    // 4 and spacing 3 the canvas is 95 wide, and the marks start at 0, 7, and so on up to 91,
    // where 91 + 4 just fits.
    for (double x = 0; x + markLength <= image.width() + 1e-9; x += markLength + spacing) {
        const QRectF rect(x, 0, markLength, width);
        if (mark == Mark::Round)
            painter.drawEllipse(rect);
        else
            painter.drawRect(rect);
    }
    return image;
}

} // namespace

void VTLInspectorRefreshSubElements(QWidget* host, const QStringList& identifiers, const std::shared_ptr<VTLInspectorManager>& manager)
{
    // Does nothing when the same elements already show, so a value change doesn't destroy the
    // control being edited. Switching from Dotted Round to Dotted Square keeps the spacing
    // element, too. The comparison relies on each element's object name being its identifier.
    if (!host || VTLInspectorShownSubElements(host) == identifiers)
        return;
    auto* layout = qobject_cast<QVBoxLayout*>(host->layout());
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
    }
    // Taking an item out of the layout leaves its widget alive, so both are deleted, the widget
    // first because it is reached through the item.
    while (QLayoutItem* old = layout->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    for (const QString& identifier : identifiers) {
        if (QWidget* element = VTLInspectorMakeViewElement(identifier, {}, manager))
            layout->addWidget(element);
        else
            VTLLog(QStringLiteral("view element %@ could not be found."), identifier);
    }
}

void VTLInspectorSetWhiteBackground(QWidget* view)
{
    // Without auto fill a child widget doesn't paint its palette's window colour, and the white
    // would not appear.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);
}

// Reads the object names in layout order. A null host, or one without a layout yet, counts as
// showing nothing.
QStringList VTLInspectorShownSubElements(const QWidget* host)
{
    QStringList shown;
    if (const QLayout* layout = host ? host->layout() : nullptr)
        for (int index = 0; index < layout->count(); ++index)
            if (const QWidget* element = layout->itemAt(index)->widget())
                shown << element->objectName();
    return shown;
}

VTLInspectorLineToolViewElementController::VTLInspectorLineToolViewElementController(
    const std::shared_ptr<VTLInspectorManager>& manager, QObject* parent)
    : QObject(parent), m_manager(manager)
{
    observe();
}

VTLInspectorLineToolViewElementController::~VTLInspectorLineToolViewElementController() = default;

// These are exactly the keys updatePreview reads; a value added there must be listed here as well,
// or its changes won't redraw the preview.
QStringList VTLInspectorLineToolViewElementController::observedKeyPaths()
{
    return {kVTLInspectorLineStyleKey,  kVTLInspectorLineColorKey,          kVTLInspectorMetricsOpacityKey,
            kVTLInspectorLineWidthKey,  kVTLInspectorLineSegmentSpacingKey, kVTLInspectorLineSegmentSizeKey};
}

void VTLInspectorLineToolViewElementController::observe()
{
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    if (!manager)
        return;
    // The callback checks this guarded pointer, so a notification that arrives after the
    // controller is gone does nothing.
    QPointer<VTLInspectorLineToolViewElementController> self(this);
    for (const QString& key : observedKeyPaths())
        m_observations.push_back(std::make_unique<VTLKeyValueObservation>(manager->observe(key, [self](const VTLKeyValueChange&) {
            if (self)
                self->updatePreview();
        })));
}

void VTLInspectorLineToolViewElementController::setLinePreviewView(QLabel* preview)
{
    // Stored before the filter is installed, since eventFilter compares against it; resizes of a
    // previously set label are ignored from here on.
    m_preview = preview;
    if (!preview)
        return;
    VTLInspectorSetWhiteBackground(preview);
    preview->setAlignment(Qt::AlignCenter);
    // The line runs over the preview's width: a new width draws it again.
    preview->installEventFilter(this);
    updatePreview();
}

bool VTLInspectorLineToolViewElementController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_preview && event->type() == QEvent::Resize)
        updatePreview();
    // The resize is only observed, not consumed, so the label still handles it.
    return QObject::eventFilter(watched, event);
}

// Looks the popup and the host up by object name; a null view, or one without such children,
// leaves them null, which the other methods accept.
void VTLInspectorLineToolViewElementController::setView(QWidget* view)
{
    m_view = view;
    m_popup = view ? view->findChild<QComboBox*>(QStringLiteral("linesPopupButton")) : nullptr;
    m_host = view ? view->findChild<QWidget*>(QStringLiteral("subElementHost")) : nullptr;
}

void VTLInspectorLineToolViewElementController::setup()
{
    if (m_popup) {
        // The binding shows the value by the item data, so the tags go in as data.
        m_popup->clear();
        for (const LineStyleEntry& entry : lineStyleEntries()) {
            m_popup->addItem(QString::fromLatin1(entry.title), QVariant::fromValue(entry.tag));
            // The icon name goes under its own role, so it doesn't disturb the tag in the item's
            // default data.
            m_popup->setItemData(m_popup->count() - 1, QString::fromLatin1(entry.icon), VTLInspectorPopUpButton::kIconNameRole);
        }
    }
    // An image already drawn from the manager's values is kept, not replaced by the placeholder.
    if (m_preview && !m_image.isNull())
        return;
    // Until a line is bound: a solid black line of width 4.
    showImage(solidLineImage(std::max(0, (m_preview ? m_preview->width() : 0) - kPreviewHorizontalMargin), 4, Qt::black));
    updatePreview();
}

QStringList VTLInspectorLineToolViewElementController::shownSubElements() const
{
    return VTLInspectorShownSubElements(m_host);
}

void VTLInspectorLineToolViewElementController::showImage(const QImage& image)
{
    // Kept even without a label, so that setup can tell whether something has been drawn. A null
    // image clears the label.
    m_image = image;
    if (m_preview)
        m_preview->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

void VTLInspectorLineToolViewElementController::updatePreview()
{
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    if (!manager)
        return;
    // Without a label the length is 0, which makes the builders return null images.
    const double length = std::max(0, (m_preview ? m_preview->width() : 0) - kPreviewHorizontalMargin);
    const double areaHeight = m_preview ? std::max(1, m_preview->height()) : kMaximumImageSide;
    double width = 0, spacing = 0, segment = 0;
    quint64 style = 0;
    const QVariant colorValue = manager->value(kVTLInspectorLineColorKey);
    // Accepts a QColor or a CSS string; another type, such as a multiple-values marker, leaves the
    // colour invalid and the preview blank.
    QColor color;
    if (colorValue.userType() == QMetaType::QColor)
        color = colorValue.value<QColor>();
    else if (colorValue.userType() == QMetaType::QString)
        color = VTLColor::colorFromCSSRepresentation(colorValue.toString()).toQColor();
    // One unreadable number is enough to blank the preview. Returning here leaves the sub-elements
    // as they are.
    if (!manager->typesafeCGFloatForKey(kVTLInspectorLineWidthKey, &width) ||
        !manager->typesafeCGFloatForKey(kVTLInspectorLineSegmentSpacingKey, &spacing) ||
        !manager->typesafeCGFloatForKey(kVTLInspectorLineSegmentSizeKey, &segment) ||
        !manager->typesafeNSUIntegerForKey(kVTLInspectorLineStyleKey, &style) || !color.isValid()) {
        showImage({});
        return;
    }
    // An unknown style keeps the last picture, and the return also protects the table lookup at
    // the end.
    if (style > Dashed)
        return;
    // Tested before clamping, so only an exact 0 is drawn as 4; a negative width is clamped to 0
    // and draws nothing.
    if (width == 0)
        width = 4;
    // The project's numbers are bounded by the preview: a huge width or a negative spacing must
    // neither allocate a huge picture nor divide by zero.
    width = finiteAtLeast(width, 0, areaHeight);
    spacing = finiteAtLeast(spacing, 0, length);
    segment = finiteAtLeast(segment, 0, length);
    // Missing, mixed or non-numeric opacity counts as fully opaque.
    double opacity = 1;
    const QVariant opacityValue = manager->value(kVTLInspectorMetricsOpacityKey);
    if (!VTLIsMultipleValuesMarker(opacityValue) && opacityValue.isValid()) {
        bool ok = false;
        const double value = opacityValue.toDouble(&ok);
        if (ok && std::isfinite(value))
            opacity = std::clamp(value, 0.0, 1.0);
    }
    // Multiplied, not replaced: a colour with alpha 0.5 at opacity 0.5 is drawn with 0.25.
    color.setAlphaF(color.alphaF() * opacity);
    switch (style) {
    case Solid: showImage(solidLineImage(length, width, color)); break;
    case DottedRound: showImage(dottedLineImage(length, width, color, spacing)); break;
    case DottedSquare: showImage(squareDottedLineImage(length, width, color, spacing)); break;
    default: showImage(dashedLineImage(length, width, color, spacing, segment)); break;
    }
    // The dashed style gets spacing and size controls, the dotted ones spacing only, and solid
    // empties the host.
    VTLInspectorRefreshSubElements(m_host, lineStyleEntries().at(int(style)).subElements, manager);
}

// Shortens the line so that it ends with a whole mark instead of a gap or a cut one. The mark is
// the segment for dashes and the width for dots.
double VTLInspectorLineToolViewElementController::fittedLength(double length, double width, double spacing, double segment,
                                                               quint64 style)
{
    const double mark = style == Dashed ? segment : width;
    const double period = mark + spacing;
    // Written as a negated comparison so that a NaN period is caught along with zero and negative
    // ones.
    if (style == Solid || !(period > 0) || !std::isfinite(period))
        return length;
    // n is the number of gaps, with one mark more than gaps. Length 100, segment 10 and spacing 5
    // give n = 6 and 7 * 10 + 6 * 5 = 100. If not even one mark fits, n is negative and the length
    // is returned unchanged.
    const double n = std::floor((length - mark) / period);
    return n + 1 > 0 ? (n + 1) * mark + n * spacing : length;
}

QImage VTLInspectorLineToolViewElementController::solidLineImage(double length, double width, const QColor& color)
{
    QImage image = lineCanvas(length, width);
    if (!image.isNull())
        image.fill(color);
    return image;
}

QImage VTLInspectorLineToolViewElementController::dottedLineImage(double length, double width, const QColor& color, double spacing)
{
    // The width doubles as mark length, which makes the dots circles as long as the width doesn't
    // exceed the line's length.
    return markedLineImage(length, width, color, spacing, width, Mark::Round);
}

QImage VTLInspectorLineToolViewElementController::squareDottedLineImage(double length, double width, const QColor& color,
                                                                        double spacing)
{
    return markedLineImage(length, width, color, spacing, width, Mark::Square);
}

QImage VTLInspectorLineToolViewElementController::dashedLineImage(double length, double width, const QColor& color, double spacing,
                                                                  double segment)
{
    return markedLineImage(length, width, color, spacing, segment, Mark::Dash);
}
