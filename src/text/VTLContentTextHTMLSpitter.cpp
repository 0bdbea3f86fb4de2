#include "text/VTLContentTextHTMLSpitter.h"

#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontManager.h"
#include "text/VTLContentTextHTMLEditorSpitter.h"
#include "text/VTLContentTextHTMLIPadReleaseSpitter.h"
#include "web/VTLDOMHTMLString.h"

const QString kVTLContentTextFormatHTML5PlayoutProcessOrderStartKey = QStringLiteral("processStartOrder");
const QString kVTLContentTextFormatHTML5PlayoutProcessOrderEndKey = QStringLiteral("processEndOrder");

namespace {

const int kSpitterMetaType = qRegisterMetaType<VTLContentTextHTMLSpitterPtr>();

// Appending to a tag replaces its closing bracket by " text>"; a tag of one character stays.
void appendToTag(QString& tag, const QString& text)
{
    if (tag.size() <= 1 || text.isEmpty())
        return;
    tag.chop(1);
    tag += QLatin1Char(' ') + text + QLatin1Char('>');
}

} // namespace

void VTLContentTextHTMLPlayoutItems::set(const QString& key, int placement)
{
    for (QPair<QString, int>& item : m_items) {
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
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (bool(it->second & 1) != firstTag) {
            ++it;
            continue;
        }
        if (any)
            joined += separator;
        joined += it->first;
        any = true;
        it = m_items.erase(it);
    }
    return joined;
}

const VTLContentTextHTMLFontCache::Derived& VTLContentTextHTMLFontCache::derived(const VTLFont& font, uint32_t traits,
                                                                                  uint32_t mask)
{
    const QString key = font.fontName() + QLatin1Char('\n') + QString::number(traits) + QLatin1Char('/') + QString::number(mask);
    auto it = derivedFonts.find(key);
    if (it == derivedFonts.end()) {
        Derived entry;
        entry.font = VTLFontDeriveFontByEnforcingBoldAndItalicTraitsWithMask(font, traits, mask);
        entry.postScriptName = entry.font.fontName();
        entry.webkitFamilyName = webkitFamilyName(entry.font);
        it = derivedFonts.insert(key, entry);
    }
    return *it;
}

const VTLContentTextHTMLFontCache::Derived& VTLContentTextHTMLFontCache::named(const QString& name)
{
    auto it = namedFonts.find(name);
    if (it == namedFonts.end()) {
        Derived entry;
        entry.font = VTLFont::fontWithName(name, 12);
        entry.postScriptName = entry.font.fontName();
        entry.webkitFamilyName = webkitFamilyName(entry.font);
        it = namedFonts.insert(name, entry);
    }
    return *it;
}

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
    QStringList tags;
    VTLContentTextHTMLPlayoutItems css;
    VTLContentTextHTMLPlayoutItems attributes;
    VTLContentTextFormatHTML5PlayoutContext context;
    context.effectiveFont = m_effectiveFontStack.isEmpty() ? VTLFont() : m_effectiveFontStack.last();
    context.baseFont = m_baseFont;
    context.usesRelativeSizes = m_usesRelativeSizes;
    context.effectiveFontSize = m_effectiveFontSizeStack.isEmpty() ? 0.0 : m_effectiveFontSizeStack.last();
    context.baseFontIsEffective = m_effectiveFontStack.size() < 2;
    context.fontCache = &m_fontCache;
    if (!isStart)
        context.needsFullFont = m_fullFontFormats.contains(&format);

    const QVariantMap& values = format.formatAttributes();
    for (const QString& key : isStart ? rules->processStartOrder : rules->processEndOrder) {
        const auto rule = rules->rules.constFind(key);
        if (rule == rules->rules.cend())
            continue;
        const auto value = values.constFind(key);
        if (value == values.cend())
            continue;
        (*rule)(format, *value, context, isStart, textPosition, boxTextRange, css, attributes, tags);
    }

    const QString firstTagStyle = css.take(true, u"");
    if (isStart && !tags.isEmpty() && !firstTagStyle.isEmpty())
        appendToTag(tags.first(), QStringLiteral("style=\"%1\"").arg(VTLHTMLEscapedString(firstTagStyle)));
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
            tags.append(QStringLiteral("<span style=\"%1\">")
                            .arg(VTLHTMLEscapedString(cssStringByPostprocessingCssString(spanStyle))));
            opensSpan = true;
        }
        if (!spanAttributes.isEmpty()) {
            if (tags.isEmpty()) {
                tags.append(QStringLiteral("<span %1>").arg(spanAttributes));
                opensSpan = true;
            } else {
                appendToTag(tags.last(), spanAttributes);
            }
        }
        if (opensSpan)
            m_openSpans.insert(&format);
        else
            m_openSpans.remove(&format);
    } else {
        const bool closesSpan = m_openSpans.contains(&format)
            || (!m_startedFormats.contains(&format) && (!spanStyle.isEmpty() || (!spanAttributes.isEmpty() && tags.isEmpty())));
        if (closesSpan)
            tags.prepend(QStringLiteral("</span>"));
        m_openSpans.remove(&format);
    }
    if (isStart)
        m_startedFormats.insert(&format);
    else
        m_startedFormats.remove(&format);

    if (synthesizedContent && !context.synthesizedInnerContent.isEmpty())
        *synthesizedContent = context.synthesizedInnerContent.join(QString());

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
    if (context.updatedEffectiveFontSize) {
        if (isStart)
            m_effectiveFontSizeStack.append(context.effectiveFontSize);
        else if (!m_effectiveFontSizeStack.isEmpty())
            m_effectiveFontSizeStack.removeLast();
    }
    return tags.join(QString());
}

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

QString VTLContentTextHTMLEscapedString(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        case '\'': escaped += QLatin1String("&apos;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

QString VTLContentTextCSSEscapedString(const QString& text)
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
