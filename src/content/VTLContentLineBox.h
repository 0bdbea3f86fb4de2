// VTLContentLineBox: a straight line, solid, dotted (round or square dots) or dashed. The frame's
// height is the line's thickness ("lineBoxWidth", computed); the line fills the box along its
// width and turns with the box. Solid lines are the element's background colour; dotted and
// dashed lines repeat an SVG tile (a data URL) along the box as background image, in the editor
// and in release output alike.
//
// Live updates set the element's background properties in place, so a slider dragged over the
// spacing leaves one set of declarations, not one per step. Main thread only.
#pragma once

#include "model/VTLInspectorKeys.h"
#include "content/VTLContentBox.h"

#include "graphics/VTLColor.h"
#include "web/VTLCSSStyleProperties.h"

extern const QString kVTLContentLineExportedCSSClassName; // "VTLLine"

enum VTLContentLineStyle : quint64 {
    kVTLContentLineStyleSolid = 0,
    kVTLContentLineStyleRoundDots = 1,
    kVTLContentLineStyleSquareDots = 2,
    kVTLContentLineStyleDashed = 3,
};

class VTLContentLineBox : public VTLContentBox
{
public:
    using Ptr = std::shared_ptr<VTLContentLineBox>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentLineBox(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentLineBox() override;

    QString readableClassName() const override { return QStringLiteral("Line Box"); }

    // Stored as a CSS colour string; an unreadable one draws black.
    VTLColor lineBoxColor() const;
    void setLineBoxColor(const VTLColor& color);

    // "lineBoxWidth" changes the frame's height about its middle (one "frame" change).
    void setValue(const QString& key, const QVariant& value) override;

    bool hasSnappableAngle() const override { return true; }
    QString vtlSelectionHostedModelLayerClassForInitialSelection() const override
    {
        return QStringLiteral("VTLEditingLineSelectionHostLayer");
    }

    // The line's declarations; the release flag does not change them.
    QString cssStyleForCurrentLineStyleSettings(bool release, bool useRelativeSizes) const;
    // The same as properties (without the relative tile size), for the live update.
    VTLCSSStyleProperties lineStyleProperties() const;

    // ---- DOM ----
    QList<VTLDOMNode> contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                              const QVariantMap& attributes) override;
    QList<VTLCSSRuleRef> contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes) override;
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;

private:
    // The tile of a dotted or dashed line (SVG text and its size); null text for a solid line.
    QString tileSVG(QSizeF* size) const;
};
