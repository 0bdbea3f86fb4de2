// A page of an image, a shape and a dotted line emitted as release output with an identifier map
// and relative sizes: mapped ids, the reader's classes, data attributes and rules.
#include "VTLContentEditorPageTestSupport.h"
#include "VTLContentImageTestSupport.h"

#include "content/VTLContentImageBox.h"
#include "content/VTLContentLineBox.h"
#include "content/VTLContentShapeBox.h"
#include "model/VTLUUIDMap.h"

#include <gtest/gtest.h>

using namespace VTLContentTest;

TEST_F(EditorPageFixture, ReleasePageOfImageShapeAndLine)
{
    registerImageClasses();
    // The project's page: 1024 x 768, the reference of relative numbers.
    manager->setSubtreeManager(true);
    manager->setManagedSubtreeOwner(project.page);
    auto image = add<VTLContentImageBox>(QRectF(10, 10, 200, 100));
    image->assignAsset(addPicture(*project.library, QSizeF(400, 200), QSizeF(400, 200), QUrl::fromLocalFile("/nowhere/a.jpg")));
    image->setViewport(QRectF(0.25, 0.25, 0.5, 0.5));
    auto shape = add<VTLContentShapeBox>(QRectF(10, 120, 100, 50));
    auto line = add<VTLContentLineBox>(QRectF(10, 200, 200, 4));
    line->setValue(kVTLInspectorLineStyleKey, 1);

    auto mapper = std::make_shared<VTLTinyUUIDMap>();
    const QVariantMap release = attributes(3, {{QLatin1String(kVTLWebkitContentUUIDMapperKey), QVariant::fromValue<VTLUUIDMapRef>(mapper)},
                                               {QLatin1String(kVTLWebkitContentPlayoutUsesRelativeSizes), true},
                                               {QLatin1String(kVTLWebkitContentPageIdentifierKey), QStringLiteral("p1")}});
    const QByteArray html = emitPage(manager, release);
    ASSERT_FALSE(html.isEmpty());
    ASSERT_TRUE(load(view, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(release)));
    const QString text = QString::fromUtf8(html);

    auto mapped = [&](const VTLModelObjectPtr& box) { return mapper->mappedUUIDForUUID(box->identifier()); };
    struct Case
    {
        VTLModelObjectPtr box;
        QString classes;
    } const cases[]{{image, "VTLBox VTLImage velk_imageBox"}, {shape, "VTLBox VTLShape"}, {line, "VTLBox VTLLine"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classes.toStdString());
        EXPECT_FALSE(text.contains(c.box->identifier()));
        const VTLDOMElement element = this->element(mapped(c.box));
        ASSERT_FALSE(element.isNull());
        EXPECT_EQ(element.attribute(QStringLiteral("class")).split(QLatin1Char(' ')).toSet(), c.classes.split(QLatin1Char(' ')).toSet());
        EXPECT_FALSE(element.hasAttribute(QStringLiteral("data-vantolo-type")));
    }

    // The image: data attributes relative to the page, or with "images-use-new-style-viewports"
    // to the frame, and its rule in percent.
    const VTLDOMElement imageElement = element(mapped(image));
    const QString slot = mapper->mappedUUIDForUUID(image->uniqueIdentifierForAssignedAsset(image->imageAsset()));
    EXPECT_EQ(imageElement.attribute(QStringLiteral("data-urls")), QStringLiteral("images/p1/%1.jpg").arg(slot));
    EXPECT_EQ(imageElement.attribute(QStringLiteral("data-inlineOffsets")), QStringLiteral("0.000000000000000,0.000000000000000"));
    EXPECT_EQ(imageElement.attribute(QStringLiteral("data-inlineSizes")), QStringLiteral("0.195312500000000,0.130208333333333"));
    EXPECT_TRUE(text.contains(QStringLiteral("background-image: url('images/p1/%1.jpg')").arg(slot)));
    EXPECT_TRUE(text.contains(QLatin1String("background-size: 100.000000000000000% 100.000000000000000%")));
    EXPECT_TRUE(text.contains(QLatin1String("background-repeat: no-repeat")));
    QVariantMap newStyle = release;
    newStyle.insert(kVTLContentImageBoxShouldUseNewStyleViewportAnnotationsKey, true);
    QMap<QString, QString> written;
    for (const auto& [name, value] : image->extraHtmlAttributesForReleaseWithAttributes(newStyle))
        written.insert(name, value);
    EXPECT_EQ(written.value("data-urls"), QStringLiteral("images/p1/%1.jpg").arg(slot));
    EXPECT_EQ(written.value("data-inlineSizes"), QStringLiteral("1.000000000000000,1.000000000000000"));

    // The shape: an SVG 100% wide with a view box of its drawing size.
    const VTLDOMElement svg(element(mapped(shape)).firstChild());
    EXPECT_EQ(svg.tagName().toLower(), QStringLiteral("svg"));
    EXPECT_EQ(svg.attribute(QStringLiteral("width")), QStringLiteral("100%"));
    EXPECT_EQ(svg.attribute(QStringLiteral("viewBox")), QStringLiteral("0 0 100 50"));

    // The line: its tile and the tile's size relative to the frame (10 x 4 of 200 x 4).
    EXPECT_TRUE(text.contains(QLatin1String("background-size: 5.000000000000000% 100.000000000000000%")));
    EXPECT_TRUE(text.contains(QLatin1String("repeat-x")));
}
