// VTLContentIndicatorBox: the passive box of a slideshow: a strip of one dot per image, centred 4
// points under the slideshow. It exists only in memory: its slideshow makes it (when read, when
// placed on a page, when it gets its first real image) and removes it; it is never stored and
// cannot be selected. Its DOM and CSS come with the slideshow's editor DOM.
//
// Main thread only.
#pragma once

#include "content/VTLContentBox.h"

extern const QString kVTLContentIndicatorBoxIdentifierSuffix;  // "-indicator"

class VTLContentIndicatorBox : public VTLContentBox
{
public:
    using Ptr = std::shared_ptr<VTLContentIndicatorBox>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentIndicatorBox(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentIndicatorBox() override;

    QString readableClassName() const override { return QStringLiteral("Indicator Box"); }

    // The slideshow (a weak back reference: the slideshow owns the indicator).
    std::shared_ptr<VTLContentBox> mainBoxPointer() const { return m_mainBox.lock(); }
    VTLModelObjectPtr mainBox() const override { return m_mainBox.lock(); }
    void setMainBox(const std::shared_ptr<VTLContentBox>& box) { m_mainBox = box; }

    // NO exactly when "hidden" is YES; the setter writes "hidden" by key-value coding.
    bool visible() const { return !isHidden(); }
    void setVisible(bool visible);

    // x = M.x + (M.w - 5n - (2n - 2)) / 2, y = M.maxY + 4, w = 7n - 2, h = 11 (n = the main box's
    // assigned identifiers, at least 1).
    QRectF relativePositionForPassiveBoxFromMainBoxRect(const QRectF& mainBoxRect) const override;
    // The frame from the main box's frame (made integral by the frame setter).
    void refreshFrame();

    QString containerIdentifier() const override { return identifier() + kVTLContentIndicatorBoxIdentifierSuffix; }
    bool isPassiveBox() const override { return true; }
    bool isSelectableFrame() const override { return false; }
    bool shouldBeJSONEncoded() const override { return false; }

    // ---- DOM (VTLContentIndicatorBoxDOM.cpp) ----
    // Editor only: a container with one dot per image of the slideshow, the current one "selected".
    QList<VTLDOMNode> contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                              const QVariantMap& attributes) override;
    // The four dot rules (editor and thumbnail recipes); none in other release output.
    QList<VTLCSSRuleRef> contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes) override;
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;
    // The geometry above applied to the DOM frame of the slideshow's image element (its frame
    // less padding and border); the slideshow's frame when that element is missing.
    QRectF frameFromMainBoxInDocument(const VTLDOMDocument& document) const;

private:
    std::weak_ptr<VTLContentBox> m_mainBox;
};
