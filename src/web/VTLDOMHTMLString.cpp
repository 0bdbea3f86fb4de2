/*
 * Edits HTML held in strings, moves markup between strings and DOM nodes, and starts a few
 * operations in the page. The trims share one walker that changes the caller's string in place and
 * returns how many characters it took out; callers use that count to shift later indexes. Markup
 * read from a node can go on through Tidy, where a null result means failure and the plain markup
 * is used instead. The font-size conversions search two constant tables and answer 0 or a null
 * string when nothing matches. Caret lookup and cross-fades pass their arguments to runtime
 * operations on the view's document.
 */
#include "web/VTLDOMHTMLString.h"

#include "foundation/VTLCFormat.h"
#include "web/VTLCSS.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"

#include <QRandomGenerator>

#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

namespace {

// Entry i belongs to legacy size i + 1, so the order matters. The two scales overlap but are not
// the same: 9 pixels has a keyword and no legacy size, 48 pixels has a legacy size and no keyword.
const int kLegacyPixels[] = {10, 13, 16, 18, 24, 32, 48};
const struct { const char* keyword; int pixels; } kKeywords[] = {
    {"xx-small", 9}, {"x-small", 10}, {"small", 13}, {"medium", 16}, {"large", 18}, {"x-large", 24}, {"xx-large", 32},
};

constexpr QChar kNoBreakSpace(0x00A0);

// The white-space walk of the trims: `step` is -1 (left) or +1 (right).
int trimWalk(QString* html, qint64 index, int step)
{
    // The public trims pass their pointer and index on unchecked and rely on this test. An index
    // equal to the size is also refused, so a range or tag that ends the string needs no special
    // case.
    if (!html || index < 0 || index >= html->size())
        return 0;
    // A left walk meets a tag's ">" first and leaves it at "<", so the brackets change roles with
    // the direction.
    const QChar opening = step > 0 ? QLatin1Char('<') : QLatin1Char('>');
    const QChar closing = step > 0 ? QLatin1Char('>') : QLatin1Char('<');
    int i = int(index), removed = 0;
    bool inTag = false;
    // Example, left from the "<" at 3 in "a  <b>": the blank at 2 goes and "<" moves to 2, the
    // blank at 1 goes and "<" moves to 1, then "a" at 0 ends the walk with 2 removed. Meeting "<"
    // again is harmless, as it only clears inTag.
    while (i >= 0 && i < html->size()) {
        const QChar c = html->at(i);
        if (c == opening) {
            inTag = true;
        } else if (c == closing) {
            inTag = false;
        } else if (!inTag) {
            if (!c.isSpace())
                break;
            // The character now at this index comes next, whichever the direction.
            html->remove(i, 1);
            ++removed;
            continue;
        }
        i += step;
    }
    return removed;
}

} // namespace

int VTLDOMTrimWhitespaceLeftOfIndexInHTMLString(QString* html, qint64 index)
{
    return trimWalk(html, index, -1);
}

int VTLDOMTrimWhitespaceRightOfIndexInHTMLString(QString* html, qint64 index)
{
    return trimWalk(html, index, +1);
}

VTLRange VTLDOMTrimWhitespaceAroundRangeInHTMLString(QString* html, VTLRange range)
{
    // The left walk must come first, since its count corrects the end. For "x  <b>  y" and the
    // range (3, 3), 2 go on the left, the right walk starts at 6 - 2 = 4 and removes 2, and the
    // answer is (1, 2).
    const int left = trimWalk(html, range.location, -1);
    const int right = trimWalk(html, range.end() - left, +1);
    return VTLMakeRange(range.location - left, right);
}

void VTLDOMTrimWhitespaceAroundOccurrencesOfTagNameInHTMLString(QString* html, const QString& tagName)
{
    if (!html || tagName.isNull())
        return;
    const QString tag = QLatin1Char('<') + tagName + QLatin1Char('>');
    int from = 0;
    while (true) {
        const int at = html->indexOf(tag, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        const int left = trimWalk(html, at, -1);
        // What the left walk removed lay before the tag, so the tag now starts at `at - left`, and
        // this is the index just past it. The right walk removes nothing before that index, so the
        // search can resume there.
        const int after = at - left + int(tag.size());
        const int right = trimWalk(html, after, +1);
        from = after;
        if (right >= html->size())
            break;
    }
}

VTLRange VTLDOMTextWhitespaceRangeAroundIndex(const VTLDOMNode& textNode, qint64 index, bool skipLeadingNewline)
{
    if (textNode.isNull())
        return VTLMakeRange(VTLNotFound, 0);
    return VTLTextWhitespaceRangeAroundIndex(textNode.textContent(), index, skipLeadingNewline);
}

VTLRange VTLTextWhitespaceRangeAroundIndex(const QString& textContent, qint64 index, bool skipLeadingNewline)
{
    QString text = textContent;
    const bool dropped = skipLeadingNewline && text.startsWith(QLatin1Char('\n'));
    if (dropped)
        text.remove(0, 1);
    const qint64 n = text.size();
    // An index outside the text is clamped, so a caret past the end still finds the white space
    // that ends the text.
    const qint64 i = qBound<qint64>(0, index, n);
    qint64 start = i, end = i;
    // The first character is never part of the run.
    while (start >= 2 && text.at(int(start - 1)).isSpace())
        --start;
    if (index < n)
        while (end < n && text.at(int(end)).isSpace())
            ++end;
    // For "a  b" and index 2 the run is (1, 2). For "\na  b" with the newline skipped the same
    // index gives (2, 2), because the start is moved back into the full text.
    return VTLMakeRange(start + (dropped ? 1 : 0), end - start);
}

QString VTLDOMTextWhitespacePaddingForLength(qint64 length, bool shortenByOne, bool onlyOrdinarySpaces)
{
    // A length of 0 is not shortened, and a negative length gives an empty string.
    const qint64 count = qMax<qint64>(0, length - (length != 0 && shortenByOne ? 1 : 0));
    if (onlyOrdinarySpaces)
        return QString(int(count), QLatin1Char(' '));
    // A browser collapses runs of ordinary spaces and drops them at line ends: alternate with
    // no-break spaces, starting and ending with them.
    QString padding;
    padding.reserve(int(count));
    // An ordinary space goes only to odd positions with at least two characters after them. With N
    // for no-break and S for ordinary, 4 characters give NSNN, 5 give NSNNN and 6 give NSNSNN.
    for (qint64 pos = 0; pos < count; ++pos)
        padding += pos > 0 && pos % 2 == 1 && count - pos - 1 >= 2 ? QChar(QLatin1Char(' ')) : kNoBreakSpace;
    return padding;
}

QString VTLHTMLEscapedString(const QString& text)
{
    // Single quotes are left as they are, so an escaped value has to stand between double quotes
    // in an attribute.
    return text.toHtmlEscaped();
}

QString VTLDOMInnerHTML(const VTLDOMNode& node)
{
    // Text comes back unescaped here, unlike the text children of a fragment below.
    if (node.isTextNode())
        return node.property(QStringLiteral("wholeText")).toString();
    if (node.nodeType() == kVTLDOMDocumentFragmentNode) {
        // Text children are markup-escaped: a fragment's serialisation must read back as the same text.
        QString html;
        // Children of other kinds, such as comments, add nothing to the result.
        for (const VTLDOMNode& child : node.childNodes()) {
            if (child.isElement())
                html += VTLDOMElement(child).outerHTML();
            else if (child.isTextNode())
                html += VTLHTMLEscapedString(child.property(QStringLiteral("wholeText")).toString());
            else if (child.nodeType() == kVTLDOMDocumentFragmentNode)
                html += VTLDOMInnerHTML(child);
        }
        return html;
    }
    if (node.isElement())
        return VTLDOMElement(node).innerHTML();
    return {};
}

QString VTLHTMLTidyDocumentFromString(const QString& html)
{
    if (html.isNull())
        return {};
    TidyDoc doc = tidyCreate();
    TidyBuffer output, errors;
    tidyBufInit(&output);
    tidyBufInit(&errors);
    QString result;
    // The encoding set here has to match the toUtf8 and fromUtf8 conversions below. The error
    // buffer keeps Tidy's messages off the standard error stream.
    bool ok = tidyOptSetBool(doc, TidyHtmlOut, yes) && tidyOptSetValue(doc, TidyCharEncoding, "utf8")
        && tidySetErrorBuffer(doc, &errors) >= 0;
    const QByteArray utf8 = html.toUtf8();
    int rc = ok ? tidyParseString(doc, utf8.constData()) : -1;
    if (rc >= 0)
        rc = tidyCleanAndRepair(doc);
    if (rc >= 0)
        rc = tidyRunDiagnostics(doc);
    // Tidy answers 1 for warnings and 2 for errors, and after errors it writes no document unless
    // output is forced. A negative code skips the remaining steps, but the releases at the end
    // still run.
    if (rc > 1 && !tidyOptSetBool(doc, TidyForceOutput, yes))
        rc = -1;
    if (rc >= 0)
        rc = tidySaveBuffer(doc, &output);
    // An empty output becomes an empty string that is not null, since null tells callers that Tidy
    // failed.
    if (rc >= 0)
        result = output.bp ? QString::fromUtf8(reinterpret_cast<const char*>(output.bp), int(output.size))
                           : QString(QLatin1String(""));
    tidyBufFree(&output);
    tidyBufFree(&errors);
    tidyRelease(doc);
    return result;
}

QString VTLDOMInnerHTMLTidy(const VTLDOMNode& node)
{
    const QString inner = VTLDOMInnerHTML(node);
    if (inner.isNull())
        return inner;
    const QString tidy = VTLHTMLTidyDocumentFromString(inner);
    return tidy.isNull() ? inner : tidy;
}

QString VTLDOMAppendStringInsideFirstNodeHTMLString(const QString& html, const QString& string)
{
    const int end = html.indexOf(QLatin1Char('>'));
    if (html.isNull() || string.isEmpty() || end < 0)
        return html;
    // The string must bring its own leading blank: "<p>" with " id=\"a\"" gives "<p id=\"a\">".
    // The attribute string built from a dictionary has that form.
    QString result = html;
    return result.insert(end, string);
}

QString VTLDOMIdentifierByExtractingFromHTMLString(const QString& html)
{
    const int end = html.indexOf(QLatin1Char('>'));
    if (end < 0)
        return {};
    const QString tag = html.left(end);
    const int at = tag.indexOf(QStringLiteral("id=\""));
    if (at < 0)
        return {};
    // The 4 skips id=" itself, so the value runs from there to the next double quote.
    const int close = tag.indexOf(QLatin1Char('"'), at + 4);
    return close < 0 ? QString() : tag.mid(at + 4, close - at - 4);
}

QString VTLDOMHTMLAttributeStringFromAttributesDictionary(const QVariantMap& attributes)
{
    if (attributes.isEmpty())
        return {};
    QString out;
    // Both texts go into one arg call, so a "%1" or "%2" inside a key or value is not taken for a
    // placeholder.
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        out += QStringLiteral(" %1=\"%2\"").arg(it.key(), VTLHTMLEscapedString(it.value().toString()));
    return out;
}

// The name is what precedes the first "=", trimmed; the value is what lies between the next two
// double quotes, neither trimmed nor unescaped. The outputs are written only on success.
static bool splitAttribute(const QString& attribute, QString* name, QString* value)
{
    const int eq = attribute.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    const int open = attribute.indexOf(QLatin1Char('"'), eq);
    const int close = open < 0 ? -1 : attribute.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return false;
    *name = attribute.left(eq).trimmed();
    *value = attribute.mid(open + 1, close - open - 1);
    return true;
}

QString VTLDOMAttributeNameByExtractingFromString(const QString& attribute)
{
    QString name, value;
    return splitAttribute(attribute, &name, &value) ? name : QString();
}

QString VTLDOMAttributeValueByExtractingFromString(const QString& attribute)
{
    QString name, value;
    return splitAttribute(attribute, &name, &value) ? value : QString();
}

int VTLDOMPixelSizeForLegacyFontSize(int size)
{
    return size >= 1 && size <= 7 ? kLegacyPixels[size - 1] : 0;
}

int VTLDOMPixelSizeForLegacyFontSizeString(const QString& keyword)
{
    for (const auto& k : kKeywords)
        if (keyword == QLatin1String(k.keyword))
            return k.pixels;
    return 0;
}

int VTLDOMPixelSizeForFontSizeDirective(const QVariant& value)
{
    if (value.userType() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // Stays true for an empty text, which then converts to 0 and gives 0. Plain digits are a
        // legacy size, not pixels: "3" gives 16, while "3px" gives 3.
        bool digitsOnly = true;
        for (const QChar c : text)
            digitsOnly = digitsOnly && c.isDigit();
        if (digitsOnly)
            return VTLDOMPixelSizeForLegacyFontSize(text.toInt());
        if (text.endsWith(QLatin1String("px"))) {
            // Reads the leading integer only, with a minus sign allowed in first place: "-2px"
            // gives -2, "1.5px" gives 1 and "px" gives 0.
            int i = 0;
            while (i < text.size() && (text.at(i).isDigit() || (i == 0 && text.at(i) == QLatin1Char('-'))))
                ++i;
            return text.left(i).toInt();
        }
        return VTLDOMPixelSizeForLegacyFontSizeString(text);
    }
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && value.canConvert<double>() ? VTLDOMPixelSizeForLegacyFontSize(number) : 0;
}

int VTLDOMLegacyFontSizeForPixelSize(int pixels)
{
    for (int i = 0; i < 7; ++i)
        if (kLegacyPixels[i] == pixels)
            return i + 1;
    return 0;
}

QString VTLDOMLegacyFontSizeStringForPixelSize(int pixels)
{
    for (const auto& k : kKeywords)
        if (k.pixels == pixels)
            return QLatin1String(k.keyword);
    return {};
}

VTLDOMRange VTLDOMCaretRangeFromPoint(VTLWebView* webView, double x, double y)
{
    if (!webView)
        return {};
    const VTLDOMDocument document = webView->domDocument();
    return VTLDOMRange::fromVariant(VTLDOMRunOperation(document, "caretRange", {x, y}));
}

namespace {

bool crossFade(VTLWebView* webView, const QString& elementIdentifier, const QString& imageURL,
               const QString& foregroundImageURL, double duration)
{
    if (!webView || elementIdentifier.isEmpty() || imageURL.isEmpty())
        return false;
    // A new URL each time, so that the engine loads the image again rather than from its cache.
    const QString url = imageURL + QStringLiteral("?r=") + QString::number(QRandomGenerator::global()->bounded(100000000));
    // URLs go into the CSS as quoted strings and into the page as arguments, never as script text.
    QString background = VTLCSSURLValue(url);
    // CSS paints the first image of the list on top, so the foreground goes before the new image.
    // The test is for null, not empty: null means a single layer.
    if (!foregroundImageURL.isNull())
        background = VTLCSSURLValue(foregroundImageURL) + QStringLiteral(", ") + background;
    // `url` is the same text as in `background`, so the image loaded is the one shown. The
    // duration is rounded to two decimals, and an invalid result, as for a null document, reads as
    // false.
    return VTLDOMRunOperation(webView->domDocument(), "crossFade",
                              {elementIdentifier, url, background, VTLStringWithCFormat("%.2f", duration)})
        .toBool();
}

} // namespace

bool VTLDOMReplaceBackgroundImageWithCrossFade(VTLWebView* webView, const QString& elementIdentifier,
                                               const QString& imageURL, double duration)
{
    return crossFade(webView, elementIdentifier, imageURL, QString(), duration);
}

bool VTLDOMReplaceBackgroundImageWithCrossFadeAndStaticForegroundImage(VTLWebView* webView, const QString& elementIdentifier,
                                                                       const QString& imageURL, const QString& foregroundImageURL,
                                                                       double duration)
{
    // A null foreground is turned into a non-null string so that this form still produces two
    // layers.
    return crossFade(webView, elementIdentifier, imageURL, foregroundImageURL.isNull() ? QStringLiteral("") : foregroundImageURL,
                     duration);
}
