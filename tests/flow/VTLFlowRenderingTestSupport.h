// The article of the flow page tests: a main text over a chain of three boxes on three pages
// (ending in the middle of its fifth paragraph), two pictures, a slideshow, a shape, a second text
// box, a hidden box, a line and a caption; with helpers to render it and load pages.
#pragma once

#include "VTLFlowArticleTestSupport.h"

#include "content/VTLContentImageTestSupport.h"
#include "content/VTLContentLineBox.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "export/VTLExportWebServices.h"
#include "flow/VTLFlowWebkitContentRenderingManager.h"
#include "text/VTLContentCaptionTextBox.h"
#include "web/VTLCSS.h"
#include "web/VTLHTMLExportServices.h"

#include <QImage>
#include <QTemporaryDir>

class QWebPage;

namespace VTLFlowTest {

// Loads HTML into a page of its own (scripts on, as a reader's browser) and waits
// (VTLFlowRenderingTestSupport.cpp).
bool loadPage(QWebPage& page, const QByteArray& html, const QUrl& base, const QSize& viewport = QSize(600, 800));

inline QStringList stringList(const QVariant& value)
{
    QStringList list;
    for (const QVariant& item : value.toList())
        list << item.toString();
    return list;
}

class RenderingFixture : public ArticleFixture<3>
{
protected:
    void SetUp() override
    {
        ArticleFixture<3>::SetUp();
        VTLExportRegisterWebServices();
        ASSERT_TRUE(pictures.isValid());
        // A main text of six paragraphs over a chain on three pages; its last box ends in the
        // middle of the fifth, so the fifth is cut and the sixth not shown.
        main = mainText({"Lorem ipsum dolor sit amet, consectetur adipiscing elit.", "Sed do eiusmod tempor incididunt ut labore.",
                         "Ut enim ad minim veniam, quis nostrud exercitation.", "Duis aute irure dolor in reprehenderit.",
                         "Excepteur sint occaecat cupidatat non proident.", "Sunt in culpa qui officia deserunt."});
        chain[0] = textBox(0, QRectF(40, 300, 400, 300), main, paragraphRange(main, 0, 1));
        chain[1] = textBox(1, QRectF(40, 300, 400, 300), main, paragraphRange(main, 2, 3), chain[0]);
        const VTLRange fifth = paragraphRange(main, 4, 4);
        chain[2] = textBox(2, QRectF(40, 300, 400, 300), main, VTLMakeRange(fifth.location, 10), chain[1]);
        images[0] = place(0, QRectF(40, 40, 400, 300));
        images[1] = place(1, QRectF(40, 40, 300, 150));
        picture(images[0], QStringLiteral("one.png"));
        picture(images[1], QStringLiteral("two.png"));
        slideshow = place<VTLContentSlideShowBox>(1, QRectF(40, 700, 400, 200));
        shape = place<VTLContentShapeBox>(2, QRectF(40, 40, 100, 100));
        second = textBox(2, QRectF(300, 40, 200, 100), mainText({"A second text."}, QStringLiteral("second")), VTLMakeRange(0, 14));
        hidden = place(2, QRectF(40, 700, 200, 100));
        line = place<VTLContentLineBox>(0, QRectF(40, 620, 400, 2));
        caption = textBox<VTLContentCaptionTextBox>(1, QRectF(40, 600, 300, 40), mainText({"Caption"}, QStringLiteral("cap")),
                                                    VTLMakeRange(0, 7));
        configuration = initialized();
        configuration->setBoxIsHidden(true, hidden->identifier());
    }
    void TearDown() override
    {
        VTLHTMLExportServices::registerServices(nullptr);
        ArticleFixture<3>::TearDown();
    }

    void picture(const std::shared_ptr<VTLContentImageBox>& box, const QString& name)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = pictures.filePath(name);
        ASSERT_TRUE(image.save(path));
        auto asset = VTLModelObject::create<VTLContentTest::PictureAsset>();
        asset->workingSize = asset->originalSize = image.size();
        asset->working = asset->original = QUrl::fromLocalFile(path);
        library.addAsset(asset);
        box->assignAsset(asset);
    }
    QVariantMap attributes(int configurationNumber = 4) const
    {
        return {{kVTLFlowWebkitContentRenderingManagerAttributeArticle, VTLVariantFromObject(article)},
                {kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration, VTLVariantFromObject(configuration)},
                {QString::fromLatin1(kVTLWebkitContentDeploymentTargetKey), 2},
                {QString::fromLatin1(kVTLWebkitContentDeploymentConfigurationKey), configurationNumber}};
    }
    QByteArray render(VTLFlowWebkitContentRenderingManager& manager, const QVariantMap& with)
    {
        int calls = 0;
        QByteArray data;
        manager.vtlWebkitContentWithAttributes(with, [&](const std::optional<VTLWebkitContent>& content) {
            ++calls;
            if (content)
                data = content->data();
        });
        EXPECT_EQ(calls, 1);
        return data;
    }
    // The ids of the flow root's children.
    static QStringList childIds(QWebPage& page, const QString& root);
    // Flow items in order as the configuration has them (paragraphs by block identifier).
    QStringList expectedOrder(const QString& prefix, int shownParagraphs) const
    {
        QStringList order;
        const auto paragraphs = configuration->paragraphFormatsByTextAssetIdentifier().value(main->identifier());
        int paragraph = 0;
        QStringList after;
        for (const auto& item : configuration->flowItems()) {
            if (!item.isParagraph) {
                if (item.identifier == line->identifier() || item.identifier == caption->identifier())
                    continue;
                (paragraph >= shownParagraphs ? after : order) << prefix + QStringLiteral("flowwrap-") + item.identifier;
                continue;
            }
            for (quint64 i = item.paragraphIndex; i < item.paragraphIndex + item.paragraphCount; ++i, ++paragraph)
                if (paragraph < shownParagraphs)
                    order << prefix + QStringLiteral("flowwrap-") + paragraphs[int(i)]->blockIdentifier();
        }
        return order + after;
    }

    QTemporaryDir pictures;
    VTLTextTest::TextAsset main;
    Box chain[3];
    std::shared_ptr<VTLContentImageBox> images[2];
    std::shared_ptr<VTLContentSlideShowBox> slideshow;
    std::shared_ptr<VTLContentShapeBox> shape;
    Box second;
    std::shared_ptr<VTLContentImageBox> hidden;
    std::shared_ptr<VTLContentLineBox> line;
    std::shared_ptr<VTLContentCaptionTextBox> caption;
    VTLFlowLayoutArticleConfiguration::Ptr configuration;
};

} // namespace VTLFlowTest
