// The small questions every HTML producer asks of its content attributes (which target, which
// configuration, which recipe), the DOM identifier of a model object, the rewriting of the
// editor's link elements into anchors, and the export's identifier map.
//
// The keys are those of web/VTLWebkitContent.h, web/VTLHTMLEmitter.h and
// web/VTLHTMLExportServices.h. A missing key reads as 0 or false.
#pragma once

#include "model/VTLUUIDMap.h"
#include "web/VTLDOMObject.h"

#include <QString>
#include <QVariantMap>

// The thumbnail recipe's type.
inline constexpr int kVTLHTMLExporterRecipeTypeGenerateThumbnails = 2;

// Deployment configuration 3 (release output).
bool VTLHTMLExporterIsReleaseConfiguration(const QVariantMap& attributes);
// "currentRecipe" is 2.
bool VTLHTMLExporterIsThumbnailRecipe(const QVariantMap& attributes);
// "relativeSizes" is true.
bool VTLHTMLExporterShouldGenerateRelativeSizes(const QVariantMap& attributes);

// "domIdentifierPrefix" followed by the identifier; in release output with a "uuidMapper", the
// mapper's name for that. Null for a null identifier.
QString VTLHTMLExporterDOMIdentifierForIdentifier(const QString& identifier, const QVariantMap& attributes);

// Replaces every "autourllink" element below `element`, then every "urllink" element, by an "a"
// element of class "extLink" with the old element's href and content. Main thread only.
void VTLHTMLChangeLinksToAnchorElements(const VTLDOMElement& element);

// Identifier map of exports with the global scope: the lower-case hexadecimal SHA-1 of the
// identifier's UTF-8 bytes, its first character made a letter (a digit d becomes
// "abcdef"[d mod 6]). Depends only on the identifier, so every export and every map gives the
// same name. Safe to call from several threads.
class VTLWebUUIDMap : public VTLUUIDMap
{
public:
    QString mappedUUIDForUUID(const QString& uuid) override;  // null for a null identifier
};
