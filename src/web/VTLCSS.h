// CSS helpers of the DOM library: rule objects built before they go into a style sheet,
// selectors, declaration texts, inline styles, style dictionaries, box edge values with a text
// form for storage, a few computed declarations, and data URLs.
//
// Declaration texts are read by declaration: a property is found only under its exact name, and
// a value may hold ":" and ";" inside quotes or parentheses (URLs, data URLs). Nothing raises;
// null arguments give empty results or no change.
#pragma once

#include "web/VTLDOMObject.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <memory>

// ---- rules and selectors -----------------------------------------------------------------

// A rule before it goes into a style sheet: a selector and its declaration text
// ("name: value; ..."). Shared: functions that change a rule change it for every holder.
class VTLCSSRule
{
public:
    VTLCSSRule(QString selector, QString style) : selector(std::move(selector)), style(std::move(style)) {}
    QString description() const;  // "selector: style"

    QString selector;
    QString style;
};
using VTLCSSRuleRef = std::shared_ptr<VTLCSSRule>;

VTLCSSRuleRef VTLCSSRuleMake(const QString& selector, const QString& style);
// Appends a trimmed declaration text, ended by ";".
void VTLCSSRuleAppendStyle(const VTLCSSRuleRef& rule, const QString& style);
// Trimmed value of the last declaration of exactly `property`; null when there is none.
QString VTLCSSRuleValueForStyle(const VTLCSSRuleRef& rule, const QString& property);
// Removes every declaration of exactly `property`.
void VTLCSSRuleDeleteValueForStyle(const VTLCSSRuleRef& rule, const QString& property);
// One rule per selector, in the order of each selector's first rule; the first rule of a
// selector receives the declarations of the later ones appended in order.
QList<VTLCSSRuleRef> VTLCSSRulesNormalize(const QList<VTLCSSRuleRef>& rules);

QString VTLCSSSelectorForIdentifier(const QString& identifier);
QString VTLCSSSelectorForTagName(const QString& tagName);
QString VTLCSSSelectorForTagNameAndIdentifier(const QString& tagName, const QString& identifier);
QString VTLCSSSelectorForChildrenWithSelector(const QString& parentSelector, const QString& childSelector);

// The declarations of a text in order: (name, value), both trimmed, names as written.
QList<QPair<QString, QString>> VTLCSSDeclarationsFromText(const QString& text);
// A string written as a CSS string token (double quotes, escapes for quotes, backslashes and
// line ends), for URLs and other outside text going into CSS.
QString VTLCSSQuotedString(const QString& text);
// The content of a CSS string in either quote style (quotes, backslashes and control characters
// escaped): for names (font families) from outside. Style element texts escape "<" when written.
QString VTLCSSStringContentEscaped(const QString& text);
// A stored colour as it may go into CSS or a reader's attribute: the value when it is a hex,
// rgb() or rgba() colour (VTLCSSColor.h) or a single keyword of letters ("red", "transparent"),
// else the empty string (so "red;background:url(...)" or "expression(...)" never goes out).
QString VTLCSSColorValueOrEmpty(const QString& value);
// `identifier` escaped for use as a CSS identifier in a selector (the CSSOM's CSS.escape), so an
// id read from a page or a file selects exactly that id.
QString VTLCSSIdentifierEscaped(const QString& identifier);
// url("...") with the URL quoted.
QString VTLCSSURLValue(const QString& url);

// ---- box values --------------------------------------------------------------------------

struct VTLCSSBox
{
    double left = 0.0;
    double right = 0.0;
    double top = 0.0;
    double bottom = 0.0;
};
Q_DECLARE_METATYPE(VTLCSSBox)

extern const VTLCSSBox VTLCSSBoxZero;
extern const QString kVTLCSSBoxStringTransformerName;  // "kVTLCSSBoxStringTransformer"

VTLCSSBox VTLCSSBoxMake(double top, double right, double bottom, double left);
// "cssbox(top,right,bottom,left)" with two decimals each.
QString NSStringFromVTLCSSBox(const VTLCSSBox& box);
// The zero box for any other text than "cssbox(t, r, b, l)".
VTLCSSBox VTLCSSBoxFromString(const QString& text);
bool VTLCSSBoxEqualToBox(const VTLCSSBox& a, const VTLCSSBox& b);

// ---- declarations, inline and computed styles --------------------------------------------

// The number at the start of the text, in single precision (the unit is ignored; 0 without one).
double VTLCSSParsePixelValue(const QString& text);
// A style declaration handle (kind "style").
QString VTLCSSPropertyValueFromStyleDeclaration(const QString& property, const VTLDOMObject& declaration);
void VTLCSSSetPropertyValueInStyleDeclaration(const QString& property, const QString& value,
                                              const VTLDOMObject& declaration);
// True for null, "" and "inherit".
bool VTLCSSPropertyValueIsEmpty(const QString& value);
void VTLCSSSetStylePropertyForElement(const VTLDOMNode& element, const QString& property, const QString& value);
void VTLCSSAppendToStyleTextForElement(const VTLDOMNode& element, const QString& text);
// Null for nodes that are not elements.
QString VTLCSSStyleTextForElement(const VTLDOMNode& node);
VTLDOMObject VTLCSSGetComputedStyleForElement(const VTLDOMNode& element);
// "font-size", "font-weight", "font-family" of a "font" shorthand value, as the engine parses it.
QVariantMap VTLCSSSplitShorthandFontDeclarationText(const VTLDOMDocument& document, const QString& fontValue);
QString VTLCSSBackgroundPositionRuleInPercent(double offsetX, double offsetY, double boxWidth, double boxHeight,
                                              double imageWidth, double imageHeight);
QString VTLCSSBackgroundSizeRuleInPercent(double boxWidth, double boxHeight, double imageWidth, double imageHeight);

// ---- style dictionaries (name -> value) ----------------------------------------------------

// Empty when nothing was parsed. Values keep their ":" (URLs).
QVariantMap VTLCSSParseStyleStringAsDictionary(const QString& style);
// "name:value;" per entry; null for an empty dictionary.
QString VTLCSSStyleStringFromDictionary(const QVariantMap& dictionary);
// "inherit" values resolved through the computed style, then the ancestors' inline styles; names
// without a value found are removed.
QVariantMap VTLCSSStyleDictionaryReplaceInheritedKeysWithComputedStyleFromElement(const QVariantMap& dictionary,
                                                                                  const VTLDOMNode& element);

// ---- data URLs ---------------------------------------------------------------------------

QString VTLDataURLForData(const QByteArray& data, const QString& mimeType);
QString VTLDataURLForString(const QString& text, const QString& mimeType);
