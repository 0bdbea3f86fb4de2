// VTLContentShapeBox: a box that shows one vector shape (ellipse, rectangle, regular polygon, star,
// heart) filling its frame, drawn as an SVG document inside the box's element in the editor and in
// release output alike. Fill and stroke are the box's fill ("boxFillType" 1 with "boxFillColor")
// and outline ("boxStrokeType" 1 with "boxStrokeColor" and "boxStrokeWidth"); the shape keys are
// stored values of the class.
//
// Polygon sides and star peaks are read bounded to 3 ... 1,000 (a damaged or hostile project could
// otherwise make a page build a path of billions of points); the peak depth ratio to 0 ... 1.
//
// Live updates replace the SVG node (the box element's first child) when a shape value or the
// frame's size changes; a move leaves it alone. Main thread only (the SVG text itself is pure).
#pragma once

#include "graphics/VTLSVG.h"

#include "model/VTLInspectorKeys.h"
#include "content/VTLContentBox.h"

extern const QString kVTLContentShapeExportedCSSClassName;      // "VTLShape"

enum VTLContentShapeType : quint64 {
    kVTLContentShapeTypeEllipse = 0,
    kVTLContentShapeTypeRectangle = 1,
    kVTLContentShapeTypePolygon = 2,
    kVTLContentShapeTypeStar = 3,
    kVTLContentShapeTypeHeart = 4,
};

// The fewest and the most polygon sides or star peaks drawn.
inline constexpr quint64 kVTLContentShapeMinimumCount = 3;
inline constexpr quint64 kVTLContentShapeMaximumCount = 1000;

// The localized name of a shape type (table "ModelLocalizable"); null for 5 and above.
QString VTLContentShapeTypeHumanReadableNameFromType(quint64 type);
// A stored side or peak count as drawn: a whole number in 3 ... 1,000 (3 for anything unreadable).
quint64 VTLContentShapeBoundedCount(const QVariant& value);

class VTLContentShapeBox : public VTLContentBox
{
public:
    using Ptr = std::shared_ptr<VTLContentShapeBox>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentShapeBox(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentShapeBox() override;

    QString readableClassName() const override { return QStringLiteral("Shape Box"); }

    quint64 shapeType() const;
    quint64 polygonNumSides() const { return VTLContentShapeBoundedCount(value(kVTLInspectorShapePolygonNumSidesKey)); }
    quint64 starNumPeaks() const { return VTLContentShapeBoundedCount(value(kVTLInspectorShapeStarNumPeaksKey)); }

    // SVG text of the shape at the scale (0 or below counts as 1); null for an unknown type.
    QString SVGStringWithScale(double scale) const { return SVGStringWithScale(scale, false); }
    QString SVGStringWithScale(double scale, bool useRelativeSizes) const;
    // The same picture at scale 1 as the editor page holds it: it fills the box, whose size it
    // has, and a resize changes path data at most (see VTLSVGSizing::InPlace).
    QString editingSVGString() const;

    // ---- DOM ----
    QList<VTLDOMNode> contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                              const QVariantMap& attributes) override;
    // Editor: switches off the outline the box writes for its stroke (the SVG draws the stroke).
    QList<VTLCSSRuleRef> contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes) override;
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;
    QString vtlSelectionHostedModelLayerClassForInitialSelection() const override
    {
        return QStringLiteral("VTLEditingBoxSelectionHostLayer");
    }

private:
    QString SVGStringWithSizing(double scale, VTLSVGSizing sizing) const;
    // The SVG at scale 1 parsed into a fragment of the document (relative sizes when the
    // attributes ask for them; none means absolute); null without an SVG.
    VTLDOMNode domNodeForCurrentShape(const VTLDOMDocument& document, const QVariantMap* attributes) const;
};
