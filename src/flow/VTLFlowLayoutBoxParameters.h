// The per-element settings of an article's flow form: margins with a unit per side, a maximum
// width and, for text, an override of the shown range, base formats from the text box chain, line
// height, alignment and text size. The article's flow configuration owns one object per box and
// per main-text paragraph (VTLFlowLayoutArticleConfiguration.h), makes them, hands them out by
// identifier and stores them inside its own stored form.
//
// Classes: VTLFlowLayoutBoxParameters (images, slideshows, shapes, widgets, ...) >
// VTLFlowLayoutIntermediateTextBoxParameters (the text keys; never made itself) >
// VTLFlowLayoutTextBoxParameters (text boxes) and VTLFlowLayoutMainParagraphBoxParameters
// (paragraphs of the main text).
//
// Stored numbers come from outside and are kept as stored; what they are used as goes through the
// usable...() readers, which keep every value within the inspector's ranges (and finite). The
// margin side keys ("flowBoxMarginTop" ...) answer usable values too.
#pragma once

#include "model/VTLInspectorBindableModel.h"
#include "model/VTLInspectorKeys.h"
#include "model/VTLModelObject.h"
#include "platform/VTLRange.h"
#include "web/VTLCSS.h"

#include <QRectF>

class VTLContentTextBox;
class VTLContentTextFormatList;

extern const QString kVTLFlowLayoutBoxParametersMarginKey;                   // "flowBoxMargin"
extern const QString kVTLFlowLayoutBoxParametersMarginRelativeMaskKey;       // "flowBoxMarginRelativeMask"
extern const QString kVTLFlowLayoutBoxParametersMaxWidthKey;                 // "flowBoxMaxWidth"
extern const QString kVTLFlowLayoutBoxParametersMarginTopKey;                // "flowBoxMarginTop"
extern const QString kVTLFlowLayoutBoxParametersMarginRightKey;              // "flowBoxMarginRight"
extern const QString kVTLFlowLayoutBoxParametersMarginBottomKey;             // "flowBoxMarginBottom"
extern const QString kVTLFlowLayoutBoxParametersMarginLeftKey;               // "flowBoxMarginLeft"
extern const QString kVTLFlowLayoutBoxParametersMarginRelativeMaskTopKey;    // "flowBoxMarginRelativeMaskTop"
extern const QString kVTLFlowLayoutBoxParametersMarginRelativeMaskRightKey;  // "flowBoxMarginRelativeMaskRight"
extern const QString kVTLFlowLayoutBoxParametersMarginRelativeMaskBottomKey; // "flowBoxMarginRelativeMaskBottom"
extern const QString kVTLFlowLayoutBoxParametersMarginRelativeMaskLeftKey;   // "flowBoxMarginRelativeMaskLeft"
extern const QString kVTLFlowLayoutTextBoxParametersOverrideTextRangeKey;    // "flowTextBoxOverrideTextRange"
extern const QString kVTLFlowLayoutTextBoxParametersBaseFormatListKey;       // "flowTextBoxBaseFormatList"
extern const QString kVTLFlowLayoutTextBoxParametersLineHeightKey;           // "flowLineHeight"
extern const QString kVTLFlowLayoutTextBoxParametersTextAlignmentKey;        // "flowTextBoxTextAlignment"
extern const QString kVTLFlowLayoutTextBoxParametersTextSizeKey;             // "flowBoxTextSize"


// Text sizes of the flow are factors within the inspector's slider range.
inline constexpr double kVTLFlowLayoutTextSizeMinimum = 0.5;
inline constexpr double kVTLFlowLayoutTextSizeMaximum = 2.0;

// The four sides of a box, in the order the margin fields list them.
enum class VTLFlowBoxSide { Top, Right, Bottom, Left };
double VTLFlowCSSBoxSide(const VTLCSSBox& box, VTLFlowBoxSide side);
void VTLFlowCSSBoxSetSide(VTLCSSBox& box, VTLFlowBoxSide side, double value);
// A box's margins as used: each side finite and within its field's range (top and bottom 0 to
// 1000, left 0 to 8, right 0 to 0.8).
VTLCSSBox VTLFlowUsableMargin(const VTLCSSBox& box);
// `value` when finite, else `fallback`, clamped to [low, high].
double VTLFlowUsableNumber(double value, double fallback, double low, double high);
// The stored text form of a box ("cssbox(...)") through the registered transformer, and back; an
// invalid value for a text that is not one.
QJsonValue VTLFlowEncodeCSSBox(const QVariant& value);
QVariant VTLFlowDecodeCSSBox(const QJsonValue& stored);
VTLCSSBox VTLFlowCSSBoxFromVariant(const QVariant& value);

class VTLFlowLayoutBoxParameters : public VTLModelObject, public VTLInspectorBindableModel
{
public:
    using Ptr = std::shared_ptr<VTLFlowLayoutBoxParameters>;
    static const VTLKeyValueClass& staticClass();
    explicit VTLFlowLayoutBoxParameters(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}

    QString readableClassName() const override { return QStringLiteral("Flow Box Parameters"); }
    // Found by identifier in its document (undo steps of its edits reach it there), never
    // process-wide.
    bool shouldRegisterWithModelManager(const VTLModelManager& manager) const override;

    // Not stored: set by the configuration whenever it hands the object out.
    QString boxIdentifier() const { return m_boxIdentifier; }
    void setBoxIdentifier(const QString& identifier) { m_boxIdentifier = identifier; }

    VTLCSSBox flowBoxMargin() const { return m_margin; }
    VTLCSSBox flowBoxMarginRelativeMask() const { return m_mask; }
    double flowBoxMaxWidth() const { return m_maxWidth; }
    // Plain setters (no recording, no announcement).
    void setFlowBoxMargin(const VTLCSSBox& margin) { m_margin = margin; }
    void setFlowBoxMarginRelativeMask(const VTLCSSBox& mask) { m_mask = mask; }
    void setFlowBoxMaxWidth(double width) { m_maxWidth = width; }

    // As used: finite, not negative (0 = no maximum).
    double usableFlowBoxMaxWidth() const;
    VTLCSSBox usableFlowBoxMargin() const { return VTLFlowUsableMargin(m_margin); }

    // Margins in pixels for a reference rectangle and font size: unit 1 is a fraction of the
    // rectangle's width (also above and below), 2 is em, anything else pixels.
    VTLCSSBox pixelMarginWithRelativeFrame(const QRectF& frame, double relativeFontSize) const;

    // A side key sets the whole box under its margin or mask key (recorded and announced there).
    void setValue(const QString& key, const QVariant& value) override;

    // The configuration whose stored form holds this object: its changes count there.
    void setStoredFormHolder(const VTLModelObjectPtr& holder) { m_holder = holder; }
    VTLModelObjectPtr storedFormOwner() const override { return m_holder.lock(); }

protected:
    void keyValueDidChange(const QString& key) override;

public:

    // VTLInspectorBindableModel.
    QVariantMap possibleInspectorBindings() const override;
    QVariantMap inspectorKeysForUndoTracking() const override;
    QList<quint64> tabItems() const override;
    QString nameForTabItem(quint64 item) const override;
    VTLInspectorViewElementList viewElementIdentifiersForTabItem(quint64 item) const override;
    VTLInspectorFlowRole inspectorFlowRole() const override { return VTLInspectorFlowRole::BoxParameters; }

private:
    QString m_boxIdentifier;
    VTLCSSBox m_margin;
    VTLCSSBox m_mask;
    double m_maxWidth = 0;
    std::weak_ptr<VTLModelObject> m_holder;
};

class VTLFlowLayoutIntermediateTextBoxParameters : public VTLFlowLayoutBoxParameters
{
public:
    using Ptr = std::shared_ptr<VTLFlowLayoutIntermediateTextBoxParameters>;
    static const VTLKeyValueClass& staticClass();
    explicit VTLFlowLayoutIntermediateTextBoxParameters(const VTLKeyValueClass& cls = staticClass())
        : VTLFlowLayoutBoxParameters(cls)
    {
    }

    VTLRange flowTextBoxOverrideTextRange() const { return m_overrideRange; }
    void setFlowTextBoxOverrideTextRange(const VTLRange& range) { m_overrideRange = range; }
    std::shared_ptr<VTLContentTextFormatList> flowTextBoxBaseFormatList() const { return m_baseFormats; }
    void setFlowTextBoxBaseFormatList(const std::shared_ptr<VTLContentTextFormatList>& list) { m_baseFormats = list; }
    double flowLineHeight() const { return m_lineHeight; }
    double flowBoxTextSize() const { return m_textSize; }
    quint64 flowTextBoxTextAlignment() const { return m_alignment; }

    // The range the flow shows of a text of `textLength` characters: the override when it is set
    // (length not 0, location not VTLNotFound), cut to the text; an invalid range (VTLNotFound)
    // when there is none or nothing of it lies within the text.
    VTLRange usableOverrideTextRange(int64_t textLength) const;
    double usableFlowBoxTextSize() const;
    double usableFlowLineHeight() const;

    // Recomputed from a text box (neither recorded nor announced).
    void updateOverrideRangeFromTextBox(const VTLContentTextBox* box);
    void updateBaseFormatListFromTextBox(const VTLContentTextBox* box);

    void setValue(const QString& key, const QVariant& value) override;

    QVariantMap possibleInspectorBindings() const override;
    QVariantMap inspectorKeysForUndoTracking() const override;
    QList<quint64> tabItems() const override;
    QString nameForTabItem(quint64 item) const override;
    VTLInspectorViewElementList viewElementIdentifiersForTabItem(quint64 item) const override;

private:
    friend struct VTLFlowTextParametersAccess;
    VTLRange m_overrideRange{VTLNotFound, 0};
    std::shared_ptr<VTLContentTextFormatList> m_baseFormats;
    double m_lineHeight = 1.5;
    double m_textSize = 1.0;
    quint64 m_alignment = 4;
};

class VTLFlowLayoutTextBoxParameters : public VTLFlowLayoutIntermediateTextBoxParameters
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLFlowLayoutTextBoxParameters(const VTLKeyValueClass& cls = staticClass())
        : VTLFlowLayoutIntermediateTextBoxParameters(cls)
    {
    }
};

class VTLFlowLayoutMainParagraphBoxParameters : public VTLFlowLayoutIntermediateTextBoxParameters
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLFlowLayoutMainParagraphBoxParameters(const VTLKeyValueClass& cls = staticClass())
        : VTLFlowLayoutIntermediateTextBoxParameters(cls)
    {
    }
};

// The inspector rows the flow's objects share.
namespace VTLFlowInspectorRows {
QPair<QString, QVariantMap> imagePreview();
// The margin fields bound to the four side keys (`prefix` "flowBoxMargin" or "flowStripMargin").
QPair<QString, QVariantMap> margins(const QString& prefix);
QPair<QString, QVariantMap> textSize(const QString& key);
QPair<QString, QVariantMap> numberField(const QString& foldName, const QString& icon, const QString& key,
                                        const QVariantMap& formatter);
} // namespace VTLFlowInspectorRows
