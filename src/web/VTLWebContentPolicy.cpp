#include "web/VTLWebContentPolicy.h"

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

// Where the meta element goes: past a byte order mark, white space and a document type.
int insertionPoint(const QByteArray& html)
{
    int at = html.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    auto skipSpace = [&] {
        while (at < html.size() && (html[at] == ' ' || html[at] == '\t' || html[at] == '\n' || html[at] == '\r' || html[at] == '\f'))
            ++at;
    };
    skipSpace();
    if (html.mid(at, 9).toLower() == "<!doctype") {
        const int end = html.indexOf('>', at);
        if (end < 0)
            return at;
        at = end + 1;
    }
    return at;
}

} // namespace

QByteArray VTLWebContentPolicyInsertedIntoHTML(const QByteArray& html, QString* encoding)
{
    QTextCodec* codec = encoding ? QTextCodec::codecForName(encoding->toLatin1()) : nullptr;
    const bool asciiCompatible = !codec || codec->fromUnicode(QStringLiteral("<meta>")) == "<meta>";
    QByteArray bytes = html;
    if (!asciiCompatible) {
        bytes = codec->toUnicode(html).toUtf8();
        *encoding = QStringLiteral("utf-8");
    }
    bytes.insert(insertionPoint(bytes), VTLWebContentPolicyMetaElement());
    return bytes;
}
