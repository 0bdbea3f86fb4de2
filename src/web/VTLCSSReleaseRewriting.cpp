#include "web/VTLCSSReleaseRewriting.h"

#include <QRegularExpression>
#include <QVector>

namespace {

struct Rewrite
{
    QRegularExpression pattern;
    QString replacement;  // "$1" stands for the captured value
};

// The captured values run up to the next ";" (or the "}" closing a rule written without one, so
// that the brace never lands inside the copied declarations).
QVector<Rewrite> makeRewrites()
{
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    QVector<Rewrite> rewrites = {
        {QRegularExpression(QStringLiteral("\\-webkit\\-transform\\s*:\\s*([^;}]+)"), ci),
         QStringLiteral("-webkit-transform:$1;-ms-transform:$1;-moz-transform:$1;transform:$1")},
        {QRegularExpression(QStringLiteral("\\-webkit\\-box\\-pack\\s*:\\s*([^;}]+)"), ci),
         QStringLiteral("-webkit-box-pack:$1;-ms-flex-pack:$1;-moz-flex-pack:$1;flex-pack:$1;"
                        "-webkit-justify-content:flex-$1;justify-content:flex-$1")},
        {QRegularExpression(QStringLiteral("background\\-size\\s*:\\s*([0-9]+)\\s*\\%\\s*;"), ci),
         QStringLiteral("background-size:$1% $1%;")},
        {QRegularExpression(QStringLiteral("\\-webkit\\-hyphens\\s*:\\s*([^;}]+)"), ci),
         QStringLiteral("-webkit-hyphens:$1;-ms-hyphens:$1;-moz-hyphens:$1")},
    };
    // Compiled here, once, rather than lazily by the first caller of whichever thread.
    for (const Rewrite& rewrite : rewrites)
        rewrite.pattern.optimize();
    return rewrites;
}

// One pass: every match of the current text replaced; the pass never sees its own output.
QString replaceAll(const QString& text, const Rewrite& rewrite)
{
    QString out;
    int last = 0;
    auto it = rewrite.pattern.globalMatch(text);
    if (!it.hasNext())
        return text;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        QString filled = rewrite.replacement;
        filled.replace(QLatin1String("$1"), m.captured(1));
        out += filled;
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

const VTLCSSRuleTextProcessBlock& VTLCSSRuleTextProcessBlockForReleaseConfiguration()
{
    static const VTLCSSRuleTextProcessBlock block = [rewrites = makeRewrites()](const QString& css) {
        QString text = css;
        for (const Rewrite& rewrite : rewrites)
            text = replaceAll(text, rewrite);
        text.replace(QLatin1String("flex-center"), QLatin1String("center"));
        return text;
    };
    return block;
}
