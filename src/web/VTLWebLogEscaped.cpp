#include "web/VTLWebLogEscaped.h"

QString VTLWebLogEscaped(const QString& text, int maximumLength)
{
    QString out;
    out.reserve(qMin<qsizetype>(text.size(), maximumLength) + 8);
    const int length = int(qMin<qsizetype>(text.size(), maximumLength));
    for (int i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (u == '\\')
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
    if (text.size() > maximumLength)
        out += QLatin1String("...");
    return out;
}
