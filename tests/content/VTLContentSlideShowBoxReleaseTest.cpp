// The slideshow's release markup as the reader runtime reads it: classes and the per-image data
// attribute lists as exact strings, for full screen on and off, a thumbnail recipe, a pixel window
// starting left of the page, and an image assigned twice; and its release and editor rules.
#include "VTLContentDOMTestSupport.h"
#include "VTLContentSlideShowTestSupport.h"

#include "content/VTLContentIndicatorBox.h"
#include "web/VTLCSSElementFrames.h"

#include "foundation/VTLResources.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

// Holds one slideshow box on a project page, with helpers that fill it and build the strings its
// release output should contain. The tests never load a page; they compare what the box and its
// indicator return.
struct SlideShowReleaseFixture : ::testing::Test
{
    SlideShowCaptionMaker maker;
    ExportServices exportServices;
    Services services;
    Project project;
    VTLContentSlideShowBox::Ptr box;
    QList<std::shared_ptr<PictureAsset>> images;

    void SetUp() override
    {
        registerSlideShowClasses();
        VTLHTMLExportServices::registerServices(&exportServices);
        services.add(project);
        fresh();
    }
    // The table test runs all its cases in one fixture, so each case needs a new box. The image
    // list is emptied with it, to keep images[i] pointing at pictures of the current box.
    void fresh()
    {
        box = project.place<VTLContentSlideShowBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 50, 300, 200));
        images.clear();
    }
    void TearDown() override { VTLHTMLExportServices::registerServices(nullptr); }

    // Three images of the frame's proportions, each showing all of itself.
    void threeImages()
    {
        // 300 by 200 and 3000 by 2000 have the frame's 3:2 shape, so a whole viewport gives the
        // inline offset 0,0 and the inline size 300,200.
        for (int i = 0; i < 3; ++i) {
            auto image = addPicture(*project.library, QSizeF(300, 200), QSizeF(3000, 2000));
            box->assignAsset(image);
            images.append(image);
        }
        // Has to follow the assignments, because the table is built from the identifiers the box
        // holds at that moment.
        everyImage(QRectF(0, 0, 1, 1));
    }
    // Every image's record: whole inline viewport, the given full-screen viewport.
    void everyImage(const QRectF& fullscreen)
    {
        // Viewports are fractions of the whole, so 0,0,1,1 shows everything. The new table
        // replaces the old one completely, and an image assigned twice shares one record because
        // the key is its identifier.
        VTLContentSlideShowBox::ViewportTable table;
        for (const QString& identifier : box->assignedAssetIdentifiers()) {
            VTLContentImageViewport record;
            record.setInlineViewPort(QRectF(0, 0, 1, 1));
            record.setFullscreenViewPort(fullscreen);
            record.setScale(1);
            table.insert(identifier, record);
        }
        box->setSlideShowImageViewports(table);
    }
    // Call it after the images are assigned: it rewrites the viewport table for those the box
    // holds, dropping any record changed before.
    void fullscreenOn(const QRectF& viewport = QRectF(0, 0, 1, 1))
    {
        box->setValue(kVTLInspectorPropertiesPinchZoomableKey, true);
        box->setValue(kVTLInspectorPropertiesFullscreenImageKey, true);
        everyImage(viewport);
    }
    // The slot is the first index of the asset, not the position asked for. With the identifiers
    // a, b, a, position 2 therefore gives slot 0 and the same file as position 0.
    QString url(int position, const QString& prefix = {}) const
    {
        const QString asset = box->assignedAssetIdentifiers().at(position);
        const int slot = box->assignedAssetIdentifiers().indexOf(asset);
        return QStringLiteral("images/page-1/%1%2-%3-%4.jpg").arg(prefix, box->identifier(), asset).arg(slot);
    }
    // The page identifier given here is the folder name that url() expects. A thumbnail differs
    // from normal release output only by the added recipe entry.
    static QVariantMap release(bool thumbnail = false)
    {
        QVariantMap more{{QLatin1String(kVTLWebkitContentPageIdentifierKey), QStringLiteral("page-1")},
                         {QLatin1String(kVTLHTMLExporterTemplatePageTypeKey), 1}};
        if (thumbnail)
            more.insert(QLatin1String(kVTLWebkitContentCurrentRecipeKey), 2);
        return attributes(3, more);
    }
    // Turns the list of name and value pairs into a map, so comparisons don't depend on the order
    // in which the attributes are written.
    QMap<QString, QString> releaseAttributes(bool thumbnail = false) const
    {
        QMap<QString, QString> map;
        for (const auto& [name, value] : box->extraHtmlAttributesForReleaseWithAttributes(release(thumbnail)))
            map.insert(name, value);
        return map;
    }
};

// Builds a list with one separator between entries and none at the end: times("0,0", 3) gives
// 0,0:0,0:0,0.
QString times(const QString& entry, int count)
{
    QStringList entries;
    for (int i = 0; i < count; ++i)
        entries.append(entry);
    return entries.join(QLatin1Char(':'));
}

} // namespace

TEST_F(SlideShowReleaseFixture, ReleaseMarkupAsTheReaderReadsIt)
{
    // Inline offsets and sizes are expected with fifteen decimals, the full-screen ones as whole
    // numbers. Everything is compared as text, so a change of precision fails the test.
    const QString offset15 = QStringLiteral("0.000000000000000,0.000000000000000");
    const QString size15 = QStringLiteral("300.000000000000000,200.000000000000000");
    struct Case
    {
        const char* name;
        std::function<void(SlideShowReleaseFixture&)> setUp;
        bool thumbnail;
        // The whole attribute map, built once the set-up has run.
        std::function<QMap<QString, QString>(const SlideShowReleaseFixture&)> expected;
        // An empty list means the classes are not checked for this case, not that none are
        // expected.
        QStringList classes;
        bool whole = false;  // expected is every attribute written
    };
    const QList<Case> cases{
        {"three images, full screen on",
         [](SlideShowReleaseFixture& f) {
             f.threeImages();
             f.fullscreenOn();
         },
         false,
         [&](const SlideShowReleaseFixture& f) {
             // A whole viewport covers the full 1024 by 768 page, hence that size and a zero
             // offset for each image. The three entries of every list stand in the order of
             // assignment.
             return QMap<QString, QString>{
                 {"data-fullscreenBackgroundColor", "rgba(255,255,255,1.00)"},
                 {"data-urls", f.url(0) + ":" + f.url(1) + ":" + f.url(2)},
                 {"data-inlineOffsets", times(offset15, 3)},
                 {"data-inlineSizes", times(size15, 3)},
                 {"data-fullscreenViewports", times("0,0,1,1", 3)},
                 {"data-fullscreenUrls", f.url(0, "fscreen_") + ":" + f.url(1, "fscreen_") + ":" + f.url(2, "fscreen_")},
                 {"data-fullscreenOffsets", times("0,0", 3)},
                 {"data-fullscreenSizes", times("1024,768", 3)}};
         },
         {"velk_imageBox", "indigen", "pinchable"}, true},
        {"the same in a thumbnail recipe: the first image's entries only",
         [](SlideShowReleaseFixture& f) {
             f.threeImages();
             f.fullscreenOn();
         },
         true,
         [&](const SlideShowReleaseFixture& f) {
             // The entry is that of the first assigned image, although the image assigned last is
             // the one the release rule in the other test shows.
             return QMap<QString, QString>{{"data-fullscreenBackgroundColor", "rgba(255,255,255,1.00)"},
                                           {"data-urls", f.url(0)},
                                           {"data-inlineOffsets", offset15},
                                           {"data-inlineSizes", size15},
                                           {"data-fullscreenViewports", "0,0,1,1"},
                                           {"data-fullscreenUrls", f.url(0, "fscreen_")},
                                           {"data-fullscreenOffsets", "0,0"},
                                           {"data-fullscreenSizes", "1024,768"}};
         },
         {"velk_imageBox", "indigen", "pinchable"}, true},
        {"full screen off, autorun every 5 seconds",
         [](SlideShowReleaseFixture& f) {
             f.threeImages();
             f.box->setValue(kVTLInspectorContentSlideShowBoxAutorunEnabledKey, true);
             f.box->setValue(kVTLInspectorContentSlideShowBoxAutorunIntervalKey, 5);
             f.box->setValue(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey, false);
         },
         false,
         [&](const SlideShowReleaseFixture& f) {
             // No full-screen attribute may appear, as the whole map is compared. The interval 5
             // is written with one decimal. The dots are off here, and the expected classes lack
             // indigen.
             return QMap<QString, QString>{{"data-autorunninginterval", "5.0"},
                                           {"data-urls", f.url(0) + ":" + f.url(1) + ":" + f.url(2)},
                                           {"data-inlineOffsets", times(offset15, 3)},
                                           {"data-inlineSizes", times(size15, 3)}};
         },
         {"velk_imageBox", "autorunning"}, true},
        {"a pixel window left of the page: offsets positive, halves rounded away from zero",
         [](SlideShowReleaseFixture& f) {
             f.threeImages();
             f.fullscreenOn(QRectF(-12.0 / 1024, 8.0 / 768, 1, 1));
             f.everyImage(QRectF(-12.0 / 1024, 8.0 / 768, 1, 1));
             // The second image's window starts 2.5 pixels left: "%.f" alone would write 2.
             auto table = f.box->slideShowImageViewports();
             table[f.images[1]->identifier()].setFullscreenViewPort(QRectF(-2.5 / 1024, 0, 1, 1));
             f.box->setSlideShowImageViewports(table);
         },
         false,
         [&](const SlideShowReleaseFixture&) {
             // The first window starts 12 pixels left of the page and 8 below its top. The offset
             // is then 12,0 and the visible size 1024 - 12 = 1012 by 768 - 8 = 760. For the
             // second, 2.5 rounds to 3 and 1024 - 2.5 = 1021.5 to 1022, with the full height of
             // 768.
             return QMap<QString, QString>{{"data-fullscreenOffsets", "12,0:3,0:12,0"}, {"data-fullscreenSizes", "1012,760:1022,768:1012,760"}};
         },
         {}},
        {"an image assigned twice: an entry per position, one separator between entries",
         [](SlideShowReleaseFixture& f) {
             f.threeImages();
             // As a stored list may hold it.
             f.box->setValue(kVTLContentElementAssignedAssetIdentifiersKey,
                             f.box->assignedAssetIdentifiers() + QStringList{f.images[0]->identifier()});
         },
         false,
         [&](const SlideShowReleaseFixture& f) {
             // The fourth entry repeats the first image's file, as the slot in the name is that of
             // its first position; the size list still grows to four.
             return QMap<QString, QString>{{"data-urls", f.url(0) + ":" + f.url(1) + ":" + f.url(2) + ":" + f.url(0)},
                                           {"data-inlineSizes", times(size15, 4)}};
         },
         {}},
        {"an image assigned twice in a thumbnail recipe: one entry",
         [](SlideShowReleaseFixture& f) {
             f.threeImages();
             // As a stored list may hold it.
             f.box->setValue(kVTLContentElementAssignedAssetIdentifiersKey,
                             f.box->assignedAssetIdentifiers() + QStringList{f.images[0]->identifier()});
         },
         true, [&](const SlideShowReleaseFixture& f) { return QMap<QString, QString>{{"data-urls", f.url(0)}, {"data-inlineSizes", size15}}; },
         {}},
        {"an identifier the library does not hold is left out",
         [](SlideShowReleaseFixture& f) {
             f.threeImages();
             f.box->setValue(kVTLContentElementAssignedAssetIdentifiersKey,
                             QStringList{QStringLiteral("id-gone")} + f.box->assignedAssetIdentifiers());
         },
         false,
         [&](const SlideShowReleaseFixture& f) {
             // Slots count the images the box holds.
             const QString path = QStringLiteral("images/page-1/%1-%2-%3.jpg");
             // These paths are built by hand because url() would count the unknown identifier too
             // and give the first image slot 1, where slot 0 is expected.
             return QMap<QString, QString>{{"data-urls", path.arg(f.box->identifier(), f.images[0]->identifier()).arg(0) + ":"
                                                             + path.arg(f.box->identifier(), f.images[1]->identifier()).arg(1) + ":"
                                                             + path.arg(f.box->identifier(), f.images[2]->identifier()).arg(2)},
                                           {"data-inlineSizes", times(size15, 3)}};
         },
         {}},
        {"only the default image, no dots", [](SlideShowReleaseFixture& f) {
             // No image is assigned in this case. Pinch zoom is on, yet neither an attribute nor
             // the pinchable class may appear; the empty map checks this only because the whole
             // map is compared.
             f.box->setValue(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey, false);
             f.box->setValue(kVTLInspectorPropertiesPinchZoomableKey, true);
         },
         false, [](const SlideShowReleaseFixture&) { return QMap<QString, QString>{}; }, {"velk_imageBox", "VTLEmpty"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: a new box, then the case's set-up, and only then the expected map,
        // whose URLs contain identifiers that didn't exist before.
        fresh();
        c.setUp(*this);
        const QMap<QString, QString> expected = c.expected(*this);
        const QMap<QString, QString> actual = releaseAttributes(c.thumbnail);
        if (c.whole)
            EXPECT_EQ(actual, expected);
        // Checks each key on its own as well, so that a failure names the attribute. A missing
        // attribute reads as an empty string and fails against any expected text.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(actual.value(it.key()).toStdString(), it.value().toStdString()) << qPrintable(it.key());
        if (!c.classes.isEmpty())
            EXPECT_EQ(box->extraCssClassesForReleaseWithAttributes(release(c.thumbnail)), c.classes);
        // Never more separators than entries allow.
        const int entries = QString(actual.value("data-urls")).count(QLatin1Char(':')) + 1;
        // Each list present must have as many entries as data-urls. Counting colons works because
        // the relative URLs hold none themselves: three URLs give two colons, so three entries.
        // Lists that weren't written are skipped.
        for (const QString& list : {"data-inlineOffsets", "data-inlineSizes", "data-fullscreenUrls", "data-fullscreenSizes"})
            if (actual.contains(list))
                EXPECT_EQ(actual.value(list).count(QLatin1Char(':')) + 1, entries) << qPrintable(list);
    }
}

// Asks the box and then its indicator for their rules under different attributes: release, editor
// and thumbnail.
TEST_F(SlideShowReleaseFixture, RulesOfTheSlideshowAndItsDots)
{
    threeImages();
    // The helper is called by its qualified name because the variable being declared is also
    // called release and already hides it here.
    const QList<VTLCSSRuleRef> release = box->contentCssRulesForDocument({}, SlideShowReleaseFixture::release());
    ASSERT_EQ(release.size(), 1);
    // The current image is the last one assigned, hence url(2). Its whole viewport at the frame's
    // size gives position 0 and 300 by 200.
    EXPECT_EQ(release[0]->style, QStringLiteral("background-image: url('%1');background-position: 0px 0px;background-size: 300px 200px;"
                                                "background-repeat: no-repeat;")
                                     .arg(url(2)));
    const QList<VTLCSSRuleRef> editor = box->contentCssRulesForDocument({}, attributes(1));
    ASSERT_EQ(editor.size(), 1);
    EXPECT_EQ(editor[0]->selector, QStringLiteral("div#") + box->containerIdentifier());
    EXPECT_TRUE(editor[0]->style.startsWith(VTLCSSStyleTextToFillParentElement()));

    // The dots: four rules in order in the editor and for thumbnails, none in other release output.
    auto indicator = box->indicatorBox();
    ASSERT_TRUE(indicator);
    const QList<VTLCSSRuleRef> dots = indicator->contentCssRulesForDocument({}, attributes(1));
    QStringList selectors;
    for (const VTLCSSRuleRef& rule : dots)
        selectors.append(rule->selector);
    // Comparing the list of selectors fixes both the number and the order of the rules, and a
    // failure prints them all. The size check after it stops the test before the indexed reads
    // below.
    EXPECT_EQ(selectors, (QStringList{"div#" + indicator->containerIdentifier(), ".indicator", ".indicator.selected", ".indicator.indicatorlast"}));
    ASSERT_EQ(dots.size(), 4);
    // The path in between depends on where the resources are installed, so only its beginning and
    // its end are compared. The file's existence is checked separately.
    EXPECT_TRUE(dots[1]->style.contains(QStringLiteral("background-image:url(\"file://")));
    EXPECT_TRUE(dots[1]->style.contains(QStringLiteral("slideshow_indicator.svg\");")));
    EXPECT_TRUE(QFile::exists(VTLResourcePath(QStringLiteral("images/slideshow_indicator.svg"))));
    // The negative offset moves the background picture up by 6 pixels, so the selected dot shows
    // another part of the same file.
    EXPECT_EQ(dots[2]->style, QStringLiteral("background-position:0 -6px;"));
    EXPECT_TRUE(indicator->contentCssRulesForDocument({}, SlideShowReleaseFixture::release()).isEmpty());
    const QList<VTLCSSRuleRef> thumbnail = indicator->contentCssRulesForDocument({}, SlideShowReleaseFixture::release(true));
    // Thumbnails are release output too, but with the recipe set the dots get their four rules
    // again. Stopping on a wrong count protects the read of the first rule.
    ASSERT_EQ(thumbnail.size(), 4);
    EXPECT_TRUE(thumbnail[0]->style.startsWith(QStringLiteral("overflow:hidden;")));
}
