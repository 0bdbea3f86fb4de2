/*
 * Describes how one box of the flow is laid out: margins with a unit per side, a maximum width
 * and, for text, size, line height, alignment and a text range with base formats. The key tables
 * built for staticClass() connect the members with storing, announcing and the inspector. A single
 * margin side is a view of the whole box, and setValue() turns a write to it into a write of that
 * box. The usable methods limit numbers when they are read and leave the members as they are. The
 * text classes add their keys to those of the box class and show one tab in place of its own.
 */
#include "flow/VTLFlowLayoutBoxParameters.h"

#include "model/VTLModelManager.h"

#include "foundation/VTLResources.h"
#include "foundation/VTLStringAdditions.h"
#include "foundation/VTLValueTransformer.h"
#include "platform/VTLKeyValueFormats.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatTextBox.h"

#include <algorithm>
#include <cmath>

// The margin and its unit mask are stored as whole boxes under these two keys.
const QString kVTLFlowLayoutBoxParametersMarginKey = QStringLiteral("flowBoxMargin");
const QString kVTLFlowLayoutBoxParametersMarginRelativeMaskKey = QStringLiteral("flowBoxMarginRelativeMask");
const QString kVTLFlowLayoutBoxParametersMaxWidthKey = QStringLiteral("flowBoxMaxWidth");
// The eight keys for single sides are not stored. They read from and write to the two boxes above,
// so an inspector field can be bound to one side.
const QString kVTLFlowLayoutBoxParametersMarginTopKey = QStringLiteral("flowBoxMarginTop");
const QString kVTLFlowLayoutBoxParametersMarginRightKey = QStringLiteral("flowBoxMarginRight");
const QString kVTLFlowLayoutBoxParametersMarginBottomKey = QStringLiteral("flowBoxMarginBottom");
const QString kVTLFlowLayoutBoxParametersMarginLeftKey = QStringLiteral("flowBoxMarginLeft");
const QString kVTLFlowLayoutBoxParametersMarginRelativeMaskTopKey = QStringLiteral("flowBoxMarginRelativeMaskTop");
const QString kVTLFlowLayoutBoxParametersMarginRelativeMaskRightKey = QStringLiteral("flowBoxMarginRelativeMaskRight");
const QString kVTLFlowLayoutBoxParametersMarginRelativeMaskBottomKey = QStringLiteral("flowBoxMarginRelativeMaskBottom");
const QString kVTLFlowLayoutBoxParametersMarginRelativeMaskLeftKey = QStringLiteral("flowBoxMarginRelativeMaskLeft");
// Range and base format list are derived from the text box by the two update methods; the three
// keys after them are settings offered in the inspector.
const QString kVTLFlowLayoutTextBoxParametersOverrideTextRangeKey = QStringLiteral("flowTextBoxOverrideTextRange");
const QString kVTLFlowLayoutTextBoxParametersBaseFormatListKey = QStringLiteral("flowTextBoxBaseFormatList");
const QString kVTLFlowLayoutTextBoxParametersLineHeightKey = QStringLiteral("flowLineHeight");
const QString kVTLFlowLayoutTextBoxParametersTextAlignmentKey = QStringLiteral("flowTextBoxTextAlignment");
const QString kVTLFlowLayoutTextBoxParametersTextSizeKey = QStringLiteral("flowBoxTextSize");

// ---- boxes -------------------------------------------------------------------------------------

double VTLFlowCSSBoxSide(const VTLCSSBox& box, VTLFlowBoxSide side)
{
    switch (side) {
    case VTLFlowBoxSide::Top: return box.top;
    case VTLFlowBoxSide::Right: return box.right;
    case VTLFlowBoxSide::Bottom: return box.bottom;
    case VTLFlowBoxSide::Left: return box.left;
    }
    return 0;
}

// A value outside the four sides changes nothing.
void VTLFlowCSSBoxSetSide(VTLCSSBox& box, VTLFlowBoxSide side, double value)
{
    switch (side) {
    case VTLFlowBoxSide::Top: box.top = value; break;
    case VTLFlowBoxSide::Right: box.right = value; break;
    case VTLFlowBoxSide::Bottom: box.bottom = value; break;
    case VTLFlowBoxSide::Left: box.left = value; break;
    }
}

// The fallback replaces NaN and both infinities, so an infinite value does not end at a limit.
// With fallback 0 and limits 0 to 1000, 1200 becomes 1000 and infinity becomes 0. low must not be
// above high, as std::clamp requires.
double VTLFlowUsableNumber(double value, double fallback, double low, double high)
{
    return std::clamp(std::isfinite(value) ? value : fallback, low, high);
}

// The limits are those of the fields in VTLFlowInspectorRows::margins(); a change has to be made
// in both places, or the inspector accepts values that are cut when read.
VTLCSSBox VTLFlowUsableMargin(const VTLCSSBox& box)
{
    return VTLCSSBoxMake(VTLFlowUsableNumber(box.top, 0, 0, 1000), VTLFlowUsableNumber(box.right, 0, 0, 0.8),
                         VTLFlowUsableNumber(box.bottom, 0, 0, 1000), VTLFlowUsableNumber(box.left, 0, 0, 8));
}

// Gives Undefined, not an empty text, when there is no transformer or it yields no string.
QJsonValue VTLFlowEncodeCSSBox(const QVariant& value)
{
    const auto transformer = VTLValueTransformer::valueTransformerForName(kVTLCSSBoxStringTransformerName);
    const QVariant text = transformer ? transformer->transformedValue(value) : QVariant();
    return text.userType() == QMetaType::QString ? QJsonValue(text.toString()) : QJsonValue(QJsonValue::Undefined);
}

// An invalid variant stands for anything that cannot be read. The result's type is checked as
// well, so no value of another type gets through as a box.
QVariant VTLFlowDecodeCSSBox(const QJsonValue& stored)
{
    const auto transformer = VTLValueTransformer::valueTransformerForName(kVTLCSSBoxStringTransformerName);
    if (!transformer || !stored.isString())
        return {};
    const QVariant box = transformer->reverseTransformedValue(stored.toString());
    return box.userType() == qMetaTypeId<VTLCSSBox>() ? box : QVariant();
}

// Takes a box or its text form, as the setters may be handed either; any other type gives the zero
// box.
VTLCSSBox VTLFlowCSSBoxFromVariant(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<VTLCSSBox>())
        return value.value<VTLCSSBox>();
    return value.userType() == QMetaType::QString ? VTLCSSBoxFromString(value.toString()) : VTLCSSBoxZero;
}

// ---- inspector rows ------------------------------------------------------------------------------

namespace VTLFlowInspectorRows {

namespace {
const QString kFoldName = QStringLiteral("viewElementOptionFoldName");
const QString kExpanded = QStringLiteral("viewElementOptionInitiallyExpanded");
const QString kMin = QStringLiteral("viewElementOptionNumberFormatterMin");
const QString kMax = QStringLiteral("viewElementOptionNumberFormatterMax");
const QString kDigits = QStringLiteral("viewElementOptionNumberFormatterDecimalDigits");
const QString kSuffix = QStringLiteral("viewElementOptionNumberFormatterSuffix");
const QString kStyle = QStringLiteral("viewElementOptionNumberFormatterStyle");
constexpr quint64 kPercentStyle = 3;

QString numbered(const char* name, int n)
{
    return QString::fromLatin1(name) + QString::number(n);
}
} // namespace

QPair<QString, QVariantMap> imagePreview()
{
    return {QStringLiteral("viewElementImagePreview"),
            {{QStringLiteral("viewElementOptionFoldable"), false}, {QStringLiteral("viewElementOptionHaveSeparatorBelow"), false}}};
}

// The binding keys are put together from prefix and side: "flowBoxMargin" and "Top" give
// "flowBoxMarginTop", which must match the side keys above. Top and bottom are entered in em, left
// and right as percentages, in line with the default units of the mask.
QPair<QString, QVariantMap> margins(const QString& prefix)
{
    const QVariantMap em{{kMin, 0}, {kMax, 1000}, {kDigits, 2}, {kSuffix, QStringLiteral(" em")}};
    const struct
    {
        const char* side;
        const char* icon;
        QVariantMap formatter;
    } controls[] = {
        {"Top", "flow-margin-top", em},
        {"Bottom", "flow-margin-bottom", em},
        {"Left", "flow-margin-left", {{kMin, 0}, {kMax, 8}, {kStyle, kPercentStyle}}},
        {"Right", "flow-margin-right", {{kMin, 0.0}, {kMax, 0.8}, {kStyle, kPercentStyle}}},
    };
    QVariantMap options{{kExpanded, true}, {kFoldName, QStringLiteral("Margins")}, {QStringLiteral("viewElementOptionHaveSpaceAbove"), false}};
    int n = 1;
    // Key, icon and formatter of one control belong together through the shared number, which
    // starts at 1.
    for (const auto& control : controls) {
        options.insert(numbered("viewElementBinding", n), prefix + QString::fromLatin1(control.side));
        options.insert(numbered("viewElementOptionIconName", n), QString::fromLatin1(control.icon));
        options.insert(numbered("viewElementOptionNumberFormatter", n), control.formatter);
        ++n;
    }
    return {QStringLiteral("viewElementBindableMargins"), options};
}

// Slider and number field are bound to the same key and have the same limits, which are also those
// of usableFlowBoxTextSize().
QPair<QString, QVariantMap> textSize(const QString& key)
{
    return {QStringLiteral("viewElementBindableNumberTextFieldWithSlider"),
            {{kExpanded, true},
             {kFoldName, QStringLiteral("Text Size")},
             {QStringLiteral("viewElementIconName"), QStringLiteral("font-size")},
             {QStringLiteral("viewElementBinding1"), key},
             {QStringLiteral("viewElementOptionSliderMin1"), kVTLFlowLayoutTextSizeMinimum},
             {QStringLiteral("viewElementOptionSliderMax1"), kVTLFlowLayoutTextSizeMaximum},
             {QStringLiteral("viewElementBinding2"), key},
             {QStringLiteral("viewElementOptionNumberFormatter2"),
              QVariantMap{{kMin, kVTLFlowLayoutTextSizeMinimum}, {kMax, kVTLFlowLayoutTextSizeMaximum}, {kDigits, 2}, {kStyle, kPercentStyle}}}}};
}

QPair<QString, QVariantMap> numberField(const QString& foldName, const QString& icon, const QString& key,
                                        const QVariantMap& formatter)
{
    return {QStringLiteral("viewElementBindableNumberTextField"),
            {{kExpanded, true},
             {kFoldName, foldName},
             {QStringLiteral("viewElementOptionIconName1"), icon},
             {QStringLiteral("viewElementBinding1"), key},
             {QStringLiteral("viewElementOptionNumberFormatter1"), formatter}}};
}

} // namespace VTLFlowInspectorRows

// ---- the box class -------------------------------------------------------------------------------

namespace {

using Params = VTLFlowLayoutBoxParameters;
using TextParams = VTLFlowLayoutIntermediateTextBoxParameters;

// The cast is unchecked. It holds because these accessors are declared for the box class and so
// run on objects of it or of classes derived from it.
Params& params(VTLKeyValueObject& o) { return static_cast<Params&>(o); }
const Params& params(const VTLKeyValueObject& o) { return static_cast<const Params&>(o); }

// The key is held by pointer to one of the constants above, which live as long as the program.
struct SideKey
{
    const QString* key;
    bool mask;
    VTLFlowBoxSide side;
};

// This table feeds the key declarations, the lookup in setValue() and the inspector bindings, so a
// side key entered here reaches all three.
const std::vector<SideKey>& flowBoxSideKeys()
{
    static const std::vector<SideKey> keys{
        {&kVTLFlowLayoutBoxParametersMarginTopKey, false, VTLFlowBoxSide::Top},
        {&kVTLFlowLayoutBoxParametersMarginRightKey, false, VTLFlowBoxSide::Right},
        {&kVTLFlowLayoutBoxParametersMarginBottomKey, false, VTLFlowBoxSide::Bottom},
        {&kVTLFlowLayoutBoxParametersMarginLeftKey, false, VTLFlowBoxSide::Left},
        {&kVTLFlowLayoutBoxParametersMarginRelativeMaskTopKey, true, VTLFlowBoxSide::Top},
        {&kVTLFlowLayoutBoxParametersMarginRelativeMaskRightKey, true, VTLFlowBoxSide::Right},
        {&kVTLFlowLayoutBoxParametersMarginRelativeMaskBottomKey, true, VTLFlowBoxSide::Bottom},
        {&kVTLFlowLayoutBoxParametersMarginRelativeMaskLeftKey, true, VTLFlowBoxSide::Left},
    };
    return keys;
}

// The pointer stays valid, as the table is static and does not change after it is built. nullptr
// means the key is not one for a single side.
const SideKey* flowBoxSideKey(const QString& key)
{
    for (const SideKey& side : flowBoxSideKeys())
        if (*side.key == key)
            return &side;
    return nullptr;
}

// Declares the margin or the mask, which differ only in their members and default. Both are stored
// as text through the encode and decode functions above.
VTLKeyInfo cssBoxKey(const QString& key, bool mask, const VTLCSSBox& defaultBox)
{
    return VTLKey(key)
        .stored()
        .announced()
        .defaultValue(QVariant::fromValue(defaultBox))
        .accessors(
            [mask](const VTLKeyValueObject& o) -> QVariant {
                return QVariant::fromValue(mask ? params(o).flowBoxMarginRelativeMask() : params(o).flowBoxMargin());
            },
            [mask](VTLKeyValueObject& o, const QVariant& v) {
                if (mask)
                    params(o).setFlowBoxMarginRelativeMask(VTLFlowCSSBoxFromVariant(v));
                else
                    params(o).setFlowBoxMargin(VTLFlowCSSBoxFromVariant(v));
            })
        .encodeWith([](const VTLKeyValueObject&, const QVariant& v) { return VTLFlowEncodeCSSBox(v); })
        .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) { return VTLFlowDecodeCSSBox(stored); });
}

// Declares a computed key: it has no stored() and its setter is empty. Naming the box key as
// affecting it lets observers of one side learn of a change to the whole box.
VTLKeyInfo sideKey(const SideKey& side)
{
    const QString& boxKey = side.mask ? kVTLFlowLayoutBoxParametersMarginRelativeMaskKey : kVTLFlowLayoutBoxParametersMarginKey;
    return VTLKey(*side.key, VTLValueType::Double)
        .accessors(
            [side](const VTLKeyValueObject& o) -> QVariant {
                const Params& p = params(o);
                // The margin is read within its limits, but the mask as it is, since its numbers
                // are unit codes and not lengths.
                const VTLCSSBox box = side.mask ? p.flowBoxMarginRelativeMask() : p.usableFlowBoxMargin();
                return VTLFlowCSSBoxSide(box, side.side);
            },
            [](VTLKeyValueObject&, const QVariant&) {})  // sets go through setValue (the whole box)
        .affectedBy({boxKey});
}

QVariantMap yesForKeys(const QStringList& keys)
{
    QVariantMap map;
    for (const QString& key : keys)
        map.insert(key, true);
    return map;
}

} // namespace

// Sides are given as top, right, bottom, left. By default the bottom margin is 1 and the others 0;
// the mask 2, 1, 2, 1 measures top and bottom by font size, left and right by frame width.
const VTLKeyValueClass& VTLFlowLayoutBoxParameters::staticClass()
{
    static const VTLKeyValueClass cls([] {
        std::vector<VTLKeyInfo> keys{
            cssBoxKey(kVTLFlowLayoutBoxParametersMarginKey, false, VTLCSSBoxMake(0, 0, 1, 0)),
            cssBoxKey(kVTLFlowLayoutBoxParametersMarginRelativeMaskKey, true, VTLCSSBoxMake(2, 1, 2, 1)),
            VTLKey(kVTLFlowLayoutBoxParametersMaxWidthKey, VTLValueType::Double)
                .stored()
                .announced()
                .defaultValue(0.0)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return params(o).flowBoxMaxWidth(); },
                           [](VTLKeyValueObject& o, const QVariant& v) { params(o).setFlowBoxMaxWidth(v.toDouble()); }),
        };
        for (const SideKey& side : flowBoxSideKeys())
            keys.push_back(sideKey(side));
        return VTLKeyValueClassDeclaration{QStringLiteral("VTLFlowLayoutBoxParameters"), &VTLModelObject::staticClass(),
                                           [] { return std::make_shared<VTLFlowLayoutBoxParameters>(); }, keys, {}};
    }());
    return cls;
}

// The holder is the configuration set by setBoxParameters(). It is referenced weakly, so the two
// do not keep each other alive, and an object without a living holder reports to no one.
void VTLFlowLayoutBoxParameters::keyValueDidChange(const QString& key)
{
    VTLModelObject::keyValueDidChange(key);
    if (const VTLModelObjectPtr holder = m_holder.lock())
        holder->noteOwnStoredFormChange();  // the configuration is no longer as it was read
}

// Refuses the shared manager and accepts any other.
bool VTLFlowLayoutBoxParameters::shouldRegisterWithModelManager(const VTLModelManager& manager) const
{
    return &manager != &VTLModelManager::sharedManager();
}

double VTLFlowLayoutBoxParameters::usableFlowBoxMaxWidth() const
{
    return VTLFlowUsableNumber(m_maxWidth, 0, 0, 1e7);
}

// Turns each side into pixels by its unit: 1 multiplies by the frame width, 2 by the font size,
// and any other number leaves the value as pixels. A value of 0.05 with unit 1 and a width of 600
// gives 30; 1 with unit 2 and a font size of 16 gives 16. Top and bottom with unit 1 use the width
// too, never the height.
VTLCSSBox VTLFlowLayoutBoxParameters::pixelMarginWithRelativeFrame(const QRectF& frame, double relativeFontSize) const
{
    VTLCSSBox pixels;
    for (VTLFlowBoxSide side : {VTLFlowBoxSide::Top, VTLFlowBoxSide::Right, VTLFlowBoxSide::Bottom, VTLFlowBoxSide::Left}) {
        const double value = VTLFlowCSSBoxSide(m_margin, side);
        const double unit = VTLFlowCSSBoxSide(m_mask, side);
        double result = value;
        if (unit == 1.0)
            result = value * frame.width();
        else if (unit == 2.0)
            result = value * relativeFontSize;
        VTLFlowCSSBoxSetSide(pixels, side, result);
    }
    return pixels;
}

// Writing the whole box under its own key lets a change of one side take the ordinary path of
// storing and announcing, which the empty setter of the side key does not offer.
void VTLFlowLayoutBoxParameters::setValue(const QString& key, const QVariant& value)
{
    if (const SideKey* side = flowBoxSideKey(key)) {
        // Starts from the member, not from the limited margin, so the other three sides keep the
        // values they were given.
        VTLCSSBox box = side->mask ? m_mask : m_margin;
        VTLFlowCSSBoxSetSide(box, side->side, value.toDouble());  // nil stores 0
        VTLModelObject::setValue(side->mask ? kVTLFlowLayoutBoxParametersMarginRelativeMaskKey : kVTLFlowLayoutBoxParametersMarginKey,
                                 QVariant::fromValue(box));
        return;
    }
    VTLModelObject::setValue(key, value);
}

// Offers the single sides and the maximum width. The two whole boxes are left out, as no inspector
// field is bound to them.
QVariantMap VTLFlowLayoutBoxParameters::possibleInspectorBindings() const
{
    QStringList keys;
    for (const SideKey& side : flowBoxSideKeys())
        keys << *side.key;
    keys << kVTLFlowLayoutBoxParametersMaxWidthKey;
    return yesForKeys(keys);
}

QVariantMap VTLFlowLayoutBoxParameters::inspectorKeysForUndoTracking() const
{
    // The class name in the call bypasses virtual dispatch, so an override in a derived class does
    // not add its keys here.
    return VTLFlowLayoutBoxParameters::possibleInspectorBindings();
}

QList<quint64> VTLFlowLayoutBoxParameters::tabItems() const
{
    return {kVTLInspectorItemTypeFlowBox};
}

QString VTLFlowLayoutBoxParameters::nameForTabItem(quint64 item) const
{
    if (item != kVTLInspectorItemTypeFlowBox)
        return QString(QLatin1String(""));
    return VTLLocalizedString(QStringLiteral("kVTLInspectorViewControllerItemFlowBox"), QStringLiteral("InspectorLocalizable"));
}

VTLInspectorViewElementList VTLFlowLayoutBoxParameters::viewElementIdentifiersForTabItem(quint64 item) const
{
    if (item != kVTLInspectorItemTypeFlowBox)
        return {};
    return {VTLFlowInspectorRows::imagePreview(), VTLFlowInspectorRows::margins(QStringLiteral("flowBoxMargin")),
            VTLFlowInspectorRows::numberField(QStringLiteral("Max Width"), QStringLiteral("flow-max-width"), kVTLFlowLayoutBoxParametersMaxWidthKey,
                                              {{QStringLiteral("viewElementOptionNumberFormatterMin"), 0},
                                               {QStringLiteral("viewElementOptionNumberFormatterSuffix"), QStringLiteral(" px")}})};
}

// ---- the text classes ------------------------------------------------------------------------------

struct VTLFlowTextParametersAccess
{
    static TextParams& of(VTLKeyValueObject& o) { return static_cast<TextParams&>(o); }
    static const TextParams& of(const VTLKeyValueObject& o) { return static_cast<const TextParams&>(o); }

    static std::vector<VTLKeyInfo> keys()
    {
        // The pointer to member lets line height and text size share one declaration. The setter
        // stores the number unlimited; the usable methods limit it on reading.
        auto doubleKey = [](const QString& key, double TextParams::*member, double defaultValue) {
            return VTLKey(key, VTLValueType::Double)
                .stored()
                .announced()
                .defaultValue(defaultValue)
                .accessors([member](const VTLKeyValueObject& o) -> QVariant { return of(o).*member; },
                           [member](VTLKeyValueObject& o, const QVariant& v) { of(o).*member = v.toDouble(); });
        };
        // Range and format list are declared without announced(), unlike the three settings, since
        // they are derived and not edited. The configuration therefore notes the change itself
        // after refreshing them.
        return {
            VTLKey(kVTLFlowLayoutTextBoxParametersOverrideTextRangeKey, VTLValueType::Range)
                .stored()
                .defaultValue(QVariant::fromValue(VTLMakeRange(VTLNotFound, 0)))
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return QVariant::fromValue(of(o).m_overrideRange); },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               // A value of another type resets the range to not found instead of
                               // leaving the old one in place.
                               of(o).m_overrideRange = v.userType() == qMetaTypeId<VTLRange>() ? v.value<VTLRange>()
                                                                                              : VTLMakeRange(VTLNotFound, 0);
                           })
                .encodeWith([](const VTLKeyValueObject&, const QVariant& v) -> QJsonValue {
                    if (v.userType() != qMetaTypeId<VTLRange>())
                        return QJsonValue(QJsonValue::Undefined);
                    return VTLBraceTextFromRange(v.value<VTLRange>()).toString();
                })
                .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) -> QVariant {
                    if (!stored.isString())
                        return {};
                    const QString text = stored.toString();
                    // Text that is no range yields an invalid variant, just as a stored value that
                    // is not a string does.
                    const std::optional<VTLRange> range = VTLRangeFromString(text);
                    return range ? QVariant::fromValue(*range) : QVariant();
                }),
            VTLKey(kVTLFlowLayoutTextBoxParametersBaseFormatListKey, VTLValueType::Object)
                .ofClass(QStringLiteral("VTLContentTextFormatList"))
                .stored()
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return VTLVariantFromObject(of(o).m_baseFormats); },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               of(o).m_baseFormats = VTLObjectFromVariant<VTLContentTextFormatList>(v);
                           }),
            doubleKey(kVTLFlowLayoutTextBoxParametersLineHeightKey, &TextParams::m_lineHeight, 1.5),
            VTLKey(kVTLFlowLayoutTextBoxParametersTextAlignmentKey, VTLValueType::UInt)
                .stored()
                .announced()
                .defaultValue(quint64(4))
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return of(o).m_alignment; },
                           [](VTLKeyValueObject& o, const QVariant& v) { of(o).m_alignment = std::min<quint64>(v.toULongLong(), 4); }),
            doubleKey(kVTLFlowLayoutTextBoxParametersTextSizeKey, &TextParams::m_textSize, 1.0),
        };
    }
};

// Holds all keys the text classes share. Code that handles both kinds, such as the refresh of text
// parameters, casts to this class.
const VTLKeyValueClass& VTLFlowLayoutIntermediateTextBoxParameters::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLFlowLayoutIntermediateTextBoxParameters"), &VTLFlowLayoutBoxParameters::staticClass(),
        [] { return std::make_shared<VTLFlowLayoutIntermediateTextBoxParameters>(); }, VTLFlowTextParametersAccess::keys(), {}});
    return cls;
}

// Adds no keys, as the one below adds none either; the two differ by class name, which tells a
// text box from a paragraph of the main text.
const VTLKeyValueClass& VTLFlowLayoutTextBoxParameters::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLFlowLayoutTextBoxParameters"), &VTLFlowLayoutIntermediateTextBoxParameters::staticClass(),
        [] { return std::make_shared<VTLFlowLayoutTextBoxParameters>(); }, {}, {}});
    return cls;
}

const VTLKeyValueClass& VTLFlowLayoutMainParagraphBoxParameters::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLFlowLayoutMainParagraphBoxParameters"), &VTLFlowLayoutIntermediateTextBoxParameters::staticClass(),
        [] { return std::make_shared<VTLFlowLayoutMainParagraphBoxParameters>(); }, {}, {}});
    return cls;
}

void VTLFlowLayoutIntermediateTextBoxParameters::setValue(const QString& key, const QVariant& value)
{
    if (key == kVTLFlowLayoutTextBoxParametersTextAlignmentKey) {
        // The limit is the same as in the key's setter. Applying it here too means the base class
        // is already handed the final number: 9 is passed on as 4.
        VTLFlowLayoutBoxParameters::setValue(key, std::min<quint64>(value.toULongLong(), 4));
        return;
    }
    VTLFlowLayoutBoxParameters::setValue(key, value);
}

// Cuts the range to the text: for 100 characters, location 90 with length 30 becomes length 10,
// while location 100 gives not found. The length is compared with what is left after the location,
// so a huge stored length cannot overflow a sum.
VTLRange VTLFlowLayoutIntermediateTextBoxParameters::usableOverrideTextRange(int64_t textLength) const
{
    const VTLRange range = m_overrideRange;
    if (range.length <= 0 || range.location == VTLNotFound || range.location < 0 || range.location >= textLength)
        return VTLMakeRange(VTLNotFound, 0);
    return VTLMakeRange(range.location, std::min(range.length, textLength - range.location));
}

double VTLFlowLayoutIntermediateTextBoxParameters::usableFlowBoxTextSize() const
{
    return VTLFlowUsableNumber(m_textSize, 1.0, kVTLFlowLayoutTextSizeMinimum, kVTLFlowLayoutTextSizeMaximum);
}

double VTLFlowLayoutIntermediateTextBoxParameters::usableFlowLineHeight() const
{
    return VTLFlowUsableNumber(m_lineHeight, 1.5, 0, 1000);
}

// Derives the range of text this box stands for in the flow. A box with a successor stands for its
// whole chain, since the later boxes get no place of their own. Blank paragraphs at both ends are
// then cut off, using the asset's block formats to find the paragraphs.
void VTLFlowLayoutIntermediateTextBoxParameters::updateOverrideRangeFromTextBox(const VTLContentTextBox* box)
{
    if (!box)
        return;
    VTLRange range = box->textRange();
    if (box->successorPath()) {
        // The whole chain's text: from its smallest location over the sum of its lengths.
        int64_t smallest = VTLNotFound, sum = 0;
        int visited = 0;
        box->iterateOverEntireTextBoxChainWithBlock([&](const VTLContentTextBox::Ptr& member, const std::shared_ptr<VTLPage>&, bool&) {
            const VTLRange r = member->textRange();
            ++visited;
            // This return skips one member without a valid range; the walk over the chain goes on.
            if (r.location == VTLNotFound || r.location < 0 || r.length < 0)
                return;
            // smallest starts as VTLNotFound, so that constant has to be larger than any real
            // location. Ranges of 200 with length 100 and 0 with length 200 give 0 with length
            // 300.
            smallest = std::min(smallest, r.location);
            sum += r.length;
        });
        // A chain showing no text leaves the box's own range in place.
        if (visited > 0 && sum != 0 && smallest != VTLNotFound)
            range = VTLMakeRange(smallest, sum);
    }
    const VTLContentTextAsset* asset = box->contentTextAsset();
    const VTLContentTextFormatListPtr list = asset ? asset->textFormatList() : nullptr;
    // Without formats there are no paragraphs to test, so the range is kept untrimmed, even if it
    // is not found.
    if (!list || range.location == VTLNotFound || range.location < 0 || range.length < 0) {
        setFlowTextBoxOverrideTextRange(range);
        return;
    }
    const QString text = asset->textContent();
    const int64_t textLength = text.size();
    QList<VTLContentTextFormatPtr> runs;
    for (const VTLContentTextFormatPtr& run : list->formats()) {
        // Takes the runs that overlap the range. For 10 to 30, a run from 5 to 12 is in, while
        // runs from 0 to 10 and from 30 to 40 are out.
        const int64_t start = int64_t(run->startIdx()), end = int64_t(run->endIdx());
        if (start < range.end() && end > range.location)
            runs.append(run);
    }
    // Both passes below stop at the first paragraph with text, so they need the runs in text
    // order.
    std::stable_sort(runs.begin(), runs.end(), [](const VTLContentTextFormatPtr& a, const VTLContentTextFormatPtr& b) {
        return a->startIdx() < b->startIdx();
    });
    // Character runs and empty blocks do not delimit a paragraph with text and are passed over.
    auto counts = [](const VTLContentTextFormatPtr& run) {
        return run->formatIsBlockElement() && !run->formatIsEmptyBlockElement();
    };
    auto blank = [&](int64_t from, int64_t to) {
        from = std::clamp<int64_t>(from, 0, textLength);
        to = std::clamp<int64_t>(to, from, textLength);
        return VTLStringIsEmptyString(text.mid(int(from), int(to - from)).trimmed());
    };
    // Leading blank paragraphs are left out ...
    for (const VTLContentTextFormatPtr& run : runs) {
        // With a range from 0 to 50, a blank paragraph from 0 to 1 and text from 1 to 30, the
        // range becomes location 1 with length 49. The end stays where it was. If all paragraphs
        // are blank, neither pass changes the range.
        const int64_t start = int64_t(run->startIdx()), end = int64_t(run->endIdx());
        if (!counts(run) || blank(std::max(start, range.location), end))
            continue;
        const int64_t location = std::max(range.location, start);
        range = VTLMakeRange(location, range.end() - location);
        break;
    }
    // ... and so are trailing ones.
    const int64_t rangeEnd = range.end();
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
        const int64_t start = int64_t((*it)->startIdx()), end = int64_t((*it)->endIdx());
        if (!counts(*it) || blank(start, std::min(end, rangeEnd)))
            continue;
        range.length = std::max<int64_t>(0, std::min(end, rangeEnd) - range.location);
        break;
    }
    setFlowTextBoxOverrideTextRange(range);
}

// A list is needed only where the attributes of several boxes come together. For a single box it
// is cleared, so that a list from an earlier chain does not remain once the boxes are unlinked.
void VTLFlowLayoutIntermediateTextBoxParameters::updateBaseFormatListFromTextBox(const VTLContentTextBox* box)
{
    if (!box || !box->successorPath()) {
        setFlowTextBoxBaseFormatList(nullptr);
        return;
    }
    const VTLContentTextFormatListPtr derived = VTLContentTextFormatListDeriveFromAllChainedBoxAttributesFromBox(box);
    if (!derived) {
        setFlowTextBoxBaseFormatList(nullptr);
        return;
    }
    const QStringList& characterKeys = VTLContentTextFormatAllCharacterFormatKeys();
    VTLContentTextFormatList::FormatArray runs;
    for (const VTLContentTextFormatPtr& run : derived->formats()) {
        QVariantMap attributes;
        // Only character attributes are carried over; those of paragraphs are dropped, and each
        // run is marked as unrelated to a box.
        const QVariantMap& all = run->formatAttributes();
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (characterKeys.contains(it.key()))
                attributes.insert(it.key(), it.value());
        attributes.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
        // New runs are made with the same limits, so those of the derived list stay unchanged.
        runs.append(VTLContentTextFormat::createFast(run->startIdx(), run->endIdx(), attributes));
    }
    setFlowTextBoxBaseFormatList(VTLContentTextFormatList::create(runs));
}

QVariantMap VTLFlowLayoutIntermediateTextBoxParameters::possibleInspectorBindings() const
{
    QVariantMap keys = VTLFlowLayoutBoxParameters::possibleInspectorBindings();
    keys.insert(yesForKeys({kVTLFlowLayoutTextBoxParametersLineHeightKey, kVTLFlowLayoutTextBoxParametersTextAlignmentKey,
                            kVTLFlowLayoutTextBoxParametersTextSizeKey}));
    return keys;
}

QVariantMap VTLFlowLayoutIntermediateTextBoxParameters::inspectorKeysForUndoTracking() const
{
    return VTLFlowLayoutIntermediateTextBoxParameters::possibleInspectorBindings();
}

// Replaces the box tab of the base class instead of adding a second one.
QList<quint64> VTLFlowLayoutIntermediateTextBoxParameters::tabItems() const
{
    return {kVTLInspectorItemTypeFlowTextBox};
}

QString VTLFlowLayoutIntermediateTextBoxParameters::nameForTabItem(quint64 item) const
{
    if (item != kVTLInspectorItemTypeFlowTextBox)
        return VTLFlowLayoutBoxParameters::nameForTabItem(item);
    return VTLLocalizedString(QStringLiteral("kVTLInspectorViewControllerItemFlowTextBox"), QStringLiteral("InspectorLocalizable"));
}

VTLInspectorViewElementList VTLFlowLayoutIntermediateTextBoxParameters::viewElementIdentifiersForTabItem(quint64 item) const
{
    // The box tab stays empty for text, because its margins and maximum width are rows of the text
    // tab below.
    if (item == kVTLInspectorItemTypeFlowBox)
        return {};
    if (item != kVTLInspectorItemTypeFlowTextBox)
        return VTLFlowLayoutBoxParameters::viewElementIdentifiersForTabItem(item);
    const QString min = QStringLiteral("viewElementOptionNumberFormatterMin");
    // The line height field has the limits 0 and 1000 that usableFlowLineHeight() applies; keep
    // the two in step.
    return {VTLFlowInspectorRows::imagePreview(),
            VTLFlowInspectorRows::margins(QStringLiteral("flowBoxMargin")),
            VTLFlowInspectorRows::textSize(kVTLFlowLayoutTextBoxParametersTextSizeKey),
            VTLFlowInspectorRows::numberField(QStringLiteral("Line Height"), QStringLiteral("flow-line-height"),
                                              kVTLFlowLayoutTextBoxParametersLineHeightKey,
                                              {{min, 0},
                                               {QStringLiteral("viewElementOptionNumberFormatterMax"), 1000},
                                               {QStringLiteral("viewElementOptionNumberFormatterDecimalDigits"), 2},
                                               {QStringLiteral("viewElementOptionNumberFormatterSuffix"), QStringLiteral(" em")}}),
            VTLFlowInspectorRows::numberField(QStringLiteral("Max Width"), QStringLiteral("flow-max-width"), kVTLFlowLayoutBoxParametersMaxWidthKey,
                                              {{min, 0}, {QStringLiteral("viewElementOptionNumberFormatterSuffix"), QStringLiteral(" px")}}),
            {QStringLiteral("viewElementFlowTextAlignment"),
             {{QStringLiteral("viewElementOptionInitiallyExpanded"), true}, {QStringLiteral("viewElementOptionFoldName"), QStringLiteral("Text Alignment")}}}};
}
