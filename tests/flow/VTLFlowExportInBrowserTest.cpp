// The flow page as the export writes it: the flow layout recipe of a template writes one file per
// article, and the release page, with its pictures where it refers to them, shows in Debian's
// headless chromium at phone, tablet and desktop widths as one column in the configured order,
// pictures in their page boxes' proportions and body text at the media rules' size, as our engine
// shows it.
#include "VTLFlowRenderingTestSupport.h"

#include "content/VTLArticleData.h"
#include "export/VTLHTMLBundleExporter.h"
#include "foundation/VTLError.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWebFrame>
#include <QWebPage>

namespace {

using namespace VTLFlowTest;

// Measures the flow into the title: the flow root's children (id, width, the inner element's
// height to width for pictures), the body text's size and whether anything is wider than the page.
const char* const kMeasureScript = R"JS(<script>
window.addEventListener('load', function () {
  var root = document.querySelector('[id^="flowroot_"]');
  var items = [];
  for (var i = 0; i < root.children.length; i++) {
    var w = root.children[i], inner = w.querySelector('.inner');
    items.push({id: w.id, ratio: inner && inner.offsetWidth ? inner.offsetHeight / inner.offsetWidth : -1});
  }
  var body = document.querySelector('span[flow-fs-body]');
  document.title = JSON.stringify({items: items,
    bodySize: body ? getComputedStyle(body).fontSize : '',
    overflow: document.documentElement.scrollWidth > window.innerWidth});
});
</script>)JS";

QJsonObject measured(const QString& title)
{
    return QJsonDocument::fromJson(title.toUtf8()).object();
}

class VTLFlowExportInBrowserTest : public RenderingFixture
{
protected:
    // A template with only the flow layout recipe, for the reader (release).
    QString writeTemplate()
    {
        const QString folder = pictures.filePath(QStringLiteral("template"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/VTLTemplate.plist"));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>VTLTemplateIdentifier</key><string>flow</string>
<key>VTLTemplateVersion</key><string>1</string>
<key>VTLTemplateRecipes</key><array><dict>
<key>VTLTemplateRecipeType</key><string>kVTLHTMLExporterTemplateRecipeGenerateFlowLayouts</string>
<key>VTLTemplateDeploymentTargetKey</key><string>kVTLWebkitContentDeploymentTargetIPad</string>
<key>VTLTemplateDeploymentConfigurationKey</key><string>kVTLWebkitContentDeploymentConfigurationRelease</string>
<key>VTLTemplateRecipeTargetPath</key><string>flow</string>
</dict></array></dict></plist>
)");
        return folder;
    }
};

TEST_F(VTLFlowExportInBrowserTest, TheFlowRecipeWritesOneFilePerArticle)
{
    // The article's data holds the configuration the export follows.
    const auto data = article->referenceArticleData();
    ASSERT_TRUE(data);
    data->setValue(kVTLArticleDataFlowLayoutConfigurationKey, VTLVariantFromObject(configuration));
    const QString destination = pictures.filePath(QStringLiteral("out"));
    const auto exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(writeTemplate()), {});
    ASSERT_TRUE(exporter);
    bool finished = false;
    ASSERT_TRUE(exporter->runExportFromRoot(project->selectedStructureRoot(), [&](VTLHTMLBundleExporter&) { finished = true; }));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }, 60000));
    article->unreferenceArticleData();
    for (const VTLError& error : exporter->errors())
        ADD_FAILURE() << error.localizedDescription().toStdString();

    QStringList files;
    QDirIterator it(destination + QStringLiteral("/flow"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QFileInfo(files.first()).fileName().startsWith(QStringLiteral("flow")));
    QFile file(files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    // Mapped identifiers only, the hidden box left out, no local file locations.
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"flowroot_")));
    EXPECT_FALSE(html.contains(images[0]->identifier()));
    EXPECT_FALSE(html.contains(article->identifier()));
    EXPECT_FALSE(html.contains(QStringLiteral("file:")));
    EXPECT_TRUE(html.contains(QStringLiteral("Duis aute irure")));
    EXPECT_EQ(html.count(QStringLiteral("class=\"VTLRVImage")), 2);
}

TEST_F(VTLFlowExportInBrowserTest, TheReleasePageShowsAsOneColumnInChromiumAsInOurEngine)
{
    QString chromium;
    for (const char* name : {"chromium", "chromium-browser"})
        if (chromium.isEmpty())
            chromium = QStandardPaths::findExecutable(QString::fromLatin1(name));
    ASSERT_FALSE(chromium.isEmpty()) << "chromium is installed by scripts/install-deps.sh";

    // The release page written into a folder with its pictures where it refers to them.
    QVariantMap with = attributes(3);
    with.insert(QString::fromLatin1(kVTLWebkitContentDeploymentTargetKey), 1);
    VTLFlowWebkitContentRenderingManager manager;
    QString page = QString::fromUtf8(render(manager, with));
    ASSERT_FALSE(page.isEmpty());
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    static const QRegularExpression urls(QStringLiteral("url\\(\"([^\"]+)\"\\)"));
    int pictureCount = 0;
    for (auto match = urls.globalMatch(page); match.hasNext();) {
        const QString relative = QUrl::fromPercentEncoding(match.next().captured(1).toUtf8());
        ASSERT_FALSE(relative.contains(QStringLiteral("..")) || relative.startsWith(QLatin1Char('/')));
        QDir().mkpath(QFileInfo(site.filePath(relative)).absolutePath());
        QFile::remove(site.filePath(relative));
        ASSERT_TRUE(QFile::copy(pictures.filePath(QStringLiteral("one.png")), site.filePath(relative)));
        ++pictureCount;
    }
    EXPECT_EQ(pictureCount, 2);
    page.replace(QStringLiteral("</body>"), QString::fromLatin1(kMeasureScript) + QStringLiteral("</body>"));
    QFile file(site.filePath(QStringLiteral("flow.htm")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(page.toUtf8());
    file.close();

    const QString hiddenWrapper = QStringLiteral("flowbox_flowwrap-") + hidden->identifier();
    const QString ratioOf1 = QStringLiteral("flowbox_flowwrap-") + images[1]->identifier();
    for (const int width : {375, 768, 1024}) {
        // The browser's window has a least width: the page is shown in a frame of the width.
        const QString path = site.filePath(QStringLiteral("measure-%1.html").arg(width));
        QFile host(path);
        ASSERT_TRUE(host.open(QIODevice::WriteOnly));
        host.write(QStringLiteral("<html><head><title></title></head><body style=\"margin:0\"><iframe src=\"flow.htm\" "
                                  "style=\"width:%1px;height:900px;border:0;display:block\" onload=\"var f = this; setTimeout(function () "
                                  "{ document.title = f.contentDocument.title; }, 200)\"></iframe></body></html>")
                       .arg(width).toUtf8());
        host.close();
        QTemporaryDir profile;
        QProcess process;
        process.start(chromium, {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                                 QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                                 QStringLiteral("--hide-scrollbars"), QStringLiteral("--allow-file-access-from-files"),
                                 QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND"), QStringLiteral("--proxy-server=127.0.0.1:9"),
                                 QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--window-size=%1,900").arg(width),
                                 QStringLiteral("--virtual-time-budget=3000"), QStringLiteral("--dump-dom"),
                                 QUrl::fromLocalFile(path).toString()});
        ASSERT_TRUE(process.waitForFinished(120000));
        const QString dom = QString::fromUtf8(process.readAllStandardOutput());
        static const QRegularExpression titleText(QStringLiteral("<title>(.*)</title>"));
        const QString title = titleText.match(dom).captured(1).replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                                  .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        const QJsonObject browser = measured(title);
        ASSERT_FALSE(browser.isEmpty()) << width << ": " << dom.left(2000).toStdString();

        // Our engine at the same width.
        QWebPage ours;
        ASSERT_TRUE(loadPage(ours, page.toUtf8(), QUrl::fromLocalFile(site.path() + QLatin1Char('/')), QSize(width, 900)));
        const QJsonObject engine = measured(ours.mainFrame()->title());
        ASSERT_FALSE(engine.isEmpty());

        EXPECT_FALSE(browser.value(QStringLiteral("overflow")).toBool()) << width;
        const QJsonArray items = browser.value(QStringLiteral("items")).toArray();
        QStringList order, engineOrder;
        for (const QJsonValue& item : items)
            order << item.toObject().value(QStringLiteral("id")).toString();
        for (const QJsonValue& item : engine.value(QStringLiteral("items")).toArray())
            engineOrder << item.toObject().value(QStringLiteral("id")).toString();
        QStringList expected = expectedOrder(QStringLiteral("flowbox_"), 5);
        expected.removeAll(hiddenWrapper);
        EXPECT_EQ(order, expected) << width;
        EXPECT_EQ(engineOrder, order) << width;
        for (const QJsonValue& item : items)
            if (item.toObject().value(QStringLiteral("id")).toString() == ratioOf1)
                EXPECT_NEAR(item.toObject().value(QStringLiteral("ratio")).toDouble(), 0.5, 1.0 / 300) << width;
        // The body text at the media rule's size for the width: 15, 16 and 17 px.
        const QString size = QStringLiteral("%1px").arg(width < 480 ? 15 : width < 1024 ? 16 : 17);
        EXPECT_EQ(browser.value(QStringLiteral("bodySize")).toString(), size) << width;
        EXPECT_EQ(engine.value(QStringLiteral("bodySize")).toString(), size) << width;
    }
}

} // namespace
