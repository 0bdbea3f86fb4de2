// VTLHTMLProcessor: reads an HTML file, lets process blocks edit the parsed tree node by node, and
// writes the document as HTML Tidy prints it (comments hidden, indented, lines wrapped as set).
// The tree is parsed and edited with libxml2's HTML parser (Tidy's public calls cannot make nodes
// or set attributes); Tidy then parses and prints the edited document with the processor's
// options. Text a block puts before the document (a template tag) is written before the doctype.
//
// For exports to the publishing service the start page ("index.html") is turned into a template of
// the service's page renderer: its template-library tag first, style sheet links routed through
// `{% asset '…' %}`, the reader script ("…app.js") loaded from `{{ js_base_url }}` and followed by
// the constants script. Template values put into the service's template language are outside
// input: a value that could leave its tag (quotes, backslashes, template delimiters, control
// characters) is left as it was, with an error naming the file and the value.
#pragma once

#include "foundation/VTLError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

struct _xmlDoc;
struct _xmlNode;

// The largest file read (the web layer's limit for skeletons).
inline constexpr qint64 kVTLHTMLProcessorMaximumFileSize = 16 * 1024 * 1024;

// What a process block works with: the libxml2 document, the text to put before it, the file's
// name for errors and the errors found.
struct VTLHTMLProcessorContext
{
    _xmlDoc* document = nullptr;
    QByteArray leadingText;
    QString fileName;
    QList<VTLError> errors;
};
using VTLHTMLProcessBlock = std::function<void(VTLHTMLProcessorContext& context, _xmlNode* node)>;

class VTLHTMLProcessor
{
public:
    bool stripComments = false;
    bool prettyPrint = false;
    unsigned lineWrapLength = 0;

    // The processed document; null when the file cannot be read (too large, not UTF-8; `error`
    // says why) or Tidy fails. The blocks' errors are added to `blockErrors` (may be null).
    QString processHTMLFile(const QString& path, const QList<VTLHTMLProcessBlock>& blocks, VTLError* error,
                            QList<VTLError>* blockErrors = nullptr) const;
    // The same, written to `outputPath` aside and swapped in; NO when there is no result or the
    // write fails.
    bool processHTMLFile(const QString& path, const QString& outputPath, const QList<VTLHTMLProcessBlock>& blocks,
                         VTLError* error, QList<VTLError>* blockErrors = nullptr) const;
    // The same over text held in memory (`name` names it in errors).
    QString processHTML(const QByteArray& utf8, const QString& name, const QList<VTLHTMLProcessBlock>& blocks,
                        QList<VTLError>* blockErrors = nullptr) const;
};

// The three blocks of the service's start page, in order: template-library tag, style sheet links,
// reader script.
QList<VTLHTMLProcessBlock> VTLHTMLProcessorBlocksForQuillmerePlatformExportOfIndexHTML();
// File-name suffix → blocks; its only suffix is "index.html".
const QHash<QString, QList<VTLHTMLProcessBlock>>& VTLHTMLProcessorBlocksByFilenameSuffixForQuillmerePlatformExport();
