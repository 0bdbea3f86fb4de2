#include "text/VTLContentTextFlowMemo.h"

#include "graphics/VTLFontCollection.h"
#include "graphics/VTLFontManager.h"
#include "platform/VTLNotificationCenter.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLCSS.h"
#include "web/VTLHTMLExportServices.h"

#include <QHash>
#include <QRectF>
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

// The style key last made for each box, with what it was made from that its revision does not
// cover.
struct KeptStyleKey
{
    quint64 revision = 0;
    quint64 generation = 0;
    QRectF frame;
    QSize view;
    bool hidden = false;
    QString first;
    QVariantMap attributes;
    QByteArray key;
};

QHash<QString, KeptStyleKey>& keptStyleKeys()
{
    static QHash<QString, KeptStyleKey> keys;
    return keys;
}

// Attributes of two runs alike but for the value of the paragraph identifier.
bool sameAttributesButParagraphIdentifier(const QVariantMap& a, const QVariantMap& b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j) {
        if (i.key() != j.key())
            return false;
        if (i.key() != kVTLContentTextFormatParagraphWrapped && !(i.value() == j.value()))
            return false;
    }
    return true;
}

} // namespace

QByteArray VTLContentTextFlowStyleKey(const VTLContentTextBox& constBox, const VTLDOMDocument& document, const QVariantMap& attributes,
                                      const QSize& view)
{
    // The rule makers are not const in the box's interface; they change nothing of the box.
    auto& box = const_cast<VTLContentTextBox&>(constBox);
    const QRectF frame = box.frame();
    // The first paragraph's rule follows the range and the asset's runs: made anew each time (a
    // walk to the box's first paragraph), the rest only when the box's values changed.
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    const QString first = box.firstVisibleParagraphCSSText(exporter.isReleaseConfiguration(attributes),
                                                           exporter.shouldGenerateRelativeSizes(attributes));
    QHash<QString, KeptStyleKey>& kept = keptStyleKeys();
    const QString identifier = box.identifier();
    const auto found = kept.constFind(identifier);
    if (found != kept.constEnd() && found->revision == box.styleRevision() && found->generation == g_generation.load() &&
        found->frame == frame && found->view == view && found->hidden == box.isHidden() && found->first == first &&
        found->first.isNull() == first.isNull() && found->attributes == attributes)
        return found->key;

    QByteArray key = identifier.toUtf8() + '\n' + box.containerIdentifier().toUtf8() + '\n';
    key += QByteArray::number(frame.x(), 'g', 17) + ',' + QByteArray::number(frame.y(), 'g', 17) + ',' +
           QByteArray::number(frame.width(), 'g', 17) + ',' + QByteArray::number(frame.height(), 'g', 17) + '\n';
    key += QByteArray::number(view.width()) + 'x' + QByteArray::number(view.height()) + '\n';
    key += box.isHidden() ? "hidden\n" : "shown\n";
    key += box.value(kVTLInspectorTextInitialKey).toBool() ? "initial\n" : "\n";
    // Measurements and the view's prepared box of an earlier generation do not hold.
    key += QByteArray::number(g_generation.load()) + '\n';
    appendRules(key, box.contentCssSharedRulesForDocument(document, attributes));
    appendRules(key, box.contentCssRulesForDocument(document, attributes));
    if (kept.size() >= kMaximumMemos && found == kept.constEnd())
        kept.clear();
    kept.insert(identifier, {box.styleRevision(), g_generation.load(), frame, view, box.isHidden(), first, attributes, key});
    return key;
}

bool operator==(const VTLContentTextFlowSlice& a, const VTLContentTextFlowSlice& b)
{
    if (a.hasText != b.hasText || a.text != b.text || a.runs.size() != b.runs.size())
        return false;
    for (int i = 0; i < a.runs.size(); ++i) {
        const VTLContentTextFlowSliceRun &x = a.runs[i], &y = b.runs[i];
        if (x.kind != y.kind || x.start != y.start || x.end != y.end || x.before != y.before || x.after != y.after ||
            x.emptyBlock != y.emptyBlock || !sameAttributesButParagraphIdentifier(x.attributes, y.attributes))
            return false;
    }
    return true;
}

VTLContentTextFlowSlice VTLContentTextFlowSliceOf(const VTLContentTextBox& box, qint64 location, qint64 length)
{
    // What the box's HTML of the range reads (VTLContentTextBox::currentHTMLContentWithAttributes,
    // VTLContentTextFormatList::HTMLForText): the text of the range and the valid runs that meet
    // it, the one starting at its end included.
    VTLContentTextFlowSlice slice;
    const VTLContentTextAsset* asset = box.contentTextAsset();
    const VTLContentTextFormatListPtr list = asset ? asset->textFormatList() : nullptr;
    if (!box.containsText() || !list || location == VTLNotFound || location < 0 || length < 0)
        return slice;
    const QString text = asset->textContent();
    if (text.isNull() || location > text.size())
        return slice;
    slice.hasText = true;
    length = std::min<qint64>(length, text.size() - location);
    slice.text = text.mid(int(location), int(length));
    const quint64 from = quint64(location), to = quint64(location + length);
    for (const VTLContentTextFormatPtr& run : list->formatsMeeting(from, to)) {
        if (!run || !run->isValid() || run->startIdx() > to || run->endIdx() < from)
            continue;
        VTLContentTextFlowSliceRun kept;
        kept.kind = &run->keyValueClass();
        kept.start = qint64(std::max(run->startIdx(), from) - from);
        kept.end = qint64(std::min(run->endIdx(), to) - from);
        kept.before = run->startIdx() < from;
        kept.after = run->endIdx() > to;
        kept.emptyBlock = run->formatIsEmptyBlockElement();
        kept.attributes = run->formatAttributes();
        slice.runs.append(std::move(kept));
    }
    return slice;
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
        kept.characters -= last->slice.weight() + last->styleKey.size();
    const qint64 size = memo.slice.weight() + memo.styleKey.size();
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
