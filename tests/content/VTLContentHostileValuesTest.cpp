// Hostile stored values in every kind of box, through the model into release HTML: the page,
// loaded with scripts on and every box clicked, sets no marker, makes no request to a loopback
// listener and never navigates; nothing hostile is left as a link, a selector or a style.
#include "VTLContentEditorPageTestSupport.h"
#include "VTLContentImageTestSupport.h"

#include "common/VTLLoopbackFileServer.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentIndicatorBox.h"
#include "content/VTLContentLineBox.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentWidgetBox.h"
#include "web/VTLCSS.h"
#include "web/VTLWebLinkTarget.h"
#include "web/VTLWebNetworkAccessManager.h"

#include <QTest>
#include <QWebElement>
#include <gtest/gtest.h>

using namespace VTLContentTest;

TEST_F(EditorPageFixture, HostileStoredValuesNeverBecomeActiveInReleaseOutput)
{
    registerImageClasses();
    VTLLoopbackFileServer listener;
    const QString server = listener.url(QStringLiteral("/x")).toString();
    const QStringList hostile = {QStringLiteral("javascript:top.vtlMarker=1"),
                                 QStringLiteral(" JaVa\tScRiPt:top.vtlMarker=1"),
                                 QStringLiteral("data:text/html,<script>top.vtlMarker=1</script>"),
                                 QStringLiteral("vbscript:x"),
                                 QStringLiteral("\"><svg onload=top.vtlMarker=1>"),
                                 QStringLiteral("'></style><script>top.vtlMarker=1</script>"),
                                 QStringLiteral("</script><script>top.vtlMarker=1</script>"),
                                 QStringLiteral("expression(top.vtlMarker=1)"),
                                 QStringLiteral("url(javascript:top.vtlMarker=1)"),
                                 QStringLiteral("//127.0.0.1:%1/x").arg(listener.url(QStringLiteral("/")).port())};
    QList<std::shared_ptr<VTLContentBox>> boxes;
    for (int i = 0; i < hostile.size(); ++i) {
        const QRectF frame(10 + 30 * i, 10, 25, 25);
        std::shared_ptr<VTLContentBox> kinds[] = {add<VTLContentImageBox>(frame), add<VTLContentShapeBox>(frame.translated(0, 40)),
                                                  add<VTLContentLineBox>(frame.translated(0, 80)),
                                                  add<VTLContentSubarticleBox>(frame.translated(0, 120)),
                                                  add<VTLContentWidgetBox>(frame.translated(0, 160)),
                                                  add<VTLContentSlideShowBox>(frame.translated(0, 200))};
        // The slideshow's dots are a box of their own, with a link of their own.
        auto* slideshow = static_cast<VTLContentSlideShowBox*>(kinds[5].get());
        slideshow->setValue(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey, true);
        slideshow->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, hostile.at(i));
        QList<std::shared_ptr<VTLContentBox>> all(std::begin(kinds), std::end(kinds));
        if (const auto indicator = slideshow->indicatorBox())
            all << indicator;
        for (const auto& box : all) {
            box->setValue(kVTLInspectorLinkActiveKey, true);
            box->setValue(kVTLInspectorLinkURLKey, hostile.at(i));
            boxes << box;
        }
        kinds[4]->setValue(kVTLInspectorWidgetYoutubeVideoKey, hostile.at(i));
    }
    const QVariantMap release = attributes(3);
    const QByteArray html = emitPage(manager, release);
    ASSERT_FALSE(html.isEmpty());
    const QString text = QString::fromUtf8(html);
    // The stored values stay in the model; none reaches the output.
    for (const auto& box : boxes)
        EXPECT_TRUE(hostile.contains(box->linkURL()));
    // Targets of other schemes are left out; values without a scheme are relative links and go
    // out as attribute values only.
    for (const char* gone : {"javascript:", "vbscript:", "data:text/html", "127.0.0.1"})
        EXPECT_FALSE(text.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone;

    // Loaded with scripts on (the loopback listener allowed, so only the page's content decides).
    VTLWebView page(QRect(0, 0, 400, 300));
    page.networkAccessManager()->setAllowsLoopbackForTesting(true);
    page.show();
    ASSERT_TRUE(load(page, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(release)));
    const QUrl url = page.mainFrame()->url();
    EXPECT_TRUE(page.mainFrame()->findAllElements(QStringLiteral("iframe, a[href], [onload], [onerror]")).toList().isEmpty());
    for (const QWebElement& link : page.mainFrame()->findAllElements(QStringLiteral("[data-href]")).toList())
        EXPECT_TRUE(VTLLinkTargetIsAllowed(link.attribute(QStringLiteral("data-href")))) << link.attribute(QStringLiteral("data-href")).toStdString();
    for (const QWebElement& element : page.mainFrame()->findAllElements(QStringLiteral("div, a, span")).toList())
        if (!element.geometry().isEmpty())
            QTest::mouseClick(&page, Qt::LeftButton, Qt::NoModifier, element.geometry().center());
    VTLTest::waitUntil([&] { return listener.connections > 0; }, 500);
    EXPECT_EQ(listener.connections, 0);
    EXPECT_EQ(page.mainFrame()->evaluateJavaScript(QStringLiteral("window.vtlMarker || 0")).toInt(), 0);
    EXPECT_EQ(page.mainFrame()->url(), url);

    // An allowed target still goes out, as the reader's tap target.
    auto linked = add<VTLContentShapeBox>(QRectF(300, 10, 20, 20));
    linked->setValue(kVTLInspectorLinkActiveKey, true);
    linked->setValue(kVTLInspectorLinkURLKey, QStringLiteral("page2.html#top"));
    EXPECT_EQ(linked->boxBaseHtmlAttributesForReleaseWithAttributes(release),
              (QList<QPair<QString, QString>>{{kVTLContentBoxExternalLinkAttributeName, QStringLiteral("page2.html#top")}}));
}

TEST(VTLContentHostileValues, ColoursAndVideoIdsAreValidatedBeforeTheyGoOut)
{
    for (const char* colour : {"#ff0000", "rgba(1,2,3,0.5)", "transparent", "red"})
        EXPECT_EQ(VTLCSSColorValueOrEmpty(QString::fromLatin1(colour)), QString::fromLatin1(colour));
    for (const char* hostile : {"red;background:url(javascript:x)", "expression(alert(1))", "url(http://x)", "\"><svg>", "#f00</style>"})
        EXPECT_TRUE(VTLCSSColorValueOrEmpty(QString::fromLatin1(hostile)).isEmpty()) << hostile;
    EXPECT_EQ(VTLCSSStringContentEscaped(QStringLiteral("A'B\\C\n\"")), QStringLiteral("A\\'B\\\\C\\a \\\""));
}
