/*
 * Carries out two kinds of export recipe, fonts with their style sheet and copies of the editor
 * style sheets, and binds recipe types to the functions that handle them. Both handlers take the
 * same path: the recipe is read and its targets are settled during the call, then the file work
 * goes to the exporter's background queue as a block that owns copies of what it needs. Write
 * failures come back through the exporter's error list, so one failed file does not stop the
 * others.
 */
#include "export/VTLExportStyleSheetRecipes.h"

#include "export/VTLExportDescriptionRecipes.h"
#include "export/VTLExportPageImages.h"
#include "export/VTLExportTemplate.h"
#include "export/VTLExportThumbnailRecipes.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "export/VTLFontExporter.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterConstants.h"
#include "export/VTLHTMLFlowLayoutOutput.h"
#include "export/VTLHTMLPageOutput.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"
#include "model/VTLDocument.h"
#include "model/VTLTreeModelObject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace {

const QString kFontsStyleSheetNameKey = QStringLiteral("VTLHTMLExporterTemplateIssueDescriptionCustomFontsCSSName");
const QString kFontsStyleSheetSkippedKey = QStringLiteral("VTLHTMLExporterTemplateShouldNotWriteCustomFontsCSS");
const QString kEditorCSSTargetPathsKey = QStringLiteral("VTLTemplateEditorCSSTargetPaths");

VTLFontTrackerPtr fontTrackerOfTree(const VTLTreeModelObject& root)
{
    const auto document = std::dynamic_pointer_cast<VTLDocument>(root.document());
    return document ? std::dynamic_pointer_cast<VTLFontTracker>(document->fontTracker()) : nullptr;
}

} // namespace

namespace VTLExportStyleSheetRecipes {

// Reads all it needs from the recipe and the tree before queueing, so the block never touches
// `root` or `recipe`, references that may be gone when it runs. Without readable basics or an
// output folder, no block is queued and no font is written.
void handleFontGenerationRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe)
{
    VTLHTMLBundleExporterRecipeBasics basics;
    if (!exporter.readRecipeBasics(kVTLHTMLExporterRecipeTypeGenerateFonts, recipe, &basics)) {
        VTLLog(QStringLiteral("Output path of Font generation recipe not defined."));
        return;
    }
    const QVariant nameValue = recipe.value(kFontsStyleSheetNameKey);
    const QString styleSheetName = nameValue.isValid() ? nameValue.toString() : kVTLFontExporterDefaultStyleSheetName;
    // The flag is negative: a recipe without it reads as false, so the style sheet is written
    // unless the template says otherwise.
    const bool writeStyleSheet = !recipe.value(kFontsStyleSheetSkippedKey).toBool();
    const QString folder = exporter.outputFolderForTargetPath(basics.targetPath);
    if (folder.isEmpty())
        return;
    // A tracker set on the exporter wins over the document's; the result may be null and is handed
    // on as it is.
    const VTLFontTrackerPtr tracker = exporter.fontTracker() ? exporter.fontTracker() : fontTrackerOfTree(root);
    // The copied shared pointer keeps the exporter alive until the block has run; shared_from_this
    // needs an exporter that a shared_ptr already owns.
    const auto self = exporter.shared_from_this();
    exporter.scheduleBackgroundBlock([self, tracker, folder, styleSheetName, writeStyleSheet] {
        QList<VTLError> errors;
        VTLFontExporter(tracker).writeFontsAndStyleSheet(QUrl::fromLocalFile(folder), styleSheetName, writeStyleSheet, &errors);
        self->addErrors(errors);
    });
}

// The recipe holds a dictionary from style sheet type to target path. Each entry is checked by
// itself and gets its own write block: of three entries, one with an unknown type and two good
// ones, one error is added and two copies are queued. An empty dictionary does nothing and is no
// error.
void handleCopyEditorCSSRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject&, const QVariantMap& recipe)
{
    const QVariant value = recipe.value(kEditorCSSTargetPathsKey);
    if (value.userType() != QMetaType::QVariantMap) {
        exporter.addError(VTLExportMakeError(kVTLApplicationErrorExportEditorStyleSheetMissingCode,
                                             QStringLiteral("The editor style sheet recipe names no target paths.")));
        return;
    }
    const QVariantMap targets = value.toMap();
    const auto self = exporter.shared_from_this();
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        const int type = VTLHTMLExporterConstantsEditorCSSTypeFromString(it.key());
        const QUrl source = VTLHTMLExporterConstantsURLForEditorCSSType(type);
        // Type 0 stands for an unknown name; a known type whose resource has no URL is reported
        // the same way, because there is nothing to copy.
        if (type == 0 || source.isEmpty()) {
            exporter.addError(VTLExportMakeError(kVTLApplicationErrorExportEditorStyleSheetTypeCode,
                                                 QStringLiteral("The editor style sheet type \"%@\" is unknown."), {it.key()}));
            continue;
        }
        const QString targetPath = it.value().userType() == QMetaType::QString ? it.value().toString() : QString();
        // This also makes the target's folders, still within the call, so the block has only the
        // file to write. A value that is not text became an empty path above and is refused here.
        const QString target = VTLExportTemplateOutputFileBelowRoot(exporter.outputFolder(), targetPath);
        if (target.isEmpty()) {
            exporter.addError(VTLExportMakeError(kVTLApplicationErrorExportPathFragmentCode,
                                                 QStringLiteral("The target path \"%@\" is refused: it must be a relative path inside the export."),
                                                 {it.value().toString()}));
            continue;
        }
        exporter.scheduleBackgroundBlock([self, source, target, targetPath] {
            QFile file(source.toLocalFile());
            int err = 0;
            // The write is tried only if the source opened; both failures give the same error,
            // filed under kVTLErrorDomain instead of the application's domain used by the checks
            // above.
            if (!file.open(QIODevice::ReadOnly) || !VTLFileSysWriteFileAtomically(target, file.readAll(), &err, false))
                self->addError(VTLExportMakeError(kVTLErrorFileSystemGenericWriteErrorCode,
                                                  QStringLiteral("The editor style sheet \"%@\" could not be written."), {targetPath},
                                                  kVTLErrorDomain));
        });
    }
}

} // namespace VTLExportStyleSheetRecipes

void VTLExportRegisterRecipeHandlers()
{
    // The flag is shared by the whole process and call_once lets one caller through: others
    // arriving meanwhile wait until the handlers are registered, later ones return at once.
    static std::once_flag once;
    std::call_once(once, [] {
        VTLHTMLBundleExporterRegisterRecipeHandler(kVTLHTMLExporterRecipeTypeOutputPages, VTLHTMLPageOutput::handlePageOutputRecipe);
        VTLHTMLBundleExporterRegisterRecipeHandler(kVTLHTMLExporterRecipeTypeOutputSubarticlePages,
                                                   VTLHTMLPageOutput::handleSubarticlePageOutputRecipe);
        VTLHTMLBundleExporterRegisterRecipeHandler(kVTLHTMLExporterRecipeTypeGenerateFonts,
                                                   VTLExportStyleSheetRecipes::handleFontGenerationRecipe);
        VTLHTMLBundleExporterRegisterRecipeHandler(kVTLHTMLExporterRecipeTypeCopyEditorCSS,
                                                   VTLExportStyleSheetRecipes::handleCopyEditorCSSRecipe);
        VTLHTMLBundleExporterRegisterRecipeHandler(kVTLHTMLExporterRecipeTypeGenerateThumbnails,
                                                   VTLExportThumbnailRecipes::handlePageThumbnailRecipe);
        VTLHTMLBundleExporterRegisterRecipeHandler(kVTLHTMLExporterRecipeTypeOutputImages, VTLExportPageImages::handlePageImagesRecipe);
        VTLHTMLBundleExporterRegisterRecipeHandler(kVTLHTMLExporterRecipeTypeGenerateFlowLayouts,
                                                   VTLHTMLFlowLayoutOutput::handleFlowLayoutOutputRecipe);
        VTLHTMLBundleExporterRegisterRecipeHandler(kVTLHTMLExporterRecipeTypeGenerateSubarticleThumbnails,
                                                   VTLExportThumbnailRecipes::handlePageSubarticleThumbnailRecipe);
        VTLHTMLBundleExporterRegisterRecipeHandler(kVTLHTMLExporterRecipeTypeOutputCustomWidgets,
                                                   VTLExportPageImages::handlePageCustomWidgetsRecipe);
        VTLHTMLBundleExporterRegisterRecipeHandler(kVTLHTMLExporterRecipeTypeGenerateIssueDescription,
                                                   VTLExportDescriptionRecipes::generateIssueDescriptionRecipe);
        VTLHTMLBundleExporterRegisterRecipeHandler(kVTLHTMLExporterRecipeTypeGenerateManifests,
                                                   VTLExportDescriptionRecipes::handleManifestWritingRecipe);
    });
}
