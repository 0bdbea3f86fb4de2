// The files a page's HTML refers to that are not pages: the images of its image, slideshow and
// widget boxes at every scale of the template, with their full-screen variants (type 3), and the
// code of its custom widgets, one file per widget (type 8).
//
// Images: for every assigned asset that is not the placeholder and has an original file, the part
// the box shows is cut from the original at each scale and written below
// <target>/<article folder of the host page>/<page>/ as "<A>", "<A>@<s>x" (scales above 1) and,
// with full-screen on, "fscreen_<A>" and "fscreen_<A>@<s>x" (scales other than 1); A and the
// extension are those the box's release markup names, so the page finds every file it refers to.
// Encoded images are kept in VTLExportImageCache: a re-export copies them.
//
// Widgets: the code of every custom-code widget box with code, as UTF-8, in <target>/<page>/<w>.html
// (no article folder), written aside and swapped in. The code runs only in the reader's sandboxed
// frame (the bundled template's js/reader.js).
//
// Each page is one task on the run's background queue; its boxes are gathered on the main thread,
// where the page's elements stay loaded until its images are written. Every image or file not
// written is an error naming it; the other images go on.
#pragma once

#include <QString>
#include <QVariantMap>

class VTLHTMLBundleExporter;
class VTLPage;
class VTLTreeModelObject;

extern const QString kVTLHTMLExporterJPEGCompressionRatioKey;               // "htmlExportJPEGCompressionRatio"
extern const QString kVTLHTMLExporterJPEGCompressionToOutputScaleRatioKey;  // "htmlExportJPEGCompressionToOutputScaleRatio"

namespace VTLExportPageImages {

void handlePageImagesRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe);
void handlePageCustomWidgetsRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe);

// The JPEG quality hint at `scale`: q / max(r x scale, 1), within 0...1. A preference that is not a
// number, a q outside 0...1 or an r that is not above 0 reads as its default (0.75, 0.1).
double qualityHintForScale(const QVariant& compressionRatio, const QVariant& scaleRatio, double scale);
// The two preferences as the user set them (main thread).
void readJPEGPreferences(QVariant* compressionRatio, QVariant* scaleRatio);

// The recipe's attributes with the page's DOM identifier ("pageIdentifier") and the page type.
QVariantMap attributesForPage(const QVariantMap& recipeAttributes, const VTLPage& page, quint64 pageType);
// "@<s>x" with the scale rounded as C's "%.0f" rounds it (halves to even: 0.5 gives "@0x").
QString scaleSuffix(double scale);
// "<A>.<ext>", or "<A>@<s>x.<ext>" for scales above 1.
QString inlineImageFileName(const QString& base, double scale, const QString& extension);
// "fscreen_<A>.<ext>" for scale 1, "fscreen_<A>@<s>x.<ext>" for the others.
QString fullscreenImageFileName(const QString& base, double scale, const QString& extension);

} // namespace VTLExportPageImages
