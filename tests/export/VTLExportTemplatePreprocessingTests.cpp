/*
 * Exports a small issue through a template and checks what replaces the __$NAME$__ placeholders in
 * the files listed for preprocessing. PreprocessingIssue builds the content tree, the fixture
 * writes the template files, and run adds the description, starts the exporter and waits for its
 * callback. The tests then read the exported files and compare counts, page series and the JSON
 * lists. The last test loads the result in Chromium to see that titles stay data inside a script.
 */
#include "export/VTLExportTemplatePreprocessing.h"

#include "VTLExportTestTemplates.h"
#include "common/VTLTestSupport.h"
#include "content/VTLArticle.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "export/VTLExportTemplateFileCopy.h"
#include "export/VTLHTMLBundleExporter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns raw bytes, so comparing a copied file with its source also notices changed line ends or
// encoding.
QByteArray preprocessedFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ressort R1 with articles A (3 landscape pages, a subarticle of 2 landscape pages on its first)
// and B (2 landscape); ressort R2 with article C (2 landscape, 2 portrait) and D (one page of a
// type no template lists).
struct PreprocessingIssue
{
    std::shared_ptr<VTLTreeModelObject> root = VTLModelObject::create<VTLTreeModelObject>();
    std::shared_ptr<VTLRessort> r1 = VTLModelObject::create<VTLRessort>();
    std::shared_ptr<VTLRessort> r2 = VTLModelObject::create<VTLRessort>();
    std::shared_ptr<VTLArticle> a = VTLModelObject::create<VTLArticle>();
    std::shared_ptr<VTLArticle> b = VTLModelObject::create<VTLArticle>();
    std::shared_ptr<VTLArticle> c = VTLModelObject::create<VTLArticle>();
    std::shared_ptr<VTLArticle> d = VTLModelObject::create<VTLArticle>();
    std::shared_ptr<VTLArticle> sub = VTLModelObject::create<VTLArticle>();

    // Page numbers follow the order of the tree and are counted per page type. Landscape pages are
    // 0 to 2 for A, 3 and 4 for B, 5 and 6 for C; the portrait pages of C are 0 and 1.
    PreprocessingIssue()
    {
        root->appendChild(r1);
        root->appendChild(r2);
        r1->appendChild(a);
        r1->appendChild(b);
        r2->appendChild(c);
        r2->appendChild(d);
        r1->setTitle(QStringLiteral("R1"));
        r2->setTitle(QStringLiteral("R2"));
        // Only R2 and A get a description. The other listed entries show that the title takes its
        // place.
        r2->setValue(kVTLDocumentStructureModelDescriptionKey, QStringLiteral("second ressort"));
        a->setTitle(QStringLiteral("A"));
        a->setValue(kVTLDocumentStructureModelDescriptionKey, QStringLiteral("about A"));
        b->setTitle(QStringLiteral("B"));
        c->setTitle(QStringLiteral("C"));
        d->setTitle(QStringLiteral("D"));
        sub->setTitle(QStringLiteral("Sub"));
        for (int i = 0; i < 3; ++i)
            page(a, 1);
        // The pages of C alternate between landscape and portrait, yet each type must still be
        // numbered without gaps.
        for (int i = 0; i < 2; ++i) {
            page(b, 1);
            page(c, 1);
            page(c, 2);
        }
        page(d, 3);
        // The first page of A carries the subarticle, so the loop that fills A has to run before
        // this; the result of the cast is used without a check.
        std::dynamic_pointer_cast<VTLPage>(a->children().first())->setCanHaveSubarticles(true);
        std::dynamic_pointer_cast<VTLPage>(a->children().first())->appendChild(sub);
        sub->setIsSubarticle(true);
        page(sub, 1);
        page(sub, 1);
    }
    static void page(const std::shared_ptr<VTLArticle>& article, quint64 type)
    {
        auto page = VTLModelObject::create<VTLPage>();
        page->setPageType(type);
        article->appendChild(page);
    }
};

// css/plain.css is in neither list, so it is copied unchanged, while the private skeleton must not
// reach the destination. With no recipes, the output consists of copied and preprocessed template
// files.
QVariantMap preprocessingTemplate(const QVariantList& pageTypes)
{
    return {{QStringLiteral("VTLTemplateIdentifier"), QStringLiteral("pre")},
            {QStringLiteral("VTLTemplateVersion"), QStringLiteral("1")},
            {QStringLiteral("VTLTemplateSupportedPageTypes"), pageTypes},
            {QStringLiteral("VTLTemplatePreprocessedFiles"), QVariantList{QStringLiteral("js/issue.js"), QStringLiteral("index.html")}},
            {QStringLiteral("VTLTemplatePrivateFiles"), QVariantList{QStringLiteral("skeletons/page.html")}},
            {QStringLiteral("VTLTemplateRecipes"), QVariantList{}}};
}

// The order matters to the expected lists: portrait comes last, so the start of the portrait pages
// decides how entries are sorted.
const QVariantList kBothTypes{QStringLiteral("kVTLContentPageTypeLandscapeIPad"), QStringLiteral("kVTLContentPageTypePortraitIPad")};

class VTLExportTemplatePreprocessingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        templateFolder = dir.filePath(QStringLiteral("template"));
        // The parent folder "exports" is not created here, so the exporter has to create the whole
        // path.
        destination = dir.filePath(QStringLiteral("exports/issue"));
        // The tests address this script by line: 0 holds the counts, 1 the series, 2 the articles,
        // 3 the ressorts and 4 a name that has no value.
        ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/js/issue.js"),
                                       "var n = __$VTL_NUM_PAGES_LANDSCAPE_IPAD$__, p = __$VTL_NUM_PAGES_PORTRAIT_IPAD$__;\n"
                                       "var s = __$VTL_PAGE_SERIES_LANDSCAPE_IPAD$__;\nvar a = __$VTL_ARTICLES_JSON$__;\n"
                                       "var t = __$VTL_TOPICS_JSON$__;\nvar u = '__$UNKNOWN$__';\n"));
        ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/index.html"), "<html><body>__$VTL_NUM_PAGES_LANDSCAPE_IPAD$__</body></html>"));
        // Holds a placeholder although the file is not listed, so a replacement in the wrong file
        // would show.
        ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/css/plain.css"), "p { color: red } /* __$VTL_ARTICLES_JSON$__ */"));
        ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/skeletons/page.html"), "<html></html>"));
    }

    // Gives -1 if the export does not start, otherwise how often the callback ran. Tests compare
    // with 1, so a timeout (0) and a repeated callback both fail.
    int run(const std::shared_ptr<VTLModelObject>& root, const QVariantMap& description, const QVariantMap& base = {})
    {
        EXPECT_TRUE(exportTestWriteTemplate(templateFolder, description));
        exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder), base);
        // The counter is shared with the callback, so a call that arrives after the wait has timed
        // out still writes to valid memory.
        auto finished = std::make_shared<int>(0);
        if (!exporter->runExportFromRoot(root, [finished](VTLHTMLBundleExporter&) { ++*finished; }))
            return -1;
        EXPECT_TRUE(VTLTest::waitUntil([&] { return *finished > 0; }, 20000));
        return *finished;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its exporter before the
    // temporary folder is removed.
    QTemporaryDir dir;
    QString templateFolder;
    QString destination;
    std::shared_ptr<VTLHTMLBundleExporter> exporter;
};

} // namespace

TEST_F(VTLExportTemplatePreprocessingTest, AnExportFillsCountsSeriesAndTheArticleAndRessortLists)
{
    PreprocessingIssue issue;
    ASSERT_EQ(run(issue.root, preprocessingTemplate(kBothTypes)), 1);
    EXPECT_TRUE(exporter->errors().isEmpty());
    // Neither the private skeleton nor VTLTemplate.plist may appear in the export.
    EXPECT_EQ(exportTestFilesBelow(destination), (QStringList{QStringLiteral("css/plain.css"), QStringLiteral("index.html"),
                                                              QStringLiteral("js/issue.js")}));
    // Files not listed are copied as they are.
    EXPECT_EQ(preprocessedFileBytes(destination + QStringLiteral("/css/plain.css")), preprocessedFileBytes(templateFolder + QStringLiteral("/css/plain.css")));
    // 7 is 3 pages of A, 2 of B and 2 landscape pages of C. The two pages of the subarticle are
    // not counted.
    EXPECT_EQ(preprocessedFileBytes(destination + QStringLiteral("/index.html")), QByteArray("<html><body>7</body></html>"));

    const QByteArray script = preprocessedFileBytes(destination + QStringLiteral("/js/issue.js"));
    const QStringList lines = QString::fromUtf8(script).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("var n = 7, p = 2;"));
    EXPECT_EQ(lines[1], QStringLiteral("var s = [0,1,2,3,4,5,6];"));
    EXPECT_EQ(lines[4], QStringLiteral("var u = '__$UNKNOWN$__';"));
    // Takes the text after the first "=", trims it and cuts the closing semicolon, so "var a =
    // [];" yields "[]". A later "=" inside the JSON is kept.
    auto jsonOf = [&](int line) {
        const QString text = lines[line].section(QLatin1Char('='), 1).trimmed().chopped(1);
        return QJsonDocument::fromJson(text.toUtf8()).array();
    };
    // A negative number leaves the key out, because an article without pages of a type has no
    // entry for it, not a zero. Both ends are inclusive: range(0, -1) to range(2, -1) means
    // landscape pages 0 to 2.
    auto range = [](int landscape, int portrait) {
        QJsonObject object;
        if (landscape >= 0)
            object.insert(QStringLiteral("ipad_landscape"), landscape);
        if (portrait >= 0)
            object.insert(QStringLiteral("ipad_portrait"), portrait);
        return object;
    };
    auto entry = [](const QString& name, const QString& description, const QJsonObject& from, const QJsonObject& to) {
        return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("description"), description},
                           {QStringLiteral("from"), from}, {QStringLiteral("to"), to}};
    };
    // Sorted by the last page type's start; those without portrait pages first. The subarticle and
    // D are not listed.
    EXPECT_EQ(jsonOf(2), (QJsonArray{entry(QStringLiteral("A"), QStringLiteral("about A"), range(0, -1), range(2, -1)),
                                     entry(QStringLiteral("B"), QStringLiteral("B"), range(3, -1), range(4, -1)),
                                     entry(QStringLiteral("C"), QStringLiteral("C"), range(5, 0), range(6, 1))}));
    // A ressort spans its articles: R1 runs from the first page of A (0) to the last of B (4), R2
    // has the range of C because D adds no listed page.
    EXPECT_EQ(jsonOf(3), (QJsonArray{entry(QStringLiteral("R1"), QStringLiteral("R1"), range(0, -1), range(4, -1)),
                                     entry(QStringLiteral("R2"), QStringLiteral("second ressort"), range(5, 0), range(6, 1))}));
}

TEST_F(VTLExportTemplatePreprocessingTest, AnArticleAsRootListsNothingButCountsItsPages)
{
    PreprocessingIssue issue;
    // An empty template supports no page types, so the count key is missing altogether, while the
    // article list is still present as "[]".
    const VTLTextSubstitutions values =
        VTLExportSubstitutionDictionaryForPreprocessing(VTLExportTemplate(), *issue.a);
    EXPECT_EQ(values.value(QStringLiteral("VTL_ARTICLES_JSON")), QStringLiteral("[]"));
    EXPECT_FALSE(values.contains(QStringLiteral("VTL_NUM_PAGES_LANDSCAPE_IPAD")));  // no supported page types

    // With both types supported, portrait is written as 0 instead of being left out. The 3
    // landscape pages are those of A without its subarticle.
    ASSERT_EQ(run(issue.a, preprocessingTemplate(kBothTypes)), 1);
    const QString script = QString::fromUtf8(preprocessedFileBytes(destination + QStringLiteral("/js/issue.js")));
    EXPECT_TRUE(script.startsWith(QStringLiteral("var n = 3, p = 0;\nvar s = [0,1,2];\nvar a = [];\nvar t = [];"))) << script.toStdString();
}

TEST_F(VTLExportTemplatePreprocessingTest, TitlesCannotEndTheScriptTheyAreWrittenInto)
{
    const QString chromium = exportTestChromiumPath();
    if (chromium.isEmpty())
        GTEST_SKIP() << "no chromium";
    PreprocessingIssue issue;
    // Written unescaped, this title would close the surrounding script element and start one that
    // sets data-marker on the body.
    const QString hostile = QStringLiteral("</script><script>document.body.setAttribute('data-marker','hit')</script>");
    // U+2028 and U+2029 are valid in JSON strings but ended a line in older JavaScript, so they
    // belong in this check beside quotes, a backslash and markup.
    const QString lineBreaks = QStringLiteral("one\u2028two\u2029three & <b>four</b> \"quoted\" \\ '");
    issue.a->setTitle(hostile);
    issue.b->setTitle(lineBreaks);
    issue.r1->setValue(kVTLDocumentStructureModelDescriptionKey, hostile);
    // Replaces the index.html from SetUp. btoa accepts only characters up to 0xFF, so the names
    // are first turned into UTF-8 bytes; base64 also keeps quotes and markup out of the attribute.
    ASSERT_TRUE(VTLTest::writeFile(
        templateFolder + QStringLiteral("/index.html"),
        "<!DOCTYPE html><html><body><script>var articles = __$VTL_ARTICLES_JSON$__;\n"
        "var topics = __$VTL_TOPICS_JSON$__;\n"
        "var names = articles.map(function (a) { return a.name; }).concat([topics[0].description]);\n"
        "document.body.setAttribute('data-result', btoa(unescape(encodeURIComponent(JSON.stringify(names)))));\n"
        "</script></body></html>"));
    ASSERT_EQ(run(issue.root, preprocessingTemplate(kBothTypes)), 1);

    // Declared before the process, so the browser object is gone before its profile folder is
    // deleted.
    QTemporaryDir profile;
    QProcess browser;
    browser.setProgram(chromium);
    browser.setArguments(exportTestChromiumArguments(profile.path(), {QStringLiteral("--dump-dom")},
                                                     QUrl::fromLocalFile(destination + QStringLiteral("/index.html"))));
    browser.start();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return browser.state() == QProcess::NotRunning; }, 60000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    // The title itself contains 'data-marker' followed by a quote, never by "=", so only an
    // attribute that was really set matches. A browser that printed nothing passes here but fails
    // at the match below.
    EXPECT_FALSE(dom.contains(QStringLiteral("data-marker="))) << dom.toStdString();
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("data-result=\"([A-Za-z0-9+/=]+)\"")).match(dom);
    ASSERT_TRUE(match.hasMatch()) << dom.toStdString();
    const QJsonArray names = QJsonDocument::fromJson(QByteArray::fromBase64(match.captured(1).toLatin1())).array();
    // The names of A, B and C in list order, then the description of R1, must come back exactly as
    // they were set.
    EXPECT_EQ(names, (QJsonArray{hostile, lineBreaks, QStringLiteral("C"), hostile}));
}
