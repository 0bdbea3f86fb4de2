/*
 * Turns the snapshot of an HTML container into format runs, each a start index, an end index and a
 * map of attributes. A recursive walk visits the children in document order and counts their text
 * to place each element. For each HTML element it gathers what the tag says, writes the inline
 * style over that, applies the caller's overwriting format where the range matches, and last
 * resolves face, weight and style to one named font. That order matters, because each step reads
 * or replaces what the one before left in the map. Results of font lookups and the growing array
 * of runs live in one Walk shared by the recursion, while inherited values are passed by copy and
 * so never reach siblings.
 */
#include "text/VTLContentTextFormatListParsing.h"

#include "foundation/VTLCSSColor.h"
#include "graphics/VTLFont.h"
#include "graphics/VTLFontLookup.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatCSS.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextHTMLRules.h"
#include "web/VTLCSS.h"
#include "web/VTLDOMHTMLString.h"
#include "web/VTLWebLinkTarget.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <climits>

namespace {

const QString kContainerFontKey = QStringLiteral("__container-font-face");
// One size for every font made here: only names and bold or italic traits are read back from these
// fonts, and the size never enters a run.
constexpr double kParsingFontSize = 12.0;

// What an element hands down: the nearest ancestor's font face, weight and style (the only values
// a descendant reads), and the container's font (kept apart because it is a font, never stored).
struct Inherited
{
    // False until some ancestor's map held a face; resolveFont then derives from the container's
    // font instead of from `face`.
    bool hasFace = false;
    QString face;
    QString weight;
    QString style;
    VTLFont containerFont;
    // Once set it stays set for the whole subtree, so an inner element's own computed font no
    // longer changes which font counts as the box's.
    bool hasContainerFont = false;
};

// What a styled element's font resolves to: the face's name (empty: none resolved) and whether it
// is unrelated to the box's own font. The same inputs give the same answer throughout one walk.
struct ResolvedFont
{
    // Derived starts from the container's font, DerivedFromFace from the face an ancestor handed
    // down, Named from the face the element itself states. Only the first leaves `source` empty.
    enum Way { Derived, DerivedFromFace, Named };
    Way way = Derived;
    QString source;  // the inherited face (DerivedFromFace) or the element's face (Named)
    QString container;
    uint32_t traits = 0;
    // The answer half of the entry, not compared in the search. An empty name is stored too, so a
    // lookup that failed is not repeated.
    QString name;
    bool unrelated = false;
};

// State of one walk. It is filled by position in VTLContentTextFormatRunsForContainerSnapshot, so
// the first four members must keep their order. The references borrow the caller's arguments and
// are good only while that call runs.
struct Walk
{
    const std::function<VTLDOMDocument()>& document;
    // Added only when a run is made; all positions inside the walk count from the container's
    // start.
    quint64 offset;
    const VTLContentTextFormatPtr& overwriting;
    VTLContentTextFormatList::FormatArray runs;
    // Font resolutions asked for before (a paste of thousands of styled words has a handful of
    // distinct ones; each asks the font database several times under its lock).
    std::vector<ResolvedFont> resolved;
    // A memory of one container font, by name. Different subtrees can have different container
    // fonts when the outer element's computed font is unknown, so the name is compared on each
    // use.
    QString traitsContainer;
    uint32_t containerTraits = 0;
    bool containerTraitsKnown = false;
};

// Font names read from HTML lose quotes at both ends.
QString trimmedOfQuotes(const QString& text)
{
    // Only the two ends are stripped: "'Abc'" in either kind of quote gives Abc, and quotes
    // further inside stay. A text of nothing but quotes ends with start equal to end and gives an
    // empty string.
    int start = 0, end = text.size();
    auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    while (start < end && isQuote(text.at(start)))
        ++start;
    while (end > start && isQuote(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The integer at the start of a text (leading blanks, a sign, digits; "1.5" gives 1, "normal" 0),
// clamped to the int range.
int leadingInteger(const QString& text)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    qint64 value = 0;
    // Capping at INT_MAX + 1 on each digit keeps the next multiplication far inside 64 bits,
    // however long the digits run, and still lets a negative number reach INT_MIN. The test
    // against 128 keeps out the non-ASCII digits that isDigit accepts, for which subtracting '0'
    // would give nonsense.
    for (; i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i)
        value = std::min<qint64>(value * 10 + (text.at(i).unicode() - '0'), qint64(INT_MAX) + 1);
    value = negative ? -value : value;
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// Empty after trimming white space and newlines, and no no-break space in it.
bool paragraphTextIsEmpty(const VTLDOMTextSnapshotNode& node)
{
    if (node.kind == VTLDOMTextSnapshotNode::Text) {
        // isSpace is true for the no-break space as well, hence the separate test: a paragraph
        // holding just that character counts as having text.
        for (QChar c : node.text)
            if (!c.isSpace() || c == QChar(0x00A0))
                return false;
        return true;
    }
    // A node without children falls through to true, so a paragraph whose only content is a
    // childless element is empty.
    for (const VTLDOMTextSnapshotNode& child : node.children)
        if (!paragraphTextIsEmpty(child))
            return false;
    return true;
}

// A null font counts as plain, so without a container font the traits come from the markup alone.
uint32_t traitsOfFont(const VTLFont& font)
{
    if (font.isNull())
        return 0;
    return (font.isBold() ? kVTLBoldFontMask : 0) | (font.isItalic() ? kVTLItalicFontMask : 0);
}

// Changes only the bits the two values speak about. A value equal to none of the constants leaves
// its bit alone, which lets callers pass a null string for "not stated" and lay several levels
// over each other.
void applyWeightAndStyle(const QString& weight, const QString& style, uint32_t& traits)
{
    if (weight == kVTLContentTextFormatFontWeightBold)
        traits |= kVTLBoldFontMask;
    else if (weight == kVTLContentTextFormatFontWeightNormal)
        traits &= ~kVTLBoldFontMask;
    if (style == kVTLContentTextFormatFontStyleItalic || style == kVTLContentTextFormatFontStyleOblique)
        traits |= kVTLItalicFontMask;
    else if (style == kVTLContentTextFormatFontStyleNormal)
        traits &= ~kVTLItalicFontMask;
}

VTLFont systemFont()
{
    const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return VTLFont::fontWithName(VTLFontPostscriptNameForWebkitFontFamilyAndTraits(family, 0), kParsingFontSize);
}

// The editor playout writes links as spans of class "extLink" with the target in "href"; read
// as links too, so that editing a paragraph keeps its links.
bool isEditorLink(const VTLDOMTextSnapshotNode& element)
{
    if (element.tagName != QLatin1String("span") || !element.attributes.contains(QStringLiteral("href")))
        return false;
    // The class is split into whole words, so "note extLink" matches and "extLinks" does not.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return element.attributes.value(QStringLiteral("class")).split(blanks).contains(QStringLiteral("extLink"));
}

// The first layer of an element's attributes. What it inserts can be replaced by the inline style:
// a b element with font-weight normal in its style ends up normal.
QVariantMap attributesFromTag(const VTLDOMTextSnapshotNode& element)
{
    QVariantMap d;
    const auto attribute = [&element](const char* name) { return element.attributes.value(QLatin1String(name)); };
    if (element.isLegacyFontElement()) {
        const QString face = attribute("face");
        if (!face.isEmpty())
            d.insert(kVTLContentTextFormatFontFace, trimmedOfQuotes(face));
        const QString size = attribute("size");
        // Sizes outside 1..7 map to 0 pixels, which would make the text vanish: no size then.
        if (!size.isEmpty()) {
            const int pixels = VTLDOMPixelSizeForLegacyFontSize(leadingInteger(size));
            if (pixels > 0)
                d.insert(kVTLContentTextFormatFontSize, pixels);
        }
        const QString color = attribute("color");
        if (!color.isEmpty()) {
            // An unreadable colour adds no key, so the element states no colour rather than an
            // invalid one.
            const QColor parsed = VTLColorFromCSSString(color);
            if (parsed.isValid())
                d.insert(kVTLContentTextFormatColor, parsed);
        }
        return d;
    }
    const QString& tag = element.tagName;
    if (tag == QLatin1String("b")) {
        d.insert(kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold);
    } else if (tag == QLatin1String("i")) {
        d.insert(kVTLContentTextFormatFontStyle, kVTLContentTextFormatFontStyleItalic);
    } else if (tag == QLatin1String("u")) {
        d.insert(kVTLContentTextFormatDecoration, kVTLContentTextFormatDecorationUnderline);
    } else if (tag == QLatin1String("strike")) {
        d.insert(kVTLContentTextFormatDecoration, kVTLContentTextFormatDecorationLineThrough);
    } else if (tag == QLatin1String("a") || tag == QLatin1String("urllink") || isEditorLink(element)) {
        // A link enters the model here: only targets of the allow-list.
        const auto href = element.attributes.constFind(QStringLiteral("href"));
        // A refused target leaves the map without a link; the element's text and its other
        // attributes are still read.
        if (href != element.attributes.cend() && VTLLinkTargetIsAllowed(*href))
            d.insert(kVTLContentTextFormatLinkURL, *href);
    } else if (tag == QLatin1String("span") && element.attributes.contains(QLatin1String(kVTLContentTextRefusedLinkAttribute))) {
        // The editor's plain text of a stored link the allow-list refuses: the stored value stays.
        d.insert(kVTLContentTextFormatLinkURL, element.attributes.value(QLatin1String(kVTLContentTextRefusedLinkAttribute)));
    } else if (tag == QLatin1String("div") || tag == QLatin1String("p")) {
        const QString identifier = attribute("id");
        // Inserted for every div and p, with or without an id, so their map is never empty and
        // each of them yields a run even when it has no formatting.
        d.insert(kVTLContentTextFormatParagraphWrapped,
                 identifier.isEmpty() ? VTLContentTextFormatFastParagraphIdentifier() : identifier);
        if (paragraphTextIsEmpty(element))
            d.insert(kVTLContentTextFormatParagraphEmpty, kVTLContentTextFormatYES);
    }
    return d;
}

// The mark of a face the page could not find (with a face, the substitute's name stands for it).
void addMissingFontMark(const VTLDOMTextSnapshotNode& element, QVariantMap& d)
{
    const QString missing = element.attributes.value(QStringLiteral("data-missingfont"));
    if (!VTLCSSPropertyValueIsEmpty(missing)) {
        d.insert(kVTLContentTextFormatTempMissingFontFace, trimmedOfQuotes(missing));
        // Replaces whatever face the tag or the style gave, which is why this must run after both.
        // The mark stays beside the substitute so that resolveFont can try the wanted font again.
        if (d.contains(kVTLContentTextFormatFontFace))
            d.insert(kVTLContentTextFormatFontFace, kVTLContentTextFormatMissingFontSubstituteFace);
    }
}

// The inline style's rows, in order, each overwriting what came before.
void addAttributesFromInlineStyle(const VTLDOMTextSnapshotNode& element, const std::function<VTLDOMDocument()>& document, QVariantMap& d)
{
    // Most elements have no inline style: none of its rows gives anything then.
    if (element.style.isEmpty()) {
        // Still needed without a style, since the mark is an attribute of the element and its face
        // may come from a font tag.
        addMissingFontMark(element, d);
        return;
    }
    const auto value = [&element](const char* name) -> QString {
        const QString v = element.style.value(QLatin1String(name));
        // Makes values that count as empty look like absent ones, so every row below needs only
        // one test.
        return VTLCSSPropertyValueIsEmpty(v) ? QString() : v;
    };
    QString v = value("font-size");
    if (!v.isEmpty()) {
        const int pixels = VTLDOMPixelSizeForFontSizeDirective(v);
        if (pixels > 0)
            d.insert(kVTLContentTextFormatFontSize, pixels);
    }
    // The place of this row decides conflicts, not the order in the markup: keys from the
    // shorthand overwrite the size set above, and are overwritten by font-family, font-style and
    // font-weight below.
    v = value("font");
    if (!v.isEmpty()) {
        // The only place where the document is asked for, so a walk that meets no font shorthand
        // never calls the function. An empty function is replaced by a default document.
        const QVariantMap font = VTLContentTextFormatFontDictionaryFromCSSDictionary(
            VTLCSSSplitShorthandFontDeclarationText(document ? document() : VTLDOMDocument(), v));
        for (auto it = font.constBegin(); it != font.constEnd(); ++it)
            d.insert(it.key(), it.value());
    }
    if (!(v = value("font-family")).isEmpty())
        d.insert(kVTLContentTextFormatFontFace, trimmedOfQuotes(v));
    if (!(v = value("font-style")).isEmpty())
        d.insert(kVTLContentTextFormatFontStyle, v);
    if (!(v = value("font-weight")).isEmpty())
        d.insert(kVTLContentTextFormatFontWeight, v);
    if (!(v = value("color")).isEmpty()) {
        // A colour that cannot be read leaves the one from the tag in place.
        const QColor color = VTLColorFromCSSString(v);
        if (color.isValid())
            d.insert(kVTLContentTextFormatColor, color);
    }
    const QString alignment = VTLContentTextFormatAlignmentStringFromCSSPropertyValue(element.style.value(QStringLiteral("text-align")));
    if (!VTLContentTextFormatAlignmentIsInherit(alignment))
        d.insert(kVTLContentTextFormatAlignment, alignment);
    const std::pair<const char*, const QString*> integers[] = {{"line-height", &kVTLContentTextFormatLineHeight},
                                                              {"margin-top", &kVTLContentTextFormatMarginTop},
                                                              {"margin-bottom", &kVTLContentTextFormatMarginBottom}};
    for (const auto& [property, key] : integers) {
        // Missing, "normal" and "0px" all read as 0 and add no key, so a zero margin is not
        // recorded. "12px" gives 12 and "-4px" gives -4.
        const int number = leadingInteger(element.style.value(QLatin1String(property)));
        if (number != 0)
            d.insert(*key, number);
    }
    if (!(v = value("-webkit-hyphens")).isEmpty())
        d.insert(kVTLContentTextFormatHyphenationActive, VTLContentTextFormatHyphenationActiveFromCSSString(v));
    addMissingFontMark(element, d);
}

// The traits of the container's font, asked once per container font.
uint32_t containerTraits(Walk& walk, const VTLFont& containerFont)
{
    const QString name = containerFont.fontName();
    // The flag keeps the first call from taking the default 0 as an answer when the font's name
    // equals the still empty remembered name.
    if (!walk.containerTraitsKnown || walk.traitsContainer != name) {
        walk.traitsContainer = name;
        walk.containerTraits = traitsOfFont(containerFont);
        walk.containerTraitsKnown = true;
    }
    return walk.containerTraits;
}

// Whether `resolved` is another face than the one the box's font takes with its traits.
bool faceIsUnrelatedToBox(const VTLFont& resolved, const VTLFont& containerFont)
{
    // Compares like with like: a bold face is measured against the box's font made bold, so bold
    // text in the box's own family is not called unrelated.
    const VTLFont boxVariant = VTLFontDeriveFontByEnforcingBoldAndItalicTraits(containerFont.isNull() ? systemFont() : containerFont,
                                                                               traitsOfFont(resolved));
    return boxVariant.fontName() != resolved.fontName();
}

// Replaces the face in the map by the name of the font that face, weight and style lead to. An
// element that states only a weight gets a face too: a b element in a box with no inherited face
// receives the name of the box's font with the bold trait enforced. `d` must already hold the
// overwriting format's values, and descendants must be given the result.
void resolveFont(Walk& walk, QVariantMap& d, const Inherited& inherited)
{
    const auto face = d.constFind(kVTLContentTextFormatFontFace);
    const auto weight = d.constFind(kVTLContentTextFormatFontWeight);
    const auto style = d.constFind(kVTLContentTextFormatFontStyle);
    // An element that says nothing about its font gets no face key; its descendants go on with the
    // inherited one.
    if (face == d.cend() && weight == d.cend() && style == d.cend())
        return;
    const VTLFont containerFont = inherited.hasContainerFont ? inherited.containerFont : VTLFont();
    uint32_t traits = containerTraits(walk, containerFont);
    // Nearest wins: the container's traits first, then the ancestors' values, then the element's
    // own. With a bold container, an inherited normal weight and an own italic style, bold is set,
    // then cleared, and italic is added, leaving italic alone.
    applyWeightAndStyle(inherited.weight, inherited.style, traits);
    applyWeightAndStyle(weight == d.cend() ? QString() : weight->toString(), style == d.cend() ? QString() : style->toString(), traits);

    ResolvedFont key;
    if (face != d.cend()) {
        const QString missing = d.value(kVTLContentTextFormatTempMissingFontFace).toString();
        // The face now in the map is the substitute, so the lookup uses the marked name instead.
        // If it is found, the mark goes and the real name takes the substitute's place.
        if (!missing.isEmpty()) {
            // Rare: resolved each time.
            const QString name = VTLFontPostscriptNameForWebkitFontFamilyAndTraits(missing, traits);
            if (name.isEmpty())
                return;  // still missing: the substitute stays as written, with its mark
            d.remove(kVTLContentTextFormatTempMissingFontFace);
            const VTLFont resolved = VTLFont::fontWithName(name, kParsingFontSize);
            if (resolved.isNull())
                return;
            d.insert(kVTLContentTextFormatFontFace, resolved.fontName());
            if (faceIsUnrelatedToBox(resolved, containerFont))
                d.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
            return;
        }
        key.way = ResolvedFont::Named;
        key.source = face->toString();
    } else if (inherited.hasFace) {
        key.way = ResolvedFont::DerivedFromFace;
        key.source = inherited.face;
    }
    // Part of the key even for a named face, because `unrelated` depends on the container's font.
    key.container = containerFont.fontName();
    key.traits = traits;
    auto known = std::find_if(walk.resolved.cbegin(), walk.resolved.cend(), [&key](const ResolvedFont& entry) {
        return entry.way == key.way && entry.traits == key.traits && entry.source == key.source && entry.container == key.container;
    });
    if (known == walk.resolved.cend()) {
        VTLFont resolved;
        if (key.way == ResolvedFont::Named) {
            const QString name = VTLFontPostscriptNameForWebkitFontFamilyAndTraits(key.source, traits);
            if (!name.isEmpty())
                resolved = VTLFont::fontWithName(name, kParsingFontSize);
        } else {
            VTLFont base = key.way == ResolvedFont::DerivedFromFace ? VTLFont::fontWithName(key.source, kParsingFontSize) : containerFont;
            // Covers both an inherited face that no longer loads and a container without a known
            // font.
            if (base.isNull())
                base = systemFont();
            resolved = VTLFontDeriveFontByEnforcingBoldAndItalicTraits(base, traits);
        }
        if (!resolved.isNull()) {
            key.name = resolved.fontName();
            key.unrelated = faceIsUnrelatedToBox(resolved, containerFont);
        }
        // Bounded: hostile markup naming thousands of faces resolves each of them anew.
        if (walk.resolved.size() >= 64)
            walk.resolved.clear();
        walk.resolved.push_back(std::move(key));
        known = walk.resolved.cend() - 1;
    }
    // Nothing resolved: a face the element stated stays in the map as written.
    if (known->name.isEmpty())
        return;
    d.insert(kVTLContentTextFormatFontFace, known->name);
    if (known->unrelated)
        d.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
}

// The font an element's computed font names; null when it names no known font.
VTLFont computedFontOfElement(const VTLDOMTextSnapshotNode& element)
{
    const QString name =
        VTLCSSPostscriptNameForComputedFont(element.computedFontFamily, element.computedFontWeight, element.computedFontStyle);
    return name.isEmpty() ? VTLFont() : VTLFont::fontWithName(name, kParsingFontSize);
}

// Walks one element's children and appends a run for each HTML child with attributes, a parent's
// before those of its descendants. `position` is where the content starts and `carry` the number
// of newlines the element took that still have to go to its first child. `inherited` is a copy, so
// changes stay within this subtree.
void walkChildren(Walk& walk, const VTLDOMTextSnapshotNode& element, quint64 position, quint64 carry, Inherited inherited)
{
    // The container's font is the first known computed font on the way down. An element's own is
    // looked up only here, after its run was made, so that run was resolved against its ancestors'
    // font.
    if (!inherited.hasContainerFont) {
        const VTLFont font = computedFontOfElement(element);
        if (!font.isNull()) {
            inherited.containerFont = font;
            inherited.hasContainerFont = true;
        }
    }
    // A text node that is exactly one newline does not move `p`; it is counted aside and added to
    // the length of the next HTML element.
    quint64 p = position, lonelyNewlines = 0;
    for (int i = 0; i < element.children.size(); ++i) {
        const VTLDOMTextSnapshotNode& child = element.children.at(i);
        if (child.kind == VTLDOMTextSnapshotNode::Text) {
            if (child.text == QLatin1String("\n"))
                ++lonelyNewlines;
            else
                p += quint64(child.text.size());
            continue;
        }
        if (child.kind != VTLDOMTextSnapshotNode::Element || !child.isHTML) {
            // Its text (an element of another namespace) still counts in the container's text.
            p += child.enclosedTextLength();
            continue;
        }
        QVariantMap d = attributesFromTag(child);
        addAttributesFromInlineStyle(child, walk.document, d);
        // At the first child no newline has been counted yet, so at most one of the two terms is
        // above 0.
        const quint64 taken = lonelyNewlines + (i == 0 ? carry : 0);
        // For the children "\n", b with "ab", "\n", i with "c": b takes one newline and covers 0
        // to 3, then i starts at 3, takes one and ends at 5.
        const quint64 start = p, end = p + child.enclosedTextLength() + taken;
        // The overwriting range is compared without the walk's offset, so it must be counted from
        // the container's start. Only keys the element already has are replaced; none are added.
        if (walk.overwriting && walk.overwriting->startIdx() == start && walk.overwriting->endIdx() == end) {
            const QVariantMap& over = walk.overwriting->formatAttributes();
            for (auto it = over.constBegin(); it != over.constEnd(); ++it)
                if (d.contains(it.key()))
                    d.insert(it.key(), it.value());
        }
        // After the overwriting, so that a replaced face or weight is resolved too, and before
        // `inner` is filled, so that descendants derive from the resolved name.
        resolveFont(walk, d, inherited);
        Inherited inner = inherited;
        if (const auto face = d.constFind(kVTLContentTextFormatFontFace); face != d.cend()) {
            inner.hasFace = true;
            inner.face = face->toString();
        }
        if (const auto weight = d.constFind(kVTLContentTextFormatFontWeight); weight != d.cend())
            inner.weight = weight->toString();
        if (const auto style = d.constFind(kVTLContentTextFormatFontStyle); style != d.cend())
            inner.style = style->toString();
        // An element without attributes leaves no run, but its children are still walked and its
        // length still counts.
        if (!d.isEmpty())
            walk.runs.append(VTLContentTextFormat::createFast(walk.offset + start, walk.offset + end, d));
        // The newline this element took lies before its first child: a first text node starts
        // after it, as a first element does.
        quint64 childStart = start;
        // In the example above b starts at 0 with its newline, so its text starts at 1 and nothing
        // is carried on. If b held an element first, that one would start at 0 too and take the
        // newline into its own length.
        quint64 childCarry = taken;
        if (taken > 0 && !child.children.isEmpty() && child.children.first().kind == VTLDOMTextSnapshotNode::Text) {
            childStart += taken;
            childCarry = 0;
        }
        walkChildren(walk, child, childStart, childCarry, inner);
        // Moves on by the length computed for this child, not by what the recursion counted, so
        // siblings do not depend on how the inner walk went.
        p = end;
        lonelyNewlines = 0;
    }
}

} // namespace

// Must name every attribute the walk reads, since listForContainerElement asks the snapshot for
// just these. An attribute read above but left out here would look absent.
const QStringList& VTLContentTextFormatListParsedAttributeNames()
{
    static const QStringList names = {QStringLiteral("id"),    QStringLiteral("face"), QStringLiteral("size"),
                                      QStringLiteral("color"), QStringLiteral("href"), QStringLiteral("data-missingfont"),
                                      QStringLiteral("class"), QLatin1String(kVTLContentTextRefusedLinkAttribute)};
    return names;
}

// The same rule for the inline style: a new row in addAttributesFromInlineStyle needs its property
// here.
const QStringList& VTLContentTextFormatListParsedStyleProperties()
{
    static const QStringList names = {
        QStringLiteral("font-size"),   QStringLiteral("font"),        QStringLiteral("font-family"),
        QStringLiteral("font-style"),  QStringLiteral("font-weight"), QStringLiteral("color"),
        QStringLiteral("text-align"),  QStringLiteral("line-height"), QStringLiteral("margin-top"),
        QStringLiteral("margin-bottom"), QStringLiteral("-webkit-hyphens")};
    return names;
}

VTLContentTextFormatListPtr VTLContentTextFormatListForContainerSnapshot(const VTLDOMTextSnapshotNode& container,
                                                                          const VTLDOMDocument& document, quint64 offset,
                                                                          const VTLContentTextFormatPtr& overwritingFormat)
{
    // The lambda borrows `document`, and the function object made from it lasts until the call
    // returns, which is enough because the walk keeps no hold on it afterwards.
    return VTLContentTextFormatListForContainerSnapshotAskingDocument(container, [&document] { return document; }, offset, overwritingFormat);
}

VTLContentTextFormatListPtr VTLContentTextFormatListForContainerSnapshotAskingDocument(const VTLDOMTextSnapshotNode& container,
                                                                                        const std::function<VTLDOMDocument()>& document,
                                                                                        quint64 offset,
                                                                                        const VTLContentTextFormatPtr& overwritingFormat)
{
    return VTLContentTextFormatList::create(VTLContentTextFormatRunsForContainerSnapshot(container, document, offset, overwritingFormat));
}

VTLContentTextFormatList::FormatArray VTLContentTextFormatRunsForContainerSnapshot(const VTLDOMTextSnapshotNode& container,
                                                                                  const std::function<VTLDOMDocument()>& document,
                                                                                  quint64 offset,
                                                                                  const VTLContentTextFormatPtr& overwritingFormat)
{
    Walk walk{document, offset, overwritingFormat, {}};
    // The container itself gets no run; it supplies only the starting font and the children. Any
    // other kind of node gives an empty array.
    if (container.kind == VTLDOMTextSnapshotNode::Element)
        walkChildren(walk, container, 0, 0, Inherited());
    return walk.runs;
}

// Looks at the container's own computed font only. When this is false, the walk takes the first
// known font further down each branch, and the system font where there is none.
bool VTLContentTextFormatListContainerFontIsKnown(const VTLDOMTextSnapshotNode& container)
{
    return container.kind == VTLDOMTextSnapshotNode::Element && !computedFontOfElement(container).isNull();
}

VTLContentTextFormatListPtr VTLContentTextFormatList::listForContainerElement(const VTLDOMElement& container,
                                                                             const VTLDOMDocument& document, quint64 offset,
                                                                             const VTLContentTextFormatPtr& overwritingFormat)
{
    const VTLDOMTextSnapshot snapshot = VTLDOMTextSnapshotOfElement(
        container, VTLContentTextFormatListParsedAttributeNames(), VTLContentTextFormatListParsedStyleProperties(), true);
    // Without a snapshot the answer is an empty list, not a null pointer.
    if (snapshot.isNull)
        return create();
    return VTLContentTextFormatListForContainerSnapshot(snapshot.root, document, offset, overwritingFormat);
}
