// HTML as strings: white space trimmed around positions and tags of an HTML string (markup
// skipped), inner HTML of nodes (optionally cleaned by HTML Tidy), attributes written into and
// read out of HTML strings, the white-space run around a caret and replacement white space a
// browser will not collapse, the legacy font-size vocabulary of HTML, and small page scripts
// (the caret range at a point, cross-fades of background images).
//
// White space is Unicode white space and line ends (QChar::isSpace, no-break space included).
// Indexes are UTF-16 units.
#pragma once

#include "platform/VTLRange.h"
#include "web/VTLDOMObject.h"

#include <QString>
#include <QVariant>

class VTLWebView;

// ---- white space in HTML strings --------------------------------------------------------------
// The walks start at the index itself and remove white space outside tags in their direction,
// passing over tags (brackets included), until the first other character; they answer the number
// of characters removed. Nothing happens for a null string or an index outside the string. A left
// walk removes a white-space character and then looks at the character that followed it, so
// started on a blank before visible text it removes that blank only; started on a tag's "<" it
// removes the white space before the tag.
int VTLDOMTrimWhitespaceLeftOfIndexInHTMLString(QString* html, qint64 index);
int VTLDOMTrimWhitespaceRightOfIndexInHTMLString(QString* html, qint64 index);
// Left walk from the location, then right walk from the end shifted by what went on the left;
// answers (location - removed on the left, removed on the right).
VTLRange VTLDOMTrimWhitespaceAroundRangeInHTMLString(QString* html, VTLRange range);
// White space on both sides of every bare opening tag "<tagName>" (case-sensitive) removed.
void VTLDOMTrimWhitespaceAroundOccurrencesOfTagNameInHTMLString(QString* html, const QString& tagName);

// ---- white space in text nodes ----------------------------------------------------------------
// The white-space run around `index` of the node's text; the first character of the text is never
// part of it. With `skipLeadingNewline` a leading "\n" is dropped first (the index applies to the
// shortened text) and the run is reported in the full text. (VTLNotFound, 0) for a null node.
VTLRange VTLDOMTextWhitespaceRangeAroundIndex(const VTLDOMNode& textNode, qint64 index, bool skipLeadingNewline);
// The same on a text node's content given as a string.
VTLRange VTLTextWhitespaceRangeAroundIndex(const QString& textContent, qint64 index, bool skipLeadingNewline);
// `length` characters of white space (one less when `shortenByOne`): ordinary spaces when
// `onlyOrdinarySpaces`, else no-break spaces with ordinary ones between them where a browser
// keeps them (never first, never among the last two).
QString VTLDOMTextWhitespacePaddingForLength(qint64 length, bool shortenByOne, bool onlyOrdinarySpaces);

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
// " name=\"value\"" per entry in key order, values escaped; null for an empty dictionary.
QString VTLDOMHTMLAttributeStringFromAttributesDictionary(const QVariantMap& attributes);
// Name and value of a `name="value"` attribute string; null without that form.
QString VTLDOMAttributeNameByExtractingFromString(const QString& attribute);
QString VTLDOMAttributeValueByExtractingFromString(const QString& attribute);

int VTLDOMPixelSizeForLegacyFontSize(int size);
int VTLDOMPixelSizeForLegacyFontSizeString(const QString& keyword);
int VTLDOMPixelSizeForFontSizeDirective(const QVariant& value);
int VTLDOMLegacyFontSizeForPixelSize(int pixels);
QString VTLDOMLegacyFontSizeStringForPixelSize(int pixels);

// ---- page scripts --------------------------------------------------------------------------
// The caret range at a point of the page's viewport (CSS pixels); null where there is none.
VTLDOMRange VTLDOMCaretRangeFromPoint(VTLWebView* webView, double x, double y);
// Loads the image (its URL made unique with "?r=<random>") and then fades the background image
// of the element with the id to it over `duration` seconds. The second form keeps a foreground
// image on top of the new one. False when the page has no element with the id.
bool VTLDOMReplaceBackgroundImageWithCrossFade(VTLWebView* webView, const QString& elementIdentifier,
                                               const QString& imageURL, double duration);
bool VTLDOMReplaceBackgroundImageWithCrossFadeAndStaticForegroundImage(VTLWebView* webView, const QString& elementIdentifier,
                                                                       const QString& imageURL, const QString& foregroundImageURL,
                                                                       double duration);
