/*
 * Rewrites an HTML page by running a list of blocks over its libxml2 tree and printing the result
 * through Tidy. URL attributes travel through both printers as tokens and get their values back at
 * the end, and text the blocks want before the document is added last. The file variants check
 * size and encoding first; a null string means failure throughout. The blocks at the end turn an
 * index page's stylesheet links and reader script into the service's template tags.
 */
#include "export/VTLHTMLProcessor.h"

#include "export/VTLExportTemplate.h"
#include "foundation/VTLFileSys.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QUuid>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>
#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

namespace {

const xmlChar* xmlText(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// Ignores case; null and nodes other than elements give false, so blocks may ask about whatever
// the walk hands them.
bool elementNamed(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           xmlStrcasecmp(node->name, xmlText(name)) == 0;
}

// xmlGetProp returns a copy the caller must free, hence the detour through value. A missing
// attribute and an empty one both come back empty.
QByteArray attributeValue(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, xmlText(name));
    if (!value)
        return {};
    QByteArray bytes(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return bytes;
}

// Whether a value may stand inside `'…'` of the service's template language.
bool isSafeTemplateValue(const QByteArray& value)
{
    // The cast matters where char is signed: the bytes of a UTF-8 "é" would be negative there and
    // be refused as control characters.
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\'' || c == '"' || c == '\\')
            return false;
    return !value.contains("%}") && !value.contains("{%") && !value.contains("{{") && !value.contains("}}");
}

// libxml2's printer escapes URL attributes (href, src, action, name) as URLs, which would change
// the values the blocks wrote and those they left alone. Each such value is printed as a token and
// put back, escaped for an attribute, after Tidy has printed the document.
void tokenizeURLAttributes(xmlNode* node, const QByteArray& tokenBase, QList<QByteArray>* values)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
                const char* name = reinterpret_cast<const char*>(attribute->name);
                if (qstricmp(name, "href") && qstricmp(name, "src") && qstricmp(name, "action") && qstricmp(name, "name"))
                    continue;
                // An attribute without a value gives null; it is stored as an empty entry so that
                // positions and token numbers stay in step.
                xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
                values->append(value ? QByteArray(reinterpret_cast<const char*>(value)) : QByteArray());
                xmlFree(value);
                // The number is the value's position in the list. Base, number and closing letter
                // are plain letters and digits, which neither printer has a reason to escape.
                const QByteArray token = tokenBase + QByteArray::number(values->size() - 1) + 'x';
                xmlSetProp(node, attribute->name, xmlText(token.constData()));
            }
        }
        tokenizeURLAttributes(node->children, tokenBase, values);
    }
}

// The ampersand has to go first: replaced later, it would turn a fresh "&quot;" into "&amp;quot;".
// Single quotes stay, as the template tags need them inside the double-quoted attribute.
QByteArray escapedAttributeValue(QByteArray value)
{
    return value.replace('&', "&amp;").replace('"', "&quot;").replace('<', "&lt;").replace('>', "&gt;");
}

void walkNode(VTLHTMLProcessorContext& context, xmlNode* node, const QList<VTLHTMLProcessBlock>& blocks)
{
    // Blocks see a node before its children and may change both, but must not free the node: its
    // children are read next.
    for (const auto& block : blocks)
        block(context, node);
    // The next sibling is read after the previous one was walked: nodes inserted there are walked.
    for (xmlNode* child = node->children; child; child = child->next)
        walkNode(context, child, blocks);
}

QString tidied(const QByteArray& html, const VTLHTMLProcessor& processor)
{
    TidyDoc doc = tidyCreate();
    TidyBuffer output;
    TidyBuffer diagnostics;
    tidyBufInit(&output);
    tidyBufInit(&diagnostics);
    // The first option that cannot be set ends the chain and skips parsing and printing; the
    // buffers and the document are still released below.
    bool ok = tidyOptSetBool(doc, TidyHtmlOut, yes) && tidyOptSetValue(doc, TidyBodyOnly, "no") &&
              tidyOptSetValue(doc, TidyCharEncoding, "utf8") && tidyOptSetInt(doc, TidyWrapLen, processor.lineWrapLength) &&
              (!processor.prettyPrint || tidyOptSetValue(doc, TidyIndentContent, "yes")) &&
              (!processor.stripComments || tidyOptSetBool(doc, TidyHideComments, yes)) &&
              tidySetErrorBuffer(doc, &diagnostics) >= 0;
    ok = ok && tidyParseString(doc, html.constData()) >= 0;
    // Tidy prints nothing for a document with errors unless output is forced, and parsing returns
    // a positive value for mere errors and warnings.
    ok = ok && tidyOptSetBool(doc, TidyForceOutput, yes) && tidySaveBuffer(doc, &output) >= 0;
    QString result;
    // The result stays null only on failure. When Tidy printed nothing it is empty but not null, a
    // difference processHTML and its callers test for.
    if (ok)
        result = output.bp ? QString::fromUtf8(reinterpret_cast<const char*>(output.bp), int(output.size))
                           : QString(QLatin1String(""));
    tidyBufFree(&output);
    tidyBufFree(&diagnostics);
    tidyRelease(doc);
    return result;
}

// The walk starts at the document node, so this fires once per page. The tag goes into the context
// and not the tree, where it would be text before the doctype for Tidy to move.
void templateLibraryTagBlock(VTLHTMLProcessorContext& context, xmlNode* node)
{
    if (node && node->type == XML_HTML_DOCUMENT_NODE)
        context.leadingText = "{% load reader_tags %}\n";
}

// Takes every link element with an href, whatever its rel: "css/a.css" becomes "{% asset
// 'css/a.css' %}". A value that cannot stand between the quotes is reported and kept.
void styleSheetLinkBlock(VTLHTMLProcessorContext& context, xmlNode* node)
{
    if (!elementNamed(node, "link"))
        return;
    const QByteArray href = attributeValue(node, "href");
    if (href.isEmpty())
        return;
    if (!isSafeTemplateValue(href)) {
        context.errors.append(VTLExportMakeError(
            kVTLErrorFileSystemGenericWriteErrorCode,
            QStringLiteral("The link \"%@\" in \"%@\" was left unchanged: it cannot be put into the service's template."),
            {QString::fromUtf8(href), context.fileName}, kVTLErrorDomain));
        return;
    }
    xmlSetProp(node, xmlText("href"), xmlText(QByteArray("{% asset '" + href + "' %}").constData()));
}

// Replaces the whole src, folder included, when it ends in "app.js". The added script assigns to
// window.velk.constants, which must exist by then, so it follows the reader script.
void readerScriptBlock(VTLHTMLProcessorContext&, xmlNode* node)
{
    if (!elementNamed(node, "script"))
        return;
    const QByteArray src = attributeValue(node, "src");
    if (src.size() < 6 || !src.endsWith("app.js"))
        return;
    xmlSetProp(node, xmlText("src"), xmlText("{{ js_base_url }}app.js"));
    xmlNode* constants = xmlNewDocNode(node->doc, nullptr, xmlText("script"), nullptr);
    xmlAddChild(constants, xmlNewDocText(node->doc, xmlText("window.velk.constants.kBaseURL = '{{ base_url }}';\n"
                                                             "window.velk.constants.kWorkerThreadsScriptUrlBase = '{{ js_base_url }}';")));
    // The walk reaches the new script next; having no src, it is not matched again. From here the
    // tree owns it.
    xmlAddNextSibling(node, constants);
}

} // namespace

QString VTLHTMLProcessor::processHTML(const QByteArray& utf8, const QString& name, const QList<VTLHTMLProcessBlock>& blocks,
                                      QList<VTLError>* blockErrors) const
{
    const int options = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    htmlDocPtr document = htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", options);
    if (!document)
        return {};
    VTLHTMLProcessorContext context;
    context.document = document;
    context.fileName = name;
    walkNode(context, reinterpret_cast<xmlNode*>(document), blocks);
    // A fresh identifier keeps the tokens from matching text of the page. They are set after the
    // blocks have run, so blocks see the real values and what they wrote is protected too.
    const QByteArray tokenBase = "vtlvalue" + QUuid::createUuid().toByteArray(QUuid::Id128) + 'n';
    QList<QByteArray> values;
    tokenizeURLAttributes(document->children, tokenBase, &values);
    xmlChar* edited = nullptr;
    int size = 0;
    htmlDocDumpMemoryFormat(document, &edited, &size, 0);
    const QByteArray html = edited ? QByteArray(reinterpret_cast<const char*>(edited), size) : QByteArray();
    xmlFree(edited);
    xmlFreeDoc(document);
    if (blockErrors)
        blockErrors->append(context.errors);
    QString result = tidied(html, *this);
    if (result.isNull())
        return result;
    // Added only now, so that neither the parser nor Tidy sees text ahead of the document.
    QByteArray bytes = context.leadingText + result.toUtf8();
    // From the last token on, so that token 1 is not found inside token 10.
    for (qsizetype i = values.size() - 1; i >= 0; --i)
        bytes.replace(tokenBase + QByteArray::number(i) + 'x', escapedAttributeValue(values.at(i)));
    return QString::fromUtf8(bytes);
}

QString VTLHTMLProcessor::processHTMLFile(const QString& path, const QList<VTLHTMLProcessBlock>& blocks, VTLError* error,
                                          QList<VTLError>* blockErrors) const
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    auto fail = [&](const QString& reason) {
        if (error)
            *error = VTLExportMakeError(kVTLErrorFileSystemGenericReadErrorCode, reason, {name}, kVTLErrorDomain);
        return QString();
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("The file \"%@\" could not be read."));
    if (file.size() > kVTLHTMLProcessorMaximumFileSize)
        return fail(QStringLiteral("The file \"%@\" is larger than 16 MB and was not processed."));
    // One byte more than the limit is asked for, so a file that grew after the size check is still
    // caught, while one of exactly the limit passes.
    const QByteArray bytes = file.read(kVTLHTMLProcessorMaximumFileSize + 1);
    if (bytes.size() > kVTLHTMLProcessorMaximumFileSize)
        return fail(QStringLiteral("The file \"%@\" is larger than 16 MB and was not processed."));
    QTextCodec::ConverterState state;
    // Decoded only to check it; the original bytes are parsed. Remaining characters mean a
    // sequence cut off at the end of the file.
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), int(bytes.size()), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return fail(QStringLiteral("The file \"%@\" is not UTF-8 text."));
    return processHTML(bytes, name, blocks, blockErrors);
}

bool VTLHTMLProcessor::processHTMLFile(const QString& path, const QString& outputPath, const QList<VTLHTMLProcessBlock>& blocks,
                                       VTLError* error, QList<VTLError>* blockErrors) const
{
    // On failure the output path is not touched. An empty result that is not null is still
    // written.
    const QString result = processHTMLFile(path, blocks, error, blockErrors);
    if (result.isNull())
        return false;
    int err = 0;
    if (VTLFileSysWriteFileAtomically(outputPath, result.toUtf8(), &err, false))
        return true;
    if (error)
        *error = VTLExportMakeError(kVTLErrorFileSystemGenericWriteErrorCode, QStringLiteral("The file \"%@\" could not be written."),
                                    {QFileInfo(outputPath).fileName()}, kVTLErrorDomain);
    return false;
}

QList<VTLHTMLProcessBlock> VTLHTMLProcessorBlocksForQuillmerePlatformExportOfIndexHTML()
{
    // The three act on different nodes (document, link, script), so their order does not matter.
    return {templateLibraryTagBlock, styleSheetLinkBlock, readerScriptBlock};
}

const QHash<QString, QList<VTLHTMLProcessBlock>>& VTLHTMLProcessorBlocksByFilenameSuffixForQuillmerePlatformExport()
{
    static const QHash<QString, QList<VTLHTMLProcessBlock>> blocks{
        {QStringLiteral("index.html"), VTLHTMLProcessorBlocksForQuillmerePlatformExportOfIndexHTML()}};
    return blocks;
}
