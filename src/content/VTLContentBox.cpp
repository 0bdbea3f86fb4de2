/*
 * Holds the values of a page box and the key table through which they are read, written, stored
 * and tracked for undo. A write by key arrives at setValue, which refuses or bounds unusable
 * numbers and turns offset, size and vtlRectFrame writes into changes of the frame key. The frame
 * key's accessor ends in setFrame, the one place here that assigns m_frame, so that field is a
 * whole-point rectangle or the zero rectangle. Internal writes call VTLContentElement::setValue by
 * name and so skip the checks and ratio upkeep of this class's setValue. The kept width-to-height
 * ratio links the methods: updateAspectRatio writes it and setValueRoutedToFrame applies it.
 */
#include "content/VTLContentBox.h"

#include "foundation/VTLGeometry.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLValueTransformer.h"
#include "model/VTLChangeStream.h"
#include "platform/VTLKeyValueFormats.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <optional>

const QString kVTLContentBoxVtlFrameRectKey = QStringLiteral("vtlRectFrame");
const QString kVTLContentBoxExportedCSSClassName = QStringLiteral("VTLBox");
const QString kVTLContentBoxExternalLinkCSSClassName = QStringLiteral("extLink");
const QString kVTLContentBoxExternalLinkAttributeName = QStringLiteral("data-href");
const QString kVTLContentBoxFontErrorCSSClassName = QStringLiteral("fontError");

namespace {

// The four single-side paddings are declared below as announced keys without storage or accessors;
// only the combined padding key is written to the stored form, as a CSS box.
const QString kTextContentLeftPaddingKey = QStringLiteral("textContentLeftPadding");
const QString kTextContentTopPaddingKey = QStringLiteral("textContentTopPadding");
const QString kTextContentRightPaddingKey = QStringLiteral("textContentRightPadding");
const QString kTextContentBottomPaddingKey = QStringLiteral("textContentBottomPadding");

// The cast is unchecked: it holds only for a VTLContentBox or a subclass, which is what the
// accessors in this class's key table work on.
VTLContentBox& box(VTLKeyValueObject& object)
{
    return static_cast<VTLContentBox&>(object);
}

const VTLContentBox& box(const VTLKeyValueObject& object)
{
    return static_cast<const VTLContentBox&>(object);
}

// The type must match exactly. A colour given as text is not converted here; it becomes the
// invalid QColor, which variantFromColor then reads back as an empty variant, meaning no colour.
QColor colorFromVariant(const QVariant& value)
{
    return value.userType() == QMetaType::QColor ? value.value<QColor>() : QColor();
}

QVariant variantFromColor(const QColor& color)
{
    return color.isValid() ? QVariant(color) : QVariant();
}

QVariant cssBoxVariant(const VTLCSSBox& box)
{
    return QVariant::fromValue(box);
}

// Takes the box itself or its text form, so a writer may pass either; a variant of another type
// becomes the zero box instead of leaving the old border in place.
VTLCSSBox cssBoxFromVariant(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<VTLCSSBox>())
        return value.value<VTLCSSBox>();
    return value.userType() == QMetaType::QString ? VTLCSSBoxFromString(value.toString()) : VTLCSSBoxZero;
}

// The CSS box keys go through the registered transformer; without one the superclass decides.
QJsonValue encodeCSSBox(const VTLKeyValueObject&, const QVariant& value)
{
    // Undefined, not null or an empty string, marks that no text could be made, either because the
    // transformer is not registered or because it did not answer with a string.
    const auto transformer = VTLValueTransformer::valueTransformerForName(kVTLCSSBoxStringTransformerName);
    const QVariant text = transformer ? transformer->transformedValue(value) : QVariant();
    return text.userType() == QMetaType::QString ? QJsonValue(text.toString()) : QJsonValue(QJsonValue::Undefined);
}

QVariant decodeCSSBox(const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&)
{
    const auto transformer = VTLValueTransformer::valueTransformerForName(kVTLCSSBoxStringTransformerName);
    if (!transformer || !stored.isString())
        return {};
    // The result type is checked again after the transformer ran, so a text it cannot turn into a
    // VTLCSSBox yields an empty variant and not a value of some other type.
    const QVariant box = transformer->reverseTransformedValue(stored.toString());
    return box.userType() == qMetaTypeId<VTLCSSBox>() ? box : QVariant();
}

QJsonValue encodeFrame(const VTLKeyValueObject&, const QVariant& value)
{
    return VTLStringFromRect(value.userType() == QMetaType::QRectF ? value.toRectF() : QRectF());
}

// The two failures differ: stored JSON that is no string gives an empty variant, while a string
// without exactly four numbers gives a valid variant that holds the zero rectangle.
QVariant decodeFrame(const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&)
{
    return stored.isString() ? QVariant(VTLContentBoxRectFromText(stored.toString())) : QVariant();
}

// Keys whose writes become a frame change (computed once).
const QStringList& frameAffectingKeys()
{
    // The list serves twice: as the dependencies of the frame key and as the test in setValue that
    // diverts a write. A key added here must also be handled in setValueRoutedToFrame, or its
    // writes change nothing.
    static const QStringList keys{kVTLInspectorMetricsOffsetXKey, kVTLInspectorMetricsOffsetYKey,
                                  kVTLInspectorMetricsSizeWidthKey, kVTLInspectorMetricsSizeHeightKey,
                                  kVTLContentBoxVtlFrameRectKey};
    return keys;
}

// Declares a key with no field behind it: reading picks one number out of the current frame, and
// writing goes through the virtual setValue, which must keep catching these keys and turning them
// into a frame write.
VTLKeyInfo metricsKey(const QString& key, double (*read)(const QRectF&))
{
    return VTLKey(key, VTLValueType::Double)
        .accessors([read](const VTLKeyValueObject& o) -> QVariant { return read(box(o).frame()); },
                   [key](VTLKeyValueObject& o, const QVariant& v) { box(o).setValue(key, v); })
        .affectedBy({kVTLInspectorMetricsFrameKey});
}

// The member pointer lets one pair of accessors serve each colour field. An invalid colour in the
// field reads as an empty variant, so "no colour" survives a read and a write back.
VTLKeyInfo colorKey(const QString& key, QColor VTLContentBox::*member, const QColor& defaultColor)
{
    return VTLKey(key, VTLValueType::Color)
        .stored()
        .announced()
        .defaultValue(defaultColor)
        .accessors([member](const VTLKeyValueObject& o) -> QVariant { return variantFromColor(box(o).*member); },
                   [member](VTLKeyValueObject& o, const QVariant& v) { box(o).*member = colorFromVariant(v); });
}

} // namespace

// For x = 10.6 and width = 20.2 the origin becomes 10 and the width ceil(0.6 + 20.2) = 21, so the
// far edge 30.8 lands on 31. With x = -0.5 and width = 1 the origin is -1 and the width 2. An
// integral rectangle comes back unchanged, so applying this twice is harmless.
QRectF VTLContentBoxIntegralFrame(const QRectF& rect)
{
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width())
        || !std::isfinite(rect.height()) || !(rect.width() > 0) || !(rect.height() > 0))
        return QRectF();
    const double left = std::floor(rect.left()), top = std::floor(rect.top());
    // The far edges are rounded up from the origin's fraction (exact) plus the size: taken as
    // origin + size, an origin beyond 2^53 would swallow the size and leave no area.
    const double width = std::ceil((rect.x() - left) + rect.width());
    const double height = std::ceil((rect.y() - top) + rect.height());
    return QRectF(left, top, width, height);
}

bool VTLContentBoxFrameIsStorable(const QRectF& rect)
{
    // A far origin is kept as it is (it reads back exactly); sizes are bounded and no edge may
    // overflow.
    for (const double number : {rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()})
        if (!std::isfinite(number))
            return false;
    // The bound applies to the magnitude, so a negative size within it passes this test;
    // VTLContentBoxIntegralFrame later turns such a frame into the zero rectangle.
    for (const double size : {rect.width(), rect.height()})
        if (!std::isfinite(size) || std::fabs(size) > kVTLContentBoxLargestFrameCoordinate)
            return false;
    return true;
}

// Only the numbers count; braces, commas and spaces between them are skipped. The loop stops after
// a fifth number, which is enough to know that the text is not a rectangle, however long it is.
QRectF VTLContentBoxRectFromText(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    QList<double> values;
    for (auto it = number.globalMatch(text); it.hasNext() && values.size() <= 4;)
        values.append(it.next().captured().toDouble());
    if (values.size() != 4)
        return QRectF();
    return QRectF(values[0], values[1], values[2], values[3]);
}

const VTLKeyValueClass& VTLContentBox::staticClass()
{
    // The inner static builds the key table and VTLContentElementDeclareClass then adds the
    // inspector tables, both before the reference is published, so each happens once. Nothing run
    // in this block may call VTLContentBox::staticClass(), since re-entering the initialiser of a
    // static is undefined; the factory lambda does so through the constructor's default argument
    // and must only run later.
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        using B = VTLContentBox;
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLContentBox"),
            &VTLContentElement::staticClass(),
            [] { return std::make_shared<VTLContentBox>(); },
            {
                VTLKey(kVTLInspectorMetricsFrameKey, VTLValueType::Rect)
                    .stored()
                    .announced()
                    .defaultValue(QRectF(10, 10, 200, 200))
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return box(o).frame(); },
                               [](VTLKeyValueObject& o, const QVariant& v) { box(o).setFrame(v.toRectF()); })
                    .encodeWith(encodeFrame)
                    .decodeWith(decodeFrame)
                    .affectedBy(frameAffectingKeys()),
                VTLKey(kVTLInspectorMetricsRotationAngleKey, VTLValueType::Double)
                    .stored()
                    .announced()
                    .defaultValue(0.0)
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return box(o).angle(); },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   const double angle = v.toDouble();
                                   // Infinity and NaN are stored as no rotation, which keeps them
                                   // out of the radian conversion in vtlRectFrame and out of the
                                   // comparison in setVtlRectFrame.
                                   box(o).m_angle = std::isfinite(angle) ? angle : 0.0;
                               })
                    .affectedBy({kVTLContentBoxVtlFrameRectKey}),
                VTLKey(kVTLContentBoxVtlFrameRectKey)
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return VTLRectValue(box(o).vtlRectFrame()); },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   // A variant of another type is ignored, so the box keeps its
                                   // frame and angle.
                                   if (v.userType() == qMetaTypeId<VTLRect>())
                                       box(o).setVtlRectFrame(VTLRectFromValue(v));
                               })
                    .affectedBy({kVTLInspectorMetricsFrameKey, kVTLInspectorMetricsRotationAngleKey}),
                VTLKey(kVTLInspectorMetricsZIndexPropertyKey, VTLValueType::Int)
                    .stored()
                    .announced()
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return box(o).zIndex(); },
                               [](VTLKeyValueObject& o, const QVariant& v) { box(o).m_zIndex = v.toLongLong(); }),
                VTLKey(kVTLInspectorBoxBackgroundTypeKey, VTLValueType::UInt)
                    .stored()
                    .announced()
                    .defaultValue(quint64(0))
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return box(o).boxBackgroundType(); },
                               [](VTLKeyValueObject& o, const QVariant& v) { box(o).m_boxBackgroundType = v.toULongLong(); }),
                colorKey(kVTLInspectorBoxBackgroundColorKey, &B::m_backgroundColor, QColor(255, 255, 255)),
                colorKey(kVTLInspectorBoxBackgroundColor1Key, &B::m_boxBackgroundColor1, QColor(255, 255, 255)),
                colorKey(kVTLInspectorBoxBackgroundColor2Key, &B::m_boxBackgroundColor2, QColor(0, 0, 0)),
                VTLKey(kVTLInspectorBoxStrokeTypeKey, VTLValueType::UInt)
                    .stored()
                    .announced()
                    .defaultValue(quint64(0))
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return box(o).boxStrokeType(); },
                               [](VTLKeyValueObject& o, const QVariant& v) { box(o).m_boxStrokeType = v.toULongLong(); }),
                colorKey(kVTLInspectorBoxStrokeColorKey, &B::m_boxStrokeColor, QColor(0, 0, 0)),
                VTLKey(kVTLInspectorBoxStrokeWidthKey, VTLValueType::Double)
                    .stored()
                    .announced()
                    .defaultValue(2.0)
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return box(o).boxStrokeWidth(); },
                               [](VTLKeyValueObject& o, const QVariant& v) { box(o).m_boxStrokeWidth = v.toDouble(); }),
                colorKey(kVTLInspectorBoxContentBorderColorKey, &B::m_borderColor, QColor(0, 0, 0)),
                VTLKey(kVTLInspectorBoxContentBorderWidthKey)
                    .stored()
                    .announced()
                    .defaultValue(cssBoxVariant(VTLCSSBoxZero))
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return cssBoxVariant(box(o).boxContentBorder()); },
                               [](VTLKeyValueObject& o, const QVariant& v) { box(o).m_contentBorder = cssBoxFromVariant(v); })
                    .encodeWith(encodeCSSBox)
                    .decodeWith(decodeCSSBox),
                VTLKey(kVTLInspectorTextContentPaddingKey).stored().announced().defaultValue(cssBoxVariant(VTLCSSBoxZero))
                    .encodeWith(encodeCSSBox)
                    .decodeWith(decodeCSSBox),
                VTLKey(kVTLInspectorMetricsOpacityKey, VTLValueType::Double).stored().announced().defaultValue(1.0),
                VTLKey(kVTLInspectorMetricsHiddenKey, VTLValueType::Bool)
                    .announced()
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return box(o).isHidden(); },
                               [](VTLKeyValueObject& o, const QVariant& v) { box(o).m_hidden = v.toBool(); }),
                VTLKey(kVTLInspectorMetricsConstrainProportionsActiveKey, VTLValueType::Bool).stored().defaultValue(false),
                VTLKey(kVTLInspectorMetricsProportionsXYKey, VTLValueType::Double).stored().defaultValue(1.0),
                VTLKey(kVTLInspectorMetricsOriginalSizeWidthKey, VTLValueType::Double),
                VTLKey(kVTLInspectorMetricsOriginalSizeHeightKey, VTLValueType::Double),
                metricsKey(kVTLInspectorMetricsOffsetXKey, [](const QRectF& r) { return r.x(); }),
                metricsKey(kVTLInspectorMetricsOffsetYKey, [](const QRectF& r) { return r.y(); }),
                metricsKey(kVTLInspectorMetricsSizeWidthKey, [](const QRectF& r) { return r.width(); }),
                metricsKey(kVTLInspectorMetricsSizeHeightKey, [](const QRectF& r) { return r.height(); }),
                VTLKey(kTextContentLeftPaddingKey, VTLValueType::Double).announced(),
                VTLKey(kTextContentTopPaddingKey, VTLValueType::Double).announced(),
                VTLKey(kTextContentRightPaddingKey, VTLValueType::Double).announced(),
                VTLKey(kTextContentBottomPaddingKey, VTLValueType::Double).announced(),
                VTLKey(kVTLInspectorLinkEditableKey, VTLValueType::Bool).stored().defaultValue(true),
                VTLKey(kVTLInspectorLinkActiveKey, VTLValueType::Bool).stored().announced().defaultValue(false),
                VTLKey(kVTLInspectorLinkURLKey, VTLValueType::String).stored().announced().defaultValue(QString(QLatin1String(""))),
            },
            {},
        });
        VTLContentElementDeclareClass(c, {std::nullopt, [](VTLContentElementTables& tables) {
            const QStringList undoKeys{
                kVTLInspectorBoxBackgroundTypeKey, kVTLInspectorBoxBackgroundColorKey, kVTLInspectorBoxBackgroundColor1Key,
                kVTLInspectorBoxBackgroundColor2Key, kVTLInspectorBoxStrokeTypeKey, kVTLInspectorBoxStrokeColorKey,
                kVTLInspectorBoxStrokeWidthKey, kVTLInspectorMetricsOpacityKey, kVTLInspectorMetricsHiddenKey,
                kVTLInspectorMetricsConstrainProportionsActiveKey, kVTLInspectorMetricsOffsetXKey, kVTLInspectorMetricsOffsetYKey,
                kVTLInspectorMetricsSizeHeightKey, kVTLInspectorMetricsSizeWidthKey, kVTLInspectorMetricsRotationAngleKey,
                kTextContentLeftPaddingKey, kTextContentTopPaddingKey, kTextContentRightPaddingKey,
                kTextContentBottomPaddingKey, kVTLInspectorLinkActiveKey, kVTLInspectorLinkURLKey};
            for (const QString& key : undoKeys) {
                // The loop fills two tables from one list. An offset key is tracked for undo and
                // bound with true, the rotation key is tracked and bound with false, and the
                // hidden key is tracked but gets no binding.
                tables.inspectorKeysForUndoTracking.insert(key, true);
                // A rotation alone is not a significant page change.
                if (key != kVTLInspectorMetricsHiddenKey)
                    tables.possibleInspectorBindings.insert(key, key != kVTLInspectorMetricsRotationAngleKey);
            }
            // Inserted outside the loop because this key is a possible binding without being
            // tracked for undo.
            tables.possibleInspectorBindings.insert(kVTLInspectorLinkEditableKey, true);
            tables.tabItems = {kVTLInspectorItemTypeArrange};
            tables.tabItemNames.insert(kVTLInspectorItemTypeArrange,
                                       VTLLocalizedString(kVTLInspectorViewControllerItemArrange, QStringLiteral("InspectorLocalizable")));
            tables.tabItemViewElements.insert(kVTLInspectorItemTypeArrange,
                                              {{kVTLInspectorViewElementArrange, {{QStringLiteral("viewElementOptionFoldable"), false}}}});
        }});
        return c;
    }();
    return cls;
}

VTLContentBox::VTLContentBox(const VTLKeyValueClass& cls) : VTLContentElement(cls) {}

VTLContentBox::~VTLContentBox() = default;

VTLKeyValueObjectPtr VTLContentBox::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr result = VTLContentElement::initWithStorageDictionary(dictionary);
    // The superclass may answer with another object or with null; the caller then gets that
    // result, and the steps below, which change this object, must not run.
    if (result.get() != this)
        return result;
    // Not stored: every load starts visible, with the default original size.
    m_hidden = false;
    // These two keys are not declared as stored. 300 is filled in only where no valid value
    // exists, so a size that is already present stays.
    for (const QString& key : {kVTLInspectorMetricsOriginalSizeWidthKey, kVTLInspectorMetricsOriginalSizeHeightKey})
        if (!value(key).isValid())
            setValueWithoutReports(key, 300.0);
    return result;
}

QString VTLContentBox::description() const
{
    // Both texts go into one arg call, which replaces the markers in a single pass; a "%2" inside
    // the class name would not be expanded again.
    return QStringLiteral("<%1:{identifier = %2}>").arg(className(), identifier());
}

// Both a direct call and a write of the frame key end here, so the checks are repeated for callers
// that did not pass through setValue. A frame that cannot be stored is dropped without a signal;
// one with no area is accepted and becomes the zero rectangle.
void VTLContentBox::setFrame(const QRectF& frame)
{
    if (!VTLContentBoxFrameIsStorable(frame))
        return;  // the box keeps its frame
    m_frame = VTLContentBoxIntegralFrame(frame);
    noteStoredFormChange();  // stored as "frame", also when set directly
}

// Opacity has no member field; it lives in the key-value store, and a box without a value counts
// as fully opaque.
double VTLContentBox::opacity() const
{
    const QVariant v = value(kVTLInspectorMetricsOpacityKey);
    return v.isValid() ? v.toDouble() : 1.0;
}

bool VTLContentBox::isHidden() const
{
    return m_hidden;
}

bool VTLContentBox::linkActive() const
{
    return value(kVTLInspectorLinkActiveKey).toBool();
}

QString VTLContentBox::linkURL() const
{
    // A value that is not a string reads as a null QString, so callers need no type check of their
    // own.
    const QVariant v = value(kVTLInspectorLinkURLKey);
    return v.userType() == QMetaType::QString ? v.toString() : QString();
}

// The angle leaves in radians, while setVtlRectFrame expects degrees. A box at 90 degrees reads as
// about 1.5708 here, and passing that back unconverted would store 1.5708 degrees.
VTLRect VTLContentBox::vtlRectFrame() const
{
    return VTLRectMake(m_frame.x(), m_frame.y(), m_frame.width(), m_frame.height(), VTLGeometryDegreesToRadians(m_angle));
}

void VTLContentBox::setVtlRectFrame(const VTLRect& rect)
{
    // With a frame of (10, 10, 200, 200), a rectangle at 10.2 with size 199.5 on both axes rounds
    // to the same frame and, at an equal angle, counts as no change.
    const QRectF frame = VTLContentBoxIntegralFrame(QRectF(rect.origin, rect.size));
    // Compared in the form the box stores (integral frame, degrees): a rotated box set to its own
    // rectangle changes nothing either.
    if (frame == m_frame && rect.angle == m_angle)
        return;
    // The explicit pair encloses both writes, so the combined key changes once around the frame
    // and the angle together. As the superclass is called by name, the ratio check at the end of
    // this class's setValue does not run.
    willChangeValueForKey(kVTLContentBoxVtlFrameRectKey);
    VTLContentElement::setValue(kVTLInspectorMetricsFrameKey, QRectF(rect.origin, rect.size));
    VTLContentElement::setValue(kVTLInspectorMetricsRotationAngleKey, rect.angle);
    didChangeValueForKey(kVTLContentBoxVtlFrameRectKey);
}

void VTLContentBox::updateAspectRatio()
{
    // A 200 by 100 frame gives 2. The zero frame gives 0 / 1 = 0, which setValueRoutedToFrame
    // takes as a ratio that cannot constrain.
    const double height = m_frame.height() == 0.0 ? 1.0 : m_frame.height();
    VTLContentElement::setValue(kVTLInspectorMetricsProportionsXYKey, m_frame.width() / height);
}

bool VTLContentBox::hasSnappableAngle() const
{
    return VTLGeometrySnappableAngle(VTLGeometryDegreesToRadians(m_angle));
}

namespace {

// A stored frame keeps a far origin as it reads; an offset typed or written moves it only within
// the bound.
bool originIsWritable(const QRectF& frame)
{
    return std::fabs(frame.x()) <= kVTLContentBoxLargestFrameCoordinate && std::fabs(frame.y()) <= kVTLContentBoxLargestFrameCoordinate;
}

// A number written for a bounded key, brought within its bounds; nothing for one that is no number.
std::optional<double> boundedWrittenNumber(const QVariant& value, double lowest, double highest)
{
    // The finite test must come before the clamp, because NaN compares false with both bounds and
    // would pass through it. QVariant also converts text such as "0.5", so a successful conversion
    // alone does not prove that a number was written.
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || !VTLKeyValueIsNumber(value))
        return std::nullopt;
    return std::clamp(number, lowest, highest);
}

} // namespace

// The order of the branches matters: unusable frames go first, bounded and routed keys return
// early, and only what is left reaches the superclass under its own key.
void VTLContentBox::setValue(const QString& key, const QVariant& value)
{
    if (key == kVTLInspectorMetricsFrameKey && value.userType() == QMetaType::QRectF && !VTLContentBoxFrameIsStorable(value.toRectF()))
        return;  // refused before anything records or announces it
    if (key == kVTLInspectorMetricsOpacityKey || key == kVTLInspectorBoxStrokeWidthKey) {
        // Out-of-range numbers are moved to the nearest bound: an opacity of 1.5 is written as 1,
        // one of -0.2 as 0, and a stroke width of 5000 as 1000.
        const std::optional<double> bounded =
            boundedWrittenNumber(value, 0, key == kVTLInspectorMetricsOpacityKey ? 1.0 : kVTLContentBoxLargestStrokeWidth);
        if (bounded)
            VTLContentElement::setValue(key, *bounded);
        // Returns even if nothing was written, so a value that is no number leaves the old one and
        // cannot reach the superclass unbounded.
        return;
    }
    if (frameAffectingKeys().contains(key)) {
        if (key == kVTLContentBoxVtlFrameRectKey) {
            // A value of the wrong type ends at the return below without touching the box.
            if (value.userType() == qMetaTypeId<VTLRect>())
                setVtlRectFrame(VTLRectFromValue(value));
        } else {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (ok && std::isfinite(number))
                setValueRoutedToFrame(key, number);
        }
        return;
    }
    // The ratio is taken before the flag is written, whichever way the flag goes, so once the flag
    // is on the ratio already describes the current frame.
    if (key == kVTLInspectorMetricsConstrainProportionsActiveKey)
        updateAspectRatio();
    VTLContentElement::setValue(key, value);
    // A box that keeps its proportions keeps those of the frame it is given (a new image or
    // widget box starts constrained before it has its size). A frame the kept ratio still
    // describes (a side off by its rounding to whole points) leaves the ratio as it is.
    if (key == kVTLInspectorMetricsFrameKey && this->value(kVTLInspectorMetricsConstrainProportionsActiveKey).toBool()) {
        // Either side may be the rounded one, so both are tested. With ratio 1.5, a 100 by 67
        // frame is off by 100.5 - 100 = 0.5 and keeps the ratio. With ratio 10, a 104 by 11 frame
        // misses by 6 in width but only 0.6 in height and keeps it too. A 300 by 100 frame under
        // ratio 1.5 fails both tests, and the ratio becomes 3.
        const double ratio = this->value(kVTLInspectorMetricsProportionsXYKey).toDouble();
        const bool described = std::isfinite(ratio) && ratio > 0
                               && (std::fabs(m_frame.width() - ratio * m_frame.height()) <= 1
                                   || std::fabs(m_frame.height() - m_frame.width() / ratio) <= 1);
        // A frame with no area says nothing about proportions, so the earlier ratio stays for the
        // next real size.
        if (!described && m_frame.width() > 0 && m_frame.height() > 0)
            updateAspectRatio();
    }
}

// Changes a copy of the frame and writes it back whole. With ratio 2 and the constraint on, a
// width of 300 gives a height of 150, and a height of 50 gives a width of 100.
void VTLContentBox::setValueRoutedToFrame(const QString& key, double number)
{
    QRectF frame = m_frame;
    const bool constrained = value(kVTLInspectorMetricsConstrainProportionsActiveKey).toBool();
    const double proportions = value(kVTLInspectorMetricsProportionsXYKey).toDouble();
    // A ratio of 0 (kept from a zero frame) or a damaged one cannot constrain: the other side stays.
    const bool canConstrain = constrained && std::isfinite(proportions) && proportions > 0;
    // A box keeps at least a point: a size of 0 would leave the zero rectangle.
    const double size = std::max(number, kVTLContentBoxSmallestWrittenSize);
    if (key == kVTLInspectorMetricsOffsetXKey) {
        // moveLeft shifts the rectangle and keeps its size; setLeft would hold the right edge and
        // change the width instead.
        frame.moveLeft(number);
    } else if (key == kVTLInspectorMetricsOffsetYKey) {
        frame.moveTop(number);
    } else if (key == kVTLInspectorMetricsSizeWidthKey) {
        // The width grows or shrinks from the left edge, so the origin stays where it is.
        frame.setWidth(size);
        if (canConstrain)
            frame.setHeight(size / proportions);
    } else if (key == kVTLInspectorMetricsSizeHeightKey) {
        frame.setHeight(size);
        if (canConstrain)
            frame.setWidth(proportions * size);
    }
    // The side derived from the ratio can exceed the size bound, and then the whole write is
    // dropped, not just that side. Both origin coordinates are checked for size writes as well.
    // Calling the superclass by name keeps rounding from drifting the ratio: a width of 100 under
    // 1.5 gives a height of 67, and the ratio stays 1.5 and does not become 100 / 67.
    if (VTLContentBoxFrameIsStorable(frame) && originIsWritable(frame))
        VTLContentElement::setValue(kVTLInspectorMetricsFrameKey, VTLContentBoxIntegralFrame(frame));
}

bool VTLContentBox::isReplayingRecordedStep() const
{
    // The local shared pointer keeps the stream alive during the query; a box without a recording
    // stream counts as not replaying.
    const std::shared_ptr<VTLChangeStream> stream = recordingChangeStream();
    return stream && stream->isPlayingAnAction();
}
