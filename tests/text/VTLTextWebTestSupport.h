// Helpers of the rich-text tests that need a page: an offscreen web view holding small DOMs.
#pragma once

#include "common/VTLTestSupport.h"
#include "common/VTLWebLoadTestSupport.h"
#include "web/VTLDOMObject.h"
#include "web/VTLWebView.h"
#include "web/VTLWebkitContent.h"

#include <QDir>
#include <memory>

namespace VTLTextTest {

// One view for a test; `load` replaces its page and answers whether it finished loading.
class Page
{
public:
    Page() : m_view(std::make_unique<VTLWebView>(QRect(0, 0, 600, 400))) {}

    bool load(const QString& bodyHTML)
    {
        const QString page = QStringLiteral("<html><body style=\"font-family:'DejaVu Sans';font-size:16px\">%1</body></html>")
                                 .arg(bodyHTML);
        return VTLTest::loadWebkitContent(*m_view, VTLWebkitContent::create(page.toUtf8(), QStringLiteral("text/html"),
                                                                            QStringLiteral("utf-8"),
                                                                            QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
    }

    VTLDOMDocument document() const { return VTLDOMDocument::ofFrame(m_view->mainFrame()); }
    VTLDOMElement element(const QString& identifier) const { return document().elementById(identifier); }
    VTLWebView& view() { return *m_view; }

private:
    std::unique_ptr<VTLWebView> m_view;
};

} // namespace VTLTextTest
