/*
 * Turns the stored shape values, the fill, the stroke and the frame size into SVG text and places
 * it in the box's element. The class declaration supplies the keys, their defaults and the
 * inspector tables; SVGStringWithSizing reads the values, bounds them and picks the drawing
 * function. Page building parses that text into a node, while a live update swaps the element's
 * first child for newly drawn text. Both ways share the one drawing method, so the editor and the
 * output differ in sizing form, not in the shape drawn.
 */
#include "content/VTLContentShapeBox.h"

#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"
#include "graphics/VTLSVG.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"

#include <algorithm>
#include <cmath>

const QString kVTLContentShapeExportedCSSClassName = QStringLiteral("VTLShape");

namespace {

// One list feeds the undo tracking, the inspector bindings and the redraw test; a key added here
// joins all three, but still has to be declared with its default in staticClass.
const QStringList& shapeKeys()
{
    static const QStringList keys{kVTLInspectorShapeTypeKey,          kVTLInspectorBoxFillTypeKey,
                                  kVTLInspectorBoxFillColorKey,       kVTLInspectorShapeStarNumPeaksKey,
                                  kVTLInspectorShapeStarPeakDepthRatioKey, kVTLInspectorShapePolygonNumSidesKey,
                                  kVTLInspectorShapeHeartFatnessKey,  kVTLInspectorShapeHeartDentDepthKey};
    return keys;
}

// The keys whose change draws the shape anew.
const QStringList& redrawingKeys()
{
    // The stroke is drawn inside the SVG, so its keys redraw the picture too. They stay out of
    // shapeKeys because that list also fills this class's inspector tables.
    static const QStringList keys = shapeKeys() + QStringList{kVTLInspectorBoxStrokeTypeKey, kVTLInspectorBoxStrokeColorKey,
                                                              kVTLInspectorBoxStrokeWidthKey};
    return keys;
}

// Text such as "nan" or "inf" converts with ok set to true, so the finite test is needed besides
// ok; otherwise it would reach the path arithmetic.
double shapeFiniteOr(const QVariant& value, double fallback)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok && std::isfinite(d) ? d : fallback;
}

VTLInspectorViewElementList shapeBoxLayout()
{
    return {
        {QStringLiteral("viewElementShapePreview"),
         {{QStringLiteral("viewElementOptionFoldable"), false}, {QStringLiteral("viewElementOptionHaveSeparatorBelow"), false}}},
        {QStringLiteral("viewElementShape"),
         {{QStringLiteral("viewElementOptionInitiallyExpanded"), true}, {QStringLiteral("viewElementOptionJoinWithElementBelow"), true}}},
        {QStringLiteral("viewElementOpacity"), {}},
        {QStringLiteral("viewElementLink"), {{QStringLiteral("viewElementOptionFoldable"), false}}},
        VTLContentBoxFillViewElement(kVTLInspectorBoxFillTypeKey, kVTLInspectorBoxFillColorKey, false),
        VTLContentBoxStrokeViewElement(),
    };
}

} // namespace

QString VTLContentShapeTypeHumanReadableNameFromType(quint64 type)
{
    // The position in this list is the enum value: 3 is the star in both. Reordering one without
    // the other would mislabel shapes.
    static const QStringList nameKeys{QStringLiteral("ShapeBoxEllipseName"), QStringLiteral("ShapeBoxRectangleName"),
                                      QStringLiteral("ShapeBoxPolygonName"), QStringLiteral("ShapeBoxStarName"),
                                      QStringLiteral("ShapeBoxHeartName")};
    // Compared as 64-bit values before the narrowing to int, so a huge stored type cannot wrap
    // round to a valid index.
    return type < quint64(nameKeys.size()) ? VTLLocalizedString(nameKeys.at(int(type)), QStringLiteral("ModelLocalizable")) : QString();
}

quint64 VTLContentShapeBoundedCount(const QVariant& value)
{
    // Rounded down first, then bounded: 4.9 gives 4, 2.5 gives 3 and 5000 gives 1000. The clamp
    // works on doubles because converting a negative or oversized double to quint64 is undefined.
    const double count = std::floor(shapeFiniteOr(value, 0));
    return quint64(std::clamp(count, double(kVTLContentShapeMinimumCount), double(kVTLContentShapeMaximumCount)));
}

const VTLKeyValueClass& VTLContentShapeBox::staticClass()
{
    // The class and its inspector tables are set up together on first use, so a caller that gets
    // the class finds the tables filled.
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLContentShapeBox"),
            &VTLContentBox::staticClass(),
            [] { return std::make_shared<VTLContentShapeBox>(); },
            {
                // The box's frame key with this kind's default frame.
                VTLContentBox::staticClass().keyInfo(kVTLInspectorMetricsFrameKey)->defaultValue(QRectF(10, 10, 100, 100)),
                VTLKey(kVTLInspectorBoxFillTypeKey, VTLValueType::UInt).stored().announced().defaultValue(quint64(1)),
                VTLKey(kVTLInspectorBoxFillColorKey, VTLValueType::String).stored().announced().defaultValue(QStringLiteral("#000000")),
                VTLKey(kVTLInspectorShapeTypeKey, VTLValueType::UInt).stored().announced().defaultValue(quint64(1)),
                VTLKey(kVTLInspectorShapeStarNumPeaksKey).stored().announced().defaultValue(quint64(5)),
                VTLKey(kVTLInspectorShapeStarPeakDepthRatioKey, VTLValueType::Double).stored().announced().defaultValue(0.31),
                VTLKey(kVTLInspectorShapePolygonNumSidesKey).stored().announced().defaultValue(quint64(4)),
                VTLKey(kVTLInspectorShapeHeartFatnessKey, VTLValueType::Double).stored().announced().defaultValue(0.5),
                VTLKey(kVTLInspectorShapeHeartDentDepthKey, VTLValueType::Double).stored().announced().defaultValue(0.7),
            },
            {},
        });
        VTLContentElementDeclareClass(c, {false, [](VTLContentElementTables& tables) {
            for (const QString& key : shapeKeys())
                tables.inspectorKeysForUndoTracking.insert(key, true);
            for (const QString& key : shapeKeys() + QStringList{kVTLInspectorMetricsRotationAngleKey})
                tables.possibleInspectorBindings.insert(key, true);
            // The shape takes its colour from the fill keys, so the background type and colour are
            // entered with false.
            for (const QString& key : {kVTLInspectorBoxBackgroundTypeKey, kVTLInspectorBoxBackgroundColorKey})
                tables.possibleInspectorBindings.insert(key, false);
            tables.prependTabItem(kVTLInspectorItemTypeShapeBox, kVTLInspectorViewControllerItemShapeBox, shapeBoxLayout());
        }});
        return c;
    }();
    return cls;
}

VTLContentShapeBox::VTLContentShapeBox(const VTLKeyValueClass& cls) : VTLContentBox(cls) {}

VTLContentShapeBox::~VTLContentShapeBox() = default;

quint64 VTLContentShapeBox::shapeType() const
{
    // Values outside 0 to below 5, and unreadable ones (read as -1), become 5, which is no enum
    // value and falls into the default case of the drawing switch. The range is tested before the
    // cast; a fraction such as 3.7 is cut to 3.
    const double type = shapeFiniteOr(value(kVTLInspectorShapeTypeKey), -1);
    return type >= 0 && type < 5 ? quint64(type) : quint64(5);
}

QString VTLContentShapeBox::SVGStringWithScale(double scale, bool relative) const
{
    return SVGStringWithSizing(scale, relative ? VTLSVGSizing::Relative : VTLSVGSizing::Absolute);
}

QString VTLContentShapeBox::editingSVGString() const
{
    return SVGStringWithSizing(1, VTLSVGSizing::InPlace);
}

// The one place that draws, for output, relative output and the editor alike. The picture starts
// at 0, 0 whatever the frame's position: a frame of 10, 10, 100, 100 at scale 2 gives a 200 by 200
// rectangle with its centre at 100, 100 and radii of 100.
QString VTLContentShapeBox::SVGStringWithSizing(double scale, VTLSVGSizing sizing) const
{
    const double factor = scale > 0 && std::isfinite(scale) ? scale : 1.0;
    const QRectF r(0, 0, frame().width() * factor, frame().height() * factor);
    const bool stroked = boxStrokeType() == kVTLContentBoxStrokeSolid;
    const VTLColor stroke = stroked ? VTLColor::fromQColor(boxStrokeColor()) : VTLColor();
    // The stroke grows with the scale, 3 at scale 2 being drawn as 6. Without a solid stroke both
    // the colour and the width are neutral, so a stored width has no effect.
    const double width = stroked ? factor * (std::isfinite(boxStrokeWidth()) ? boxStrokeWidth() : 0.0) : 0.0;
    // Only fill type 1 reads the stored colour; another or unreadable type passes a
    // default-constructed colour.
    const VTLColor fill = shapeFiniteOr(value(kVTLInspectorBoxFillTypeKey), 0) == 1
                            ? VTLColor::colorFromCSSRepresentation(value(kVTLInspectorBoxFillColorKey).toString())
                            : VTLColor();
    const QPointF c = r.center();
    const double rx = r.width() / 2, ry = r.height() / 2;
    switch (shapeType()) {
    case kVTLContentShapeTypeEllipse:
        return VTLSVGFileStringForEllipse(fill, stroke, sizing, c.x(), c.y(), rx, ry, width);
    case kVTLContentShapeTypeRectangle:
        return VTLSVGFileStringForRect(fill, stroke, sizing, width, r);
    case kVTLContentShapeTypePolygon:
        return VTLSVGFileStringForPolygon(int(polygonNumSides()), fill, stroke, sizing, c.x(), c.y(), rx, ry, width);
    case kVTLContentShapeTypeStar: {
        // The depth is a share of the full width, not of the radius or the height: the default
        // 0.31 in a box 100 wide gives 31.
        const double ratio = std::clamp(shapeFiniteOr(value(kVTLInspectorShapeStarPeakDepthRatioKey), 0), 0.0, 1.0);
        return VTLSVGFileStringForStar(int(starNumPeaks()), fill, stroke, sizing, c.x(), c.y(), rx, ry, ratio * r.width(), width);
    }
    case kVTLContentShapeTypeHeart:
        // The fallbacks repeat the defaults declared in staticClass; change them together, or an
        // unreadable value draws a different heart than a missing one.
        return VTLSVGFileStringForHeart(fill, stroke, sizing, shapeFiniteOr(value(kVTLInspectorShapeHeartFatnessKey), 0.5),
                                        shapeFiniteOr(value(kVTLInspectorShapeHeartDentDepthKey), 0.7), width, r);
    default:
        return {};
    }
}

VTLDOMNode VTLContentShapeBox::domNodeForCurrentShape(const VTLDOMDocument& document, const QVariantMap* attributes) const
{
    const bool relative = attributes && VTLHTMLExportServices::shared().shouldGenerateRelativeSizes(*attributes);
    // The editor's page redraws the picture in place (updateEditingWebView): it gets the form
    // that takes a resize cheaply.
    const bool editing = attributes && !VTLHTMLExportServices::shared().isReleaseConfiguration(*attributes);
    // Relative sizes win over the editor's form when the attributes ask for both. Without
    // attributes both flags are false and the absolute form is used.
    const QString svg = relative ? SVGStringWithScale(1, true) : editing ? editingSVGString() : SVGStringWithScale(1, false);
    return svg.isEmpty() ? VTLDOMNode() : VTLDOMCreateFragmentInDocumentWithHTMLString(document, QUrl(), svg);
}

QList<VTLDOMNode> VTLContentShapeBox::contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                              const QVariantMap& attributes)
{
    if (VTLHTMLExportServices::shared().isReleaseConfiguration(attributes))
        VTLDOMElementAddClass(containerNode, kVTLContentShapeExportedCSSClassName);
    else
        VTLDOMSetAttributeForDomElement(containerNode, QLatin1String(kVTLEditingVantoloTypeAttributeName),
                                        QLatin1String(kVTLEditingVantoloTypeAttributeShapeValue));
    // An unknown shape type has no SVG and therefore a null node; it is left out, so the list
    // never holds a null node.
    const VTLDOMNode node = domNodeForCurrentShape(document, &attributes);
    return node.isNull() ? QList<VTLDOMNode>() : QList<VTLDOMNode>{node};
}

QList<VTLCSSRuleRef> VTLContentShapeBox::contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes)
{
    (void)document;
    if (VTLHTMLExportServices::shared().isReleaseConfiguration(attributes))
        return {};
    // Otherwise a stroked shape would show the box's rectangle around its own outline.
    return {VTLCSSRuleMake(boxSelectorForDOMIdentifier(domIdentifierWithAttributes(attributes)), QStringLiteral("outline-style: none;"))};
}

void VTLContentShapeBox::updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    auto* view = qobject_cast<VTLEditingWebView*>(webView);
    if (!view)
        return;
    // True for a resize as well as a move; a pure move has left the method by the time the flag is
    // tested.
    const bool moved = keyPath == kVTLInspectorMetricsFrameKey;
    // A move alone needs no look-up of the element (a call into the page per box of a selection).
    if (relayedChangeMovesFrameOnly(keyPath, userInfo)) {
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
        return;
    }
    // The replacement relies on the SVG being the element's first child. The box's own update
    // follows only for a frame change and only if the element was found; a colour or stroke change
    // ends with the redraw.
    if (moved || redrawingKeys().contains(keyPath)) {
        // The picture is drawn anew through the element API: a resized or recoloured selection
        // does this for every shape in it. The outline is the shape's stroke: the box's border
        // styles stay as they are.
        if (VTLDOMReplaceFirstChildOfElementWithIdentifier(view, identifier(), editingSVGString()) && moved)
            VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
        return;
    }
    // A background colour change is not passed on at all. For the remaining keys the element is
    // looked up first, so a page that does not hold this box is left alone.
    if (keyPath != kVTLInspectorBoxBackgroundColorKey && !VTLDOMElementForIdentifier(view->domDocument(), identifier()).isNull())
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
}
