/*
 * Turns a web view's asynchronous load into a call that returns when the main frame has finished
 * or time is up.
 */
#include "common/VTLWebLoadTestSupport.h"

#include "common/VTLTestSupport.h"
#include "web/VTLWebView.h"

#include <QWebFrame>

namespace VTLTest {

bool loadWebkitContent(VTLWebView& view, const std::optional<VTLWebkitContent>& content, int timeoutMs)
{
    bool finished = false;
    // Connected before the load starts; the success flag is dropped, so a failed load counts as
    // finished too.
    auto connection = QObject::connect(view.page()->mainFrame(), &QWebFrame::loadFinished, [&finished](bool) { finished = true; });
    view.loadVTLWebkitContent(content);
    const bool ok = waitUntil([&] { return finished; }, timeoutMs);
    QObject::disconnect(connection);
    return ok;
}

} // namespace VTLTest
