#include "VTLWebTestSupport.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "web/VTLEditingWebView.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QTemporaryDir>
#include <QWebFrame>

namespace {

// Loads a page of images (one per URL) with `base` as its base and answers each image's width
// (0: not loaded). Each load asks for fresh URLs, so that the engine's cache never answers.
QList<int> loadedImageWidths(VTLWebView& view, const QUrl& base, const QList<QUrl>& images)
{
    static int load = 0;
    ++load;
    QString html = QStringLiteral("<html><body>");
    for (const QUrl& image : images)
        html += QStringLiteral("<img src='%1?%2'>").arg(image.toString()).arg(load);
    html += QStringLiteral("</body></html>");
    bool allLoaded = false;
    view.setAllResourcesLoadFinishedBlock([&](VTLWebView*) {
        allLoaded = true;
        return true;
    });
    view.loadVTLWebkitContent(VTLWebkitContent::create(html.toUtf8(), QStringLiteral("text/html"), QStringLiteral("utf-8"), base));
    EXPECT_TRUE(VTLTest::waitUntil([&] { return allLoaded; }));
    view.setAllResourcesLoadFinishedBlock({});
    QList<int> widths;
    const QVariantList answer = view.mainFrame()
                                    ->evaluateJavaScript(QStringLiteral("Array.prototype.map.call(document.images, function (i) { return i.naturalWidth; })"))
                                    .toList();
    for (const QVariant& width : answer)
        widths << width.toInt();
    return widths;
}

} // namespace

TEST(VTLWebDocumentFolders, EditorPagesLoadTheirOwnDocumentsFilesOnlyWhileItIsOpen)
{
    // Outside the temporary folder, which other web tests allow.
    QTemporaryDir storage(QDir::homePath() + QStringLiteral("/.vtl-web-documents-XXXXXX"));
    ASSERT_TRUE(storage.isValid());
    VTLDocumentSetActiveDocumentStorageBaseOverride(storage.path());
    VTLDocumentController controller;
    auto first = std::dynamic_pointer_cast<VTLDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    auto second = std::dynamic_pointer_cast<VTLDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    ASSERT_TRUE(first && second);
    auto imageIn = [](const VTLDocumentPtr& document) {
        const QString path = document->activeDocumentURL().toLocalFile() + QStringLiteral("/assets-image.png");
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(path));
        return QUrl::fromLocalFile(path);
    };
    const QUrl firstImage = imageIn(first);
    const QUrl secondImage = imageIn(second);
    const QUrl firstBase = QUrl::fromLocalFile(first->activeDocumentURL().toLocalFile() + QLatin1Char('/'));

    // The editor page of the first document: its own image, never the second document's.
    VTLEditingWebView editor(QRect(0, 0, 200, 100));
    editor.associateWithProject(first);
    EXPECT_EQ(loadedImageWidths(editor, firstBase, {firstImage, secondImage}), (QList<int>{3, 0}));
    // A view of no document reads every open document's folders (previews, exports).
    VTLWebView unowned(QRect(0, 0, 200, 100));
    EXPECT_EQ(loadedImageWidths(unowned, firstBase, {firstImage, secondImage}), (QList<int>{3, 3}));

    // Closed, the document's folder is no longer reachable (from any view).
    first->close();
    EXPECT_EQ(loadedImageWidths(editor, firstBase, {firstImage}), (QList<int>{0}));
    EXPECT_FALSE(unowned.networkAccessManager()->isURLAllowed(firstImage));
    EXPECT_TRUE(unowned.networkAccessManager()->isURLAllowed(secondImage));
    second->close();
    EXPECT_FALSE(unowned.networkAccessManager()->isURLAllowed(secondImage));
    VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
}
