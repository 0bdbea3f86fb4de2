// What the web layer and the content boxes ask of the HTML export: a few questions about the
// rendering attributes, DOM identifiers, the editor style sheet among the resources, and the
// rewriting of the editor's link elements into anchors.
//
// The export (src/export) implements these and registers them at start-up
// (VTLExportRegisterWebServices); the web library never links the export. Until something is
// registered, VTLHTMLExportServices::shared() answers a stand-in that logs once and gives the
// editor's answers: no release, no thumbnail recipe, absolute sizes, the identifier unchanged,
// no style sheet URL and no link rewriting.
//
// The rendering-context keys that the export puts into the attributes are declared here so that
// the web layer, the content boxes and the export name them once.
//
// Thread safety: registration happens once at start-up; the questions are pure and may be asked
// from any thread, the link rewriting only on the main thread (it edits the DOM).
#pragma once

#include "model/VTLUUIDMap.h"
#include "web/VTLDOMObject.h"

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>

// ---- rendering-context keys (values of the attributes dictionary) -------------------------

// Integer: the type of the export recipe running; 2 is the thumbnail recipe.
inline constexpr const char* kVTLWebkitContentCurrentRecipeKey = "currentRecipe";
// Boolean: lay out with sizes relative to the page.
inline constexpr const char* kVTLWebkitContentPlayoutUsesRelativeSizes = "relativeSizes";
// String put in front of every DOM identifier.
inline constexpr const char* kVTLWebkitContentDOMIdentifierPrefixKey = "domIdentifierPrefix";
// VTLUUIDMapRef: the identifier map of the export (release output only).
inline constexpr const char* kVTLWebkitContentUUIDMapperKey = "uuidMapper";
// Identifier of the page being rendered.
inline constexpr const char* kVTLWebkitContentPageIdentifierKey = "pageIdentifier";
// Number: the page type being rendered.
inline constexpr const char* kVTLHTMLExporterTemplatePageTypeKey = "VTLTemplateRecipePageType";
// String: the target folder of the images recipe for the rendered page's type.
inline constexpr const char* kVTLHTMLExporterImagesOutputTargetPathFragmentKey =
    "VTLHTMLExporterImagesOutputTargetPathFragmentKey";
// Boolean switch read by the image boxes.
inline constexpr const char* kVTLHTMLExporterImagesUseNewStyleViewportsKey = "images-use-new-style-viewports";

// The deployment configuration of release output.
inline constexpr int kVTLWebkitContentDeploymentConfigurationRelease = 3;
// The editor style sheet type of the iPad reader (the resource "CSS/vantolo-ipad.css").
inline constexpr int kVTLHTMLExporterEditorCSSTypeIPad = 1;

// Identifier maps travel in the attributes as shared pointers.
using VTLUUIDMapRef = std::shared_ptr<VTLUUIDMap>;
Q_DECLARE_METATYPE(VTLUUIDMapRef)

// The map stored under "uuidMapper"; null when absent or of another type.
VTLUUIDMapRef VTLWebkitContentUUIDMapper(const QVariantMap& attributes);

// ---- the services ----------------------------------------------------------------------------

class VTLHTMLExportServices
{
public:
    virtual ~VTLHTMLExportServices() = default;

    // Deployment configuration 3.
    virtual bool isReleaseConfiguration(const QVariantMap& attributes) const = 0;
    // "currentRecipe" is the thumbnail recipe (2).
    virtual bool isThumbnailRecipe(const QVariantMap& attributes) const = 0;
    // "relativeSizes" is true.
    virtual bool shouldGenerateRelativeSizes(const QVariantMap& attributes) const = 0;
    // The DOM identifier of a model object's identifier under these attributes.
    virtual QString domIdentifierForIdentifier(const QString& identifier, const QVariantMap& attributes) const = 0;
    // The editor style sheet of that type among the resources; empty for other types or a
    // missing file.
    virtual QUrl urlForEditorCSSType(int type) const = 0;
    // Replaces the editor's link elements below `element` by anchors of class "extLink".
    virtual void changeLinksToAnchorElements(const VTLDOMElement& element) const = 0;

    // The registered services, or the stand-in described at the top of this file.
    static const VTLHTMLExportServices& shared();
    // Registers `services` (kept for the life of the program; nullptr restores the stand-in).
    static void registerServices(const VTLHTMLExportServices* services);
    static bool isRegistered();
};
