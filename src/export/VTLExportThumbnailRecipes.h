// The thumbnail recipes of an export: pictures of every page of a page type outside subarticles,
// numbered like the page files (type 2), and of every subarticle page shown on a page of the type,
// at its subarticle box's size per scale (type 6). VTLThumbnailExporter renders and writes them;
// every picture not written is an error naming the page and the file.
//
// Thumbnails show the page as the editor draws it: the render helper reads the project's files,
// never the export's.
#pragma once

#include <QVariantMap>

class VTLHTMLBundleExporter;
class VTLTreeModelObject;

namespace VTLExportThumbnailRecipes {

void handlePageThumbnailRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe);
void handlePageSubarticleThumbnailRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe);

// The paths and sizes of a subarticle box of `boxSize` for the scales: "<S>/:fileName:" plus "@<s>x"
// for scales other than 1, the size multiplied by the scale when it is above 1.
QVariantMap subarticleThumbnailPathsAndSizes(const QString& subarticleIdentifier, const QSizeF& boxSize,
                                             const QList<double>& scales);

} // namespace VTLExportThumbnailRecipes
