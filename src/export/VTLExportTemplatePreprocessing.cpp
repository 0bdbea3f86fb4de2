/*
 * Builds the strings that a template's placeholders are replaced with. The articles and ressorts
 * below the root are collected once; then each supported page type adds its count, its series and,
 * through mergeRanges, its page ranges to two lists that live across the whole loop. Only after
 * the last type are the lists turned into JSON, because one entry can gather ranges from several
 * types. VTLExportJSONForEmbedding produces the JSON text for the series as well as for the lists.
 */
#include "export/VTLExportTemplatePreprocessing.h"

#include "content/VTLArticle.h"
#include "content/VTLContentConstants.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "export/VTLExportTemplate.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterConstants.h"
#include "export/VTLHTMLPageOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

const QString kVTLHTMLExporterPreprocessorVariableArticleStructureJson = QStringLiteral("VTL_ARTICLES_JSON");
const QString kVTLHTMLExporterPreprocessorVariableRessortStructureJson = QStringLiteral("VTL_TOPICS_JSON");

namespace {

// One listed article or ressort while the lists of the page types are merged.
struct StructureEntry
{
    // Key that matches an entry across page types. It is not written to the JSON, so two articles
    // with the same name stay two entries.
    QString identifier;
    QString name;
    QString description;
    // Page type name to first page number, with the last in `to`; both are zero-based and
    // inclusive, and the two objects hold the same keys.
    QJsonObject from;
    QJsonObject to;
};

QString structureDescription(const VTLDocumentStructureModelObject& object)
{
    const QString description = object.value(kVTLDocumentStructureModelDescriptionKey).toString();
    return description.isEmpty() ? object.title() : description;
}

// Looks at direct children only; a page nested deeper in the article is not counted.
quint64 pagesOfTypeDirectlyIn(const VTLTreeModelObject& article, quint64 pageType)
{
    quint64 count = 0;
    for (const auto& child : article.children()) {
        const auto page = std::dynamic_pointer_cast<VTLPage>(child);
        if (page && page->pageType() == pageType)
            ++count;
    }
    return count;
}

// Adds the page type's ranges of `objects` (each with its page count) to `list`, then sorts it.
void mergeRanges(QList<StructureEntry>& list, const QList<QPair<const VTLDocumentStructureModelObject*, quint64>>& objects,
                 const QString& pageTypeName)
{
    // Running page number of this page type over the objects in their given order. Counts of 3, 0
    // and 2 give the ranges 0 to 2, none, and 3 to 4.
    quint64 offset = 0;
    for (const auto& [object, count] : objects) {
        // An object without such pages gets no range: `offset + count - 1` would end before it
        // starts, and for offset 0 would wrap around in unsigned arithmetic.
        if (count == 0)
            continue;
        const QString identifier = object->identifier();
        auto entry = std::find_if(list.begin(), list.end(), [&](const StructureEntry& e) { return e.identifier == identifier; });
        if (entry == list.end()) {
            list.append({identifier, object->title(), structureDescription(*object), {}, {}});
            // Appending may move the list's storage, so the iterator is taken anew.
            entry = list.end() - 1;
        }
        entry->from.insert(pageTypeName, qint64(offset));
        entry->to.insert(pageTypeName, qint64(offset + count - 1));
        offset += count;
    }
    // Entries without this page type come first and keep their earlier order; the others follow by
    // first page. After a type found in X and Y, a type found only in X leaves Y before X.
    std::stable_sort(list.begin(), list.end(), [&](const StructureEntry& a, const StructureEntry& b) {
        const bool aHas = a.from.contains(pageTypeName);
        const bool bHas = b.from.contains(pageTypeName);
        if (aHas != bHas)
            return !aHas;
        return aHas && a.from.value(pageTypeName).toDouble() < b.from.value(pageTypeName).toDouble();
    });
}

QByteArray structureJSON(const QList<StructureEntry>& list)
{
    QJsonArray array;
    for (const StructureEntry& entry : list)
        array.append(QJsonObject{{QStringLiteral("name"), entry.name},
                                 {QStringLiteral("from"), entry.from},
                                 {QStringLiteral("to"), entry.to},
                                 {QStringLiteral("description"), entry.description}});
    return VTLExportJSONForEmbedding(array);
}

} // namespace

QByteArray VTLExportJSONForEmbedding(const QJsonValue& value)
{
    // QJsonDocument holds only an array or an object, so a plain value is wrapped in a one-element
    // array and the brackets are cut off again: 5 becomes [5], then 5.
    QByteArray json;
    if (value.isArray())
        json = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else if (value.isObject())
        json = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else
        json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    // These bytes occur only inside JSON strings, where the escapes mean the same characters.
    json.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026");
    // The UTF-8 bytes of U+2028 and U+2029, which toJson writes unescaped.
    json.replace("\xE2\x80\xA8", "\\u2028").replace("\xE2\x80\xA9", "\\u2029");
    return json;
}

VTLTextSubstitutions VTLExportSubstitutionDictionaryForPreprocessing(const VTLExportTemplate& exportTemplate,
                                                                     const VTLTreeModelObject& root)
{
    VTLTextSubstitutions values;
    QList<StructureEntry> articles;
    QList<StructureEntry> ressorts;
    // Ranges are counted in the order of this list, so they agree with the page numbers only while
    // articles and pages are selected in the same tree order.
    const auto listedArticles = VTLHTMLBundleExporter::selectArticlesFromRoot(
        root, [](const VTLArticle& article) { return !article.isSubarticle(); });
    QList<std::shared_ptr<VTLRessort>> listedRessorts;
    VTLHTMLBundleExporter::forEachObjectBelow(root, [&](const std::shared_ptr<VTLModelObject>& object) {
        if (const auto ressort = std::dynamic_pointer_cast<VTLRessort>(object))
            listedRessorts.append(ressort);
    });

    const QVariant supported = exportTemplate.objectForTemplateInfoKey(kVTLHTMLExporterTemplateSupportedPageTypesKey);
    for (const QVariant& typeName : supported.toList()) {
        if (typeName.userType() != QMetaType::QString)
            continue;
        const quint64 pageType = VTLContentPageTypeFromString(typeName.toString());
        if (pageType == kVTLContentPageTypeUnknown)
            continue;
        const auto pages = VTLHTMLBundleExporter::selectPagesOfType(
            pageType, root, [](const VTLPage& page) { return !VTLHTMLPageOutput::pageIsInSubarticle(page); });
        // Count, series and structure name are independent: an empty key leaves out just that
        // value.
        const QString countKey = VTLHTMLExporterConstantsPageCountSubstitutionKeyForPageType(pageType);
        if (!countKey.isEmpty())
            values.insert(countKey, QString::number(pages.size()));
        const QString seriesKey = VTLHTMLExporterConstantsPageSeriesSubstitutionKeyForPageType(pageType);
        if (!seriesKey.isEmpty()) {
            // Three pages give [0,1,2], no pages give [].
            QJsonArray series;
            for (int i = 0; i < pages.size(); ++i)
                series.append(i);
            values.insert(seriesKey, QString::fromUtf8(VTLExportJSONForEmbedding(series)));
        }
        const QString pageTypeName = VTLHTMLExporterConstantsPageTypeStringForStructureJSONForPageType(pageType);
        if (pageTypeName.isEmpty())
            continue;
        // Plain pointers suffice here, since the listed articles and ressorts hold the objects
        // until the function ends.
        QList<QPair<const VTLDocumentStructureModelObject*, quint64>> articleCounts;
        for (const auto& article : listedArticles)
            articleCounts.append({article.get(), pagesOfTypeDirectlyIn(*article, pageType)});
        mergeRanges(articles, articleCounts, pageTypeName);
        QList<QPair<const VTLDocumentStructureModelObject*, quint64>> ressortCounts;
        for (const auto& ressort : listedRessorts) {
            // A ressort's count is the sum over its articles, so articles with 2 and 3 pages give
            // it a range of five numbers.
            quint64 count = 0;
            for (const auto& article : VTLHTMLBundleExporter::selectArticlesFromRoot(
                     *ressort, [](const VTLArticle& article) { return !article.isSubarticle(); }))
                count += pagesOfTypeDirectlyIn(*article, pageType);
            ressortCounts.append({ressort.get(), count});
        }
        mergeRanges(ressorts, ressortCounts, pageTypeName);
    }
    values.insert(kVTLHTMLExporterPreprocessorVariableArticleStructureJson, QString::fromUtf8(structureJSON(articles)));
    values.insert(kVTLHTMLExporterPreprocessorVariableRessortStructureJson, QString::fromUtf8(structureJSON(ressorts)));
    return values;
}
