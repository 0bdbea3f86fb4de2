// The image box in an offscreen editor page: the part of the image the viewport shows, live
// updates through the editing web view's relay, the placeholder of the default asset, and a
// project folder whose name CSS and URLs would misread.
#include "VTLContentDOMTestSupport.h"
#include "VTLContentImageTestSupport.h"

#include "content/VTLContentElementsManager.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLWebNetworkAccessManager.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

// A colour within a JPEG's tolerance.
bool near(QRgb pixel, QColor expected)
{
    return std::abs(qRed(pixel) - expected.red()) < 40 && std::abs(qGreen(pixel) - expected.green()) < 40
        && std::abs(qBlue(pixel) - expected.blue()) < 40;
}

struct ImageDOMFixture : ::testing::Test
{
    ExportServices exportServices;
    Services services;
    Project project;
    QTemporaryDir temporary{QDir::tempPath() + QStringLiteral("/vtl-image-XXXXXX")};
    QString folder;
    std::shared_ptr<VTLContentElementsManager> manager;
    VTLContentImageBox::Ptr box;
    VTLEditingWebView view{QRect(0, 0, 400, 300)};

    void SetUp() override
    {
        registerImageClasses();
        VTLHTMLExportServices::registerServices(&exportServices);
        services.add(project);
        ASSERT_TRUE(temporary.isValid());
        // A project folder whose name holds a quote, a fragment mark, parentheses and a percent sign.
        folder = temporary.filePath(QStringLiteral("Editor's Issue #3 (100%)"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(VTLTest::fixturePath(QStringLiteral("content/quadrants.jpg")), folder + QStringLiteral("/quadrants.jpg")));
        QImage magenta(40, 30, QImage::Format_RGB32);
        magenta.fill(QColor(255, 0, 255));
        ASSERT_TRUE(magenta.save(folder + QStringLiteral("/magenta.jpg"), "JPEG"));
        // Pages read only the folders their project registers; this folder plays the project's.
        VTLWebNetworkAccessManager::registerDocumentRoots(project.document->identifier(), {folder});

        manager = VTLModelObject::create<VTLContentElementsManager>();
        manager->setDocument(project.document);
        box = VTLModelObject::create<VTLContentImageBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 200));
        manager->appendChild(box);
    }
    void TearDown() override
    {
        VTLWebNetworkAccessManager::unregisterDocumentRoots(project.document->identifier());
        VTLHTMLExportServices::registerServices(nullptr);
    }

    std::shared_ptr<PictureAsset> picture(const QString& name, const QSizeF& size, bool isDefault = false)
    {
        return addPicture(*project.library, size, size * 10, QUrl::fromLocalFile(folder + QLatin1Char('/') + name), isDefault);
    }

    // The page as the editor renders it, with the application's editor style sheet.
    bool render()
    {
        const QVariantMap a = attributes(1, {{QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}});
        const QByteArray html = emitPage(manager, a);
        if (html.isEmpty())
            return false;
        if (!load(view, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(a)))
            return false;
        // The page gives its content root its size; here the view's.
        VTLCSSSetStylePropertiesForElement(element(QStringLiteral("vantolo-content-root")),
                                           {{QStringLiteral("width"), QStringLiteral("400px")}, {QStringLiteral("height"), QStringLiteral("300px")}});
        view.associateWithProject(project.document);
        return true;
    }
    VTLDOMElement element(const QString& identifier) const { return VTLDOMElementForIdentifier(view.domDocument(), identifier); }
    VTLDOMElement container() const { return element(box->containerIdentifier()); }
    // The snapshot's pixel at a point of the box.
    QRgb pixelAt(const QPointF& inBox) const
    {
        const QPointF origin = element(box->identifier()).boundingClientRect().topLeft();
        return view.imageOfSize(view.size()).pixel((origin + inBox).toPoint());
    }
    bool shows(const QPointF& inBox, const QColor& color) const
    {
        return VTLTest::waitUntil([&] { return near(pixelAt(inBox), color); });
    }
    QString queryOfImage() const
    {
        const QString image = container().styleProperty(QStringLiteral("background-image"));
        return image.mid(image.indexOf(QLatin1Char('?')));
    }
};

} // namespace

TEST_F(ImageDOMFixture, ShowsTheViewportAndFollowsChanges)
{
    // The default asset: the editor sheet's placeholder and no background image.
    box->assignAsset(picture(QStringLiteral("quadrants.jpg"), QSizeF(400, 300), true));
    ASSERT_TRUE(render());
    VTLDOMElement boxElement = element(box->identifier());
    ASSERT_FALSE(boxElement.isNull());
    EXPECT_EQ(boxElement.attribute(QLatin1String(kVTLEditingVantoloTypeAttributeName)), QStringLiteral("image"));
    EXPECT_EQ(boxElement.attribute(kVTLContentImageDefaultAssetAttribute), QStringLiteral("true"));
    const VTLDOMElement image = container();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.computedStyleProperty(QStringLiteral("background-image")).contains(QStringLiteral("gradient")));
    EXPECT_TRUE(shows(QPointF(100, 100), QColor(230, 230, 230)));
    EXPECT_EQ(image.computedStyleProperty(QStringLiteral("width")), QStringLiteral("200px"));

    // A real image: the placeholder goes, the file loads, and the snapshot shows the part the
    // viewport (0.125, 0, 0.75, 1) says: red at the upper left, yellow at the lower right.
    box->assignAsset(picture(QStringLiteral("quadrants.jpg"), QSizeF(400, 300)));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !element(box->identifier()).hasAttribute(kVTLContentImageDefaultAssetAttribute); }));
    EXPECT_TRUE(shows(QPointF(45, 45), QColor(255, 0, 0)));
    EXPECT_TRUE(near(pixelAt(QPointF(155, 155)), QColor(255, 255, 0)));
    EXPECT_TRUE(near(pixelAt(QPointF(55, 155)), QColor(0, 0, 255)));
    const QString firstQuery = queryOfImage();
    EXPECT_TRUE(firstQuery.startsWith(QLatin1Char('?'))) << qPrintable(container().styleProperty(QStringLiteral("background-image")));

    // A viewport change moves and scales the background in place: the same element, no new page.
    view.domDocument().documentElement().setAttribute(QStringLiteral("data-test-marker"), QStringLiteral("1"));
    box->setViewport(QRectF(0.5, 0.5, 0.5, 0.5));
    EXPECT_TRUE(shows(QPointF(45, 45), QColor(255, 255, 0)));
    EXPECT_EQ(container(), image);
    EXPECT_EQ(image.styleProperty(QStringLiteral("background-size")), QStringLiteral("400px 400px"));
    EXPECT_EQ(image.styleProperty(QStringLiteral("background-position")), QStringLiteral("-200px -200px"));
    EXPECT_EQ(view.domDocument().documentElement().attribute(QStringLiteral("data-test-marker")), QStringLiteral("1"));

    // A resize scales the background with the frame.
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 100, 50));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return image.styleProperty(QStringLiteral("background-size")) == QStringLiteral("200px 100px"); }));
    EXPECT_EQ(image.styleProperty(QStringLiteral("background-position")), QStringLiteral("-100px -50px"));

    // Another image: its file, with a new random query each time.
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 200));
    box->assignAsset(picture(QStringLiteral("magenta.jpg"), QSizeF(40, 30)));
    EXPECT_TRUE(shows(QPointF(100, 100), QColor(255, 0, 255)));
    const QString secondQuery = queryOfImage();
    EXPECT_NE(secondQuery, firstQuery);
    box->assignAsset(picture(QStringLiteral("quadrants.jpg"), QSizeF(400, 300)));
    EXPECT_TRUE(shows(QPointF(45, 45), QColor(255, 0, 0)));
    EXPECT_NE(queryOfImage(), secondQuery);
    EXPECT_EQ(container(), image);

    // Back to the default asset: the placeholder again.
    box->assignAsset(picture(QStringLiteral("quadrants.jpg"), QSizeF(400, 300), true));
    EXPECT_TRUE(shows(QPointF(100, 100), QColor(230, 230, 230)));
    EXPECT_EQ(element(box->identifier()).attribute(kVTLContentImageDefaultAssetAttribute), QStringLiteral("true"));
}

TEST_F(ImageDOMFixture, RulesByConfiguration)
{
    box->assignAsset(picture(QStringLiteral("quadrants.jpg"), QSizeF(400, 300)));
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(0, 0, 167, 100));
    box->setViewport(QRectF(0.1234, 0.002, 0.833, 1));
    ASSERT_TRUE(load(view, editorSkeleton().toUtf8(), QUrl::fromLocalFile(folder + QLatin1Char('/'))));
    const VTLDOMDocument document = view.domDocument();
    auto ruleText = [&](const QVariantMap& a) {
        const QList<VTLCSSRuleRef> rules = box->contentCssRulesForDocument(document, a);
        return rules.size() == 1 ? rules.first()->selector + QLatin1Char('{') + rules.first()->style + QLatin1Char('}') : QString();
    };
    // Size 167 / 0.833 = 200.48 rounds up, origin -200.48 * 0.1234 = -24.74 rounds down.
    const QString url = QString::fromLatin1(QUrl::fromLocalFile(folder + QStringLiteral("/quadrants.jpg")).toEncoded());
    EXPECT_TRUE(url.contains(QStringLiteral("Editor's%20Issue%20%233%20(100%25)")));
    const QString background = QStringLiteral("background-image: url(\"%1\");background-position: -25px -1px;"
                                              "background-size: 201px 100px;background-repeat: no-repeat;").arg(url);
    const QString image = box->identifier() + QStringLiteral("-image");
    EXPECT_EQ(ruleText(attributes(1)), QStringLiteral("div#%1{%2%3}").arg(image, VTLCSSStyleTextToFillParentElement(), background));
    EXPECT_EQ(ruleText(attributes(1, {{QLatin1String(kVTLWebkitContentCurrentRecipeKey), 2}})),
              QStringLiteral("div#%1{%2}").arg(box->identifier(), background));
    // Release: the exported image's rule on the box (the export's tests hold its numbers).
    EXPECT_TRUE(ruleText(attributes(3)).startsWith(QStringLiteral("div#%1{background-image: url('images/").arg(box->identifier())));

    // Release output: the class on the box element and no inner node.
    const VTLDOMElement boxElement = VTLDOMCreateElementInDocument(document, QStringLiteral("div"));
    EXPECT_TRUE(box->contentNodesForDocument(document, boxElement, attributes(3)).isEmpty());
    EXPECT_EQ(boxElement.attribute(QStringLiteral("class")), kVTLContentImageExportedCSSClassName);
}

TEST_F(ImageDOMFixture, AChangeForABoxNotOnThePageRunsOnlyTheBoxUpdate)
{
    ASSERT_TRUE(load(view, editorSkeleton().toUtf8(), QUrl::fromLocalFile(folder + QLatin1Char('/'))));
    box->assignAsset(picture(QStringLiteral("quadrants.jpg"), QSizeF(400, 300)));
    box->updateEditingWebView(&view, kVTLContentElementAssignedAssetIdentifiersKey, {});
    box->updateEditingWebView(&view, kVTLInspectorMetricsFrameKey, {});
    EXPECT_TRUE(view.domDocument().querySelectorAll(QStringLiteral("[data-vantolo-type]")).isEmpty());
}
