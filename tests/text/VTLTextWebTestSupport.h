// Helpers of the rich-text tests that need a page: an offscreen web view holding small DOMs.
#pragma once

#include "common/VTLTestSupport.h"
#include "web/VTLDOMObject.h"
#include "web/VTLWebView.h"
#include "web/VTLWebkitContent.h"

#include <QDir>
#include <QWebFrame>
#include <memory>

namespace VTLTextTest {

// One view for a test; `load` replaces its page and answers whether it finished loading.
class Page
{
public:
    Page() : m_view(std::make_unique<VTLWebView>(QRect(0, 0, 600, 400))) {}

    bool load(const QString& bodyHTML)
    {
        bool loaded = false;
        auto connection = QObject::connect(m_view->mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
        const QString page = QStringLiteral("<html><body style=\"font-family:'DejaVu Sans';font-size:16px\">%1</body></html>")
                                 .arg(bodyHTML);
        m_view->loadVTLWebkitContent(VTLWebkitContent::create(page.toUtf8(), QStringLiteral("text/html"),
                                                              QStringLiteral("utf-8"),
                                                              QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
        const bool ok = VTLTest::waitUntil([&] { return loaded; });
        QObject::disconnect(connection);
        return ok;
    }

    VTLDOMDocument document() const { return VTLDOMDocument::ofFrame(m_view->mainFrame()); }
    VTLDOMElement element(const QString& identifier) const { return document().elementById(identifier); }
    VTLWebView& view() { return *m_view; }

private:
    std::unique_ptr<VTLWebView> m_view;
};

} // namespace VTLTextTest
