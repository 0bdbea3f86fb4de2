// Every face of the font packages the system relies on (Liberation, DejaVu and the URW
// substitutes of the classic PostScript families): its CSS declarations, read back from the
// computed style of a rendered page, name the same face again, and it converts to WOFF.
#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontWoffer.h"
#include "web/VTLWebView.h"
#include "web/VTLWebkitContent.h"

#include "common/VTLTestSupport.h"

#include <QFileInfo>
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
    bool loaded = false;
    view.setLoadFinishedBlock([&](VTLWebView*, QWebFrame*) { return loaded = true, false; });
    QTemporaryDir dir;
    view.loadVTLWebkitContent(VTLWebkitContent::create(html, "text/html", "utf-8", QUrl::fromLocalFile(dir.path() + "/")));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return loaded; }, 10000));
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
