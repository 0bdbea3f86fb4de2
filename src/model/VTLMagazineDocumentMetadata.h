// VTLMagazineDocumentMetadata: the per-project settings stored as "metadata.json" (rulers, grids,
// guides, box borders, the chosen export template). The editors and the inspector observe the keys;
// setting one has no further effect here. The three snapping switches have no accessors of their
// own and are read and set by key.
#pragma once

#include "model/VTLInspectorBindableModel.h"
#include "model/VTLInspectorKeys.h"
#include "model/VTLModelObject.h"

#include <QColor>

// Declared here, apart from the kVTLInspector keys the other accessors use, so code that observes
// the selected template by key includes this header.
extern const QString kVTLMagazineDocumentSelectedExportTemplateIdentifierKey;  // "selectedExportTemplateIdentifier"

// Has no fields of its own: each accessor pair wraps value() and setValue() with one key. A typed
// setter and a plain setValue() with the same key therefore behave alike, with the same undo
// recording, change counting and announcement in VTLModelObject::setValue. A new setting needs its
// key declared in the class description too, since setValue announces only keys that have an entry
// there.
class VTLMagazineDocumentMetadata : public VTLModelObject, public VTLInspectorBindableModel
{
public:
    static const VTLKeyValueClass& staticClass();
    // The description is handed up to the base class, so a subclass can pass its own; the default
    // serves a plain metadata object.
    explicit VTLMagazineDocumentMetadata(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}

    // The keys the inspector may bind, each mapped to YES: the nineteen settings and the
    // "documentSnapToLines" the inspector derives from the three snap keys.
    QVariantMap possibleInspectorBindings() const override;

    // The conversion hides a missing value: an invalid variant reads as false here, and as 0, a
    // null string or an invalid colour in the getters below.
    bool documentShowRulers() const { return value(kVTLInspectorDocumentShowRulersKey).toBool(); }
    void setDocumentShowRulers(bool b) { setValue(kVTLInspectorDocumentShowRulersKey, b); }
    // The accessor says visible but the key constant says enabled; code that observes or binds
    // this switch has to use the constant.
    bool documentBaselineGridVisible() const { return value(kVTLInspectorDocumentBaselineGridEnabledKey).toBool(); }
    void setDocumentBaselineGridVisible(bool b) { setValue(kVTLInspectorDocumentBaselineGridEnabledKey, b); }
    bool documentColumnsGridVisible() const { return value(kVTLInspectorDocumentColumnsGridVisibleKey).toBool(); }
    void setDocumentColumnsGridVisible(bool b) { setValue(kVTLInspectorDocumentColumnsGridVisibleKey, b); }
    bool documentManualGuidesVisible() const { return value(kVTLInspectorDocumentManualGuidesVisibleKey).toBool(); }
    void setDocumentManualGuidesVisible(bool b) { setValue(kVTLInspectorDocumentManualGuidesVisibleKey, b); }
    bool documentBoxBordersVisible() const { return value(kVTLInspectorDocumentBoxBordersVisibleKey).toBool(); }
    void setDocumentBoxBordersVisible(bool b) { setValue(kVTLInspectorDocumentBoxBordersVisibleKey, b); }
    QString selectedExportTemplateIdentifier() const
    {
        return value(kVTLMagazineDocumentSelectedExportTemplateIdentifierKey).toString();
    }
    void setSelectedExportTemplateIdentifier(const QString& s)
    {
        setValue(kVTLMagazineDocumentSelectedExportTemplateIdentifierKey, s);
    }
    QColor documentBaselineGridColor() const { return value(kVTLInspectorDocumentBaselineGridColorKey).value<QColor>(); }
    // QColor converts itself to a QVariant, so setValue receives a colour variant, the type that
    // VTLModelObject::encodeObjectForJSONStorage writes as CSS text.
    void setDocumentBaselineGridColor(const QColor& c) { setValue(kVTLInspectorDocumentBaselineGridColorKey, c); }
    double documentBaselineGridStartOffset() const { return value(kVTLInspectorDocumentBaselineGridStartOffsetKey).toDouble(); }
    // NaN and infinity are refused in VTLModelObject::setValue with a log line, and the old offset
    // stays. The same goes for the other setters here that take a double: a caller that must know
    // whether its number was taken has to read it back.
    void setDocumentBaselineGridStartOffset(double d) { setValue(kVTLInspectorDocumentBaselineGridStartOffsetKey, d); }
    double documentBaselineGridVerticalStep() const { return value(kVTLInspectorDocumentBaselineGridVerticalStepKey).toDouble(); }
    void setDocumentBaselineGridVerticalStep(double d) { setValue(kVTLInspectorDocumentBaselineGridVerticalStepKey, d); }
    double documentColumnsGridMarginLeft() const { return value(kVTLInspectorDocumentColumnsGridMarginLeftKey).toDouble(); }
    void setDocumentColumnsGridMarginLeft(double d) { setValue(kVTLInspectorDocumentColumnsGridMarginLeftKey, d); }
    double documentColumnsGridMarginTop() const { return value(kVTLInspectorDocumentColumnsGridMarginTopKey).toDouble(); }
    void setDocumentColumnsGridMarginTop(double d) { setValue(kVTLInspectorDocumentColumnsGridMarginTopKey, d); }
    double documentColumnsGridMarginRight() const { return value(kVTLInspectorDocumentColumnsGridMarginRightKey).toDouble(); }
    void setDocumentColumnsGridMarginRight(double d) { setValue(kVTLInspectorDocumentColumnsGridMarginRightKey, d); }
    double documentColumnsGridMarginBottom() const { return value(kVTLInspectorDocumentColumnsGridMarginBottomKey).toDouble(); }
    void setDocumentColumnsGridMarginBottom(double d) { setValue(kVTLInspectorDocumentColumnsGridMarginBottomKey, d); }
    // A value that does not convert reads as 0, so a caller that divides by the number of columns
    // has to handle 0.
    quint64 documentColumnsGridNumColumns() const { return value(kVTLInspectorDocumentColumnsGridNumColumnsKey).toULongLong(); }
    void setDocumentColumnsGridNumColumns(quint64 n) { setValue(kVTLInspectorDocumentColumnsGridNumColumnsKey, n); }
    double documentColumnsGridGutterWidth() const { return value(kVTLInspectorDocumentColumnsGridGutterWidthKey).toDouble(); }
    void setDocumentColumnsGridGutterWidth(double d) { setValue(kVTLInspectorDocumentColumnsGridGutterWidthKey, d); }
    QColor documentColumnsGridColor() const { return value(kVTLInspectorDocumentColumnsGridColorKey).value<QColor>(); }
    void setDocumentColumnsGridColor(const QColor& c) { setValue(kVTLInspectorDocumentColumnsGridColorKey, c); }
    QColor documentBoxBordersColor() const { return value(kVTLInspectorDocumentBoxBordersColorKey).value<QColor>(); }
    void setDocumentBoxBordersColor(const QColor& c) { setValue(kVTLInspectorDocumentBoxBordersColorKey, c); }
};
