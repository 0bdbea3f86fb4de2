#include "text/VTLContentTextFlowMemo.h"

#include "graphics/VTLFontCollection.h"
#include "graphics/VTLFontManager.h"
#include "platform/VTLNotificationCenter.h"
#include "text/VTLContentTextBox.h"
#include "web/VTLCSS.h"

#include <QHash>
#include <atomic>

namespace {

std::atomic<quint64> g_generation{1};

// A flow over many documents keeps no more than this many boxes, nor more HTML than this in all
// (boxes of any size); beyond, it starts afresh.
constexpr int kMaximumMemos = 4096;
constexpr qint64 kMaximumMemoCharacters = 8 * 1024 * 1024;

struct MemoStore
{
    QHash<QString, VTLContentTextFlowMemo> memos;
    qint64 characters = 0;
};

MemoStore& store()
{
    static MemoStore memos;
    return memos;
}

// Fonts added, removed or activated change the lines of any box that names them.
void observeFontSets()
{
    static const auto tokens = [] {
        auto forget = [](const VTLNotification&) { VTLContentTextFlowForgetMeasurements(); };
        VTLNotificationCenter& center = VTLNotificationCenter::defaultCenter();
        return std::make_pair(center.addObserver(kVTLFontSetChangedNotification, nullptr, forget),
                              center.addObserver(kVTLFontCollectionDidChangeNotification, nullptr, forget));
    }();
    (void)tokens;
}

void appendRules(QByteArray& key, const QList<VTLCSSRuleRef>& rules)
{
    for (const VTLCSSRuleRef& rule : rules)
        if (rule)
            key += rule->selector.toUtf8() + '{' + rule->style.toUtf8() + '}';
    key += '\n';
}

// The HTML without the `id` attributes of its elements: paragraphs carry their format's identifier,
// which no rule of the flow view selects, and an equal text from another asset (or a copy brought
// back by undo) has other ones. Text never holds a raw '<', so tags are found safely; quoted values
// may hold anything.
QString withoutElementIdentifiers(const QString& html)
{
    QString out;
    out.reserve(html.size());
    const int n = html.size();
    int copied = 0;
    for (int i = html.indexOf(QLatin1Char('<')); i >= 0 && i < n;) {
        // One tag: attributes outside quotes are looked at, " id=" ones left out.
        QChar quote;
        for (++i; i < n; ++i) {
            const QChar c = html[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                break;
            } else if (c.isSpace() && QStringView(html).mid(i + 1, 4) == QLatin1String("id=\"")) {
                const int end = html.indexOf(QLatin1Char('"'), i + 5);
                if (end < 0)
                    break;
                out += QStringView(html).mid(copied, i - copied);
                copied = end + 1;
                i = end;
            }
        }
        i = html.indexOf(QLatin1Char('<'), i);
    }
    out += QStringView(html).mid(copied);
    return out;
}

} // namespace

QByteArray VTLContentTextFlowStyleKey(const VTLContentTextBox& constBox, const VTLDOMDocument& document, const QVariantMap& attributes,
                                      const QSize& view)
{
    // The rule makers are not const in the box's interface; they change nothing of the box.
    auto& box = const_cast<VTLContentTextBox&>(constBox);
    const QRectF frame = box.frame();
    QByteArray key = box.identifier().toUtf8() + '\n' + box.containerIdentifier().toUtf8() + '\n';
    key += QByteArray::number(frame.x(), 'g', 17) + ',' + QByteArray::number(frame.y(), 'g', 17) + ',' +
           QByteArray::number(frame.width(), 'g', 17) + ',' + QByteArray::number(frame.height(), 'g', 17) + '\n';
    key += QByteArray::number(view.width()) + 'x' + QByteArray::number(view.height()) + '\n';
    key += box.isHidden() ? "hidden\n" : "shown\n";
    key += box.value(kVTLInspectorTextInitialKey).toBool() ? "initial\n" : "\n";
    // Measurements and the view's prepared box of an earlier generation do not hold.
    key += QByteArray::number(g_generation.load()) + '\n';
    appendRules(key, box.contentCssSharedRulesForDocument(document, attributes));
    appendRules(key, box.contentCssRulesForDocument(document, attributes));
    return key;
}

QString VTLContentTextFlowSliceHTML(const VTLContentTextBox& box, QVariantMap attributes, qint64 location, qint64 length)
{
    attributes.insert(kVTLContentTextBoxTextForceRangeKey, QVariant::fromValue(VTLRange{location, length}));
    return withoutElementIdentifiers(box.currentHTMLContentWithAttributes(attributes));
}

std::optional<VTLContentTextFlowMemo> VTLContentTextFlowRecall(const QString& boxIdentifier)
{
    observeFontSets();
    const auto found = store().memos.constFind(boxIdentifier);
    if (found == store().memos.constEnd() || found->generation != g_generation.load())
        return std::nullopt;
    return *found;
}

void VTLContentTextFlowRemember(const QString& boxIdentifier, VTLContentTextFlowMemo memo)
{
    observeFontSets();
    MemoStore& kept = store();
    if (const auto last = kept.memos.constFind(boxIdentifier); last != kept.memos.constEnd())
        kept.characters -= last->sliceHTML.size() + last->styleKey.size();
    const qint64 size = memo.sliceHTML.size() + memo.styleKey.size();
    if ((kept.memos.size() >= kMaximumMemos && !kept.memos.contains(boxIdentifier)) || kept.characters + size > kMaximumMemoCharacters) {
        kept.memos.clear();
        kept.characters = 0;
    }
    if (size > kMaximumMemoCharacters)
        return;
    memo.generation = g_generation.load();
    kept.characters += size;
    kept.memos.insert(boxIdentifier, std::move(memo));
}

void VTLContentTextFlowForgetMeasurements()
{
    ++g_generation;
}
