/*
 * Carries out two recipes of an export template: one writes issue descriptions and export
 * configurations at once, the other leaves manifest files to a block that runs at the end of the
 * export. Both take target paths from the recipe map, pass them through one check against the
 * output folder, and report failures by adding errors to the exporter, since neither returns a
 * result. When the exporter groups by article, a configuration or manifest target becomes one path
 * per article, with the article identifier as an extra folder level.
 */
#include "export/VTLExportDescriptionRecipes.h"

#include "export/VTLExportTemplate.h"
#include "export/VTLFileManifestWriter.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLBundleExporterIssueDescription.h"
#include "foundation/VTLFileSys.h"
#include "model/VTLTreeModelObject.h"

#include <QFileInfo>

// The recipe is looked up by these strings: the first two keys hold lists of target paths, the
// third a map from target path to the name of a manifest type.
const QString kVTLHTMLExporterTemplateIssueDescriptionTargetPaths = QStringLiteral("VTLTemplateIssueDescriptionTargetPaths");
const QString kVTLHTMLExporterTemplateIssueDescriptionExportTargetPathsKey =
    QStringLiteral("VTLTemplateIssueDescriptionExportTargetPaths");
const QString kVTLHTMLExporterTemplatePathsAndTypesKey = QStringLiteral("VTLHTMLExporterTemplatePathsAndTypes");

namespace {

VTLError describedTargetRefusal(const QVariant& value)
{
    return VTLExportMakeError(kVTLApplicationErrorExportPathFragmentCode,
                              QStringLiteral("The target path \"%@\" is refused: it must be a relative path inside the export."),
                              {value.toString()});
}

// The checked file of a target below the export; empty with the error added.
QString checkedTargetFile(VTLHTMLBundleExporter& exporter, const QVariant& value, const QString& relative)
{
    // `value` is the recipe's own entry, needed for its type and for the message; `relative` is
    // the path really checked, which may already carry an article folder. Only a true string
    // passes: a number 5 would convert to "5" but is refused.
    const QString file = value.userType() == QMetaType::QString
                             ? VTLExportTemplateOutputFileBelowRoot(exporter.outputFolder(), relative)
                             : QString();
    // Wrong type and refused path both end here, so callers just skip an empty result and must not
    // report it again.
    if (file.isEmpty())
        exporter.addError(describedTargetRefusal(value));
    return file;
}

QVariantList listValue(const QVariantMap& recipe, const QString& key)
{
    // A missing key and a value of another type both give an empty list; a single string is not
    // taken as a list of one.
    const QVariant value = recipe.value(key);
    return value.userType() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

} // namespace

namespace VTLExportDescriptionRecipes {

QString articlePathForTargetPath(const QString& path, const QString& articleIdentifier)
{
    // The identifier goes in just before the file name: "data/issue.json" with "a1" gives
    // "data/a1/issue.json", and "issue.json" gives "a1/issue.json". The result is unchecked and
    // still has to pass checkedTargetFile.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? articleIdentifier + QLatin1Char('/') + path
                     : path.left(slash) + QLatin1Char('/') + articleIdentifier + path.mid(slash);
}

void generateIssueDescriptionRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe)
{
    const QVariantList descriptionPaths = listValue(recipe, kVTLHTMLExporterTemplateIssueDescriptionTargetPaths);
    const QVariantList configurationPaths = listValue(recipe, kVTLHTMLExporterTemplateIssueDescriptionExportTargetPathsKey);
    // One of the two lists is enough; only a recipe without either is an error.
    if (descriptionPaths.isEmpty() && configurationPaths.isEmpty()) {
        exporter.addError(VTLExportMakeError(kVTLApplicationErrorIssueDescriptionCode,
                                             QStringLiteral("The issue description recipe names no target paths.")));
        return;
    }
    const auto description = VTLHTMLBundleExporterIssueDescription::fromIssueRoot(
        root.sharedModelObject(), exporter.uuidMap(), exporter.templateInfo(),
        exporter.fontTracker());
    if (!description)
        return;
    // A refused or failed path adds its error and the loop goes on, so one bad entry does not cost
    // the others their files.
    for (const QVariant& path : descriptionPaths) {
        const QString file = checkedTargetFile(exporter, path, path.toString());
        VTLError error;
        if (!file.isEmpty() && !description->writeToFile(file, &error))
            exporter.addError(error);
    }
    auto writeConfiguration = [&](const QVariant& value, const QString& relative, const QByteArray& data) {
        // Without data no file is created and no error is added; the path is not even checked
        // then.
        if (data.isEmpty())
            return;
        const QString file = checkedTargetFile(exporter, value, relative);
        int err = 0;
        if (!file.isEmpty() && !VTLFileSysWriteFileAtomically(file, data, &err, false))
            exporter.addError(VTLExportMakeError(kVTLErrorFileSystemGenericWriteErrorCode,
                                                 QStringLiteral("The export configuration \"%@\" could not be written."), {relative},
                                                 kVTLErrorDomain));
    };
    // The same recipe path yields one file per article when grouped, otherwise a single file for
    // the whole collection at the path as written.
    for (const QVariant& path : configurationPaths) {
        if (exporter.groupsByArticle()) {
            const QVariantMap options{{kVTLHTMLBundleExporterIssueDescriptionExportOptionIncludeSharedAssetsKey, true},
                                      {kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeFontsKey, true}};
            for (const QString& identifier : description->orderedArticleIdentifiers())
                writeConfiguration(path, articlePathForTargetPath(path.toString(), identifier),
                                   description->exportConfigurationJSONDataForArticleWithIdentifier(identifier, options));
        } else {
            const QVariantMap options{{kVTLHTMLBundleExporterIssueDescriptionExportOptionBaseURLKey, QStringLiteral(".")},
                                      {kVTLHTMLBundleExporterIssueDescriptionExportOptionIncludeSharedAssetsKey, true},
                                      {kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeCssKey, true},
                                      {kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeFontsKey, true},
                                      {kVTLHTMLBundleExporterIssueDescriptionExportOptionSharedAssetsIncludeFontBaseUrlKey, true}};
            writeConfiguration(path, path.toString(),
                               description->exportConfigurationJSONDataForArticleCollectionWithBaseUrlString(QString(), options));
        }
    }
}

void handleManifestWritingRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe)
{
    const QVariantMap pathsAndTypes = recipe.value(kVTLHTMLExporterTemplatePathsAndTypesKey).toMap();
    // A value that is no map converts to an empty one, so it ends here too, without an error.
    if (pathsAndTypes.isEmpty())
        return;
    // The articles are read from the tree here, on the main thread; the files at the end.
    QStringList articles;
    if (exporter.groupsByArticle()) {
        const auto description = VTLHTMLBundleExporterIssueDescription::fromIssueRoot(
            root.sharedModelObject(), exporter.uuidMap(), exporter.templateInfo(),
            exporter.fontTracker());
        // Without a description the list stays empty, and a grouped export then writes no
        // manifest.
        if (description)
            articles = description->orderedArticleIdentifiers();
    }
    const bool grouped = exporter.groupsByArticle();
    // The block outlives this call, so it holds a shared pointer to keep the exporter alive and
    // copies of everything else; `exporter` and `recipe` are only references. The exporter must
    // already be owned by a shared_ptr for this to work.
    const auto self = exporter.shared_from_this();
    exporter.scheduleBlockToRunAtEndOfExport([self, pathsAndTypes, articles, grouped] {
        VTLHTMLBundleExporter& run = *self;
        VTLFileManifestWriter writer(run.outputFolder());
        QList<VTLError> errors;
        if (!grouped) {
            // Keyed by the checked file: should two recipe paths lead to the same file, the later
            // one in key order decides its type.
            QMap<QString, int> targets;
            for (auto it = pathsAndTypes.cbegin(); it != pathsAndTypes.cend(); ++it) {
                const QString file = checkedTargetFile(run, it.key(), it.key());
                if (!file.isEmpty())
                    targets.insert(file, VTLFileManifestWriterOutputTypeFromString(it.value().toString()));
            }
            writer.writeManifestFiles(targets, &errors);
        }
        for (const QString& identifier : grouped ? articles : QStringList()) {
            // The identifier becomes a folder name in the target path, so an unsuitable one is
            // passed over, without an error.
            if (!VTLIssueDescriptionIdentifierIsSafeFolderName(identifier))
                continue;
            // The article's files, with its folder level taken out of their paths.
            writer.setSkipOrRenameSubpathBlock([identifier](const QString& path) {
                // For "a1", "data/a1/x.png" becomes "data/x.png", while "data/b2/x.png" gives an
                // empty string. The last component is left out of the test, so a file merely named
                // like the article does not count as being in its folder.
                QStringList components = path.split(QLatin1Char('/'));
                if (!components.mid(0, components.size() - 1).contains(identifier))
                    return QString();
                components.removeAll(identifier);
                return components.join(QLatin1Char('/'));
            });
            // The writer is shared by all articles, so the block set above must be replaced before
            // this article's files are written.
            for (auto it = pathsAndTypes.cbegin(); it != pathsAndTypes.cend(); ++it) {
                const QString relative = articlePathForTargetPath(it.key(), identifier);
                const QString file = checkedTargetFile(run, it.key(), relative);
                if (!file.isEmpty())
                    writer.writeManifestFiles({{file, VTLFileManifestWriterOutputTypeFromString(it.value().toString())}}, &errors);
            }
        }
        // Holds only what the writer reported; refused paths were added to the exporter as they
        // were met.
        run.addErrors(errors);
    });
}

} // namespace VTLExportDescriptionRecipes
