// Editor HTML names faces the family lookup cannot find again (bold, mono, oblique) by PostScript
// name; the web view must draw them with those faces, exactly as when they are chosen by family and
// traits. Also for a face registered from a temporary folder.
#include "VTLTextTestSupport.h"
#include "common/VTLTestSupport.h"
#include "graphics/VTLFontTestSupport.h"

#include "graphics/VTLFont.h"
#include "graphics/VTLFontCollator.h"
#include "graphics/VTLFontCollection.h"
#include "graphics/VTLFontPostScriptAliases.h"
#include "text/VTLContentTextFormatKeys.h"
#include "web/VTLWebView.h"
#include "web/VTLWebkitContent.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QWebFrame>
#include <gtest/gtest.h>

using VTLTextTest::run;

namespace {

QImage render(const QString& bodyHTML)
{
    VTLWebView view(QRect(0, 0, 400, 80));
    bool loaded = false;
    QObject::connect(view.mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    const QString page = QStringLiteral("<html><body style=\"margin:4px;font-family:'DejaVu Serif';font-size:28px;"
                                        "white-space:pre\">%1</body></html>").arg(bodyHTML);
    view.loadVTLWebkitContent(VTLWebkitContent::create(page.toUtf8(), QStringLiteral("text/html"), QStringLiteral("utf-8"),
                                                       QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
    if (!VTLTest::waitUntil([&] { return loaded; }))
        return {};
    return view.imageOfSize(QSize(400, 80));
}

} // namespace

namespace {

// The editor HTML of "Hamburg 1960" in a run with these attributes, and its rendering.
QString editorHTML(const QVariantMap& attributes)
{
    const QString text = QStringLiteral("\nHamburg 1960");
    const auto list = VTLContentTextFormatList::create({run(1, text.size(), attributes)});
    return list->HTMLForText(text, VTLMakeRange(1, text.size() - 1), {}, {});
}

} // namespace

TEST(VTLContentTextHTMLFaceRendering, PostScriptNamedFacesDrawLikeFamilyAndTraits)
{
    VTLFontRegisterPostScriptAliasesForSystemFonts();
    const QVariant unrelated = true;
    // Runs as the inspector makes them for a face: the face, its traits, chosen apart from the box.
    struct Case
    {
        const char* face;
        QVariantMap attributes;
        QString byFamilyAndTraits;
    } cases[] = {
        {"DejaVuSans-Bold", {{"fFontWeight", "bold"}}, "<span style=\"font-family:'DejaVu Sans';font-weight:bold\">Hamburg 1960</span>"},
        {"DejaVuSans-Oblique", {{"fFontStyle", "italic"}},
         "<span style=\"font-family:'DejaVu Sans';font-style:oblique\">Hamburg 1960</span>"},
        {"DejaVuSansMono", {}, "<span style=\"font-family:'DejaVu Sans Mono'\">Hamburg 1960</span>"},
        {"DejaVuSansMono-Bold", {{"fFontWeight", "bold"}},
         "<span style=\"font-family:'DejaVu Sans Mono';font-weight:bold\">Hamburg 1960</span>"},
    };
    const QImage plain = render(QStringLiteral("<span style=\"font-family:'DejaVu Sans'\">Hamburg 1960</span>"));
    for (Case& c : cases) {
        SCOPED_TRACE(c.face);
        ASSERT_FALSE(VTLFont::fontWithName(QString::fromLatin1(c.face), 12).isNull());
        c.attributes.insert(kVTLContentTextFormatFontFace, QString::fromLatin1(c.face));
        c.attributes.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, unrelated);
        const QString html = editorHTML(c.attributes);
        const QImage expected = render(c.byFamilyAndTraits);
        const QImage actual = render(html);
        ASSERT_FALSE(actual.isNull());
        EXPECT_NE(expected, plain);
        EXPECT_TRUE(actual == expected) << html.toStdString();
    }
}

TEST(VTLContentTextHTMLFaceRendering, FaceRegisteredFromATemporaryFolderDrawsByPostScriptName)
{
    VTLFontCollator::timeScale() = 0.05;  // registration passes at a twentieth of their delay
    QTemporaryDir dir;
    // A fixed-pitch face: the lookup names it by PostScript name.
    const QString family = QStringLiteral("VtlPlayoutMono");
    const QString face = family + QStringLiteral("-Regular");
    const QString path = dir.filePath(QStringLiteral("PlayoutMono.ttf"));
    ASSERT_TRUE(VTLTest::writeFile(
        path, VTLFontTest::renamedFont(VTLFontTest::readFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")), family)));
    if (!VTLFontApplicationCollectionExists())
        VTLFontCreateApplicationCollection();
    const int passes = VTLFontRegistrationPassCount();
    VTLFontAddFontFileToCollection(QUrl::fromLocalFile(path), true);
    const bool registered = VTLTest::waitUntil([&] {
        return VTLFontRegistrationPassCount() > passes && !VTLFont::fontWithName(face, 12).isNull();
    });
    VTLFontCollator::timeScale() = 1.0;
    ASSERT_TRUE(registered);

    const QString html = editorHTML({{kVTLContentTextFormatFontFace, face}, {kVTLContentTextFormatTempFaceUnrelatedToBox, true}});
    EXPECT_TRUE(html.contains(QStringLiteral("'%1'").arg(face))) << html.toStdString();
    const QImage expected = render(QStringLiteral("<span style=\"font-family:'%1'\">Hamburg 1960</span>").arg(family));
    EXPECT_NE(expected, render(QStringLiteral("Hamburg 1960")));
    EXPECT_TRUE(render(html) == expected) << html.toStdString();
}
