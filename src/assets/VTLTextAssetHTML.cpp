// The HTML rendering of a text asset into a template (thumbnails, Quick Look items, previews).
#include "assets/VTLStringSubstitutionWriter.h"
#include "assets/VTLTextAsset.h"

#include "foundation/VTLStringAdditions.h"
#include "graphics/VTLFont.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLCSSStyleSheet.h"

#include <QFile>

#include <algorithm>

namespace {
constexpr qint64 kTextAssetHTMLTemplateMaxBytes = 4 * 1024 * 1024;
}

QString VTLTextAsset::HTMLStringByRenderingIntoHTMLTemplateAtURL(const QUrl& templateURL, qint64 maxTextLength,
                                                                 const QVariantMap& baseAttributes) const
{
    // A text that was never loaded still gives a page: title and style sheet path are filled in,
    // the content stays empty.
    return HTMLStringByRenderingTextIntoHTMLTemplateAtURL(m_text, m_formatList, title(), templateURL, maxTextLength, baseAttributes);
}

QString VTLTextAsset::HTMLStringByRenderingTextIntoHTMLTemplateAtURL(const QString& text, const VTLContentTextFormatListPtr& formatList,
                                                                     const QString& title, const QUrl& templateURL, qint64 maxTextLength,
                                                                     const QVariantMap& baseAttributes)
{
    if (templateURL.isEmpty() || !templateURL.isLocalFile())
        return QString();
    QFile file(templateURL.toLocalFile());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kTextAssetHTMLTemplateMaxBytes)
        return QString();
    // The size was checked on the open file; bounding the read as well covers a file that grows in
    // between.
    const QString templateString = QString::fromUtf8(file.read(kTextAssetHTMLTemplateMaxBytes));

    QString content(QLatin1String(""));
    if (formatList && !text.isNull()) {
        // A negative maximum gives 0 and one past the end gives the whole text: with the default
        // 16384, a text of 500 units renders all 500 and one of 20000 its first 16384.
        const qint64 length = std::clamp<qint64>(maxTextLength, 0, text.size());
        QVariantMap attributes;
        // Without a base style the key is left out altogether, not set to an empty map.
        if (!baseAttributes.isEmpty())
            attributes.insert(kVTLContentTextFormatListPlayoutParagraphBaseStyleAttribute, baseAttributes);
        content = formatList->HTMLForText(text, VTLRange{0, length}, VTLFont(), attributes);
    }
    const QUrl css = VTLCSSURLForBundledCSS(QString::fromLatin1(kVTLCSSMainCSSName));
    // Title and style sheet path are plain strings and are escaped here; the content is markup
    // already, and escaping it would show its tags as text.
    VTLStringSubstitutionWriter writer(templateString,
                                       {{QStringLiteral("TEXTASSETNAME"), VTLStringByEscapingHTMLEntities(title)},
                                        {QStringLiteral("TEXTASSETCONTENT"), content},
                                        {QStringLiteral("TEXTMAINCSS"),
                                         VTLStringByEscapingHTMLEntities(css.isLocalFile() ? css.toLocalFile() : css.toString())}});
    // The names above are bare: these marks make them match %%TEXTASSETNAME%% and the like, so
    // they must be set before the substitutions are applied.
    writer.setVarPreamble(QStringLiteral("%%"));
    writer.setVarPostamble(QStringLiteral("%%"));
    writer.setChunkSize(1024);
    writer.setMaxVarLength(128);
    return writer.stringByApplyingSubstitutions();
}
