// Every face of the font packages the system relies on (Liberation, DejaVu and the URW
// substitutes of the classic PostScript families): its CSS declarations, read back from the
// computed style of a rendered page, name the same face again, and it converts to WOFF.
#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontPostScriptAliases.h"
#include "graphics/VTLFontWoffer.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLWebView.h"
#include "web/VTLWebkitContent.h"

#include "common/VTLTestSupport.h"

#include <QFileInfo>
#include <QRawFont>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool isCheckedPackage(const QString& file)
{
    return file.contains(QLatin1String("/liberation")) || file.contains(QLatin1String("/dejavu/"))
        || file.contains(QLatin1String("/urw-base35/"));
}

// One face per PostScript name: the one the name resolves to.
QList<VTLFont> checkedFaces()
{
    QList<VTLFont> fonts;
    QSet<QString> seen;
    for (const auto& face : VTLFontAllFaces()) {
        if (!isCheckedPackage(face->file) || seen.contains(face->postScriptName))
            continue;
        seen.insert(face->postScriptName);
        const VTLFont font = VTLFont::fontWithName(face->postScriptName, 12);
        if (font)
            fonts.append(font);
    }
    return fonts;
}

bool loadPage(VTLWebView& view, const QByteArray& html, const QTemporaryDir& dir)
{
    bool loaded = false;
    view.setLoadFinishedBlock([&](VTLWebView*, QWebFrame*) { return loaded = true, false; });
    view.loadVTLWebkitContent(VTLWebkitContent::create(html, "text/html", "utf-8", QUrl::fromLocalFile(dir.path() + "/")));
    const bool done = VTLTest::waitUntil([&] { return loaded; }, 10000);
    view.setLoadFinishedBlock(nullptr);
    return done;
}

} // namespace

TEST(VTLFontRoundTrip, EveryFaceReadsBackFromTheDOMAndConvertsToWOFF)
{
    const QList<VTLFont> fonts = checkedFaces();
    ASSERT_GT(fonts.size(), 60);  // Liberation, DejaVu with its extra faces, URW
    QByteArray html = "<html><body>";
    for (int i = 0; i < fonts.size(); ++i)
        html += "<span id='f" + QByteArray::number(i) + "' style=\"" + VTLFontCSSStyleStringForFont(fonts[i]).toUtf8()
                + "\">Face</span> ";
    html += "</body></html>";
    VTLWebView view(QRect(0, 0, 800, 600));
    QTemporaryDir dir;
    ASSERT_TRUE(loadPage(view, html, dir));
    const VTLDOMDocument document = view.domDocument();
    for (int i = 0; i < fonts.size(); ++i) {
        const VTLFont& font = fonts[i];
        const QString css = VTLFontCSSStyleStringForFont(font);
        EXPECT_EQ(VTLCSSPostscriptNameForDOMElement(document.elementById(QStringLiteral("f%1").arg(i))).toStdString(),
                  font.fontName().toStdString())
            << css.toStdString();
        const QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("%1.woff").arg(i)));
        VTLError error;
        EXPECT_EQ(VTLFontWoffer().fontWoffFromFont(font, target, &error).toLocalFile().toStdString(),
                  target.toLocalFile().toStdString())
            << font.fontName().toStdString() << " " << font.fileURL().toLocalFile().toStdString();
    }
}

TEST(VTLFontRoundTrip, TheEngineDrawsEveryFaceAsItselfWhereTheEditorNamesIt)
{
    // Each face as the editor's pages name it (family, or PostScript name with the face's rule),
    // with the face's weight and style: the width the engine draws is the face's own (from its
    // file) exactly when the face counts as one the engine draws; else the engine drew some other
    // face. Every face of these packages draws, the URW faces too (Qt lists their families only
    // by maker, so they are drawn from their files); bold faces by the aliases made at start-up.
    VTLFontRegisterPostScriptAliasesForSystemFonts();
    const QList<VTLFont> fonts = checkedFaces();
    const QString sample = QStringLiteral("Hamburg 1960 wakeful");
    QByteArray html = "<html><body style='margin:0'>";
    for (int i = 0; i < fonts.size(); ++i)
        html += "<div><span id='f" + QByteArray::number(i) + "' style=\"white-space:pre;font-size:20px;"
                + VTLFontCSSFaceStringForFont(fonts[i], false).toHtmlEscaped().toUtf8() + "\">" + sample.toUtf8() + "</span></div>";
    html += "</body></html>";
    VTLWebView view(QRect(0, 0, 800, 600));
    QTemporaryDir dir;
    ASSERT_TRUE(loadPage(view, html, dir));
    const VTLDOMDocument document = view.domDocument();
    int drawable = 0;
    QSet<QString> families;
    for (int i = 0; i < fonts.size(); ++i) {
        const VTLFont& font = fonts[i];
        // Only regular weights and upright or italic faces are told apart by these declarations,
        // and fixed-pitch faces all have the width of the engine's own fixed-pitch face.
        if (font.face()->width != 100 || (font.face()->weight != 80 && font.face()->weight != 200) || font.face()->spacing >= 90
            || families.contains(font.fontName()))
            continue;
        families.insert(font.fontName());
        const QRawFont raw(font.fileURL().toLocalFile(), 20, QFont::PreferNoHinting);
        double own = 0;
        for (const QPointF& step : raw.advancesForGlyphIndexes(raw.glyphIndexesForString(sample)))
            own += step.x();
        double drawn = 0;
        for (const QRectF& rect : VTLDOMLineBoxRectsForElement(document.elementById(QStringLiteral("f%1").arg(i))))
            drawn += rect.width();
        const bool asItself = std::abs(drawn - own) < 0.02 * own;
        drawable += VTLFontEngineDrawsFace(*font.face());
        EXPECT_EQ(asItself, VTLFontEngineDrawsFace(*font.face()))
            << font.fontName().toStdString() << " " << font.fileURL().toLocalFile().toStdString() << " drawn " << drawn << " own " << own;
        EXPECT_TRUE(asItself) << font.fontName().toStdString() << " drawn " << drawn << " own " << own;
    }
    EXPECT_GE(drawable, 30);  // Liberation, DejaVu and URW
}
