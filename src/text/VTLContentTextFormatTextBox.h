// Translation between the box-level typography of a text box (its inspector keys and its font)
// and format attributes of runs (text/VTLContentTextFormatKeys.h): the base run under a box's
// text, the box's base style, the inspector's view of run attributes. Stateless; main thread.
#pragma once

#include "graphics/VTLFont.h"

#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class VTLContentTextBox;
class VTLContentTextFormat;
class VTLContentTextFormatList;

// A new run over the box's textRange whose attributes are the box's base attributes.
std::shared_ptr<VTLContentTextFormat> VTLContentTextFormatForTextBoxBaseAttributes(const VTLContentTextBox& box);
// A new list holding, in list order, the base run of every box of the box's whole chain (from its
// first box on), each over that box's textRange; nullptr for nullptr.
std::shared_ptr<VTLContentTextFormatList> VTLContentTextFormatListDeriveFromAllChainedBoxAttributesFromBox(const VTLContentTextBox* box);
// The box's font ("fFontFace" the stored name, weight, style and size) and its six inspector
// values translated; empty for nullptr.
QVariantMap VTLContentTextFormatDeriveFormatAttributesFromTextBox(const VTLContentTextBox* box);
// "textParagraphMarginTop", "textParagraphMarginBottom", "textLineSpacing", "textAlignment",
// "textColor", "textHyphenation".
const QStringList& VTLContentTextFormatAllInspectorFormatKeys();
// Inspector values -> format attributes (unknown keys ignored); empty for empty.
QVariantMap VTLContentTextFormatDeriveFormatAttributesFromInspectorAttributes(const QVariantMap& attributes);
// 0 "left", 1 "center", 2 "right", 3 "justify", 4 null, above "inherit".
QString VTLContentTextFormatConvertInspectorTextAlignmentToTextFormatAlignment(quint64 alignment);
// "left" 0, "center" 1, "right" 2, "justify" 3, anything else (null included) 4.
quint64 VTLContentTextFormatConvertTextFormatAlignmentToInspectorTextAlignment(const QVariant& alignment);
// Format attributes -> inspector settings: "textColor" from "fColor"; "font" (a font dictionary)
// only when the attributes hold a weight or a style, the box's font filling face and size.
QVariantMap VTLContentTextFormatDeriveInspectorSettingsFromFormatAttributes(const QVariantMap& attributes,
                                                                           const VTLContentTextBox* box);
// {"fFontFace": PostScript name, "fFontSize": size}; empty for a null font.
QVariantMap VTLContentTextFormatAttributesForFont(const VTLFont& font);
