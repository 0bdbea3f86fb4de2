// Web addresses in typed text become link runs: only http, https and mailto addresses and "www."
// host names; a typed "javascript:" or any other scheme stays plain text. Every URL found passes
// the one link allow-list again where it enters the model (VTLContentTextBox::setLinkURL).
#include "operations/VTLContentOperationTextEditing.h"

#include "web/VTLWebLinkTarget.h"

#include <QRegularExpression>

namespace {

constexpr int kTextLinkMaximumLength = 2048;

// Characters that end an address: white space, angle brackets and quotes (as in running text).
bool textLinkStopsAt(QChar c)
{
    return c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"')
           || c == QChar(0x00A0) || c.category() == QChar::Other_Control;
}

// Running text's closing punctuation is not part of an address ("see www.a.com.").
qint64 textLinkTrimmedEnd(const QString& text, qint64 start, qint64 end)
{
    static const QString trailing = QStringLiteral(".,;:!?'\")]}");
    while (end > start && trailing.contains(text.at(int(end - 1)))) {
        // A closing parenthesis stays when the address opened one ("wiki/Foo_(bar)").
        if (text.at(int(end - 1)) == QLatin1Char(')')) {
            const QStringView inside = QStringView(text).mid(int(start), int(end - start));
            if (inside.count(QLatin1Char('(')) >= inside.count(QLatin1Char(')')))
                break;
        }
        --end;
    }
    return end;
}

} // namespace

QList<VTLTextLinkMatch> VTLTextLinkMatchesInString(const QString& text, int maxMatches)
{
    QList<VTLTextLinkMatch> matches;
    // The start of an address: a scheme we link, or "www." at a word start.
    static const QRegularExpression start(QStringLiteral("(?<![\\w@.\\-/:])(https?://|mailto:|www\\.)"),
                                          QRegularExpression::CaseInsensitiveOption);
    qint64 from = 0;
    while (matches.size() < maxMatches && from < text.size()) {
        const QRegularExpressionMatch found = start.match(text, int(from));
        if (!found.hasMatch())
            break;
        const qint64 begin = found.capturedStart();
        qint64 end = found.capturedEnd();
        while (end < text.size() && end - begin < kTextLinkMaximumLength && !textLinkStopsAt(text.at(int(end))))
            ++end;
        from = end;
        end = textLinkTrimmedEnd(text, begin, end);
        const QString prefix = found.captured(1).toLower();
        const QString candidate = text.mid(int(begin), int(end - begin));
        // The address must say more than its scheme.
        if (end - found.capturedEnd() < 1)
            continue;
        QString url = candidate;
        if (prefix == QLatin1String("www.")) {
            // A host name needs a dot after "www." and a letter or digit after it.
            const QString rest = candidate.mid(4);
            if (!rest.contains(QLatin1Char('.')) || !rest.at(0).isLetterOrNumber())
                continue;
            url = QStringLiteral("http://") + candidate;
        } else if (prefix == QLatin1String("mailto:")) {
            if (!candidate.mid(7).contains(QLatin1Char('@')))
                continue;
        } else if (!candidate.mid(int(found.capturedLength())).at(0).isLetterOrNumber()) {
            continue;
        }
        if (!VTLLinkTargetIsAllowed(url))
            continue;
        matches.append({begin, end - begin, url});
    }
    return matches;
}
