// The style sheet recipes of an export: the fonts the project uses as WOFF files with their
// style sheet (type 4, VTLFontExporter) and copies of the editor style sheet from the program's
// resources (type 7). Their files are written on the run's background queue; every file that is
// not written is an error naming it. Also the registration of every recipe handler this folder
// has (pages, subarticle pages, thumbnails, images, widgets, fonts, editor style sheets, issue
// description, manifests).
#pragma once

#include <QVariantMap>

class VTLHTMLBundleExporter;
class VTLTreeModelObject;

// Codes of the editor style sheet recipe: no target dictionary, an unknown style sheet type.
inline constexpr int64_t kVTLApplicationErrorExportEditorStyleSheetMissingCode = 1031;
inline constexpr int64_t kVTLApplicationErrorExportEditorStyleSheetTypeCode = 1032;

namespace VTLExportStyleSheetRecipes {

void handleFontGenerationRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe);
void handleCopyEditorCSSRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe);

} // namespace VTLExportStyleSheetRecipes

// Registers the handlers of recipe types 1 to 9 and 11 (once; a handler registered before for one
// of these types is kept).
void VTLExportRegisterRecipeHandlers();
