/*
 * Declares a text box to the key-value system and keeps its text settings, its range in a flow
 * that can run on into neighbouring boxes, and its selection. The class declaration ties keys to
 * members or to bits and sides of larger values, with decoders that screen stored data. Writes
 * enter through setValue(), which hands each key to the padding, chain, link, selection or font
 * path before the base class sees it. Change reports come back through keyValueDidChange(), which
 * advances the style revision. The inspector tables and bindings then tell which controls apply to
 * the current selection and neighbours.
 */
#include "text/VTLContentTextBox.h"

#include "foundation/VTLError.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLVersioning.h"
#include "graphics/VTLFontLookup.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectPath.h"
#include "platform/VTLKeyValueFormats.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextFormat.h"

#include <cmath>
#include <limits>
#include <atomic>

const QString kVTLContentTextBoxTextRange = QStringLiteral("textRange");
const QString kVTLContentTextConnectedPredecessor = QStringLiteral("predecessorPath");
const QString kVTLContentTextConnectedSuccessor = QStringLiteral("successorPath");
const QString kVTLContentTextBoxSelectedTextRangeKey = QStringLiteral("selectedTextRange");
const QString kVTLContentTextBoxSelectedParagraphsKey = QStringLiteral("selectedParagraphs");
const QString kVTLForegroundColorAttributeName = QStringLiteral("NSColor");
const QString kVTLContentTextBoxDefaultFontName = QStringLiteral("Helvetica-Light");

namespace {

const QString kPageBackgroundColorKey = QStringLiteral("pageBackgroundColor");
// The number of low bits used in the IDML styles mask. The class declaration lists its group keys
// 0 to 4 by hand and textBoxViewElements() holds one title per group, so all three places have to
// change together.
constexpr int kIDMLStyleGroups = 5;

// The cast is unchecked. It holds because these helpers serve accessors and coders declared for
// this class, which run on a text box or something derived from it.
VTLContentTextBox& textBox(VTLKeyValueObject& object)
{
    return static_cast<VTLContentTextBox&>(object);
}

const VTLContentTextBox& textBox(const VTLKeyValueObject& object)
{
    return static_cast<const VTLContentTextBox&>(object);
}

QVariantMap defaultFontDictionary()
{
    return {{kVTLFontAdditionsFontNameKey, kVTLContentTextBoxDefaultFontName},
            {kVTLFontAdditionsFontSizeKey, kVTLContentTextBoxDefaultFontSize}};
}

// The name and size of a font dictionary; nullopt for a damaged one.
std::optional<std::pair<QString, double>> fontNameAndSize(const QVariant& value)
{
    // A variant of another type would turn into an empty map without complaint, so the type is
    // tested before the conversion.
    if (value.userType() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap dictionary = value.toMap();
    const QVariant name = dictionary.value(kVTLFontAdditionsFontNameKey);
    bool ok = false;
    const double size = dictionary.value(kVTLFontAdditionsFontSizeKey).toDouble(&ok);
    // Name and size stand or fall together: an empty name with size 30 is as damaged as a good
    // name with size 0, a negative size or one that is not a number. Callers therefore never get
    // half a font.
    if (name.userType() != QMetaType::QString || name.toString().isEmpty() || !ok || !std::isfinite(size) || size <= 0)
        return std::nullopt;
    return std::make_pair(name.toString(), size);
}

// The key of one group is the mask's key with the group number appended, so group 3 ends in "3".
// The inspector rows, the binding table and the class declaration all build it here and so agree
// on it.
QString idmlGroupKey(int group)
{
    return kVTLInspectorTextBoxIDMLStylesKey + QString::number(group);
}

QVariantMap checkboxRow(const QString& title, const QString& binding, const QStringList& enabledBy = {})
{
    QVariantMap row{{QStringLiteral("columnAttributeName"), title}, {QStringLiteral("columnBinding"), binding}};
    // The "rowEnabled" entry is left out altogether for a row that depends on no other key.
    if (!enabledBy.isEmpty())
        row.insert(QStringLiteral("rowEnabled"), enabledBy);
    return row;
}

// The four view elements the text and the text box tabs share.
VTLInspectorViewElementList typographyViewElements()
{
    return {
        {QStringLiteral("viewElementFontPreview"),
         {{QStringLiteral("viewElementOptionFoldable"), false}, {QStringLiteral("viewElementOptionHaveSeparatorBelow"), false}}},
        {QStringLiteral("viewElementTypography"),
         {{QStringLiteral("viewElementOptionInitiallyExpanded"), true}, {QStringLiteral("viewElementOptionJoinWithElementBelow"), true}}},
        {QStringLiteral("viewElementParagraph"), {{QStringLiteral("viewElementOptionJoinWithElementBelow"), true}}},
        {QStringLiteral("viewElementCheckboxTable"),
         {{QStringLiteral("viewElementOptionCheckboxTableViewData"),
           QVariantList{checkboxRow(QStringLiteral("Automatic Hyphenation"), kVTLInspectorTextHyphenationKey)}}}},
    };
}

VTLInspectorViewElementList textBoxViewElements()
{
    VTLInspectorViewElementList elements = typographyViewElements();
    // The fill menu's entries are keyed by the background type, as numbers.
    QVariantMap fill;
    fill.insert(QStringLiteral("0"), QVariantMap{{QStringLiteral("viewElementOptionSubMenuItemTitle"), QStringLiteral("No Fill")}});
    fill.insert(QStringLiteral("1"), QVariantMap{{QStringLiteral("viewElementOptionSubMenuItemTitle"), QStringLiteral("Color")},
                                                 {QStringLiteral("viewElementOptionSubElement"), QStringLiteral("viewElementBindableColor")},
                                                 {QStringLiteral("viewElementBinding1"), kVTLInspectorBoxBackgroundColorKey}});
    fill.insert(QStringLiteral("2"), QVariantMap{{QStringLiteral("viewElementOptionSubMenuItemTitle"), QStringLiteral("Gradient")},
                                                 {QStringLiteral("viewElementOptionSubElement"), QStringLiteral("viewElementBindableGradient")},
                                                 {QStringLiteral("viewElementBinding1"), kVTLInspectorBoxBackgroundColor1Key},
                                                 {QStringLiteral("viewElementBinding2"), kVTLInspectorBoxBackgroundColor2Key}});
    elements.append({QStringLiteral("viewElementPopupButton"),
                     {{QStringLiteral("viewElementOptionFoldName"), QStringLiteral("Fill")},
                      {QStringLiteral("viewElementOptionMenuBinding"), kVTLInspectorBoxBackgroundTypeKey},
                      {QStringLiteral("viewElementOptionSubBindings"), fill}}});
    elements.append({QStringLiteral("viewElementCheckboxTable"),
                     {{QStringLiteral("viewElementOptionFoldName"), QStringLiteral("Text Threading")},
                      {QStringLiteral("viewElementOptionCheckboxTableViewData"),
                       QVariantList{checkboxRow(QStringLiteral("Linked to Previous Page"), kVTLInspectorTextThreadingToPreviousPageKey),
                                    checkboxRow(QStringLiteral("Linked to Next Page"), kVTLInspectorTextThreadingToNextPageKey)}}}});
    QVariantList idmlRows{checkboxRow(QStringLiteral("Active"), kVTLInspectorTextBoxIDMLStylesModeKey)};
    const QStringList groupTitles{QStringLiteral("Font"), QStringLiteral("Font Size"), QStringLiteral("Font Color"),
                                  QStringLiteral("Bold & Italic"), QStringLiteral("Leading")};
    // The position of a title is also the bit its row switches, so reordering the titles would
    // make existing masks mean something else. Each row is enabled by the "Active" row's key.
    for (int group = 0; group < kIDMLStyleGroups; ++group)
        idmlRows.append(checkboxRow(groupTitles.at(group), idmlGroupKey(group), {kVTLInspectorTextBoxIDMLStylesModeKey}));
    elements.append({QStringLiteral("viewElementCheckboxTable"),
                     {{QStringLiteral("viewElementOptionFoldName"), QStringLiteral("IDML")},
                      {QStringLiteral("viewElementOptionCheckboxTableViewData"), idmlRows}}});
    elements.append({QStringLiteral("viewElementCheckboxTable"),
                     {{QStringLiteral("viewElementOptionFoldName"), QStringLiteral("Infobox")},
                      {QStringLiteral("viewElementOptionCheckboxTableViewData"),
                       QVariantList{checkboxRow(QStringLiteral("Active"), kVTLInspectorTextBoxInfoBoxActiveKey),
                                    checkboxRow(QStringLiteral("Show In Editor"), kVTLInspectorTextBoxInfoBoxShowInEditorKey,
                                                {kVTLInspectorTextBoxInfoBoxActiveKey}),
                                    checkboxRow(QStringLiteral("Show On Load"), kVTLInspectorTextBoxInfoBoxShowOnLoadKey,
                                                {kVTLInspectorTextBoxInfoBoxActiveKey})}}}});
    return elements;
}

// Fills the tables for the whole class, so nothing here may depend on a single box. What differs
// from box to box is answered by possibleInspectorBindings(),
// possibleCurrentInspectorKeysForCoDependentKey() and tabItems().
void declareInspectorTables(VTLContentElementTables& tables)
{
    for (const QString& key : {kVTLInspectorTextParagraphMarginTopKey, kVTLInspectorTextParagraphMarginBottomKey,
                               kVTLInspectorTextLineSpacingKey, kVTLInspectorTextAlignmentKey, kVTLInspectorTextColorKey,
                               kVTLInspectorTextFontKey, kVTLInspectorTextHyphenationKey, kVTLInspectorTextInitialKey,
                               kVTLInspectorTextBoxGrowthDirectionKey, kVTLInspectorTextBoxInfoBoxActiveKey,
                               kVTLInspectorTextBoxInfoBoxShowInEditorKey, kVTLInspectorTextBoxInfoBoxShowOnLoadKey,
                               kVTLInspectorTextBoxIDMLStylesModeKey, kVTLInspectorMetricsRotationAngleKey,
                               kVTLInspectorTextBoxIDMLStylesKey})
        tables.possibleInspectorBindings.insert(key, true);
    for (int group = 0; group < kIDMLStyleGroups; ++group)
        tables.possibleInspectorBindings.insert(idmlGroupKey(group), true);
    // Bound per box (possibleInspectorBindings): listed so that a change of them is looked at.
    tables.possibleInspectorBindings.insert(kVTLInspectorTextThreadingToPreviousPageKey, false);
    tables.possibleInspectorBindings.insert(kVTLInspectorTextThreadingToNextPageKey, false);
    // The single IDML group keys are missing here because writing one ends as a write of the mask,
    // whose key is in the list.
    for (const QString& key : {kVTLInspectorTextParagraphMarginTopKey, kVTLInspectorTextParagraphMarginBottomKey,
                               kVTLInspectorTextLineSpacingKey, kVTLInspectorTextAlignmentKey, kVTLInspectorTextColorKey,
                               kVTLInspectorTextFontKey, kVTLInspectorTextHyphenationKey, kVTLInspectorTextBoxGrowthDirectionKey,
                               kVTLInspectorTextThreadingToPreviousPageKey, kVTLInspectorTextThreadingToNextPageKey,
                               kVTLInspectorTextBoxInfoBoxActiveKey, kVTLInspectorTextBoxInfoBoxShowInEditorKey,
                               kVTLInspectorTextBoxInfoBoxShowOnLoadKey, kVTLInspectorTextBoxIDMLStylesModeKey,
                               kVTLInspectorTextBoxIDMLStylesKey})
        tables.inspectorKeysForUndoTracking.insert(key, true);
    // These are the two keys for which possibleCurrentInspectorKeysForCoDependentKey() gives an
    // answer of its own; a further selection key would need an entry here and a branch there.
    tables.possibleInspectorKeysForValueCoDependency.insert(kVTLContentTextBoxSelectedParagraphsKey, true);
    tables.possibleInspectorKeysForValueCoDependency.insert(kVTLContentTextBoxSelectedTextRangeKey, true);
    // The tab list itself depends on the editing state (tabItems()); names and elements merge.
    const QString table = QStringLiteral("InspectorLocalizable");
    tables.tabItemNames.insert(kVTLInspectorItemTypeText, VTLLocalizedString(kVTLInspectorViewControllerItemText, table));
    tables.tabItemNames.insert(kVTLInspectorItemTypeTextBox, VTLLocalizedString(kVTLInspectorViewControllerItemTextBox, table));
    VTLInspectorViewElementList text = typographyViewElements();
    text.append({QStringLiteral("viewElementLink"), QVariantMap()});
    tables.tabItemViewElements.insert(kVTLInspectorItemTypeText, text);
    tables.tabItemViewElements.insert(kVTLInspectorItemTypeTextBox, textBoxViewElements());
}

// "textRange" is written from the box's own range, as "{location, length}".
QJsonValue encodeTextRange(const VTLKeyValueObject& object, const QVariant&)
{
    return VTLStringFromRange(textBox(object).textRange());
}

// Anything that is not a string, or is a string that does not parse as a range, yields an invalid
// variant. A range that parses but makes no sense is replaced by the "not found" range instead.
QVariant decodeTextRange(const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&)
{
    if (!stored.isString())
        return {};
    // The later check compares the length with VTLNotFound minus the location, because adding
    // location and length could itself overflow. With location 10, a length of VTLNotFound - 5 is
    // larger than VTLNotFound - 10 and is refused. A location of VTLNotFound is let through, since
    // it marks a box without a range.
    const std::optional<VTLRange> range = VTLRangeFromString(stored.toString());
    if (!range)
        return {};
    // A damaged range (negative, or running past the largest index) shows nothing until the
    // flow layout gives the box its range again.
    if (range->location < 0 || range->length < 0
        || (range->location != VTLNotFound && range->length > VTLNotFound - range->location))
        return QVariant::fromValue(VTLRange{VTLNotFound, 0});
    return QVariant::fromValue(*range);
}

// Makes one side of the padding look like a key of its own, though only the whole padding is kept.
// The write goes to setValue(), which passes side keys on to setPaddingSide(); that writes the
// padding key, not the side key, so the two do not call each other in a circle. The dependency on
// the padding key makes a change of the whole count as a change of the side.
VTLKeyInfo paddingSideKey(const QString& key, double VTLCSSBox::*side)
{
    return VTLKey(key, VTLValueType::Int)
        .announced()
        .accessors([side](const VTLKeyValueObject& o) -> QVariant {
                       const double points = textBox(o).textContentPadding().*side;
                       // Reads cut towards zero, as writes do: 7.9 reads as 7 and -2.5 as -2. A
                       // padding that is not finite reads as 0, since converting it to an integer
                       // would be undefined.
                       return std::isfinite(points) ? qint64(std::trunc(points)) : qint64(0);
                   },
                   [key](VTLKeyValueObject& o, const QVariant& v) { textBox(o).setValue(key, v); })
        .affectedBy({kVTLInspectorTextContentPaddingKey});
}

// Shows one bit of the styles mask as a Bool key without storing it separately. The default mask
// 13 is 8 + 4 + 1, so groups 0, 2 and 3 are on and groups 1 and 4 are off.
VTLKeyInfo idmlGroupKeyInfo(int group)
{
    return VTLKey(idmlGroupKey(group), VTLValueType::Bool)
        .accessors([group](const VTLKeyValueObject& o) -> QVariant {
                       return bool((o.value(kVTLInspectorTextBoxIDMLStylesKey).toULongLong() >> group) & 1u);
                   },
                   [group](VTLKeyValueObject& o, const QVariant& v) {
                       // The mask is read again at each write so that the other groups keep their
                       // state. From 13, switching group 1 on gives 13 | 2 = 15, and switching
                       // group 2 off gives 13 & ~4 = 9.
                       quint64 mask = o.value(kVTLInspectorTextBoxIDMLStylesKey).toULongLong();
                       mask = v.toBool() ? (mask | (quint64(1) << group)) : (mask & ~(quint64(1) << group));
                       textBox(o).setValue(kVTLInspectorTextBoxIDMLStylesKey, mask);
                   })
        .affectedBy({kVTLInspectorTextBoxIDMLStylesKey});
}

} // namespace

// The class is built once, on the first call, and handed out by reference from then on. Its
// inspector tables are declared inside the same static initialiser, so no caller can get the class
// before they are in place, even when several threads call at once.
const VTLKeyValueClass& VTLContentTextBox::staticClass()
{
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLContentTextBox"),
            &VTLContentBox::staticClass(),
            [] { return std::make_shared<VTLContentTextBox>(); },
            {
                VTLKey(kVTLContentTextBoxTextRange, VTLValueType::Range)
                    .stored()
                    .announced()
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return QVariant::fromValue(textBox(o).textRange()); },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   // A value of another type, such as an invalid variant, gives an
                                   // empty range at the start of the text. That differs from the
                                   // decoder, which marks a damaged range with VTLNotFound.
                                   textBox(o).m_textRange = v.userType() == qMetaTypeId<VTLRange>() ? v.value<VTLRange>()
                                                                                                    : VTLRange{0, 0};
                               })
                    .encodeWith(encodeTextRange)
                    .decodeWith(decodeTextRange),
                VTLKey(kVTLContentTextConnectedPredecessor, VTLValueType::Object)
                    .ofClass(QStringLiteral("VTLConnectedTextBoxPath"))
                    .stored()
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return VTLVariantFromObject(textBox(o).m_predecessorPath); },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   textBox(o).m_predecessorPath = VTLObjectFromVariant<VTLConnectedTextBoxPath>(v);
                               }),
                VTLKey(kVTLContentTextConnectedSuccessor, VTLValueType::Object)
                    .ofClass(QStringLiteral("VTLConnectedTextBoxPath"))
                    .stored()
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return VTLVariantFromObject(textBox(o).m_successorPath); },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   textBox(o).m_successorPath = VTLObjectFromVariant<VTLConnectedTextBoxPath>(v);
                               }),
                VTLKey(kVTLInspectorTextAlignmentKey, VTLValueType::UInt).stored().announced().defaultValue(quint64(0)),
                VTLKey(kVTLInspectorTextColorKey, VTLValueType::Color).stored().announced().defaultValue(QColor(0, 0, 0)),
                VTLKey(kVTLInspectorTextLineSpacingKey, VTLValueType::Double).stored().announced().defaultValue(19.0),
                VTLKey(kVTLInspectorTextParagraphMarginBottomKey, VTLValueType::Double).stored().announced().defaultValue(0.0),
                VTLKey(kVTLInspectorTextParagraphMarginTopKey, VTLValueType::Double).stored().announced().defaultValue(0.0),
                VTLKey(kVTLInspectorTextHyphenationKey, VTLValueType::Bool).stored().announced().defaultValue(true),
                VTLKey(kVTLInspectorTextFontKey, VTLValueType::Map)
                    .stored()
                    .announced()
                    .defaultValue(defaultFontDictionary())
                    .decodeWith([](const VTLKeyValueObject& o, const QJsonValue& stored, const QVariant&) -> QVariant {
                        // An invalid variant is returned for anything but a JSON object, and no
                        // missing font is noted then.
                        if (!stored.isObject())
                            return {};
                        // Decoding gets a const object, so the note in m_missingFontName works
                        // only while that member is mutable. initWithStorageDictionary() reads the
                        // note once the base class has finished loading.
                        const QVariant dictionary = stored.toObject().toVariantMap();
                        // The stored name stays the box's value whether or not the face is here;
                        // a face other than the default one that is missing is reported once.
                        if (const auto font = fontNameAndSize(dictionary);
                            font && font->first != kVTLContentTextBoxDefaultFontName
                            && !VTLFont::fontWithName(font->first, font->second))
                            textBox(o).m_missingFontName = font->first;
                        // A damaged dictionary is returned as well; boxFontName() and
                        // boxFontSize() answer with the defaults for it.
                        return dictionary;
                    }),
                VTLKey(kVTLInspectorTextInitialKey, VTLValueType::Bool).stored().announced().defaultValue(false),
                VTLKey(kVTLInspectorTextBoxGrowthDirectionKey, VTLValueType::UInt).stored().announced().defaultValue(quint64(0)),
                VTLKey(kVTLInspectorTextBoxInfoBoxActiveKey, VTLValueType::Bool).stored().announced().defaultValue(false),
                VTLKey(kVTLInspectorTextBoxInfoBoxShowOnLoadKey, VTLValueType::Bool).stored().defaultValue(true),
                VTLKey(kVTLInspectorTextThreadingToPreviousPageKey, VTLValueType::Bool).stored().defaultValue(false),
                VTLKey(kVTLInspectorTextThreadingToNextPageKey, VTLValueType::Bool).stored().defaultValue(false),
                VTLKey(kVTLInspectorTextBoxIDMLStylesModeKey, VTLValueType::Bool).stored().announced().defaultValue(true),
                VTLKey(kVTLInspectorTextBoxIDMLStylesKey, VTLValueType::UInt).stored().announced().defaultValue(quint64(13)),
                VTLKey(kVTLInspectorTextBoxInfoBoxShowInEditorKey, VTLValueType::Bool).announced().defaultValue(true),
                VTLKey(kVTLInspectorTextBoxTextSelectedKey, VTLValueType::Bool).defaultValue(false),
                VTLKey(kVTLContentTextBoxSelectedTextRangeKey, VTLValueType::Range)
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return QVariant::fromValue(textBox(o).selectedTextRange()); },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   // Values of another type are dropped and the selection stays as
                                   // it was.
                                   if (v.userType() == qMetaTypeId<VTLRange>())
                                       textBox(o).setSelectedTextRange(v.value<VTLRange>());
                               }),
                paddingSideKey(kVTLInspectorTextContentLeftPaddingKey, &VTLCSSBox::left),
                paddingSideKey(kVTLInspectorTextContentTopPaddingKey, &VTLCSSBox::top),
                paddingSideKey(kVTLInspectorTextContentRightPaddingKey, &VTLCSSBox::right),
                paddingSideKey(kVTLInspectorTextContentBottomPaddingKey, &VTLCSSBox::bottom),
                idmlGroupKeyInfo(0),
                idmlGroupKeyInfo(1),
                idmlGroupKeyInfo(2),
                idmlGroupKeyInfo(3),
                idmlGroupKeyInfo(4),
            },
            {},
        });
        VTLContentElementDeclareClass(c, {std::nullopt, declareInspectorTables});
        return c;
    }();
    return cls;
}

VTLContentTextBox::VTLContentTextBox(const VTLKeyValueClass& cls) : VTLContentBox(cls) {}

// One counter serves all boxes of the process, so two boxes do not end up with the same revision
// after a change, and a number is not used again for a later state. It is atomic because calls may
// come from different threads; the first call returns 1.
quint64 VTLContentTextBox::nextStyleRevision()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

// Sorts changes into three kinds. A font change gets a new style revision and goes on to the base
// class, a change of the text range goes to the base class only, and a change of the selection
// does neither. The revision is advanced before the base class is called, so code reached from
// there already sees the new number.
void VTLContentTextBox::keyValueDidChange(const QString& key)
{
    // The range and the selection change at every keystroke and feed no rule (the first
    // paragraph's rule, which follows the range, is compared by the flow itself).
    if (key != kVTLContentTextBoxTextRange && key != kVTLContentTextBoxSelectedTextRangeKey &&
        key != kVTLContentTextBoxSelectedParagraphsKey)
        m_styleRevision = nextStyleRevision();
    // The selection is held in memory only: its reports (for the inspector) change no stored form.
    if (key == kVTLContentTextBoxSelectedTextRangeKey || key == kVTLContentTextBoxSelectedParagraphsKey)
        return;
    VTLContentBox::keyValueDidChange(key);
}

VTLContentTextBox::~VTLContentTextBox()
{
    // A box that goes in the middle of a live change gives the elements-manager cache back.
    stopLiveReflowTimer();
}

// Padding sides and single IDML groups are not listed, because a write to one of them arrives as a
// change of the padding or the mask, which are.
const QStringList& VTLContentTextBox::keysForDocumentWideChangeNotification()
{
    static const QStringList keys{
        kVTLContentTextBoxTextRange, kVTLInspectorTextAlignmentKey, kVTLInspectorTextColorKey,
        kVTLInspectorTextLineSpacingKey, kVTLInspectorTextContentPaddingKey, kVTLInspectorTextParagraphMarginBottomKey,
        kVTLInspectorTextParagraphMarginTopKey, kVTLInspectorTextHyphenationKey, kVTLInspectorTextFontKey,
        kVTLInspectorTextInitialKey, kVTLInspectorTextBoxGrowthDirectionKey, kVTLInspectorTextBoxInfoBoxActiveKey,
        kVTLInspectorTextBoxInfoBoxShowInEditorKey, kVTLInspectorTextBoxIDMLStylesModeKey, kVTLInspectorTextBoxIDMLStylesKey};
    return keys;
}

const QStringList& VTLContentTextBox::keysCausingTextReflow()
{
    static const QStringList keys{kVTLInspectorMetricsFrameKey, kVTLInspectorTextLineSpacingKey,
                                  kVTLInspectorTextParagraphMarginTopKey, kVTLInspectorTextParagraphMarginBottomKey,
                                  kVTLInspectorTextFontKey, kVTLInspectorTextContentPaddingKey};
    return keys;
}

// setValue() uses this list to recognise side keys. setPaddingSide() treats whatever is not left,
// top or right as the bottom, so a key added here without a branch there would change the bottom
// padding.
const QStringList& VTLContentTextBox::textContentPaddingSideKeys()
{
    static const QStringList keys{kVTLInspectorTextContentLeftPaddingKey, kVTLInspectorTextContentTopPaddingKey,
                                  kVTLInspectorTextContentRightPaddingKey, kVTLInspectorTextContentBottomPaddingKey};
    return keys;
}

// Converts the text box's own values first and then passes the converted copy to the base class,
// which does its part with the same pair of versions.
std::optional<QJsonObject> VTLContentTextBox::migrateStorageDictionary(const QJsonObject& dictionary, const QString& fromVersion,
                                                                       const QString& toVersion)
{
    QJsonObject result = dictionary;
    // Before 1.0.1 the line spacing was a factor of the font size; since then it is in points.
    if (VTLVersioningCompareStandardizedVersions(fromVersion, QStringLiteral("1.0.1")) < 0) {
        // Both values have to be JSON numbers and their product finite, otherwise the spacing
        // stays as stored. A factor of 1.5 with a font size of 20 becomes 30 points. The version
        // test matters, because a second pass would multiply points by the size again.
        const QJsonValue spacing = result.value(kVTLInspectorTextLineSpacingKey);
        const QJsonValue size = result.value(kVTLInspectorTextFontKey).toObject().value(kVTLFontAdditionsFontSizeKey);
        if (spacing.isDouble() && size.isDouble() && std::isfinite(spacing.toDouble() * size.toDouble()))
            result.insert(kVTLInspectorTextLineSpacingKey, spacing.toDouble() * size.toDouble());
    }
    return VTLContentBox::migrateStorageDictionary(result, fromVersion, toVersion);
}

// Loading runs in a fixed order: the missing font note is cleared, the base class decodes the keys
// and may set it, and only then is it read. Clearing it after the base call would lose the report.
VTLKeyValueObjectPtr VTLContentTextBox::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    m_selectedTextRange = VTLRange{VTLNotFound, 0};
    m_missingFontName.clear();
    VTLKeyValueObjectPtr result = VTLContentBox::initWithStorageDictionary(dictionary);
    // The base class may answer with something other than this object. The rest of the set-up is
    // then skipped, as this object is not the loaded one.
    if (result.get() != this)
        return result;
    if (!m_missingFontName.isEmpty())
        registerDocumentError(VTLError::documentLoadingFontNotFoundErrorForFontName(m_missingFontName),
                              kVTLDocumentLoadingErrorCollectionName);
    // Cleared once reported, so the same finding is not reported again.
    m_missingFontName.clear();
    m_temporarilyLinkActive = false;
    // In memory only: every load starts with the default.
    setValueWithoutReports(kVTLInspectorTextBoxInfoBoxShowInEditorKey, true);
    // Set without reports, like the key before it, because restoring an in-memory default is not
    // an edit.
    setValueWithoutReports(kVTLInspectorTextBoxTextSelectedKey, false);
    return result;
}

VTLCSSBox VTLContentTextBox::textContentPadding() const
{
    const QVariant padding = value(kVTLInspectorTextContentPaddingKey);
    // A padding of an unexpected type counts as no padding, so callers can use the sides without
    // testing.
    return padding.userType() == qMetaTypeId<VTLCSSBox>() ? padding.value<VTLCSSBox>() : VTLCSSBoxZero;
}

// Tells a usable font from a defaulted one, which boxFontName() and boxFontSize() cannot do, since
// they answer in either case.
bool VTLContentTextBox::hasBoxFont() const
{
    return fontNameAndSize(value(kVTLInspectorTextFontKey)).has_value();
}

QString VTLContentTextBox::boxFontName() const
{
    const auto font = fontNameAndSize(value(kVTLInspectorTextFontKey));
    return font ? font->first : kVTLContentTextBoxDefaultFontName;
}

// The size falls back together with the name: a dictionary with a good size but an empty name
// gives the default size here, not its own.
double VTLContentTextBox::boxFontSize() const
{
    const auto font = fontNameAndSize(value(kVTLInspectorTextFontKey));
    return font ? font->second : kVTLContentTextBoxDefaultFontSize;
}

VTLFont VTLContentTextBox::boxFont() const
{
    // A face that is not installed is replaced for display only. The stored name stays in the
    // box's value.
    return VTLFont::fontWithNameOrSubstitute(boxFontName(), boxFontSize());
}

void VTLContentTextBox::setBoxFont(const VTLFont& font)
{
    // An empty font is ignored, so the box keeps the one it has.
    if (font)
        setValue(kVTLInspectorTextFontKey, font.dictionaryRepresentation());
}

QVariantMap VTLContentTextBox::fontAttributes() const
{
    return {{kVTLForegroundColorAttributeName, value(kVTLInspectorTextColorKey)}};
}

void VTLContentTextBox::setFontAttributes(const QVariantMap& attributes)
{
    // Only the colour is taken over. Other attributes are ignored, and a map without a colour
    // changes nothing.
    if (attributes.contains(kVTLForegroundColorAttributeName))
        setValue(kVTLInspectorTextColorKey, attributes.value(kVTLForegroundColorAttributeName));
}

// Gives the one colour that stands for what lies behind the text. A transparent box takes the
// page's background and a gradient its first colour. The result is an invalid QColor when the box
// is on no page, the type is unknown or the value is not a colour, so callers have to test it.
QColor VTLContentTextBox::boxColor() const
{
    QVariant color;
    switch (boxBackgroundType()) {
    case kVTLContentBoxBackgroundTransparent:
        if (const VTLModelObjectPtr page = containerPage())
            color = page->value(kPageBackgroundColorKey);
        break;
    case kVTLContentBoxBackgroundColor:
        color = value(kVTLInspectorBoxBackgroundColorKey);
        break;
    case kVTLContentBoxBackgroundGradient:
        color = value(kVTLInspectorBoxBackgroundColor1Key);
        break;
    default:
        break;
    }
    return color.userType() == QMetaType::QColor ? color.value<QColor>() : QColor();
}

VTLModelObjectPtr VTLContentTextBox::textAssetObject() const
{
    const VTLModelObjectPtr asset = anyAssignedAsset();
    // An assigned asset of another kind counts as none.
    return VTLContentTextAssetFromObject(asset) ? asset : nullptr;
}

// The pointer is borrowed. The shared pointer fetched here is gone on return, so the result must
// not be kept beyond the life of the asset.
VTLContentTextAsset* VTLContentTextBox::contentTextAsset() const
{
    return VTLContentTextAssetFromObject(textAssetObject());
}

QStringList VTLContentTextBox::acceptedAssetClasses() const
{
    return {kVTLTextAssetClassName, kVTLInMemoryTextAssetClassName};
}

// Setting the same range again returns at once and sends no reports, and it also leaves the
// temporary link state alone.
void VTLContentTextBox::setSelectedTextRange(const VTLRange& range)
{
    if (range == m_selectedTextRange)
        return;
    m_temporarilyLinkActive = false;
    // A bare insertion point such as {5, 0} turns text links off, while {5, 3} turns them on. Both
    // link flags are set before the reports, so observers find them matching the new range.
    m_textLinkEnabled = range.length != 0;
    // Reported, so that the inspector binds the character keys while text is selected.
    willChangeValueForKey(kVTLContentTextBoxSelectedTextRangeKey);
    // The assignment has to stay between the two reports, so that the old value can still be read
    // at the first and the new one at the second.
    m_selectedTextRange = range;
    didChangeValueForKey(kVTLContentTextBoxSelectedTextRangeKey);
}

void VTLContentTextBox::setSelectedParagraphs(const QList<std::shared_ptr<VTLContentTextFormat>>& paragraphs)
{
    // The lists are compared by pointer, not by content: a new list of equal but separate format
    // objects still counts as a change and is reported.
    if (paragraphs == m_selectedParagraphs)
        return;
    // Reported, so that the inspector binds the paragraph keys while paragraphs are selected.
    willChangeValueForKey(kVTLContentTextBoxSelectedParagraphsKey);
    m_selectedParagraphs = paragraphs;
    didChangeValueForKey(kVTLContentTextBoxSelectedParagraphsKey);
}

// The order of the tests decides who gets a key. Padding sides come first, then values for the
// whole chain, then the link keys, then values bound to the selection. What none of them takes is
// written to the box itself, so a font applied to selected text does not reach the font code below
// if setSelectionBoundValue() accepts it.
void VTLContentTextBox::setValue(const QString& key, const QVariant& value)
{
    if (textContentPaddingSideKeys().contains(key)) {
        setPaddingSide(key, value);
        return;
    }
    if (setChainWideValue(key, value))
        return;
    if (key == kVTLInspectorLinkActiveKey || key == kVTLInspectorLinkURLKey) {
        editTextLink(key, value);
        return;
    }
    if (setSelectionBoundValue(key, value))
        return;
    if (key != kVTLInspectorTextFontKey) {
        VTLContentBox::setValue(key, value);
        return;
    }
    // This has to come before the font is stored, because the line spacing is worked out from the
    // old font, which boxFont() still returns at this point.
    raiseLineSpacingForFont(value);
    const QVariant oldFont = this->value(key);
    VTLContentBox::setValue(key, value);
    // The value actually held is compared, not the one passed in, so storing an equal font does
    // not start the work on supplemental faces.
    if (!VTLKeyValueEqual(oldFont, this->value(key)))
        annotateSupplementalFontFacesForBoxFont();
}

void VTLContentTextBox::setPaddingSide(const QString& key, const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Input that is no number, is not finite or exceeds the int range is ignored and the padding
    // stays as it is. Text such as "12.7" converts and ends up as 12.
    if (!ok || !std::isfinite(number) || std::fabs(number) > double(std::numeric_limits<int>::max()))
        return;
    // Sides are whole points.
    const double points = std::trunc(number);
    // The whole padding is read, one side replaced and the whole written back. The other sides
    // keep their exact values: a top of 4.5 remains 4.5 when the left is set.
    VTLCSSBox padding = textContentPadding();
    if (key == kVTLInspectorTextContentLeftPaddingKey)
        padding.left = points;
    else if (key == kVTLInspectorTextContentTopPaddingKey)
        padding.top = points;
    else if (key == kVTLInspectorTextContentRightPaddingKey)
        padding.right = points;
    else
        padding.bottom = points;
    // Written through the base class, so it does not pass the routing in setValue() a second time.
    VTLContentBox::setValue(kVTLInspectorTextContentPaddingKey, QVariant::fromValue(padding));
}

// Keeps a larger font from being set on lines too tight for it. The spacing is only looked at when
// the new size exceeds it, and a smaller font does not lower it.
void VTLContentTextBox::raiseLineSpacingForFont(const QVariant& font)
{
    const auto newFont = fontNameAndSize(font);
    if (!newFont)
        return;
    bool ok = false;
    const double spacing = value(kVTLInspectorTextLineSpacingKey).toDouble(&ok);
    // With a spacing of 19, a size of 19 changes nothing and a size of 24 goes on. A spacing that
    // is missing or not finite goes on as well, since there is nothing usable to keep.
    if (ok && std::isfinite(spacing) && !(newFont->second > spacing))
        return;
    // The new font keeps the proportion of the old font to its spacing.
    const VTLFont reference = boxFont();
    const VTLFont wanted = VTLFont::fontWithNameOrSubstitute(newFont->first, newFont->second);
    // Without any font to measure, the spacing is 1.2 times the size rounded down: 24 gives 28.8
    // and so 28.
    const double raised = wanted ? VTLFontSuggestedLineHeightForFont(wanted, reference, ok ? spacing : 0)
                                 : std::floor(newFont->second * 1.2);
    if (!std::isfinite(raised))
        return;
    // Recorded in the box's own document, never in another project's current stream; a caller
    // already recording the box keeps it in its step.
    if (isRecordingValueChanges()) {
        VTLContentBox::setValue(kVTLInspectorTextLineSpacingKey, raised);
        return;
    }
    // There may be no stream; the spacing is then written without being recorded.
    const std::shared_ptr<VTLChangeStream> stream = recordingChangeStream();
    if (stream) {
        // The labelled action is opened first, then the recording, then the value is written. A
        // value written before the recording begins would be missing from the undo step.
        stream->beginDefaultActionWithLabel(
            VTLLocalizedString(QStringLiteral("undoTextBoxRaisedLineSpacing"), QStringLiteral("UndoLocalizable")));
        beginRecordingValueChangesIntoChangeStream(stream);
    }
    VTLContentBox::setValue(kVTLInspectorTextLineSpacingKey, raised);
    // Ends only the recording begun above. A recording that was already running took the early
    // return and is left to its owner.
    if (stream)
        finishRecordingValueChangesIntoChangeStream();
}

namespace {

bool hasValidNeighbourPath(const std::shared_ptr<VTLConnectedTextBoxPath>& neighbour)
{
    return neighbour && neighbour->isValidPath();
}

// `own`: the box's own path, asked for only when the neighbour's path is valid.
bool neighbourOnAnotherPage(const VTLModelObjectPathPtr& own, const std::shared_ptr<VTLConnectedTextBoxPath>& neighbour)
{
    // A missing or invalid neighbour counts as being on another page, and so does a box without a
    // path of its own. Only two known paths with the same immediate container give false.
    if (!hasValidNeighbourPath(neighbour))
        return true;
    return !own || own->immediateModelContainerIdentifier() != neighbour->immediateModelContainerIdentifier();
}

} // namespace

bool VTLContentTextBox::crossesPagesToNeighbour(const std::shared_ptr<VTLConnectedTextBoxPath>& neighbour) const
{
    // The own path is worked out only for a valid neighbour, as the answer is true without it
    // otherwise.
    return neighbourOnAnotherPage(hasValidNeighbourPath(neighbour) ? modelObjectPath() : nullptr, neighbour);
}

QVariantMap VTLContentTextBox::possibleInspectorBindings() const
{
    QVariantMap bindings = VTLContentBox::possibleInspectorBindings();
    // The own path once for both neighbours: every change of a value asks for these bindings
    // (the range at each keystroke among them), and making the path walks the model tree.
    const VTLModelObjectPathPtr own =
        hasValidNeighbourPath(m_predecessorPath) || hasValidNeighbourPath(m_successorPath) ? modelObjectPath() : nullptr;
    // The bool is stored as 1 or 0 and replaces the class-wide entry for this box. With a
    // predecessor on the same page the value is 0; with none, or one on another page, it is 1.
    bindings.insert(kVTLInspectorTextThreadingToPreviousPageKey, int(neighbourOnAnotherPage(own, m_predecessorPath)));
    bindings.insert(kVTLInspectorTextThreadingToNextPageKey, int(neighbourOnAnotherPage(own, m_successorPath)));
    return bindings;
}

// Names the inspector keys that apply to the selection at this moment: paragraph settings for
// selected paragraphs, character and link settings for a text range. With nothing selected, the
// base class answers.
QVariantMap VTLContentTextBox::possibleCurrentInspectorKeysForCoDependentKey(const QString& key) const
{
    QVariantMap keys;
    if (key == kVTLContentTextBoxSelectedParagraphsKey && !m_selectedParagraphs.isEmpty()) {
        for (const QString& k : {kVTLInspectorTextAlignmentKey, kVTLInspectorTextLineSpacingKey,
                                 kVTLInspectorTextParagraphMarginBottomKey, kVTLInspectorTextParagraphMarginTopKey,
                                 kVTLInspectorTextHyphenationKey})
            keys.insert(k, true);
        return keys;
    }
    // The location is tested, not the length, so an insertion point such as {5, 0} also offers
    // colour, font and link keys. Only the "not found" range counts as no selection.
    if (key == kVTLContentTextBoxSelectedTextRangeKey && m_selectedTextRange.location != VTLNotFound) {
        for (const QString& k : {kVTLInspectorTextColorKey, kVTLInspectorTextFontKey, kVTLInspectorLinkEditableKey,
                                 kVTLInspectorLinkActiveKey, kVTLInspectorLinkURLKey})
            keys.insert(k, true);
        return keys;
    }
    return VTLContentBox::possibleCurrentInspectorKeysForCoDependentKey(key);
}

// Exactly one of the two text tabs is shown, ahead of the base class's tabs. Which one depends on
// the in-memory "text selected" key, which each load resets to false, so a freshly loaded box
// starts with the text box tab.
QList<quint64> VTLContentTextBox::tabItems() const
{
    QList<quint64> items{value(kVTLInspectorTextBoxTextSelectedKey).toBool() ? kVTLInspectorItemTypeText
                                                                             : kVTLInspectorItemTypeTextBox};
    items.append(VTLContentBox::tabItems());
    return items;
}
