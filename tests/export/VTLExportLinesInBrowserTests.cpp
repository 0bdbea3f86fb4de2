// Exported text breaks its lines where the editor does: a project with text chains across boxes
// and pages, in DejaVu, Liberation and URW faces, 9 to 36 px, every alignment, an empty paragraph and
// words longer than their boxes, is exported with the bundled template, served on 127.0.0.1 and opened
// in Debian's chromium (headless, every other host refused). A script put into the served copy
// reports each text box's lines and whether every web font loaded; each line holds the same
// characters as the same box's line in the editor's page.
#include "content/VTLContentDOMTestSupport.h"
#include "content/VTLIssueTreeTestSupport.h"

#include "content/VTLArticle.h"
#include "content/VTLContentConstants.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLVideoURLs.h"

#include "VTLExportTestTemplates.h"
#include "common/VTLLoopbackFileServer.h"
#include "export/VTLExportDocumentExporter.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLFontCollection.h"
#include "graphics/VTLFontPostScriptAliases.h"
#include "graphics/VTLFontTestSupport.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentExport.h"
#include "ui/VTLDocumentDefaultErrorPanel.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextChainFonts.h"
#include "text/VTLContentTextBoxDOM.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLTextClasses.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"
#include "../text/VTLTextBoxTestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QWidget>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace {

using namespace VTLIssueTreeTest;
using Box = VTLContentTextBox::Ptr;

// Reports, into the page's title, each text box's lines (the letters, digits and hyphens of each line,
// with the left and right ends of the line's drawn characters), the box's own left and right,
// its text as the reader would copy it (innerText), and whether the page's web fonts loaded.
const char* const kLinesReportScript = R"JS(
<script>
(function () {
  function report() {
    var boxes = {};
    var all = document.querySelectorAll('.VTLText');
    for (var b = 0; b < all.length; b++) {
      var box = all[b], lines = [], lefts = [], rights = [], top = null, line = '', left = 0, right = 0;
      var walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT, null, false);
      for (var node = walker.nextNode(); node; node = walker.nextNode()) {
        for (var i = 0; i < node.data.length; i++) {
          var ch = node.data[i];
          if (/\s/.test(ch)) continue;
          var range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          var rects = range.getClientRects(), r = null;
          for (var k = 0; k < rects.length && !r; k++)
            if (rects[k].width > 0) r = rects[k];
          if (!r) continue;
          if (top === null || r.top > top + r.height / 2) {
            if (top !== null) { lines.push(line); lefts.push(left); rights.push(right); }
            line = '';
            top = r.top;
            left = r.left;
            right = r.right;
          }
          left = Math.min(left, r.left);
          right = Math.max(right, r.right);
          if (/[A-Za-z0-9-]/.test(ch)) line += ch;
        }
      }
      if (top !== null) { lines.push(line); lefts.push(left); rights.push(right); }
      var own = box.getBoundingClientRect();
      boxes[box.id] = {lines: lines, lefts: lefts, rights: rights, left: own.left, right: own.right, text: box.innerText};
    }
    var faces = [];
    document.fonts.forEach(function (face) { faces.push(face.family + ':' + face.status); });
    document.title = JSON.stringify({boxes: boxes, fonts: faces});
  }
  window.addEventListener('load', function () {
    document.fonts.forEach(function (face) { face.load(); });
    document.fonts.ready.then(report, report);
  });
})();
</script>
)JS";

// Reports each video box's play buttons and frames, then taps each button and reports the frames'
// addresses, and the page's policy.
const char* const kVideoReportScript = R"JS(
<script>
window.addEventListener('load', function () {
  var boxes = {};
  var all = document.querySelectorAll('.videoFromYoutube, .videoFromVimeo');
  for (var b = 0; b < all.length; b++) {
    var box = all[b], buttons = box.querySelectorAll('button'), before = box.querySelectorAll('iframe').length;
    for (var i = 0; i < buttons.length; i++) buttons[i].click();
    var frames = [];
    box.querySelectorAll('iframe').forEach(function (frame) { frames.push(frame.getAttribute('src')); });
    boxes[box.id] = {buttons: buttons.length, framesBefore: before, frames: frames};
  }
  var policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
  document.title = JSON.stringify({boxes: boxes, policy: policy ? policy.getAttribute('content') : ''});
});
</script>
)JS";

const QStringList kWords = QStringLiteral("Vantolo exports the quick brown fox that jumps over seven lazy dogs while "
                                          "wizards quietly judge boxing matches near old harbour walls")
                               .split(QLatin1Char(' '));

QString wordsText(int count, int offset)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << kWords[(i + offset) % kWords.size()];
    return out.join(QLatin1Char(' '));
}


class VTLExportLinesInBrowserTest : public ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        VTLTextRegisterClasses();
        VTLContentTextFlowRegister();
        VTLFontRegisterPostScriptAliasesForSystemFonts();
        project = newProject();
        ASSERT_TRUE(project);
        for (int i = 2; i < 4; ++i)
            firstArticle(project)->appendChild(VTLModelObject::create<VTLPage>());
        for (int i = 0; i < 4; ++i)
            pages[i] = pageAt(project, i);
        ASSERT_TRUE(pages[3]);
        // The services of the program's asset library come back afterwards: later tests use them.
        savedServices = VTLContentGetServices();
        VTLContentSetServices({[this](const VTLModelDocumentContextPtr&) -> VTLContentAssetLibrary* { return &library; }, nullptr});
        VTLPage::setContentElementsManagerCacheEnabled(true, project);
        // The chains' fonts are tracked here: the fonts the export writes.
        VTLContentTextSetFontTrackerResolver([this](const VTLModelDocumentContextPtr&) { return fonts; });
    }
    void TearDown() override
    {
        VTLContentTextSetFontTrackerResolver(nullptr);
        VTLPage::setContentElementsManagerCacheEnabled(false, project);
        VTLContentSetServices(savedServices);
        ProjectFixture::TearDown();
    }

    Box place(int p, const QRectF& frame, const QString& face, double size, quint64 alignment)
    {
        auto box = VTLModelObject::create<VTLContentTextBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, frame);
        box->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", face}, {"font-size", size}});
        box->setValue(kVTLInspectorTextLineSpacingKey, std::ceil(size * 1.4));
        box->setValue(kVTLInspectorTextAlignmentKey, alignment);
        box->setValue(QStringLiteral("textContentPadding"), QStringLiteral("cssbox(0,0,0,0)"));
        pages[p]->addContentElement(box);
        boxes << box;
        return box;
    }
    // Paragraphs (each starting with its line feed), the runs given as (start, end, attributes).
    void chain(const QList<Box>& chained, const QStringList& paragraphs,
               const QList<std::tuple<int, int, QVariantMap>>& runs = {})
    {
        QString text;
        const VTLContentTextFormatListPtr list = VTLContentTextFormatList::create();
        int k = 0;
        for (const QString& paragraph : paragraphs) {
            const int start = text.size();
            text += QLatin1Char('\n') + paragraph;
            QVariantMap attributes{{kVTLContentTextFormatParagraphWrapped, QStringLiteral("p%1").arg(k++)}};
            if (paragraph.isEmpty())
                attributes.insert(kVTLContentTextFormatParagraphEmpty, kVTLContentTextFormatYES);
            list->addFormatSorted(VTLContentTextFormat::createFast(start, text.size(), attributes));
        }
        for (const auto& [start, end, attributes] : runs)
            list->addFormatSorted(VTLContentTextFormat::createFast(start, end, attributes));
        const auto asset = library.add(text);
        asset->setDocument(project);
        asset->setTextFormatList(list);
        for (int i = 1; i < chained.size(); ++i)
            chained[i]->connectToPrecedingTextBox(chained[i - 1]);
        chained.first()->assignAsset(asset);
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*chained.first(), asset);
        bool tracked = false;
        VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(chained.first(), [&tracked] { tracked = true; });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return tracked; }));
    }

    // The lines of each text box of page `p` in the editor's page: the letters and digits of each
    // line box, in order.
    // With `widths`, the width of each line's drawn characters too.
    QHash<QString, QStringList> editorLines(int p, QHash<QString, QList<double>>* widths = nullptr)
    {
        QHash<QString, QStringList> lines;
        const QVariantMap a = VTLContentTest::attributes(1, {{QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}});
        const auto manager = pages[p]->acquireContentElementsManager();
        const QByteArray html = VTLContentTest::emitPage(manager, a);
        pages[p]->unrefContentElementsManager();
        if (html.isEmpty() || !VTLContentTest::load(editor, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(a)))
            return lines;
        for (const Box& box : boxes) {
            if (box->containerPage() != pages[p])
                continue;
            const VTLDOMElement text = VTLDOMElementForIdentifier(editor.domDocument(), box->containerIdentifier());
            const QString content = text.textContent();
            QStringList boxLines;
            QList<double> lefts, rights;
            double top = -1e9, height = 0;
            for (int i = 0; i < content.size(); ++i) {
                if (content.at(i).isSpace())
                    continue;
                // The character's own box: where a line wraps inside a word, the range of the
                // next line's first character also has an empty box at the end of the line before.
                QRectF box;
                for (const QRectF& rect :
                     VTLDOMLineBoxRectsForContentsOfDOMRange(VTLDOMRangeForNSRangeOfTextWithinContainer(text, i, 1)))
                    if (rect.width() > 0) {
                        box = rect;
                        break;
                    }
                if (box.isNull())
                    continue;
                if (boxLines.isEmpty() || box.top() > top + height / 2) {
                    boxLines.append(QString());
                    lefts.append(box.left());
                    rights.append(box.right());
                    top = box.top();
                    height = box.height();
                }
                lefts.last() = std::min(lefts.last(), box.left());
                rights.last() = std::max(rights.last(), box.right());
                if ((content.at(i).isLetterOrNumber() && content.at(i).unicode() < 128) || content.at(i) == QLatin1Char('-'))
                    boxLines.last() += content.at(i);
            }
            lines.insert(box->identifier(), boxLines);
            if (widths) {
                QList<double>& boxWidths = (*widths)[box->identifier()];
                for (int l = 0; l < lefts.size(); ++l)
                    boxWidths.append(rights[l] - lefts[l]);
            }
        }
        return lines;
    }

    static QString bundledTemplate()
    {
        return VTLResourcePath(kVTLHTMLExporterBundledExportTemplatesDirectory + QLatin1Char('/') + kVTLExportBundledTemplateIdentifier);
    }
    // The project exported with the bundled template, once the run has ended; null when it did not.
    std::shared_ptr<VTLHTMLBundleExporter> exportProject(const QString& destination, const QString& templateFolder = bundledTemplate())
    {
        const auto exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder), {});
        exporter->setFontTracker(fonts);
        bool finished = false;
        if (!exporter->runExportFromRoot(project->selectedStructureRoot(), [&](VTLHTMLBundleExporter&) { finished = true; }) ||
            !VTLTest::waitUntil([&] { return finished; }, 60000))
            return nullptr;
        return exporter;
    }
    // Exports with the bundled template; each error of the run is a failure.
    bool exportWithoutErrors(const QString& destination, const QString& templateFolder = bundledTemplate())
    {
        const auto exporter = exportProject(destination, templateFolder);
        if (!exporter)
            return false;
        for (const VTLError& error : exporter->errors())
            ADD_FAILURE() << error.localizedDescription().toStdString();
        return true;
    }
    // The box's lines as the flow layout recorded them (the line ends release text carries).
    static QStringList flowLines(const Box& box)
    {
        const VTLRange range = box->textRange();
        const QString text = box->contentTextAsset()->textContent().mid(range.location, range.length);
        QStringList lines;
        quint64 start = 0;
        for (const quint64 end : VTLContentTextBoxLineBreakPositions(*box, true)) {
            QString line;
            for (const QChar c : text.mid(start, end - start))
                if (c.isLetterOrNumber() && c.unicode() < 128)
                    line += c;
            if (!line.isEmpty())
                lines << line;
            start = end;
        }
        return lines;
    }

    // A box as chromium showed it: its lines (letters and digits) with the left and right ends of
    // their drawn characters, the box's own left and right, its text as the reader copies it.
    struct ShownBox
    {
        QStringList lines;
        QList<double> lefts, rights;
        double left = 0, right = 0;
        QString text;
    };
    // The export at `destination` served on 127.0.0.1, `script` put into each of its pages, and
    // each of its `pageCount` pages opened in chromium: the JSON each page left in its title.
    QList<QJsonObject> reportsInChromium(const QString& destination, const char* script, int pageCount,
                                         const QString& windowSize = QStringLiteral("1024,768"))
    {
        QList<QJsonObject> reports;
        const QString chromium = exportTestChromiumPath();
        EXPECT_FALSE(chromium.isEmpty()) << "chromium is installed by scripts/install-deps.sh";
        VTLLoopbackFileServer server;
        QStringList pageFiles;
        QDirIterator it(destination, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(destination).relativeFilePath(path);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << path.toStdString();
                return reports;
            }
            QByteArray data = file.readAll();
            QByteArray type = "application/octet-stream";
            if (relative.endsWith(QLatin1String(".htm")) || relative.endsWith(QLatin1String(".html"))) {
                type = "text/html; charset=utf-8";
                if (relative.startsWith(QLatin1String("pages/"))) {
                    data.replace("</body>", QByteArray(script) + "</body>");
                    pageFiles << relative;
                }
            } else if (relative.endsWith(QLatin1String(".css"))) {
                type = "text/css";
            } else if (relative.endsWith(QLatin1String(".woff"))) {
                type = "font/woff";
            } else if (relative.endsWith(QLatin1String(".js"))) {
                type = "text/javascript";
            }
            server.serve(QLatin1Char('/') + relative, data, type);
        }
        pageFiles.sort();
        EXPECT_EQ(pageFiles.size(), pageCount);

        QTemporaryDir profile;
        for (const QString& page : pageFiles) {
            QProcess browser;
            browser.setProgram(chromium);
            browser.setArguments(exportTestChromiumArguments(profile.path(),
                                                             {QStringLiteral("--window-size=") + windowSize, QStringLiteral("--virtual-time-budget=10000"),
                                                              QStringLiteral("--dump-dom")},
                                                             server.url(QLatin1Char('/') + page)));
            browser.start();
            if (!VTLTest::waitUntil([&] { return browser.state() == QProcess::NotRunning; }, 60000)) {
                ADD_FAILURE() << page.toStdString();
                return reports;
            }
            const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
            const int start = dom.indexOf(QLatin1String("<title>")), end = dom.indexOf(QLatin1String("</title>"));
            if (start < 0 || end <= start) {
                ADD_FAILURE() << page.toStdString() << dom.left(2000).toStdString();
                return reports;
            }
            const QString title = dom.mid(start + 7, end - start - 7);
            reports << QJsonDocument::fromJson(title.toUtf8().replace("&quot;", "\"").replace("&amp;", "&")).object();
        }
        return reports;
    }
    // The export at `destination` as chromium shows it, by the boxes' identifiers in the pages;
    // every web font must have loaded.
    QHash<QString, ShownBox> showInChromium(const QString& destination, int pageCount,
                                            const QString& windowSize = QStringLiteral("1024,768"))
    {
        QHash<QString, ShownBox> shown;
        for (const QJsonObject& report : reportsInChromium(destination, kLinesReportScript, pageCount, windowSize)) {
            const QJsonObject reported = report.value(QStringLiteral("boxes")).toObject();
            for (auto box = reported.begin(); box != reported.end(); ++box) {
                const QJsonObject values = box.value().toObject();
                ShownBox& one = shown[box.key()];
                for (const QJsonValue& line : values.value(QStringLiteral("lines")).toArray())
                    one.lines << line.toString();
                for (const QJsonValue& left : values.value(QStringLiteral("lefts")).toArray())
                    one.lefts << left.toDouble();
                for (const QJsonValue& right : values.value(QStringLiteral("rights")).toArray())
                    one.rights << right.toDouble();
                one.left = values.value(QStringLiteral("left")).toDouble();
                one.right = values.value(QStringLiteral("right")).toDouble();
                one.text = values.value(QStringLiteral("text")).toString();
            }
            const QJsonArray fonts = report.value(QStringLiteral("fonts")).toArray();
            EXPECT_FALSE(fonts.isEmpty());
            for (const QJsonValue& font : fonts)
                EXPECT_TRUE(font.toString().endsWith(QLatin1String(":loaded"))) << font.toString().toStdString();
        }
        return shown;
    }

    VTLTextTest::TextLibrary library;
    VTLContentServices savedServices;
    VTLFontTrackerPtr fonts = std::make_shared<VTLFontTracker>();
    VTLEditingWebView editor{QRect(0, 0, 1024, 768)};
    VTLMagazineDocumentPtr project;
    VTLPage::Ptr pages[4];
    QList<Box> boxes;
};

} // namespace

TEST_F(VTLExportLinesInBrowserTest, ExportedLinesEqualTheEditorsInChromium)
{
    // A chain of three boxes over two pages in DejaVu Sans 16, left; a run in Liberation Serif
    // bold 24 and one in DejaVu Serif italic 11.
    const Box a1 = place(0, QRectF(40, 40, 260, 200), QStringLiteral("DejaVuSans"), 16, kVTLContentElementTextAlignmentLeft);
    const Box a2 = place(0, QRectF(340, 40, 220, 300), QStringLiteral("DejaVuSans"), 16, kVTLContentElementTextAlignmentLeft);
    const Box a3 = place(1, QRectF(40, 40, 300, 500), QStringLiteral("DejaVuSans"), 16, kVTLContentElementTextAlignmentLeft);
    const QStringList first{wordsText(40, 0), QString(), wordsText(30, 3), wordsText(50, 5)};
    chain({a1, a2, a3}, first,
          {{10, 60, {{kVTLContentTextFormatFontFace, QStringLiteral("LiberationSerif-Bold")},
                     {kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold},
                     {kVTLContentTextFormatFontSize, 24.0}}},
           {120, 200, {{kVTLContentTextFormatFontFace, QStringLiteral("DejaVuSerif-Italic")},
                       {kVTLContentTextFormatFontStyle, kVTLContentTextFormatFontStyleItalic},
                       {kVTLContentTextFormatFontSize, 11.0}}}});
    // Justified Liberation Serif 20 over two pages; right-aligned DejaVu Serif 9; centred
    // Liberation Sans italic 36 with a word longer than its box.
    const Box b1 = place(1, QRectF(400, 40, 240, 160), QStringLiteral("LiberationSerif"), 20, kVTLContentElementTextAlignmentJustify);
    const Box b2 = place(2, QRectF(40, 40, 240, 400), QStringLiteral("LiberationSerif"), 20, kVTLContentElementTextAlignmentJustify);
    chain({b1, b2}, {wordsText(60, 7), wordsText(20, 1)});
    const Box c1 = place(2, QRectF(320, 40, 180, 300), QStringLiteral("DejaVuSerif"), 9, kVTLContentElementTextAlignmentRight);
    chain({c1}, {wordsText(70, 2)});
    const Box d1 = place(3, QRectF(40, 40, 300, 500), QStringLiteral("LiberationSans-Italic"), 36, kVTLContentElementTextAlignmentCenter);
    chain({d1}, {QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis ") + wordsText(8, 4)});
    // A narrow box of over-long words.
    const Box e1 = place(3, QRectF(400, 40, 120, 400), QStringLiteral("DejaVuSans-Bold"), 20, kVTLContentElementTextAlignmentLeft);
    chain({e1}, {QStringLiteral("jumpingintothenextbox Donaudampfschifffahrtsgesellschaft")});
    // URW faces, which the editor draws from the files the export embeds: justified Nimbus Sans
    // 15 with a run in URW Bookman Light 18.
    const Box f1 = place(1, QRectF(400, 240, 240, 300), QStringLiteral("NimbusSans-Regular"), 15, kVTLContentElementTextAlignmentJustify);
    chain({f1}, {wordsText(50, 6)},
          {{20, 70, {{kVTLContentTextFormatFontFace, QStringLiteral("URWBookman-Light")}, {kVTLContentTextFormatFontSize, 18.0}}}});

    QHash<QString, QStringList> expected;
    for (int p = 0; p < 4; ++p)
        expected.insert(editorLines(p));
    ASSERT_EQ(expected.size(), boxes.size());

    // Export with the bundled template.
    QTemporaryDir out;
    const QString destination = out.filePath(QStringLiteral("issue"));
    ASSERT_TRUE(exportWithoutErrors(destination));

    const QHash<QString, ShownBox> shown = showInChromium(destination, 4);
    VTLWebUUIDMap names;
    const auto joined = [](const QStringList& lines) { return lines.join(QStringLiteral(" | ")).toStdString(); };
    for (const Box& box : boxes) {
        SCOPED_TRACE(box->identifier().toStdString() + " " + box->boxFont().fontName().toStdString());
        const QStringList browserBox = shown.value(names.mappedUUIDForUUID(box->identifier())).lines;
        EXPECT_GE(browserBox.size(), 3);
        // The reader breaks exactly where the flow layout recorded the lines, and there the
        // editor's page breaks too (the word longer than its box included).
        QStringList letters = browserBox;
        letters.replaceInStrings(QStringLiteral("-"), QString());
        EXPECT_EQ(joined(letters), joined(flowLines(box)));
        // The same characters as the editor's page, hyphens included.
        EXPECT_EQ(joined(browserBox), joined(expected.value(box->identifier())));
    }
}

TEST_F(VTLExportLinesInBrowserTest, NearFullLinesStayOneLineEachWithTheirSpacesAndAlignment)
{
    // Boxes narrowed until their widest line fills them within a pixel, in the bold faces where a
    // reader that fits a line a little better joined it with the next one: each editor line stays
    // one line, no line overflows its box, the words at a line's end stay apart in the text the
    // reader copies, and justified lines are justified (the last line of a paragraph is not).
    struct Case
    {
        const char* face;
        double size;
        quint64 alignment;
    };
    const QList<Case> cases{{"DejaVuSans-Bold", 9, kVTLContentElementTextAlignmentJustify},
                            {"DejaVuSans-Bold", 13, kVTLContentElementTextAlignmentLeft},
                            {"DejaVuSans-Bold", 16, kVTLContentElementTextAlignmentRight},
                            {"DejaVuSans-Bold", 20, kVTLContentElementTextAlignmentCenter},
                            {"DejaVuSans-Bold", 24, kVTLContentElementTextAlignmentJustify},
                            {"DejaVuSans-Bold", 31, kVTLContentElementTextAlignmentLeft},
                            {"LiberationSans-Bold", 17, kVTLContentElementTextAlignmentJustify},
                            {"DejaVuSerif-Bold", 15, kVTLContentElementTextAlignmentRight}};
    for (int i = 0; i < cases.size(); ++i) {
        const Box box = place(i % 4, QRectF(30 + (i / 4) * 500, 30, 440, 700), QString::fromLatin1(cases[i].face), cases[i].size,
                              kVTLContentElementTextAlignmentLeft);
        const int words = int(1200 / cases[i].size);
        chain({box}, {wordsText(words * 3 / 5, i), wordsText(words * 2 / 5, i + 5)});
    }
    // Narrowed to the widest line, measured left-aligned: every line still fits, and no word
    // that went to the next line fits now.
    QHash<QString, QList<double>> natural;
    for (int p = 0; p < 4; ++p)
        editorLines(p, &natural);
    for (int i = 0; i < boxes.size(); ++i) {
        const QList<double> widths = natural.value(boxes[i]->identifier());
        ASSERT_FALSE(widths.isEmpty());
        QRectF frame = boxes[i]->frame();
        frame.setWidth(std::ceil(*std::max_element(widths.begin(), widths.end())));
        boxes[i]->setValue(kVTLInspectorMetricsFrameKey, frame);
        boxes[i]->setValue(kVTLInspectorTextAlignmentKey, cases[i].alignment);
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*boxes[i], boxes[i]->textAssetObject());
    }
    QHash<QString, QStringList> expected;
    QHash<QString, QList<double>> editorWidths;
    for (int p = 0; p < 4; ++p)
        expected.insert(editorLines(p, &editorWidths));

    QTemporaryDir out;
    const QString destination = out.filePath(QStringLiteral("issue"));
    ASSERT_TRUE(exportWithoutErrors(destination));

    VTLWebUUIDMap names;
    const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString& window : {QStringLiteral("1024,768"), QStringLiteral("768,1024")}) {
        const QHash<QString, ShownBox> shown = showInChromium(destination, 4, window);
        for (int i = 0; i < boxes.size(); ++i) {
            const Box& box = boxes[i];
            SCOPED_TRACE(window.toStdString() + " " + cases[i].face + " " + std::to_string(int(cases[i].size)));
            const ShownBox browser = shown.value(names.mappedUUIDForUUID(box->identifier()));
            const QStringList editor = expected.value(box->identifier());
            ASSERT_GE(editor.size(), 4);
            EXPECT_EQ(browser.lines.join(QStringLiteral(" | ")).toStdString(), editor.join(QStringLiteral(" | ")).toStdString());
            // The words as the reader copies them: none glued to the next line's first.
            const VTLRange range = box->textRange();
            EXPECT_EQ(browser.text.split(space, Qt::SkipEmptyParts).join(QLatin1Char(' ')).toStdString(),
                      box->contentTextAsset()->textContent().mid(range.location, range.length).simplified().toStdString());
            ASSERT_EQ(browser.rights.size(), browser.lines.size());
            const double boxWidth = browser.right - browser.left;
            EXPECT_NEAR(boxWidth, box->frame().width(), 0.01);
            const QList<double> widths = editorWidths.value(box->identifier());
            for (int l = 0; l < browser.lines.size() && l < widths.size(); ++l) {
                SCOPED_TRACE("line " + std::to_string(l) + " " + browser.lines[l].toStdString());
                EXPECT_GE(browser.lefts[l], browser.left - 1);
                EXPECT_LE(browser.rights[l], browser.right + 1);
                if (cases[i].alignment != kVTLContentElementTextAlignmentJustify)
                    continue;
                // The editor's full lines are full, its paragraphs' last lines are not.
                if (widths[l] >= boxWidth - 1)
                    EXPECT_GE(browser.rights[l] - browser.lefts[l], boxWidth - 1);
                else if (widths[l] < boxWidth - 4)
                    EXPECT_LT(browser.rights[l] - browser.lefts[l], boxWidth - 1);
            }
        }
    }
}

TEST_F(VTLExportLinesInBrowserTest, EveryFileAPageRefersToIsWritten)
{
    // A page with text and a subarticle box showing a subarticle of two pages.
    chain({place(0, QRectF(40, 40, 300, 300), QStringLiteral("DejaVuSans"), 16, kVTLContentElementTextAlignmentLeft)},
          {wordsText(20, 0)});
    const auto subarticle = VTLModelObject::create<VTLArticle>();
    pages[1]->setCanHaveSubarticles(true);
    pages[1]->appendChild(subarticle);
    subarticle->setIsSubarticle(true);
    for (int i = 0; i < 2; ++i) {
        const auto page = VTLModelObject::create<VTLPage>();
        page->setPageType(pages[1]->pageType());
        subarticle->appendChild(page);
    }
    const auto box = VTLModelObject::create<VTLContentSubarticleBox>();
    box->setFrame(QRectF(100, 100, 256, 192));
    pages[1]->addContentElement(box);
    box->setAssociatedSubarticle(subarticle);

    QTemporaryDir out;
    // The bundled template as it is, and grouped by article: pages then lie one folder deeper.
    const QString grouped = out.filePath(QStringLiteral("grouped-template"));
    ASSERT_TRUE(exportTestCopyTemplate(bundledTemplate(), grouped,
                                       {{QStringLiteral("<key>VTLTemplatePrivateFiles</key>"),
                                         QStringLiteral("<key>VTLHTMLExporterTemplateShouldGroupByArticle</key><true/>"
                                                        "<key>VTLTemplatePrivateFiles</key>")}}));
    for (const QString& templateFolder : {bundledTemplate(), grouped}) {
        SCOPED_TRACE(templateFolder.toStdString());
        const QString destination = out.filePath(QFileInfo(templateFolder).fileName() + QStringLiteral("-issue"));
        ASSERT_TRUE(exportWithoutErrors(destination, templateFolder));
        // The subarticle box names a picture per subarticle page, and each is written.
        const QStringList pictures =
            exportTestFilesBelow(destination).filter(QRegularExpression(QStringLiteral("^images/.*/subarticles/.*\\.jpg$")));
        EXPECT_EQ(pictures.size(), 2) << exportTestFilesBelow(destination).join(QLatin1Char(' ')).toStdString();
        // Pages and their skeleton's style sheets and scripts.
        EXPECT_FALSE(exportTestFilesBelow(destination).filter(QRegularExpression(QStringLiteral("^pages/.*\\.htm$"))).isEmpty());
        EXPECT_EQ(exportTestMissingReferences(destination).join(QLatin1Char('\n')).toStdString(), "");
    }
}

TEST_F(VTLExportLinesInBrowserTest, TheFlowPageUsesTheFacesAndColoursOfTheLayoutAndOnlyFacesTheExportEmbeds)
{
    // An imported face (registered with the program, as a font asset is) and the text boxes'
    // default face, which this machine lacks and draws with a substitute.
    QTemporaryDir faces;
    const QString family = QStringLiteral("VtlFlowImportedSans");
    const QString imported = family + QStringLiteral("-Regular");
    const QString fontPath = faces.filePath(QStringLiteral("Imported.ttf"));
    ASSERT_TRUE(VTLTest::writeFile(fontPath, VTLFontTest::renamedFont(VTLFontTest::readFile(VTLFontTest::kDejaVuSans), family)));
    if (!VTLFontApplicationCollectionExists())
        VTLFontCreateApplicationCollection();
    ASSERT_TRUE(VTLFontAddFontFileToCollection(QUrl::fromLocalFile(fontPath), true));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return bool(VTLFont::fontWithName(imported, 12)); }));

    const Box plain = place(0, QRectF(40, 40, 300, 300), QStringLiteral("Helvetica-Light"), 16, kVTLContentElementTextAlignmentLeft);
    chain({plain}, {wordsText(40, 0)});
    const Box red = place(1, QRectF(40, 40, 300, 300), imported, 18, kVTLContentElementTextAlignmentLeft);
    red->setValue(kVTLInspectorTextColorKey, QColor(255, 0, 0));
    chain({red}, {wordsText(6, 3)});

    QTemporaryDir out;
    const QString destination = out.filePath(QStringLiteral("issue"));
    ASSERT_TRUE(exportWithoutErrors(destination));
    const QStringList flows = QDir(destination + QStringLiteral("/flow")).entryList({QStringLiteral("*.htm")}, QDir::Files);
    ASSERT_EQ(flows.size(), 1);
    QFile flow(destination + QStringLiteral("/flow/") + flows.first());
    ASSERT_TRUE(flow.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(flow.readAll());
    QFile sheet(destination + QStringLiteral("/fonts/custom-fonts.css"));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const QString css = QString::fromUtf8(sheet.readAll());
    static const QRegularExpression familyName(QStringLiteral("font-family\\s*:\\s*'([^']*)'"));
    QSet<QString> embedded, named;
    for (auto it = familyName.globalMatch(css); it.hasNext();)
        embedded << it.next().captured(1);
    for (auto it = familyName.globalMatch(html); it.hasNext();)
        named << it.next().captured(1);
    // The flow page names only faces the export embeds: the substitute drawn for the missing
    // default face, never the missing face itself.
    const QString substitute = VTLFont::fontWithNameOrSubstitute(QStringLiteral("Helvetica-Light"), 12).fontName();
    ASSERT_FALSE(substitute.isEmpty());
    EXPECT_TRUE(named.contains(substitute)) << html.toStdString();
    for (const QString& name : named)
        EXPECT_TRUE(embedded.contains(name)) << name.toStdString() << " is not in " << css.toStdString();
    // The red box keeps its colour and face: the rule of the element that holds its text.
    const QRegularExpression redBox(QStringLiteral("<div[^>]* id=\"([^\"]+)\"[^>]*>\\s*<p>\\s*%1<").arg(wordsText(6, 3)));
    const QString redID = redBox.match(html).captured(1);
    ASSERT_FALSE(redID.isEmpty()) << html.toStdString();
    const QString rule = QRegularExpression(QStringLiteral("div#%1\\s*\\{([^}]*)\\}").arg(redID)).match(html).captured(1);
    EXPECT_TRUE(rule.contains(QStringLiteral("font-family:'%1'").arg(imported))) << html.toStdString();
    EXPECT_TRUE(rule.contains(QStringLiteral("color: #ff0000"))) << html.toStdString();
}

TEST_F(VTLExportLinesInBrowserTest, AFlowPageThatCannotBeWrittenIsAnErrorNamingIt)
{
    chain({place(0, QRectF(40, 40, 300, 300), QStringLiteral("DejaVuSans"), 16, kVTLContentElementTextAlignmentLeft)},
          {wordsText(20, 0)});
    QTemporaryDir out;
    ASSERT_TRUE(exportProject(out.filePath(QStringLiteral("first"))));
    const QStringList flows = QDir(out.filePath(QStringLiteral("first/flow"))).entryList({QStringLiteral("*.htm")}, QDir::Files);
    ASSERT_EQ(flows.size(), 1);

    // A template that brings a folder where the article's flow page goes.
    const QString templateFolder = out.filePath(QStringLiteral("template"));
    ASSERT_TRUE(exportTestCopyTemplate(bundledTemplate(), templateFolder));
    ASSERT_TRUE(VTLTest::writeFile(templateFolder + QStringLiteral("/flow/") + flows.first() + QStringLiteral("/in-the-way.txt"), "x"));
    const auto exporter = exportProject(out.filePath(QStringLiteral("second")), templateFolder);
    ASSERT_TRUE(exporter);
    ASSERT_EQ(exporter->errors().size(), 1);
    EXPECT_TRUE(exporter->errors().first().localizedDescription().contains(flows.first()))
        << exporter->errors().first().localizedDescription().toStdString();
}

TEST_F(VTLExportLinesInBrowserTest, VideoBoxesGetAPlayerLoadedOnlyWhenTheReaderTapsThePoster)
{
    struct Case
    {
        int type;
        QString key;
        QString id;
        QString player;  // empty: no player
    };
    const QList<Case> cases{{kVTLWidgetTypeYoutube, kVTLInspectorWidgetYoutubeVideoKey, QStringLiteral("abcDEF_12-x"),
                             QStringLiteral("https://www.youtube-nocookie.com/embed/abcDEF_12-x?autoplay=1&rel=0")},
                            {kVTLWidgetTypeVimeo, kVTLInspectorWidgetVimeoVideoKey, QStringLiteral("123456789"),
                             QStringLiteral("https://player.vimeo.com/video/123456789?autoplay=1&dnt=1")},
                            {kVTLWidgetTypeYoutube, kVTLInspectorWidgetYoutubeVideoKey, QStringLiteral("x\"><script>"), QString()}};
    QList<std::shared_ptr<VTLContentWidgetBox>> videos;
    for (int i = 0; i < cases.size(); ++i) {
        const auto box = VTLModelObject::create<VTLContentWidgetBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(40 + 300 * i, 40, 280, 160));
        box->setValue(kVTLInspectorWidgetTypeKey, cases[i].type);
        box->setValue(cases[i].key, cases[i].id);
        pages[0]->addContentElement(box);
        videos << box;
    }
    QTemporaryDir out;
    const QString destination = out.filePath(QStringLiteral("issue"));
    ASSERT_TRUE(exportWithoutErrors(destination));

    const QList<QJsonObject> reports = reportsInChromium(destination, kVideoReportScript, 4);
    ASSERT_FALSE(reports.isEmpty());
    // The page allows frames of its own files and of the two players only.
    EXPECT_EQ(reports.first().value(QStringLiteral("policy")).toString().toStdString(),
              "connect-src 'none'; frame-src 'self' https://www.youtube-nocookie.com https://player.vimeo.com");
    const QJsonObject shown = reports.first().value(QStringLiteral("boxes")).toObject();
    VTLWebUUIDMap names;
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].id.toStdString());
        const QJsonObject box = shown.value(names.mappedUUIDForUUID(videos[i]->identifier())).toObject();
        ASSERT_FALSE(box.isEmpty());
        // Nothing of the host is loaded before the tap.
        EXPECT_EQ(box.value(QStringLiteral("framesBefore")).toInt(), 0);
        const QJsonArray frames = box.value(QStringLiteral("frames")).toArray();
        if (cases[i].player.isEmpty()) {
            EXPECT_EQ(box.value(QStringLiteral("buttons")).toInt(), 0);
            EXPECT_TRUE(frames.isEmpty());
        } else {
            EXPECT_EQ(box.value(QStringLiteral("buttons")).toInt(), 1);
            ASSERT_EQ(frames.size(), 1);
            EXPECT_EQ(frames.first().toString(), cases[i].player);
        }
    }
}

namespace {

// Every element and attribute of an HTML file as libxml2's HTML parser reads it.
struct ParsedHTML
{
    QStringList scripts;  // the text of each script element
    QList<QPair<QString, QString>> attributes;
    bool parsed = false;
};

void collectParsedHTML(xmlNode* node, ParsedHTML& out)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(node->name)).toLower();
        if (name == QLatin1String("script")) {
            xmlChar* content = xmlNodeGetContent(node);
            out.scripts << QString::fromUtf8(reinterpret_cast<const char*>(content));
            xmlFree(content);
        }
        for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
            xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
            out.attributes.append({QString::fromUtf8(reinterpret_cast<const char*>(attribute->name)).toLower(),
                                   QString::fromUtf8(reinterpret_cast<const char*>(value))});
            xmlFree(value);
        }
        collectParsedHTML(node->children, out);
    }
}

ParsedHTML parseHTMLFile(const QString& path)
{
    ParsedHTML out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray data = file.readAll();
    htmlDocPtr document = htmlReadMemory(data.constData(), data.size(), nullptr, "UTF-8",
                                         HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!document)
        return out;
    collectParsedHTML(xmlDocGetRootElement(document), out);
    xmlFreeDoc(document);
    out.parsed = true;
    return out;
}

} // namespace

TEST_F(VTLExportLinesInBrowserTest, HostileProjectValuesReachNoWrittenFileAsScriptOrLocalPath)
{
    const QString payload = QStringLiteral("</script><script>alert('x')</script><img src=x onerror=alert(1)>");
    firstArticle(project)->setValue(QStringLiteral("title"), payload);
    pages[0]->setValue(QStringLiteral("title"), payload);
    const Box a = place(0, QRectF(40, 40, 300, 300), QStringLiteral("DejaVuSans"), 16, kVTLContentElementTextAlignmentLeft);
    const Box b = place(1, QRectF(40, 40, 300, 300), QStringLiteral("Ev'il/../Na\"me</style><script>alert(2)</script>"), 16,
                        kVTLContentElementTextAlignmentLeft);
    chain({a}, {payload + QStringLiteral(" javascript link data link file link web link")},
          {{payload.size() + 2, payload.size() + 12, {{kVTLContentTextFormatLinkURL, QStringLiteral("javascript:alert(3)")}}},
           {payload.size() + 18, payload.size() + 22, {{kVTLContentTextFormatLinkURL, QStringLiteral("data:text/html,<script>alert(4)</script>")}}},
           {payload.size() + 28, payload.size() + 32, {{kVTLContentTextFormatLinkURL, QStringLiteral("file:///etc/passwd")}}},
           {payload.size() + 38, payload.size() + 41, {{kVTLContentTextFormatLinkURL, QStringLiteral("https://example.com/?a=1&b=\"2")}}}});
    chain({b}, {QStringLiteral("Styled by a hostile font name")},
          {{1, 7, {{kVTLContentTextFormatFontFace, QStringLiteral("x'/../y</style><script>alert(5)</script>")}}}});

    QTemporaryDir out;
    const QString destination = out.filePath(QStringLiteral("issue"));
    ASSERT_TRUE(exportProject(destination));
    const QString templateFolder = bundledTemplate();

    // Nothing was written beside the export, and no file name came from the font names.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("issue")});
    QStringList files;
    QDirIterator it(destination, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(destination).relativeFilePath(it.next());
    for (const QString& file : files)
        EXPECT_FALSE(file.contains(QLatin1Char('\'')) || file.contains(QStringLiteral("..")) || file.contains(QLatin1Char('<')))
            << file.toStdString();

    const QStringList localRoots{QDir::homePath(), QDir::tempPath(), out.path(), templateFolder,
                                 QCoreApplication::applicationDirPath()};
    int pagesChecked = 0, links = 0;
    for (const QString& file : files.filter(QRegularExpression(QStringLiteral("\\.html?$")))) {
        SCOPED_TRACE(file.toStdString());
        const ParsedHTML parsed = parseHTMLFile(destination + QLatin1Char('/') + file);
        ASSERT_TRUE(parsed.parsed);
        ++pagesChecked;
        // The scripts a file carries are the template's (a page's reader, the index's list of
        // pages), from their own files: no code of the project's.
        for (const QString& script : parsed.scripts)
            EXPECT_TRUE(script.trimmed().isEmpty()) << script.toStdString();
        int readers = 0;
        for (const auto& [name, value] : parsed.attributes)
            readers += name == QLatin1String("src") && (value == QLatin1String("../../js/reader.js") || value == QLatin1String("js/issue-pages.js"));
        EXPECT_LE(parsed.scripts.size(), readers);
        for (const auto& [name, value] : parsed.attributes) {
            EXPECT_FALSE(name.startsWith(QLatin1String("on"))) << name.toStdString() << "=" << value.toStdString();
            const QString compact = value.simplified().remove(QLatin1Char(' ')).toLower();
            EXPECT_FALSE(compact.startsWith(QLatin1String("javascript:")) || compact.startsWith(QLatin1String("data:")) ||
                         compact.startsWith(QLatin1String("file:")))
                << name.toStdString() << "=" << value.toStdString();
            links += name == QLatin1String("href") && value == QLatin1String("https://example.com/?a=1&b=\"2");
            for (const QString& root : localRoots)
                EXPECT_FALSE(value.contains(root)) << name.toStdString() << "=" << value.toStdString();
        }
    }
    EXPECT_GE(pagesChecked, 5);
    EXPECT_EQ(links, 2);  // the allowed link, as the text writes it, on its page and the article's flow page
    // The hostile font name stays one quoted CSS string in the font sheet.
    QFile sheet(destination + QStringLiteral("/fonts/custom-fonts.css"));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    EXPECT_FALSE(sheet.readAll().contains("</style"));
}

TEST_F(VTLExportLinesInBrowserTest, TheDocumentExportsIntoATemporaryLocationOrAGivenFolderAndShowsItsErrorsInOneSheet)
{
    VTLExportRegisterDocumentExporter();
    chain({place(0, QRectF(40, 40, 300, 300), QStringLiteral("DejaVuSans"), 16, kVTLContentElementTextAlignmentLeft)},
          {wordsText(20, 0)});

    // A temporary location: "<five characters>/temp-export" in a new folder of the temporary folder.
    QList<VTLError> errors;
    ASSERT_TRUE(VTLMagazineDocumentExportBundle(*project, true, {}, {}, nullptr, &errors));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[^/]{5}/temp-export$")).match(project->tempExportFilename()).hasMatch())
        << project->tempExportFilename().toStdString();
    const QString temporary = project->tempExportDirectoryURL().toLocalFile();
    EXPECT_TRUE(temporary.startsWith(QDir::tempPath()) || temporary.startsWith(QFileInfo(QDir::tempPath()).canonicalFilePath()));
    const QString tempExport = QDir(temporary).filePath(project->tempExportFilename());
    EXPECT_TRUE(QFile::exists(tempExport + QStringLiteral("/pages/landscape/page0.htm")));
    EXPECT_TRUE(QFile::exists(tempExport + QStringLiteral("/index.html")));
    QDir(temporary).removeRecursively();

    // A given folder, whose earlier content the export replaces.
    QTemporaryDir out;
    const QString given = out.filePath(QStringLiteral("issue"));
    ASSERT_TRUE(VTLTest::writeFile(given + QStringLiteral("/old.txt"), "old"));
    ASSERT_TRUE(VTLMagazineDocumentExportBundle(*project, false, QUrl::fromLocalFile(given), {}, nullptr, &errors));
    EXPECT_FALSE(QFile::exists(given + QStringLiteral("/old.txt")));
    EXPECT_TRUE(QFile::exists(given + QStringLiteral("/pages/landscape/page0.htm")));
    // The index lists the pages each orientation has (no portrait page here), and the article
    // has its flow page, whose style sheets lie where it names them.
    QFile index(given + QStringLiteral("/js/issue-pages.js"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QByteArray indexScript = index.readAll();
    EXPECT_TRUE(indexScript.contains("landscape: [0,1,2,3]") && indexScript.contains("portrait: []") && !indexScript.contains("__$"))
        << indexScript.constData();
    const QStringList flows = QDir(given + QStringLiteral("/flow")).entryList({QStringLiteral("*.htm")}, QDir::Files);
    ASSERT_EQ(flows.size(), 1);
    QFile flow(given + QStringLiteral("/flow/") + flows.first());
    ASSERT_TRUE(flow.open(QIODevice::ReadOnly));
    const QByteArray flowHTML = flow.readAll();
    EXPECT_TRUE(flowHTML.contains("href=\"../css/vantolo-ipad.css\"")) << flowHTML.left(1500).constData();
    EXPECT_TRUE(QFile::exists(given + QStringLiteral("/css/vantolo-ipad.css")));

    // The project's own folder is refused: nothing of it goes, and the error is shown in a sheet
    // over the project's window.
    QWidget window;
    window.show();
    const QString projectFolder = project->activeDocumentURL().toLocalFile();
    const QStringList projectFiles = QDir(projectFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_FALSE(projectFiles.isEmpty());
    EXPECT_FALSE(VTLMagazineDocumentExportBundle(*project, false, QUrl::fromLocalFile(projectFolder), {}, &window, &errors));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().localizedDescription().contains(QStringLiteral("open project"))) << errors.first().localizedDescription().toStdString();
    EXPECT_EQ(QDir(projectFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), projectFiles);
    EXPECT_EQ(window.findChildren<VTLDocumentDefaultErrorPanel*>().size(), 1);

    // So is the folder holding the saved package.
    QTemporaryDir saved;
    ASSERT_TRUE(save(project, saved.filePath(QStringLiteral("Magazine.vantolo"))));
    EXPECT_FALSE(VTLMagazineDocumentExportBundle(*project, false, QUrl::fromLocalFile(saved.path()), {}, nullptr, &errors));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(QFileInfo(saved.filePath(QStringLiteral("Magazine.vantolo"))).isDir());
}
