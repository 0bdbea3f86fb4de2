/*
 * Runs whole template exports into a temporary folder and checks what is left on disk, which
 * errors were collected and when the finish callback comes. The fixture lays out a small template
 * and an older export; runTemplate writes the template's description, starts the run and waits for
 * its end. To look inside a run, some tests register their own handler for recipe type 11, a
 * registration that outlives the exporter and is put back in TearDown. Others call the static
 * destination check and the page and article selection directly.
 */
#include "export/VTLHTMLBundleExporter.h"

#include "VTLExportTestTemplates.h"
#include "content/VTLArticle.h"
#include "content/VTLPage.h"
#include "common/VTLTestSupport.h"
#include "export/VTLExportDescriptionRecipes.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "ui/VTLDocumentDefaultErrorPanel.h"
#include "ui/VTLErrorsViewController.h"
#include "foundation/VTLTaskProgressDelegate.h"
#include "foundation/VTLWorkingFolderClaim.h"
#include "model/VTLTreeModelObject.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>
#include <utime.h>

namespace {

// Starts from a complete recipe, so a test states just what differs. A valid value replaces the
// default, and an invalid QVariant removes the key: passing QVariant() for the target path gives a
// recipe without one, which the export answers with error 1026.
QVariantMap exporterRecipe(const QString& type, const QVariantMap& values = {})
{
    QVariantMap recipe{
        {QStringLiteral("VTLTemplateRecipeType"), type},
        {QStringLiteral("VTLTemplateDeploymentTargetKey"), QStringLiteral("kVTLWebkitContentDeploymentTargetIPad")},
        {QStringLiteral("VTLTemplateDeploymentConfigurationKey"),
         QStringLiteral("kVTLWebkitContentDeploymentConfigurationRelease")},
        {QStringLiteral("VTLTemplateRecipePageType"), QStringLiteral("kVTLContentPageTypeLandscapeIPad")},
        {QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("out")},
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().isValid())
            recipe.insert(it.key(), it.value());
        else
            recipe.remove(it.key());
    }
    return recipe;
}

const QString kPagesRecipe = QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputPages");
// Recipes of this type go to the handler registered under number 11, the one the tests replace.
const QString kManifestRecipe = QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateManifests");

// Keeps order and repeats, so comparing the result with a list also checks how many errors there
// were.
QList<int64_t> errorCodes(const QList<VTLError>& errors)
{
    QList<int64_t> codes;
    for (const VTLError& error : errors)
        codes.append(error.code());
    return codes;
}

// Gives each test its own folder with a template and an older export in it. The exporter of the
// latest run stays in a member, so its errors and lookups can still be read after the run has
// ended.
class VTLHTMLBundleExporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes to work on a
        // half-built template.
        ASSERT_TRUE(dir.isValid());
        templateFolder = dir.filePath(QStringLiteral("template"));
        // One level below "exports", so that a listing of the parent shows whatever a run leaves
        // beside the destination.
        destination = dir.filePath(QStringLiteral("exports/issue"));
        // The marker for the older export: as long as this file exists, the destination has not
        // been replaced.
        ASSERT_TRUE(VTLTest::writeFile(destination + QStringLiteral("/user-notes.txt"), "keep until replaced"));
        ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/index.html"), "<html></html>"));
        ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/js/reader.js"), "var a;"));
        // Bears the name of the template's description but lies in a subfolder. The expected
        // listings do without it, so the name is left out at that depth as well.
        ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/js/VTLTemplate.plist"), "nested"));
        // Left out of an export only if the description names it under VTLTemplatePrivateFiles.
        // runTemplate does so; tests that write their own description find it among the exported
        // files.
        ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/private/skeleton.html"), "<html></html>"));
        // A bare tree without articles or pages, so recipes that work on pages have nothing to
        // write unless a test adds some.
        root = VTLModelObject::create<VTLTreeModelObject>();
    }
    // The tests put their own handler in place of the manifest recipe's.
    void TearDown() override
    {
        // A test's handler captures that test's local variables by reference, so leaving it
        // registered would let a later run reach variables that no longer exist.
        VTLHTMLBundleExporterRegisterRecipeHandler(11, VTLExportDescriptionRecipes::handleManifestWritingRecipe);
    }

    // Runs the template to its end; the number of finish calls.
    int runTemplate(const QVariantList& recipes, QVariantMap extraDescription = {})
    {
        // These four keys are set after the caller's, so they win over entries of the same name in
        // extraDescription.
        extraDescription.insert(QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("t"));
        extraDescription.insert(QStringLiteral("VTLTemplateVersion"), QStringLiteral("1"));
        extraDescription.insert(QStringLiteral("VTLTemplatePrivateFiles"), QVariantList{QStringLiteral("private/skeleton.html")});
        extraDescription.insert(QStringLiteral("VTLTemplateRecipes"), recipes);
        EXPECT_TRUE(exportTestWriteTemplate(templateFolder, extraDescription));
        // The base attribute is there to be overridden: one test checks that a recipe's own "base"
        // takes the place of this 1.
        exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder),
                                                 {{QStringLiteral("base"), 1}});
        exporter->setDelegate(&progress);
        // The callback shares ownership of the counter. If the wait below times out and the run
        // ends later, the callback still writes to live memory and not to a stack frame that is
        // gone.
        auto finished = std::make_shared<int>(0);
        // A refused start gives -1, which differs from a run that started but never finished,
        // where the count stays 0.
        if (!exporter->runExportFromRoot(root, [finished](VTLHTMLBundleExporter&) { ++*finished; }))
            return -1;
        EXPECT_TRUE(VTLTest::waitUntil([&] { return *finished > 0; }, 20000));
        // Nothing more arrives after the end.
        VTLTest::waitUntil([] { return false; }, 50);
        // A second finish call during the short wait would make this 2, which is why callers
        // compare with exactly 1.
        return *finished;
    }

    QTemporaryDir dir;
    QString templateFolder;
    QString destination;
    std::shared_ptr<VTLTreeModelObject> root;
    std::shared_ptr<VTLHTMLBundleExporter> exporter;
    ExportTestProgress progress;
};

} // namespace

TEST_F(VTLHTMLBundleExporterTest, TemplateErrorCasesAreReportedAsTheRecipesErrors)
{
    QVariantMap missingTarget = exporterRecipe(kPagesRecipe, {{QStringLiteral("VTLTemplateRecipeTargetPath"), QVariant()}});
    // Two faults in one recipe. The unknown deployment target is reported and the missing path is
    // not, so the expected list holds 1029 alone.
    QVariantMap unknownTarget = exporterRecipe(kPagesRecipe, {{QStringLiteral("VTLTemplateRecipeTargetPath"), QVariant()},
                                                              {QStringLiteral("VTLTemplateDeploymentTargetKey"),
                                                               QStringLiteral("nowhere")}});
    struct Case
    {
        const char* name;
        QVariantList recipes;
        QList<int64_t> codes;
    };
    // An empty list and an unknown recipe type pass without an error. Two recipes with the same
    // fault give one entry, not two, and a path that climbs out with ".." gets the same code,
    // 1026, as a missing one.
    const QList<Case> cases = {
        {"no recipes", {}, {}},
        {"unknown type", {QVariantMap{{QStringLiteral("VTLTemplateRecipeType"), QStringLiteral("kSomethingElse")}}}, {}},
        {"missing target, twice", {missingTarget, missingTarget}, {1026}},
        {"unknown target and missing target", {unknownTarget}, {1029}},
        {"thumbnails without sizes", {exporterRecipe(QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateThumbnails"))}, {1027}},
        {"escaping target", {exporterRecipe(kPagesRecipe, {{QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("../x")}})}, {1026}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The delegate collects values over the whole test, so it is emptied here to make last()
        // speak for this run.
        progress.values.clear();
        // A faulty recipe does not stop the export: the run still finishes once, progress reaches
        // 1.0 and the template's files still replace the destination.
        ASSERT_EQ(runTemplate(c.recipes), 1);
        EXPECT_EQ(errorCodes(exporter->errors()), c.codes);
        EXPECT_EQ(progress.last(), 1.0);
        // The template's files, without its description and private files, replace the folder.
        EXPECT_EQ(exportTestFilesBelow(destination), (QStringList{QStringLiteral("index.html"), QStringLiteral("js/reader.js")}));
        EXPECT_EQ(exportTestFilesBelow(dir.filePath(QStringLiteral("exports"))),
                  (QStringList{QStringLiteral("issue/index.html"), QStringLiteral("issue/js/reader.js")}));
    }
    // The member still holds the exporter of the last case, whose error has to quote the path as
    // the recipe gave it. The guard is needed because first() must not be called on an empty list.
    if (!exporter->errors().isEmpty())
        EXPECT_TRUE(exporter->errors().first().localizedDescription().contains(QStringLiteral("\"../x\"")));
}

TEST_F(VTLHTMLBundleExporterTest, RefusedRootDeletesNothingAndNeverFinishes)
{
    ASSERT_TRUE(exportTestWriteTemplate(templateFolder, {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("t")}}));
    exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder), {});
    bool finished = false;
    // A plain VTLModelObject is not a tree object, so the start is refused with false and error
    // 1024, before anything on disk is touched.
    EXPECT_FALSE(exporter->runExportFromRoot(VTLModelObject::create<VTLModelObject>(),
                                             [&finished](VTLHTMLBundleExporter&) { finished = true; }));
    // Keeps events going for a moment, so a callback that was queued in spite of the refusal would
    // show up in the flag.
    VTLTest::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(finished);
    ASSERT_EQ(errorCodes(exporter->errors()), QList<int64_t>{1024});
    // The message is compared as a whole, so any change of its wording in the exporter has to be
    // made here too.
    EXPECT_EQ(exporter->errors().first().localizedDescription(),
              QStringLiteral("The root node is not a sublcass of VTLTreeModelObject"));
    EXPECT_EQ(exportTestFilesBelow(dir.filePath(QStringLiteral("exports"))), QStringList{QStringLiteral("issue/user-notes.txt")});
}

TEST_F(VTLHTMLBundleExporterTest, DestinationsThatWouldTakeUserFoldersAreRefused)
{
    // The open project lies inside the destination, so replacing exports/issue would take the
    // project with it.
    const QString project = dir.filePath(QStringLiteral("exports/issue/Magazine.vantolo"));
    ASSERT_TRUE(VTLTest::writeFile(project + QStringLiteral("/document.json"), "{}"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("exports")), dir.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("file")), "x"));
    const QUrl projectURL = QUrl::fromLocalFile(project);
    const QUrl templateURL = QUrl::fromLocalFile(templateFolder);
    // Covers the file system root, the home folder and its parent written with "..", the folder
    // holding the project, the project itself, a link, an ordinary file, a folder that holds
    // template and project, the template, and a folder inside the template.
    for (const QString& refused :
         {QStringLiteral("/"), QDir::homePath(), QDir::homePath() + QStringLiteral("/.."), destination, project,
          dir.filePath(QStringLiteral("link")), dir.filePath(QStringLiteral("file")), dir.path(), templateFolder,
          templateFolder + QStringLiteral("/out")}) {
        VTLError error;
        EXPECT_FALSE(VTLHTMLBundleExporter::isAcceptableDestination(refused, projectURL, templateURL, &error))
            << refused.toStdString();
        // The message quotes the path as it was passed in, so the home path followed by "/.." must
        // appear unresolved.
        EXPECT_TRUE(error.localizedDescription().contains(refused)) << error.localizedDescription().toStdString();
    }
    // A folder that does not exist yet is acceptable, and a caller that does not want the reason
    // may pass null for the error.
    EXPECT_TRUE(VTLHTMLBundleExporter::isAcceptableDestination(dir.filePath(QStringLiteral("other")), projectURL,
                                                               templateURL, nullptr));
    // The same folder is refused once the application support folder lies below it. The setting
    // does not belong to an exporter, so it is reset right after the check to keep it away from
    // the run below and from later tests.
    VTLExportTemplateSetApplicationSupportPath(dir.filePath(QStringLiteral("other/support")));
    EXPECT_FALSE(VTLHTMLBundleExporter::isAcceptableDestination(dir.filePath(QStringLiteral("other")), projectURL,
                                                                templateURL, nullptr));
    VTLExportTemplateSetApplicationSupportPath(QString());

    // A run into the folder holding the open project starts nothing and deletes nothing.
    ASSERT_TRUE(exportTestWriteTemplate(templateFolder, {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("t")}}));
    exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), templateURL, {});
    // The run can refuse this destination because it has been told where the project is, so the
    // URL has to be set before the start.
    exporter->setProjectURL(projectURL);
    EXPECT_FALSE(exporter->runExportFromRoot(root, [](VTLHTMLBundleExporter&) { ADD_FAILURE(); }));
    EXPECT_EQ(exporter->errors().size(), 1);
    EXPECT_EQ(exportTestFilesBelow(dir.filePath(QStringLiteral("exports"))),
              (QStringList{QStringLiteral("issue/Magazine.vantolo/document.json"), QStringLiteral("issue/user-notes.txt")}));
}

// A refused destination whose folders are missing makes none of them (they were made before the
// check, inside the export template here).
TEST_F(VTLHTMLBundleExporterTest, ARefusedDestinationMakesNoFolderOnTheWay)
{
    ASSERT_TRUE(exportTestWriteTemplate(templateFolder, {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("t")}}));
    // None of these three folders exists. Checking for "new", the topmost, is enough at the end,
    // since the deeper ones cannot exist without it.
    const QString inside = templateFolder + QStringLiteral("/new/deeper/out");
    exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(inside), QUrl::fromLocalFile(templateFolder), {});
    EXPECT_FALSE(exporter->runExportFromRoot(root, [](VTLHTMLBundleExporter&) { ADD_FAILURE(); }));
    ASSERT_EQ(exporter->errors().size(), 1);
    EXPECT_TRUE(exporter->errors().first().localizedDescription().contains(QStringLiteral("export template")))
        << exporter->errors().first().localizedDescription().toStdString();
    EXPECT_FALSE(QFileInfo::exists(templateFolder + QStringLiteral("/new")));
}

TEST_F(VTLHTMLBundleExporterTest, TemplateLinksAreNotCopiedAndEachGetsAnError)
{
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("decoy/secret.txt")), "secret"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("decoy/secret.txt")), templateFolder + QStringLiteral("/linked.txt")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("decoy")), templateFolder + QStringLiteral("/js/linked-folder")));
    // Opening a pipe for reading waits until someone writes, and here nobody does, so copying has
    // to look at the kind of entry before opening it.
    ASSERT_EQ(mkfifo((templateFolder + QStringLiteral("/pipe")).toLocal8Bit().constData(), 0600), 0);
    // Entries that are skipped do not end the run: it finishes normally and the plain files
    // arrive.
    ASSERT_EQ(runTemplate({}), 1);
    EXPECT_EQ(exportTestFilesBelow(destination), (QStringList{QStringLiteral("index.html"), QStringLiteral("js/reader.js")}));
    QStringList texts;
    for (const VTLError& error : exporter->errors())
        texts.append(error.localizedDescription());
    // The order in which the folder is walked is not part of the check. After sorting, the names
    // come as js/linked-folder, linked.txt and pipe.
    texts.sort();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts.at(0).contains(QStringLiteral("\"js/linked-folder\" is a link")));
    EXPECT_TRUE(texts.at(1).contains(QStringLiteral("\"linked.txt\" is a link")));
    EXPECT_TRUE(texts.at(2).contains(QStringLiteral("\"pipe\" is not a file")));
}

TEST_F(VTLHTMLBundleExporterTest, RenderingsRunSixAtATimeAndTheExportReplacesTheDestinationOnlyAtTheEnd)
{
    // The counters change in blocks the exporter runs on the main thread and in timers started
    // there, so they need no lock. The -1 tells a deferred block that never ran from one that ran
    // before any page was written.
    int running = 0, mostRunning = 0, written = 0, writtenWhenDeferredRan = -1;
    bool destinationKeptDuringRun = true;
    QVariantMap attributes;
    // The handler's parameter hides the fixture member of the same name. Capturing the test's
    // variables by reference works because runTemplate returns after the run has ended.
    VTLHTMLBundleExporterRegisterRecipeHandler(11, [&](VTLHTMLBundleExporter& exporter, VTLTreeModelObject&,
                                                       const QVariantMap& recipe) {
        VTLHTMLBundleExporterRecipeBasics basics;
        // Inside a lambda a failed ASSERT leaves just the lambda. The run goes on and the checks
        // after it still report.
        ASSERT_TRUE(exporter.readRecipeBasics(1, recipe, &basics));
        ASSERT_TRUE(exporter.contentAttributesForRecipe(1, recipe, basics, &attributes));
        // Pages go into the folder returned here, while the old destination stays untouched until
        // the export is complete.
        const QString folder = exporter.outputFolderForTargetPath(basics.targetPath);
        ASSERT_FALSE(folder.isEmpty());
        // Scheduled before the first page on purpose: it still has to wait for the 20 pages, so it
        // must see 20 written.
        exporter.scheduleBlockToRunAtEndOfExport([&] { writtenWhenDeferredRan = written; });
        for (int page = 0; page < 20; ++page) {
            // Two pairs of calls keep the books. beginTask and finishTask hold the run open, so it
            // cannot end while a page is waiting; scheduleBlockOnMainThread and
            // finishBlockOnMainThread take and give back one of the six slots. Leaving out
            // finishTask would keep the run from finishing.
            exporter.beginTask();
            // The block may run after the handler has returned, so folder and page are captured by
            // value; references to them would dangle.
            exporter.scheduleBlockOnMainThread([&, folder, page] {
                mostRunning = std::max(mostRunning, ++running);
                destinationKeptDuringRun = destinationKeptDuringRun && QFile::exists(destination + QStringLiteral("/user-notes.txt"));
                // The rendering finishes later, as a page load does.
                QTimer::singleShot(1, [&, folder, page] {
                    // The file has to be written before finishTask, since after the last task the
                    // run may move its folder to the destination.
                    VTLTest::writeFile(QStringLiteral("%1/page%2.htm").arg(folder).arg(page), "<p></p>");
                    ++written;
                    // Counted down before the slot is given back. If a waiting block were started
                    // within that call, the peak could otherwise read 7.
                    --running;
                    exporter.finishBlockOnMainThread();
                    exporter.finishTask();
                });
            });
        }
    });
    // The extra attributes clash on purpose: "base" exists among the exporter's base attributes
    // and "currentRecipe" is one the exporter sets itself, so the run shows which side wins each
    // time.
    ASSERT_EQ(runTemplate({exporterRecipe(kManifestRecipe,
                                          {{QStringLiteral("VTLTemplateRecipeHTMLTemplateFile"), QStringLiteral("index.html")},
                                           {QStringLiteral("VTLHTMLExporterExtraExportContentAttributes"),
                                            QVariantMap{{QStringLiteral("currentRecipe"), 99},
                                                        {QStringLiteral("base"), QStringLiteral("recipe")}}}})},
                          {{QStringLiteral("VTLTemplateUUIDScope"), QStringLiteral("kVTLHTMLExporterUUIDScopeGlobal")},
                           {QStringLiteral("VTLHTMLExporterTemplateShouldGenerateRelativeLayouts"), true}}),
              1);
    EXPECT_TRUE(exporter->errors().isEmpty());
    EXPECT_EQ(written, 20);
    // An exact 6, not an upper bound: fewer would mean that the renderings do not overlap as far
    // as they may.
    EXPECT_EQ(mostRunning, 6);
    EXPECT_EQ(writtenWhenDeferredRan, 20);
    EXPECT_TRUE(destinationKeptDuringRun);
    EXPECT_EQ(progress.last(), 1.0);
    // The 20 pages plus index.html and js/reader.js.
    EXPECT_EQ(exportTestFilesBelow(destination).size(), 22);
    EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/user-notes.txt")));
    EXPECT_EQ(exportTestFilesBelow(dir.filePath(QStringLiteral("exports"))).filter(QStringLiteral("issue/")).size(), 22);

    // The recipe's plain extra attributes win over the base ones, never over the exporter's own.
    EXPECT_EQ(attributes.value(QStringLiteral("currentRecipe")), 1);
    EXPECT_EQ(attributes.value(QStringLiteral("base")), QStringLiteral("recipe"));
    // Settings arrive converted: the recipe's release configuration as the number 3, and the
    // template's switch for relative layouts as relativeSizes.
    EXPECT_EQ(attributes.value(QStringLiteral("deploymentConfiguration")), 3);
    EXPECT_EQ(attributes.value(QStringLiteral("relativeSizes")), true);
    // The recipe gives a name relative to the template folder; the content receives a complete
    // file URL.
    EXPECT_EQ(attributes.value(QStringLiteral("templateHtmlUrl")),
              QUrl::fromLocalFile(QDir(templateFolder).absolutePath() + QStringLiteral("/index.html")).toString());
    // The template asks for the global identifier scope, so the mapper that reaches the content
    // has to give "x" the same short name as the shared map does.
    const VTLUUIDMapRef map = VTLWebkitContentUUIDMapper(attributes);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->mappedUUIDForUUID(QStringLiteral("x")), VTLWebUUIDMap().mappedUUIDForUUID(QStringLiteral("x")));
}

TEST_F(VTLHTMLBundleExporterTest, TreeSelectionRecipeLookupAndArticlePrefixes)
{
    const auto makePage = [](quint64 type) {
        auto page = VTLModelObject::create<VTLPage>();
        page->setPageType(type);
        return page;
    };
    // The tree: first holds three landscape pages and one portrait page, second holds two
    // landscape pages, and subarticle with its two pages hangs below the first page of first.
    auto first = VTLModelObject::create<VTLArticle>();
    auto second = VTLModelObject::create<VTLArticle>();
    auto subarticle = VTLModelObject::create<VTLArticle>();
    QList<std::shared_ptr<VTLPage>> firstPages{makePage(1), makePage(1), makePage(1)};
    QList<std::shared_ptr<VTLPage>> subPages{makePage(1), makePage(1)};
    QList<std::shared_ptr<VTLPage>> secondPages{makePage(1), makePage(1)};
    const auto portrait = makePage(2);
    root->appendChild(first);
    root->appendChild(second);
    for (const auto& page : firstPages)
        first->appendChild(page);
    // A child marked as selected must not narrow the choice: the landscape list below still
    // expects the three pages of this article.
    first->setSelectedChildrenIdentifier(QStringLiteral("2"));
    first->appendChild(portrait);
    firstPages.first()->appendChild(subarticle);
    subarticle->setIsSubarticle(true);
    for (const auto& page : subPages)
        subarticle->appendChild(page);
    for (const auto& page : secondPages)
        second->appendChild(page);

    // Depth first: a page comes before the pages of the subarticle below it, and those come before
    // the next page of the outer article. That makes 3 + 2 + 2 = 7 pages.
    const QList<std::shared_ptr<VTLPage>> landscape{firstPages[0], subPages[0], subPages[1], firstPages[1],
                                                     firstPages[2], secondPages[0], secondPages[1]};
    EXPECT_EQ(VTLHTMLBundleExporter::selectPagesOfType(1, *root), landscape);
    EXPECT_EQ(VTLHTMLBundleExporter::selectPagesOfType(2, *root), QList<std::shared_ptr<VTLPage>>{portrait});
    // The optional filter drops the two pages whose parent is a subarticle, which leaves 5 of the
    // 7.
    EXPECT_EQ(VTLHTMLBundleExporter::selectPagesOfType(1, *root, [](const VTLPage& page) {
                  const auto article = std::dynamic_pointer_cast<VTLArticle>(page.parentObject());
                  return !article || !article->isSubarticle();
              }).size(),
              5);
    // Articles follow the same order, so the subarticle, found below a page of first, comes before
    // second.
    EXPECT_EQ(VTLHTMLBundleExporter::selectArticlesFromRoot(*root),
              (QList<std::shared_ptr<VTLArticle>>{first, subarticle, second}));

    // Prefixes have to be read from inside a handler, because the map behind them exists only
    // while the run lasts.
    QString prefixDuringRun;
    VTLHTMLBundleExporterRegisterRecipeHandler(11, [&](VTLHTMLBundleExporter& exporter, VTLTreeModelObject&,
                                                       const QVariantMap&) {
        // The second article is asked for first and so gets "aa", although it comes later in the
        // tree; first gets "ab". Another page of second gets "aa" again, since the prefix belongs
        // to the article and not to the page.
        prefixDuringRun = exporter.outputPrefixForPage(*secondPages[0]) + QLatin1Char(' ') +
                          exporter.outputPrefixForPage(*firstPages[1]) + QLatin1Char(' ') +
                          exporter.outputPrefixForPage(*secondPages[1]);
    });
    // The trailing slash has to go: the path partial read back after the run is "img".
    const QVariantMap images = exporterRecipe(QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputImages"),
                                              {{QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("img/")}});
    // Serves portrait pages with a path that leaves the export folder, so the path partial and the
    // plain recipe lookups can be compared on it.
    const QVariantMap escapingImages = exporterRecipe(
        QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputImages"),
        {{QStringLiteral("VTLTemplateRecipePageType"), QStringLiteral("kVTLContentPageTypePortraitIPad")},
         {QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("../img")}});
    ASSERT_EQ(runTemplate({images, escapingImages, exporterRecipe(kManifestRecipe)},
                          {{QStringLiteral("VTLHTMLExporterTemplateShouldGroupByArticle"), true}}),
              1);
    // Short names in the order asked for, one per article.
    EXPECT_EQ(prefixDuringRun, QStringLiteral("aa ab aa"));
    EXPECT_EQ(exporter->outputPrefixForPage(*secondPages[0]), QStringLiteral(""));  // no map after the run
    EXPECT_EQ(exporter->pathPartialForImagesOnPage(*firstPages[0]), QStringLiteral("img"));
    // A null string, not merely an empty one, says that there is no usable image path for the
    // page: the recipe for portrait pages points to "../img".
    EXPECT_TRUE(exporter->pathPartialForImagesOnPage(*portrait).isNull());
    // The lookup matches type 3 and the given values and returns the recipe as written. It does
    // not judge the path, so the escaping recipe is found here although it yields no partial
    // above.
    EXPECT_EQ(exporter->firstRecipeOfType(3, {{QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("../img")}}),
              escapingImages);
    EXPECT_TRUE(exporter->firstRecipeOfType(3, {{QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("x")}}).isEmpty());
    // The last argument is the page type: 2 picks the portrait recipe, while 0 matches neither of
    // the two image recipes and gives an invalid value.
    EXPECT_EQ(exporter->extractValueOfKey(QStringLiteral("VTLTemplateRecipeTargetPath"), 3, 2), QStringLiteral("../img"));
    EXPECT_FALSE(exporter->extractValueOfKey(QStringLiteral("VTLTemplateRecipeTargetPath"), 3, 0).isValid());
}

TEST_F(VTLHTMLBundleExporterTest, TwoRunsIntoOneDestinationEachLeaveAWholeExportAndNothingBeside)
{
    ASSERT_TRUE(exportTestWriteTemplate(templateFolder, {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("t")}}));
    int finished = 0;
    // Keeps both exporters after their runs, so that the errors of each can be read.
    QList<std::shared_ptr<VTLHTMLBundleExporter>> exporters;
    for (int i = 0; i < 2; ++i) {
        exporters.append(VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder), {}));
        // Neither run is waited for before the next one starts, so both are aimed at the same
        // destination before the test first waits.
        ASSERT_TRUE(exporters.last()->runExportFromRoot(root, [&finished](VTLHTMLBundleExporter&) { ++finished; }));
    }
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished == 2; }, 20000));
    for (const auto& each : exporters)
        EXPECT_TRUE(each->errors().isEmpty());
    // Hidden entries are asked for because the working folders begin with a dot, such as
    // .VTLExporting-, and would otherwise escape the listing.
    const QStringList beside =
        QDir(dir.filePath(QStringLiteral("exports"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(beside, QStringList{QStringLiteral("issue")});
    // This description names no private files, so private/skeleton.html is exported like the
    // others.
    EXPECT_EQ(exportTestFilesBelow(destination),
              (QStringList{QStringLiteral("index.html"), QStringLiteral("js/reader.js"), QStringLiteral("private/skeleton.html")}));
}

TEST_F(VTLHTMLBundleExporterTest, ErrorsAreShownInOneSheetOnlyWhenThereAreSome)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    // Runs an export whose errors go to the window and returns the panel found among its children,
    // or null if none was made. The window has to be set before the start, since the sheet comes
    // up as the run ends.
    const auto runWithSheet = [&](const QVariantList& recipes) {
        EXPECT_TRUE(exportTestWriteTemplate(templateFolder, {{QStringLiteral("VTLTemplateRecipes"), recipes}}));
        exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder), {});
        exporter->setAutomaticallyShowsErrors(true);
        exporter->setErrorsWindow(&window);
        bool finished = false;
        EXPECT_TRUE(exporter->runExportFromRoot(root, [&finished](VTLHTMLBundleExporter&) { finished = true; }));
        EXPECT_TRUE(VTLTest::waitUntil([&] { return finished; }, 20000));
        return window.findChild<VTLDocumentDefaultErrorPanel*>();
    };
    EXPECT_EQ(runWithSheet({}), nullptr);

    const QVariantMap missingTarget = exporterRecipe(kPagesRecipe, {{QStringLiteral("VTLTemplateRecipeTargetPath"), QVariant()}});
    // Two different faults, a missing path and an unknown deployment target, so that they count as
    // two rows and are not taken for a repeat.
    VTLDocumentDefaultErrorPanel* panel = runWithSheet({missingTarget, exporterRecipe(kPagesRecipe, {{QStringLiteral("VTLTemplateDeploymentTargetKey"), QStringLiteral("x")}})});
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->errorsView()->errorRowCount(), 2);
    EXPECT_EQ(panel->errorsView()->errorHeadlineText(), QStringLiteral("The export met 2 errors"));
    VTLTest::waitUntil([] { return false; }, 200);
    // The variable holds the file name for a picture of the panel; without it nothing is saved.
    if (qEnvironmentVariableIsSet("VTL_EXPORT_TEST_SHOTS"))
        panel->grab().save(qEnvironmentVariable("VTL_EXPORT_TEST_SHOTS"));
    // The pointer turns null by itself if the panel is deleted on closing, so the wait below
    // accepts both a hidden and a deleted panel.
    QPointer<VTLDocumentDefaultErrorPanel> shown = panel;
    panel->dismissButton()->click();
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !shown || !shown->isVisible(); }));
}

TEST_F(VTLHTMLBundleExporterTest, FoldersLeftByKilledRunsGoWithTheNextRunOnceNoRunCanUseThem)
{
    const QString exports = dir.filePath(QStringLiteral("exports"));
    const QString stale = exports + QStringLiteral("/.VTLExporting-old");
    const QString recent = exports + QStringLiteral("/.VTLReplaced-recent");
    // While another run into the folder is going on, its folders may be in use: they stay.
    {
        // Stands for another run into the same parent folder. The claim lasts until the end of
        // this block, and giving it up is what allows the cleanup afterwards.
        VTLWorkingFolderClaim running(exports, {kVTLWorkingFolderExportPrefix});
        ASSERT_TRUE(VTLTest::writeFile(stale + QStringLiteral("/page.htm"), "x"));
        ASSERT_TRUE(VTLTest::writeFile(recent + QStringLiteral("/page.htm"), "x"));
        const time_t twoDaysAgo = QDateTime::currentDateTimeUtc().addDays(-2).toSecsSinceEpoch();
        const utimbuf times{twoDaysAgo, twoDaysAgo};
        // The time is set after the file was written, because adding an entry renews the folder's
        // modification time. One folder is now two days old and the other new, so the checks cover
        // both ages.
        ASSERT_EQ(::utime(stale.toLocal8Bit().constData(), &times), 0);
        // A claim held by someone else does not block a run; it only keeps the leftover folders in
        // place.
        ASSERT_EQ(runTemplate({}), 1);
        EXPECT_TRUE(QFileInfo::exists(stale + QStringLiteral("/page.htm")));
        EXPECT_TRUE(QFileInfo::exists(recent + QStringLiteral("/page.htm")));
    }
    // Of any age, once nobody else runs.
    ASSERT_EQ(runTemplate({}), 1);
    // Both leftovers begin with a dot, so the listing has to include hidden entries to prove that
    // they are gone.
    EXPECT_EQ(QDir(exports).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("issue")});
}

TEST_F(VTLHTMLBundleExporterTest, TheRunKeepsItsExporterUntilTheFinishCallbackHasRun)
{
    ASSERT_TRUE(exportTestWriteTemplate(templateFolder, {{QStringLiteral("VTLTemplateRecipes"),
                                                          QVariantList{exporterRecipe(kPagesRecipe)}}}));
    // Lets the test watch the exporter without keeping it alive. The fixture's member is left
    // unused here, as it would hold the exporter past the end of the run.
    std::weak_ptr<VTLHTMLBundleExporter> weak;
    int finished = 0;
    {
        auto running = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder), {});
        weak = running;
        ASSERT_TRUE(running->runExportFromRoot(root, [&finished](VTLHTMLBundleExporter& exporter) {
            ++finished;
            EXPECT_TRUE(exporter.errors().isEmpty());  // a tree without pages writes none
        }));
    }
    // The local pointer is gone by now, so whatever still holds the exporter is the run itself.
    EXPECT_FALSE(weak.expired());
    // Waits for both: the callback has to be called once, and the run has to let go of the
    // exporter after it.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished == 1 && weak.expired(); }, 20000));
    // The description lists no private files, so the skeleton is among the results, and the tree
    // without pages adds no page files.
    EXPECT_EQ(exportTestFilesBelow(destination), (QStringList{QStringLiteral("index.html"), QStringLiteral("js/reader.js"),
                                                    QStringLiteral("private/skeleton.html")}));
}
