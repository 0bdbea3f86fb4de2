#include "web/VTLHTMLPasteCleaning.h"

#include "foundation/VTLStringAdditions.h"
#include "platform/VTLDispatchQueue.h"
#include "web/VTLCSS.h"
#include "web/VTLDOMTextSnapshot.h"
#include "web/VTLWebLinkTarget.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringBuilder>
#include <QThread>
#include <QVector>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <vector>

namespace {

constexpr int kPasteMaximumDepth = 32;
constexpr int kPasteMaximumElements = 20000;
constexpr int kPasteMaximumParsedBytes = 32 * 1024 * 1024;
constexpr int kPasteMaximumTags = 200000;

// Elements that go with everything inside them. Objects, embeds and media go too, but their
// fallback content is text of the fragment: they give their text like unknown elements.
bool pasteDropsWithContent(const QString& tag)
{
    static const QSet<QString> dropped = {
        QStringLiteral("script"), QStringLiteral("style"),    QStringLiteral("template"), QStringLiteral("iframe"),
        QStringLiteral("frame"),  QStringLiteral("frameset"), QStringLiteral("noscript"), QStringLiteral("noembed"),
        QStringLiteral("noframes"),
        QStringLiteral("meta"),   QStringLiteral("link"),     QStringLiteral("base"),     QStringLiteral("title"),
        QStringLiteral("head"),   QStringLiteral("input"),    QStringLiteral("button"),   QStringLiteral("select"),
        QStringLiteral("textarea"), QStringLiteral("option"), QStringLiteral("optgroup"), QStringLiteral("datalist"),
        QStringLiteral("param"),  QStringLiteral("source"),   QStringLiteral("track"),    QStringLiteral("img"),
        QStringLiteral("area"),   QStringLiteral("image")};
    return dropped.contains(tag);
}

// Elements whose start and end end a paragraph.
bool pasteIsBlock(const QString& tag)
{
    static const QSet<QString> blocks = {
        QStringLiteral("p"),          QStringLiteral("div"),     QStringLiteral("h1"),      QStringLiteral("h2"),
        QStringLiteral("h3"),         QStringLiteral("h4"),      QStringLiteral("h5"),      QStringLiteral("h6"),
        QStringLiteral("li"),         QStringLiteral("dt"),      QStringLiteral("dd"),      QStringLiteral("blockquote"),
        QStringLiteral("pre"),        QStringLiteral("tr"),      QStringLiteral("table"),   QStringLiteral("ul"),
        QStringLiteral("ol"),         QStringLiteral("dl"),      QStringLiteral("section"), QStringLiteral("article"),
        QStringLiteral("header"),     QStringLiteral("footer"),  QStringLiteral("nav"),     QStringLiteral("aside"),
        QStringLiteral("address"),    QStringLiteral("figure"),  QStringLiteral("figcaption"), QStringLiteral("hr"),
        QStringLiteral("center"),     QStringLiteral("main"),    QStringLiteral("caption"), QStringLiteral("details"),
        QStringLiteral("summary"),    QStringLiteral("body"),    QStringLiteral("html"),    QStringLiteral("form"),
        QStringLiteral("fieldset"),   QStringLiteral("legend"),  QStringLiteral("tbody"),   QStringLiteral("thead"),
        QStringLiteral("tfoot")};
    return blocks.contains(tag);
}

QString pasteEscaped(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

// A declaration value with nothing that could load, run or leave the declaration.
bool pasteStyleValueIsPlain(const QString& value)
{
    const QString lower = value.toLower();
    for (const QChar c : lower)
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char('{') || c == QLatin1Char('}') || c == QLatin1Char(':') || c == QLatin1Char(';')
            || c == QLatin1Char('@') || c == QLatin1Char('&') || c.unicode() < 0x20)
            return false;
    return !lower.contains(QLatin1Char('(')) || lower.startsWith(QLatin1String("rgb"));
}

// Colour and font declarations only.
QString pasteReducedStyle(const QString& style)
{
    static const QSet<QString> kept = {QStringLiteral("color"),      QStringLiteral("font"),
                                       QStringLiteral("font-family"), QStringLiteral("font-style"),
                                       QStringLiteral("font-weight"), QStringLiteral("font-size")};
    QString out;
    for (const QString& declaration : style.split(QLatin1Char(';'))) {
        const int colon = declaration.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).trimmed();
        if (kept.contains(name) && !value.isEmpty() && value.size() < 200 && pasteStyleValueIsPlain(value))
            out += name % QLatin1Char(':') % value % QLatin1Char(';');
    }
    return out;
}

QString pasteAttribute(const xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

bool pasteIsWhiteSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
           || c == QLatin1Char('\f');
}

// Writes the paragraphs: each one's inline markup goes to `result`, the open inline elements
// reopened at the start of the next.
class VTLPasteWriter
{
public:
    VTLHTMLPasteParagraphs result;

    void text(const QString& text)
    {
        // White space runs become one space; none at a paragraph's start or after a space.
        QString collapsed;
        collapsed.reserve(text.size());
        for (const QChar c : text) {
            if (!pasteIsWhiteSpace(c)) {
                collapsed += c;
                m_endsWithSpace = false;
            } else if (!m_endsWithSpace) {
                collapsed += QLatin1Char(' ');
                m_endsWithSpace = true;
            }
        }
        if (collapsed.isEmpty())
            return;
        openParagraph();
        m_out += pasteEscaped(collapsed);
        m_trailingSpaceAt = m_endsWithSpace ? m_out.size() - 1 : -1;
        m_textLength += collapsed.size();
    }
    void lineBreak()
    {
        openParagraph();
        chopTrailingSpace();
        ++result.lines;
        m_out += QStringLiteral("<br>");
        m_endsWithSpace = true;
        ++m_textLength;
    }
    // An inline element: `open` is its start tag (empty: its text only, no element).
    void pushInline(const QString& open, const QString& close)
    {
        m_inline.push_back({open, close});
        if (m_inParagraph && !open.isEmpty())
            m_out += open;
    }
    void popInline()
    {
        if (m_inline.empty())
            return;
        if (m_inParagraph)
            m_out += m_inline.back().second;
        m_inline.pop_back();
    }
    void closeParagraph()
    {
        if (!m_inParagraph)
            return;
        chopTrailingSpace();
        for (auto it = m_inline.rbegin(); it != m_inline.rend(); ++it)
            m_out += it->second;
        result.paragraphs.append(m_out);
        result.textLength += m_textLength + 1;
        ++result.lines;
        m_out.clear();
        m_inParagraph = false;
        m_endsWithSpace = true;
    }

private:
    // A line ends without white space (a page does not show it either).
    void chopTrailingSpace()
    {
        if (m_endsWithSpace && m_trailingSpaceAt >= 0) {
            m_out.remove(m_trailingSpaceAt, 1);  // end tags may follow it
            --m_textLength;
        }
        m_trailingSpaceAt = -1;
    }
    void openParagraph()
    {
        if (m_inParagraph)
            return;
        m_out.clear();
        m_textLength = 0;
        for (const auto& tags : m_inline)
            m_out += tags.first;
        m_inParagraph = true;
    }

    std::vector<std::pair<QString, QString>> m_inline;
    QString m_out;
    qsizetype m_textLength = 0;
    int m_trailingSpaceAt = -1;  // in m_out: the space the text ends with, if any
    bool m_inParagraph = false;
    bool m_endsWithSpace = true;
};

// The start and end tags an inline element is written as (empty: text only).
std::pair<QString, QString> pasteInlineTags(const xmlNode* node, const QString& tag)
{
    const QString style = pasteReducedStyle(pasteAttribute(node, "style"));
    const QString styleAttribute = style.isEmpty() ? QString() : QStringLiteral(" style=\"") % pasteEscaped(style) % QLatin1Char('"');
    QString name;
    QString attributes = styleAttribute;
    if (tag == QLatin1String("b") || tag == QLatin1String("strong")) {
        name = QStringLiteral("b");
    } else if (tag == QLatin1String("i") || tag == QLatin1String("em")) {
        name = QStringLiteral("i");
    } else if (tag == QLatin1String("font")) {
        name = QStringLiteral("font");
        const QString face = pasteAttribute(node, "face");
        if (!face.isEmpty() && face.size() < 200)
            attributes += QStringLiteral(" face=\"") % pasteEscaped(face) % QLatin1Char('"');
        const QString color = VTLCSSColorValueOrEmpty(pasteAttribute(node, "color"));
        if (!color.isEmpty())
            attributes += QStringLiteral(" color=\"") % pasteEscaped(color) % QLatin1Char('"');
        const QString size = pasteAttribute(node, "size").trimmed();
        static const QString sizeCharacters = QStringLiteral("+-0123456789");
        bool plainSize = !size.isEmpty() && size.size() < 4;
        for (const QChar c : size)
            plainSize = plainSize && sizeCharacters.contains(c);
        if (plainSize)
            attributes += QStringLiteral(" size=\"") % size % QLatin1Char('"');
    } else if (tag == QLatin1String("a")) {
        const QString href = pasteAttribute(node, "href");
        if (!href.isEmpty() && VTLLinkTargetIsAllowed(href)) {
            name = QStringLiteral("a");
            attributes = QStringLiteral(" href=\"") % pasteEscaped(href) % QLatin1Char('"') % styleAttribute;
        }
    } else if (!style.isEmpty()) {
        name = QStringLiteral("span");  // any other inline element keeps its colour and font
    }
    if (name.isEmpty())
        return {};
    return {QLatin1Char('<') % name % attributes % QLatin1Char('>'), QStringLiteral("</") % name % QLatin1Char('>')};
}

QString pasteTagName(const xmlNode* node)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(node->name)).toLower();
}

// Walks the parsed tree without recursion.
VTLHTMLPasteParagraphs pasteCleanedFromTree(xmlNode* root)
{
    VTLPasteWriter writer;
    struct Frame
    {
        xmlNode* node;
        bool entered;
        int kind;  // 0 transparent, 1 block, 2 inline pushed
    };
    std::vector<Frame> stack;
    // Children pushed in reverse so they come out in order.
    auto pushChildren = [&stack](xmlNode* parent) {
        std::vector<xmlNode*> children;
        for (xmlNode* c = parent->children; c; c = c->next)
            children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({*it, false, 0});
    };
    stack.push_back({root, false, 0});
    int depth = 0;
    int elements = 0;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.entered) {
            if (frame.kind == 1)
                writer.closeParagraph();
            else if (frame.kind == 2)
                writer.popInline();
            --depth;
            stack.pop_back();
            continue;
        }
        xmlNode* node = frame.node;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content)
                writer.text(QString::fromUtf8(reinterpret_cast<const char*>(node->content)));
            stack.pop_back();
            continue;
        }
        if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE && node->type != XML_HTML_DOCUMENT_NODE) {
            stack.pop_back();  // comments, processing instructions, document types
            continue;
        }
        const QString tag = node->type == XML_ELEMENT_NODE ? pasteTagName(node) : QString();
        if (pasteDropsWithContent(tag)) {
            stack.pop_back();
            continue;
        }
        frame.entered = true;
        ++depth;
        const bool shaped = depth <= kPasteMaximumDepth && ++elements <= kPasteMaximumElements;
        if (tag == QLatin1String("br")) {
            writer.lineBreak();
        } else if (pasteIsBlock(tag) || tag == QLatin1String("td") || tag == QLatin1String("th")) {
            if (tag == QLatin1String("td") || tag == QLatin1String("th")) {
                writer.text(QStringLiteral(" "));
            } else {
                writer.closeParagraph();
                frame.kind = 1;
            }
        } else if (shaped && !tag.isEmpty()) {
            const auto tags = pasteInlineTags(node, tag);
            writer.pushInline(tags.first, tags.second);
            frame.kind = 2;
        }
        pushChildren(node);
    }
    writer.closeParagraph();
    return std::move(writer.result);
}

// The text of markup without parsing it as HTML: tags, comments and the content of script and
// style elements removed, the common entities decoded.
QString pasteTextWithoutParsing(const QString& html)
{
    QString out;
    out.reserve(html.size());
    int i = 0;
    const int n = html.size();
    while (i < n) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            if (html.midRef(i, 4) == QLatin1String("<!--")) {
                const int end = html.indexOf(QLatin1String("-->"), i + 4);
                i = end < 0 ? n : end + 3;
                continue;
            }
            const int end = html.indexOf(QLatin1Char('>'), i);
            if (end < 0)
                break;
            const QStringRef name = html.midRef(i + 1, 6);
            const bool script = name.startsWith(QLatin1String("script"), Qt::CaseInsensitive);
            const bool style = name.startsWith(QLatin1String("style"), Qt::CaseInsensitive);
            // Paragraph ends and line breaks end a line.
            static const QRegularExpression lineEnd(QStringLiteral("^(/p|/div|br|/li|/h[1-6]|/tr|/blockquote)\\b"),
                                                    QRegularExpression::CaseInsensitiveOption);
            if (lineEnd.match(html.midRef(i + 1, 12)).hasMatch() && !out.endsWith(QLatin1Char('\n')))
                out += QLatin1Char('\n');
            i = end + 1;
            if (script || style) {
                const int close = html.indexOf(script ? QLatin1String("</script") : QLatin1String("</style"), i, Qt::CaseInsensitive);
                i = close < 0 ? n : close;
            }
            continue;
        }
        if (c == QLatin1Char('&')) {
            static const std::pair<const char*, QChar> entities[] = {
                {"&amp;", QLatin1Char('&')}, {"&lt;", QLatin1Char('<')}, {"&gt;", QLatin1Char('>')},
                {"&quot;", QLatin1Char('"')}, {"&#39;", QLatin1Char('\'')}, {"&nbsp;", QChar(0xA0)}};
            bool decoded = false;
            for (const auto& entity : entities) {
                const QLatin1String name(entity.first);
                if (html.midRef(i, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                    out += entity.second;
                    i += name.size();
                    decoded = true;
                    break;
                }
            }
            if (decoded)
                continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// The character an escape of the cleaned markup stands for (pasteEscaped and the writer's own
// markup use no other), and its length; none for anything else.
std::pair<QChar, int> pasteUnescaped(QStringView at)
{
    static const std::pair<QLatin1String, QChar> escapes[] = {
        {QLatin1String("&amp;"), QLatin1Char('&')},   {QLatin1String("&lt;"), QLatin1Char('<')},
        {QLatin1String("&gt;"), QLatin1Char('>')},    {QLatin1String("&quot;"), QLatin1Char('"')},
        {QLatin1String("&#39;"), QLatin1Char('\'')}};
    for (const auto& [name, character] : escapes)
        if (at.startsWith(name))
            return {character, int(name.size())};
    return {QChar(), 0};
}

QString pasteUnescapedText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto [character, length] = text.at(i) == QLatin1Char('&') ? pasteUnescaped(text.mid(i)) : std::pair<QChar, int>();
        out += length > 0 ? character : text.at(i);
        i += length > 0 ? length : 1;
    }
    return out;
}

// An element of the cleaned markup from its start tag's inside (`b`, `a href="..."`, ...): the
// writer's own markup, so every value is quoted and escaped.
VTLDOMTextSnapshotNode pasteSnapshotElement(QStringView tag)
{
    VTLDOMTextSnapshotNode element;
    element.kind = VTLDOMTextSnapshotNode::Element;
    element.isHTML = true;
    const qsizetype nameEnd = tag.indexOf(QLatin1Char(' '));
    element.tagName = (nameEnd < 0 ? tag : tag.left(nameEnd)).toString();
    for (qsizetype at = nameEnd; at >= 0 && at < tag.size();) {
        const qsizetype equals = tag.indexOf(QLatin1String("=\""), at);
        const qsizetype close = equals < 0 ? -1 : tag.indexOf(QLatin1Char('"'), equals + 2);
        if (close < 0)
            break;
        const QString name = tag.mid(at, equals - at).trimmed().toString();
        const QString value = pasteUnescapedText(tag.mid(equals + 2, close - equals - 2));
        if (name == QLatin1String("style")) {
            for (const QString& declaration : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const int colon = declaration.indexOf(QLatin1Char(':'));
                if (colon <= 0)
                    continue;
                const QString property = declaration.left(colon), value = declaration.mid(colon + 1);
                element.style.insert(property, value);
                // The shorthand sets the style and the weight too, as a page reads them back
                // ("normal" where it names none).
                if (property == QLatin1String("font")) {
                    static const QStringList styles = {QStringLiteral("italic"), QStringLiteral("oblique")};
                    static const QStringList weights = {QStringLiteral("bold"), QStringLiteral("bolder"), QStringLiteral("lighter"),
                                                        QStringLiteral("100"),  QStringLiteral("200"),    QStringLiteral("300"),
                                                        QStringLiteral("400"),  QStringLiteral("500"),    QStringLiteral("600"),
                                                        QStringLiteral("700"),  QStringLiteral("800"),    QStringLiteral("900")};
                    QString style = QStringLiteral("normal"), weight = QStringLiteral("normal");
                    for (const QString& word : value.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                        if (styles.contains(word))
                            style = word;
                        else if (weights.contains(word))
                            weight = word;
                    }
                    element.style.insert(QStringLiteral("font-style"), style);
                    element.style.insert(QStringLiteral("font-weight"), weight);
                }
            }
        }
        element.attributes.insert(name, value);
        at = close + 1;
    }
    return element;
}

VTLDOMTextSnapshotNode pasteSnapshotOfParagraph(const QString& markup)
{
    VTLDOMTextSnapshotNode paragraph;
    paragraph.kind = VTLDOMTextSnapshotNode::Element;
    paragraph.isHTML = true;
    paragraph.tagName = QStringLiteral("div");
    // The nodes still open; a list's nodes keep their place as it grows.
    std::vector<VTLDOMTextSnapshotNode*> open{&paragraph};
    QString text = QStringLiteral("\n");
    const auto flush = [&] {
        if (text.isEmpty())
            return;
        VTLDOMTextSnapshotNode node;
        node.kind = VTLDOMTextSnapshotNode::Text;
        node.text = text;
        open.back()->children.append(node);
        text.clear();
    };
    const QStringView view(markup);
    for (qsizetype i = 0; i < view.size();) {
        const QChar c = view.at(i);
        if (c == QLatin1Char('<')) {
            const qsizetype end = view.indexOf(QLatin1Char('>'), i);
            if (end < 0)
                break;
            flush();
            const QStringView tag = view.mid(i + 1, end - i - 1);
            i = end + 1;
            if (tag.startsWith(QLatin1Char('/'))) {
                if (open.size() > 1)
                    open.pop_back();
                continue;
            }
            open.back()->children.append(pasteSnapshotElement(tag));
            if (open.back()->children.last().tagName != QLatin1String("br"))
                open.push_back(&open.back()->children.last());
            continue;
        }
        const auto [character, length] = c == QLatin1Char('&') ? pasteUnescaped(view.mid(i)) : std::pair<QChar, int>();
        text += length > 0 ? character : c;
        i += length > 0 ? length : 1;
    }
    flush();
    return paragraph;
}

bool pasteIsTooLargeToParse(const QString& html, const QByteArray& utf8)
{
    return utf8.size() > kPasteMaximumParsedBytes || html.count(QLatin1Char('<')) > kPasteMaximumTags;
}

// One parse of the whole markup (or of a piece pasteCuts cut).
VTLHTMLPasteParagraphs pasteCleanedPiece(const QString& html)
{
    const QByteArray utf8 = html.toUtf8();
    if (pasteIsTooLargeToParse(html, utf8)) {
        VTLPasteWriter writer;
        const QString text = pasteTextWithoutParsing(html);
        for (const QStringRef& line : text.splitRef(QLatin1Char('\n'))) {
            writer.text(line.toString());
            writer.closeParagraph();
        }
        return std::move(writer.result);
    }
    // The parser's global state is set up once, before two threads can parse at the same time.
    static const bool parserReady = (xmlInitParser(), true);
    Q_UNUSED(parserReady)
    // Deep nesting is parsed (not cut off with everything after it); the walk bounds what is kept.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                        | HTML_PARSE_COMPACT | XML_PARSE_HUGE;
    htmlDocPtr document = htmlReadMemory(utf8.constData(), utf8.size(), nullptr, "UTF-8", options);
    if (!document)
        return {};
    VTLHTMLPasteParagraphs cleaned = pasteCleanedFromTree(reinterpret_cast<xmlNode*>(document));
    xmlFreeDoc(document);
    return cleaned;
}

// Where the markup can be cut so that each piece, parsed alone, gives the paragraphs the whole
// gives there: after a paragraph's or a division's end tag that closes every element opened
// before it (html and body aside, which a piece's parse implies), where only white space comes
// before the next paragraph's or division's start tag. The walk through the tags follows what
// the parser does (quoted attribute values, comments, raw text of scripts and styles, empty
// and self-closed elements); anything else it is unsure of (an end tag of another element than
// the last one open, elements left open, CDATA, the body's end) leaves the rest uncut. None when the element bound could
// apply (a piece's parse counts its elements from the start, and implies html and body anew).
// At most `pieces` - 1 cuts, near the even divisions of the markup.
QVector<int> pasteCuts(const QString& html, int pieces)
{
    static const QSet<QString> empty = {
        QStringLiteral("br"),   QStringLiteral("img"),   QStringLiteral("hr"),       QStringLiteral("meta"),
        QStringLiteral("link"), QStringLiteral("input"), QStringLiteral("area"),     QStringLiteral("base"),
        QStringLiteral("col"),  QStringLiteral("param"), QStringLiteral("basefont"), QStringLiteral("frame"),
        QStringLiteral("isindex")};
    const int n = html.size();
    const QStringView view(html);
    const auto letter = [](QChar c) { return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')); };
    // A start tag of a paragraph or a division at `at`.
    const auto blockStartAt = [&](int at) {
        for (const QLatin1String name : {QLatin1String("<p"), QLatin1String("<div")}) {
            const int after = at + int(name.size());
            if (after < n && view.mid(at, name.size()).compare(name, Qt::CaseInsensitive) == 0
                && (html[after] == QLatin1Char('>') || html[after].isSpace()))
                return true;
        }
        return false;
    };
    // Start tags outnumber the elements the parser makes of them; it implies a few more.
    int startTags = 0;
    for (int i = html.indexOf(QLatin1Char('<')); i >= 0 && i + 1 < n; i = html.indexOf(QLatin1Char('<'), i + 1))
        startTags += letter(html[i + 1]) ? 1 : 0;
    if (startTags + 16 * pieces >= kPasteMaximumElements)
        return {};
    QVector<int> cuts;
    QStringList open;  // the elements open, innermost last
    for (int i = 0; i < n;) {
        if (html[i] != QLatin1Char('<')) {
            const int next = html.indexOf(QLatin1Char('<'), i);
            i = next < 0 ? n : next;
            continue;
        }
        if (view.mid(i, 4) == QLatin1String("<!--")) {
            const int end = html.indexOf(QLatin1String("-->"), i + 4);
            if (end < 0)
                break;
            i = end + 3;
            continue;
        }
        if (view.mid(i, 3) == QLatin1String("<![") || i + 1 >= n)
            break;
        const bool closing = html[i + 1] == QLatin1Char('/');
        if (html[i + 1] == QLatin1Char('!') || html[i + 1] == QLatin1Char('?')) {
            const int end = html.indexOf(QLatin1Char('>'), i);
            if (end < 0)
                break;
            i = end + 1;
            continue;
        }
        int j = i + (closing ? 2 : 1);
        if (j >= n || !letter(html[j])) {
            ++i;  // text to the parser
            continue;
        }
        const int nameStart = j;
        while (j < n && (html[j].isLetterOrNumber() || html[j] == QLatin1Char('-') || html[j] == QLatin1Char(':')))
            ++j;
        const QString name = html.mid(nameStart, j - nameStart).toLower();
        if (j < n && !html[j].isSpace() && html[j] != QLatin1Char('>') && html[j] != QLatin1Char('/'))
            break;
        j = VTLStringIndexOfHTMLTagEnd(html, j);
        if (j >= n)
            break;
        const bool selfClosed = html[j - 1] == QLatin1Char('/');
        i = j + 1;
        if (name == QLatin1String("html") || name == QLatin1String("body")) {
            if (closing)
                break;  // what follows the body's end is placed as the parser sees fit
            continue;
        }
        if (closing) {
            // An end tag of another element than the last one open is one the parser may ignore.
            if (open.isEmpty() || open.last() != name)
                break;
            open.removeLast();
            if (!open.isEmpty() || (name != QLatin1String("p") && name != QLatin1String("div")))
                continue;
            int next = i;
            while (next < n && html[next].isSpace())
                ++next;
            const int wanted = int(qint64(cuts.size() + 1) * n / pieces);
            if (next > wanted && next < n && blockStartAt(next)) {
                cuts.append(next);
                if (cuts.size() == pieces - 1)
                    break;
            }
            continue;
        }
        if (empty.contains(name) || selfClosed)
            continue;
        open.append(name);
        // A script's or a style's text is raw to the parser, up to its end tag.
        if (name == QLatin1String("script") || name == QLatin1String("style")) {
            const int end = html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
            if (end < 0)
                break;
            i = end;
        }
    }
    return cuts;
}

} // namespace

namespace {

// The paragraph divisions of `paragraphs` [first, end), as VTLHTMLPasteSnapshotOfParagraphs reads them.
QList<VTLDOMTextSnapshotNode> pasteSnapshotsOfParagraphs(const QStringList& paragraphs, int first, int end)
{
    QList<VTLDOMTextSnapshotNode> nodes;
    nodes.reserve(end - first);
    for (int i = first; i < end; ++i)
        nodes.append(pasteSnapshotOfParagraph(paragraphs.at(i)));
    return nodes;
}

VTLDOMTextSnapshotNode pasteSnapshotContainer()
{
    VTLDOMTextSnapshotNode container;
    container.kind = VTLDOMTextSnapshotNode::Element;
    container.isHTML = true;
    container.tagName = QStringLiteral("div");
    return container;
}

int pastePiecesFor(const QString& html)
{
    // A long paste is parsed in pieces on several threads; a short one is not worth the threads.
    constexpr int kPasteCharactersPerPiece = 48 * 1024;
    return std::clamp(int(html.size() / kPasteCharactersPerPiece), 1, std::clamp(QThread::idealThreadCount(), 1, 8));
}

// The cleaned paragraphs of `html` in at most `pieces` parts; with `snapshot`, each part also
// reads its paragraphs' snapshot on the thread that cleaned them.
VTLHTMLPasteParagraphs pasteCleanedInPieces(const QString& html, int pieces, VTLDOMTextSnapshotNode* snapshot,
                                            const VTLHTMLPastePieceReader& reader = nullptr)
{
    if (snapshot)
        *snapshot = pasteSnapshotContainer();
    if (html.isEmpty())
        return {};
    // Markup too large to parse is given as its text, whole.
    const bool cuttable = pieces > 1 && html.size() <= kPasteMaximumParsedBytes / 3 && html.count(QLatin1Char('<')) <= kPasteMaximumTags;
    const QVector<int> cuts = cuttable ? pasteCuts(html, pieces) : QVector<int>();
    if (cuts.isEmpty()) {
        VTLHTMLPasteParagraphs cleaned = pasteCleanedPiece(html);
        if (snapshot)
            *snapshot = VTLHTMLPasteSnapshotOfParagraphs(cleaned);
        return cleaned;
    }
    std::vector<VTLHTMLPasteParagraphs> parts(static_cast<size_t>(cuts.size() + 1));
    std::vector<QList<VTLDOMTextSnapshotNode>> nodes(snapshot ? parts.size() : 0);
    const auto clean = [&html, &cuts, &parts, &nodes, snapshot, &reader](int part) {
        const int start = part == 0 ? 0 : cuts[part - 1], end = part == cuts.size() ? html.size() : cuts[part];
        VTLHTMLPasteParagraphs& cleaned = parts[size_t(part)];
        cleaned = pasteCleanedPiece(html.mid(start, end - start));
        if (!snapshot)
            return;
        nodes[size_t(part)] = pasteSnapshotsOfParagraphs(cleaned.paragraphs, 0, int(cleaned.paragraphs.size()));
        if (reader)
            reader(part, int(cuts.size()) + 1, nodes[size_t(part)]);
    };
    const VTLDispatchGroup group;
    for (int part = 1; part <= cuts.size(); ++part)
        group.async(VTLDispatchQueue::global(), [&clean, part] { clean(part); });
    clean(0);
    group.wait();
    VTLHTMLPasteParagraphs cleaned = std::move(parts.front());
    for (size_t part = 1; part < parts.size(); ++part) {
        cleaned.paragraphs.append(parts[part].paragraphs);
        cleaned.textLength += parts[part].textLength;
        cleaned.lines += parts[part].lines;
    }
    if (snapshot) {
        snapshot->children = std::move(nodes.front());
        for (size_t part = 1; part < nodes.size(); ++part)
            snapshot->children.append(nodes[part]);
    }
    return cleaned;
}

} // namespace

VTLHTMLPasteParagraphs VTLHTMLPasteCleanedParagraphs(const QString& html)
{
    return pasteCleanedInPieces(html, pastePiecesFor(html), nullptr);
}

VTLHTMLPasteParagraphs VTLHTMLPasteCleanedParagraphsInPieces(const QString& html, int pieces)
{
    return pasteCleanedInPieces(html, pieces, nullptr);
}

VTLHTMLPasteParagraphs VTLHTMLPasteCleanedParagraphsAndSnapshot(const QString& html, VTLDOMTextSnapshotNode* snapshot,
                                                                const VTLHTMLPastePieceReader& reader)
{
    return pasteCleanedInPieces(html, pastePiecesFor(html), snapshot, reader);
}

VTLHTMLPasteParagraphs VTLHTMLPasteCleanedParagraphsAndSnapshotInPieces(const QString& html, int pieces,
                                                                        VTLDOMTextSnapshotNode* snapshot,
                                                                        const VTLHTMLPastePieceReader& reader)
{
    return pasteCleanedInPieces(html, pieces, snapshot, reader);
}

VTLDOMTextSnapshotNode VTLHTMLPasteSnapshotOfParagraphs(const VTLHTMLPasteParagraphs& paragraphs)
{
    VTLDOMTextSnapshotNode container = pasteSnapshotContainer();
    // Thousands of paragraphs are read in slices on several threads.
    constexpr int kParagraphsPerSlice = 200;
    const int count = int(paragraphs.paragraphs.size());
    const int slices = std::clamp(count / kParagraphsPerSlice, 1, std::clamp(QThread::idealThreadCount(), 1, 8));
    std::vector<QList<VTLDOMTextSnapshotNode>> read(static_cast<size_t>(slices));
    const auto readSlice = [&paragraphs, &read, count, slices](int slice) {
        read[size_t(slice)] = pasteSnapshotsOfParagraphs(paragraphs.paragraphs, count * slice / slices, count * (slice + 1) / slices);
    };
    const VTLDispatchGroup group;
    for (int slice = 1; slice < slices; ++slice)
        group.async(VTLDispatchQueue::global(), [&readSlice, slice] { readSlice(slice); });
    readSlice(0);
    group.wait();
    container.children = std::move(read.front());
    for (size_t slice = 1; slice < read.size(); ++slice)
        container.children.append(read[slice]);
    return container;
}

QString VTLHTMLPasteMarkupOfParagraphs(const VTLHTMLPasteParagraphs& paragraphs)
{
    QString markup;
    qsizetype size = 0;
    for (const QString& paragraph : paragraphs.paragraphs)
        size += paragraph.size() + 7;
    markup.reserve(int(size));
    for (const QString& paragraph : paragraphs.paragraphs)
        markup += QStringLiteral("<p>") % paragraph % QStringLiteral("</p>");
    return markup;
}

QString VTLHTMLPasteCleanedMarkup(const QString& html)
{
    return VTLHTMLPasteMarkupOfParagraphs(VTLHTMLPasteCleanedParagraphs(html));
}

QString VTLHTMLPasteText(const QString& html)
{
    return VTLHTMLPasteTextOfCleanedMarkup(VTLHTMLPasteCleanedMarkup(html));
}

QString VTLHTMLPasteTextOfCleanedMarkup(const QString& cleaned)
{
    return pasteTextWithoutParsing(cleaned).trimmed();
}
