/*
 * Shows one image through a viewport, a rectangle in fractions of the image, and keeps that
 * viewport, the frame and the scale in agreement. Assigning an image computes fresh viewports and
 * a scale unless the caller keeps the box state. Afterwards a new frame changes the scale, or,
 * during mask editing, the viewport, measured from the frame and viewport saved when the edit
 * began. The box also owns a caption as a child, made or adopted after reading and shown or hidden
 * through setValue. Stored numbers are checked for being finite on the way in and out.
 */
#include "content/VTLContentImageBox.h"

#include "content/VTLContentImageCaption.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLResources.h"
#include "platform/VTLKeyValueFormats.h"

#include <cmath>

const QString kVTLContentImageBoxScaleKey = QStringLiteral("scale");
const QString kVTLContentImageBoxMaskEditingEnabledKey = QStringLiteral("maskEditingEnabled");
const QString kVTLContentImageBoxMaskEditingLayerKey = QStringLiteral("maskEditingLayer");
const QString kVTLContentImageDefaultAssetAttribute = QStringLiteral("data-vtl-empty-image");
const QString kVTLContentImageBoxIdentifierSuffix = QStringLiteral("-image");
const QString kVTLContentImageExportedCSSClassName = QStringLiteral("VTLImage");

namespace {

const QString kUnitViewportText = QStringLiteral("{0,0,1,1}");

// The cast is unchecked. It serves the accessors in this class's own key table, which receive
// objects of this class or a subclass.
VTLContentImageBox& imageBox(VTLKeyValueObject& object)
{
    return static_cast<VTLContentImageBox&>(object);
}

const VTLContentImageBox& imageBox(const VTLKeyValueObject& object)
{
    return static_cast<const VTLContentImageBox&>(object);
}

bool isFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The comparisons already fail for NaN, but infinity passes them and needs its own test.
bool hasArea(const QSizeF& size)
{
    return size.width() > 0 && size.height() > 0 && std::isfinite(size.width()) && std::isfinite(size.height());
}

// Viewports are written as rectangle strings; nothing that is not finite reaches the file.
QJsonValue encodeViewport(const VTLKeyValueObject&, const QVariant& value)
{
    // A value that is no rectangle, or not finite, is written as an empty rectangle.
    const QRectF rect = value.userType() == QMetaType::QRectF ? value.toRectF() : QRectF();
    return VTLStringFromRect(isFinite(rect) ? rect : QRectF());
}

// Any text with four numbers reads back ("{0,0,1,1}" included); a damaged value reads as the
// current one, or the whole image.
QVariant decodeViewport(const VTLKeyValueObject&, const QJsonValue& stored, const QVariant& current)
{
    // The infinite x marks a stored value that is no text as unreadable, so both kinds of damage
    // take the fallback below.
    const QRectF rect = stored.isString() ? VTLContentBoxRectFromText(stored.toString()) : QRectF(qInf(), 0, 0, 0);
    if (isFinite(rect))
        return rect;
    return current.userType() == QMetaType::QRectF ? current : QVariant(QRectF(0, 0, 1, 1));
}

// Writes text with two decimals: 0.456 becomes "0.46". A value that is no finite number is written
// as "1.00".
QJsonValue encodeOpacity(const VTLKeyValueObject&, const QVariant& value)
{
    bool ok = false;
    const double opacity = value.toDouble(&ok);
    return QString::asprintf("%.2f", ok && std::isfinite(opacity) ? opacity : 1.0);
}

// Read back as stored (text or number): users take its number.
QVariant decodeOpacity(const VTLKeyValueObject&, const QJsonValue& stored, const QVariant& current)
{
    if (stored.isString())
        return stored.toString();
    if (stored.isDouble())
        return stored.toDouble();
    // Any other JSON type leaves the current value in place.
    return current;
}

// Both viewport keys share this entry, so they have the same default, the whole image, and the
// same checks for damaged values.
VTLKeyInfo viewportKey(const QString& key)
{
    return VTLKey(key, VTLValueType::Rect)
        .stored()
        .defaultValue(VTLContentBoxRectFromText(kUnitViewportText))
        .encodeWith(encodeViewport)
        .decodeWith(decodeViewport);
}

// Rotation of a point by `angle` (radians) about `centre`.
QPointF rotated(const QPointF& point, double angle, const QPointF& centre)
{
    // A quarter turn of (1,0) about (0,0) gives (0,1), apart from rounding. The negative angle
    // about the same centre turns it back.
    const double dx = point.x() - centre.x(), dy = point.y() - centre.y();
    return QPointF(centre.x() + dx * std::cos(angle) - dy * std::sin(angle), centre.y() + dy * std::cos(angle) + dx * std::sin(angle));
}

VTLInspectorViewElementList imageBoxLayout()
{
    const QVariantList rows = VTLContentImageBoxCheckboxRows();
    VTLInspectorViewElementList layout{
        {QStringLiteral("viewElementImagePreview"), {{QStringLiteral("viewElementOptionFoldable"), false}}},
        {QStringLiteral("viewElementMaskEdit"),
         {{QStringLiteral("viewElementOptionInitiallyExpanded"), true},
          {QStringLiteral("viewElementOptionFoldName"), QStringLiteral("Image")},
          {QStringLiteral("viewElementOptionJoinWithElementBelow"), true}}},
        {QStringLiteral("viewElementCheckboxTable"), {{QStringLiteral("viewElementOptionCheckboxTableViewData"), rows}}},
    };
    layout.append(VTLContentImageBoxFillAndStrokeViewElements());
    layout.append({QStringLiteral("viewElementLink"), {}});
    return layout;
}

} // namespace

QVariantMap VTLContentImageBoxCheckboxRow(const QString& label, const QString& binding)
{
    return QVariantMap{{QStringLiteral("columnAttributeName"), label}, {QStringLiteral("columnBinding"), binding}};
}

QVariantList VTLContentImageBoxCheckboxRows()
{
    QVariantMap fullscreenRow = VTLContentImageBoxCheckboxRow(QStringLiteral("Allow Fullscreen"), kVTLInspectorPropertiesFullscreenImageKey);
    // The row depends on the Pinchable value. setValue keeps the same rule in the model by
    // switching fullscreen off along with pinching.
    fullscreenRow.insert(QStringLiteral("rowEnabled"), QStringList{kVTLInspectorPropertiesPinchZoomableKey});
    return {VTLContentImageBoxCheckboxRow(QStringLiteral("Pinchable"), kVTLInspectorPropertiesPinchZoomableKey), fullscreenRow,
            VTLContentImageBoxCheckboxRow(QStringLiteral("Show Captions"), kVTLInspectorContentImageBoxCaptionsVisibleKey)};
}

VTLInspectorViewElementList VTLContentImageBoxFillAndStrokeViewElements()
{
    return {VTLContentBoxFillViewElement(kVTLInspectorBoxBackgroundTypeKey, kVTLInspectorBoxBackgroundColorKey, true),
            VTLContentBoxStrokeViewElement()};
}

// The inspector tables are declared inside the initialiser of the static reference, so they are
// registered once and before a caller gets hold of the class.
const VTLKeyValueClass& VTLContentImageBox::staticClass()
{
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLContentImageBox"),
            &VTLContentBox::staticClass(),
            [] { return std::make_shared<VTLContentImageBox>(); },
            {
                VTLKey(kVTLContentImageBoxScaleKey, VTLValueType::Double).stored().defaultValue(1.0),
                viewportKey(kVTLInspectorPropertiesInlineViewportKey).announced(),
                viewportKey(kVTLInspectorPropertiesFullscreenViewportKey),
                VTLKey(kVTLInspectorPropertiesFullscreenImageKey, VTLValueType::Bool).stored().defaultValue(false),
                VTLKey(kVTLInspectorPropertiesPinchZoomableKey, VTLValueType::Bool).stored().defaultValue(false),
                VTLKey(kVTLInspectorPropertiesFullscreenOpacityKey)
                    .stored()
                    .defaultValue(1.0)
                    .encodeWith(encodeOpacity)
                    .decodeWith(decodeOpacity),
                VTLKey(kVTLInspectorPropertiesFullscreenBackgroundColorKey, VTLValueType::String)
                    .stored()
                    .defaultValue(QStringLiteral("rgba(255,255,255,1.00)")),
                VTLKey(kVTLInspectorContentImageBoxCaptionsVisibleKey, VTLValueType::Bool).stored().announced().defaultValue(false),
                VTLKey(kVTLInspectorMetricsConstrainProportionsActiveKey, VTLValueType::Bool).stored().defaultValue(true),
                VTLKey(kVTLInspectorPropertiesFullscreenOffsetKey, VTLValueType::Point).defaultValue(QPointF(0, 0)),
                VTLKey(kVTLContentImageBoxMaskEditingEnabledKey, VTLValueType::Bool)
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return imageBox(o).maskEditingEnabled(); },
                               [](VTLKeyValueObject& o, const QVariant& v) { imageBox(o).setMaskEditingEnabled(v.toBool()); }),
                VTLKey(kVTLContentImageBoxMaskEditingLayerKey),
            },
            {},
        });
        // The unset first member keeps the superclass's answer on element tags.
        VTLContentElementDeclareClass(c, {std::nullopt, [](VTLContentElementTables& tables) {
            for (const QString& key : {kVTLInspectorMetricsOriginalSizeKey, kVTLInspectorPropertiesPinchZoomableKey,
                                       kVTLInspectorPropertiesFullscreenImageKey, kVTLInspectorPropertiesInlineViewportKey,
                                       kVTLInspectorCanEditImageMaskKey, kVTLInspectorMetricsRotationAngleKey,
                                       kVTLInspectorContentImageBoxCaptionsVisibleKey})
                tables.possibleInspectorBindings.insert(key, true);
            // Image boxes have no inner padding.
            for (const char* key : {"textContentPadding", "textContentLeftPadding", "textContentTopPadding",
                                    "textContentRightPadding", "textContentBottomPadding"})
                tables.possibleInspectorBindings.insert(QLatin1String(key), false);
            for (const QString& key : {kVTLInspectorPropertiesPinchZoomableKey, kVTLInspectorPropertiesFullscreenImageKey,
                                       kVTLInspectorContentImageBoxCaptionsVisibleKey})
                tables.inspectorKeysForUndoTracking.insert(key, true);
            // resetImageAssetSpecificDataForAsset overwrites both viewports on an assignment, so
            // undoing the assignment has to bring the former ones back.
            for (const QString& key : {kVTLInspectorPropertiesInlineViewportKey, kVTLInspectorPropertiesFullscreenViewportKey,
                                       kVTLInspectorPropertiesFullscreenOffsetKey})
                tables.assetAssignmentUndoAffectedKeys.insert(key, true);
            tables.prependTabItem(kVTLInspectorItemTypeImageBox, kVTLInspectorViewControllerItemImageBox, imageBoxLayout());
        }});
        return c;
    }();
    return cls;
}

VTLContentImageBox::VTLContentImageBox(const VTLKeyValueClass& cls) : VTLContentBox(cls) {}

VTLContentImageBox::~VTLContentImageBox() = default;

VTLKeyValueObjectPtr VTLContentImageBox::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr result = VTLContentBox::initWithStorageDictionary(dictionary);
    // If reading produced a different object, this one is not the box in use and gets no caption.
    if (result.get() != this)
        return result;
    // Runs after the superclass has read the children, since a stored caption is found among them.
    adoptOrMakeCaption();
    return result;
}

// One stored caption is adopted; none or several give one new caption at index 0 (when the text
// library has registered its maker; without one, stored children stay as they were read).
void VTLContentImageBox::adoptOrMakeCaption()
{
    QList<std::shared_ptr<VTLContentBox>> captions;
    // A child counts as a caption when it is a box and also answers as an image caption.
    for (const VTLModelObjectPtr& child : children())
        if (auto caption = std::dynamic_pointer_cast<VTLContentBox>(child); caption && VTLContentImageCaptionOf(child))
            captions.append(caption);
    const auto self = std::static_pointer_cast<VTLContentBox>(sharedModelObject());
    if (captions.size() == 1) {
        m_captionBox = captions.first();
    } else {
        // The new caption is made before the old ones are removed, so a missing maker leaves the
        // stored children untouched.
        std::shared_ptr<VTLContentBox> caption = VTLContentMakeImageCaption();
        if (!caption)
            return;
        for (const VTLModelObjectPtr& old : captions)
            removeChild(old);
        insertChild(caption, 0);
        m_captionBox = caption;
        // An empty frame marks a caption that has not been placed yet; applyCaptionVisibility
        // places it when it is first shown.
        m_captionBox->setFrame(value(kVTLInspectorContentImageBoxCaptionsVisibleKey).toBool() ? captionPlacementFrame() : QRectF());
    }
    VTLContentImageCaption* caption = VTLContentImageCaptionOf(m_captionBox);
    // Done for an adopted caption as well as a new one: the link back to this box is set here, and
    // visibility follows the box's stored switch.
    caption->setSecondaryBox(self);
    caption->setVisible(value(kVTLInspectorContentImageBoxCaptionsVisibleKey).toBool());
}

void VTLContentImageBox::modelObjectWillBeDeleted()
{
    // The caption goes with the box: its assets are given up too (while its path still leads
    // through this box), or they would stay counted as used. The restore of the box restores its
    // children, and with them the caption's assets.
    if (auto* caption = dynamic_cast<VTLContentElement*>(m_captionBox.get()))
        caption->releaseAssignedAssetsKeepingList();
    VTLContentBox::modelObjectWillBeDeleted();
}

void VTLContentImageBox::modelObjectHasBeenRestored()
{
    VTLContentBox::modelObjectHasBeenRestored();
    // Needed only if the box lost its reference. Looking at the first child is enough for a
    // caption that adoptOrMakeCaption inserted, as that goes to index 0.
    if (!m_captionBox && !children().isEmpty() && VTLContentImageCaptionOf(children().first()))
        m_captionBox = std::dynamic_pointer_cast<VTLContentBox>(children().first());
}

// Places the caption below the frame, further down when an indicator box is attached there. An
// indicator 20.7 high gives a gap of 20, so the first argument becomes 30 instead of 10. With
// several indicators the last one counts.
QRectF VTLContentImageBox::captionPlacementFrame() const
{
    unsigned gap = 0;
    for (const VTLModelObjectPtr& passive : passiveBoxesArray()) {
        const auto* box = dynamic_cast<const VTLContentBox*>(passive.get());
        if (box && passive->isKindOf(QStringLiteral("VTLContentIndicatorBox"))) {
            const double height = box->relativePositionForPassiveBoxFromMainBoxRect(frame()).height();
            // Checked before the conversion, because turning a negative or non-finite double into
            // unsigned is undefined.
            gap = std::isfinite(height) && height > 0 ? unsigned(height) : 0;
        }
    }
    return VTLGeometryFrameCenterAlignedUnderGivenFrame(10 + gap, 45, frame());
}

// False as well when there is no caption.
bool VTLContentImageBox::shouldDisplaySelectionSecondaryBox() const
{
    const VTLContentImageCaption* caption = VTLContentImageCaptionOf(m_captionBox);
    return caption && caption->visible();
}

// ---- images ----------------------------------------------------------------------------------

VTLModelObjectPtr VTLContentImageBox::imageAsset() const
{
    return anyAssignedAsset();
}

QString VTLContentImageBox::imageAssetIdentifier() const
{
    const VTLModelObjectPtr asset = imageAsset();
    return asset ? asset->identifier() : QString();
}

const VTLContentImageAsset* VTLContentImageBox::imageFacts() const
{
    // The library holds its assets, so the pointer outlives this call.
    return dynamic_cast<const VTLContentImageAsset*>(imageAsset().get());
}

bool VTLContentImageBox::hasValidImageAsset() const
{
    const VTLContentImageAsset* facts = imageFacts();
    // An asset can be assigned while its resources are unavailable, so both are required.
    return facts && facts->areResourcesAvailable();
}

// The identifier is ignored here and in the size and URL lookups that follow: they answer for the
// one image the box shows and its own viewports.
QRectF VTLContentImageBox::viewportForAssetIdentifier(const QString&) const
{
    return viewport();
}

QRectF VTLContentImageBox::fullscreenViewportForAssetIdentifier(const QString&) const
{
    return fullscreenViewport();
}

QSizeF VTLContentImageBox::workingImageSizeForAssetIdentifier(const QString&) const
{
    const VTLContentImageAsset* facts = imageFacts();
    // A zero size stands for no image; hasArea rejects it where the geometry is worked out.
    return facts ? facts->workingImageSize() : QSizeF(0, 0);
}

QSizeF VTLContentImageBox::originalImageSizeForAssetIdentifier(const QString&) const
{
    const VTLContentImageAsset* facts = imageFacts();
    return facts ? facts->originalImageSize() : QSizeF(0, 0);
}

QUrl VTLContentImageBox::workingImageURLForAssetIdentifier(const QString&) const
{
    const VTLContentImageAsset* facts = imageFacts();
    return facts ? facts->workingImageURL() : QUrl();
}

QUrl VTLContentImageBox::originalImageURLForAssetIdentifier(const QString&) const
{
    const VTLContentImageAsset* facts = imageFacts();
    return facts ? facts->originalImageURL() : QUrl();
}

// ---- viewports, scale and fullscreen settings ------------------------------------------------

QRectF VTLContentImageBox::viewport() const
{
    const QVariant v = value(kVTLInspectorPropertiesInlineViewportKey);
    // A value that is no rectangle reads as an empty one, for which computeScaleForViewport finds
    // no scale.
    return v.userType() == QMetaType::QRectF ? v.toRectF() : QRectF();
}

void VTLContentImageBox::setViewport(const QRectF& viewport)
{
    // A viewport that is not finite is dropped and the former one stays.
    if (isFinite(viewport))
        setValue(kVTLInspectorPropertiesInlineViewportKey, viewport);
}

QRectF VTLContentImageBox::fullscreenViewport() const
{
    const QVariant v = value(kVTLInspectorPropertiesFullscreenViewportKey);
    return v.userType() == QMetaType::QRectF ? v.toRectF() : QRectF();
}

void VTLContentImageBox::setFullscreenViewportForCurrentBoxViewport(const QRectF& viewport)
{
    // Mapped from the unit parent viewport, which leaves it as it is.
    const QRectF mapped = VTLGeometryTransformViewportFromParentViewport(viewport, QRectF(0, 0, 1, 1));
    if (isFinite(mapped))
        setValue(kVTLInspectorPropertiesFullscreenViewportKey, mapped);
}

double VTLContentImageBox::scale() const
{
    return value(kVTLContentImageBoxScaleKey).toDouble();
}

bool VTLContentImageBox::hasFullscreen() const
{
    // The switch alone is not enough; a fullscreen viewport must be present too.
    return value(kVTLInspectorPropertiesFullscreenImageKey).toBool() && value(kVTLInspectorPropertiesFullscreenViewportKey).isValid();
}

QString VTLContentImageBox::fullscreenBackgroundColor() const
{
    return value(kVTLInspectorPropertiesFullscreenBackgroundColorKey).toString();
}

double VTLContentImageBox::fullscreenImageOpacity() const
{
    bool ok = false;
    const double opacity = value(kVTLInspectorPropertiesFullscreenOpacityKey).toDouble(&ok);
    return ok && std::isfinite(opacity) ? opacity : 1.0;
}

QPointF VTLContentImageBox::fullscreenOffset() const
{
    return value(kVTLInspectorPropertiesFullscreenOffsetKey).toPointF();
}

double VTLContentImageBox::computeScaleForViewport(const QRectF& viewport) const
{
    const QSizeF original = originalImageSize();
    const QRectF f = frame();
    // A zero side anywhere would divide by zero or give a zero scale: no scale can be given.
    if (!hasArea(viewport.size()) || !hasArea(original) || !hasArea(f.size()))
        return -1;
    const double s = viewport.width() > viewport.height() ? f.width() / (original.width() * viewport.width())
                                                          : f.height() / (original.height() * viewport.height());
    return std::isfinite(s) && s > 0 ? s : -1;
}

// Works out what the box would show for this asset without changing anything. Each result pointer
// may be null and is then skipped. The asset is passed in, so it need not be the one assigned.
void VTLContentImageBox::getDefaultViewportForCurrentBoxState(QRectF* inlineViewport, QRectF* fullscreen, double* scale,
                                                              const VTLModelObjectPtr& asset) const
{
    const auto* facts = dynamic_cast<const VTLContentImageAsset*>(asset.get());
    const QSizeF working = facts ? facts->workingImageSize() : QSizeF(0, 0);
    const QSizeF original = facts ? facts->originalImageSize() : QSizeF(0, 0);
    const QSizeF box = frame().size();
    const QSizeF page = sizeOfContentElementContainer();
    // Without a usable image or frame size the current viewport stands in, so a caller does not
    // receive an empty result for want of a size.
    const QRectF cover = hasArea(working) && hasArea(box) ? VTLGeometryStandardizedViewportForImageToFillBox(working, box) : viewport();
    if (inlineViewport)
        *inlineViewport = isFinite(cover) ? cover : viewport();
    if (fullscreen) {
        // The fullscreen viewport is fitted to the container's size with the original image,
        // whereas the inline one uses the box and the working image.
        const QRectF r = hasArea(original) && hasArea(page) ? VTLGeometryStandardizedViewportForImageToFillBox(original, page)
                                                            : fullscreenViewport();
        *fullscreen = isFinite(r) ? r : fullscreenViewport();
    }
    if (scale) {
        double s = -1;
        // The same rule as in computeScaleForViewport, applied to the new viewport. A box 200
        // wide, an original 1000 wide and a cover of 1 by 0.5 give 200 / (1000 * 1) = 0.2.
        if (hasArea(working) && hasArea(original) && hasArea(cover.size()))
            s = cover.width() > cover.height() ? box.width() / (original.width() * cover.width())
                                               : box.height() / (original.height() * cover.height());
        *scale = std::isfinite(s) && s > 0 ? s : -1;
    }
}

// Called by assignAsset when the box state is not kept; it replaces any viewport chosen for the
// former image.
void VTLContentImageBox::resetImageAssetSpecificDataForAsset(const VTLModelObjectPtr& asset)
{
    QRectF inlineViewport, fullscreen;
    double s = -1;
    getDefaultViewportForCurrentBoxState(&inlineViewport, &fullscreen, &s, asset);
    setValue(kVTLInspectorPropertiesInlineViewportKey, inlineViewport);
    setValue(kVTLInspectorPropertiesFullscreenViewportKey, fullscreen);
    // With -1 no scale could be found, and the former one stays.
    if (s >= 0)
        setValue(kVTLContentImageBoxScaleKey, s);
}

// ---- background geometry ---------------------------------------------------------------------

QSizeF VTLContentImageBox::backgroundSizeForCurrentViewportAndFrameForAssetIdentifier(const QString& identifier) const
{
    const QRectF v = viewportForAssetIdentifier(identifier);
    // A viewport without area would make the size calculation meaningless, so it gives a zero
    // size.
    const QSizeF size = hasArea(v.size())
                          ? VTLGeometryBackgroundSizeForImageInFrameWithViewport(workingImageSizeForAssetIdentifier(identifier), frame(), v)
                          : QSizeF(0, 0);
    // A viewport of a damaged file can be as small as a double gets.
    return std::isfinite(size.width()) && std::isfinite(size.height()) ? size : QSizeF(0, 0);
}

QPointF VTLContentImageBox::backgroundOriginForCurrentViewportAndFrameForAssetIdentifier(const QString& identifier) const
{
    // Takes the same precautions as the size above, so origin and size can be combined into one
    // rectangle.
    const QRectF v = viewportForAssetIdentifier(identifier);
    const QPointF origin = hasArea(v.size()) ? VTLGeometryBackgroundOriginForImageInFrameWithViewport(
                                                   workingImageSizeForAssetIdentifier(identifier), frame(), v)
                                             : QPointF(0, 0);
    return std::isfinite(origin.x()) && std::isfinite(origin.y()) ? origin : QPointF(0, 0);
}

QRectF VTLContentImageBox::backgroundVisibleRectInViewportForAssetIdentifier(const QString& identifier) const
{
    const QRectF image(backgroundOriginForCurrentViewportAndFrameForAssetIdentifier(identifier),
                       backgroundSizeForCurrentViewportAndFrameForAssetIdentifier(identifier));
    // The result is in box coordinates with the origin at the frame's top left. In a frame of 200
    // by 100, an image of 300 by 100 at (20,0) is visible in (20,0) with size 180 by 100.
    return QRectF(QPointF(0, 0), frame().size()).intersected(image);
}

QSizeF VTLContentImageBox::backgroundSizeScaleForCurrentViewportAndFrameForAssetIdentifier(const QString& identifier) const
{
    // A frame without area gives a zero scale and never reaches the geometry function.
    if (!hasArea(frame().size()))
        return QSizeF(0, 0);
    return VTLGeometryBackgroundSizeScaleForImageInFrameWithViewport(workingImageSizeForAssetIdentifier(identifier), frame(),
                                                                     viewportForAssetIdentifier(identifier));
}

// ---- mask editing ----------------------------------------------------------------------------

void VTLContentImageBox::setMaskEditingEnabled(bool enabled)
{
    // A repeated call does nothing, so enabling twice cannot replace the frame and viewport saved
    // at the start of the edit.
    if (enabled == m_maskEditingEnabled)
        return;
    if (enabled) {
        // Saved before the flag is set, because setFrame needs both as soon as mask editing is on.
        updateMaskEditingInternals();
    } else {
        // The crop may have changed the frame's proportions, so the aspect ratio is renewed before
        // the web view is told of the change.
        updateAspectRatio();
        notifyElementDidChangeSignificantlyInWebView(nullptr);
    }
    // Set last, so the calls above still run in the former mode.
    m_maskEditingEnabled = enabled;
}

// These two stay fixed throughout the edit. computeViewport measures from them each time, so
// rounding does not add up over many small frame changes.
void VTLContentImageBox::updateMaskEditingInternals()
{
    m_maskEditingInitialFrame = frame();
    m_maskEditingInitialViewport = viewport();
}

// The current frame measured in the unrotated coordinates of the frame at the start of the edit.
QRectF VTLContentImageBox::computeReferenceFrameForMaskEditing() const
{
    const QRectF f = frame();
    const double angle = vtlRectFrame().angle;
    // Turning the corner about the current centre gives where it appears on the page. Turning it
    // back about the initial centre expresses that point in the initial frame's unrotated
    // coordinates. Both turns are needed because resizing a rotated box moves its centre; at angle
    // 0 the result is the current frame.
    const QPointF p = rotated(f.topLeft(), angle, f.center());
    return QRectF(rotated(p, -angle, m_maskEditingInitialFrame.center()), f.size());
}

// Carries the frame's movement and growth over to the viewport, at the initial ratio of viewport
// to frame. From frame (0,0,200,100) and viewport (0,0,1,1), a frame of (50,0,100,100) gives x =
// 50 * 0.005 = 0.25 and width = 1 - 100 * 0.005 = 0.5, so the viewport is (0.25,0,0.5,1).
QRectF VTLContentImageBox::computeViewport() const
{
    const QRectF& initial = m_maskEditingInitialFrame;
    const QRectF& v0 = m_maskEditingInitialViewport;
    // Without an initial area there is no ratio to divide by, so the initial viewport is kept.
    if (!hasArea(initial.size()))
        return v0;
    const QRectF r = computeReferenceFrameForMaskEditing();
    const double kx = v0.width() / initial.width(), ky = v0.height() / initial.height();
    const QRectF v(v0.x() + (r.x() - initial.x()) * kx, v0.y() + (r.y() - initial.y()) * ky,
                   v0.width() + (r.width() - initial.width()) * kx, v0.height() + (r.height() - initial.height()) * ky);
    return isFinite(v) ? v : v0;
}

void VTLContentImageBox::setFrame(const QRectF& rect)
{
    // The superclass goes first, since both ways below read the new frame back through frame().
    VTLContentBox::setFrame(rect);
    if (m_maskEditingEnabled) {
        // The image stays where it is on the page; the frame moves over it.
        setViewport(computeViewport());
        return;
    }
    // Outside mask editing the viewport stays and the scale follows the frame. A result of -1
    // leaves the scale alone, and an equal one causes no change.
    const double s = computeScaleForViewport(viewport());
    if (s >= 0 && s != scale())
        setValue(kVTLContentImageBoxScaleKey, s);
}

// ---- assets ----------------------------------------------------------------------------------

void VTLContentImageBox::assignAsset(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options)
{
    // Assigning the same image again is ignored, so it does not reset the viewport the user chose.
    if (!asset || hasAsset(asset))
        return;
    VTLContentBox::assignAsset(asset, index, options);
    // The superclass may not have taken the asset; the box's image data is then left untouched.
    if (!hasAsset(asset))
        return;
    const QVariantMap merged = [&] {
        QVariantMap all = defaultAssignAssetOptions();
        // The caller's options override the defaults, so the keep-state option is seen whichever
        // of the two sets it.
        for (auto it = options.begin(); it != options.end(); ++it)
            all.insert(it.key(), it.value());
        return all;
    }();
    // A paste from another document passes this option as true for imported images, and so the
    // copied crop survives.
    if (!merged.value(kVTLContentElementAssignAssetOptionKeepBoxState).toBool())
        resetImageAssetSpecificDataForAsset(asset);
    const auto* content = dynamic_cast<const VTLContentAsset*>(asset.get());
    // A default asset leaves the proportions free; any other image locks them.
    setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, content && content->isDefaultAsset() ? 0 : 1);
    updateCanEditMaskState();
}

void VTLContentImageBox::unassignAsset(const VTLModelObjectPtr& asset, bool notify)
{
    // The superclass removes the asset first, because the mask state is derived from what is still
    // assigned.
    VTLContentBox::unassignAsset(asset, notify);
    updateCanEditMaskState();
}

void VTLContentImageBox::contentElementDidMoveToContainerProvider(const VTLModelObjectPtr& provider)
{
    VTLContentBox::contentElementDidMoveToContainerProvider(provider);
    const auto* tree = dynamic_cast<const VTLTreeModelObject*>(provider.get());
    // A null provider, as sent on removal, fails the cast, and a provider outside a tree has no
    // parent. In both cases the mask state stays as it is.
    if (tree && tree->parentObject())
        updateCanEditMaskState();
}

// Not an undoable change: the flag follows the asset.
void VTLContentImageBox::updateCanEditMaskState()
{
    // The value is the box's identifier rather than a flag, or an invalid value when no image with
    // available resources is assigned.
    setPropertyValue(hasValidImageAsset() ? QVariant(identifier()) : QVariant(), kVTLInspectorCanEditImageMaskKey);
}

// ---- values ----------------------------------------------------------------------------------

void VTLContentImageBox::setValue(const QString& key, const QVariant& value)
{
    // Fullscreen depends on pinching, so it is switched off first. By the time the change of the
    // pinch key is announced, the two already agree.
    if (key == kVTLInspectorPropertiesPinchZoomableKey && !value.toBool()
        && this->value(kVTLInspectorPropertiesFullscreenImageKey).toBool())
        VTLContentBox::setValue(kVTLInspectorPropertiesFullscreenImageKey, false);
    VTLContentBox::setValue(key, value);
    // The caption follows in the model too, so a project changed while no editor shows the page
    // stores a caption that matches the switch.
    if (key == kVTLInspectorContentImageBoxCaptionsVisibleKey)
        applyCaptionVisibility(this->value(key).toBool());
}

// Called by setValue after the switch is stored. It does nothing when the box has no caption, as
// when no caption maker was registered.
void VTLContentImageBox::applyCaptionVisibility(bool visible)
{
    VTLContentImageCaption* caption = VTLContentImageCaptionOf(m_captionBox);
    if (!caption)
        return;
    // A caption that has been placed keeps its frame.
    if (visible && m_captionBox->frame() == QRectF())
        m_captionBox->setValue(kVTLInspectorMetricsFrameKey, captionPlacementFrame());
    // An unchanged state is not set again.
    if (caption->visible() != visible)
        caption->setVisible(visible);
}
