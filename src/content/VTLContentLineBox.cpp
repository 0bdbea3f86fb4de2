/*
 * Draws a line as a box without child nodes: the frame's height is the line's thickness, and the
 * CSS background is its look. A solid line is a plain background colour, while dots and dashes are
 * one small SVG tile repeated along x. The style values pass through tileSVG into
 * lineStyleProperties, which feeds both the generated page rules and the live updates in the
 * editor. Thickness has no stored value of its own, so setting it becomes a change of frame in
 * setValue.
 */
#include "content/VTLContentLineBox.h"

#include "foundation/VTLResources.h"
#include "graphics/VTLSVG.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"

#include <cmath>

const QString kVTLContentLineExportedCSSClassName = QStringLiteral("VTLLine");

namespace {

const QString kSVGMimeType = QStringLiteral("image/svg+xml");

// The keys that change how the background is drawn but not the frame. The list feeds the inspector
// tables and also decides which changes updateEditingWebView redraws by itself, so a new style key
// belongs here as well as in the class declaration.
const QStringList& styleKeys()
{
    static const QStringList keys{kVTLInspectorLineStyleKey, kVTLInspectorLineColorKey, kVTLInspectorLineSegmentSpacingKey,
                                  kVTLInspectorLineSegmentSizeKey};
    return keys;
}

double finiteOr(const QVariant& value, double fallback)
{
    // The conversion can succeed and still give infinity or NaN, for instance from the text "inf",
    // hence the second test.
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok && std::isfinite(d) ? d : fallback;
}

// A stored spacing or dash length as drawn: not negative, and no longer than a page is wide many
// times over, so a damaged file cannot ask for an absurd tile.
double segmentLength(const QVariant& value, double fallback)
{
    // The finite test has to come first, because NaN compares false with both bounds and would
    // pass through the clamp. A stored -3 becomes 0, and unreadable text becomes the fallback.
    return std::clamp(finiteOr(value, fallback), 0.0, 100000.0);
}

} // namespace

const VTLKeyValueClass& VTLContentLineBox::staticClass()
{
    // The class and its element tables are set up inside one initialiser, which runs once, so no
    // caller can obtain the class before its tables are declared.
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLContentLineBox"),
            &VTLContentBox::staticClass(),
            [] { return std::make_shared<VTLContentLineBox>(); },
            {
                // The box's frame key with this kind's default frame.
                VTLContentBox::staticClass().keyInfo(kVTLInspectorMetricsFrameKey)->defaultValue(QRectF(10, 10, 200, 4)),
                VTLKey(kVTLInspectorLineStyleKey, VTLValueType::UInt).stored().announced().defaultValue(quint64(0)),
                VTLKey(kVTLInspectorLineColorKey, VTLValueType::String).stored().announced().defaultValue(QStringLiteral("rgba(0,0,0,1.00)")),
                VTLKey(kVTLInspectorLineSegmentSpacingKey, VTLValueType::Double).stored().announced().defaultValue(6.0),
                VTLKey(kVTLInspectorLineSegmentSizeKey, VTLValueType::Double).stored().announced().defaultValue(10.0),
                VTLKey(kVTLInspectorLineWidthKey, VTLValueType::Double)
                    .accessors([](const VTLKeyValueObject& o) -> QVariant {
                                   // The thickness is read from the frame. The accessor's setter
                                   // is empty because setValue handles this key before it would
                                   // get there.
                                   return static_cast<const VTLContentLineBox&>(o).frame().height();
                               },
                               [](VTLKeyValueObject&, const QVariant&) {})
                    .affectedBy({kVTLInspectorMetricsFrameKey}),
            },
            {},
        });
        VTLContentElementDeclareClass(c, {false, [](VTLContentElementTables& tables) {
            // The width is added here and kept out of styleKeys, since a change of thickness
            // reaches the editor as a change of frame.
            for (const QString& key : styleKeys() + QStringList{kVTLInspectorLineWidthKey}) {
                tables.inspectorKeysForUndoTracking.insert(key, true);
                tables.possibleInspectorBindings.insert(key, true);
            }
            tables.possibleInspectorBindings.insert(kVTLInspectorMetricsRotationAngleKey, true);
            // A line has no box background and no proportion lock.
            for (const QString& key : {kVTLInspectorBoxBackgroundTypeKey, kVTLInspectorBoxBackgroundColorKey,
                                       kVTLInspectorBoxBackgroundColor1Key, kVTLInspectorBoxBackgroundColor2Key,
                                       kVTLInspectorMetricsConstrainProportionsActiveKey})
                tables.possibleInspectorBindings.insert(key, false);
            tables.tabItems.prepend(kVTLInspectorItemTypeLineBox);
            tables.tabItemNames.insert(kVTLInspectorItemTypeLineBox,
                                       VTLLocalizedString(kVTLInspectorViewControllerItemLineBox, QStringLiteral("InspectorLocalizable")));
            tables.tabItemViewElements.insert(
                kVTLInspectorItemTypeLineBox,
                {{QStringLiteral("viewElementLinePreview"),
                  {{QStringLiteral("viewElementOptionFoldable"), false}, {QStringLiteral("viewElementOptionHaveSeparatorBelow"), false}}},
                 {QStringLiteral("viewElementLine"),
                  {{QStringLiteral("viewElementOptionInitiallyExpanded"), true},
                   {QStringLiteral("viewElementOptionJoinWithElementBelow"), true}}},
                 {QStringLiteral("viewElementOpacity"), {}}});
        }});
        return c;
    }();
    return cls;
}

VTLContentLineBox::VTLContentLineBox(const VTLKeyValueClass& cls) : VTLContentBox(cls) {}

VTLContentLineBox::~VTLContentLineBox() = default;

VTLColor VTLContentLineBox::lineBoxColor() const
{
    const VTLColor color = VTLColor::colorFromCSSRepresentation(value(kVTLInspectorLineColorKey).toString());
    // Stored text that is no colour draws as black; the stored value itself is not altered.
    return color.isNull() ? VTLColor::rgb(0, 0, 0) : color;
}

void VTLContentLineBox::setLineBoxColor(const VTLColor& color)
{
    // A null colour is ignored, so the previous one stays. The value passed on is CSS text, so
    // setValue does not take its QColor branch again and the two methods cannot call each other
    // endlessly.
    if (!color.isNull())
        setValue(kVTLInspectorLineColorKey, color.CSSRepresentation());
}

void VTLContentLineBox::setValue(const QString& key, const QVariant& value)
{
    // The inspector's colour wells hand colours; the stored form is the CSS string.
    if (key == kVTLInspectorLineColorKey && value.userType() == QMetaType::QColor) {
        setLineBoxColor(VTLColor::fromQColor(value.value<QColor>()));
        return;
    }
    if (key != kVTLInspectorLineWidthKey) {
        VTLContentBox::setValue(key, value);
        return;
    }
    bool ok = false;
    const double v = value.toDouble(&ok);
    // Values that are not numbers, are negative or are absurdly large leave the line unchanged.
    if (!ok || !std::isfinite(v) || v < 0 || v > 1e9)
        return;
    // The line grows or shrinks about its middle; an odd extra pixel goes to the top.
    const QRectF r = VTLContentBoxIntegralFrame(frame());
    // Rounded to whole units before the test below, so 0.4 becomes 0 and is refused; the thinnest
    // line that can be set is 1.
    const double t = std::round(v);
    // A frame of no height has no integral form: the line would lose its place and length.
    if (t < 1 || r.isNull())
        return;
    // From y 10 and height 4, a thickness of 7 gives d = 3 and y = floor(8.5) = 8: two units are
    // added above and one below. Going back to 4 gives d = -3 and y = ceil(9.5) = 10, the starting
    // place. Rounding both directions the same way would make the line creep with each pair of
    // changes.
    const double d = t - r.height();
    const double y = d > 0 ? std::floor(r.y() - d / 2) : std::ceil(r.y() - d / 2);
    // Only the frame is written; the line width follows from its height.
    VTLContentBox::setValue(kVTLInspectorMetricsFrameKey, QRectF(r.x(), y, r.width(), t));
}

// Returns the SVG of one repeat of the pattern and puts its dimensions in size. A solid line
// returns empty text and leaves size untouched, so callers must test the text before they use the
// size.
QString VTLContentLineBox::tileSVG(QSizeF* size) const
{
    const double h = vtlRectFrame().size.height();
    const double g = segmentLength(value(kVTLInspectorLineSegmentSpacingKey), 6.0);
    const VTLColor c = lineBoxColor();
    // Anything but 1, 2 or 3 (a damaged value included) is a solid line.
    const double style = finiteOr(value(kVTLInspectorLineStyleKey), 0);
    // The range is tested before the cast because converting a negative or huge double to an
    // unsigned integer is undefined. A fraction within the range is cut off, so 2.7 counts as 2.
    switch (style >= 1 && style <= 3 ? quint64(style) : quint64(kVTLContentLineStyleSolid)) {
    case kVTLContentLineStyleRoundDots:
        *size = QSizeF(h + g, h);
        // The radius is half the thickness, so a dot fills the line's height. With height 4 and
        // spacing 6 the tile is 10 wide, and a line of length 200 shows 20 dots.
        return VTLSVGFileStringForFilledCircle(c, false, h / 2, 0, 0, g, 0);
    case kVTLContentLineStyleSquareDots:
        *size = QSizeF(h + g, h);
        return VTLSVGFileStringForFilledSquare(c, false, h, 0, 0, g, 0);
    case kVTLContentLineStyleDashed: {
        // The default dash of 10 and spacing of 6 make a tile 16 wide; a length of 200 holds 12.5
        // of them, so the pattern is cut off at the right end.
        const double z = segmentLength(value(kVTLInspectorLineSegmentSizeKey), 10.0);
        *size = QSizeF(z + g, h);
        return VTLSVGFileStringForFilledRect(c, false, z, h, 0, 0, g, 0);
    }
    default:
        return {};
    }
}

VTLCSSStyleProperties VTLContentLineBox::lineStyleProperties() const
{
    QSizeF tile;
    const QString svg = tileSVG(&tile);
    // Both forms set the image and the colour, because the editor applies them over the previous
    // style. Without "none" an old tile would stay on a solid line, and without "transparent" an
    // old solid colour would fill the gaps between dots.
    if (svg.isEmpty())
        return {{QStringLiteral("background-image"), QStringLiteral("none")},
                {QStringLiteral("background-color"), lineBoxColor().CSSRepresentation()}};
    return {{QStringLiteral("background-image"), QStringLiteral("url('%1')").arg(VTLDataURLForString(svg, kSVGMimeType))},
            {QStringLiteral("background-repeat"), QStringLiteral("repeat-x")},
            {QStringLiteral("background-color"), QStringLiteral("transparent")}};
}

QString VTLContentLineBox::cssStyleForCurrentLineStyleSettings(bool release, bool useRelativeSizes) const
{
    (void)release;
    QStringList declarations;
    for (const auto& [name, value] : lineStyleProperties())
        declarations.append(QStringLiteral("%1: %2;").arg(name, value));
    QString text = declarations.join(QLatin1Char(' '));
    // The tile is generated a second time here for its size alone, which is needed when sizes are
    // relative, so that the pattern scales with the box.
    QSizeF tile;
    const QSizeF box = frame().size();
    // A frame without area has no tile size to give in percent.
    if (useRelativeSizes && !tileSVG(&tile).isEmpty() && box.width() > 0 && box.height() > 0)
        text += VTLCSSBackgroundSizeRuleInPercent(box.width(), box.height(), tile.width(), tile.height());
    return text;
}

QList<VTLDOMNode> VTLContentLineBox::contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                             const QVariantMap& attributes)
{
    (void)document;
    // Exported pages recognise the line by its class, the editor by its type attribute. No nodes
    // are returned in either case, since the background draws the whole line.
    if (VTLHTMLExportServices::shared().isReleaseConfiguration(attributes))
        VTLDOMElementAddClass(containerNode, kVTLContentLineExportedCSSClassName);
    else
        VTLDOMSetAttributeForDomElement(containerNode, QLatin1String(kVTLEditingVantoloTypeAttributeName),
                                        QLatin1String(kVTLEditingVantoloTypeAttributeLineValue));
    return {};
}

QList<VTLCSSRuleRef> VTLContentLineBox::contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes)
{
    (void)document;
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    // The identifier is a stored value: escaped as a CSS identifier like every other box's.
    const VTLCSSRuleRef rule = VTLCSSRuleMake(boxSelectorForDOMIdentifier(domIdentifierWithAttributes(attributes)), QString());
    // The rule starts empty and takes the same declarations that the editor applies live, plus the
    // tile size when relative sizes are asked for.
    VTLCSSRuleAppendStyle(rule, cssStyleForCurrentLineStyleSettings(exporter.isReleaseConfiguration(attributes),
                                                                    exporter.shouldGenerateRelativeSizes(attributes)));
    return {rule};
}

void VTLContentLineBox::updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    auto* view = qobject_cast<VTLEditingWebView*>(webView);
    const VTLDOMElement element = view ? VTLDOMElementForIdentifier(view->domDocument(), identifier()) : VTLDOMElement();
    // Covers both a web view that is not the editing view and a line that is not on the page;
    // neither case reaches the base class.
    if (element.isNull())
        return;
    if (styleKeys().contains(keyPath)) {
        // The whole set is written even when one key changed, since a new style can switch between
        // the tile and the plain colour.
        VTLCSSSetStylePropertiesForElement(element, lineStyleProperties());
    } else if (keyPath == kVTLInspectorMetricsFrameKey) {
        // The tiles depend on the thickness.
        if (userInfo.value(QStringLiteral("oldValue")).toRectF().height() != userInfo.value(QStringLiteral("newValue")).toRectF().height())
            VTLCSSSetStylePropertiesForElement(element, lineStyleProperties());
        // Position and length are left to the base class; only a change of thickness needs a new
        // tile as well.
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
    } else if (keyPath != kVTLInspectorBoxBackgroundColorKey) {
        // Changes of the box background colour are dropped, because on this element the CSS
        // background colour belongs to the line itself.
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
    }
}
