/*
 * Checks how HTML pages are rewritten into server templates on export. A page goes in as bytes or
 * as a file path together with a set of rewriting blocks, and comes back as text, with refusals
 * reported through an error argument. The first two tests use the start page's blocks with shared
 * processor settings, the last one passes no blocks to a processor left at its defaults.
 */
#include "export/VTLHTMLProcessor.h"

#include "common/VTLTestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each tag probes one rule: "lib/myapp.js" ends with "app.js" and so counts as a match,
// "js/app.js.map" only contains it, "App.js" differs in case, and the icon link has no href to
// rewrite.
const QByteArray kIndexHTML = R"(<!DOCTYPE html>
<html><head><title>Issue</title>
<!-- a comment the reader does not need -->
<link rel="stylesheet" href="css/main.css">
<link rel="icon">
<script src="js/app.js"></script>
<script src="lib/myapp.js"></script>
<script src="js/app.js.map"></script>
<script src="App.js"></script>
<script>var inline = 1;</script>
</head><body><a href="seiten/schön datei.html?a=1&amp;b=2">x</a><p>A paragraph whose line is long enough that a wrapping printer would have broken it somewhere before its very end, which it must not do.</p></body></html>
)";

VTLHTMLProcessor serviceProcessor()
{
    // A wrap length of 0 turns wrapping off, so the fixture's long paragraph has to come out
    // unbroken.
    VTLHTMLProcessor processor;
    processor.stripComments = true;
    processor.prettyPrint = true;
    processor.lineWrapLength = 0;
    return processor;
}

} // namespace

TEST(VTLHTMLProcessor, ServiceStartPageGetsTemplateTagsAssetsAndTheConstantsScript)
{
    QList<VTLError> errors;
    const QString out = serviceProcessor().processHTML(kIndexHTML, QStringLiteral("index.html"),
                                                       VTLHTMLProcessorBlocksByFilenameSuffixForQuillmerePlatformExport().value(
                                                           QStringLiteral("index.html")),
                                                       &errors);
    ASSERT_FALSE(out.isNull());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(out.startsWith(QStringLiteral("{% load reader_tags %}"))) << out.toStdString();
    // Also fails when the doctype is lost, since indexOf() then gives -1 and 0 is not less than
    // that.
    EXPECT_LT(out.indexOf(QStringLiteral("{% load reader_tags %}")), out.indexOf(QStringLiteral("<!DOCTYPE")));
    EXPECT_TRUE(out.contains(QStringLiteral("href=\"{% asset 'css/main.css' %}\""))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("<link rel=\"icon\"\\s*>")))) << out.toStdString();
    // Both scripts ending with "app.js" are rewritten, each followed by the constants.
    EXPECT_EQ(out.count(QStringLiteral("src=\"{{ js_base_url }}app.js\"")), 2);
    EXPECT_EQ(out.count(QStringLiteral("window.velk.constants.kBaseURL = '{{ base_url }}';")), 2);
    EXPECT_TRUE(out.contains(QStringLiteral("window.velk.constants.kWorkerThreadsScriptUrlBase = '{{ js_base_url }}';")));
    // The two counts above would also hold if both constants scripts stood together. This pattern
    // ties each one to the script tag just before it, and allows the whitespace that indenting
    // adds.
    const QRegularExpression followed(QStringLiteral("app\\.js\"></script>\\s*<script>\\s*window\\.velk"));
    EXPECT_EQ(out.count(followed), 2) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("src=\"js/app.js.map\"")));
    EXPECT_TRUE(out.contains(QStringLiteral("src=\"App.js\"")));
    EXPECT_TRUE(out.contains(QStringLiteral("var inline = 1;")));
    EXPECT_FALSE(out.contains(QStringLiteral("<!--")));
    // Links the blocks leave alone keep their text.
    EXPECT_TRUE(out.contains(QStringLiteral("href=\"seiten/schön datei.html?a=1&amp;b=2\""))) << out.toStdString();
    // Indented, and the long line is not wrapped.
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\n +<title>"))));
    EXPECT_TRUE(out.contains(QStringLiteral("broken it somewhere before its very end, which it must not do.")));
}

TEST(VTLHTMLProcessor, HostileHrefsStayUnchangedWithAnError)
{
    // Each value holds something that could end or open template syntax, or break the quoting,
    // once placed inside {% asset '...' %}. The last one is harmless as text but becomes a double
    // quote when the entity is decoded.
    const QStringList hostile{QStringLiteral("a' %}{% evil %}"), QStringLiteral("x%}y"), QStringLiteral("{{ secret }}"),
                              QStringLiteral("a\\b"), QStringLiteral("a&quot;b")};
    for (const QString& href : hostile) {
        QList<VTLError> errors;
        QByteArray html = "<html><head><link rel=\"stylesheet\" href=\"" + href.toUtf8() + "\"></head><body></body></html>";
        const QString out = serviceProcessor().processHTML(html, QStringLiteral("index.html"),
                                                           VTLHTMLProcessorBlocksForQuillmerePlatformExportOfIndexHTML(), &errors);
        // Must be an ASSERT, because first() on an empty list is invalid.
        ASSERT_EQ(errors.size(), 1) << href.toStdString();
        EXPECT_TRUE(errors.first().localizedDescription().contains(QStringLiteral("index.html")));
        EXPECT_FALSE(out.contains(QStringLiteral("{% asset"))) << out.toStdString();
    }
}

TEST(VTLHTMLProcessor, WithoutBlocksTheDocumentIsOnlyTidiedAndOversizedOrNonUTF8FilesAreRefused)
{
    VTLHTMLProcessor plain;
    const QString out = plain.processHTML("<p>Hello <!-- kept --></p>", QStringLiteral("a.html"), {});
    EXPECT_TRUE(out.contains(QStringLiteral("<p>Hello <!-- kept --></p>"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("<html")));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString big = dir.filePath(QStringLiteral("big.html"));
    // One byte over the limit, and plain ASCII, so the size is the only ground for refusal.
    ASSERT_TRUE(VTLTest::writeFile(big, QByteArray(kVTLHTMLProcessorMaximumFileSize + 1, 'a')));
    VTLError error;
    EXPECT_TRUE(plain.processHTMLFile(big, {}, &error).isNull());
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("big.html")));
    const QString latin1 = dir.filePath(QStringLiteral("latin1.html"));
    // 0xE9 opens a three-byte sequence in UTF-8, but "<" follows instead of a continuation byte,
    // so the text cannot be decoded.
    ASSERT_TRUE(VTLTest::writeFile(latin1, "<p>caf\xe9</p>"));
    EXPECT_FALSE(plain.processHTMLFile(latin1, dir.filePath(QStringLiteral("out.html")), {}, &error));
    // A refused input must not leave an output file behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out.html"))));
}
