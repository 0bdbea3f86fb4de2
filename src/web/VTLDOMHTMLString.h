// HTML as strings: inner HTML of nodes (optionally cleaned by HTML Tidy), attributes read out of
// HTML strings, and the legacy font-size vocabulary of HTML.
#pragma once

#include "web/VTLDOMObject.h"

#include <QString>
#include <QVariant>

// Inner HTML of an element; for a fragment the markup of its children (text escaped); the whole
// text of a text node; null otherwise.
QString VTLDOMInnerHTML(const VTLDOMNode& node);
// The inner HTML cleaned by HTML Tidy into a whole document; the plain inner HTML when Tidy fails.
QString VTLDOMInnerHTMLTidy(const VTLDOMNode& node);
// HTML markup through HTML Tidy (UTF-8 HTML output); null when Tidy fails.
QString VTLHTMLTidyDocumentFromString(const QString& html);

// Text escaped for HTML text and attribute values (&, <, >, ").
QString VTLHTMLEscapedString(const QString& text);

// The string inserted just before the first ">" of the HTML string.
QString VTLDOMAppendStringInsideFirstNodeHTMLString(const QString& html, const QString& string);
// The value of the first id="..." inside the first tag; null when none.
QString VTLDOMIdentifierByExtractingFromHTMLString(const QString& html);
// Name and value of a `name="value"` attribute string; null without that form.
QString VTLDOMAttributeNameByExtractingFromString(const QString& attribute);
QString VTLDOMAttributeValueByExtractingFromString(const QString& attribute);

int VTLDOMPixelSizeForLegacyFontSize(int size);
int VTLDOMPixelSizeForLegacyFontSizeString(const QString& keyword);
int VTLDOMPixelSizeForFontSizeDirective(const QVariant& value);
int VTLDOMLegacyFontSizeForPixelSize(int pixels);
QString VTLDOMLegacyFontSizeStringForPixelSize(int pixels);
