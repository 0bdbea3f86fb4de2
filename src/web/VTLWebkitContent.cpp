#include "web/VTLWebkitContent.h"

#include "web/VTLWebContentPolicy.h"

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
    QString encoding = m_textEncodingName;
    const bool isHTML = m_mimeType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0;
    const QByteArray data = isHTML ? VTLWebContentPolicyInsertedIntoHTML(m_data, &encoding) : m_data;
    frame->setContent(data, m_mimeType + QStringLiteral(";charset=") + encoding, m_baseURL);
}
