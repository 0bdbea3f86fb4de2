#include "web/VTLWebContentPolicy.h"

#include "web/VTLWebEngineFontFaces.h"

#include <QTextCodec>

QByteArray VTLWebContentPolicy()
{
    return QByteArrayLiteral("connect-src 'none'");
}

QByteArray VTLWebContentPolicyMetaElement()
{
    return QByteArrayLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") + VTLWebContentPolicy()
           + QByteArrayLiteral("\" ") + kVTLWebContentPolicyMarkerAttribute + QByteArrayLiteral(">");
}

namespace {

// The policy, then the rules of the faces the engine draws from their files.
QByteArray insertedElements()
{
    return VTLWebContentPolicyMetaElement() + VTLWebEngineFontFaceStyleElement();
}

bool isHTMLSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\f');
}

// Where the meta element goes: past a byte order mark, white space and a document type (which
// the tokenizer ends at its first ">", as here).
int insertionPoint(const QString& html)
{
    int at = html.startsWith(QChar(0xFEFF)) ? 1 : 0;
    while (at < html.size() && isHTMLSpace(html.at(at)))
        ++at;
    if (html.mid(at, 9).compare(QLatin1String("<!doctype"), Qt::CaseInsensitive) == 0) {
        const int end = html.indexOf(QLatin1Char('>'), at);
        if (end < 0)
            return at;
        at = end + 1;
    }
    return at;
}

QByteArray insertedIntoText(QString text)
{
    text.insert(insertionPoint(text), QString::fromUtf8(insertedElements()));
    return text.toUtf8();
}

} // namespace

QByteArray VTLWebContentPolicyInsertedIntoHTML(const QByteArray& html, QString* encoding)
{
    QTextCodec* codec = encoding ? QTextCodec::codecForName(encoding->toLatin1()) : nullptr;
    if (!codec) {
        // No encoding, or one unknown here: decoded as the page says, given to the engine as UTF-8.
        if (encoding)
            *encoding = QStringLiteral("utf-8");
        return VTLWebContentPolicyServedHTML(html);
    }
    if (codec->mibEnum() == 106) {
        // UTF-8: ASCII is ASCII and no state can mislead the parser.
        QByteArray bytes = html;
        const int bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        bytes.insert(bom + insertionPoint(QString::fromLatin1(bytes.mid(bom))), insertedElements());
        return bytes;
    }
    *encoding = QStringLiteral("utf-8");
    return insertedIntoText(codec->toUnicode(html));
}

QByteArray VTLWebContentPolicyServedHTML(const QByteArray& html)
{
    QTextCodec* fallback = QTextCodec::codecForName("windows-1252");
    QTextCodec* codec = QTextCodec::codecForHtml(html, fallback ? fallback : QTextCodec::codecForName("ISO-8859-1"));
    return insertedIntoText(codec->toUnicode(html));
}
