/*
 * Turns one formatting run at a time into opening or closing HTML: the table's rules for the keys
 * the run holds leave tags, CSS declarations and attributes, which the engine folds into one
 * string. A start call and its end call meet through state in the spitter: the stacks carry font
 * and size into nested runs, and lists of format addresses tell the end what its start opened. So
 * both calls need the same format object, alive in between. A table must have gone through
 * indexOrders first, because the engine finds keys only by those indexes.
 */
#include "text/VTLContentTextHTMLSpitter.h"

#include "web/VTLCSS.h"

#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontManager.h"
#include "text/VTLContentTextHTMLEditorSpitter.h"
#include "text/VTLContentTextHTMLIPadReleaseSpitter.h"

#include <QStringBuilder>
#include <QVarLengthArray>
#include <algorithm>
#include <atomic>

const QString kVTLContentTextFormatHTML5PlayoutProcessOrderStartKey = QStringLiteral("processStartOrder");
const QString kVTLContentTextFormatHTML5PlayoutProcessOrderEndKey = QStringLiteral("processEndOrder");

namespace {

// Initialised for its side effect: the shared pointer type is registered with Qt's meta-type
// system during static initialisation, so nothing needs to read the value.
const int kSpitterMetaType = qRegisterMetaType<VTLContentTextHTMLSpitterPtr>();

// Appending to a tag replaces its closing bracket by " text>"; a tag of one character stays.
void appendToTag(QString& tag, const QString& text)
{
    // The chop below takes the last character to be the closing bracket, so callers must pass a
    // complete tag. Empty text returns here too, which lets the engine hand over an empty
    // attribute list unchecked.
    if (tag.size() <= 1 || text.isEmpty())
        return;
    tag.chop(1);
    tag += QLatin1Char(' ') % text % QLatin1Char('>');
}

// Removes the last occurrence; answers whether there was one.
bool removeLast(std::vector<const VTLContentTextFormat*>& list, const VTLContentTextFormat* format)
{
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it == format) {
            // The base of a reverse iterator points one element past the one it names, so the
            // iterator is advanced once before converting; erasing it.base() would hit the
            // following element.
            list.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

} // namespace

void VTLContentTextHTMLRulesDictionary::indexOrders()
{
    // The increment comes before the assignment, so the first table gets 1 and 0 stays free for
    // tables never indexed. The counter is atomic, so tables indexed on different threads still
    // get different numbers.
    static std::atomic<quint64> lastSerial{0};
    contentSerial = ++lastSerial;
    startIndex.clear();
    endIndex.clear();
    // Runs backwards so that the first position wins for a key listed twice, as insert overwrites:
    // for a, b, a the key a gets 2 and then 0.
    for (int i = processStartOrder.size() - 1; i >= 0; --i)
        startIndex.insert(processStartOrder.at(i), i);
    for (int i = processEndOrder.size() - 1; i >= 0; --i)
        endIndex.insert(processEndOrder.at(i), i);
}

void VTLContentTextHTMLPlayoutItems::set(const QString& key, int placement)
{
    for (std::pair<QString, int>& item : m_items) {
        if (item.first == key) {
            item.second = placement;
            return;
        }
    }
    m_items.append({key, placement});
}

QString VTLContentTextHTMLPlayoutItems::take(bool firstTag, QStringView separator)
{
    QString joined;
    bool any = false;
    int kept = 0;
    // Joins the matching items and closes the gaps in one pass. With a and c for the first tag and
    // b for the span, taking the first-tag items returns a and c joined, moves b to slot 0 and
    // shrinks the list to 1; b is left for the later span call.
    for (int i = 0; i < m_items.size(); ++i) {
        if (bool(m_items[i].second & 1) != firstTag) {
            if (kept != i)
                m_items[kept] = std::move(m_items[i]);
            ++kept;
            continue;
        }
        if (any)
            joined += separator;
        joined += m_items[i].first;
        any = true;
    }
    m_items.resize(kept);
    return joined;
}

// Builds the entry on the first request for a face, size, traits and mask, then answers from the
// hash. The reference points into the hash, so use it before another call can insert an entry.
const VTLContentTextHTMLFontCache::Derived& VTLContentTextHTMLFontCache::derived(const VTLFont& font, uint32_t traits,
                                                                                  uint32_t mask)
{
    const DerivedKey key{font.face(), font.pointSize(), traits, mask};
    auto it = derivedFonts.find(key);
    if (it == derivedFonts.end()) {
        Derived entry;
        entry.font = VTLFontDeriveFontByEnforcingBoldAndItalicTraitsWithMask(font, traits, mask);
        entry.postScriptName = entry.font.fontName();
        entry.webkitFamilyName = webkitFamilyName(entry.font);
        it = derivedFonts.insert(key, {font, entry});
    }
    return it->second;
}

const VTLContentTextHTMLFontCache::Derived& VTLContentTextHTMLFontCache::named(const QString& name)
{
    auto it = namedFonts.find(name);
    if (it == namedFonts.end()) {
        Derived entry;
        // A face this machine lacks is named by the substitute drawn for it, as the box's own
        // font is (the face the editor draws, measures and the export embeds).
        entry.font = name.isEmpty() ? VTLFont() : VTLFont::fontWithNameOrSubstitute(name, 12);
        entry.postScriptName = entry.font.fontName();
        entry.webkitFamilyName = webkitFamilyName(entry.font);
        it = namedFonts.insert(name, entry);
    }
    return *it;
}

// Cached by font name alone, so all sizes of a face share one entry. A null font gives an empty
// string and leaves the cache untouched.
QString VTLContentTextHTMLFontCache::webkitFamilyName(const VTLFont& font)
{
    if (!font)
        return {};
    auto it = familyNames.find(font.fontName());
    if (it == familyNames.end())
        it = familyNames.insert(font.fontName(), VTLFontWebkitFamilyNameForFont(font));
    return *it;
}

uint32_t VTLContentTextHTMLFontCache::traits(const VTLFont& font)
{
    if (!font)
        return 0;
    auto it = traitMasks.find(font.fontName());
    if (it == traitMasks.end())
        it = traitMasks.insert(font.fontName(), VTLFontManager::sharedCachedFontManager().traitsOfFont(font));
    return *it;
}

VTLContentTextHTMLSpitterPtr VTLContentTextHTMLSpitter::spitterForOutputDestination(int destination, const VTLFont& baseFont)
{
    if (destination == 1)
        return std::make_shared<VTLContentTextHTMLIPadReleaseSpitter>(baseFont);
    return std::make_shared<VTLContentTextHTMLEditorSpitter>(baseFont);
}

// The base font sits at the bottom of both stacks, so a font stack with fewer than two entries
// means that no enclosing run has pushed a font. With a null font both stacks start empty, and the
// engine falls back to a null font and size 0.
VTLContentTextHTMLSpitter::VTLContentTextHTMLSpitter(const VTLFont& baseFont) : m_baseFont(baseFont)
{
    if (baseFont) {
        m_effectiveFontStack.append(baseFont);
        m_effectiveFontSizeStack.append(baseFont.pointSize());
    }
}

void VTLContentTextHTMLSpitter::setBaseFont(const VTLFont& font)
{
    m_baseFont = font;
    m_effectiveFontStack.clear();
    if (font)
        m_effectiveFontStack.append(font);
}

QString VTLContentTextHTMLSpitter::HTML5PlayoutForFormat(const VTLContentTextFormat& format, bool isStart,
                                                         QString* synthesizedContent, quint64 textPosition,
                                                         const VTLRange& boxTextRange,
                                                         const VTLContentTextHTMLRulesDictionary* rules)
{
    if (!rules)
        return {};
    VTLContentTextHTMLTags tags;
    VTLContentTextHTMLPlayoutItems css;
    VTLContentTextHTMLPlayoutItems attributes;
    VTLContentTextFormatHTML5PlayoutContext context;
    context.effectiveFont = m_effectiveFontStack.isEmpty() ? VTLFont() : m_effectiveFontStack.last();
    context.baseFont = m_baseFont;
    context.usesRelativeSizes = m_usesRelativeSizes;
    context.effectiveFontSize = m_effectiveFontSizeStack.isEmpty() ? 0.0 : m_effectiveFontSizeStack.last();
    context.baseFontIsEffective = m_effectiveFontStack.size() < 2;
    context.fontCache = &m_fontCache;
    // At an end the flag is set before the rules run, from what the start recorded, so the font
    // can be popped without a rule asking for it again.
    if (!isStart)
        context.needsFullFont = m_fullFontFormats.contains(&format);

    // The run's keys that have a rule, in the direction's order.
    const QVariantMap& values = format.formatAttributes();
    const QHash<QString, int>& index = isStart ? rules->startIndex : rules->endIndex;
    QVarLengthArray<std::pair<int, const QVariant*>, 16> present;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const auto position = index.constFind(it.key());
        if (position != index.cend())
            present.append({*position, &it.value()});
    }
    // The map yields its keys alphabetically, but the output must follow the table. If the table
    // lists font before color, the loop above collects color (1), then font (0), and sorting puts
    // font first.
    std::sort(present.begin(), present.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const QStringList& order = isStart ? rules->processStartOrder : rules->processEndOrder;
    for (const auto& [position, value] : present) {
        const auto rule = rules->rules.constFind(order.at(position));
        if (rule != rules->rules.cend())
            (*rule)(format, *value, context, isStart, textPosition, boxTextRange, css, attributes, tags);
    }

    // Taken in both directions but used only at a start that produced a tag; without one, the
    // first-tag declarations are dropped rather than moved to a span.
    const QString firstTagStyle = css.take(true, u"");
    if (isStart && !tags.isEmpty() && !firstTagStyle.isEmpty())
        appendToTag(tags.first(), QStringLiteral("style=\"") % VTLContentTextHTMLAttributeEscapedString(firstTagStyle) % QLatin1Char('"'));
    const QString firstTagAttributes = attributes.take(true, u" ");
    if (isStart && !tags.isEmpty())
        appendToTag(tags.first(), firstTagAttributes);

    // A span opened at a start is closed at its end whatever the rules compute then (a font may
    // resolve differently inside itself): the markup stays well nested.
    const QString spanStyle = css.take(false, u"");
    const QString spanAttributes = attributes.take(false, u" ");
    if (isStart) {
        bool opensSpan = false;
        if (!spanStyle.isEmpty()) {
            // The subclass hook sees the plain CSS; attribute escaping comes after it, so an
            // override must not escape for HTML itself.
            tags.append(QStringLiteral("<span style=\"")
                        % VTLContentTextHTMLAttributeEscapedString(cssStringByPostprocessingCssString(spanStyle))
                        % QLatin1String("\">"));
            opensSpan = true;
        }
        if (!spanAttributes.isEmpty()) {
            if (tags.isEmpty()) {
                tags.append(QStringLiteral("<span ") % spanAttributes % QLatin1Char('>'));
                opensSpan = true;
            } else {
                // The last tag is the style span when one was just opened, otherwise the last tag
                // the rules added. Only a run with no tag at all gets a span of its own for
                // attributes.
                appendToTag(tags.last(), spanAttributes);
            }
        }
        if (opensSpan)
            m_openSpans.push_back(&format);
        // Recorded even when the start wrote nothing, so that the end can tell such a run from one
        // never started here.
        m_startedFormats.push_back(&format);
    } else {
        const bool started = removeLast(m_startedFormats, &format);
        // For a started run the open-span list alone decides. Only an end without a recorded start
        // falls back on what the rules computed just now.
        const bool closesSpan = removeLast(m_openSpans, &format)
            || (!started && (!spanStyle.isEmpty() || (!spanAttributes.isEmpty() && tags.isEmpty())));
        // The span was opened inside the rules' own tags, so it has to close before them.
        if (closesSpan)
            tags.prepend(QStringLiteral("</span>"));
    }

    if (synthesizedContent && !context.synthesizedInnerContent.isEmpty())
        *synthesizedContent = context.synthesizedInnerContent.join(QString());

    // The stacks change only after the rules have run: a start's rules see the enclosing font,
    // while the end's rules still see the one the run pushed.
    if (context.needsFullFont) {
        if (isStart) {
            m_fullFontFormats.append(&format);
            if (context.effectiveFont)
                m_effectiveFontStack.append(context.effectiveFont);
        } else {
            m_fullFontFormats.removeOne(&format);
            if (!m_effectiveFontStack.isEmpty())
                m_effectiveFontStack.removeLast();
        }
    }
    // Unlike the font, no list remembers which runs pushed a size. A rule that raises this flag at
    // the start must raise it at the end too, or the size stays in effect for later runs.
    if (context.updatedEffectiveFontSize) {
        if (isStart)
            m_effectiveFontSizeStack.append(context.effectiveFontSize);
        else if (!m_effectiveFontSizeStack.isEmpty())
            m_effectiveFontSizeStack.removeLast();
    }
    QString markup;
    for (const QString& tag : tags)
        markup += tag;
    return markup;
}

// This and the end variant pass the virtual rulesDictionary(), so a subclass that only supplies a
// table gets both directions.
QString VTLContentTextHTMLSpitter::HTML5StartTagForEditorForFormat(const VTLContentTextFormat& format, quint64 textPosition,
                                                                   QString* synthesizedContent, const VTLRange& boxTextRange)
{
    return HTML5PlayoutForFormat(format, true, synthesizedContent, textPosition, boxTextRange, rulesDictionary());
}

QString VTLContentTextHTMLSpitter::HTML5EndTagForEditorForFormat(const VTLContentTextFormat& format, quint64 textPosition,
                                                                 QString* synthesizedContent, const VTLRange& boxTextRange)
{
    return HTML5PlayoutForFormat(format, false, synthesizedContent, textPosition, boxTextRange, rulesDictionary());
}

void VTLContentTextHTMLSpitter::HTML5PostProcessOutputString(QString*) const {}

QString VTLContentTextHTMLSpitter::cssStringByPostprocessingCssString(const QString& css) const
{
    return css;
}

const VTLContentTextHTMLRulesDictionary* VTLContentTextHTMLSpitter::rulesDictionary() const
{
    return nullptr;
}

// Appends to the output without clearing it, copying unescaped stretches whole. For a<b it copies
// a when it meets the bracket, adds the entity, moves the chunk start to b and copies that after
// the loop.
void VTLContentTextHTMLAppendEscaped(QString& output, QStringView text, bool forAttribute)
{
    const QChar* begin = text.data();
    const QChar* end = begin + text.size();
    const QChar* chunk = begin;
    for (const QChar* p = begin; p != end; ++p) {
        QLatin1String entity;
        switch (p->unicode()) {
        case '&': entity = QLatin1String("&amp;"); break;
        case '<': entity = QLatin1String("&lt;"); break;
        case '>': entity = QLatin1String("&gt;"); break;
        case '"': entity = QLatin1String("&quot;"); break;
        case '\'':
            // Attribute values stand in double quotes, so an apostrophe can stay, as in a quoted
            // font name in a style. The continue leaves the chunk open, and the character goes out
            // with the next copy.
            if (forAttribute)
                continue;
            entity = QLatin1String("&apos;");
            break;
        default: continue;
        }
        output.append(chunk, int(p - chunk));
        output += entity;
        chunk = p + 1;
    }
    output.append(chunk, int(end - chunk));
}

QString VTLContentTextHTMLEscapedString(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    VTLContentTextHTMLAppendEscaped(escaped, text, false);
    return escaped;
}

QString VTLContentTextHTMLAttributeEscapedString(const QString& text)
{
    // These four characters must match the ones VTLContentTextHTMLAppendEscaped replaces for
    // attributes; one added only there would slip through this shortcut unescaped.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) {
            return c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"');
        }))
        return text;
    QString escaped;
    VTLContentTextHTMLAppendEscaped(escaped, text, true);
    return escaped;
}

// Covers the CSS layer only. Inside a style attribute the HTML escaping must follow, which the
// engine does when it assembles the attribute.
QString VTLContentTextCSSEscapedString(const QString& text)
{
    return VTLCSSStringContentEscaped(text);
}
