// The recipes that describe an export: the issue description with the export configurations for
// the publishing service (type 9, VTLHTMLBundleExporterIssueDescription) and the file manifests
// (type 11, VTLFileManifestWriter), which are written after everything else. Every target path is
// a template value: relative, inside the export, no link followed; a refused one and every file not
// written is an error naming it.
#pragma once

#include <QVariantMap>

class VTLHTMLBundleExporter;
class VTLTreeModelObject;

extern const QString kVTLHTMLExporterTemplateIssueDescriptionTargetPaths;          // "VTLTemplateIssueDescriptionTargetPaths"
extern const QString kVTLHTMLExporterTemplateIssueDescriptionExportTargetPathsKey; // "VTLTemplateIssueDescriptionExportTargetPaths"
extern const QString kVTLHTMLExporterTemplatePathsAndTypesKey;                     // "VTLHTMLExporterTemplatePathsAndTypes"

namespace VTLExportDescriptionRecipes {

void generateIssueDescriptionRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe);
void handleManifestWritingRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe);

// The relative path of a per-article file: `path` with the article's folder put before its last
// component ("configs/export.json" → "configs/<article>/export.json").
QString articlePathForTargetPath(const QString& path, const QString& articleIdentifier);

} // namespace VTLExportDescriptionRecipes
