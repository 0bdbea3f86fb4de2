/*
 * Checks how values from a template description are read: relative paths, recipe entries, skeleton
 * files and the strings behind numeric constants. Most recipe readers are static and follow one
 * pattern: they return a bool, write the value to an out parameter and describe a refusal in a
 * VTLError. pageRecipe supplies a valid recipe in which a test changes single values. Tests that
 * need files on disk use a temporary template folder with a decoy file beside it.
 */
#include "export/VTLExportTemplate.h"

#include "VTLExportTestTemplates.h"
#include "common/VTLTestSupport.h"
#include "export/VTLHTMLExporterConstants.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The base recipe passes the readers for target path, deployment and page type, so a refusal in a
// test comes from the value that test put in.
QVariantMap pageRecipe(const QVariantMap& extra = {})
{
    QVariantMap recipe{
        {QStringLiteral("VTLTemplateRecipeType"), QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputPages")},
        {QStringLiteral("VTLTemplateDeploymentTargetKey"), QStringLiteral("kVTLWebkitContentDeploymentTargetIPad")},
        {QStringLiteral("VTLTemplateDeploymentConfigurationKey"),
         QStringLiteral("kVTLWebkitContentDeploymentConfigurationRelease")},
        {QStringLiteral("VTLTemplateRecipePageType"), QStringLiteral("kVTLContentPageTypeLandscapeIPad")},
        {QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("pages")},
    };
    // insert replaces an existing key, so extra wins over the defaults. It cannot take a key away;
    // a test for a missing value has to remove it afterwards.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        recipe.insert(it.key(), it.value());
    return recipe;
}

} // namespace

TEST(VTLExportTemplatePathTest, TemplatePathValuesAreCheckedAsOutsideInput)
{
    struct Case
    {
        QString path;
        bool safe;
        QString normalized;
    };
    // Single "." parts and a trailing slash are dropped, so "./fonts/./x" becomes "fonts/x", but
    // "." alone leaves nothing and is refused. An empty part as in "a//b" is refused, not
    // collapsed. Backslashes and drive letters are refused too, whatever the platform running the
    // test.
    const QList<Case> cases = {
        {QStringLiteral("pages"), true, QStringLiteral("pages")},
        {QStringLiteral("pages/landscape/"), true, QStringLiteral("pages/landscape")},
        {QStringLiteral("./fonts/./x"), true, QStringLiteral("fonts/x")},
        {QStringLiteral(".."), false, {}},
        {QStringLiteral("../pages"), false, {}},
        {QStringLiteral("pages/../../x"), false, {}},
        {QStringLiteral("/etc"), false, {}},
        {QStringLiteral("//etc"), false, {}},
        {QStringLiteral("~/x"), false, {}},
        {QStringLiteral("c:/x"), false, {}},
        {QStringLiteral("file:///etc/passwd"), false, {}},
        {QStringLiteral("a\\..\\b"), false, {}},
        {QStringLiteral("a\nb"), false, {}},
        {QStringLiteral("a") + QChar(0x7f), false, {}},
        {QString(), false, {}},
        {QStringLiteral("."), false, {}},
        {QStringLiteral("a//b"), false, {}},
        {QString(2000, QLatin1Char('a')), false, {}},
    };
    for (const Case& c : cases) {
        // Starts empty for each case, so a result left over from an earlier path cannot satisfy
        // the comparison.
        QString normalized;
        EXPECT_EQ(VTLExportTemplateIsSafeRelativePath(c.path, &normalized), c.safe) << c.path.toStdString();
        if (c.safe)
            EXPECT_EQ(normalized, c.normalized);
    }
}

TEST(VTLExportTemplatePathTest, ResolvingBelowARootFollowsNoLink)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    // The outside folder exists but "decoy" in it does not, so "linked" is a working link and
    // "dangling" one without a target.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/real")) && QDir().mkpath(outside));
    ASSERT_TRUE(VTLTest::writeFile(root + QStringLiteral("/file"), "x"));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/decoy"), root + QStringLiteral("/dangling")));

    // Parts that do not exist yet are accepted, since an export has to name files before it
    // creates them: only "real" is there, "new/x.htm" is not. The expected path is absolute but
    // keeps links above the root unresolved.
    EXPECT_EQ(VTLExportTemplateResolvePathBelowRoot(root, QStringLiteral("real/new/x.htm")),
              QDir(root).absolutePath() + QStringLiteral("/real/new/x.htm"));
    EXPECT_EQ(VTLExportTemplateResolvePathBelowRoot(root, QStringLiteral("missing")),
              QDir(root).absolutePath() + QStringLiteral("/missing"));
    EXPECT_TRUE(VTLExportTemplateResolvePathBelowRoot(root, QStringLiteral("linked")).isEmpty());
    EXPECT_TRUE(VTLExportTemplateResolvePathBelowRoot(root, QStringLiteral("linked/x")).isEmpty());
    // QFileInfo::exists reports false for a link without a target, so an existence check alone
    // would take it for a missing file and allow writing through it.
    EXPECT_TRUE(VTLExportTemplateResolvePathBelowRoot(root, QStringLiteral("dangling")).isEmpty());
    // A regular file cannot have children, so this path is refused although no link is involved.
    EXPECT_TRUE(VTLExportTemplateResolvePathBelowRoot(root, QStringLiteral("file/x")).isEmpty());
    EXPECT_TRUE(VTLExportTemplateResolvePathBelowRoot(root, QStringLiteral("../outside")).isEmpty());
}

TEST(VTLExportTemplateRecipeTest, TargetPathsAndPrefixesAreRefusedAsTheRecipesErrorNamingTheValue)
{
    QString target;
    VTLError error;
    // The reader hands back the normalized form, without the leading "./" and the trailing slash.
    ASSERT_TRUE(VTLExportTemplate::readTargetPath(pageRecipe({{QStringLiteral("VTLTemplateRecipeTargetPath"),
                                                                QStringLiteral("./pages/")}}),
                                                  &target, &error));
    EXPECT_EQ(target, QStringLiteral("pages"));

    QVariantMap missing = pageRecipe();
    // pageRecipe can only add or replace entries, so the key is removed here.
    missing.remove(QStringLiteral("VTLTemplateRecipeTargetPath"));
    EXPECT_FALSE(VTLExportTemplate::readTargetPath(missing, &target, &error));
    EXPECT_EQ(error.code(), kVTLApplicationErrorExportPathFragmentCode);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Target path fragment is missing. (nil)"));

    for (const QString& hostile : {QStringLiteral("../../escape"), QStringLiteral("/tmp/abs"), QStringLiteral("a\tb")}) {
        // Reset on each pass, so the code set by an earlier refusal cannot satisfy the checks.
        error = VTLError();
        EXPECT_FALSE(VTLExportTemplate::readTargetPath(
            pageRecipe({{QStringLiteral("VTLTemplateRecipeTargetPath"), hostile}}), &target, &error));
        EXPECT_EQ(error.code(), kVTLApplicationErrorExportPathFragmentCode);
        EXPECT_EQ(error.domain(), VTLApplicationErrorDomain);
        // The message quotes the refused value but shows a control character as U+FFFD: "a" tab
        // "b" appears with the replacement character between the letters.
        QString shown = hostile;
        shown.replace(QLatin1Char('\t'), QChar(0xFFFD));
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1Char('"') + shown + QLatin1Char('"')))
            << error.localizedDescription().toStdString();
    }
    error = VTLError();
    // A QVariant holding 7 would convert to the string "7", which is a valid path, so the reader
    // has to check the type before using the value.
    EXPECT_FALSE(VTLExportTemplate::readTargetPath(pageRecipe({{QStringLiteral("VTLTemplateRecipeTargetPath"), 7}}),
                                                   &target, &error));
    EXPECT_EQ(error.code(), kVTLApplicationErrorExportPathFragmentCode);

    QString prefix;
    // Without an entry in the recipe the passed default is used.
    EXPECT_TRUE(VTLExportTemplate::readTargetPrefix(pageRecipe(), QStringLiteral("page"), &prefix, &error));
    EXPECT_EQ(prefix, QStringLiteral("page"));
    EXPECT_TRUE(VTLExportTemplate::readTargetPrefix(
        pageRecipe({{QStringLiteral("VTLHTMLExporterTemplateTargetPrefix"), QStringLiteral("seite")}}),
        QStringLiteral("page"), &prefix, &error));
    EXPECT_EQ(prefix, QStringLiteral("seite"));
    // A prefix is part of one file name, so "a/b" is refused here although it would do as a path.
    // An empty entry is refused as well and does not fall back to the default.
    for (const QString& hostile : {QStringLiteral("../p"), QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("")}) {
        error = VTLError();
        EXPECT_FALSE(VTLExportTemplate::readTargetPrefix(
            pageRecipe({{QStringLiteral("VTLHTMLExporterTemplateTargetPrefix"), hostile}}), QStringLiteral("page"),
            &prefix, &error))
            << hostile.toStdString();
        EXPECT_EQ(error.code(), kVTLApplicationErrorExportPathFragmentCode);
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1Char('"') + hostile + QLatin1Char('"')));
    }
}

TEST(VTLExportTemplateRecipeTest, DeploymentAndPageTypeMustBeKnown)
{
    // -1 is not an expected result, so a reader that returns true without writing its values would
    // be noticed.
    int configuration = -1, target = -1;
    VTLError error;
    EXPECT_TRUE(VTLExportTemplate::readDeploymentConfigurationAndTarget(pageRecipe(), &configuration, &target, &error));
    EXPECT_EQ(configuration, 3);
    EXPECT_EQ(target, 1);
    // The unknown target reads as 0 while the configuration is still read as 3, and the message
    // reports both numbers.
    EXPECT_FALSE(VTLExportTemplate::readDeploymentConfigurationAndTarget(
        pageRecipe({{QStringLiteral("VTLTemplateDeploymentTargetKey"), QStringLiteral("nonsense")}}), &configuration,
        &target, &error));
    EXPECT_EQ(error.code(), kVTLApplicationErrorUnknownDeploymentCode);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The target \"0\" and/or configuration \"3\" is unknown."));

    quint64 pageType = 0;
    EXPECT_TRUE(VTLExportTemplate::readPageType(pageRecipe(), &pageType, &error));
    EXPECT_EQ(pageType, 1u);
    // A recipe without a page type is an error; there is no default type.
    EXPECT_FALSE(VTLExportTemplate::readPageType(QVariantMap(), &pageType, &error));
    EXPECT_EQ(error.code(), kVTLApplicationErrorExportPageTypeCode);
}

class VTLExportTemplateFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("template"));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/skeletons")));
        ASSERT_TRUE(VTLTest::writeFile(folder + QStringLiteral("/skeletons/page.html"), "<html></html>"));
        // Lies beside the template folder, so "../decoy.html" names an existing file. A refusal
        // therefore cannot be explained by the file being absent.
        ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("decoy.html")), "secret"));
    }
    QTemporaryDir dir;
    QString folder;
};

TEST_F(VTLExportTemplateFolderTest, DescriptionIsReadWithRecipesFlagsAndPlainExtraAttributes)
{
    const QVariantMap plainAttributes{{QStringLiteral("images-use-new-style-viewports"), true},
                                      {QStringLiteral("shared"), QStringLiteral("top")}};
    // Mixes the two plain values with each reserved name and a nested map. Only the plain ones may
    // be left after reading.
    QVariantMap topExtra = plainAttributes;
    // Goes through the exporter's own list, so a name added there later is tested without a change
    // here.
    for (const QString& reserved : kVTLHTMLExporterReservedContentAttributes)
        topExtra.insert(reserved, QStringLiteral("/etc"));
    topExtra.insert(QStringLiteral("nested"), QVariantMap{{QStringLiteral("a"), 1}});
    // Five entries with expected types 1, 6, 0, 0, 0. Type 6 is recognised only in the spelling
    // "Receipe"; the regular spelling, a number in place of the string and an entry that is no
    // dictionary all read as 0. Even the last keeps its place in the list.
    QVariantList recipes{
        pageRecipe({{QStringLiteral("VTLHTMLExporterExtraExportContentAttributes"),
                     QVariantMap{{QStringLiteral("shared"), QStringLiteral("recipe")},
                                 {QStringLiteral("destinationURL"), QStringLiteral("file:///")}}}}),
        QVariantMap{{QStringLiteral("VTLTemplateRecipeType"),
                     QStringLiteral("kVTLHTMLExporterTemplateReceipeGenerateSubarticleThumbnails")}},
        QVariantMap{{QStringLiteral("VTLTemplateRecipeType"),
                     QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateSubarticleThumbnails")}},
        QVariantMap{{QStringLiteral("VTLTemplateRecipeType"), 1}},
        QStringLiteral("not a dictionary"),
    };
    ASSERT_TRUE(exportTestWriteTemplate(
        folder, {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("t")},
                 {QStringLiteral("VTLTemplateVersion"), QStringLiteral("1")},
                 {QStringLiteral("VTLTemplateUUIDScope"), QStringLiteral("kVTLHTMLExporterUUIDScopeGlobal")},
                 {QStringLiteral("VTLHTMLExporterTemplateShouldGroupByArticle"), true},
                 {QStringLiteral("VTLHTMLExporterExtraExportContentAttributes"), topExtra},
                 {QStringLiteral("VTLTemplatePrivateFiles"),
                  QVariantList{QStringLiteral("skeletons/page.html"), QStringLiteral("../decoy.html")}},
                 {QStringLiteral("VTLTemplateRecipes"), recipes}}));

    const VTLExportTemplate exportTemplate{QUrl::fromLocalFile(folder)};
    ASSERT_TRUE(exportTemplate.hasInfo());
    EXPECT_EQ(exportTemplate.uuidScope(), kVTLHTMLExporterUUIDScopeGlobal);
    EXPECT_TRUE(exportTemplate.groupsByArticle());
    // The description has no entry for relative layouts, so this shows the default.
    EXPECT_FALSE(exportTemplate.generatesRelativeLayouts());

    QList<int> types;
    for (const QVariantMap& recipe : exportTemplate.recipes())
        types.append(VTLExportTemplate::recipeType(recipe));
    EXPECT_EQ(types, (QList<int>{1, 6, 0, 0, 0}));

    // Plain values only, never the attributes the exporter sets itself; extra values win over the
    // base attributes, and the recipe's over the template's.
    EXPECT_EQ(exportTemplate.extraContentAttributes(), plainAttributes);
    // "shared" is in both maps and becomes "top", while "kept" has no counterpart in the template
    // and passes through.
    const QVariantMap base = exportTemplate.exportBaseAttributes(
        {{QStringLiteral("shared"), QStringLiteral("base")}, {QStringLiteral("kept"), 1}});
    EXPECT_EQ(base.value(QStringLiteral("shared")), QStringLiteral("top"));
    EXPECT_EQ(base.value(QStringLiteral("kept")), 1);
    EXPECT_EQ(VTLExportTemplate::recipeExtraContentAttributes(exportTemplate.recipes().first()),
              (QVariantMap{{QStringLiteral("shared"), QStringLiteral("recipe")}}));

    // The path that leads out of the folder is dropped from the list and reported once below,
    // without making the rest of the template unreadable.
    EXPECT_EQ(exportTemplate.privateFilePaths(),
              QStringList{QDir(folder).absolutePath() + QStringLiteral("/skeletons/page.html")});
    const QList<VTLError> errors = exportTemplate.templateErrors();
    // Exactly one error also means that the recipes with unknown types are not reported at this
    // point.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().localizedDescription().contains(QStringLiteral("\"../decoy.html\"")));
}

TEST_F(VTLExportTemplateFolderTest, SkeletonMustBeAFileInsideTheTemplateFolder)
{
    ASSERT_TRUE(exportTestWriteTemplate(folder, {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("t")}}));
    // By its name link.html lies inside the template, but it points to the decoy outside.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("decoy.html")), folder + QStringLiteral("/link.html")));
    const VTLExportTemplate exportTemplate{QUrl::fromLocalFile(folder)};
    QUrl url;
    VTLError error;
    // The skeleton is optional: without an entry the read succeeds and leaves the URL empty, so
    // callers must test the URL as well as the result.
    EXPECT_TRUE(exportTemplate.readHTMLTemplateFileURL(pageRecipe(), &url, &error));
    EXPECT_TRUE(url.isEmpty());
    EXPECT_TRUE(exportTemplate.readHTMLTemplateFileURL(
        pageRecipe({{QStringLiteral("VTLTemplateRecipeHTMLTemplateFile"), QStringLiteral("skeletons/page.html")}}), &url,
        &error));
    EXPECT_EQ(url, QUrl::fromLocalFile(QDir(folder).absolutePath() + QStringLiteral("/skeletons/page.html")));
    // The values cover a climb to the parent, a link, an absolute path to an existing file, a
    // folder in place of a file, and a file that does not exist.
    for (const QString& hostile : {QStringLiteral("../decoy.html"), QStringLiteral("link.html"),
                                   dir.filePath(QStringLiteral("decoy.html")), QStringLiteral("skeletons"),
                                   QStringLiteral("missing.html")}) {
        error = VTLError();
        EXPECT_FALSE(exportTemplate.readHTMLTemplateFileURL(
            pageRecipe({{QStringLiteral("VTLTemplateRecipeHTMLTemplateFile"), hostile}}), &url, &error))
            << hostile.toStdString();
        // The URL still holds skeletons/page.html from the successful read above, so a refusal has
        // to clear it and not merely leave it alone.
        EXPECT_TRUE(url.isEmpty());
        EXPECT_EQ(error.code(), kVTLApplicationErrorExportPathFragmentCode);
        EXPECT_TRUE(error.localizedDescription().contains(hostile));
    }
}

TEST(VTLHTMLExporterConstantsTest, RecipeTypeStringsRoundTripExceptTheTemplateSpellingOfSix)
{
    // Types 1 to 11 convert to a string and back, except 6: the string written for it is not the
    // spelling that is recognised when reading, so it comes back as 0.
    for (int type = 1; type <= 11; ++type)
        if (type != 6)
            EXPECT_EQ(VTLHTMLExporterConstantsRecipeTypeFromString(VTLHTMLExporterConstantsRecipeTypeToString(type)), type);
    EXPECT_EQ(VTLHTMLExporterConstantsRecipeTypeFromString(VTLHTMLExporterConstantsRecipeTypeToString(6)), 0);
    EXPECT_EQ(VTLHTMLExporterConstantsRecipeTypeToString(0), QStringLiteral("kVTLHTMLExporterTemplateRecipeUnknown"));
    // 12 is just past the last known type and gives the same string as 0.
    EXPECT_EQ(VTLHTMLExporterConstantsRecipeTypeToString(12), QStringLiteral("kVTLHTMLExporterTemplateRecipeUnknown"));
    EXPECT_EQ(VTLHTMLExporterConstantsUUIDScopeFromString(QStringLiteral("kVTLHTMLExporterUUIDScopeIssue")), 1);
    // A number is not accepted in place of the string, so 2 gives 0 and is not passed on as a
    // scope.
    EXPECT_EQ(VTLHTMLExporterConstantsUUIDScopeFromString(2), 0);
}

TEST(VTLExportTemplateRecipeTest, ThumbnailAndImageValuesAreRequiredAndChecked)
{
    VTLError error;
    QVariantMap sizes;
    EXPECT_FALSE(VTLExportTemplate::readThumbnailPathsAndSizes(pageRecipe(), &sizes, &error));
    EXPECT_EQ(error.code(), kVTLApplicationErrorExportPathsAndSizesCode);
    // The value 1 is no size, yet the read succeeds: this reader asks for a map and leaves its
    // entries unchecked.
    EXPECT_TRUE(VTLExportTemplate::readThumbnailPathsAndSizes(
        pageRecipe({{QStringLiteral("VTLTemplateRecipeThumbnailPathsAndSizes"), QVariantMap{{QStringLiteral("t"), 1}}}}),
        &sizes, &error));
    EXPECT_EQ(sizes.size(), 1);

    QList<double> scales;
    // Integers and floating point numbers may be mixed; the result holds doubles.
    EXPECT_TRUE(VTLExportTemplate::readImageScales(
        pageRecipe({{QStringLiteral("VTLTemplateRecipeImagePathsAndScales"), QVariantList{1, 2.0}}}), &scales, &error));
    EXPECT_EQ(scales, (QList<double>{1, 2}));
    // In turn a missing list, a number written as a string, a zero and a value above the permitted
    // range. In the second case one bad entry refuses the whole list although the 1 before it is
    // fine.
    for (const QVariant& bad : {QVariant(), QVariant(QVariantList{1, QStringLiteral("2")}), QVariant(QVariantList{0}),
                                QVariant(QVariantList{10000})}) {
        error = VTLError();
        EXPECT_FALSE(VTLExportTemplate::readImageScales(
            pageRecipe({{QStringLiteral("VTLTemplateRecipeImagePathsAndScales"), bad}}), &scales, &error));
        EXPECT_EQ(error.code(), kVTLApplicationErrorExportScalesCode);
    }

    int format = -1;
    // A failed read still writes to its out parameter: format changes from -1 to 0, for which the
    // extension is "png".
    EXPECT_FALSE(VTLExportTemplate::readImageFormat(pageRecipe(), &format, &error));
    EXPECT_EQ(format, 0);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The image format \"0\" is unknown."));
    EXPECT_EQ(VTLHTMLExporterConstantsImagePathExtensionForFormat(format), QStringLiteral("png"));
    EXPECT_TRUE(VTLExportTemplate::readImageFormat(
        pageRecipe({{QStringLiteral("VTLTemplateRecipeImageFileFormat"), QStringLiteral("kVTLHTMLExporterTemplateImageFileFormatJPG")}}),
        &format, &error));
    EXPECT_EQ(VTLHTMLExporterConstantsImagePathExtensionForFormat(format), QStringLiteral("jpg"));
    EXPECT_EQ(VTLHTMLExporterConstantsImageFormatToString(7), QStringLiteral("kVTLHTMLExporterTemplateImageFileFormatUnknown"));
    EXPECT_EQ(VTLHTMLExporterConstantsPageSeriesSubstitutionKeyForPageType(2), QStringLiteral("VTL_PAGE_SERIES_PORTRAIT_IPAD"));
    // Page type 3 has no substitution key, and the null string lets a caller tell that apart from
    // a real key.
    EXPECT_TRUE(VTLHTMLExporterConstantsPageCountSubstitutionKeyForPageType(3).isNull());
}
