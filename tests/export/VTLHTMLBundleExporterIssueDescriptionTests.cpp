/*
 * Checks the description an HTML bundle export writes about an issue, from both ends. One path
 * builds it from a model tree and a template's info through fromIssueRoot and looks into
 * descriptionDict; the other starts from JSON bytes through fromJSONData, derives article and
 * collection configurations from it and walks an export folder for files. The font test joins the
 * two by feeding cachedJSONData, with one article patched in, back into fromJSONData. The tests
 * share no state, so their order does not matter.
 */
#include "export/VTLHTMLBundleExporterIssueDescription.h"

#include "common/VTLTestSupport.h"
#include "content/VTLArticle.h"
#include "content/VTLIssue.h"
#include "content/VTLPage.h"
#include "graphics/VTLFontTracker.h"
#include "model/VTLUUIDMap.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The caller's values go in last, and inserting a map replaces entries whose key is already there,
// so a test can override the type or the page type through them.
QVariantMap descriptionRecipe(const QString& type, const QVariantMap& values)
{
    QVariantMap recipe{{QStringLiteral("VTLTemplateRecipeType"), type},
                       {QStringLiteral("VTLTemplateRecipePageType"), QStringLiteral("kVTLContentPageTypeLandscapeIPad")}};
    recipe.insert(values);
    return recipe;
}

} // namespace

TEST(VTLHTMLBundleExporterIssueDescription, ThumbnailSizesPathsAndFlowFilesFollowTheRecipes)
{
    auto issue = VTLModelObject::create<VTLIssue>();
    auto article = VTLModelObject::create<VTLArticle>();
    issue->appendChild(article);
    // Three pages, so that the last one has index 2 and the numbering in the file names can be
    // told from a count that starts at 1.
    for (int i = 0; i < 3; ++i) {
        auto page = VTLModelObject::create<VTLPage>();
        // Type 1 is the number behind the landscape page type named in the recipes; a page of
        // another type would not match them.
        page->setPageType(1);
        article->appendChild(page);
    }
    // The smaller size serves as the base, and the resolutions are the rounded ratios to it. 200 /
    // 100 gives 2, and 150 / 100 gives 1.5, which rounds to 2. The heights of the second case, 100
    // / 75, would round to 1, so the expected 2 follows the widths. The key "big" shows that the
    // ratio comes from the sizes and not from a key like "@2x".
    const struct
    {
        const char* name;
        QVariant sizes;
        QString thumbSize;
        QJsonArray resolutions;
    } cases[] = {
        {"two sizes", QVariantMap{{QStringLiteral("@2x"), QStringLiteral("{200, 150}")}, {QStringLiteral("@1x"), QStringLiteral("{100, 75}")}},
         QStringLiteral("{100, 75}"), QJsonArray{1, 2}},
        {"one and a half rounds up", QVariantMap{{QStringLiteral("@1x"), QStringLiteral("{100, 75}")}, {QStringLiteral("big"), QStringLiteral("{150, 100}")}},
         QStringLiteral("{100, 75}"), QJsonArray{1, 2}},
        {"no sizes", QVariant(), QStringLiteral("{0, 0}"), QJsonArray{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap thumbnails = descriptionRecipe(QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateThumbnails"),
                                                   {{QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("thumbs")}});
        // An invalid variant stands for a recipe that lacks the key altogether, which has to give
        // "{0, 0}" and an empty list of resolutions.
        if (c.sizes.isValid())
            thumbnails.insert(QStringLiteral("VTLTemplateRecipeThumbnailPathsAndSizes"), c.sizes);
        const QVariantMap info{
            {QStringLiteral("VTLHTMLExporterTemplateShouldGroupByArticle"), true},
            {QStringLiteral("VTLTemplateRecipes"),
             QVariantList{thumbnails,
                          descriptionRecipe(QStringLiteral("kVTLHTMLExporterTemplateRecipeOutputPages"),
                                            {{QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("pages")}}),
                          descriptionRecipe(QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateFlowLayouts"),
                                            {{QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("flows")},
                                             {QStringLiteral("VTLHTMLExporterTemplateTargetPrefix"), QStringLiteral("flow-")}})}}};
        // The test keeps hold of the map, because the description files the article under its
        // mapped identifier. Asking the same map again gives the same short name, which is then
        // used both as the key and in the expected flow file name.
        const auto map = std::make_shared<VTLTinyUUIDMap>();
        const auto description = VTLHTMLBundleExporterIssueDescription::fromIssueRoot(issue, map, info);
        ASSERT_TRUE(description);
        const QString id = map->mappedUUIDForUUID(article->identifier());
        const QJsonObject object = description->descriptionDict().value(QStringLiteral("articleProperties")).toObject().value(id).toObject();
        // The flow recipe names its file by the prefix directly followed by the identifier.
        EXPECT_EQ(object.value(QStringLiteral("flowHTML")).toArray(), QJsonArray{QStringLiteral("flows/flow-") + id + QStringLiteral(".htm")});
        // Pages are numbered from 0 in the order of the article's children, so the third is page2
        // in the pages folder and p2 in the thumbs folder.
        const QJsonObject third = object.value(QStringLiteral("pageProperties")).toArray()[2].toObject();
        EXPECT_EQ(third.value(QStringLiteral("pagePath")).toString(), QStringLiteral("pages/page2.htm"));
        EXPECT_EQ(third.value(QStringLiteral("thumbPath")).toString(), QStringLiteral("thumbs/p2.png"));
        EXPECT_EQ(third.value(QStringLiteral("thumbSize")).toString(), c.thumbSize);
        EXPECT_EQ(third.value(QStringLiteral("thumbResolutions")).toArray(), c.resolutions);
    }
}

TEST(VTLHTMLBundleExporterIssueDescription, ConfigurationsFromADescriptionReadBackAndHostileIdentifiersNameNoFolder)
{
    // Three kinds of identifier: "a1" has properties and a plain name, "../up" has properties but
    // a name that leads out of a folder, and "x" is listed without properties.
    const QByteArray json = R"({"articleIdentifiers":["a1","../up","x"],
        "articleProperties":{"a1":{"title":"One","pageProperties":[{"pageSize":"{768, 1024}"}]},
                             "../up":{"title":"Up","pageProperties":[]}},
        "sharedAssets":{"css":["c.css"],"fonts":[],"fontsBasePath":""}})";
    const auto description = VTLHTMLBundleExporterIssueDescription::fromJSONData(json);
    ASSERT_TRUE(description);
    // Valid JSON whose top level is an array is turned down just like text that does not parse;
    // both give a null result.
    EXPECT_FALSE(VTLHTMLBundleExporterIssueDescription::fromJSONData("[1]"));
    EXPECT_FALSE(VTLHTMLBundleExporterIssueDescription::fromJSONData("not json"));

    // The stored title comes out as "name", and the size text "{768, 1024}" becomes the two
    // numbers 768 and 1024.
    const QJsonObject article = description->exportConfigurationDictionaryForArticleWithIdentifier(
        QStringLiteral("a1"), {{QStringLiteral("includeSharedAssets"), true}, {QStringLiteral("includeSharedAssetsFonts"), true}});
    EXPECT_EQ(article.value(QStringLiteral("name")).toString(), QStringLiteral("One"));
    EXPECT_FALSE(article.contains(QStringLiteral("assets")));  // no fonts, css not asked for
    const QJsonObject page = article.value(QStringLiteral("pages")).toArray()[0].toObject();
    EXPECT_EQ(page.value(QStringLiteral("size")).toArray(), (QJsonArray{768, 1024}));
    EXPECT_EQ(page.value(QStringLiteral("content")).toObject().value(QStringLiteral("url")).toString(), QString());
    // The page in the JSON states no thumbnail resolutions, so the list falls back to the single
    // resolution 1.
    EXPECT_EQ(page.value(QStringLiteral("thumb")).toObject().value(QStringLiteral("res")).toArray(), QJsonArray{1});
    // Compared as a JSON value and not through toBool: a missing key would be undefined, not
    // false, and would fail here.
    EXPECT_EQ(page.value(QStringLiteral("relImgSize")), QJsonValue(false));
    // An unknown identifier gives an empty object, which callers can test for.
    EXPECT_TRUE(description->exportConfigurationDictionaryForArticleWithIdentifier(QStringLiteral("nope"), {}).isEmpty());
    // "x" has no article object: the collection skips it.
    EXPECT_EQ(description->exportConfigurationDictionaryForArticleCollectionWithBaseUrlString(QString(), {})
                  .value(QStringLiteral("content")).toArray().size(), 2);

    // An identifier that is not one plain name never becomes a folder of the walk.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This is where a plain join would lead: export/pages/../up is export/up. The file must not be
    // reported for the identifier "../up".
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("export/up/secret.txt")), "secret"));
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("export/pages/a1/page0.htm")), "p"));
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("export/pages/a1/.DS_Store")), "d"));
    // A folder of the export without an a1 below it adds nothing to the walk.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("export/x"))));
    // Links are never followed: not to a file, not to a folder holding the article's folder.
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("outside/a1/secret.txt")), "secret"));
    // Following this link would reach linked/a1/secret.txt, since the folder outside holds an a1
    // of its own.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside")), dir.filePath(QStringLiteral("export/linked"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside/a1/secret.txt")), dir.filePath(QStringLiteral("export/pages/a1/secret.txt"))));
    // Here the shared assets folder is itself the link, so the second walk below has to stop at
    // its very start.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside")), dir.filePath(QStringLiteral("export/shared-assets"))));
    QStringList reported;
    for (const QString& id : {QStringLiteral("../up"), QStringLiteral("a1")})
        description->iterateOverFilesForArticleIdentifier(id, dir.filePath(QStringLiteral("export")),
                                                          [&](const QString&, const QString& relative) { reported.append(relative); });
    // The article's own folder drops out of the relative name: export/pages/a1/page0.htm is
    // reported as pages/page0.htm. Hidden files are reported too, and "../up" contributes nothing.
    EXPECT_EQ(reported, (QStringList{QStringLiteral("pages/.DS_Store"), QStringLiteral("pages/page0.htm")}));
    description->iterateOverFilesForSharedAssetsFolderAtBasePath(dir.filePath(QStringLiteral("export")),
                                                                 [&](const QString&, const QString& relative) { reported.append(relative); });
    // Both walks append to the same list, so a size that is still 2 means the shared assets walk
    // reported no file.
    EXPECT_EQ(reported.size(), 2);
}

TEST(VTLHTMLBundleExporterIssueDescription, FontsAreListedUnderTheNamesTheFontRecipeWrites)
{
    auto issue = VTLModelObject::create<VTLIssue>();
    auto tracker = std::make_shared<VTLFontTracker>();
    auto font = std::make_shared<VTLTrackedFont>();
    font->setFontName(QStringLiteral("Face"));
    // The space and the slash both have to become underscores in the file name, or the slash would
    // start a subfolder. The identifier keeps the name unchanged.
    font->setPostscriptName(QStringLiteral("Face Bold/Italic"));
    font->setBold(true);
    font->setItalic(true);
    font->addAffectedBoxIdentifier(QStringLiteral("box"));
    tracker->setTrackedFonts({font});
    const QVariantMap info{{QStringLiteral("VTLTemplateRecipes"),
                            QVariantList{QVariantMap{{QStringLiteral("VTLTemplateRecipeType"), QStringLiteral("kVTLHTMLExporterTemplateRecipeGenerateFonts")},
                                                     {QStringLiteral("VTLTemplateRecipeTargetPath"), QStringLiteral("fonts")}}}}};
    // An issue without articles needs no identifier map, and the fonts come from the tracker, so
    // null is enough here.
    const auto description = VTLHTMLBundleExporterIssueDescription::fromIssueRoot(issue, nullptr, info, tracker);
    ASSERT_TRUE(description);
    const QJsonObject shared = description->descriptionDict().value(QStringLiteral("sharedAssets")).toObject();
    EXPECT_EQ(shared.value(QStringLiteral("fonts")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("filename"), QStringLiteral("Face_Bold_Italic.woff")},
                                     {QStringLiteral("identifier"), QStringLiteral("Face Bold/Italic")},
                                     {QStringLiteral("style"), QStringLiteral("italic")},
                                     {QStringLiteral("weight"), QStringLiteral("bold")}}}));
    // The style sheet is listed with its folder, while a font has a bare file name and its folder
    // stands in fontsBasePath. A reader has to join those two to find the font.
    EXPECT_EQ(shared.value(QStringLiteral("css")).toArray(), QJsonArray{QStringLiteral("fonts/custom-fonts.css")});
    EXPECT_EQ(shared.value(QStringLiteral("fontsBasePath")).toString(), QStringLiteral("fonts"));
    // In a collection's configuration the keys are renamed.
    const QJsonObject configuration = description->exportConfigurationDictionaryForArticleCollectionWithBaseUrlString(
        QString(), {{QStringLiteral("includeSharedAssets"), true}, {QStringLiteral("includeSharedAssetsFonts"), true}});
    // The issue has no articles, so this configuration has no content entries; the renamed font
    // keys are checked through an article instead.
    EXPECT_TRUE(configuration.value(QStringLiteral("content")).toArray().isEmpty());
    // The replaced text has to match the compact JSON letter for letter. If the spacing changed,
    // nothing would be replaced and article "a" would not be found.
    const auto fromFile = VTLHTMLBundleExporterIssueDescription::fromJSONData(
        description->cachedJSONData().replace("\"articleIdentifiers\":[]", "\"articleIdentifiers\":[\"a\"],\"articleProperties\":{\"a\":{}}"));
    ASSERT_TRUE(fromFile);
    // "filename" turns into "path" and "identifier" into "id", while "style" and "weight" keep
    // their names.
    EXPECT_EQ(fromFile->exportConfigurationDictionaryForArticleWithIdentifier(
                      QStringLiteral("a"), {{QStringLiteral("includeSharedAssets"), true}, {QStringLiteral("includeSharedAssetsFonts"), true}})
                  .value(QStringLiteral("assets")).toObject().value(QStringLiteral("fonts")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("Face_Bold_Italic.woff")},
                                     {QStringLiteral("id"), QStringLiteral("Face Bold/Italic")},
                                     {QStringLiteral("style"), QStringLiteral("italic")},
                                     {QStringLiteral("weight"), QStringLiteral("bold")}}}));
}
