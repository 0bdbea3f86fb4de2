/*
 * Loads HTML into a caller's page and reads back the ids of an element's children, so tests can
 * compare what the engine built with what they expect.
 */
#include "VTLFlowRenderingTestSupport.h"

#include <QWebFrame>
#include <QWebPage>

namespace VTLFlowTest {

bool loadPage(QWebPage& page, const QByteArray& html, const QUrl& base, const QSize& viewport)
{
    bool loaded = false;
    // Connected before setContent, so a load that finishes at once is still seen.
    QObject::connect(page.mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    page.setViewportSize(viewport);
    page.mainFrame()->setContent(html, QStringLiteral("text/html;charset=utf-8"), base);
    return VTLTest::waitUntil([&] { return loaded; }, 20000);
}

QStringList RenderingFixture::childIds(QWebPage& page, const QString& root)
{
    return stringList(page.mainFrame()->evaluateJavaScript(
        QStringLiteral("Array.prototype.map.call(document.getElementById(%1).children, function (e) { return e.id; })")
            .arg(VTLCSSQuotedString(root))));
}

} // namespace VTLFlowTest
