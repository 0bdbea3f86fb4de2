#include "web/VTLWebkitContent.h"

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
    frame->setContent(m_data, m_mimeType + QStringLiteral(";charset=") + m_textEncodingName, m_baseURL);
}
