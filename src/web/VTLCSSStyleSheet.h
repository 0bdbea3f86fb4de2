// Style sheets of a page: the per-identifier sheets editors create in the document head, adding,
// clearing, deleting and changing rules, writing a sheet's current rules back into its style
// element (rules added through the style-sheet interface never existed as text, so a serialised
// page would lose them), and pointing linked sheets to the application's copy.
//
// Sheets and rules are runtime handles (VTLDOMObject of kind "sheet" and "rule"). Free functions
// without state; a null sheet, document or node is nothing to do. Main thread only.
#pragma once

#include "web/VTLDOMObject.h"
#include "web/VTLWebView.h"

#include <QUrl>
#include <functional>

// File name of the main style sheet among the "CSS" resources.
inline constexpr const char* kVTLCSSMainCSSName = "vantolo.css";
// File name of the iPad editor style sheet among the "CSS" resources.
inline constexpr const char* kVTLCSSIPadCSSName = "vantolo-ipad.css";

// The sheet of a style element; null for other nodes.
VTLDOMObject VTLCSSStyleSheetFromElement(const VTLDOMNode& element);
// The sheet of the style element "vantolo-style-sheet-<identifier>", created in the first head
// element when missing (only when `create`); null without a head.
VTLDOMObject VTLCSSStyleSheetWithIdentifier(const VTLDOMDocument& document, const QString& identifier);
VTLDOMObject VTLCSSStyleSheetWithIdentifierCreateIfMissing(const VTLDOMDocument& document, const QString& identifier,
                                                           bool create);
VTLDOMObject VTLCSSCreateStyleSheetWithIdentifier(const VTLDOMDocument& document, const QString& identifier);
void VTLCSSRemoveStyleSheetWithIdentifier(const VTLDOMDocument& document, const QString& identifier);

// Appends a rule; nothing for a null selector or a declaration text that is null or only white space.
void VTLCSSAddRuletoStyleSheet(const VTLDOMObject& sheet, const QString& selector, const QString& style);
void VTLCSSClearStyleSheet(const VTLDOMObject& sheet);
// The rules in sheet order (last first when `reverse`); the block stops the walk by setting *stop.
using VTLCSSRuleBlock = std::function<void(const VTLDOMObject& rule, int index, bool* stop)>;
void VTLCSSIterateOverRulesInStyleSheetWithBlock(const VTLDOMObject& sheet, bool reverse, const VTLCSSRuleBlock& block);
// Deletes every rule whose text holds `text` in its selector part (before the first "{"). A plain
// substring test: "#a" also matches "#ab".
void VTLCSSDeleteAllRulesAffectingIdentifierFromSheet(const QString& text, const VTLDOMObject& sheet);
// Sets the property in every style rule whose selector text is exactly `selector`.
void VTLCSSSetPropertyInCSSRulesMatchingIdentifierInSheet(const QString& selector, const VTLDOMObject& sheet,
                                                          const QString& property, const QString& value);

// The sheet as CSS text with the rules of one selector merged into one block, cascade kept:
// @charset, @import and @font-face rules first (sheet order), then the other rules in sheet order,
// a style rule joining the earlier block of its selector only when no rule in between may set
// one of its properties.
QString VTLCSSTextFromStyleSheet(const VTLDOMObject& sheet);
// The same merging over (selector, declaration text) pairs; an empty selector stands for a rule
// that is not a style rule, its whole text in the second field, `pinned` when it goes first.
struct VTLCSSSheetRuleText
{
    QString selector;
    QString text;
    bool pinned = false;
};
QString VTLCSSMergedTextFromRules(const QList<VTLCSSSheetRuleText>& rules);
// The merged text of a sheet from the runtime's "ruleParts" answer (as VTLCSSTextFromStyleSheet),
// for callers that read the rules inside a larger batch.
QString VTLCSSTextFromRuleParts(const QVariantList& ruleParts);
// The text of every rule in sheet order, each through `process` when given, joined with "\n".
QString VTLCSSStringFromStyleSheetWithProcessBlock(const VTLDOMObject& sheet, const VTLCSSRuleTextProcessBlock& process);
// Makes the text of every style element under `node` (a document or an element, itself included)
// the string above of its sheet.
void VTLCSSUpdateStyleInnerTextFromCurrentStateWithProcessBlock(const VTLDOMNode& node,
                                                                const VTLCSSRuleTextProcessBlock& process);
// Rule text made safe as the text of a style element: style elements are raw text, so a "</style"
// inside a rule (a CSS string or URL) would end the element when the page is read again. "<" is
// written as the CSS escape "\3c ", which means the same character inside strings and URLs.
QString VTLCSSTextEscapedForStyleElement(const QString& cssText);
// Sets the text of the style element that owns the sheet.
void VTLCSSStyleSheetSetTextContent(const VTLDOMObject& sheet, const QString& text);

// Points the document's link elements whose href names the iPad editor style sheet to the
// copy that the export names.
void VTLDOMCSSReplaceCSSContentOfEditorStyleSheetsInDocumentWithBundledSheets(const VTLDOMDocument& document);
// The same for any set of sheets: a link whose href's file name is that of one of `urls` gets it.
void VTLDOMCSSRelinkStyleSheetsInDocument(const VTLDOMDocument& document, const QList<QUrl>& urls);
// The argument of the runtime's "relinkSheets" operation for `urls` (file name → URL), and
// that for the iPad editor style sheet's copy: the emitter runs it with its first call.
QVariantMap VTLDOMCSSRelinkMapForURLs(const QList<QUrl>& urls);
QVariantMap VTLDOMCSSRelinkMapForBundledEditorSheets();
// The file among the "CSS" resources; an empty URL when it does not exist.
QUrl VTLCSSURLForBundledCSS(const QString& fileName);
