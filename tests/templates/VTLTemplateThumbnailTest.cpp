/*
 * Checks how a template page becomes a picture: the thumbnail from a pack's rendering manager,
 * also kept as a JPEG below the pack's store folder, and the larger preview file written to a
 * folder of the caller's choice. Both tests make a template from a page of a new project, wait for
 * the stores and then ask for a render that ends in a callback. One follows the files through a
 * first render, a reuse and a repeat; the other puts a script on the page and looks from outside
 * for traces of it.
 */
#include "templates/VTLTemplateTestSupport.h"

#include "common/VTLLoopbackFileServer.h"
#include "content/VTLContentWidgetBox.h"
#include "platform/VTLDispatchQueue.h"
#include "templates/VTLTemplateRenderingManager.h"

#include <QImageReader>
#include <QTest>

using namespace VTLTemplateTest;

namespace {

class VTLTemplateThumbnailTest : public TemplateStoreFixture
{
protected:
    // A template of a dark green page in the default pack.
    std::shared_ptr<VTLTemplatePage> greenTemplate()
    {
        VTLMagazineDocumentPtr project = newProject();
        const auto page = pageAt(project, 0);
        page->setPageBackgroundColor(Qt::darkGreen);
        const auto made = VTLTemplatePage::templateFromPage(page, manager().defaultTemplatePack());
        waitForStores();
        return made;
    }
    static QImage thumbnail(const std::shared_ptr<VTLTemplatePage>& page)
    {
        QImage image;
        bool done = false;
        manager().defaultTemplatePack()->templateRenderingManager()->renderDocumentStructureModelObject(
            page, [&](const QImage& made, quint64) {
                // The picture is captured by value because this block runs later, when the
                // reference given to the callback may be gone. The two locals are written on the
                // main queue, not wherever the renderer calls back.
                VTLDispatchQueue::main().async([&, made] {
                    image = made;
                    done = true;
                });
            });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
        // After a timeout the image is still null with width 0, so the callers' own checks fail as
        // well.
        return image;
    }
};

} // namespace

TEST_F(VTLTemplateThumbnailTest, ThumbnailsAre768WideInThePacksCacheAndPreviewsAreMadeOnceAndAgainWhenEmpty)
{
    const auto made = greenTemplate();
    ASSERT_TRUE(made);
    const QImage image = thumbnail(made);
    ASSERT_EQ(image.width(), 768);
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, 20)), QColor(Qt::darkGreen));
    const QString cached = storePath(manager().defaultTemplatePack()->identifier()) + QStringLiteral("/cache/template-rendering/") +
                           made->identifier() + QStringLiteral(".jpg");
    EXPECT_TRUE(VTLTest::waitUntil([&] { return QFile::exists(cached); }, 10000));

    const QString previews = dir.filePath(QStringLiteral("previews"));
    const QString file = previews + QLatin1Char('/') + made->identifier() + QStringLiteral("@2x.jpg");
    // Round 0 starts without a file. It ends by cutting the file to 0 bytes, so round 1 meets a
    // file that exists but must not count as a preview.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto item = VTLTemplatePreviewItemForTemplate(made, QUrl::fromLocalFile(previews));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->representedObject(), made);
        EXPECT_TRUE(item->previewItemURL().isEmpty());
        QUrl told;
        item->setDelegate([&](VTLTemplatePreviewItem&, const QUrl& url) { told = url; });
        ASSERT_TRUE(VTLTest::waitUntil([&] { return !told.isEmpty(); }, 60000));
        EXPECT_EQ(told, QUrl::fromLocalFile(file));
        EXPECT_EQ(item->previewItemURL(), told);
        // The reader takes the width from the file on disk, so this also shows that a readable
        // picture was written before the delegate was told.
        EXPECT_EQ(QImageReader(file).size().width(), 2048);
        // Found the second time, without rendering.
        const auto again = VTLTemplatePreviewItemForTemplate(made, QUrl::fromLocalFile(previews));
        EXPECT_EQ(again->previewItemURL(), QUrl::fromLocalFile(file));
        // An empty file is made again.
        QFile(file).resize(0);
    }
}

TEST_F(VTLTemplateThumbnailTest, AHostileTemplateIsDrawnOnlyInTheHelperAndItsCodeReachesNeitherNetworkNorFiles)
{
    VTLLoopbackFileServer listener;
    const QString marker = dir.filePath(QStringLiteral("marker.txt"));
    // The two-argument arg() fills both places in one pass, so a percent sign in the URL is not
    // taken for a place marker. The catch lets the script go on to the file address after a failed
    // request, and the endless loop tests that rendering does not wait for scripts to finish.
    const QString code = QStringLiteral(
        "<script>var x = new XMLHttpRequest(); x.open('GET', '%1'); try { x.send(); } catch (e) {}"
        "location.href = 'file://%2'; while (true) {}</script>")
                             .arg(listener.url(QStringLiteral("/leak")).toString(), marker);
    VTLMagazineDocumentPtr project = newProject();
    const auto page = pageAt(project, 0);
    {
        page->acquireContentElementsManager();
        auto widget = VTLModelObject::create<VTLContentWidgetBox>();
        widget->setFrame(QRectF(400, 300, 300, 200));
        widget->setValue(kVTLInspectorWidgetTypeKey, 0);
        widget->setValue(kVTLInspectorWidgetCustomCodeKey, code);
        page->addContentElement(widget);
        page->unrefContentElementsManager();
    }
    page->setPageBackgroundColor(Qt::darkGreen);
    const auto made = VTLTemplatePage::templateFromPage(page, manager().defaultTemplatePack());
    waitForStores();
    ASSERT_TRUE(made);
    const QImage image = thumbnail(made);
    EXPECT_FALSE(image.isNull());
    // The widget's own snapshot is made meanwhile in a helper too: wait past its deadline.
    QTest::qWait(4000);
    EXPECT_EQ(listener.connections, 0);
    EXPECT_FALSE(QFile::exists(marker));
}
