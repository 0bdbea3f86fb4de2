// VTLContentBox: the positioned, rotatable rectangle on a page, and the base of every box kind
// (image, slideshow, widget, shape, line, indicator, subarticle, the text boxes).
//
// Values (VTLContentBox.cpp): an integral, unrotated frame in page points (origin rounded down,
// far edges rounded up; no area gives the zero rectangle), a rotation angle in degrees about the
// centre, z-index, background (transparent, one colour, gradient), outline ("stroke"), content
// border, padding, link, opacity and the in-memory "hidden". The inspector's metrics keys
// ("metricsOffsetX" ...) read the frame and are written back as one "frame" change, so the undo
// step and the editor see a frame change. Stored as JSON: "frame" as "{{x, y}, {w, h}}" (any text
// with four numbers reads back), the two CSS boxes as "cssbox(t,r,b,l)", colours as CSS strings.
//
// DOM (VTLContentBoxDOM.cpp): the element and CSS rules the box writes for the editor and for
// release output, and the live update of its element for each changed value, which the editing
// web view relays to updateEditingWebView. Box kinds add inner nodes, rules and release markup
// through the virtual hooks below.
//
// Main thread only.
#pragma once

#include "model/VTLInspectorKeys.h"
#include "content/VTLContentElement.h"
#include "foundation/VTLRect.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "web/VTLCSS.h"

#include <QColor>
#include <QRectF>

// Keys.
extern const QString kVTLContentBoxVtlFrameRectKey;                  // "vtlRectFrame"
// Release markup.
extern const QString kVTLContentBoxExportedCSSClassName;             // "VTLBox"
extern const QString kVTLContentBoxExternalLinkCSSClassName;         // "extLink"
extern const QString kVTLContentBoxExternalLinkAttributeName;        // "data-href"
// The class an inner node carries when its font is missing; it moves to the box element.
extern const QString kVTLContentBoxFontErrorCSSClassName;            // "fontError"

// Background types (boxBackgroundType) and outline types (boxStrokeType).
enum VTLContentBoxBackgroundType : quint64 {
    kVTLContentBoxBackgroundTransparent = 0,
    kVTLContentBoxBackgroundColor = 1,
    kVTLContentBoxBackgroundGradient = 2,
};
enum VTLContentBoxStrokeType : quint64 { kVTLContentBoxStrokeNone = 0, kVTLContentBoxStrokeSolid = 1 };

// The platform's integral rectangle: origin rounded down, far edges rounded up; a rectangle with
// no width or no height (or not finite) is the zero rectangle.
QRectF VTLContentBoxIntegralFrame(const QRectF& rect);
// Pages are a few thousand points wide; a frame width or height beyond this is refused where it
// enters the box (up to it the integral size stays exact). Origins may lie anywhere finite.
constexpr double kVTLContentBoxLargestFrameCoordinate = 1.0e15;
// YES for a frame whose numbers and edges are all finite and whose size is within the bound.
bool VTLContentBoxFrameIsStorable(const QRectF& rect);
// What a writer may store through the box's keys (a file read keeps what it holds): offsets
// within the frame bound, a width or height of at least one point, an opacity from 0 to 1 and a
// stroke from 0 to this width. An offset beyond is refused; the others become the bound they broke.
constexpr double kVTLContentBoxSmallestWrittenSize = 1.0;
constexpr double kVTLContentBoxLargestStrokeWidth = 1000.0;
// The four numbers of a stored rectangle text in order, whatever its braces ("{10,10,200,200}" and
// "{{10, 10}, {200, 200}}" alike); the zero rectangle for any other text.
QRectF VTLContentBoxRectFromText(const QString& text);

class VTLContentBox : public VTLContentElement, public VTLModelObjectsPBoardSecondaryBox
{
public:
    using Ptr = std::shared_ptr<VTLContentBox>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentBox(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentBox() override;

    QString readableClassName() const override { return QStringLiteral("Content Box"); }
    QString description() const;

    // ---- values ----
    QRectF frame() const { return m_frame; }
    // Stores the rectangle made integral (plain setter: neither records nor announces). Box kinds
    // that derive values from the frame extend it.
    virtual void setFrame(const QRectF& frame);
    double angle() const { return m_angle; }
    qint64 zIndex() const { return m_zIndex; }
    quint64 boxBackgroundType() const { return m_boxBackgroundType; }
    QColor boxBackgroundColor() const { return m_backgroundColor; }
    QColor boxBackgroundColor1() const { return m_boxBackgroundColor1; }
    QColor boxBackgroundColor2() const { return m_boxBackgroundColor2; }
    quint64 boxStrokeType() const { return m_boxStrokeType; }
    QColor boxStrokeColor() const { return m_boxStrokeColor; }
    double boxStrokeWidth() const { return m_boxStrokeWidth; }
    QColor boxBorderColor() const { return m_borderColor; }
    VTLCSSBox boxContentBorder() const { return m_contentBorder; }
    double opacity() const;
    bool isHidden() const;
    bool linkActive() const;
    QString linkURL() const;

    // The frame with the angle in radians, normalised into (-pi, pi].
    VTLRect vtlRectFrame() const;
    // Takes the angle in DEGREES (as VTLRectFromPoints answers it): sets "frame" and then "angle"
    // by key-value coding, so both are recorded and announced; nothing when nothing changes.
    void setVtlRectFrame(const VTLRect& rect);
    // "metricsProportions" := width / height (a height of 0 counts as 1).
    void updateAspectRatio();

    // The change stream of the box's own document (a stream associated with the box first);
    // nullptr when none records.
    std::shared_ptr<VTLChangeStream> recordingChangeStream() const { return assignmentChangeStream(); }
    // YES while an undo or redo of the box's project plays a recorded step. What a change of the
    // box does to other objects (chained boxes, its caption) was recorded as operations of their
    // own and replays by itself, so the box then changes only itself.
    bool isReplayingRecordedStep() const;

    // Metrics keys are routed to the frame; "metricsConstrainProportions" first updates the ratio.
    void setValue(const QString& key, const QVariant& value) override;
    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;

    // ---- hooks of the box kinds ----
    // The DOM id of the box's content container.
    virtual QString containerIdentifier() const { return identifier(); }
    virtual bool hasSnappableAngle() const;
    virtual bool shouldDisplaySelectionSecondaryBox() const { return true; }
    virtual bool hasSecondaryBox() const { return false; }
    bool isSecondaryBox() const override { return false; }
    VTLModelObjectPtr secondaryBox() const override { return nullptr; }
    virtual bool shouldHavePassiveBoxes() const { return false; }
    bool hasPassiveBoxes() const { return !passiveBoxesArray().isEmpty(); }
    virtual bool isPassiveBox() const { return false; }
    virtual VTLModelObjectPtr mainBox() const { return nullptr; }
    QList<VTLModelObjectPtr> passiveBoxesArray() const { return passiveBoxes().values(); }
    virtual QMap<QString, VTLModelObjectPtr> passiveBoxes() const { return {}; }
    virtual QRectF relativePositionForPassiveBoxFromMainBoxRect(const QRectF& mainBoxRect) const { return mainBoxRect; }
    virtual void updatePassiveBoxesEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
    {
        (void)webView, (void)keyPath, (void)userInfo;
    }
    // Names of the overlay layer classes that host the box's selection (page editor).
    virtual QString vtlSelectionHostedModelLayerClassForInitialSelection() const
    {
        return QStringLiteral("VTLEditingBoxSelectionHostLayer");
    }
    virtual QString vtlSelectionHostedModelLayerClassForSecondarySelection() const
    {
        return QStringLiteral("VTLEditingBoxSecondarySelectionHostLayer");
    }

    // ---- DOM, CSS and release markup (VTLContentBoxDOM.cpp) ----
    // The box element and its rules (sorted by selector); empty for a hidden box.
    VTLWebkitHTMLEmittedContent vtlEmittedDomNodesAndStylesForDocument(const VTLDOMDocument& document,
                                                                      const QVariantMap& attributes) override;
    // Changes the box's element in the editing web view for one changed value.
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;
    // Whether a relayed change (its key path and user info) moved the frame and kept its size.
    static bool relayedChangeMovesFrameOnly(const QString& keyPath, const QVariantMap& userInfo);

    virtual QList<VTLDOMNode> contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                      const QVariantMap& attributes)
    {
        (void)document, (void)containerNode, (void)attributes;
        return {};
    }
    virtual QList<VTLCSSRuleRef> contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes)
    {
        (void)document, (void)attributes;
        return {};
    }
    // Editor output: the content border on the box's "div" children; release output: none.
    virtual QList<VTLCSSRuleRef> contentCssSharedRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes);
    virtual QStringList extraCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const
    {
        (void)attributes;
        return {};
    }
    virtual QList<QPair<QString, QString>> extraHtmlAttributesForReleaseWithAttributes(const QVariantMap& attributes) const
    {
        (void)attributes;
        return {};
    }
    // "extLink" / "data-href" for an active link with an address.
    virtual QStringList boxBaseCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const;
    virtual QList<QPair<QString, QString>> boxBaseHtmlAttributesForReleaseWithAttributes(const QVariantMap& attributes) const;

    // The box rule's selector: "div#<DOM identifier>".
    static QString boxSelectorForDOMIdentifier(const QString& domIdentifier);
    // The DOM identifier of the box under the attributes (prefix, release identifier map).
    QString domIdentifierWithAttributes(const QVariantMap& attributes) const;
    // The content border declarations; empty when there is none.
    QString contentBorderStyleStringWithAttributes(const QVariantMap& attributes) const;
    // "rotate3d(0,0,1,<angle>deg)"; empty for no rotation.
    QString currentCSSTransformString() const;
    // The outline declarations of the stroke; empty when the type writes none.
    QList<QPair<QString, QString>> strokeStyleProperties() const;
    // The background declarations for inline styles; empty for an unknown type.
    QList<QPair<QString, QString>> backgroundStyleProperties() const;

private:
    void setValueRoutedToFrame(const QString& key, double value);

    QRectF m_frame;
    double m_angle = 0.0;
    qint64 m_zIndex = 0;
    quint64 m_boxBackgroundType = 0;
    QColor m_backgroundColor;
    QColor m_boxBackgroundColor1;
    QColor m_boxBackgroundColor2;
    quint64 m_boxStrokeType = 0;
    QColor m_boxStrokeColor;
    double m_boxStrokeWidth = 2.0;
    QColor m_borderColor;
    VTLCSSBox m_contentBorder;
    bool m_hidden = false;
};
