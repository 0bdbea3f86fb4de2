#include "web/VTLWebkitContent.h"

#include "foundation/VTLLog.h"
#include "web/VTLWebContentPolicy.h"
#include "web/VTLWebPage.h"

#include <QWebFrame>

std::optional<VTLWebkitContent> VTLWebkitContent::create(const QByteArray& data, const QString& mimeType,
                                                         const QString& textEncodingName, const QUrl& baseURL)
{
    if (data.isNull() || mimeType.isEmpty() || textEncodingName.isEmpty() || !baseURL.isValid())
        return std::nullopt;
    VTLWebkitContent content;
    content.m_data = data;
    content.m_mimeType = mimeType;
    content.m_textEncodingName = textEncodingName;
    content.m_baseURL = baseURL;
    return content;
}

void VTLWebkitContent::beginLoadingIntoWebFrame(QWebFrame* frame) const
{
    if (!frame)
        return;
    // In-memory content has no response to carry the content policy: it goes into the page.
    // Only HTML can carry it: other kinds of document (SVG, XHTML, XML) are not loaded.
    QString encoding = m_textEncodingName;
    if (m_mimeType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) != 0) {
        VTLLog(QStringLiteral("refused to load in-memory content of type %@"), m_mimeType.left(100));
        return;
    }
    const QByteArray data = VTLWebContentPolicyInsertedIntoHTML(m_data, &encoding);
    VTLWebPageOwnNavigation own(frame->page());
    frame->setContent(data, m_mimeType + QStringLiteral(";charset=") + encoding, m_baseURL);
}
