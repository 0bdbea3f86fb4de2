// The HTML rendering of a text asset into a template, and the template filling it relies on.
#include "assets/VTLAssetServices.h"
#include "assets/VTLStringSubstitutionWriter.h"
#include "assets/VTLTextAsset.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLCSSStyleSheet.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// "Once" refers to scanning: a variable is replaced wherever it occurs, but the inserted value is
// not searched again.
TEST(VTLStringSubstitutionWriter, ReplacesEachVariableOnceAndLeavesTheRest)
{
    struct Case
    {
        const char* name;
        QString text;
        int chunkSize;
        QString expected;
    };
    // The value of SELF looks like a variable itself, to catch a second scan. EMPTY separates a
    // known name with an empty value, which vanishes, from an unknown name, which stays.
    const QHash<QString, QString> values = {{"A", "1"}, {"LONGNAME", "long"}, {"SELF", "%%A%%"}, {"EMPTY", ""}};
    // With a chunk of 3, the fourth text is read as "..%", "%LO", "NGN" and so on, so both markers
    // and names are split between chunks. In "%%%%A%%" the first pair stays as text and the second
    // opens the variable. In the last row the variable lies at position 5000, after four full
    // chunks of 1024.
    const Case cases[] = {
        {"plain", "no variables", 1024, "no variables"},
        {"one", "x%%A%%y", 1024, "x1y"},
        {"several and adjacent", "%%A%%%%LONGNAME%%%%A%%", 1024, "1long1"},
        {"across every chunk edge", "..%%LONGNAME%%..%%A%%", 3, "..long..1"},
        {"chunk of one character", "%%A%%-%%A%%", 1, "1-1"},
        {"unknown stays", "%%B%% and %%A%%", 1024, "%%B%% and 1"},
        {"unclosed", "50%% off %%A", 1024, "50%% off %%A"},
        {"a replacement is not scanned again", "%%SELF%%", 1024, "%%A%%"},
        {"empty replacement", "[%%EMPTY%%]", 1024, "[]"},
        {"name longer than allowed", "%%" + QString(129, 'N') + "%%", 1024, "%%" + QString(129, 'N') + "%%"},
        {"empty name", "%%%%A%%", 1024, "%%1"},
        {"after many chunks without one", QString(5000, 'x') + "%%A%%" + QString(3000, 'y') + "%%B", 1024,
         QString(5000, 'x') + "1" + QString(3000, 'y') + "%%B"},
    };
    for (const Case& c : cases) {
        VTLStringSubstitutionWriter writer(c.text, values);
        writer.setChunkSize(c.chunkSize);
        EXPECT_EQ(writer.stringByApplyingSubstitutions(), c.expected) << c.name;
    }
}

// Text and title carry markup characters, and the text also contains a template variable, so
// escaping and the single scan are tested together.
TEST(VTLTextAssetHTML, RendersTheTextIntoTheTemplate)
{
    VTLAssetsRegister();
    QTemporaryDir dir;
    const QString templatePath = dir.filePath("text-preview.html");
    {
        // The file lives in its own block so that it is closed, and its contents are on disk,
        // before the template is read.
        QFile file(templatePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><head><title>%%TEXTASSETNAME%%</title><link rel=\"stylesheet\" href=\"%%TEXTMAINCSS%%\">"
                   "</head><body>%%TEXTASSETCONTENT%%</body></html>");
    }
    auto asset = VTLModelObject::create<VTLTextAsset>();
    QString text = QStringLiteral("Hello <world> & %%TEXTASSETNAME%% friends");
    // The call gets a pointer to the text, so the content is set from that string only afterwards.
    asset->setTextFormatList(VTLContentTextFormatList::defaultListForString(&text));
    asset->setTextContent(text);
    asset->setTitle(QStringLiteral("Intro <b>"));

    const QString html = asset->HTMLStringByRenderingIntoHTMLTemplateAtURL(QUrl::fromLocalFile(templatePath));
    EXPECT_TRUE(html.startsWith("<html><head><title>Intro &lt;b&gt;</title>")) << html.toStdString();
    // The bundled main style sheet's path.
    const QUrl css = VTLCSSURLForBundledCSS(QString::fromLatin1(kVTLCSSMainCSSName));
    ASSERT_TRUE(css.isLocalFile());
    EXPECT_TRUE(css.toLocalFile().endsWith("CSS/vantolo.css"));
    // The style sheet goes in as a plain local path, without a file: scheme.
    EXPECT_TRUE(html.contains("href=\"" + css.toLocalFile() + "\">")) << html.toStdString();
    // The variable typed into the text survives, although the same name was replaced in the
    // template's title.
    EXPECT_TRUE(html.contains("Hello &lt;world&gt; &amp; %%TEXTASSETNAME%% friends")) << html.toStdString();
    EXPECT_FALSE(html.contains("%%TEXTASSETCONTENT%%"));
    EXPECT_FALSE(html.contains("%%TEXTMAINCSS%%"));

    // The text is cut at the given length; no template, no HTML.
    const QString shortened = asset->HTMLStringByRenderingIntoHTMLTemplateAtURL(QUrl::fromLocalFile(templatePath), 6);
    // The first six characters are "Hello " with its space, so "world" falls outside the limit.
    EXPECT_TRUE(shortened.contains("Hello")) << shortened.toStdString();
    EXPECT_FALSE(shortened.contains("world"));
    // A null string, not merely an empty one, stands for a missing template, whether the URL is
    // empty or names a file that does not exist.
    EXPECT_TRUE(asset->HTMLStringByRenderingIntoHTMLTemplateAtURL(QUrl()).isNull());
    EXPECT_TRUE(asset->HTMLStringByRenderingIntoHTMLTemplateAtURL(QUrl::fromLocalFile(dir.filePath("none.html"))).isNull());
    // Base attributes reach the paragraphs.
    const QString based = asset->HTMLStringByRenderingIntoHTMLTemplateAtURL(
        QUrl::fromLocalFile(templatePath), 16384, {{"fTextAlign", "center"}});
    EXPECT_FALSE(based.isEmpty());
}
