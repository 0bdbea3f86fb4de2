/*
 * Keeps the shape popup, the settings of the chosen type and the preview picture in step with the
 * selected shape. The manager is observed for the keys of observedKeyPaths(); keyChanged swaps the
 * settings on a type change, then draws at once or restarts the single-shot timer that ends in
 * updatePreviewImage. setView finds the widgets and must come before setup, which fills the popup.
 * The manager and the widgets are held weakly, so they are checked again on use.
 */
#include "inspector/VTLInspectorShapeToolViewElementController.h"

#include "content/VTLContentShapeBox.h"
#include "foundation/VTLGeometry.h"
#include "graphics/VTLSVG.h"
#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorLineToolViewElementController.h"
#include "inspector/VTLInspectorManager.h"
#include "model/VTLInspectorKeys.h"
#include "ui/VTLLayerImageView.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {

// One row of the popup. An empty subElement marks a type without settings of its own.
struct ShapeTypeEntry
{
    quint64 tag;
    const char* icon;
    QString subElement;
};

const QList<ShapeTypeEntry>& shapeTypeEntries()
{
    static const QList<ShapeTypeEntry> entries{
        {0, "shape-ellipse", {}},
        {1, "shape-rectangle", {}},
        {2, "shape-polygon", kVTLInspectorViewElementShapePolygonSettings},
        {3, "shape-star", kVTLInspectorViewElementShapeStarSettings},
        {4, "shape-heart", kVTLInspectorViewElementShapeHeartSettings},
    };
    return entries;
}

// The highest pixel ratio among the screens, at least 1, so that a picture drawn once has enough
// pixels for whichever screen the window is on.
double largestScreenScale()
{
    double scale = 1;
    for (const QScreen* screen : QGuiApplication::screens())
        scale = std::max(scale, screen->devicePixelRatio());
    return scale;
}

// The picture at the opacity (clamped to 0...1).
QImage imageAtOpacity(const QImage& image, double opacity)
{
    // A null picture goes back before a painter is opened, as nothing can be painted on an image
    // without a size.
    if (image.isNull())
        return image;
    QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    // The finite test comes first because clamp would let a NaN through; such an opacity draws the
    // picture opaque.
    painter.setOpacity(std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0);
    painter.drawImage(0, 0, image);
    return faded;
}

} // namespace

VTLInspectorShapeToolViewElementController::VTLInspectorShapeToolViewElementController(
    const std::shared_ptr<VTLInspectorManager>& manager, QObject* parent)
    : QObject(parent), m_manager(manager)
{
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(kPreviewUpdateDelayMilliseconds);
    connect(&m_updateTimer, &QTimer::timeout, this, &VTLInspectorShapeToolViewElementController::updatePreviewImage);
    if (!manager)
        return;
    // m_observations owns the registrations; the QPointer covers a callback that comes when this
    // object is already gone.
    QPointer<VTLInspectorShapeToolViewElementController> self(this);
    for (const QString& key : observedKeyPaths())
        m_observations.push_back(std::make_unique<VTLKeyValueObservation>(manager->observe(key, [self, key](const VTLKeyValueChange&) {
            if (self)
                self->keyChanged(key);
        })));
}

// Defined here because the header only forward-declares VTLKeyValueObservation, and unique_ptr
// needs the complete type to delete one.
VTLInspectorShapeToolViewElementController::~VTLInspectorShapeToolViewElementController() = default;

VTLSimpleCAImageView* VTLInspectorShapeToolViewElementController::shapePreviewView() const
{
    return m_preview;
}

QStringList VTLInspectorShapeToolViewElementController::observedKeyPaths()
{
    static const QStringList keys{kVTLInspectorShapeTypeKey,
                                  kVTLInspectorBoxFillTypeKey,
                                  kVTLInspectorBoxFillColorKey,
                                  kVTLInspectorBoxStrokeTypeKey,
                                  kVTLInspectorBoxStrokeColorKey,
                                  kVTLInspectorBoxStrokeWidthKey,
                                  kVTLInspectorMetricsSizeHeightKey,
                                  kVTLInspectorMetricsSizeWidthKey,
                                  kVTLInspectorMetricsOpacityKey,
                                  kVTLInspectorShapeStarNumPeaksKey,
                                  kVTLInspectorShapeStarPeakDepthRatioKey,
                                  kVTLInspectorShapePolygonNumSidesKey,
                                  kVTLInspectorShapeHeartFatnessKey,
                                  kVTLInspectorShapeHeartDentDepthKey};
    return keys;
}

void VTLInspectorShapeToolViewElementController::setShapePreviewView(VTLSimpleCAImageView* preview)
{
    m_preview = preview;
    if (!preview)
        return;
    VTLInspectorSetWhiteBackground(preview);
    preview->setInset(QPointF(kPreviewInset, kPreviewInset));
    // A new preview view shows the selection at once.
    updatePreviewImage();
}

// Looks both controls up by object name; a null view clears both pointers.
void VTLInspectorShapeToolViewElementController::setView(QWidget* view)
{
    m_popup = view ? view->findChild<QComboBox*>(QStringLiteral("shapesPopupButton")) : nullptr;
    m_host = view ? view->findChild<QWidget*>(QStringLiteral("subElementHost")) : nullptr;
}

void VTLInspectorShapeToolViewElementController::setup()
{
    if (m_popup) {
        // Emptied first, so that a second setup() does not double the rows.
        m_popup->clear();
        for (const ShapeTypeEntry& entry : shapeTypeEntries()) {
            m_popup->addItem(VTLContentShapeTypeHumanReadableNameFromType(entry.tag), QVariant::fromValue(entry.tag));
            m_popup->setItemData(m_popup->count() - 1, QString::fromLatin1(entry.icon), VTLInspectorPopUpButton::kIconNameRole);
        }
    }
    showSettingsOfCurrentType();
}

void VTLInspectorShapeToolViewElementController::showSettingsOfCurrentType()
{
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    if (!manager)
        return;
    // The largest quint64 stands for "no type". It equals no entry's tag, so when the key gives no
    // number the list of settings stays empty.
    quint64 type = quint64(-1);
    if (!manager->typesafeNSUIntegerForKey(kVTLInspectorShapeTypeKey, &type))
        type = quint64(-1);
    QStringList shown;
    for (const ShapeTypeEntry& entry : shapeTypeEntries())
        if (entry.tag == type && !entry.subElement.isEmpty())
            shown << entry.subElement;
    VTLInspectorRefreshSubElements(m_host, shown, manager);
}

QStringList VTLInspectorShapeToolViewElementController::shownSubElements() const
{
    return VTLInspectorShownSubElements(m_host);
}

void VTLInspectorShapeToolViewElementController::keyChanged(const QString& key)
{
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    if (!manager)
        return;
    if (key == kVTLInspectorShapeTypeKey)
        showSettingsOfCurrentType();
    // The first picture is drawn without waiting; later ones wait for the burst to end.
    if (m_preview && m_preview->image().isNull()) {
        m_updateTimer.stop();
        updatePreviewImage();
        return;
    }
    schedulePreviewUpdate();
}

void VTLInspectorShapeToolViewElementController::schedulePreviewUpdate()
{
    m_updateTimer.start();  // restarting pushes the update back
}

void VTLInspectorShapeToolViewElementController::updatePreviewImage()
{
    // A direct call also drops a pending redraw, so the same change is not drawn twice.
    m_updateTimer.stop();
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    if (!manager || !m_preview)
        return;
    // Only elements of exactly this class count, which also makes the static cast valid. One shape
    // bound together with other elements therefore still has a preview.
    QList<std::shared_ptr<VTLContentShapeBox>> shapes;
    for (const VTLModelObjectPtr& bound : manager->boundContentElementsForCurrentDocument())
        if (bound && &bound->keyValueClass() == &VTLContentShapeBox::staticClass())
            shapes << std::static_pointer_cast<VTLContentShapeBox>(bound);
    ++m_previewUpdates;
    if (shapes.size() != 1) {
        m_preview->setNextImageUpdateContentsFadeDuration(shapes.isEmpty() ? 0 : kPreviewFadeSeconds);
        m_preview->setImage({});
        return;
    }
    const std::shared_ptr<VTLContentShapeBox>& box = shapes.first();
    double scale = 1;
    const QSizeF frameSize = box->frame().size();
    const double longest = std::max(frameSize.width(), frameSize.height());
    if (frameSize.width() > 0 && frameSize.height() > 0)
        VTLGeometryScaleSizeToContainSizePreservingAspectRatio(&scale, frameSize, m_preview->availableImageSize());
    // A preview not laid out yet, or a box of a huge size, still draws a picture of bounded size.
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1;
    // Limits the longer side before the pixel ratio comes in: a box 4096 long gets at most 1024 /
    // 4096 = 0.25, and with a screen of ratio 2 the SVG is asked for at 0.5.
    if (std::isfinite(longest) && longest > 0)
        scale = std::min(scale, kMaximumPictureSide / longest);
    scale *= largestScreenScale();
    bool ok = false;
    const double opacity = box->value(kVTLInspectorMetricsOpacityKey).toDouble(&ok);
    QImage image = VTLSVGImageFromSVGString(box->SVGStringWithScale(scale));
    // An opacity that does not convert to a number counts as 1.
    image = imageAtOpacity(image, ok ? opacity : 1);
    // Marks the extra pixels as density, so the picture is not shown enlarged. It has to follow
    // imageAtOpacity, which returns a new image with a ratio of 1.
    image.setDevicePixelRatio(largestScreenScale());
    m_preview->setNextImageUpdateContentsFadeDuration(m_preview->image().isNull() ? 0 : kPreviewFadeSeconds);
    m_preview->setImage(image);
}
