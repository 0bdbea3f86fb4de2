/*
 * Loads a test page into the host's web view and hands out the DOM document of its main frame.
 * Loading waits until the frame reports that it has finished, so the page can be queried once
 * load() has returned true.
 */
#include "VTLTextEditingTestSupport.h"

#include <QDir>
#include <QWebFrame>

namespace VTLTextEditingTest {

bool DOMHost::load(const QString& paragraphsHTML)
{
    bool loaded = false;
    // Connected before the load starts, so that a signal sent during the load call is not missed.
    auto connection = QObject::connect(view->mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    const QString page = QStringLiteral("<html><body><div id=\"box\" style=\"width:300px\"><div id=\"box-text\" "
                                        "contenteditable=\"true\" style=\"white-space:pre-wrap\">%1</div></div></body></html>")
                             .arg(paragraphsHTML);
    view->loadVTLWebkitContent(VTLWebkitContent::create(page.toUtf8(), QStringLiteral("text/html"), QStringLiteral("utf-8"),
                                                         QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
    const bool ok = VTLTest::waitUntil([&] { return loaded; });
    // The lambda refers to the local flag, so the connection must end before the return, also
    // after a failed wait.
    QObject::disconnect(connection);
    return ok;
}

VTLDOMDocument DOMHost::document() const
{
    return VTLDOMDocument::ofFrame(view->mainFrame());
}

} // namespace VTLTextEditingTest
