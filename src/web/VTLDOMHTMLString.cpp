#include "web/VTLDOMHTMLString.h"

#include "web/VTLWebScriptRuntime.h"

#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

namespace {

const int kLegacyPixels[] = {10, 13, 16, 18, 24, 32, 48};
const struct { const char* keyword; int pixels; } kKeywords[] = {
    {"xx-small", 9}, {"x-small", 10}, {"small", 13}, {"medium", 16}, {"large", 18}, {"x-large", 24}, {"xx-large", 32},
};

} // namespace

QString VTLHTMLEscapedString(const QString& text)
{
    return text.toHtmlEscaped();
}

QString VTLDOMInnerHTML(const VTLDOMNode& node)
{
    if (node.isTextNode())
        return node.property(QStringLiteral("wholeText")).toString();
    if (node.nodeType() == kVTLDOMDocumentFragmentNode) {
        // Text children are markup-escaped: a fragment's serialisation must read back as the same text.
        QString html;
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
    bool ok = tidyOptSetBool(doc, TidyHtmlOut, yes) && tidyOptSetValue(doc, TidyCharEncoding, "utf8")
        && tidySetErrorBuffer(doc, &errors) >= 0;
    const QByteArray utf8 = html.toUtf8();
    int rc = ok ? tidyParseString(doc, utf8.constData()) : -1;
    if (rc >= 0)
        rc = tidyCleanAndRepair(doc);
    if (rc >= 0)
        rc = tidyRunDiagnostics(doc);
    if (rc > 1 && !tidyOptSetBool(doc, TidyForceOutput, yes))
        rc = -1;
    if (rc >= 0)
        rc = tidySaveBuffer(doc, &output);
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
    const int close = tag.indexOf(QLatin1Char('"'), at + 4);
    return close < 0 ? QString() : tag.mid(at + 4, close - at - 4);
}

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
        bool digitsOnly = true;
        for (const QChar c : text)
            digitsOnly = digitsOnly && c.isDigit();
        if (digitsOnly)
            return VTLDOMPixelSizeForLegacyFontSize(text.toInt());
        if (text.endsWith(QLatin1String("px"))) {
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
