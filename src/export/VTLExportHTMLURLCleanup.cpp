/*
 * Copies a rendered page to the output in one pass while rewriting the references in it. A small
 * scanner splits the markup into text, comments, tags and attributes and hands URL values, styles
 * and refresh targets to a rewriter, which decides whether a URL stays, becomes relative to the
 * written file or goes. A null string means removal and an empty one is an ordinary value, so the
 * two must not be confused. Paths are compared as text after cleaning, without looking at the
 * disk.
 */
#include "export/VTLExportHTMLURLCleanup.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

// Attributes whose value is a URL (or, for srcset, a list of them).
const QSet<QString>& urlAttributeNames()
{
    static const QSet<QString> names{
        QStringLiteral("href"),       QStringLiteral("src"),      QStringLiteral("poster"),
        QStringLiteral("action"),     QStringLiteral("formaction"), QStringLiteral("data"),
        QStringLiteral("background"), QStringLiteral("srcset"),   QStringLiteral("xlink:href"),
        QStringLiteral("longdesc"),   QStringLiteral("cite"),     QStringLiteral("manifest"),
        QStringLiteral("icon"),       QStringLiteral("usemap"),   QStringLiteral("codebase"),
        QStringLiteral("archive"),    QStringLiteral("profile"),  QStringLiteral("dynsrc"),
        QStringLiteral("lowsrc"),
    };
    return names;
}

// "&amp;" comes last: "&amp;lt;" then ends as "&lt;", whereas replacing it first would produce
// "<".
QString unescapedAttribute(QString value)
{
    value.replace(QLatin1String("&quot;"), QLatin1String("\""));
    value.replace(QLatin1String("&#39;"), QLatin1String("'"));
    value.replace(QLatin1String("&lt;"), QLatin1String("<"));
    value.replace(QLatin1String("&gt;"), QLatin1String(">"));
    value.replace(QLatin1String("&nbsp;"), QString(QChar(0xA0)));
    value.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return value;
}

// "&" comes first, since the later replacements insert ampersands of their own that must not be
// escaped again.
QString escapedAttribute(QString value)
{
    value.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    value.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    value.replace(QChar(0xA0), QLatin1String("&nbsp;"));
    return value;
}

// Expects cleaned paths. The added slash keeps "/a/bc" from counting as inside "/a/b", and a
// folder that already ends in one, such as "/", gets no second.
bool pathIsInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

class URLRewriter
{
public:
    URLRewriter(const VTLExportHTMLURLCleanupContext& context, QStringList* removed)
        : m_context(context), m_removed(removed)
    {
        m_exportFolder = QDir::cleanPath(context.exportFolder);
        m_fileFolder = QDir::cleanPath(context.fileFolder);
    }

    // The URL as it should be written; null when it is removed.
    QString rewritten(const QString& value)
    {
        // What a browser would read as the scheme: white space and control characters do not count.
        QString compact;
        for (const QChar c : value)
            if (c.unicode() > 0x20)
                compact.append(c.toLower());
        // The test uses the squeezed text: "Java", a line end and "Script:" together give
        // "javascript:". The null result bypasses refuse(), so such URLs do not appear in the list
        // of removed references.
        if (compact.startsWith(QLatin1String("javascript:")) || compact.startsWith(QLatin1String("vbscript:")))
            return {};
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            return value;
        const QUrl url(trimmed);
        const QString scheme = url.scheme().toLower();
        QString localPath;
        if (scheme == QLatin1String("file")) {
            if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
                return refuse(value);
            localPath = url.path();
        } else if (scheme == QLatin1String("qrc") || scheme == QLatin1String("vantolo-memory")) {
            return refuse(value);
        } else if (!scheme.isEmpty() || trimmed.startsWith(QLatin1String("//"))) {
            return value;  // network, mail, data: not a local file
        } else if (trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1Char('\\'))) {
            localPath = url.path();
        } else {
            // Relative: it must stay inside the export.
            const QString resolved = QDir::cleanPath(m_fileFolder + QLatin1Char('/') + url.path());
            // With the file in "/e/a" and the export "/e", "../img/x.png" resolves to
            // "/e/img/x.png" and stays, while "../../x.png" resolves to "/x.png" and is refused. A
            // value with only a query has no path and stays.
            return url.path().isEmpty() || pathIsInside(resolved, m_exportFolder) ? value : refuse(value);
        }
        localPath = QDir::cleanPath(localPath);
        for (const auto& mapped : m_context.mappedFolders) {
            const QString folder = QDir::cleanPath(mapped.first);
            // An empty folder has to be skipped: pathIsInside() would add a slash to it and then
            // accept every absolute path. The first folder that matches decides.
            if (folder.isEmpty() || !pathIsInside(localPath, folder))
                continue;
            // Take "/t" mapped to "lib", the page in "/e/art" and the path "/t/css/a.css": the
            // rest is "/css/a.css", the target "/e/lib/css/a.css" and the result
            // "../lib/css/a.css".
            const QString rest = localPath.mid(folder.size());
            const QString target = QDir::cleanPath(m_exportFolder + QLatin1Char('/') + mapped.second + rest);
            // A mapped folder containing ".." could lead out of the export, so the joined path is
            // tested as well.
            if (!pathIsInside(target, m_exportFolder))
                return refuse(value);
            QString relative = QDir(m_fileFolder).relativeFilePath(target);
            // path() left out the query and the fragment; without them "icons.svg#home" would lose
            // its target within the file.
            if (url.hasQuery())
                relative += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
            if (url.hasFragment())
                relative += QLatin1Char('#') + url.fragment(QUrl::FullyEncoded);
            return relative.isEmpty() ? QStringLiteral(".") : relative;
        }
        return refuse(value);
    }

    // The first pass handles url(), also inside an @import; the second wants a quote right after
    // @import and so does not match what the first wrote. A removed url() becomes none, and a
    // removed @import string disappears together with its keyword.
    QString rewrittenCSS(const QString& css)
    {
        static const QRegularExpression urlToken(
            QStringLiteral("url\\(\\s*(?:\"([^\"]*)\"|'([^']*)'|([^)\"'\\s]*))\\s*\\)"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression importToken(QStringLiteral("@import\\s+(?:\"([^\"]*)\"|'([^']*)')"),
                                                    QRegularExpression::CaseInsensitiveOption);
        QString out = rewriteTokens(css, urlToken, [](const QString& url) {
            return url.isNull() ? QStringLiteral("none") : QStringLiteral("url(\"%1\")").arg(url);
        });
        return rewriteTokens(out, importToken, [](const QString& url) {
            return url.isNull() ? QString() : QStringLiteral("@import \"%1\"").arg(url);
        });
    }

private:
    template <class Make>
    QString rewriteTokens(const QString& css, const QRegularExpression& token, Make make)
    {
        QString out;
        int last = 0;
        auto it = token.globalMatch(css);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            // Groups 1, 2 and 3 hold the double-quoted, single-quoted and bare form. A start below
            // zero means that the group took no part, which tells it from an empty quoted string.
            QString value = match.captured(1);
            if (match.capturedStart(1) < 0)
                value = match.captured(2);
            if (match.capturedStart(1) < 0 && match.capturedStart(2) < 0)
                value = match.captured(3);
            const QString url = rewritten(value);
            out += css.mid(last, match.capturedStart() - last);
            // Written back in double quotes: a quote or line end in it would end the string.
            QString safe = url;
            if (!safe.isNull()) {
                // Backslashes are replaced first, or those added by the later escapes would be
                // escaped too. The space after each code ends it, so that a following letter such
                // as "a" is not read as another hex digit.
                safe.replace(QLatin1Char('\\'), QLatin1String("\\5c "));
                safe.replace(QLatin1Char('"'), QLatin1String("\\22 "));
                safe.replace(QLatin1Char('\n'), QLatin1String("\\a "));
                safe.replace(QLatin1Char('\r'), QLatin1String("\\d "));
            }
            // An unchanged URL keeps its original token, quoting included, unless it contains a
            // double quote.
            out += url == value && !value.contains(QLatin1Char('"')) ? match.captured() : make(safe);
            last = match.capturedEnd();
        }
        out += css.mid(last);
        return out;
    }

    QString refuse(const QString& value)
    {
        if (m_removed && !m_removed->contains(value))
            m_removed->append(value);
        return {};
    }

    const VTLExportHTMLURLCleanupContext& m_context;
    QStringList* m_removed;
    QString m_exportFolder;
    QString m_fileFolder;
};

bool isNameCharacter(QChar c)
{
    return !c.isSpace() && c != QLatin1Char('=') && c != QLatin1Char('>') && c != QLatin1Char('/') &&
           c != QLatin1Char('"') && c != QLatin1Char('\'');
}

} // namespace

QString VTLExportCleanHTMLURLs(const QString& html, const VTLExportHTMLURLCleanupContext& context, QStringList* removed)
{
    URLRewriter rewriter(context, removed);
    QString out;
    out.reserve(html.size());
    const int size = html.size();
    int i = 0;
    // All input before `i` has been dealt with and its output is in `out`. Each branch moves `i`
    // forward, and an unclosed construct runs to the end of the input.
    while (i < size) {
        const int open = html.indexOf(QLatin1Char('<'), i);
        if (open < 0) {
            out += html.mid(i);
            break;
        }
        out += html.mid(i, open - i);
        if (html.midRef(open, 4) == QLatin1String("<!--")) {
            const int end = html.indexOf(QLatin1String("-->"), open + 4);
            const int stop = end < 0 ? size : end + 3;
            out += html.mid(open, stop - open);
            i = stop;
            continue;
        }
        if (open + 1 >= size || !html.at(open + 1).isLetter()) {
            // A closing tag, a declaration or a lone "<": copied to its end.
            const int end = html.indexOf(QLatin1Char('>'), open);
            const int stop = end < 0 ? size : end + 1;
            out += html.mid(open, stop - open);
            i = stop;
            continue;
        }
        // A start tag: its name, then its attributes.
        int p = open + 1;
        while (p < size && isNameCharacter(html.at(p)))
            ++p;
        const QString tagName = html.mid(open + 1, p - open - 1).toLower();
        out += html.mid(open, p - open);
        while (p < size && html.at(p) != QLatin1Char('>')) {
            const QChar c = html.at(p);
            if (!isNameCharacter(c)) {
                out += c;
                ++p;
                continue;
            }
            const int nameStart = p;
            while (p < size && isNameCharacter(html.at(p)))
                ++p;
            const QString name = html.mid(nameStart, p - nameStart).toLower();
            out += html.mid(nameStart, p - nameStart);
            // The equals sign must follow the name directly, as the serialised HTML has it; a name
            // without one is taken as an attribute without a value.
            if (p >= size || html.at(p) != QLatin1Char('='))
                continue;
            out += QLatin1Char('=');
            ++p;
            // Stays null for an unquoted value, which then ends at white space or ">"; on output
            // the value gets double quotes either way.
            QChar quote;
            if (p < size && (html.at(p) == QLatin1Char('"') || html.at(p) == QLatin1Char('\'')))
                quote = html.at(p++);
            const int valueStart = p;
            while (p < size && (quote.isNull() ? (!html.at(p).isSpace() && html.at(p) != QLatin1Char('>'))
                                               : html.at(p) != quote))
                ++p;
            const QString raw = html.mid(valueStart, p - valueStart);
            if (!quote.isNull() && p < size)
                ++p;
            QString value = unescapedAttribute(raw);
            bool keep = true;
            if (urlAttributeNames().contains(name)) {
                if (name == QLatin1String("srcset")) {
                    QStringList candidates;
                    // "a.png 1x, b.png 2x" gives two candidates. The first word of each is its URL
                    // and the rest its descriptor, which is dropped along with a removed URL.
                    for (const QString& candidate : value.split(QLatin1Char(','))) {
                        const QStringList parts = candidate.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
                        const QString url = parts.isEmpty() ? QString() : rewriter.rewritten(parts.first());
                        if (!url.isNull() && !parts.isEmpty())
                            candidates << (QStringList{url} + parts.mid(1)).join(QLatin1Char(' '));
                    }
                    value = candidates.join(QStringLiteral(", "));
                } else {
                    value = rewriter.rewritten(value);
                    // The name is already in the output, so a removed URL leaves an attribute with
                    // an empty value.
                    keep = !value.isNull();
                }
            } else if (name == QLatin1String("style")) {
                value = rewriter.rewrittenCSS(value);
            } else if (name == QLatin1String("content") && tagName == QLatin1String("meta")) {
                // A refresh names its target after "url=".
                static const QRegularExpression refresh(QStringLiteral("^(\\s*[0-9.]*\\s*[;,]\\s*url\\s*=\\s*)(.*)$"),
                                                        QRegularExpression::CaseInsensitiveOption);
                // "5; url=page.html" splits into "5; url=" and "page.html". When the target is
                // removed the whole value is emptied, delay included.
                const QRegularExpressionMatch match = refresh.match(value);
                if (match.hasMatch()) {
                    const QString url = rewriter.rewritten(match.captured(2));
                    value = url.isNull() ? QString() : match.captured(1) + url;
                }
            }
            out += QLatin1Char('"') + escapedAttribute(keep ? value : QString()) + QLatin1Char('"');
        }
        if (p < size) {
            out += QLatin1Char('>');
            ++p;
        }
        i = p;
        // Raw text: scripts and the like are copied; style sheets get their URLs rewritten.
        static const QSet<QString> rawText{QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("textarea"),
                                           QStringLiteral("title"), QStringLiteral("xmp"), QStringLiteral("noscript")};
        // The body is taken as a block, since "a<b" in a script would otherwise be read as a tag.
        // The closing tag stays for the next round of the loop; without one the body runs to the
        // end of the input.
        if (rawText.contains(tagName)) {
            const int close = html.indexOf(QLatin1String("</") + tagName, i, Qt::CaseInsensitive);
            const int stop = close < 0 ? size : close;
            const QString body = html.mid(i, stop - i);
            out += tagName == QLatin1String("style") ? rewriter.rewrittenCSS(body) : body;
            i = stop;
        }
    }
    return out;
}
