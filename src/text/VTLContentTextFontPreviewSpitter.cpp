/*
 * Hands each preview run to the editor spitter as a temporary formatting run. startTag keeps the
 * run on a stack and endTag takes the last one off, so an end tag is written from the same run
 * that opened it.
 */
#include "text/VTLContentTextFontPreviewSpitter.h"

QString VTLContentTextFontPreviewSpitter::startTag(const QVariantMap& formatAttributes, int textPosition, int boxTextLength) const
{
    const quint64 start = quint64(std::max(textPosition, 0));
    // A length below the position gives an empty run: position 5 with length 3 makes [5, 5).
    const quint64 end = std::max(start, quint64(std::max(boxTextLength, 0)));
    const VTLContentTextFormatPtr format = VTLContentTextFormat::createFast(start, end, formatAttributes);
    m_open.append(format);
    return m_spitter.HTML5StartTagForEditorForFormat(*format, start, nullptr, VTLMakeRange(0, qint64(end)));
}

QString VTLContentTextFontPreviewSpitter::endTag(const QVariantMap&, int textPosition, int boxTextLength) const
{
    if (m_open.isEmpty())
        return {};
    const VTLContentTextFormatPtr format = m_open.takeLast();
    return m_spitter.HTML5EndTagForEditorForFormat(*format, quint64(std::max(textPosition, 0)), nullptr,
                                                   VTLMakeRange(0, std::max(boxTextLength, 0)));
}

void VTLTextRegisterFontPreviewSpitter()
{
    VTLFontPreviewView::setDefaultHtmlSpitterFactory([] { return std::make_shared<VTLContentTextFontPreviewSpitter>(); });
}
