/*
 * Works on page style sheets by sending named operations to the page's runtime and doing the text
 * work on the C++ side. Functions that take a sheet check the handle's kind first and make no call
 * for anything else. Reading a sheet as merged CSS goes from "ruleParts" through
 * VTLCSSTextFromRuleParts to VTLCSSMergedTextFromRules, which compares property names to decide
 * which blocks may be joined. Writing rules back into style elements fetches their texts, runs the
 * process block, escapes the result and stores it in one further operation.
 */
#include "web/VTLCSSStyleSheet.h"

#include "foundation/VTLResources.h"
#include "web/VTLCSS.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebScriptRuntime.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <optional>

namespace {

// CSSOM rule types that go first: charset (2), import (3), font face (5). They take no part in
// the cascade of style rules (and @charset / @import must come first anyway).
bool isPinnedRuleType(int type)
{
    return type == 2 || type == 3 || type == 5;
}

// A null handle and a handle of another kind, such as a rule, both fail here, and the callers then
// return before any call into the page.
bool isSheet(const VTLDOMObject& sheet)
{
    return !sheet.isNull() && sheet.kind() == QLatin1String("sheet");
}

QString identifierFor(const QString& identifier)
{
    return QLatin1String(kVTLEditingStyleSheetIdentifierPrefix) + identifier;
}

// Property names compared without vendor prefix; a shorthand covers its longhands
// ("margin" / "margin-top", "border" / "border-top-width").
QString baseProperty(const QString& name)
{
    QString n = name.toLower();
    // "-webkit-box-shadow" becomes "box-shadow", so prefixed and plain declarations count as
    // setting the same property when a join is considered.
    for (const char* prefix : {"-webkit-", "-moz-", "-ms-", "-o-"})
        if (n.startsWith(QLatin1String(prefix)))
            return n.mid(int(qstrlen(prefix)));
    return n;
}

// Shorthands that set `longhand` without being a prefix of its name: "border-color" sets
// "border-top-color", "border-radius" sets "border-top-left-radius", "font" sets "line-height".
QString coveringShorthand(const QString& longhand)
{
    static const QRegularExpression sideLonghand(QStringLiteral("^border-(?:top|right|bottom|left)-(color|width|style)$"));
    static const QRegularExpression cornerRadius(QStringLiteral("^border-(?:top|bottom)-(?:left|right)-radius$"));
    // The captured last part names the shorthand: "border-left-width" gives "border-width".
    // Neither of those names starts with the other, so the prefix test in propertiesMeet would
    // miss the pair.
    const QRegularExpressionMatch side = sideLonghand.match(longhand);
    if (side.hasMatch())
        return QStringLiteral("border-") + side.captured(1);
    if (cornerRadius.match(longhand).hasMatch())
        return QStringLiteral("border-radius");
    if (longhand == QLatin1String("line-height"))
        return QStringLiteral("font");
    return {};
}

// Symmetric, and inclined to answer true: "border" meets "border-radius" by name although it does
// not set it. A needless true only leaves two blocks separate, while a wrong false could change
// which declaration wins.
bool propertiesMeet(const QString& a, const QString& b)
{
    return a == b || a == QLatin1String("all") || b == QLatin1String("all") || a.startsWith(b + QLatin1Char('-'))
        || b.startsWith(a + QLatin1Char('-')) || coveringShorthand(a) == b || coveringShorthand(b) == a;
}

bool anyPropertiesMeet(const QSet<QString>& a, const QSet<QString>& b)
{
    for (const QString& x : a)
        for (const QString& y : b)
            if (propertiesMeet(x, y))
                return true;
    return false;
}

} // namespace

VTLDOMObject VTLCSSStyleSheetFromElement(const VTLDOMNode& element)
{
    if (!element.isElement())
        return {};
    return VTLDOMRunOperation(element, "sheetOf").value<VTLDOMObject>();
}

VTLDOMObject VTLCSSStyleSheetWithIdentifierCreateIfMissing(const VTLDOMDocument& document, const QString& identifier,
                                                           bool create)
{
    // Only a null identifier is refused. An empty one that is not null passes and stands for the
    // element named by the bare prefix.
    if (document.isNull() || identifier.isNull())
        return {};
    return VTLDOMRunOperation(document, "identifierSheet", {identifierFor(identifier), create}).value<VTLDOMObject>();
}

VTLDOMObject VTLCSSStyleSheetWithIdentifier(const VTLDOMDocument& document, const QString& identifier)
{
    return VTLCSSStyleSheetWithIdentifierCreateIfMissing(document, identifier, true);
}

VTLDOMObject VTLCSSCreateStyleSheetWithIdentifier(const VTLDOMDocument& document, const QString& identifier)
{
    // The lookup cannot find one here: callers create only after finding none.
    return VTLCSSStyleSheetWithIdentifierCreateIfMissing(document, identifier, true);
}

void VTLCSSRemoveStyleSheetWithIdentifier(const VTLDOMDocument& document, const QString& identifier)
{
    if (!document.isNull() && !identifier.isNull())
        VTLDOMRunOperation(document, "removeIdentifierSheet", {identifierFor(identifier)});
}

void VTLCSSAddRuletoStyleSheet(const VTLDOMObject& sheet, const QString& selector, const QString& style)
{
    if (!isSheet(sheet) || selector.isNull() || style.trimmed().isEmpty())
        return;
    VTLDOMRunOperation(sheet, "addRule", {selector, style});
}

void VTLCSSClearStyleSheet(const VTLDOMObject& sheet)
{
    if (isSheet(sheet))
        VTLDOMRunOperation(sheet, "clearSheet");
}

void VTLCSSIterateOverRulesInStyleSheetWithBlock(const VTLDOMObject& sheet, bool reverse, const VTLCSSRuleBlock& block)
{
    if (!isSheet(sheet) || !block)
        return;
    // The rules are read once, before the walk, so a block that adds or deletes rules does not
    // change which handles it is given. Indices are positions at the time of this reading.
    const QVariantList rules = VTLDOMRunOperation(sheet, "sheetRules").toList();
    bool stop = false;
    for (int k = 0; k < rules.size() && !stop; ++k) {
        // The block receives the position in the sheet, not the step of the walk: with three rules
        // and `reverse`, it sees 2, 1, 0. Going backwards, a rule can be deleted at its index
        // without shifting the indices still to come.
        const int index = reverse ? int(rules.size()) - 1 - k : k;
        block(rules.at(index).value<VTLDOMObject>(), index, &stop);
    }
}

void VTLCSSDeleteAllRulesAffectingIdentifierFromSheet(const QString& text, const VTLDOMObject& sheet)
{
    if (isSheet(sheet) && !text.isEmpty())
        VTLDOMRunOperation(sheet, "deleteRulesAffecting", {text});
}

void VTLCSSSetPropertyInCSSRulesMatchingIdentifierInSheet(const QString& selector, const VTLDOMObject& sheet,
                                                          const QString& property, const QString& value)
{
    if (isSheet(sheet) && !selector.isNull() && !property.isEmpty())
        VTLDOMRunOperation(sheet, "setPropertyInRules", {selector, property, value});
}

// One pass over the rules: pinned ones collect in a string of their own, the others become blocks
// in sheet order, and a repeated selector tries to join its latest block. For .a{color:red}
// .b{margin:0} .a{top:0} the second .a joins the first, since "margin" and "top" do not meet; had
// .b set "top", all three would stay apart.
QString VTLCSSMergedTextFromRules(const QList<VTLCSSSheetRuleText>& rules)
{
    struct Block
    {
        QString selector;  // empty: a rule that is not a style rule, kept whole
        QString text;
        // The properties the block may set, read from its text when a join first asks (most
        // selectors of a page come once, and then nothing asks).
        std::optional<QSet<QString>> properties;
    };
    const auto propertiesOfText = [](const QString& text) {
        QSet<QString> properties;
        for (const auto& declaration : VTLCSSDeclarationsFromText(text))
            properties.insert(baseProperty(declaration.first));
        return properties;
    };
    // Asked before anything is joined to the block: its text is then the text of its one rule.
    const auto propertiesOf = [&propertiesOfText](Block& block) -> QSet<QString>& {
        if (!block.properties)
            block.properties = propertiesOfText(block.text);
        return *block.properties;
    };
    QString pinned;
    QList<Block> blocks;
    // Position in `blocks` of the latest block of each selector. Positions stay valid because
    // blocks are only appended, never removed or reordered.
    QHash<QString, int> blockOfSelector;
    for (const VTLCSSSheetRuleText& rule : rules) {
        if (rule.selector.isEmpty()) {
            if (rule.pinned)
                pinned += rule.text;
            else
                blocks.append({QString(), rule.text, std::nullopt});
            continue;
        }
        // Joining the earlier block moves these declarations before every rule in between; that
        // keeps the cascade only when none of those rules may set the same properties.
        const auto it = blockOfSelector.constFind(rule.selector);
        if (it != blockOfSelector.cend()) {
            const QSet<QString> properties = propertiesOfText(rule.text);
            bool join = true;
            // Only the blocks after the earlier one matter, as those are the rules the
            // declarations would jump over. A block without a selector, such as a media rule, ends
            // the attempt because its contents are not examined.
            for (int i = *it + 1; join && i < blocks.size(); ++i)
                join = !blocks.at(i).selector.isEmpty() && !anyPropertiesMeet(propertiesOf(blocks[i]), properties);
            if (join) {
                // This reference and the iterator are used only while nothing is added to the list
                // or the hash; both insertions below happen on the path that does not join.
                Block& block = blocks[*it];
                // The cached set is not read from the text again once filled, so it has to grow
                // along with the text. Otherwise a later join across this block would overlook the
                // properties added here.
                propertiesOf(block).unite(properties);
                // The texts are put together without a separator, so a declaration text that may
                // be followed by another has to end with its own semicolon.
                block.text += rule.text;
                continue;
            }
        }
        // Replaces the earlier position. After .a{color:red} .b{color:blue} .a{color:green}, which
        // stay three blocks, a following .a{margin:0} is compared from the third block on and
        // joins that one.
        blockOfSelector.insert(rule.selector, int(blocks.size()));
        blocks.append({rule.selector, rule.text, std::nullopt});
    }
    QString out = pinned;
    for (const Block& block : blocks)
        out += block.selector.isEmpty() ? block.text : block.selector + QLatin1Char('{') + block.text + QLatin1Char('}');
    return out;
}

QString VTLCSSTextFromStyleSheet(const VTLDOMObject& sheet)
{
    if (!isSheet(sheet))
        return {};
    return VTLCSSTextFromRuleParts(VTLDOMRunOperation(sheet, "ruleParts").toList());
}

// Each entry holds the rule type, selector, declaration text and whole text, in this order. Type 1
// is a style rule and uses the middle two; every other type keeps its whole text under an empty
// selector. A missing field reads as an empty string.
QString VTLCSSTextFromRuleParts(const QVariantList& ruleParts)
{
    QList<VTLCSSSheetRuleText> rules;
    for (const QVariant& entry : ruleParts) {
        const QVariantList parts = entry.toList();
        const int type = parts.value(0).toInt();
        if (type == 1)
            rules.append({parts.value(1).toString(), parts.value(2).toString(), false});
        else
            rules.append({QString(), parts.value(3).toString(), isPinnedRuleType(type)});
    }
    return VTLCSSMergedTextFromRules(rules);
}

QString VTLCSSStringFromStyleSheetWithProcessBlock(const VTLDOMObject& sheet, const VTLCSSRuleTextProcessBlock& process)
{
    if (!isSheet(sheet))
        return {};
    QStringList texts;
    for (const QVariant& text : VTLDOMRunOperation(sheet, "ruleTexts").toList())
        texts << (process ? process(text.toString()) : text.toString());
    return texts.join(QLatin1Char('\n'));
}

void VTLCSSUpdateStyleInnerTextFromCurrentStateWithProcessBlock(const VTLDOMNode& node,
                                                                const VTLCSSRuleTextProcessBlock& process)
{
    if (node.isNull())
        return;
    // Without a block the texts need no work on this side, so a single operation is enough. With
    // one, the texts are fetched, processed here and written back together.
    if (!process) {
        VTLDOMRunOperation(node, "refreshStyleTexts");
        return;
    }
    QVariantList pairs;
    for (const QVariant& entry : VTLDOMRunOperation(node, "styleRuleTexts").toList()) {
        const QVariantList pair = entry.toList();
        QStringList texts;
        for (const QVariant& rule : pair.value(1).toList())
            texts << process(rule.toString());
        // The first field goes back as it came, to tell which element the text belongs to.
        // Escaping comes after processing, so a "<" that the block itself adds is covered too. The
        // QVariant around the pair is needed because QVariantList's << would otherwise append the
        // two fields separately instead of one nested list.
        pairs << QVariant(QVariantList{pair.value(0), VTLCSSTextEscapedForStyleElement(texts.join(QLatin1Char('\n')))});
    }
    if (!pairs.isEmpty())
        node.runtime()->op(QStringLiteral("setTextContents"), {QVariant(pairs)});
}

QString VTLCSSTextEscapedForStyleElement(const QString& cssText)
{
    if (!cssText.contains(QLatin1Char('<')))
        return cssText;
    // A backslash escapes the character after it: a backslash before "<" is itself an escaped "<"
    // and becomes one escape (a second escape after it would mean a backslash and "<"), while two
    // backslashes are an escaped backslash whose next character stands on its own.
    QString escaped;
    escaped.reserve(cssText.size() + 16);
    const qsizetype size = cssText.size();
    // The loop consumes a backslash together with its following character. For two backslashes and
    // "<", the pair is copied and the "<" is then escaped on its own; for one backslash and "<",
    // both become a single escape. A backslash at the very end has no partner and is copied as it
    // is.
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = cssText.at(i);
        if (c == QLatin1Char('\\') && i + 1 < size) {
            if (cssText.at(i + 1) == QLatin1Char('<')) {
                escaped += QLatin1String("\\3c ");
            } else {
                escaped += c;
                escaped += cssText.at(i + 1);
            }
            ++i;
        } else if (c == QLatin1Char('<')) {
            // The space belongs to the escape and ends it. Without it, "<b" would become "\3cb",
            // which CSS reads as one different character because "b" is a hexadecimal digit.
            escaped += QLatin1String("\\3c ");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void VTLCSSStyleSheetSetTextContent(const VTLDOMObject& sheet, const QString& text)
{
    if (isSheet(sheet))
        VTLDOMRunOperation(sheet, "sheetSetText", {text});
}

QVariantMap VTLDOMCSSRelinkMapForURLs(const QList<QUrl>& urls)
{
    QVariantMap map;
    // URLs without a file name, such as one ending in a slash, have nothing a link could be
    // matched by and are left out. When two URLs share a file name, the later one replaces the
    // earlier.
    for (const QUrl& url : urls)
        if (!url.isEmpty() && !url.fileName().isEmpty())
            map.insert(url.fileName(), url.toString(QUrl::FullyEncoded));
    return map;
}

QVariantMap VTLDOMCSSRelinkMapForBundledEditorSheets()
{
    // The export decides which copy is the application's (its services answer none until registered).
    return VTLDOMCSSRelinkMapForURLs({VTLHTMLExportServices::shared().urlForEditorCSSType(kVTLHTMLExporterEditorCSSTypeIPad)});
}

void VTLDOMCSSRelinkStyleSheetsInDocument(const VTLDOMDocument& document, const QList<QUrl>& urls)
{
    const QVariantMap map = VTLDOMCSSRelinkMapForURLs(urls);
    if (!document.isNull() && !map.isEmpty())
        VTLDOMRunOperation(document, "relinkSheets", {map});
}

void VTLDOMCSSReplaceCSSContentOfEditorStyleSheetsInDocumentWithBundledSheets(const VTLDOMDocument& document)
{
    // The map is empty when the export names no copy, and the document's links then stay as they
    // are.
    const QVariantMap map = VTLDOMCSSRelinkMapForBundledEditorSheets();
    if (!document.isNull() && !map.isEmpty())
        VTLDOMRunOperation(document, "relinkSheets", {map});
}

QUrl VTLCSSURLForBundledCSS(const QString& fileName)
{
    // Only a bare file name is accepted, since a separator could lead out of the "CSS" folder. The
    // isFile test below also turns away directories, so ".." gives an empty URL.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')))
        return {};
    const QFileInfo info(VTLResourcePath(QStringLiteral("CSS/") + fileName));
    return info.isFile() ? QUrl::fromLocalFile(info.absoluteFilePath()) : QUrl();
}
