// Page and subarticle page output with the bundled template: file names and page numbers grouped
// and not, subarticle descriptions, the limit of renderings, a page that never finishes loading,
// the written part of a page, and the clean-up of local URLs.
#include "export/VTLHTMLPageOutput.h"

#include "VTLExportTestTemplates.h"
#include "common/VTLLoopbackFileServer.h"
#include "common/VTLTestSupport.h"
#include "content/VTLArticle.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLPage.h"
#include "export/VTLExportDocumentExporter.h"
#include "export/VTLExportHTMLURLCleanup.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "export/VTLHTMLPageLoader.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLTaskProgressDelegate.h"
#include "model/VTLTreeModelObject.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Tests work on copies of this folder, so their edits never reach the bundled original.
QString bundledTemplateFolder()
{
    return VTLResourcePath(kVTLHTMLExporterBundledExportTemplatesDirectory + QLatin1Char('/') + kVTLExportBundledTemplateIdentifier);
}

// Each pair holds a text to find in the template and the text to put in its place; without pairs
// the copy is plain.
bool copyBundledTemplate(const QString& to, const QList<QPair<QString, QString>>& replacements = {})
{
    return exportTestCopyTemplate(bundledTemplateFolder(), to, replacements);
}

// A file that cannot be opened gives an empty string, while an empty file still gives 40 hex
// digits, so the two can be told apart.
QString fileSha1(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex())
                                          : QString();
}

// A file that cannot be opened gives a null string, in which a check for absent text would pass.
// The tests therefore also look for a text that must be present in the same page.
QString pageFileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// An issue: article A of 3 landscape pages, B of 2, C of 2 portrait pages, a subarticle of 2
// landscape pages on A's first page and one of 1 on B's first page.
struct TestIssue
{
    // Page type 1 is landscape and 2 is portrait. The members hold on to the articles and pages so
    // that a test can look up identifiers and change single pages after the tree is built.
    std::shared_ptr<VTLTreeModelObject> root = VTLModelObject::create<VTLTreeModelObject>();
    std::shared_ptr<VTLArticle> a = VTLModelObject::create<VTLArticle>();
    std::shared_ptr<VTLArticle> b = VTLModelObject::create<VTLArticle>();
    std::shared_ptr<VTLArticle> c = VTLModelObject::create<VTLArticle>();
    std::shared_ptr<VTLArticle> sub = VTLModelObject::create<VTLArticle>();
    std::shared_ptr<VTLArticle> sub2 = VTLModelObject::create<VTLArticle>();
    QList<std::shared_ptr<VTLPage>> aPages, bPages, cPages, subPages, sub2Pages;

    TestIssue()
    {
        root->appendChild(a);
        root->appendChild(b);
        root->appendChild(c);
        for (int i = 0; i < 3; ++i)
            aPages << page(a, 1);
        // B and C get their pages in turns, but each page goes to its own article, so the order in
        // the tree is still A, B, C. That order decides the numbers: landscape pages run 0 to 4
        // over A and B, portrait pages 0 to 1 in C.
        for (int i = 0; i < 2; ++i) {
            bPages << page(b, 1);
            cPages << page(c, 2);
        }
        aPages.first()->setCanHaveSubarticles(true);
        aPages.first()->appendChild(sub);
        sub->setIsSubarticle(true);
        for (int i = 0; i < 2; ++i)
            subPages << page(sub, 1);
        bPages.first()->setCanHaveSubarticles(true);
        bPages.first()->appendChild(sub2);
        sub2->setIsSubarticle(true);
        sub2Pages << page(sub2, 1);
    }
    // Returns the page as well as appending it, so the caller can keep it in the list of its
    // article.
    static std::shared_ptr<VTLPage> page(const std::shared_ptr<VTLArticle>& article, quint64 type)
    {
        auto page = VTLModelObject::create<VTLPage>();
        page->setPageType(type);
        article->appendChild(page);
        return page;
    }
};

class VTLHTMLPageOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        destination = dir.filePath(QStringLiteral("exports/issue"));
        // Puts a foreign file where the export will go, so that a test can see that the old
        // contents of the destination are replaced.
        ASSERT_TRUE(VTLTest::writeFile(destination + QStringLiteral("/user-notes.txt"), "the user's"));
        // The observer sees the attributes with which each page is loaded, which the written files
        // do not show directly. A page loaded more than once keeps those of its last load. The
        // added 1 counts the page being reported itself, so mostLoading can be compared with the
        // limit of renderings.
        VTLHTMLPageLoader::setLoadObserver([this](const VTLPage& page, const QVariantMap& attributes) {
            loadAttributes.insert(page.identifier(), attributes);
            mostLoading = std::max(mostLoading, VTLHTMLPageLoader::loadingWebViewCount() + 1);
        });
    }
    // The observer and the deadline are static and outlast the fixture. The observer captures
    // this, so it has to go before the fixture does; a shortened deadline would otherwise apply to
    // later tests. TearDown also runs when an ASSERT ended the test early.
    void TearDown() override
    {
        VTLHTMLPageLoader::setLoadObserver(nullptr);
        VTLHTMLPageLoader::setDeadlineMilliseconds(60000);
    }

    // Runs one export and returns how often its completion was called, so 1 means exactly once,
    // and -1 means that it did not start. The exporter stays in the member so that its errors can
    // be read afterwards; the next run replaces it and its errors.
    int run(const QString& templateFolder, const std::shared_ptr<VTLModelObject>& root)
    {
        exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder), {});
        exporter->setDelegate(&progress);
        // The counter is shared with the callback, so a completion that comes after the wait has
        // timed out still writes to valid memory.
        auto finished = std::make_shared<int>(0);
        if (!exporter->runExportFromRoot(root, [finished](VTLHTMLBundleExporter&) { ++*finished; }))
            return -1;
        EXPECT_TRUE(VTLTest::waitUntil([&] { return *finished > 0; }, 60000));
        // The condition is never true, so this just keeps waiting for 50 ms, long enough for a
        // mistaken second completion to be counted.
        VTLTest::waitUntil([] { return false; }, 50);
        return *finished;
    }
    // Gives -1 for a page that was never loaded or had no number, which keeps it apart from a real
    // page 0.
    int pageNumber(const std::shared_ptr<VTLPage>& page) const
    {
        return loadAttributes.value(page->identifier()).value(QStringLiteral("pageNumber"), -1).toInt();
    }

    // Declared first and so destroyed last: the folder is removed only after the other members are
    // gone.
    QTemporaryDir dir;
    QString destination;
    std::shared_ptr<VTLHTMLBundleExporter> exporter;
    ExportTestProgress progress;
    QHash<QString, QVariantMap> loadAttributes;
    int mostLoading = 0;
};

} // namespace

TEST_F(VTLHTMLPageOutputTest, AnIssueIsWrittenWithTheBundledTemplateGroupedAndNot)
{
    struct Case
    {
        bool grouped;
    };
    for (const Case& c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.grouped ? "grouped" : "not grouped");
        TestIssue issue;
        const QString templateFolder = dir.filePath(c.grouped ? QStringLiteral("grouped") : QStringLiteral("plain"));
        // The search text has to match the property list exactly, including the line break and the
        // tab. Both passes rewrite the same setting, so the copies differ only in its value.
        ASSERT_TRUE(copyBundledTemplate(
            templateFolder, {{QStringLiteral("<key>VTLHTMLExporterTemplateShouldGroupByArticle</key>\n\t<false/>"),
                              c.grouped ? QStringLiteral("<key>VTLHTMLExporterTemplateShouldGroupByArticle</key><true/>")
                                        : QStringLiteral("<key>VTLHTMLExporterTemplateShouldGroupByArticle</key><false/>")}}));
        // The observer keeps adding to these across passes. Without the reset, the first pass
        // could satisfy the checks of the second.
        loadAttributes.clear();
        mostLoading = 0;
        ASSERT_EQ(run(templateFolder, issue.root), 1);
        for (const VTLError& error : exporter->errors())
            ADD_FAILURE() << error.localizedDescription().toStdString();
        EXPECT_EQ(progress.last(), 1.0);
        // The upper bound is the limit of renderings; the lower one shows that pages really load
        // side by side and not one after another.
        EXPECT_LE(mostLoading, 6);
        EXPECT_GE(mostLoading, 2);

        // A mapped name depends only on the identifier, not on the map, so a map made here
        // predicts the names the exporter used.
        VTLWebUUIDMap names;
        const QString s = names.mappedUUIDForUUID(issue.sub->identifier());
        const QString s2 = names.mappedUUIDForUUID(issue.sub2->identifier());
        // The folder carries its own slash and is empty without grouping, so one pattern serves
        // both: "pages/portrait/%1page0.htm" becomes "pages/portrait/page0.htm" when not grouped.
        const QString a = c.grouped ? names.mappedUUIDForUUID(issue.a->identifier()) + QLatin1Char('/') : QString();
        const QString b = c.grouped ? names.mappedUUIDForUUID(issue.b->identifier()) + QLatin1Char('/') : QString();
        const QString cc = c.grouped ? names.mappedUUIDForUUID(issue.c->identifier()) + QLatin1Char('/') : QString();
        QStringList expected{
            QStringLiteral("css/release-lines.css"), QStringLiteral("css/vantolo-ipad.css"), QStringLiteral("fonts/custom-fonts.css"),
            QStringLiteral("index.html"), QStringLiteral("js/issue-pages.js"), QStringLiteral("js/reader.js"), QStringLiteral("issue.json"),
            QStringLiteral("pages/portrait/%1page0.htm").arg(cc), QStringLiteral("pages/portrait/%1page1.htm").arg(cc),
            QStringLiteral("pages/landscape/subarticles/%1subarticle_%2_landscape_page0.htm").arg(a, s),
            QStringLiteral("pages/landscape/subarticles/%1subarticle_%2_landscape_page1.htm").arg(a, s),
            QStringLiteral("pages/landscape/subarticles/%1subarticle_%2_landscape_page0.htm").arg(b, s2),
        };
        // Each page's file and its thumbnails share their number.
        auto addPage = [&expected](const QString& orientation, const QString& folder, int i) {
            expected << QStringLiteral("pages/%1/%2page%3.htm").arg(orientation, folder).arg(i)
                     << QStringLiteral("thumbnails/%1/%2p%3.jpg").arg(orientation, folder).arg(i)
                     << QStringLiteral("thumbnails/%1/%2p%3@2x.jpg").arg(orientation, folder).arg(i);
        };
        // Only the thumbnails are added here, because the two portrait pages are already in the
        // list above.
        for (int i = 0; i < 2; ++i)
            expected << QStringLiteral("thumbnails/portrait/%1p%2.jpg").arg(cc).arg(i)
                     << QStringLiteral("thumbnails/portrait/%1p%2@2x.jpg").arg(cc).arg(i);
        // With grouping the file numbers start again at 0 in each article's folder: B's first page
        // is page0.htm there, although its pageNumber attribute is still 3.
        if (c.grouped) {
            for (int i = 0; i < 3; ++i)
                addPage(QStringLiteral("landscape"), a, i);
            for (int i = 0; i < 2; ++i)
                addPage(QStringLiteral("landscape"), b, i);
        } else {
            // Without grouping A's 3 pages and B's 2 share one folder and one sequence, 0 to 4.
            for (int i = 0; i < 5; ++i)
                addPage(QStringLiteral("landscape"), QString(), i);
        }
        // The manifests: one pair for the export, or one per article when grouping.
        for (const QString& folder : c.grouped ? QStringList{a, b, cc} : QStringList{QString()})
            expected << folder + QStringLiteral("qm-manifest.json") << folder + QStringLiteral("html5.manifest");
        expected.sort();
        // The whole list is compared, so a file too many fails as well as one missing; the user's
        // notes must be gone too. Joining the names into one text makes a failure show the
        // differing lines.
        EXPECT_EQ(exportTestFilesBelow(destination).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
        // Grouped pages lie a folder deeper, and still link the template's sheets and scripts.
        EXPECT_EQ(exportTestMissingReferences(destination).join(QLatin1Char('\n')).toStdString(), "");

        // Page numbers count the export's pages of the type, grouped or not; subarticle pages
        // count within their subarticle.
        EXPECT_EQ(pageNumber(issue.aPages[0]), 0);
        EXPECT_EQ(pageNumber(issue.aPages[2]), 2);
        // A's three landscape pages take 0 to 2, so B continues with 3.
        EXPECT_EQ(pageNumber(issue.bPages[0]), 3);
        EXPECT_EQ(pageNumber(issue.bPages[1]), 4);
        // Portrait pages have a count of their own: C's second page is 1, whatever number of
        // landscape pages precede it.
        EXPECT_EQ(pageNumber(issue.cPages[1]), 1);
        EXPECT_EQ(pageNumber(issue.subPages[0]), 0);
        EXPECT_EQ(pageNumber(issue.subPages[1]), 1);
        EXPECT_EQ(pageNumber(issue.sub2Pages[0]), 0);

        // The host page describes its subarticle's files; the others have no description.
        const QVariantMap host = loadAttributes.value(issue.aPages[0]->identifier());
        // The descriptions are keyed by the mapped identifier of the subarticle, the same name
        // that its files carry, not by the identifier in the model.
        const QVariantMap described = host.value(QStringLiteral("VTLSubarticles")).toMap().value(s).toMap();
        // One full-size rectangle per subarticle page, joined by a colon: two pages give two
        // entries.
        EXPECT_EQ(described.value(QStringLiteral("VTLSubarticleFullscreenViewports")), QStringLiteral("0,0,1,1:0,0,1,1"));
        const QStringList images = described.value(QStringLiteral("VTLSubarticleURLs")).toString().split(QLatin1Char(':'));
        // Fatal, because the checks below index both entries.
        ASSERT_EQ(images.size(), 2);
        // Named from the page's file, in the host page's article folder: the files the recipes write.
        const QString toTop = c.grouped ? QStringLiteral("../../../") : QStringLiteral("../../");
        EXPECT_EQ(images[1], QStringLiteral("%1images/landscape/subarticles/%2%3/%4.jpg")
                                 .arg(toTop, a, s, names.mappedUUIDForUUID(issue.subPages[1]->identifier())));
        // The poster is the image of the subarticle's first page, not a file of its own.
        EXPECT_EQ(described.value(QStringLiteral("VTLSubarticlePosterURL")), images[0]);
        // value(1) gives an empty string if there is no second entry, so a short list fails the
        // comparison instead of reading past the end.
        const QString fullscreenPage = described.value(QStringLiteral("VTLSubarticleFullscreenURLs")).toString().split(QLatin1Char(':')).value(1);
        EXPECT_EQ(fullscreenPage, QStringLiteral("%1pages/landscape/subarticles/%2subarticle_%3_landscape_page1.htm").arg(toTop, a, s));
        // Cutting off the leading "../" steps leaves the path from the top of the export, which
        // must name a file that is actually written.
        EXPECT_TRUE(expected.contains(fullscreenPage.mid(toTop.size())));
        // The key itself must be missing for a page without subarticles; an empty description
        // would fail here.
        EXPECT_FALSE(loadAttributes.value(issue.aPages[1]->identifier()).contains(QStringLiteral("VTLSubarticles")));
        EXPECT_EQ(loadAttributes.value(issue.bPages[0]->identifier()).value(QStringLiteral("pageIdentifier")),
                  names.mappedUUIDForUUID(issue.bPages[0]->identifier()));

        // A written page links the template's sheets relatively and keeps no local path.
        const QString page = pageFileText(destination + QStringLiteral("/pages/portrait/%1page0.htm").arg(cc));
        EXPECT_TRUE(page.contains(QStringLiteral("href=\"%1css/release-lines.css\"").arg(c.grouped ? QStringLiteral("../../../") : QStringLiteral("../../"))))
            << page.toStdString();
        // Looks for the plain path as well as the URL scheme, since a local path could be left
        // behind in either form.
        EXPECT_FALSE(page.contains(templateFolder)) << page.toStdString();
        EXPECT_FALSE(page.contains(QStringLiteral("file:"))) << page.toStdString();
        EXPECT_FALSE(page.contains(QStringLiteral("vantolo-content-root"))) << page.toStdString();
    }
}

TEST_F(VTLHTMLPageOutputTest, APageThatNeverFinishesLoadingEndsInAnErrorAndTheOthersAreWritten)
{
    const QString templateFolder = dir.filePath(QStringLiteral("template"));
    // Without thumbnails, whose renderer waits for the stuck page by a deadline of its own.
    ASSERT_TRUE(copyBundledTemplate(templateFolder, {{QStringLiteral("RecipeGenerateThumbnails<"), QStringLiteral("RecipeNotRunHere<")},
                                                     {QStringLiteral("ReceipeGenerateSubarticleThumbnails<"), QStringLiteral("RecipeNotRunHere<")}}));
    // Each article tree is new, so the unfinished preparation begun below affects no other test.
    TestIssue issue;
    // Its content never becomes ready.
    issue.bPages[0]->beginTaskAffectingWebkitContentPreparation();
    // The title is what the error has to mention, so that a user can find the page that failed.
    issue.bPages[0]->setValue(QStringLiteral("title"), QStringLiteral("Stuck page"));
    // Long enough for the other pages on a loaded machine.
    VTLHTMLPageLoader::setDeadlineMilliseconds(5000);
    // One stuck page does not abort the export: it completes once, with the failure reported among
    // its errors.
    ASSERT_EQ(run(templateFolder, issue.root), 1);
    ASSERT_EQ(exporter->errors().size(), 1);
    EXPECT_TRUE(exporter->errors().first().localizedDescription().contains(QStringLiteral("Stuck page")));
    // Progress has to reach its end although one page was given up.
    EXPECT_EQ(progress.last(), 1.0);
    const QStringList files = exportTestFilesBelow(destination);
    // B's first page had number 3. Its file is missing, but the next page keeps number 4: numbers
    // do not close up over a failed page.
    EXPECT_FALSE(files.contains(QStringLiteral("pages/landscape/page3.htm")));
    EXPECT_TRUE(files.contains(QStringLiteral("pages/landscape/page4.htm")));
    // The destination holds exactly the new export: the user's file went with the old one.
    EXPECT_FALSE(files.contains(QStringLiteral("user-notes.txt")));
    // 5 landscape, 2 portrait and 3 subarticle pages make 10, less the stuck one. The subarticle
    // page hosted by the stuck page is still written. index.html does not count, as it ends in
    // ".html".
    EXPECT_EQ(std::count_if(files.cbegin(), files.cend(), [](const QString& file) { return file.endsWith(QLatin1String(".htm")); }), 9);
    // Giving up on the page must also release its view; otherwise it would keep taking up one of
    // the places for loading.
    EXPECT_EQ(VTLHTMLPageLoader::loadingWebViewCount(), 0);
    // Balances the begin above, so the page is not left in preparation when the issue is
    // destroyed.
    issue.bPages[0]->finishTaskAffectingWebkitContentPreparation();
}

// Pages loaded into views that served other pages before are written as in views of their own.
TEST_F(VTLHTMLPageOutputTest, PagesWrittenInKeptViewsEqualPagesWrittenInFreshViews)
{
    const QString templateFolder = dir.filePath(QStringLiteral("template"));
    // The closing "<" ties each pattern to the end of a value in the property list. The two recipe
    // names are spelled differently, so each needs a replacement of its own. A recipe of the new
    // name is skipped without an error, as the check for no errors below requires.
    ASSERT_TRUE(copyBundledTemplate(templateFolder, {{QStringLiteral("RecipeGenerateThumbnails<"), QStringLiteral("RecipeNotRunHere<")},
                                                     {QStringLiteral("ReceipeGenerateSubarticleThumbnails<"), QStringLiteral("RecipeNotRunHere<")}}));
    TestIssue issue;
    // Gives A's pages the hues 0, 90 and 180, so a background left over from the page a view
    // served before would change the written file.
    for (int i = 0; i < issue.aPages.size(); ++i)
        issue.aPages[i]->setPageBackgroundColor(QColor::fromHsv(i * 90, 120, 230));
    // Maps each file's path within the export to the hash of its contents. It reads the
    // destination as it is at the time of the call, so it has to be called before the next run
    // replaces the files.
    const auto hashes = [this] {
        QMap<QString, QString> result;
        // The manifests carry the time of the run.
        for (const QString& file : exportTestFilesBelow(destination))
            if (!file.contains(QLatin1String("manifest")))
                result.insert(file, fileSha1(QDir(destination).filePath(file)));
        return result;
    };
    // The reference run: with keeping switched off, no view is left over afterwards.
    VTLHTMLPageLoader::setKeepsWebViews(false);
    ASSERT_EQ(run(templateFolder, issue.root), 1);
    EXPECT_EQ(VTLHTMLPageLoader::keptWebViewCount(), 0);
    const QMap<QString, QString> fresh = hashes();
    VTLHTMLPageLoader::setKeepsWebViews(true);
    // This run fills the store of kept views; the run after it starts with them, and its files are
    // the ones compared.
    ASSERT_EQ(run(templateFolder, issue.root), 1);
    EXPECT_GT(VTLHTMLPageLoader::keptWebViewCount(), 0);
    // 10 pages through at most 6 views: some served several pages.
    ASSERT_EQ(run(templateFolder, issue.root), 1);
    // Covers only the last run, because each run puts a new exporter in the member.
    EXPECT_TRUE(exporter->errors().isEmpty());
    const QMap<QString, QString> kept = hashes();
    QStringList differing;
    // A file missing from the kept run yields a null string and so counts as differing. Files that
    // exist only in the kept run are caught by comparing the keys below.
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it)
        if (kept.value(it.key()) != it.value())
            differing << it.key();
    EXPECT_TRUE(differing.isEmpty()) << differing.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(kept.keys(), fresh.keys());
    // Guards against an empty comparison: both maps would also be equal if no page had been
    // written.
    EXPECT_GE(std::count_if(fresh.keyBegin(), fresh.keyEnd(), [](const QString& file) { return file.endsWith(QLatin1String(".htm")); }), 10);
    VTLHTMLPageLoader::setKeepsWebViews(false);
    // The setting is static and TearDown does not restore it, so the test itself has to end with
    // keeping switched on.
    VTLHTMLPageLoader::setKeepsWebViews(true);
}

TEST_F(VTLHTMLPageOutputTest, AFragmentRecipeWritesOnlyTheElementsContent)
{
    const QString templateFolder = dir.filePath(QStringLiteral("template"));
    ASSERT_TRUE(copyBundledTemplate(templateFolder));
    // The section is the element to be written. It holds the placeholder for the page's content
    // and a paragraph of its own, so the test can tell the section's contents from its tag and
    // from the document around it.
    ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/skeletons/fragment.html"),
                                   "<!DOCTYPE html><html><head><style id=\"vantolo-main-style\"></style></head><body>"
                                   "<section id=\"page-part\" class=\"part\"><div id=\"vantolo-content-root\" "
                                   "class=\"vantolo-replace-with-fragment\"></div><p>kept</p></section></body></html>"));
    // Replaces the copied template's description with a single recipe for portrait pages, so only
    // C's two pages are written. The fragment root id names the section of the skeleton above.
    ASSERT_TRUE(exportTestWriteTemplate(
        templateFolder,
        {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("t")},
         {QStringLiteral("VTLTemplateVersion"), QStringLiteral("1")},
         {QStringLiteral("VTLTemplateRecipes"),
          QVariantList{QVariantMap{
              {QStringLiteral("VTLTemplateRecipeType"), QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputPages")},
              {QStringLiteral("VTLTemplateDeploymentTargetKey"), QStringLiteral("kVTLWebkitContentDeploymentTargetIPad")},
              {QStringLiteral("VTLTemplateDeploymentConfigurationKey"), QStringLiteral("kVTLWebkitContentDeploymentConfigurationRelease")},
              {QStringLiteral("VTLTemplateRecipePageType"), QStringLiteral("kVTLContentPageTypePortraitIPad")},
              {QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("parts")},
              {QStringLiteral("VTLHTMLExporterTemplateTargetPrefix"), QStringLiteral("part")},
              {QStringLiteral("VTLTemplatePageExportFragmentRootIDKey"), QStringLiteral("page-part")},
              {QStringLiteral("VTLTemplateRecipeHTMLTemplateFile"), QStringLiteral("skeletons/fragment.html")}}}}}));
    TestIssue issue;
    ASSERT_EQ(run(templateFolder, issue.root), 1);
    EXPECT_TRUE(exporter->errors().isEmpty());
    // The path joins the target path "parts", the prefix "part" and the page number; 1 is C's
    // second page.
    const QString part = pageFileText(destination + QStringLiteral("/parts/part1.htm"));
    EXPECT_TRUE(part.contains(QStringLiteral("<p>kept</p>"))) << part.toStdString();
    // The element's own tag and id must be gone too, not only the head and body around it.
    EXPECT_FALSE(part.contains(QStringLiteral("page-part"))) << part.toStdString();
    EXPECT_FALSE(part.contains(QStringLiteral("<section"))) << part.toStdString();
    EXPECT_FALSE(part.contains(QStringLiteral("<html"))) << part.toStdString();
}

TEST(VTLExportHTMLURLCleanup, URLsAreMadeRelativeOrRemovedAndTextIsLeftAlone)
{
    VTLExportHTMLURLCleanupContext context;
    context.exportFolder = QStringLiteral("/tmp/x/.VTLExporting-1");
    // The cleaned file lies two folders below the export's top, so a link to something at the top
    // needs "../../".
    context.fileFolder = QStringLiteral("/tmp/x/.VTLExporting-1/pages/landscape");
    // Each pair maps a local folder to a place in the export, here its top. So
    // /srv/template/css/a.css becomes css/a.css, and seen from pages/landscape ../../css/a.css.
    context.mappedFolders = {{QStringLiteral("/tmp/x/.VTLExporting-1"), QString()},
                             {QStringLiteral("/srv/template"), QString()}};
    struct Case
    {
        const char* html;
        const char* cleaned;
        // The URLs reported as removed, joined by spaces; empty if nothing was reported.
        const char* removed;
    };
    // Only places that hold a URL are rewritten: alt texts, plain text and scripts keep their
    // paths. A local URL outside the mapped folders is emptied and reported, and in a style sheet
    // it becomes none. "../../../../etc/passwd" climbs from pages/landscape to /tmp, above the
    // export, so it goes too. The script URL is recognised despite the tab inside its scheme and
    // is emptied without being reported. Queries, entities and the delay of a refresh survive.
    const Case cases[] = {
        {"<link href=\"file:///srv/template/css/a.css\">", "<link href=\"../../css/a.css\">", ""},
        {"<img src=\"/tmp/x/.VTLExporting-1/images/p.jpg?v=1\">", "<img src=\"../../images/p.jpg?v=1\">", ""},
        {"<img src=\"../../images/p.jpg\" alt=\"file:///srv/template/x\">", "<img src=\"../../images/p.jpg\" alt=\"file:///srv/template/x\">", ""},
        {"<p>see file:///srv/template/a.css and /etc/passwd</p>", "<p>see file:///srv/template/a.css and /etc/passwd</p>", ""},
        {"<img src=\"file:///home/u/secret.png\">", "<img src=\"\">", "file:///home/u/secret.png"},
        {"<img src=\"../../../../etc/passwd\">", "<img src=\"\">", "../../../../etc/passwd"},
        {"<a href=\"java\tscript:alert(1)\">x</a>", "<a href=\"\">x</a>", ""},
        {"<a href=\"https://example.com/a?b=1&amp;c=2\">x</a>", "<a href=\"https://example.com/a?b=1&amp;c=2\">x</a>", ""},
        {"<div style=\"background:url(&quot;file:///srv/template/i.png&quot;)\"></div>",
         "<div style=\"background:url(&quot;../../i.png&quot;)\"></div>", ""},
        {"<style>@font-face{src:url(file:///usr/share/fonts/x.ttf)} p{background:url('/srv/template/b.png')}</style>",
         "<style>@font-face{src:none} p{background:url(\"../../b.png\")}</style>", "file:///usr/share/fonts/x.ttf"},
        {"<script>var p = \"file:///srv/template/a\";</script>", "<script>var p = \"file:///srv/template/a\";</script>", ""},
        {"<img src=\"qrc:/images/x.png\">", "<img src=\"\">", "qrc:/images/x.png"},
        {"<meta http-equiv=\"refresh\" content=\"0; URL=file:///etc/passwd\">", "<meta http-equiv=\"refresh\" content=\"\">",
         "file:///etc/passwd"},
        {"<meta http-equiv=\"refresh\" content=\"5;url=/srv/template/next.htm\">",
         "<meta http-equiv=\"refresh\" content=\"5;url=../../next.htm\">", ""},
    };
    for (const Case& c : cases) {
        // A new list for each case, so one case's removals cannot show up in the next.
        QStringList removed;
        EXPECT_EQ(VTLExportCleanHTMLURLs(QString::fromUtf8(c.html), context, &removed), QString::fromUtf8(c.cleaned)) << c.html;
        EXPECT_EQ(removed.join(QLatin1Char(' ')), QString::fromUtf8(c.removed)) << c.html;
    }
}

TEST_F(VTLHTMLPageOutputTest, HostileTemplatesWriteNothingOutsideRunNoScriptAndNameEachRefusal)
{
    // Decoys outside the template and the export, reached through links and escaping paths.
    const QString decoys = dir.filePath(QStringLiteral("decoys"));
    ASSERT_TRUE(VTLTest::writeFile(decoys + QStringLiteral("/secret.txt"), "decoy file"));
    ASSERT_TRUE(VTLTest::writeFile(decoys + QStringLiteral("/folder/inner.txt"), "decoy folder"));
    // A complete skeleton with the ids a page needs, placed beside the template folder. It could
    // be used as it stands, so its refusal must come from where it lies and not from what it
    // contains.
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("outside.html")),
                                   "<html><head><style id=\"vantolo-main-style\"></style></head><body>"
                                   "<div id=\"vantolo-content-root\"></div></body></html>"));
    // Lists each decoy with the hash of its contents, so an added, deleted or changed file alters
    // the text.
    const auto decoyState = [&] {
        QStringList state;
        for (const QString& file : exportTestFilesBelow(decoys))
            state << file + QLatin1Char('=') + fileSha1(decoys + QLatin1Char('/') + file);
        return state.join(QLatin1Char(','));
    };
    const QString before = decoyState();

    // A skeleton whose script would leave a mark in the page and connect to a listener.
    VTLLoopbackFileServer listener;
    const QString templateFolder = dir.filePath(QStringLiteral("template"));
    ASSERT_TRUE(copyBundledTemplate(templateFolder));
    // arg() fills all three "%1" with the same listener address, so the request, the image and the
    // frame would each show up as a connection.
    ASSERT_TRUE(VTLTest::writeFile(
        templateFolder + QStringLiteral("/skeletons/page.html"),
        QStringLiteral("<!DOCTYPE html><html><head><style id=\"vantolo-main-style\"></style>"
                       "<script>document.documentElement.setAttribute('data-ran', 'yes');"
                       "var x = new XMLHttpRequest(); x.open('GET', '%1'); x.send();"
                       "new Image().src = '%1';</script></head><body onload=\"document.title='ran'\">"
                       "<div id=\"vantolo-content-root\" class=\"vantolo-replace-with-fragment\"></div>"
                       "<iframe src=\"%1\"></iframe></body></html>")
            .arg(listener.url(QStringLiteral("/connect")).toString())
            .toUtf8()));
    // One link to a file and one to a folder, because copying a template meets them in different
    // ways: a single entry and a tree to descend into.
    ASSERT_EQ(::symlink(qPrintable(decoys + QStringLiteral("/secret.txt")), qPrintable(templateFolder + QStringLiteral("/linked.txt"))), 0);
    ASSERT_EQ(::symlink(qPrintable(decoys + QStringLiteral("/folder")), qPrintable(templateFolder + QStringLiteral("/linked-folder"))), 0);

    // Builds a page recipe that is valid except for what the caller changes. Values in more
    // replace the defaults, so each refused recipe differs from the valid one in a single point.
    const auto pages = [](const QString& target, const QVariantMap& more = {}) {
        QVariantMap recipe{
            {QStringLiteral("VTLTemplateRecipeType"), QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputPages")},
            {QStringLiteral("VTLTemplateDeploymentTargetKey"), QStringLiteral("kVTLWebkitContentDeploymentTargetIPad")},
            {QStringLiteral("VTLTemplateDeploymentConfigurationKey"), QStringLiteral("kVTLWebkitContentDeploymentConfigurationRelease")},
            {QStringLiteral("VTLTemplateRecipePageType"), QStringLiteral("kVTLContentPageTypePortraitIPad")},
            {QStringLiteral("VTLTemplateRecipeTargetPath"), target},
            {QStringLiteral("VTLTemplateRecipeHTMLTemplateFile"), QStringLiteral("skeletons/page.html")}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            recipe.insert(it.key(), it.value());
        return QVariant(recipe);
    };
    // Each refused value, and what names it in its error.
    const QStringList refused{QStringLiteral("../escaped"), decoys + QStringLiteral("/abs"), QStringLiteral("../prefix"),
                              QStringLiteral("../outside.html"), QStringLiteral("../../decoys/secret.txt")};
    // The first recipe is valid and must still produce its pages, which shows that the refusals
    // after it do not stop the export.
    ASSERT_TRUE(exportTestWriteTemplate(
        templateFolder,
        {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("hostile")},
         {QStringLiteral("VTLTemplateVersion"), QStringLiteral("1")},
         {QStringLiteral("VTLTemplateRecipes"),
          QVariantList{pages(QStringLiteral("pages")), pages(refused[0]), pages(refused[1]),
                       pages(QStringLiteral("p2"), {{QStringLiteral("VTLHTMLExporterTemplateTargetPrefix"), refused[2]}}),
                       pages(QStringLiteral("p3"), {{QStringLiteral("VTLTemplateRecipeHTMLTemplateFile"), refused[3]}}),
                       QVariantMap{{QStringLiteral("VTLTemplateRecipeType"), QStringLiteral("kVTLHTMLExporterTemplateRecipeCopyEditorCSS")},
                                   {QStringLiteral("VTLTemplateEditorCSSTargetPaths"),
                                    QVariantMap{{QStringLiteral("kVTLHTMLExporterEditorCSSTypeIPad"), refused[4]}}}}}}}));
    TestIssue issue;
    ASSERT_EQ(run(templateFolder, issue.root), 1);

    QString errors;
    for (const VTLError& error : exporter->errors())
        errors += error.localizedDescription() + QLatin1Char('\n');
    // Each refused value has to appear in the error texts, so that the author of a template can
    // tell which entry was turned down.
    for (const QString& value : refused)
        EXPECT_TRUE(errors.contains(value)) << value.toStdString() << " in\n" << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("linked.txt"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("linked-folder"))) << errors.toStdString();

    EXPECT_EQ(decoyState(), before);
    // "../escaped" would end up here if it were resolved from the template folder, and in
    // exports/escaped if resolved from the destination, so both places are checked.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escaped"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("exports/escaped"))));
    const QStringList written = exportTestFilesBelow(destination);
    EXPECT_TRUE(written.contains(QStringLiteral("pages/page1.htm"))) << written.join(' ').toStdString();
    // The template's links must not be carried over as links, which would let the export point
    // outside itself.
    for (const QString& file : written)
        EXPECT_FALSE(QFileInfo(destination + QLatin1Char('/') + file).isSymLink()) << file.toStdString();

    // The skeleton's script is written out, never run: no mark, no connection.
    const QString page = pageFileText(destination + QStringLiteral("/pages/page1.htm"));
    // Shows that the script's text did reach the page; without this, the missing marks below would
    // prove nothing.
    EXPECT_TRUE(page.contains(QStringLiteral("new XMLHttpRequest()"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("data-ran=\"yes\""))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("<title>ran"))) << page.toStdString();
    // Lets events run for another 200 ms, so that a late connection would still be counted.
    VTLTest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(listener.connections, 0);
}

TEST_F(VTLHTMLPageOutputTest, FontAndEditorStyleSheetRecipes)
{
    // The type is inserted last and so wins over a type among the values. The variant can go
    // straight into a list of recipes.
    const auto recipe = [](const char* type, const QVariantMap& values) {
        QVariantMap recipe = values;
        recipe.insert(QStringLiteral("VTLTemplateRecipeType"), QString::fromLatin1(type));
        return QVariant(recipe);
    };
    const char* fonts = "kVTLHTMLExporterTemplateRecipeGenerateFonts";
    const char* css = "kVTLHTMLExporterTemplateRecipeCopyEditorCSS";
    struct Case
    {
        const char* name;
        QVariantList recipes;
        // Compared as a whole list, so the number and the order of the errors count as well as
        // their codes.
        QList<int64_t> codes;
        QStringList files;
    };
    // The issue sets no custom fonts, yet a font recipe writes its sheet unless told not to. 1026
    // stands for a missing fonts target and also for a sheet target outside the export, 1031 for
    // an editor sheet recipe without targets, and 1032 for an unknown type. An unknown type does
    // not keep the known one beside it from being copied.
    const QList<Case> cases{
        {"sheet by default name", {recipe(fonts, {{QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("f")}})}, {},
         {QStringLiteral("f/custom-fonts.css")}},
        {"sheet by its own name, and none",
         {recipe(fonts, {{QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("f")},
                         {QStringLiteral("VTLHTMLExporterTemplateIssueDescriptionCustomFontsCSSName"), QStringLiteral("web.css")}}),
          recipe(fonts, {{QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("g")},
                         {QStringLiteral("VTLHTMLExporterTemplateShouldNotWriteCustomFontsCSS"), true}})},
         {},
         {QStringLiteral("f/web.css")}},
        {"fonts without target", {recipe(fonts, {})}, {1026}, {}},
        {"sheet name with a path", {recipe(fonts, {{QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("f")},
                                                   {QStringLiteral("VTLHTMLExporterTemplateIssueDescriptionCustomFontsCSSName"),
                                                    QStringLiteral("../web.css")}})},
         {kVTLErrorFileSystemInvalidArgumentsErrorCode}, {}},
        {"editor sheet with an unknown type",
         {recipe(css, {{QStringLiteral("VTLTemplateEditorCSSTargetPaths"),
                        QVariantMap{{QStringLiteral("kVTLHTMLExporterEditorCSSTypeIPad"), QStringLiteral("a/editor.css")},
                                    {QStringLiteral("kVTLHTMLExporterEditorCSSTypeDesktop"), QStringLiteral("b/editor.css")}}}})},
         {1032},
         {QStringLiteral("a/editor.css")}},
        {"editor sheet without targets", {recipe(css, {})}, {1031}, {}},
        {"editor sheet outside the export",
         {recipe(css, {{QStringLiteral("VTLTemplateEditorCSSTargetPaths"),
                        QVariantMap{{QStringLiteral("kVTLHTMLExporterEditorCSSTypeIPad"), QStringLiteral("../editor.css")}}}})},
         {1026},
         {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A numbered folder for each case, so no files of an earlier template are left in it.
        const QString templateFolder = dir.filePath(QStringLiteral("template%1").arg(n++));
        ASSERT_TRUE(exportTestWriteTemplate(templateFolder, {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("t")},
                                                             {QStringLiteral("VTLTemplateVersion"), QStringLiteral("1")},
                                                             {QStringLiteral("VTLTemplateRecipes"), c.recipes}}));
        // The temporary issue lives until the end of this statement, and run() returns only after
        // waiting for the completion, so the tree outlasts the export.
        ASSERT_EQ(run(templateFolder, TestIssue().root), 1);
        QList<int64_t> codes;
        for (const VTLError& error : exporter->errors())
            codes << error.code();
        EXPECT_EQ(codes, c.codes);
        // The exact list again: a case that expects no files must leave the destination without
        // the user's notes too, even though the export reported errors.
        EXPECT_EQ(exportTestFilesBelow(destination), c.files);
        if (c.files.contains(QStringLiteral("a/editor.css")))
            EXPECT_EQ(fileSha1(destination + QStringLiteral("/a/editor.css")), fileSha1(VTLResourcePath(QStringLiteral("CSS/vantolo-ipad.css"))));
    }
}

TEST(VTLHTMLPageLoader, TheViewIsThePageScaledByItsZoomAndRoundedUp)
{
    // 1023 by 1.5 is 1534.5, which rounds up to 1535 so that no part of the page is cut off; 768
    // by 1.5 is exactly 1152. A missing zoom, 0, a negative one and the huge 1e9 all leave the
    // page at its own size.
    const struct
    {
        QRectF frame;
        QVariant zoom;
        QSize size;
    } cases[] = {
        {QRectF(0, 0, 1024, 768), 2, QSize(2048, 1536)},   {QRectF(0, 0, 1023, 768), 1.5, QSize(1535, 1152)},
        {QRectF(0, 0, 1024, 768), QVariant(), QSize(1024, 768)}, {QRectF(0, 0, 1024, 768), 0, QSize(1024, 768)},
        {QRectF(0, 0, 1024, 768), -3, QSize(1024, 768)},   {QRectF(0, 0, 1024, 768), 1e9, QSize(1024, 768)},
    };
    for (const auto& c : cases) {
        QVariantMap attributes;
        // An invalid variant stands for an attribute that is not given at all, so it is left out
        // of the map and not stored as an empty value.
        if (c.zoom.isValid())
            attributes.insert(kVTLHTMLPageLoaderWebViewZoomLevelAttributeKey, c.zoom);
        EXPECT_EQ(VTLHTMLPageLoader::webViewSizeForPageFrame(c.frame, attributes), c.size) << c.zoom.toString().toStdString();
    }
    // Without a page there is nothing to load, and the caller learns of it from the return value.
    EXPECT_FALSE(VTLHTMLPageLoader::loadPageIntoWebView(nullptr, {}, {}, {}));
}
