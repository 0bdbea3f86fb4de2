/*
 * Reads, builds and rewrites CSS text, and passes style requests for DOM nodes on to the script
 * runtime. One scanner splits declaration lists for the rule functions, the pair list and the
 * style dictionaries; it records offsets as well as names and values, so a declaration can be cut
 * out without disturbing its neighbours. Rules are shared objects that the functions change in
 * place, so other holders see the change. The escaping functions differ by where their result
 * goes: a quoted string, the inside of a string, a URL or an identifier. Boxes gain a text form
 * through a transformer registered at load time.
 */
#include "web/VTLCSS.h"

#include "foundation/VTLCSSColor.h"

#include "foundation/VTLArrayAdditions.h"
#include "foundation/VTLCFormat.h"
#include "foundation/VTLValueTransformer.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLWebScriptRuntime.h"

#include <QStringList>
#include <cmath>
#include <limits>

namespace {

// About 2.2e-16. Neighbouring doubles of 1 or more lie at least this far apart, so for such values
// a comparison against it amounts to plain equality; near zero it forgives tiny rounding errors.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// The offsets refer to the text as it was scanned, so they go stale once something before them is
// inserted or removed.
struct Declaration
{
    int start = 0;  // first character of the name
    int end = 0;    // just after the closing ";" (or the end of the text)
    QString name;
    QString value;
};

// Declarations of a text: ";" and ":" count only outside quotes and parentheses, so URLs and
// data URLs stay whole values.
QList<Declaration> scanDeclarations(const QString& text)
{
    // Example: "color: red; top" gives color/red with offsets 0 to 11, then top with a null value
    // and offsets 12 to 15.
    QList<Declaration> list;
    const int n = text.size();
    int pos = 0;
    while (pos < n) {
        int start = pos;
        // Also swallows stray semicolons, so ";;" yields no empty declarations.
        while (start < n && (text.at(start).isSpace() || text.at(start) == QLatin1Char(';')))
            ++start;
        if (start >= n)
            break;
        int colon = -1, depth = 0, i = start;
        QChar quote;
        for (; i < n; ++i) {
            const QChar c = text.at(i);
            if (!quote.isNull()) {
                // Skips the escaped character, so the \" inside a quoted value does not close the
                // quote.
                if (c == QLatin1Char('\\'))
                    ++i;
                else if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('(')) {
                ++depth;
            } else if (c == QLatin1Char(')')) {
                // An unmatched ")" must not push the depth below zero, or the semicolons after it
                // would no longer end a declaration.
                depth = qMax(0, depth - 1);
            } else if (depth == 0 && c == QLatin1Char(';')) {
                break;
            } else if (depth == 0 && c == QLatin1Char(':') && colon < 0) {
                // The first colon alone divides name from value; later ones stay in the value, so
                // "a:b:c" reads as a and "b:c".
                colon = i;
            }
        }
        Declaration d;
        d.start = start;
        // Without a closing ";" the loop ends at n, or at n + 1 after a trailing backslash inside
        // quotes; the minimum keeps the offset within the text.
        d.end = qMin(n, i + 1);
        if (colon >= 0) {
            d.name = text.mid(start, colon - start).trimmed();
            d.value = text.mid(colon + 1, i - colon - 1).trimmed();
        } else {
            // Without a colon the whole piece becomes the name and the value stays null. Such
            // entries are kept here; callers that don't want them filter them out.
            d.name = text.mid(start, i - start).trimmed();
        }
        list << d;
        pos = i + 1;
    }
    return list;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QVariant cssRunOp(const VTLDOMObject& object, const char* op, QVariantList args = {})
{
    return VTLDOMRunOperation(object, op, std::move(args));
}

} // namespace

// ---- rules and selectors -----------------------------------------------------------------

QString VTLCSSRule::description() const
{
    return selector + QStringLiteral(": ") + style;
}

VTLCSSRuleRef VTLCSSRuleMake(const QString& selector, const QString& style)
{
    return std::make_shared<VTLCSSRule>(selector, style);
}

// A null style changes nothing. The added text is closed with ";" so that the next append cannot
// run into its last value. An empty, non-null style adds a lone ";", which the scanner skips.
void VTLCSSRuleAppendStyle(const VTLCSSRuleRef& rule, const QString& style)
{
    if (!rule || style.isNull())
        return;
    QString text = style.trimmed();
    if (!text.endsWith(QLatin1Char(';')))
        text += QLatin1Char(';');
    rule->style = rule->style.isNull() ? text : rule->style + text;
}

QString VTLCSSRuleValueForStyle(const VTLCSSRuleRef& rule, const QString& property)
{
    if (!rule || property.isEmpty())
        return {};
    const QList<Declaration> list = scanDeclarations(rule->style);
    // Searched from the end because the later of two equal declarations wins:
    // "color:red;color:blue" gives blue. An "!important" is not weighed; it comes back as part of
    // the value.
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if (sameName(it->name, property))
            return it->value;
    return {};
}

void VTLCSSRuleDeleteValueForStyle(const VTLCSSRuleRef& rule, const QString& property)
{
    if (!rule || property.isEmpty())
        return;
    const QList<Declaration> list = scanDeclarations(rule->style);
    // Removes every match, or an earlier duplicate would take effect. Going backwards keeps the
    // remaining offsets right: for "a" in "a:1;b:2;a:3", cutting 8 to 11 and then 0 to 4 leaves
    // "b:2;".
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if (sameName(it->name, property))
            rule->style.remove(it->start, it->end - it->start);
}

// Merges rules whose selectors are exactly equal, in the order in which the selectors first
// appear: .a, .b, .a becomes .a, .b. The first rule object itself takes on the later styles, so
// the caller's rule changes as well; the later objects stay as they were but are left out of the
// result.
QList<VTLCSSRuleRef> VTLCSSRulesNormalize(const QList<VTLCSSRuleRef>& rules)
{
    QList<VTLCSSRuleRef> result;
    QHash<QString, VTLCSSRuleRef> first;
    for (const VTLCSSRuleRef& rule : rules) {
        if (!rule)
            continue;
        VTLCSSRuleRef& head = first[rule->selector];
        if (!head) {
            head = rule;
            result << rule;
        } else {
            VTLCSSRuleAppendStyle(head, rule->style);
        }
    }
    return result;
}

// The identifier goes in as given, so "a.b" would read as id a with class b;
// VTLCSSIdentifierEscaped() gives the form that stands for the whole name.
QString VTLCSSSelectorForIdentifier(const QString& identifier) { return QLatin1Char('#') + identifier; }
QString VTLCSSSelectorForTagName(const QString& tagName) { return tagName; }
QString VTLCSSSelectorForTagNameAndIdentifier(const QString& tagName, const QString& identifier)
{
    return tagName + QLatin1Char('#') + identifier;
}
QString VTLCSSSelectorForChildrenWithSelector(const QString& parentSelector, const QString& childSelector)
{
    return parentSelector + QStringLiteral(" > ") + childSelector;
}

// Keeps order, duplicates and incomplete declarations, which the dictionary form loses.
QList<QPair<QString, QString>> VTLCSSDeclarationsFromText(const QString& text)
{
    QList<QPair<QString, QString>> pairs;
    for (const Declaration& d : scanDeclarations(text))
        pairs << qMakePair(d.name, d.value);
    return pairs;
}

// A raw line break would end a CSS string, so it becomes a hex escape. The space after it closes
// the escape: a newline followed by "b" gives "\a b", where "\ab" would be one different
// character.
QString VTLCSSQuotedString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + QString(c);
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\f'))
            out += QStringLiteral("\\%1 ").arg(c.unicode(), 0, 16);
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// Adds no quotes of its own and escapes both kinds, so the result fits between either. Other
// control characters become hex escapes too, a tab for instance "\9 ".
QString VTLCSSStringContentEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c == QLatin1Char('"'))
            escaped += QLatin1Char('\\') + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            escaped += QStringLiteral("\\%1 ").arg(c.unicode(), 0, 16);
        else
            escaped += c;
    }
    return escaped;
}

// Returns the trimmed value, or null for anything refused, including text of more than 64
// characters.
QString VTLCSSColorValueOrEmpty(const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 64)
        return {};
    // The colour parser reads leniently ("#f00" of "#f00</style>"): only a colour's characters.
    for (const QChar c : trimmed)
        if (!c.isLetterOrNumber() && c.unicode() > 0x7F)
            return {};
    // Semicolons, quotes, braces and "<" are absent, so an accepted value cannot end the
    // declaration or the element it is written into. "-" is absent as well, which refuses
    // "var(--x)".
    static const QString colourCharacters = QStringLiteral("#(),.% ");
    for (const QChar c : trimmed)
        if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || colourCharacters.contains(c))))
            return {};
    if (VTLCSSColorComponentsFromString(trimmed))
        return trimmed;
    // What the parser does not know may still be a keyword, so a word of ASCII letters passes;
    // whether it names a colour is not checked.
    for (const QChar c : trimmed)
        if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')) && !(c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return {};
    return trimmed;
}

// Quoting lets the address contain spaces and parentheses, which would end or spoil a bare url().
QString VTLCSSURLValue(const QString& url)
{
    return QStringLiteral("url(") + VTLCSSQuotedString(url) + QLatin1Char(')');
}

// ---- box values --------------------------------------------------------------------------

const VTLCSSBox VTLCSSBoxZero{};
const QString kVTLCSSBoxStringTransformerName = QStringLiteral("kVTLCSSBoxStringTransformer");

// The order is that of the CSS shorthand: clockwise from the top.
VTLCSSBox VTLCSSBoxMake(double top, double right, double bottom, double left)
{
    VTLCSSBox box;
    box.top = top;
    box.right = right;
    box.bottom = bottom;
    box.left = left;
    return box;
}

// Two decimals are kept, so 1.234 is written as 1.23 and a box read back can differ from the one
// stored.
QString NSStringFromVTLCSSBox(const VTLCSSBox& box)
{
    return VTLStringWithCFormat("cssbox(%.2f,%.2f,%.2f,%.2f)", box.top, box.right, box.bottom, box.left);
}

VTLCSSBox VTLCSSBoxFromString(const QString& text)
{
    const auto numbers = VTLParsingReadCFunctionStyleStringWithNumbers(text, QStringLiteral("cssbox"), 4);
    // Unreadable text gives the zero box, which a caller cannot tell from a stored box of zeros.
    if (!numbers || numbers->size() != 4)
        return VTLCSSBoxZero;
    return VTLCSSBoxMake(numbers->at(0), numbers->at(1), numbers->at(2), numbers->at(3));
}

// Compares side by side with an absolute tolerance; a side that is NaN makes the boxes unequal.
bool VTLCSSBoxEqualToBox(const VTLCSSBox& a, const VTLCSSBox& b)
{
    return std::fabs(a.left - b.left) < kEpsilon && std::fabs(a.right - b.right) < kEpsilon
        && std::fabs(a.top - b.top) < kEpsilon && std::fabs(a.bottom - b.bottom) < kEpsilon;
}

// Boxes are stored in JSON by their text form; registered when the program loads.
static void VTLCSSBoxTransformerRegister()
{
    qRegisterMetaType<VTLCSSBox>("VTLCSSBox");
    VTLValueTransformer::registerValueTransformerWithName(
        kVTLCSSBoxStringTransformerName, QStringLiteral("NSValue"),
        [](const QVariant& value) -> QVariant {
            // Another type gives a null variant rather than the text of a zero box.
            if (value.userType() != qMetaTypeId<VTLCSSBox>())
                return QVariant();
            return NSStringFromVTLCSSBox(value.value<VTLCSSBox>());
        },
        [](const QVariant& value) -> QVariant {
            // A value that is already a box passes through; converting it to a string for the
            // parser would lose it.
            if (value.userType() == qMetaTypeId<VTLCSSBox>())
                return value;
            return QVariant::fromValue(VTLCSSBoxFromString(value.toString()));
        });
}
// Runs during static initialisation, which follows the order of definition within a file, so it
// must stay below the transformer's name that it uses.
Q_CONSTRUCTOR_FUNCTION(VTLCSSBoxTransformerRegister)

// ---- declarations, inline and computed styles --------------------------------------------

double VTLCSSParsePixelValue(const QString& text)
{
    // Reads the leading number and ignores what follows: "-12.5px" gives -12.5, ".5em" gives 0.5
    // and "auto" gives 0. The unit is not examined, so "50%" gives 50, and exponents are not read,
    // so "1e3" gives 1.
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
        ++i;
    bool digits = false;
    while (i < t.size() && t.at(i).isDigit()) {
        ++i;
        digits = true;
    }
    if (i < t.size() && t.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && t.at(i).isDigit()) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    // Goes through float, so the result has single precision: "0.1" becomes roughly 0.1000000015.
    return double(t.left(i).toFloat());
}

QString VTLCSSPropertyValueFromStyleDeclaration(const QString& property, const VTLDOMObject& declaration)
{
    if (declaration.kind() != QLatin1String("style"))
        return {};
    return declaration.invoke(QStringLiteral("getPropertyValue"), {property}).toString();
}

void VTLCSSSetPropertyValueInStyleDeclaration(const QString& property, const QString& value,
                                              const VTLDOMObject& declaration)
{
    if (declaration.kind() == QLatin1String("style"))
        declaration.invoke(QStringLiteral("setProperty"), {property, value, QString(QLatin1String(""))});
}

// Compares exactly, so "Inherit" or " inherit" does not count as empty.
bool VTLCSSPropertyValueIsEmpty(const QString& value)
{
    return value.isEmpty() || value == QLatin1String("inherit");
}

void VTLCSSSetStylePropertyForElement(const VTLDOMNode& element, const QString& property, const QString& value)
{
    if (element.isElement())
        VTLDOMElement(element).setStyleProperty(property, value);
}

void VTLCSSAppendToStyleTextForElement(const VTLDOMNode& element, const QString& text)
{
    if (!element.isElement())
        return;
    VTLDOMElement el(element);
    el.setAttribute(QStringLiteral("style"), VTLCSSStyleTextForElement(el) + text);
}

QString VTLCSSStyleTextForElement(const VTLDOMNode& node)
{
    if (!node.isElement())
        return {};
    const QString text = cssRunOp(node, "styleText").toString();
    // An element without style text gives an empty, non-null string; null is kept for nodes that
    // are not elements.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

VTLDOMObject VTLCSSGetComputedStyleForElement(const VTLDOMNode& element)
{
    if (!element.isElement())
        return {};
    return cssRunOp(element, "computedStyleObject").value<VTLDOMObject>();
}

QVariantMap VTLCSSSplitShorthandFontDeclarationText(const VTLDOMDocument& document, const QString& fontValue)
{
    return cssRunOp(document, "splitFont", {fontValue}).toMap();
}

// A CSS percentage places the image within the space left over, not within the box. In a box 200
// wide, an image 100 wide at offset 25 has 100 free, hence 25%. A larger image works too, as both
// signs flip: box 100, image 200, offset -50 gives 50%. With no free space every percentage means
// the same place, so 0 stands in and the division is avoided.
QString VTLCSSBackgroundPositionRuleInPercent(double offsetX, double offsetY, double boxWidth, double boxHeight,
                                              double imageWidth, double imageHeight)
{
    const double freeX = boxWidth - imageWidth, freeY = boxHeight - imageHeight;
    const double x = std::fabs(freeX) > kEpsilon ? offsetX / freeX * 100.0 : 0.0;
    const double y = std::fabs(freeY) > kEpsilon ? offsetY / freeY * 100.0 : 0.0;
    return VTLStringWithCFormat("background-position: %.15f%% %.15f%%", x, y);
}

// Here the share is of the whole box: an image 50 wide in a box 200 wide gives 25%. The box's
// sides must not be zero, since they are divisors.
QString VTLCSSBackgroundSizeRuleInPercent(double boxWidth, double boxHeight, double imageWidth, double imageHeight)
{
    return VTLStringWithCFormat("background-size: %.15f%% %.15f%%", imageWidth / boxWidth * 100.0, imageHeight / boxHeight * 100.0);
}

// ---- style dictionaries ------------------------------------------------------------------

QVariantMap VTLCSSParseStyleStringAsDictionary(const QString& style)
{
    // The map sorts by name and a later duplicate replaces the earlier:
    // "top:1px;color:red;top:2px" gives color red and top 2px. Names are keys as written, so
    // "Color" and "color" stay separate.
    QVariantMap map;
    for (const Declaration& d : scanDeclarations(style))
        if (!d.name.isEmpty() && !d.value.isEmpty())
            map.insert(d.name, d.value);
    return map;
}

QString VTLCSSStyleStringFromDictionary(const QVariantMap& dictionary)
{
    if (dictionary.isEmpty())
        return {};
    QString text;
    // Declarations come out in key order, not in the order of the text they were read from.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        text += it.key() + QLatin1Char(':') + it.value().toString() + QLatin1Char(';');
    return text;
}

// Settles "inherit" into concrete values as seen from `element`, for styles that are to stand
// without their ancestors. Other entries are untouched.
QVariantMap VTLCSSStyleDictionaryReplaceInheritedKeysWithComputedStyleFromElement(const QVariantMap& dictionary,
                                                                                  const VTLDOMNode& element)
{
    if (!element.isElement() || dictionary.isEmpty())
        return dictionary;
    QStringList inherited;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        if (it.value().toString() == QLatin1String("inherit"))
            inherited << it.key();
    if (inherited.isEmpty())
        return dictionary;
    QVariantMap result = dictionary;
    const VTLDOMElement el(element);
    for (const QString& name : inherited) {
        QString value = el.computedStyleProperty(name);
        // When the computed value is blank, the ancestors are asked from the nearest upwards, and
        // the first value that is not blank wins.
        for (VTLDOMElement up = el.parentElement(); value.trimmed().isEmpty() && up; up = up.parentElement())
            value = up.styleProperty(name);
        // With no value found the entry is dropped, so no "inherit" is left in the result.
        if (value.trimmed().isEmpty())
            result.remove(name);
        else
            result.insert(name, value);
    }
    return result;
}

// ---- data URLs ---------------------------------------------------------------------------

QString VTLDataURLForData(const QByteArray& data, const QString& mimeType)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the type would not be
    // replaced.
    return QStringLiteral("data:%1;base64,%2").arg(mimeType, QString::fromLatin1(data.toBase64()));
}

QString VTLDataURLForString(const QString& text, const QString& mimeType)
{
    // The bytes are UTF-8, but no charset is added; a caller that needs one states it in
    // `mimeType`.
    return VTLDataURLForData(text.toUtf8(), mimeType);
}

// Makes any text usable as one CSS identifier: "a.b" gives "a\.b", "1a" gives "\31 a" and "-"
// gives "\-". An empty text stays empty.
QString VTLCSSIdentifierEscaped(const QString& identifier)
{
    // Most identifiers need nothing (a box's, while it is dragged, on every move): a letter or
    // "_" first, then letters, digits, "-" and "_".
    auto plain = [&identifier] {
        // A leading "-" fails this quick test although it is often fine; the full loop below then
        // decides, and returns "-ab" unchanged.
        for (int i = 0; i < int(identifier.size()); ++i) {
            const ushort c = identifier.at(i).unicode();
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
            if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '-')))
                return false;
        }
        return true;
    };
    if (plain())
        return identifier;
    QString out;
    const int length = int(identifier.size());
    for (int i = 0; i < length; ++i) {
        const ushort c = identifier.at(i).unicode();
        const bool digit = c >= '0' && c <= '9';
        // A NUL cannot be written as an escape in CSS, so the replacement character takes its
        // place. A digit is escaped at the start or after a leading "-", where it would otherwise
        // begin a number: "-1" gives "-\31 ". Characters from 0x80 up are copied unit by unit,
        // which keeps surrogate pairs whole.
        if (c == 0)
            out += QChar(0xFFFD);
        else if ((c >= 0x1 && c <= 0x1F) || c == 0x7F || (i == 0 && digit) || (i == 1 && digit && identifier.at(0) == QLatin1Char('-')))
            out += QStringLiteral("\\%1 ").arg(c, 0, 16);
        else if (i == 0 && c == '-' && length == 1)
            out += QStringLiteral("\\-");
        else if (c >= 0x80 || c == '-' || c == '_' || digit || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += QChar(c);
        else
            out += QLatin1Char('\\') + QChar(c);
    }
    return out;
}
