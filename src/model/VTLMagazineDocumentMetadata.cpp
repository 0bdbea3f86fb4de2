/*
 * Holds a project's settings as stored keys: the chosen export template, and the rulers, grids,
 * guides, snapping and box borders of the page view. The values live in the key-value base under
 * the keys declared in staticClass, each with a default except the template.
 * possibleInspectorBindings then offers the view settings to the inspector. A new setting the
 * inspector should edit has to be added in both places, since neither list is derived from the
 * other.
 */
#include "model/VTLMagazineDocumentMetadata.h"

// This text is the name under which the choice is stored, so changing it would leave the choice in
// existing project files unread.
const QString kVTLMagazineDocumentSelectedExportTemplateIdentifierKey = QStringLiteral("selectedExportTemplateIdentifier");

const VTLKeyValueClass& VTLMagazineDocumentMetadata::staticClass()
{
    // Built on the first call and shared by all instances, so the declaration must hold nothing
    // that belongs to one project. The defaults are typed to match their keys: the column count is
    // given as quint64(4) for a UInt key, and lengths are written as 64.0 or 10.0 so that the
    // variant holds a double.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLMagazineDocumentMetadata"),
        &VTLModelObject::staticClass(),
        [] { return std::make_shared<VTLMagazineDocumentMetadata>(); },
        {
            // No default: the key is left out of the file until a template is chosen.
            VTLKey(kVTLMagazineDocumentSelectedExportTemplateIdentifierKey, VTLValueType::String).stored(),
            VTLKey(kVTLInspectorDocumentShowRulersKey, VTLValueType::Bool).stored().defaultValue(true),
            VTLKey(kVTLInspectorDocumentBaselineGridEnabledKey, VTLValueType::Bool).stored().defaultValue(false),
            VTLKey(kVTLInspectorDocumentBaselineGridColorKey, VTLValueType::Color).stored().defaultValue(QColor(0, 128, 255)),
            VTLKey(kVTLInspectorDocumentBaselineGridStartOffsetKey, VTLValueType::Double).stored().defaultValue(64.0),
            VTLKey(kVTLInspectorDocumentBaselineGridVerticalStepKey, VTLValueType::Double).stored().defaultValue(16.0),
            VTLKey(kVTLInspectorDocumentSnapToLinesPageBordersKey, VTLValueType::Bool).stored().defaultValue(true),
            VTLKey(kVTLInspectorDocumentSnapToLinesMarginsColumnsKey, VTLValueType::Bool).stored().defaultValue(true),
            VTLKey(kVTLInspectorDocumentSnapToLinesManualGuidesKey, VTLValueType::Bool).stored().defaultValue(true),
            VTLKey(kVTLInspectorDocumentColumnsGridVisibleKey, VTLValueType::Bool).stored().defaultValue(false),
            VTLKey(kVTLInspectorDocumentColumnsGridMarginLeftKey, VTLValueType::Double).stored().defaultValue(10.0),
            VTLKey(kVTLInspectorDocumentColumnsGridMarginTopKey, VTLValueType::Double).stored().defaultValue(10.0),
            VTLKey(kVTLInspectorDocumentColumnsGridMarginRightKey, VTLValueType::Double).stored().defaultValue(10.0),
            VTLKey(kVTLInspectorDocumentColumnsGridMarginBottomKey, VTLValueType::Double).stored().defaultValue(10.0),
            VTLKey(kVTLInspectorDocumentColumnsGridNumColumnsKey, VTLValueType::UInt).stored().defaultValue(quint64(4)),
            VTLKey(kVTLInspectorDocumentColumnsGridGutterWidthKey, VTLValueType::Double).stored().defaultValue(32.0),
            VTLKey(kVTLInspectorDocumentColumnsGridColorKey, VTLValueType::Color).stored().defaultValue(QColor(0xff, 0x00, 0x80)),
            VTLKey(kVTLInspectorDocumentManualGuidesVisibleKey, VTLValueType::Bool).stored().defaultValue(true),
            VTLKey(kVTLInspectorDocumentBoxBordersVisibleKey, VTLValueType::Bool).stored().defaultValue(false),
            VTLKey(kVTLInspectorDocumentBoxBordersColorKey, VTLValueType::Color).stored().defaultValue(QColor(0x00, 0x00, 0x73)),
        },
        {},
    });
    return cls;
}

QVariantMap VTLMagazineDocumentMetadata::possibleInspectorBindings() const
{
    // Starts from an empty map and takes nothing from a superclass. The template key is left out,
    // so the inspector does not bind it.
    QVariantMap bindings;
    // The braces form a temporary list of QString copies that lives until the loop ends, and each
    // copy shares its text with the constant. The last entry, kVTLInspectorDocumentSnapToLinesKey,
    // is only offered for binding here: staticClass declares the three separate snapping values
    // but none under that key.
    for (const QString& key :
         {kVTLInspectorDocumentShowRulersKey, kVTLInspectorDocumentBaselineGridEnabledKey,
          kVTLInspectorDocumentBaselineGridColorKey, kVTLInspectorDocumentBaselineGridStartOffsetKey,
          kVTLInspectorDocumentBaselineGridVerticalStepKey, kVTLInspectorDocumentSnapToLinesPageBordersKey,
          kVTLInspectorDocumentSnapToLinesMarginsColumnsKey, kVTLInspectorDocumentSnapToLinesManualGuidesKey,
          kVTLInspectorDocumentColumnsGridVisibleKey, kVTLInspectorDocumentColumnsGridMarginLeftKey,
          kVTLInspectorDocumentColumnsGridMarginTopKey, kVTLInspectorDocumentColumnsGridMarginRightKey,
          kVTLInspectorDocumentColumnsGridMarginBottomKey, kVTLInspectorDocumentColumnsGridNumColumnsKey,
          kVTLInspectorDocumentColumnsGridGutterWidthKey, kVTLInspectorDocumentColumnsGridColorKey,
          kVTLInspectorDocumentManualGuidesVisibleKey, kVTLInspectorDocumentBoxBordersVisibleKey,
          kVTLInspectorDocumentBoxBordersColorKey, kVTLInspectorDocumentSnapToLinesKey})
        bindings.insert(key, true);
    // All entries are true, as a key that is absent already counts as switched off.
    return bindings;
}
