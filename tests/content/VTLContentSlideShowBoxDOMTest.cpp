// The slideshow in an offscreen editor page with three fixture images: the current image as the
// background, the indicator's dots under the box and their live updates through the editing web
// view's relay, changes held back while assets are imported, and the dots after a reload.
#include "VTLContentDOMTestSupport.h"
#include "VTLContentSlideShowTestSupport.h"

#include "content/VTLContentElementsManager.h"
#include "content/VTLContentIndicatorBox.h"
#include "foundation/VTLNotifications.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLWebNetworkAccessManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

// Counts the notifications of one name that a given sender posts. The callback captures this
// object's address, so an instance must stay where it was built while the observer is registered;
// copying or moving it would leave the callback counting in the old one.
struct SlideShowPosted
{
    // Declared before the token because members are initialised in declaration order: the counter
    // is already zero when the observer is added.
    int count = 0;
    VTLObserverToken token;
    SlideShowPosted(const QString& name, const void* sender)
        : token(VTLNotificationCenter::defaultCenter().addObserver(name, sender, [this](const VTLNotification&) { ++count; }))
    {
    }
};

struct SlideShowDOMFixture : ::testing::Test
{
    SlideShowCaptionMaker maker;
    ExportServices exportServices;
    Services services;
    Project project;
    QTemporaryDir temporary{QDir::tempPath() + QStringLiteral("/vtl-slideshow-XXXXXX")};
    std::shared_ptr<VTLContentElementsManager> manager;
    VTLContentSlideShowBox::Ptr box;
    QList<std::shared_ptr<PictureAsset>> images;
    // The same 400 by 300 pixels that render() gives the content root, so page coordinates can be
    // used directly as pixels of the view's image.
    VTLEditingWebView view{QRect(0, 0, 400, 300)};

    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, which
    // therefore has to cope with a set-up that stopped halfway.
    void SetUp() override
    {
        registerSlideShowClasses();
        VTLHTMLExportServices::registerServices(&exportServices);
        services.add(project);
        ASSERT_TRUE(temporary.isValid());
        VTLWebNetworkAccessManager::registerDocumentRoots(QStringLiteral("slideshow-test"), {temporary.path()});
        manager = VTLModelObject::create<VTLContentElementsManager>();
        manager->setDocument(project.document);
        box = VTLModelObject::create<VTLContentSlideShowBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(40, 20, 300, 200));
        manager->appendChild(box);
        // Each file is one flat colour, and its name is what the tests look for in the background.
        // The order fixes the indexes in images: 0 red, 1 green, 2 blue. The tests expect the
        // image assigned last, blue, to be the current one after set-up.
        for (const QString& name : {QStringLiteral("red.png"), QStringLiteral("green.png"), QStringLiteral("blue.png")}) {
            QImage image(30, 20, QImage::Format_RGB32);
            image.fill(name == QLatin1String("red.png") ? Qt::red : name == QLatin1String("green.png") ? Qt::green : Qt::blue);
            ASSERT_TRUE(image.save(temporary.filePath(name)));
            auto asset = addPicture(*project.library, QSizeF(30, 20), QSizeF(30, 20), QUrl::fromLocalFile(temporary.filePath(name)));
            box->assignAsset(asset);
            images.append(asset);
        }
    }
    // The export services are a member of this fixture, which is destroyed right after TearDown,
    // so the registered pointer is cleared before it would dangle. The document roots are removed
    // under the name SetUp used.
    void TearDown() override
    {
        VTLWebNetworkAccessManager::unregisterDocumentRoots(QStringLiteral("slideshow-test"));
        VTLHTMLExportServices::registerServices(nullptr);
    }

    // Emits the manager's tree as HTML, loads it and only then touches the page, since the content
    // root can't be found before loading. Returns false on empty HTML or a failed load; callers
    // wrap it in ASSERT_TRUE because every later lookup depends on the page.
    bool render()
    {
        const QVariantMap a = attributes(1, {{QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}});
        const QByteArray html = emitPage(manager, a);
        if (html.isEmpty() || !load(view, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(a)))
            return false;
        VTLCSSSetStylePropertiesForElement(element(QStringLiteral("vantolo-content-root")),
                                           {{QStringLiteral("width"), QStringLiteral("400px")}, {QStringLiteral("height"), QStringLiteral("300px")}});
        view.associateWithProject(project.document);
        return true;
    }
    // Looks the element up anew on each call, so a polling condition also sees one that was
    // removed or rebuilt in the meantime.
    VTLDOMElement element(const QString& identifier) const { return VTLDOMElementForIdentifier(view.domDocument(), identifier); }
    std::shared_ptr<VTLContentIndicatorBox> indicator() const { return box->indicatorBox(); }
    QString background() const { return element(box->containerIdentifier()).styleProperty(QStringLiteral("background-image")); }
    // One entry per div inside the indicator's container, holding the whole class attribute. The
    // comparisons are exact, so the order of the class names and of the dots both count.
    QStringList dotClasses() const
    {
        QStringList classes;
        for (const VTLDOMElement& dot : VTLDOMNodesMatchingSelector(element(indicator()->containerIdentifier()), QStringLiteral("div")))
            classes.append(dot.attribute(QStringLiteral("class")));
        return classes;
    }
    // Counts matches of the identifier instead of fetching one element, so that a strip inserted
    // twice shows up as 2.
    int indicatorElements() const
    {
        return VTLDOMNodesMatchingSelector(view.domDocument().documentElement(), QLatin1Char('#') + indicator()->identifier()).size();
    }
    // Lets the relay deliver what is pending (it runs a main-loop turn after a change).
    static void settle()
    {
        // Several passes, because handling one event may queue another for the next turn.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Takes an index into images, which must be 0 to 2, and stores the identifier of that asset on
    // the box.
    void setCurrent(int index)
    {
        box->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, images[index]->identifier());
    }
};

// The last dot keeps its indicatorlast class whether or not it is selected, so both classes meet
// on it when the last image is current.
const QStringList kLastCurrent{"indicator", "indicator", "indicator selected indicatorlast"};
const QStringList kFirstCurrent{"indicator selected", "indicator", "indicator indicatorlast"};

} // namespace

TEST_F(SlideShowDOMFixture, TheCurrentImageAndItsDotsFollowTheModel)
{
    ASSERT_TRUE(render());
    const VTLDOMElement boxElement = element(box->identifier());
    EXPECT_EQ(boxElement.attribute(QLatin1String(kVTLEditingVantoloTypeAttributeName)), QStringLiteral("slideshow"));
    EXPECT_FALSE(boxElement.hasAttribute(kVTLContentImageDefaultAssetAttribute));
    EXPECT_TRUE(element(box->containerIdentifier()).computedStyleProperty(QStringLiteral("background-image")).contains(QStringLiteral("blue.png")));
    EXPECT_EQ(element(indicator()->identifier()).attribute(QLatin1String(kVTLEditingVantoloTypeAttributeName)), QStringLiteral("indicator"));
    EXPECT_EQ(dotClasses(), kLastCurrent);

    const QRectF strip = element(indicator()->identifier()).boundingClientRect();
    EXPECT_EQ(strip.width(), 19);
    // Within the strip: the current (last) dot dark, the others grey, in this order.
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        // Each poll takes a new picture and scans it column by column from the left, so both
        // results are leftmost columns. Brightness from 60 to 110, and from 200 up, belongs to
        // neither band, which keeps blurred edges and a white background out.
        const QImage shot = view.imageOfSize(view.size());
        int firstDark = -1, firstGrey = -1;
        for (int x = int(strip.left()); x < int(strip.right()); ++x)
            for (int y = int(strip.top()); y < int(strip.bottom()); ++y) {
                const int grey = qGray(shot.pixel(x, y));
                if (grey < 60 && firstDark < 0)
                    firstDark = x;
                if (grey > 110 && grey < 200 && firstGrey < 0)
                    firstGrey = x;
            }
        // A dark column that was not found stays at -1 and fails the comparison by itself. With
        // grey first seen at column 180, dark has to start at 191 or later.
        return firstGrey >= 0 && firstDark > firstGrey + 10;
    })) << "the dots are not visible";

    // Registered before the change so that no post is missed. The sender is passed as an untyped
    // address, and a base class can lie at another address than the whole object, hence the
    // explicit cast.
    SlideShowPosted significant(VTLPageElementsDidChangeNotification, static_cast<const VTLModelObject*>(box.get()));
    setCurrent(0);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return background().contains(QStringLiteral("red.png")); })) << qPrintable(background());
    EXPECT_TRUE(background().contains(QLatin1Char('?')));  // a fresh query: no cached file
    EXPECT_EQ(dotClasses(), kFirstCurrent);
    EXPECT_GE(significant.count, 1);

    // An image whose files are still missing changes neither the background nor the dots.
    images[1]->available = false;
    setCurrent(1);
    // No change is expected, so there is no condition to wait for. Running the pending events
    // first gives a wrong update the chance to appear before the checks.
    settle();
    EXPECT_TRUE(background().contains(QStringLiteral("red.png")));
    EXPECT_EQ(dotClasses(), kFirstCurrent);
}

TEST_F(SlideShowDOMFixture, SwitchingTheDotsOffAndOnAgain)
{
    ASSERT_TRUE(render());
    // The model answers at once, while the page follows later and has to be polled.
    box->setValue(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey, false);
    EXPECT_FALSE(indicator()->visible());
    ASSERT_TRUE(VTLTest::waitUntil([&] { return indicatorElements() == 0; }));
    box->setValue(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey, true);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return indicatorElements() == 1; }));
    // The wait ends at the first moment one strip exists; the extra turns would let a second, late
    // insertion show.
    settle();
    EXPECT_EQ(indicatorElements(), 1);
    EXPECT_EQ(dotClasses(), kLastCurrent);

    // Shown again while its element is missing, the indicator builds it under the content root.
    VTLDOMRemoveNode(element(indicator()->identifier()));
    // The box's value is still true at this point, so the indicator is handed the change directly.
    // The element is then looked up without waiting.
    indicator()->updateEditingWebView(&view, kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey, {{QStringLiteral("newValue"), true}});
    const VTLDOMElement made = element(indicator()->identifier());
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(VTLDOMParentElement(made).attribute(QStringLiteral("id")), QStringLiteral("vantolo-content-root"));
    EXPECT_EQ(dotClasses(), kLastCurrent);
    // The frame ends at 20 + 200 = 220, and the strip starts 4 pixels below it.
    EXPECT_EQ(made.styleProperty(QStringLiteral("top")), QStringLiteral("224px"));
}

TEST_F(SlideShowDOMFixture, TheDotsFollowTheFrameThroughTheImageElement)
{
    ASSERT_TRUE(render());
    // A border on the image element: the strip is centred under what is left inside it.
    VTLCSSSetStylePropertiesForElement(element(box->containerIdentifier()), {{QStringLiteral("border"), QStringLiteral("10px solid black")}});
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(60, 30, 200, 100));
    // The expected place comes from the indicator's own calculation, fed with the rectangle
    // measured inside the border. It is rounded outwards to whole pixels, since the style is
    // compared as a whole number followed by px.
    const QRectF inner = VTLCSSNSRectToDOMFrameRect(view.domDocument(), element(box->containerIdentifier()), QRectF(60, 30, 200, 100));
    const QRectF expected = indicator()->relativePositionForPassiveBoxFromMainBoxRect(inner).toAlignedRect();
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        return element(indicator()->identifier()).styleProperty(QStringLiteral("top")) == QStringLiteral("%1px").arg(expected.y());
    })) << qPrintable(element(indicator()->identifier()).styleProperty(QStringLiteral("top")));
    EXPECT_EQ(element(indicator()->identifier()).styleProperty(QStringLiteral("left")), QStringLiteral("%1px").arg(expected.x()));
}

TEST_F(SlideShowDOMFixture, AChangeDuringAnImportReachesThePageWhenTheImportEnds)
{
    ASSERT_TRUE(render());
    const VTLDOMElement image = element(box->containerIdentifier());
    const QString before = image.styleProperty(QStringLiteral("background-size"));
    // The frame change is made while the flag is set. Clearing the flag later is the only further
    // step, so the update that then arrives must be the one held back.
    project.library->importing = 1;
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(40, 20, 150, 100));
    settle();
    EXPECT_EQ(image.styleProperty(QStringLiteral("background-size")), before);
    project.library->importing = 0;
    EXPECT_TRUE(VTLTest::waitUntil([&] { return image.styleProperty(QStringLiteral("background-size")) != before; }));
    // The picture's 30 by 20 has the same 3:2 shape as the new frame, so it fills 150 by 100
    // exactly.
    EXPECT_EQ(image.styleProperty(QStringLiteral("background-size")), QStringLiteral("150px 100px"));
}

TEST_F(SlideShowDOMFixture, AReloadedPageShowsTheSameDots)
{
    setCurrent(1);
    const QJsonObject stored = manager->propertiesJSONDictionary();
    const auto read = VTLStorageObjectFromDictionary<VTLContentElementsManager>(stored);
    ASSERT_TRUE(read);
    read->setDocument(project.document);
    // An empty child list or a child of another class both give a null box, which the next check
    // catches before the indicator is asked for.
    box = std::dynamic_pointer_cast<VTLContentSlideShowBox>(read->children().value(0));
    ASSERT_TRUE(box && indicator());
    // render() emits the manager while the lookups use the box's identifiers, so both must come
    // from the tree that was read back.
    manager = read;
    ASSERT_TRUE(render());
    EXPECT_EQ(dotClasses(), (QStringList{"indicator", "indicator selected", "indicator indicatorlast"}));
}
