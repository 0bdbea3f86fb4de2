/*
 * Runs the bundle exporter end to end on a small issue built in memory, then checks the folder it
 * wrote. The fixture gives each test a temporary destination and a blocking run step; the tests
 * then read the resulting JSON, HTML and manifests back from disk. One test uses the built-in
 * platform template, where output is grouped in a folder per article. The other writes its own
 * small template and expects ungrouped output with pages numbered across the export. The run must
 * come first, because the error list and the files on disk both come from it.
 */
#include "export/VTLHTMLBundleExporterIssueDescription.h"

#include "VTLExportTestTemplates.h"
#include "common/VTLTestSupport.h"
#include "content/VTLArticle.h"
#include "content/VTLIssue.h"
#include "content/VTLPage.h"
#include "export/VTLExportTemplateFileCopy.h"
#include "export/VTLFileManifestWriter.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterConstants.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that can't be opened gives empty bytes, so a missing output shows up as a failed
// comparison in the calling test.
QByteArray serviceFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Missing or malformed JSON gives an empty object. Lookups in it then yield empty strings and
// arrays, so the expectations fail without a crash.
QJsonObject readObject(const QString& path)
{
    return QJsonDocument::fromJson(serviceFileBytes(path)).object();
}

// An issue: article A of 2 landscape pages (a subarticle of one page on the first), article B of 1.
struct ServiceIssue
{
    std::shared_ptr<VTLIssue> root = VTLModelObject::create<VTLIssue>();
    std::shared_ptr<VTLArticle> a = VTLModelObject::create<VTLArticle>();
    std::shared_ptr<VTLArticle> b = VTLModelObject::create<VTLArticle>();
    std::shared_ptr<VTLArticle> sub = VTLModelObject::create<VTLArticle>();
    // Holds the three pages of the two main articles; the subarticle's page is attached to the
    // model but is not kept here.
    QList<std::shared_ptr<VTLPage>> pages;

    ServiceIssue()
    {
        root->setTitle(QStringLiteral("Spring"));
        root->setValue(kVTLDocumentStructureModelDescriptionKey, QStringLiteral("The spring issue"));
        root->appendChild(a);
        root->appendChild(b);
        a->setTitle(QStringLiteral("Alpha"));
        a->setAuthor(QStringLiteral("Ann"));
        b->setTitle(QStringLiteral("Beta"));
        sub->setTitle(QStringLiteral("Sub"));
        // The first page belongs to Alpha and becomes the host of the subarticle below. The
        // expected numbers follow from this layout: Alpha has pages 0 and 1, and Beta has one
        // page.
        pages << page(a) << page(a) << page(b);
        pages.first()->setCanHaveSubarticles(true);
        pages.first()->appendChild(sub);
        sub->setIsSubarticle(true);
        page(sub);
    }
    // Creates a page and attaches it to the article at once, so pages are numbered in the order of
    // the calls for an article.
    static std::shared_ptr<VTLPage> page(const std::shared_ptr<VTLArticle>& article)
    {
        auto page = VTLModelObject::create<VTLPage>();
        page->setPageType(1);
        article->appendChild(page);
        return page;
    }
};

// Owns the output folder and the latest exporter. The exporter is null until run() is called, so
// errorTexts() may only be used after that.
class VTLExportServiceTemplateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Neither of these two nested folders is created here, so the export has to make the path
        // itself.
        destination = dir.filePath(QStringLiteral("exports/issue"));
    }

    // Starts an export and waits for its completion callback. Returns -1 if the export refuses to
    // start, 0 on a timeout, and otherwise the number of callbacks seen so far, which is why
    // callers expect exactly 1.
    int run(const std::shared_ptr<VTLModelObject>& root, const QUrl& templateURL, const QVariantMap& base = {})
    {
        exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), templateURL, base);
        // The counter is shared with the callback by value, so a callback that arrives after the
        // timeout still writes to live memory and not to a dead stack variable.
        auto finished = std::make_shared<int>(0);
        if (!exporter->runExportFromRoot(root, [finished](VTLHTMLBundleExporter&) { ++*finished; }))
            return -1;
        EXPECT_TRUE(VTLTest::waitUntil([&] { return *finished > 0; }, 120000));
        return *finished;
    }

    QStringList errorTexts() const
    {
        QStringList texts;
        for (const VTLError& error : exporter->errors())
            texts.append(error.localizedDescription());
        return texts;
    }

    // Declared before the exporter, so it is destroyed after it: the fixture lets go of the
    // exporter before the folder is removed.
    QTemporaryDir dir;
    QString destination;
    std::shared_ptr<VTLHTMLBundleExporter> exporter;
};

// "pages/page0.htm" of article `id` lies at "pages/<id>/page0.htm".
QString groupedFile(const QString& destination, const QString& path, const QString& id)
{
    const int slash = path.indexOf(QLatin1Char('/'));
    return destination + QLatin1Char('/') + path.left(slash) + QLatin1Char('/') + id + path.mid(slash);
}

} // namespace

TEST_F(VTLExportServiceTemplateTest, ServiceExportDescribesListsAndManifestsEachArticle)
{
    ServiceIssue issue;
    ASSERT_EQ(run(issue.root, VTLHTMLExporterTemplateURLForGenericQuillmerePlatformExport(),
                  {{kVTLHTMLExporterTargetIsQuillmerePlatformKey, true}}),
              1);
    EXPECT_TRUE(exporter->errors().isEmpty()) << errorTexts().join(QLatin1Char('\n')).toStdString();

    const QJsonObject description = readObject(destination + QStringLiteral("/issue.json"));
    EXPECT_EQ(description.value(QStringLiteral("exportName")).toString(), QStringLiteral("Spring"));
    EXPECT_EQ(description.value(QStringLiteral("exportDescription")).toString(), QStringLiteral("The spring issue"));
    EXPECT_FALSE(description.value(QStringLiteral("exportIdentifier")).toString().isEmpty());
    // Compared as a JSON value and not through toBool(), which would also turn a missing key into
    // false.
    EXPECT_EQ(description.value(QStringLiteral("usesRelativeLayouts")), QJsonValue(false));
    const QJsonArray identifiers = description.value(QStringLiteral("articleIdentifiers")).toArray();
    // Fatal on a mismatch, because both elements are indexed right after.
    ASSERT_EQ(identifiers.size(), 2);  // the subarticle is not listed
    const QString a = identifiers[0].toString();
    const QString b = identifiers[1].toString();
    const QJsonObject alpha = description.value(QStringLiteral("articleProperties")).toObject().value(a).toObject();
    EXPECT_EQ(alpha.value(QStringLiteral("title")).toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(alpha.value(QStringLiteral("authorName")).toString(), QStringLiteral("Ann"));
    const QJsonArray alphaPages = alpha.value(QStringLiteral("pageProperties")).toArray();
    ASSERT_EQ(alphaPages.size(), 2);
    const QJsonObject second = alphaPages[1].toObject();
    // The path leaves out the article's folder, and the number counts within the article: this is
    // Alpha's second page, hence page1.
    EXPECT_EQ(second.value(QStringLiteral("pagePath")).toString(), QStringLiteral("pages/page1.htm"));
    EXPECT_EQ(second.value(QStringLiteral("thumbPath")).toString(), QStringLiteral("thumbnails/p1.jpg"));
    // A quarter of the page size in each direction: 1024 / 4 = 256 and 768 / 4 = 192.
    EXPECT_EQ(second.value(QStringLiteral("thumbSize")).toString(), QStringLiteral("{256, 192}"));
    EXPECT_EQ(second.value(QStringLiteral("thumbResolutions")).toArray(), (QJsonArray{1, 2}));
    EXPECT_EQ(second.value(QStringLiteral("pageSize")).toString(), QStringLiteral("{1024, 768}"));
    EXPECT_FALSE(second.value(QStringLiteral("pageIdentifier")).toString().isEmpty());
    const QJsonObject shared = description.value(QStringLiteral("sharedAssets")).toObject();
    EXPECT_EQ(shared.value(QStringLiteral("css")).toArray(),
              (QJsonArray{QStringLiteral("shared-assets/fonts/custom-fonts.css"), QStringLiteral("shared-assets/css/vantolo-ipad.css")}));
    EXPECT_EQ(shared.value(QStringLiteral("fonts")).toArray(), QJsonArray());
    EXPECT_EQ(shared.value(QStringLiteral("fontsBasePath")).toString(), QStringLiteral("shared-assets/fonts"));

    // Every path the description names exists.
    for (const QString& id : {a, b})
        for (const QJsonValue& page : description.value(QStringLiteral("articleProperties")).toObject().value(id).toObject()
                                          .value(QStringLiteral("pageProperties")).toArray())
            for (const char* key : {"pagePath", "thumbPath"})
                EXPECT_TRUE(QFile::exists(groupedFile(destination, page.toObject().value(QLatin1String(key)).toString(), id)))
                    << key << " " << page.toObject().value(QLatin1String(key)).toString().toStdString();
    // Shared assets are not grouped by article, so their paths are joined to the destination
    // unchanged.
    for (const QJsonValue& css : shared.value(QStringLiteral("css")).toArray())
        EXPECT_TRUE(QFile::exists(destination + QLatin1Char('/') + css.toString())) << css.toString().toStdString();

    // The article iteration reports exactly the files below the article's folders; each manifest
    // lists them (but itself) with their sizes.
    const auto read = VTLHTMLBundleExporterIssueDescription::fromContentsOfFile(destination + QStringLiteral("/issue.json"));
    ASSERT_TRUE(read);
    const QStringList all = exportTestFilesBelow(destination);
    for (const QString& id : {a, b}) {
        QStringList expected;
        for (const QString& path : all) {
            const QStringList parts = path.split(QLatin1Char('/'));
            // For example, pages/<id>/page0.htm splits into three parts and becomes
            // pages/page0.htm, while deeper folders stay in the joined rest. The size check comes
            // first so that parts[1] is only read when it exists.
            if (parts.size() > 2 && parts[1] == id && parts[0] != QLatin1String("shared-assets"))
                expected.append(parts[0] + QLatin1Char('/') + parts.mid(2).join(QLatin1Char('/')));
        }
        QStringList reported;
        QHash<QString, quint64> sizes;
        read->iterateOverFilesForArticleIdentifier(id, destination, [&](const QString& file, const QString& relative) {
            reported.append(relative);
            sizes.insert(relative, quint64(QFileInfo(file).size()));
        });
        // Both lists are sorted because the order of iteration is not under test. Comparing whole
        // lists also catches a file reported twice.
        reported.sort();
        expected.sort();
        EXPECT_EQ(reported, expected);
        // These three names make sure the comparison above did not succeed on two empty lists.
        EXPECT_TRUE(reported.contains(QStringLiteral("pages/page0.htm")));
        EXPECT_TRUE(reported.contains(QStringLiteral("manifests/qm-manifest.json")));
        EXPECT_TRUE(reported.contains(QStringLiteral("configs/export.json")));
        const QJsonObject manifest = readObject(destination + QStringLiteral("/manifests/") + id + QStringLiteral("/qm-manifest.json"));
        QStringList listed;
        quint64 total = 0;
        for (const QJsonValue& entry : manifest.value(QStringLiteral("manifest")).toArray()) {
            const QString path = entry.toObject().value(QStringLiteral("path")).toString();
            listed.append(path);
            // JSON numbers are doubles, so they are converted before the comparison with the size
            // on disk. A path that was not reported looks up as 0.
            EXPECT_EQ(quint64(entry.toObject().value(QStringLiteral("size")).toDouble()), sizes.value(path)) << path.toStdString();
            // Adds up the sizes measured on disk, not those in the manifest, so the total is
            // checked independently of the entries.
            total += sizes.value(path);
        }
        listed.sort();
        // Must come after the check that the manifest is reported; it is dropped here since a
        // manifest does not list itself.
        reported.removeAll(QStringLiteral("manifests/qm-manifest.json"));
        EXPECT_EQ(listed, reported);
        EXPECT_EQ(quint64(manifest.value(QStringLiteral("totalSize")).toDouble()), total);
        const QJsonObject configuration = readObject(destination + QStringLiteral("/configs/") + id + QStringLiteral("/export.json"));
        EXPECT_EQ(configuration.value(QStringLiteral("type")).toString(), QStringLiteral("article"));
        EXPECT_EQ(configuration.value(QStringLiteral("id")).toString(), id);
    }
    QStringList sharedFiles;
    read->iterateOverFilesForSharedAssetsFolderAtBasePath(destination, [&](const QString&, const QString& relative) { sharedFiles.append(relative); });
    // These names are relative to the shared assets folder, so they lack the shared-assets/ prefix
    // seen in the description.
    EXPECT_TRUE(sharedFiles.contains(QStringLiteral("css/vantolo-ipad.css")));
    EXPECT_TRUE(sharedFiles.contains(QStringLiteral("js/reader.js")));

    // The start page, made a template of the service's renderer.
    const QString index = QString::fromUtf8(serviceFileBytes(destination + QStringLiteral("/index.html")));
    EXPECT_TRUE(index.startsWith(QStringLiteral("{% load reader_tags %}"))) << index.toStdString();
    EXPECT_TRUE(index.contains(QStringLiteral("href=\"{% asset 'shared-assets/css/vantolo-ipad.css' %}\"")));
    // The script that sets the base URL must follow the app.js script with only whitespace between
    // them. The braces are escaped because they are quantifier syntax in a regular expression.
    EXPECT_TRUE(index.contains(QRegularExpression(QStringLiteral("src=\"\\{\\{ js_base_url \\}\\}app.js\"></script>\\s*<script>\\s*"
                                                                 "window.velk.constants.kBaseURL = '\\{\\{ base_url \\}\\}';"))))
        << index.toStdString();
    // Comments are stripped from the start page here, whereas the ordinary export below must keep
    // them.
    EXPECT_FALSE(index.contains(QStringLiteral("<!--")));
    // The private skeletons and the description stay behind; the preprocessed data is filled in.
    EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/skeletons/page.html")));
    EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/VTLTemplate.plist")));
    // Alpha's two pages plus Beta's one; counting the subarticle's page would give 4. The newline
    // in the pattern keeps a number such as 30 from matching.
    EXPECT_TRUE(serviceFileBytes(destination + QStringLiteral("/js/issue-data.js")).contains("landscapePageCount: 3\n"));
}

TEST_F(VTLExportServiceTemplateTest, AnOrdinaryExportCopiesTheStartPageAndNamesTheFilesItWrote)
{
    ServiceIssue issue;
    const QString templateFolder = dir.filePath(QStringLiteral("template"));
    ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/index.html"), "<html><!-- kept --><link href=\"a.css\"></html>"));
    // The capital Z and the small a are chosen for the sorting check: by character code Z (90)
    // precedes a (97), but ignoring case alpha.js comes first.
    ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/Zeta.css"), "z"));
    ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/alpha.js"), "a"));
    const QVariantMap pages{{QStringLiteral("VTLTemplateRecipeType"), QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputPages")},
                            {QStringLiteral("VTLTemplateDeploymentTargetKey"), QStringLiteral("kVTLWebkitContentDeploymentTargetIPad")},
                            {QStringLiteral("VTLTemplateDeploymentConfigurationKey"), QStringLiteral("kVTLWebkitContentDeploymentConfigurationRelease")},
                            {QStringLiteral("VTLTemplateRecipePageType"), QStringLiteral("kVTLContentPageTypeLandscapeIPad")},
                            {QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("pages")}};
    // The manifests come first: they are written once everything else is.
    const QVariantMap manifests{{QStringLiteral("VTLTemplateRecipeType"), QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateManifests")},
                                {QStringLiteral("VTLHTMLExporterTemplatePathsAndTypes"),
                                 QVariantMap{{QStringLiteral("html5.manifest"), QStringLiteral("kVTLFileManifestWriterOutputTypeHTML5Manifest")},
                                             {QStringLiteral("qm-manifest.json"), QStringLiteral("anything else")}}}};
    // The two target lists produce different documents: issue.json holds the article identifiers
    // and properties, collection.json a content array.
    const QVariantMap description{{QStringLiteral("VTLTemplateRecipeType"), QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateIssueDescription")},
                                  {QStringLiteral("VTLTemplateIssueDescriptionTargetPaths"), QVariantList{QStringLiteral("issue.json")}},
                                  {QStringLiteral("VTLTemplateIssueDescriptionExportTargetPaths"), QVariantList{QStringLiteral("collection.json")}}};
    ASSERT_TRUE(exportTestWriteTemplate(templateFolder, {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("plain")},
                                                         {QStringLiteral("VTLTemplateVersion"), QStringLiteral("1")},
                                                         {QStringLiteral("VTLTemplateRecipes"), QVariantList{manifests, pages, description}}}));
    ASSERT_EQ(run(issue.root, QUrl::fromLocalFile(templateFolder)), 1);
    EXPECT_TRUE(exporter->errors().isEmpty()) << errorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(serviceFileBytes(destination + QStringLiteral("/index.html")), serviceFileBytes(templateFolder + QStringLiteral("/index.html")));

    // Not grouped: pages are numbered across the export, and the description says so.
    const QJsonObject issueJSON = readObject(destination + QStringLiteral("/issue.json"));
    const QString b = issueJSON.value(QStringLiteral("articleIdentifiers")).toArray()[1].toString();
    const QString bPage = issueJSON.value(QStringLiteral("articleProperties")).toObject().value(b).toObject()
                              .value(QStringLiteral("pageProperties")).toArray()[0].toObject().value(QStringLiteral("pagePath")).toString();
    // Alpha takes numbers 0 and 1, so Beta's only page is 2. Grouped by article it would have been
    // page0.htm.
    EXPECT_EQ(bPage, QStringLiteral("pages/page2.htm"));
    EXPECT_TRUE(QFile::exists(destination + QLatin1Char('/') + bPage));
    EXPECT_EQ(readObject(destination + QStringLiteral("/collection.json")).value(QStringLiteral("content")).toArray().size(), 2);

    // The manifests: every file but themselves, the HTML5 one sorted ignoring case.
    QStringList files = exportTestFilesBelow(destination);
    files.removeAll(QStringLiteral("html5.manifest"));
    files.removeAll(QStringLiteral("qm-manifest.json"));
    std::sort(files.begin(), files.end(), [](const QString& x, const QString& y) { return x.compare(y, Qt::CaseInsensitive) < 0; });
    const QStringList lines = QString::fromUtf8(serviceFileBytes(destination + QStringLiteral("/html5.manifest"))).split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 4);
    // The file names start at the fifth line; the four before it are not compared. The text ends
    // with a newline, so splitting leaves one empty string at the end.
    EXPECT_EQ(lines.mid(4), files + QStringList{QString()});
    // Shows that pages reach the manifest although the manifest recipe is listed before the page
    // recipe.
    EXPECT_TRUE(files.contains(QStringLiteral("pages/page2.htm")));
    EXPECT_TRUE(files.indexOf(QStringLiteral("alpha.js")) < files.indexOf(QStringLiteral("Zeta.css")));
    EXPECT_EQ(readObject(destination + QStringLiteral("/qm-manifest.json")).value(QStringLiteral("manifest")).toArray().size(),
              files.size());  // both from one gathering
}
