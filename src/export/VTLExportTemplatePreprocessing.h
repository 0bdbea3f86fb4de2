// The values a template's preprocessed files are filled with (the substitution dictionary): per
// supported page type its page count and page series, and the JSON lists of the articles and
// ressorts below the root with their page ranges. The ranges are page numbers of an export not
// grouped by article: pages of subarticles count nowhere.
//
// The JSON goes into template files, typically into a script element, and titles come from the
// user's project: "<", ">", "&", U+2028 and U+2029 are written as \u escapes, so no title can end
// the script or break a script line; the JSON reads back to the same data.
#pragma once

#include "export/VTLTextSubstitutionWriter.h"

#include <QJsonValue>

class VTLExportTemplate;
class VTLTreeModelObject;

extern const QString kVTLHTMLExporterPreprocessorVariableArticleStructureJson;   // "VTL_ARTICLES_JSON"
extern const QString kVTLHTMLExporterPreprocessorVariableRessortStructureJson;   // "VTL_TOPICS_JSON"

// Compact JSON of `value` safe inside an HTML script element (escapes above).
QByteArray VTLExportJSONForEmbedding(const QJsonValue& value);

// The dictionary for the template's "VTLTemplateSupportedPageTypes"; without supported page types
// both lists are "[]". Reads the tree: main thread.
VTLTextSubstitutions VTLExportSubstitutionDictionaryForPreprocessing(const VTLExportTemplate& exportTemplate,
                                                                     const VTLTreeModelObject& root);
