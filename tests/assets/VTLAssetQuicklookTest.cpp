// The preview items of the asset window's preview: which file each kind of asset shows, the pages
// written for texts and fonts (reused within 3 s, escaped, confined to a private folder of the
// process) and the folder's end with the project.
#include "VTLAssetImportTestSupport.h"

#include "assets/VTLAssetPreviewPanel.h"
#include "assets/VTLQuicklookManager.h"
#include "assets/VTLTextAsset.h"
#include "web/VTLWebView.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebView>

#include <libxml/HTMLparser.h>

using namespace VTLAssetTest;

namespace {

class VTLAssetQuicklookTest : public AssetProjectFixture
{
protected:
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        project = newProject();
        ASSERT_TRUE(project);
        manager = VTLQuicklookManager::managerForDocument(project.get());
        ASSERT_TRUE(manager);
    }
    QString png(const QString& name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(halvesPicture(120, 80).save(path, "PNG"));
        return path;
    }
    VTLAssetPtr importOne(const QString& path)
    {
        bool done = false;
        QList<VTLAssetPtr> imported;
        const auto task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(collectionOf(project)),
                                                         {QUrl::fromLocalFile(path)});
        task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets, const QList<VTLError>&) {
            imported = assets;
            done = true;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        return imported.value(0);
    }
    VTLMagazineDocumentPtr project;
    std::shared_ptr<VTLQuicklookManager> manager;
};

struct PageElements
{
    int style = 0;
    int script = 0;
    QString title;
};

void countElements(xmlNode* node, PageElements& found)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            const QByteArray name(reinterpret_cast<const char*>(node->name));
            found.style += name == "style";
            found.script += name == "script";
            if (name == "h1") {
                xmlChar* text = xmlNodeGetContent(node);
                found.title = QString::fromUtf8(reinterpret_cast<const char*>(text));
                xmlFree(text);
            }
        }
        countElements(node->children, found);
    }
}

PageElements parsedPage(const QByteArray& html)
{
    PageElements found;
    htmlDocPtr document = htmlReadMemory(html.constData(), int(html.size()), nullptr, "UTF-8",
                                         HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!document)
        return found;
    countElements(xmlDocGetRootElement(document), found);
    xmlFreeDoc(document);
    return found;
}

} // namespace

TEST_F(VTLAssetQuicklookTest, ATextPageIsWrittenOnceWithinThreeSecondsAndAnImageShowsItsFile)
{
    const VTLTextAssetPtr text = addText(project, QStringLiteral("Words <b> to read"));
    ASSERT_TRUE(text);
    const auto first = manager->quicklookItemForAsset(text);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->representedObject, text);
    const QString page = first->previewItemURL.toLocalFile();
    ASSERT_TRUE(page.startsWith(manager->cacheURL().toLocalFile())) << page.toStdString();
    EXPECT_TRUE(bytes(page).contains("to read"));
    EXPECT_FALSE(bytes(page).contains("<b>"));

    // A second request within 3 s takes the page as it is; an older page is written anew.
    ASSERT_TRUE(VTLTest::writeFile(page, "kept"));
    EXPECT_EQ(manager->quicklookItemForAsset(text)->previewItemURL.toLocalFile(), page);
    EXPECT_EQ(bytes(page), QByteArray("kept"));
    QFile old(page);
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime));
    old.close();
    manager->quicklookItemForAsset(text);
    EXPECT_TRUE(bytes(page).contains("to read"));

    // An image shows its original, else its working image.
    const auto image = std::dynamic_pointer_cast<VTLImageAsset>(importOne(png("shown.png")));
    ASSERT_TRUE(image);
    EXPECT_EQ(manager->quicklookItemForAsset(image)->previewItemURL, image->originalImageURL());
    ASSERT_TRUE(QFile::remove(image->originalImageURL().toLocalFile()));
    EXPECT_EQ(manager->quicklookItemForAsset(image)->previewItemURL, image->workingImageURL());
}

// The previews' folder is a private one of the process, never the fixed path of old (where
// another user could have put a link), and the project's folder goes when the project closes.
TEST_F(VTLAssetQuicklookTest, PreviewsLiveInAPrivateFolderThatClosingTheProjectRemoves)
{
    const QString decoy = dir.filePath(QStringLiteral("decoy"));
    ASSERT_TRUE(QDir().mkpath(decoy));
    const QString oldPath = QDir(QDir::tempPath()).filePath(QStringLiteral("vtl-quicklook"));
    const bool linked = QFile::link(decoy, oldPath);

    const QString base = VTLQuicklookManager::processPreviewFolder();
    ASSERT_FALSE(base.isEmpty());
    EXPECT_EQ(QFileInfo(base).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                               | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(QFileInfo(base).isSymLink());
    EXPECT_TRUE(manager->cacheURL().toLocalFile().startsWith(base + QLatin1Char('/')));

    const VTLTextAssetPtr text = addText(project, QStringLiteral("Previewed"));
    const auto item = manager->quicklookItemForAsset(text);
    ASSERT_TRUE(item && !item->previewItemURL.isEmpty());
    const QString folder = manager->cacheURL().toLocalFile();
    EXPECT_TRUE(QFileInfo::exists(item->previewItemURL.toLocalFile()));
    EXPECT_TRUE(QDir(decoy).isEmpty());

    manager.reset();
    controller.closeDocument(project);
    project.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
    if (linked)
        QFile::remove(oldPath);
}

// The process's previews folder goes when the process ends: a child run of this test writes its
// folder's path and exits; after it, the folder is gone (one was left by every run before).
TEST(VTLAssetQuicklookFolder, TheProcessFolderIsRemovedWhenTheProcessEnds)
{
    const QString childFile = qEnvironmentVariable("VTL_QUICKLOOK_FOLDER_CHILD_FILE");
    if (!childFile.isEmpty()) {
        QFile out(childFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QFile::encodeName(VTLQuicklookManager::processPreviewFolder()));
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pathFile = dir.filePath(QStringLiteral("folder.txt"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VTL_QUICKLOOK_FOLDER_CHILD_FILE"), pathFile);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=VTLAssetQuicklookFolder.TheProcessFolderIsRemovedWhenTheProcessEnds")});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    QFile in(pathFile);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString folder = QFile::decodeName(in.readAll());
    ASSERT_TRUE(folder.contains(QStringLiteral("vtl-quicklook-"))) << folder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
}

// A font's page loads it as a web font: the title and the font's URL are escaped for where they
// stand, so a path or a name holding a quote or "</style>" cannot break out of the page's one
// style element; the sample is drawn in the font, not in the fallback.
TEST_F(VTLAssetQuicklookTest, AFontPageEscapesItsNameAndURLAndDrawsTheSampleInTheFont)
{
    const QString hostileFolder = dir.filePath(QStringLiteral("a\"b)</style><script>x()</script>"));
    ASSERT_TRUE(QDir().mkpath(hostileFolder));
    const QString title = QStringLiteral("Face \"</style><script>alert(1)</script> & <b>");
    const QByteArray hostile = VTLFontAssetQuicklookPageHTML(title, QUrl::fromLocalFile(hostileFolder + QStringLiteral("/f\".ttf"))).toUtf8();
    ASSERT_FALSE(hostile.isEmpty());
    const PageElements elements = parsedPage(hostile);
    EXPECT_EQ(elements.style, 1);
    EXPECT_EQ(elements.script, 0);
    EXPECT_EQ(elements.title, title);

    // A script face, which no fallback looks like.
    const QString family = QStringLiteral("VtlQuicklookScript");
    const QString source = dir.filePath(QStringLiteral("QuicklookScript.otf"));
    ASSERT_TRUE(writeRenamedFont(source, QStringLiteral("/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf"), family));
    const VTLAssetPtr font = importFontFile(collectionOf(project), source);
    ASSERT_TRUE(font);
    const auto item = manager->quicklookItemForAsset(font);
    ASSERT_TRUE(item && !item->previewItemURL.isEmpty());
    const QByteArray page = bytes(item->previewItemURL.toLocalFile());
    EXPECT_EQ(parsedPage(page).style, 1);
    EXPECT_TRUE(QFileInfo::exists(manager->cacheURL().toLocalFile() + QLatin1Char('/') + font->identifier() + QStringLiteral(".woff")));

    VTLAssetPreviewPanel panel;
    panel.resize(520, 420);
    panel.show();
    const auto loaded = [&](const std::function<void()>& load) {
        bool finished = false;
        VTLWebView* view = panel.webView();
        QMetaObject::Connection connection;
        if (view)
            connection = QObject::connect(view, &QWebView::loadFinished, [&] { finished = true; });
        load();
        if (!view) {
            view = panel.webView();
            if (view)
                connection = QObject::connect(view, &QWebView::loadFinished, [&] { finished = true; });
        }
        EXPECT_TRUE(view && VTLTest::waitUntil([&] { return finished; }, 20000));
        QObject::disconnect(connection);
    };
    const auto picture = [&] { return panel.webView()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    loaded([&] { panel.showAsset(font); });
    ASSERT_TRUE(panel.webView());
    EXPECT_EQ(panel.shownURL(), item->previewItemURL);
    // The same page with a font that cannot load: the fallback.
    const QString fallbackPage = manager->cacheURL().toLocalFile() + QStringLiteral("/fallback.html");
    ASSERT_TRUE(VTLTest::writeFile(fallbackPage, VTLFontAssetQuicklookPageHTML(font->title(), QUrl::fromLocalFile(dir.filePath("none.woff"))).toUtf8()));
    loaded([&] { panel.webView()->loadHTMLFromPath(fallbackPage); });
    const QImage inFallback = picture();
    loaded([&] { panel.showAsset(font); });
    QImage inFont;
    const auto differing = [&] {
        inFont = picture();
        if (inFont.size() != inFallback.size())
            return 0;
        int count = 0;
        for (int y = 0; y < inFont.height(); ++y)
            for (int x = 0; x < inFont.width(); ++x)
                count += inFont.pixel(x, y) != inFallback.pixel(x, y);
        return count;
    };
    EXPECT_TRUE(VTLTest::waitUntil([&] { return differing() > inFallback.width() * inFallback.height() / 50; }, 10000));
    if (const char* look = std::getenv("VTL_UI_LOOK_DIR"))
        inFont.save(QString::fromLocal8Bit(look) + QStringLiteral("/font-quicklook-page.png"));
}
