// VTLContentTextHTMLSpitter: the rule engine that writes the HTML opening or closing one formatting
// run. A rule table (per spitter class, built once, immutable) maps format keys to rules; the rules
// of a run's keys run in the table's order and add tags, CSS declarations and HTML attributes, which
// the engine assembles into one string. The spitter keeps the font and font size in effect across
// nested runs (its stacks), so a start and its matching end must go to the same spitter, in nested
// order (VTLContentTextFormatList::HTMLForText guarantees both).
//
// Declarations and attributes are joined in the order the rules added them, so the output is
// byte-stable. Values that come from text (identifiers, links, font names) are escaped by the rules
// that place them; the engine escapes the assembled style attribute as an attribute value.
//
// Subclasses: VTLContentTextHTMLEditorSpitter (our web views), VTLContentTextHTMLIPadReleaseSpitter
// (exported issues), VTLContentTextHTMLFlowViewSpitter (the flow page, wrapping one of the others). One thread at a time uses a spitter.
#pragma once

#include "graphics/VTLFont.h"
#include "platform/VTLRange.h"
#include "text/VTLContentTextFormat.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <functional>
#include <memory>
#include <vector>

class VTLContentTextHTMLSpitter;
using VTLContentTextHTMLSpitterPtr = std::shared_ptr<VTLContentTextHTMLSpitter>;
Q_DECLARE_METATYPE(VTLContentTextHTMLSpitterPtr)

// Where a declaration or attribute goes (bit 0 of its value).
inline constexpr int kVTLContentTextHTMLPlayoutSpan = 0;      // a span around the run (or the last tag)
inline constexpr int kVTLContentTextHTMLPlayoutFirstTag = 1;  // the run's first tag

// Keys of the rule table.
extern const QString kVTLContentTextFormatHTML5PlayoutProcessOrderStartKey;  // "processStartOrder"
extern const QString kVTLContentTextFormatHTML5PlayoutProcessOrderEndKey;    // "processEndOrder"

// Complete tags in output order.
using VTLContentTextHTMLTags = QVarLengthArray<QString, 6>;

// Declarations or attributes in the order they were added; adding a key again keeps its place
// and takes the new placement (a dictionary with a fixed order).
class VTLContentTextHTMLPlayoutItems
{
public:
    void set(const QString& key, int placement);
    bool isEmpty() const { return m_items.isEmpty(); }
    // Joins the keys whose bit 0 equals `firstTag` with `separator` and removes them.
    QString take(bool firstTag, QStringView separator);

private:
    QVarLengthArray<std::pair<QString, int>, 8> m_items;
};

// Fonts the rules look up, per face and trait request; lives with the spitter (one playout).
struct VTLContentTextHTMLFontCache
{
    struct Derived
    {
        VTLFont font;
        QString postScriptName;
        QString webkitFamilyName;
    };
    // E with T enforced under M (key: E's name, T, M).
    const Derived& derived(const VTLFont& font, uint32_t traits, uint32_t mask);
    struct DerivedKey
    {
        const VTLFontFace* face;
        double size;
        uint32_t traits, mask;
        bool operator==(const DerivedKey& o) const
        {
            return face == o.face && size == o.size && traits == o.traits && mask == o.mask;
        }
    };
    // The font named `name` at size 12 (null when none) and its WebKit family name.
    const Derived& named(const QString& name);
    QString webkitFamilyName(const VTLFont& font);
    uint32_t traits(const VTLFont& font);

    // Keyed by the face: the entry holds the font, so the face stays alive as long as the key.
    QHash<DerivedKey, std::pair<VTLFont, Derived>> derivedFonts;
    QHash<QString, Derived> namedFonts;
    QHash<QString, QString> familyNames;
    QHash<QString, uint32_t> traitMasks;
    // Declarations already written once (the conversions format numbers and escape names).
    QHash<QRgb, QString> colorStrings;
    QHash<QString, QString> familyDeclarations;
    QHash<quint64, QString> sizeDeclarations;
};

inline size_t qHash(const VTLContentTextHTMLFontCache::DerivedKey& key, size_t seed = 0)
{
    return ::qHash(quintptr(key.face), seed) ^ ::qHash(key.size) ^ (size_t(key.traits) << 8) ^ (size_t(key.mask) << 16);
}

// Scratch state the rules of one engine call share.
struct VTLContentTextFormatHTML5PlayoutContext
{
    bool fontTagHandled = false;
    bool needsFullFont = false;
    bool baseFontIsEffective = false;
    QStringList synthesizedInnerContent;
    VTLFont effectiveFont;
    double effectiveFontSize = 0;
    bool updatedEffectiveFontSize = false;
    VTLFont baseFont;
    bool usesRelativeSizes = false;
    VTLContentTextHTMLFontCache* fontCache = nullptr;
};

using VTLContentTextHTMLPlayoutRule =
    std::function<void(const VTLContentTextFormat& format, const QVariant& value, VTLContentTextFormatHTML5PlayoutContext& context,
                       bool isStart, quint64 textPosition, const VTLRange& boxTextRange, VTLContentTextHTMLPlayoutItems& css,
                       VTLContentTextHTMLPlayoutItems& attributes, VTLContentTextHTMLTags& tags)>;

struct VTLContentTextHTMLRulesDictionary
{
    QStringList processStartOrder;
    QStringList processEndOrder;
    QHash<QString, VTLContentTextHTMLPlayoutRule> rules;
    // Position of each key in the two orders (made by indexOrders), so that the engine looks only
    // at the keys a run has.
    QHash<QString, int> startIndex;
    QHash<QString, int> endIndex;
    // Names this table's content for caches of tables derived from it: copies share it, and
    // indexOrders (run after every change of a table) gives a new one; 0 for a table never indexed.
    // (An address would not do: a freed table's address is reused by the next one.)
    quint64 contentSerial = 0;
    void indexOrders();
};

class VTLContentTextHTMLSpitter
{
public:
    // A release spitter for destination 1, an editor spitter otherwise.
    static VTLContentTextHTMLSpitterPtr spitterForOutputDestination(int destination, const VTLFont& baseFont);

    VTLContentTextHTMLSpitter() = default;
    explicit VTLContentTextHTMLSpitter(const VTLFont& baseFont);
    virtual ~VTLContentTextHTMLSpitter() = default;

    void setBaseFont(const VTLFont& font);
    const VTLFont& baseFont() const { return m_baseFont; }

    // The engine: the markup opening (isStart) or closing the run. `synthesizedContent`, when given,
    // receives what the rules want inside the element (left untouched when they want nothing).
    // Virtual so that a wrapping spitter (the flow view's) can hand the call on with its own rules.
    virtual QString HTML5PlayoutForFormat(const VTLContentTextFormat& format, bool isStart, QString* synthesizedContent,
                                          quint64 textPosition, const VTLRange& boxTextRange,
                                          const VTLContentTextHTMLRulesDictionary* rules);
    QString HTML5StartTagForEditorForFormat(const VTLContentTextFormat& format, quint64 textPosition, QString* synthesizedContent,
                                            const VTLRange& boxTextRange);
    QString HTML5EndTagForEditorForFormat(const VTLContentTextFormat& format, quint64 textPosition, QString* synthesizedContent,
                                          const VTLRange& boxTextRange);

    // Whether plain spaces that end a paragraph within the box are written as no-break spaces.
    virtual bool writesParagraphEndingSpacesVisible() const { return false; }
    // Edits a finished playout in place (nothing here).
    virtual void HTML5PostProcessOutputString(QString* output) const;
    // The CSS text of a wrapping span (unchanged here).
    virtual QString cssStringByPostprocessingCssString(const QString& css) const;
    // The rule table; none here, so the base class writes nothing.
    virtual const VTLContentTextHTMLRulesDictionary* rulesDictionary() const;

    bool usesRelativeSizes() const { return m_usesRelativeSizes; }
    void setUsesRelativeSizes(bool relative) { m_usesRelativeSizes = relative; }
    const QList<VTLFont>& effectiveFontStack() const { return m_effectiveFontStack; }
    void setEffectiveFontStack(const QList<VTLFont>& stack) { m_effectiveFontStack = stack; }
    const QList<double>& effectiveFontSizeStack() const { return m_effectiveFontSizeStack; }
    void setEffectiveFontSizeStack(const QList<double>& stack) { m_effectiveFontSizeStack = stack; }
    const QList<const VTLContentTextFormat*>& fullFontFormats() const { return m_fullFontFormats; }

private:
    VTLFont m_baseFont;
    QList<VTLFont> m_effectiveFontStack;
    QList<double> m_effectiveFontSizeStack;
    // Runs whose start pushed a font (compared by identity: the playout keeps them alive).
    QList<const VTLContentTextFormat*> m_fullFontFormats;
    // Runs started here and not yet ended, and those of them whose start opened a span.
    // (Few runs are open at once: plain vectors beat hashing here.)
    std::vector<const VTLContentTextFormat*> m_startedFormats;
    std::vector<const VTLContentTextFormat*> m_openSpans;
    bool m_usesRelativeSizes = false;
    VTLContentTextHTMLFontCache m_fontCache;
};

// Text escaped for HTML text: the five XML characters become entities.
QString VTLContentTextHTMLEscapedString(const QString& text);
void VTLContentTextHTMLAppendEscaped(QString& output, QStringView text, bool forAttribute);
// A value for an attribute in double quotes: &, <, > and " become entities (the text itself when
// it holds none).
QString VTLContentTextHTMLAttributeEscapedString(const QString& text);
// A value for a CSS string in single quotes: backslash, quotes and line ends escaped.
QString VTLContentTextCSSEscapedString(const QString& text);
