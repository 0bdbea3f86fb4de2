#include "web/VTLWebLogEscaped.h"

QString VTLWebLogEscaped(const QString& text, int maximumLength)
{
    QString out;
    out.reserve(qMin<qsizetype>(text.size(), maximumLength) + 8);
    int length = int(qMax<qsizetype>(0, qMin<qsizetype>(text.size(), maximumLength)));
    // A cut between the two halves of a surrogate pair would leave half a character: cut before it.
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate())
        --length;
    for (int i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < length && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (QChar::category(code) == QChar::Other_Format)  // tag characters hide text too
                out += QStringLiteral("\\u{%1}").arg(uint(code), 0, 16);
            else
                out += QStringView(text).mid(i, 2);
            ++i;
        } else if (c.isSurrogate()) {
            // Half a pair is no character: written as its code unit, like the other invisible ones.
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else if (u == '\\')
            out += QLatin1String("\\\\");
        else if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029 || c.category() == QChar::Other_Format)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (length < text.size())
        out += QLatin1String("...");
    return out;
}
