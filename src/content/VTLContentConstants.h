// The constants every part that produces HTML shares: page types, the deployment target and
// configuration that select which HTML is produced, paragraph text alignment and box fill types,
// each with its string form (a string that is not recognised converts to the value named below),
// plus the remaining rendering-context keys and their readers.
//
// The rendering context is the QVariantMap of options handed with every request for page, box or
// text HTML. Most of its keys and readers live in the web layer, which builds first, and are
// included from there: "deploymentTarget", "deploymentConfiguration" and their readers
// (web/VTLWebkitContent.h, web/VTLHTMLEmitter.h), "templateHtmlUrl" and
// "forcePackagedVantoloCSS" (web/VTLHTMLEmitter.h), "currentRecipe", "relativeSizes",
// "domIdentifierPrefix", "pageIdentifier", "uuidMapper" and the configuration value 3 (release,
// web/VTLHTMLExportServices.h). A context that names neither deployment key renders for the editor
// wherever the web view supplies its defaults (target 2, configuration 1); the readers here answer
// 0 for a missing key.
//
// Deployment targets and configurations are plain ints: the web layer's readers already carry the
// names VTLWebkitContentDeploymentTarget / ...Configuration.
//
// Pure functions; the two shared tables are built once on first use (thread-safe statics).
#pragma once

#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebkitContent.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// ---- page types ------------------------------------------------------------------------------

using VTLContentPageType = quint64;
inline constexpr VTLContentPageType kVTLContentPageTypeUnknown = 0;
inline constexpr VTLContentPageType kVTLContentPageTypeLandscapeIPad = 1;
inline constexpr VTLContentPageType kVTLContentPageTypePortraitIPad = 2;
// Converts to and from its string but is not among the page types in use.
inline constexpr VTLContentPageType kVTLContentPageTypePortraitAny = 3;

// The table of the readable page-type names.
extern const QString kVTLContentPageTypeNamesTable;  // "TreeNavigatorLocalizable"

// "kVTLContentPageTypeLandscapeIPad" ...; "kVTLContentPageTypeUnknown" for every other value.
QString VTLContentPageTypeToString(VTLContentPageType type);
// 1, 2 or 3; anything else 0.
VTLContentPageType VTLContentPageTypeFromString(const QString& string);
// The page types in use: 1 and 2, in that order.
const QList<VTLContentPageType>& VTLContentAllPageTypes();
// The localised name of 0, 1 or 2; a null string for any other type.
QString VTLContentHumanReadableNameForPageType(VTLContentPageType type);
// The type whose localised name equals `name`; a null, empty or unknown name gives 0.
VTLContentPageType VTLContentPageTypeFromHumanReadableName(const QString& name);
// YES only for 2.
bool VTLContentPageTypeIsPortrait(VTLContentPageType type);

// ---- deployment targets and configurations ---------------------------------------------------

inline constexpr int kVTLWebkitContentDeploymentTargetIPad = 1;
inline constexpr int kVTLWebkitContentDeploymentTargetVantoloEditor = 2;

inline constexpr int kVTLWebkitContentDeploymentConfigurationEditor = 1;
inline constexpr int kVTLWebkitContentDeploymentConfigurationEditorTextFlow = 2;
// kVTLWebkitContentDeploymentConfigurationRelease (3) comes from web/VTLHTMLExportServices.h.
inline constexpr int kVTLWebkitContentDeploymentConfigurationFlowLayout = 4;

// The constant name; "VTLWebkitContentDeploymentTargetUnknown" (no leading k) for other values.
QString VTLWebkitContentDeploymentTargetToString(int target);
// 1 or 2; anything else 0.
int VTLWebkitContentDeploymentTargetFromString(const QString& string);
// The constant name; "VTLWebkitContentDeploymentConfigurationUnknown" for other values.
QString VTLWebkitContentDeploymentConfigurationToString(int configuration);
// 1 to 4; anything else 0.
int VTLWebkitContentDeploymentConfigurationFromString(const QString& string);

// ---- text alignment --------------------------------------------------------------------------

// 0 left, 1 center, 2 right, 3 justify, 4 none (the text keeps its own alignment, CSS "inherit").
using VTLContentElementTextAlignment = quint64;
inline constexpr VTLContentElementTextAlignment kVTLContentElementTextAlignmentLeft = 0;
inline constexpr VTLContentElementTextAlignment kVTLContentElementTextAlignmentCenter = 1;
inline constexpr VTLContentElementTextAlignment kVTLContentElementTextAlignmentRight = 2;
inline constexpr VTLContentElementTextAlignment kVTLContentElementTextAlignmentJustify = 3;
inline constexpr VTLContentElementTextAlignment kVTLContentElementTextAlignmentNone = 4;

// The constant name of 1, 2 or 3; every other value gives "kVTLContentElementTextAlignmentLeft".
QString VTLContentElementTextAlignmentToString(VTLContentElementTextAlignment alignment);
// 0 to 3; anything else 4.
VTLContentElementTextAlignment VTLContentElementTextAlignmentFromString(const QString& string);
// "left", "center", "right", "justify"; every other value "inherit".
QString VTLContentElementTextAlignmentToCSSString(VTLContentElementTextAlignment alignment);
// "left" ... "justify" give 0 to 3; anything else (also "inherit") 4.
VTLContentElementTextAlignment VTLContentElementTextAlignmentFromCSSString(const QString& string);

// ---- fill types ------------------------------------------------------------------------------

using VTLContentElementFillType = quint64;
inline constexpr VTLContentElementFillType kVTLContentElementFillTypeNone = 0;
inline constexpr VTLContentElementFillType kVTLContentElementFillTypeColor = 1;
inline constexpr VTLContentElementFillType kVTLContentElementFillTypeGradient = 2;

// "kVTLContentElementFillTypeColor" (1), "kVTLContentElementFillTypeGradient" (2), else
// "kVTLContentElementBackgroundTypeNone" (the stored name of "none").
QString VTLContentElementFillTypeToString(VTLContentElementFillType type);
// 1 or 2 for their strings; anything else 0.
VTLContentElementFillType VTLContentElementFillTypeFromString(const QString& string);

// ---- rendering-context keys and readers not declared by the web layer ------------------------

// URL the current export output is written to.
inline constexpr const char* kVTLWebkitContentDestinationURLKey = "destinationURL";
// Number: the page number in the export.
inline constexpr const char* kVTLWebkitContentPageNumberKey = "pageNumber";

// Integer value of "currentRecipe" (1 page output, 2 page thumbnail); 0 when absent.
int VTLWebkitContentCurrentRecipe(const QVariantMap& context);

// ---- small constants -------------------------------------------------------------------------

// The resource folder of small HTML templates (defined with the font preview, which reads it too).
extern const QString kVTLMiscHTMLTemplatesResourcesFolder;  // "MiscTemplates"
// Written where a line was broken at a computed hyphenation point.
extern const QString kVTLWebkitContentFakeHyphenString;  // "-"
