// Helpers of the web tests: loading HTML into a view and waiting for it.
#pragma once

#include "common/VTLTestSupport.h"
#include "common/VTLWebLoadTestSupport.h"
#include "web/VTLWebNetworkAccessManager.h"
#include "web/VTLWebView.h"

#include <QDir>

namespace VTLWebTest {

// Key under which the web tests register the temporary folder, as a document registers its
// folders (the content policy allows no folder by default).
inline const QString kTestRootsKey = QStringLiteral("web tests");

inline void allowTemporaryFolder()
{
    VTLWebNetworkAccessManager::registerDocumentRoots(kTestRootsKey, {QDir::tempPath()});
}

// Base URL of in-memory test pages: the temporary folder, registered for the tests.
inline QUrl baseURL()
{
    allowTemporaryFolder();
    return QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'));
}

inline std::optional<VTLWebkitContent> content(const QString& html)
{
    return VTLWebkitContent::create(html.toUtf8(), QStringLiteral("text/html"), QStringLiteral("utf-8"), baseURL());
}

// Loads `html` into the main frame and waits until the main frame has finished loading.
inline bool loadHTML(VTLWebView& view, const QString& html, int timeoutMs = 5000)
{
    return VTLTest::loadWebkitContent(view, content(html), timeoutMs);
}

} // namespace VTLWebTest
