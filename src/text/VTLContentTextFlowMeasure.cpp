#include "text/VTLContentTextFlowMeasure.h"

#include "content/VTLContentConstants.h"
#include "foundation/VTLStringAdditions.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextBoxDOM.h"
#include "text/VTLContentTextFlowMemo.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLWebEngineFontFaces.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

bool g_viewBusy = false;
QList<qint64> g_lastPouring;

// The insertion noted by VTLContentTextFlowNoteInsertionShownInPlace, for the box's next
// measurement: the memo that held for the text before it.
struct InsertionShownInPlace
{
    QString box;
    qint64 location = 0;
    qint64 at = 0;
    qint64 inserted = 0;
    qint64 textLength = 0;  // of the whole text before the insertion
    VTLContentTextFlowMemo memo;
};
std::optional<InsertionShownInPlace> g_insertionShownInPlace;

// Editor target, text-flow configuration.
const QVariantMap& defaultFlowAttributes()
{
    static const QVariantMap attributes{{QStringLiteral("deploymentTarget"), 2}, {QStringLiteral("deploymentConfiguration"), 2}};
    return attributes;
}

const QVariantMap& noContentFlowAttributes()
{
    static const QVariantMap attributes = [] {
        QVariantMap a = defaultFlowAttributes();
        a.insert(kVTLContentTextBoxTextForceEmptyKey, true);
        return a;
    }();
    return attributes;
}

// Holds the view for one measurement.
class ViewHold
{
public:
    ViewHold() : m_taken(!g_viewBusy) { g_viewBusy = true; }
    ~ViewHold()
    {
        if (m_taken)
            g_viewBusy = false;
    }
    bool taken() const { return m_taken; }

private:
    bool m_taken;
};

// The largest view the flow uses: a box beyond it overflows rather than costing a page of that size.
constexpr int kMaximumViewExtent = 16384;

// Where the box's frame lies in the view: a box partly off the page's top or left edge is moved in
// by moving the page's root, since probes outside the view find nothing.
QPointF rootOffsetForBox(const QRectF& frame)
{
    const auto inward = [](double v) { return std::isfinite(v) && v < 0 ? std::min(-v, double(kMaximumViewExtent)) : 0.0; };
    return {inward(frame.x()), inward(frame.y())};
}

// The view holds the box's frame from the page origin; it is never made larger than that needs.
void sizeViewToHoldBox(VTLEditingWebView& view, const QRectF& frame)
{
    const QPointF offset = rootOffsetForBox(frame);
    const auto extent = [](double v) {
        return std::isfinite(v) ? std::min(qCeil(std::clamp(v, 0.0, double(kMaximumViewExtent))) + 1, kMaximumViewExtent)
                                : kMaximumViewExtent;
    };
    const QSize needed(extent(frame.right() + offset.x()), extent(frame.bottom() + offset.y()));
    if (view.width() < needed.width() || view.height() < needed.height())
        view.resize(std::max(view.width(), needed.width()), std::max(view.height(), needed.height()));
}

const QString kFlowEditorSheetIdentifier = QStringLiteral("vantolo-flow-editor-sheet");

// The editor's own rules for text boxes, so that the lines measured are the lines the editor shows.
// Put in as a style element: a linked sheet would load after the first measurement.
void addEditorSheet(const VTLDOMDocument& document)
{
    if (!VTLDOMElementForIdentifier(document, kFlowEditorSheetIdentifier).isNull())
        return;
    static const QString css = [] {
        QFile file(VTLCSSURLForBundledCSS(QStringLiteral("vantolo-ipad.css")).toLocalFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    const VTLDOMElement head = document.head();
    const VTLDOMElement style = VTLDOMCreateElementInDocument(document, QStringLiteral("style"));
    if (head.isNull() || style.isNull())
        return;
    VTLDOMSetIdentifierForDomElement(style, kFlowEditorSheetIdentifier);
    style.setTextContent(css);
    head.appendChild(style);
}

// The document the sheet and the root size were last put into; a new document makes its handle null.
struct PreparedPage
{
    QPointer<VTLEditingWebView> view;
    VTLDOMDocument document;
    VTLDOMElement root;
    VTLDOMObject sheet;
    QSize rootSize;
    QPointF rootOffset;
    // The style key of the box the view holds (empty: none known): a box with that key is only
    // given its new text.
    QByteArray preparedKey;
    // What the runtime last got: the top-level pieces of the HTML its text element holds (empty:
    // unknown) and the box's text sent with it (null: none). Later calls send what changed.
    QStringList pouredPieces;
    QString sentText;
};
// Never destroyed: page handles are not to be released after the application has gone.
PreparedPage& g_page = *new PreparedPage;

// The view loads its skeleton when it is made; a layout asked for before that has finished waits
// for it (once, bounded), with the faces drawn from files that load with it. The editor's sheet
// goes in once per document.
bool flowPageReady(VTLEditingWebView& view)
{
    if (g_page.view == &view && !g_page.document.isNull())
        return true;
    QElapsedTimer waited;
    waited.start();
    while ((view.editingContentRootElement().isNull() || view.isMainFrameLoading()) && waited.elapsed() < 5000) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (view.editingContentRootElement().isNull())
        return false;
    // A measurement that came while this one waited has made the page ready.
    if (g_page.view == &view && !g_page.document.isNull())
        return true;
    // Once loaded, those faces stay with the engine; text in them no longer needs to be laid out
    // (every change of the page's sheets would draw each of them again).
    VTLDOMRemoveNode(view.domDocument().querySelector(QStringLiteral("div[%1]").arg(QLatin1String(kVTLWebEngineFontFacesMarkerAttribute))));
    addEditorSheet(view.domDocument());
    // Measurements made in another page are not known to hold in this one.
    VTLContentTextFlowForgetMeasurements();
    g_page = {&view, view.domDocument(), view.editingContentRootElement(), view.editingStyleSheet(), QSize(), QPointF(), QByteArray(), {}, {}};
    return !g_page.sheet.isNull();
}

// The editor's sheet makes the page clip its boxes: the root reaches every box and shows what
// lies outside it, or no probe hits the text there.
void placeRootForBox(VTLEditingWebView& view, const QRectF& frame)
{
    const QPointF offset = rootOffsetForBox(frame);
    if (g_page.rootSize == view.size() && g_page.rootOffset == offset)
        return;
    const VTLDOMElement& root = g_page.root;
    VTLCSSSetStylePropertyForElement(root, QStringLiteral("width"), QStringLiteral("%1px").arg(view.width()));
    VTLCSSSetStylePropertyForElement(root, QStringLiteral("height"), QStringLiteral("%1px").arg(view.height()));
    VTLCSSSetStylePropertyForElement(root, QStringLiteral("left"), QStringLiteral("%1px").arg(offset.x()));
    VTLCSSSetStylePropertyForElement(root, QStringLiteral("top"), QStringLiteral("%1px").arg(offset.y()));
    VTLCSSSetStylePropertyForElement(root, QStringLiteral("overflow"), QStringLiteral("visible"));
    g_page.rootSize = view.size();
    g_page.rootOffset = offset;
}

// The top-level elements of an HTML text as pieces of it; empty when it holds anything else at
// the top (text, comments) or does not close. Text never holds a raw '<'; quoted attribute values
// may hold anything.
QStringList topLevelPieces(const QString& html)
{
    static const QSet<QString> voidTags{QStringLiteral("area"), QStringLiteral("base"),  QStringLiteral("br"),    QStringLiteral("col"),
                                        QStringLiteral("embed"), QStringLiteral("hr"),    QStringLiteral("img"),   QStringLiteral("input"),
                                        QStringLiteral("link"), QStringLiteral("meta"),  QStringLiteral("source"), QStringLiteral("track"),
                                        QStringLiteral("wbr")};
    QStringList pieces;
    int depth = 0, start = 0;
    const int n = html.size();
    for (int i = 0; i < n;) {
        if (html[i] != QLatin1Char('<')) {
            if (depth == 0)
                return {};
            const int next = html.indexOf(QLatin1Char('<'), i);
            if (next < 0)
                return {};
            i = next;
            continue;
        }
        if (i + 1 >= n || html[i + 1] == QLatin1Char('!') || html[i + 1] == QLatin1Char('?'))
            return {};
        const bool closing = html[i + 1] == QLatin1Char('/');
        int j = i + (closing ? 2 : 1);
        const int nameStart = j;
        while (j < n && html[j] != QLatin1Char('>') && html[j] != QLatin1Char('/') && !html[j].isSpace())
            ++j;
        const QString name = html.mid(nameStart, j - nameStart).toLower();
        j = VTLStringIndexOfHTMLTagEnd(html, j);
        if (j >= n || name.isEmpty())
            return {};
        if (closing)
            --depth;
        else if (!voidTags.contains(name) && html[j - 1] != QLatin1Char('/'))
            ++depth;
        i = j + 1;
        if (depth < 0)
            return {};
        if (depth == 0) {
            pieces << html.mid(start, i - start);
            start = i;
        }
    }
    return depth == 0 ? pieces : QStringList();
}

// How many items at the start and at the end of `now` equal those of `last` (not overlapping).
template <class Sequence>
std::pair<int, int> keptEnds(const Sequence& last, const Sequence& now)
{
    const int n = int(now.size()), m = int(last.size());
    int a = 0, b = 0;
    while (a < n && a < m && now[a] == last[a])
        ++a;
    while (b < n - a && b < m - a && now[n - 1 - b] == last[m - 1 - b])
        ++b;
    return {a, b};
}

// The edit's parts hold no markup and no character reference, and lie strictly inside one text
// run, so the node is the one the parser makes of that run; the offset counts the text of the
// runs before (references the escaper writes count one). The runtime checks the old text and its
// surroundings in the node before it edits.
QVariant textEditBetween(const QString& last, const QString& now)
{
    const auto [p, s] = keptEnds(last, now);
    const QStringView oldText = QStringView(last).mid(p, last.size() - p - s), newText = QStringView(now).mid(p, now.size() - p - s);
    const auto plain = [](QStringView t) {
        return std::none_of(t.begin(), t.end(), [](QChar c) {
            return c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('&') || c == QLatin1Char('\r') || c.isNull();
        });
    };
    if (p == 0 || s == 0 || !plain(oldText) || !plain(newText))
        return {};
    // The text before p, counted as the parser makes it; p must lie outside tags and references,
    // and only elements whose text the parser keeps as written, in place, may come before it (no
    // comment, raw text, table or pre).
    static const QSet<QString> kPlainTags{QStringLiteral("div"), QStringLiteral("span"), QStringLiteral("p"),   QStringLiteral("a"),
                                          QStringLiteral("b"),   QStringLiteral("i"),    QStringLiteral("u"),   QStringLiteral("s"),
                                          QStringLiteral("em"),  QStringLiteral("strong"), QStringLiteral("sub"), QStringLiteral("sup"),
                                          QStringLiteral("br"),  QStringLiteral("wbr"),  QStringLiteral("font"), QStringLiteral("small")};
    static const QStringList kReferences{QStringLiteral("&amp;"), QStringLiteral("&lt;"), QStringLiteral("&gt;"),
                                         QStringLiteral("&quot;"), QStringLiteral("&apos;")};
    qint64 offset = 0;
    QChar quote;
    bool inTag = false;
    for (int i = 0; i < p; ++i) {
        const QChar c = last[i];
        if (c == QLatin1Char('\r') || c.isNull())
            return {};
        if (inTag) {
            if (!quote.isNull())
                quote = c == quote ? QChar() : quote;
            else if (c == QLatin1Char('"') || c == QLatin1Char('\''))
                quote = c;
            else if (c == QLatin1Char('>'))
                inTag = false;
        } else if (c == QLatin1Char('<')) {
            inTag = true;
            int n = i + 1 + (i + 1 < p && last[i + 1] == QLatin1Char('/'));
            const int nameStart = n;
            while (n < p && last[n].isLetterOrNumber())
                ++n;
            if (!kPlainTags.contains(last.mid(nameStart, n - nameStart).toLower()))
                return {};
        } else if (c == QLatin1Char('&')) {
            const auto known = std::find_if(kReferences.begin(), kReferences.end(),
                                            [&](const QString& r) { return QStringView(last).mid(i).startsWith(r); });
            if (known == kReferences.end() || i + known->size() > p)
                return {};
            i += known->size() - 1;
            ++offset;
        } else {
            ++offset;
        }
    }
    if (inTag)
        return {};
    // Plain text of the same run on both sides (none: the change touches a tag or a reference).
    constexpr int kContext = 32;
    int from = p;
    while (from > 0 && p - from < kContext && last[from - 1] != QLatin1Char('>') && last[from - 1] != QLatin1Char(';'))
        --from;
    const int end = p + int(oldText.size());
    int to = end;
    while (to < last.size() && to - end < kContext && last[to] != QLatin1Char('<') && last[to] != QLatin1Char('&'))
        ++to;
    if (from == p || to == end)
        return {};
    return QVariantList{offset, oldText.toString(), newText.toString(), last.mid(from, p - from), last.mid(end, to - end)};
}


// A chunk as the runtime's pouring takes it: [a, b, html, n], the first a and last b pieces of
// the last pouring kept and `html` between them, n pieces in all; or [a, b, null, n, edit] when
// the one piece between changed only in its text (textEditBetween).
QVariant chunkChangedFrom(const QStringList& last, const QStringList& pieces)
{
    const auto [a, b] = keptEnds(last, pieces);
    if (last.size() == pieces.size() && pieces.size() - a - b == 1)
        if (const QVariant edit = textEditBetween(last[a], pieces[a]); edit.isValid())
            return QVariantList{a, b, QVariant(), int(pieces.size()), edit};
    QString middle;
    for (int k = a; k < pieces.size() - b; ++k)
        middle += pieces[k];
    return QVariantList{a, b, middle, int(pieces.size())};
}

// The text as the runtime takes it: [a, b, text], the first a and last b characters of the last
// one kept around `text`.
QVariant textChangedFrom(const QString& last, const QString& text)
{
    const auto [a, b] = keptEnds(last, text);
    return QVariantList{a, b, text.mid(a, text.size() - a - b)};
}

// Chunks poured per runtime call: a typical box is poured in one call, a long range does not
// have the HTML of all its doublings made up front.
constexpr int kChunksPerCall = 3;

// Lays the box out alone in the view and measures it with `measure` (flowMeasure's options, the
// text added here): one runtime call, a further one for each further run of chunks. Answers
// flowMeasure's answer (empty when the box's elements are missing) and the characters poured.
QVariantMap layOutAndMeasure(VTLEditingWebView& view, const VTLContentTextBox& constBox, const QByteArray& styleKey, const QString& text,
                             QVariantMap measure, qint64* poured, qint64 firstChunk = kVTLContentTextFlowFirstChunk)
{
    // Emitting is not const in the box's interface; it changes nothing of the box.
    auto& box = const_cast<VTLContentTextBox&>(constBox);
    *poured = 0;
    g_lastPouring.clear();
    if (!flowPageReady(view))
        return {};
    sizeViewToHoldBox(view, box.frame());
    placeRootForBox(view, box.frame());
    const VTLRange range = box.textRange();
    const qint64 length = range.location == VTLNotFound ? 0 : range.length;
    const bool whole = length <= kVTLContentTextFlowFirstChunk;
    QVariantMap request{{QStringLiteral("prepare"), false},
                        {QStringLiteral("textId"), box.containerIdentifier()},
                        {QStringLiteral("boxId"), box.identifier()},
                        {QStringLiteral("limit"), 1.2}};
    // The view still holds this box with everything its layout is made of (the last box measured,
    // as while typing in it): only the text changes. Else it is emptied and given the box.
    const bool prepare = styleKey.isEmpty() || styleKey != g_page.preparedKey;
    g_page.preparedKey.clear();
    if (prepare) {
        g_page.pouredPieces.clear();
        // The box's elements come empty; its text goes in with the chunks.
        const VTLWebkitHTMLEmittedContent content = box.vtlEmittedDomNodesAndStylesForDocument(g_page.document, noContentFlowAttributes());
        QVariantList nodes, rules;
        for (const VTLDOMNode& node : content.domElements)
            nodes << QVariant::fromValue(static_cast<const VTLDOMObject&>(node));
        for (const VTLCSSRuleRef& rule : content.domStyles)
            if (rule)
                rules << QVariant(QVariantList{rule->selector, rule->style});
        // Before anything is laid out, so that the last pouring's layout is the one measured.
        // Neither changes a height the pouring reads; the transform replaces any rotation, so the
        // lines come out in the text's own coordinates.
        request.insert(QStringLiteral("prepare"), true);
        request.insert(QStringLiteral("nodes"), nodes);
        request.insert(QStringLiteral("rules"), rules);
        request.insert(QStringLiteral("textStyle"), QStringLiteral("-webkit-box-pack:start;"));
        request.insert(QStringLiteral("boxStyle"), QStringLiteral("-webkit-transform: translate3d(0,0,0);"));
    }
    // Only the visible part is rendered: chunks double until the text overflows 1.2 x the box.
    QVariantMap attributes = defaultFlowAttributes();
    qint64 next = whole ? length : std::clamp(firstChunk, kVTLContentTextFlowFirstChunk, length);
    // Poured from the last break, the first chunk all but always overflows: the doublings after it
    // go only in a further call (each costs its HTML made and carried across).
    int perCall = firstChunk > kVTLContentTextFlowFirstChunk ? 1 : kChunksPerCall;
    for (;;) {
        QVariantList chunks;
        QList<qint64> sizes;
        for (; chunks.size() < perCall; next = std::min(2 * next, length)) {
            if (!whole)
                attributes.insert(kVTLContentTextBoxTextForceRangeKey, QVariant::fromValue(VTLRange{range.location, next}));
            chunks << box.currentHTMLContentWithAttributes(attributes);
            sizes << next;
            if (next == length)
                break;
        }
        const qint64 most = sizes.isEmpty() ? length : sizes.last();
        // The white-space rule looks one character past the break, which may lie past the poured text.
        const QString sentText = range.location >= 0 && range.location < text.size() ? text.mid(range.location, most + 2)
                                                                                      : QStringLiteral("");
        request.insert(QStringLiteral("open"), most < length);
        // What changed since the last call, when the runtime still holds that (typing: one
        // paragraph of thousands of characters); else, and when it answers stale, everything.
        // Each further chunk of a call, likewise, as what changed since the one before it: its
        // paragraphs but the last are that one's, and only the rest is parsed and laid out.
        QList<QStringList> pieces;
        for (const QVariant& chunk : std::as_const(chunks))
            pieces << topLevelPieces(chunk.toString());
        const QStringList firstPieces = pieces.value(0);
        const auto send = [&](bool changes) {
            QVariantList sent = chunks;
            if (changes && !firstPieces.isEmpty() && !g_page.pouredPieces.isEmpty())
                sent.first() = chunkChangedFrom(g_page.pouredPieces, firstPieces);
            for (int k = 1; changes && k < sent.size(); ++k)
                if (!pieces[k - 1].isEmpty() && !pieces[k].isEmpty())
                    sent[k] = chunkChangedFrom(pieces[k - 1], pieces[k]);
            request.insert(QStringLiteral("chunks"), sent);
            measure.insert(QStringLiteral("text"), changes && !g_page.sentText.isNull() ? textChangedFrom(g_page.sentText, sentText)
                                                                                        : QVariant(sentText));
            request.insert(QStringLiteral("measure"), measure);
            return VTLDOMRunOperation(g_page.root, "flowLayBox", {QVariant::fromValue(g_page.sheet), request}).toMap();
        };
        QVariantMap answer = send(true);
        if (answer.value(QStringLiteral("stale")).toBool())
            answer = send(false);
        if (answer.isEmpty() || answer.value(QStringLiteral("stale")).toBool()) {
            g_page.pouredPieces.clear();
            g_page.sentText = QString();
            return {};
        }
        g_page.preparedKey = styleKey;
        g_page.sentText = sentText;
        const int chunk = answer.value(QStringLiteral("chunk")).toInt();
        const QStringList held = chunk >= 0 && chunk < pieces.size() ? pieces[chunk] : QStringList();
        g_page.pouredPieces = answer.value(QStringLiteral("nodes")).toInt() == held.size() ? held : QStringList();
        for (int i = 0; !whole && i <= chunk && i < sizes.size(); ++i)
            g_lastPouring << sizes[i];
        *poured = chunk >= 0 && chunk < sizes.size() ? sizes[chunk] : length;
        if (!answer.value(QStringLiteral("more")).toBool())
            return answer.value(QStringLiteral("fit")).toMap();
        perCall = kChunksPerCall;
        request.insert(QStringLiteral("prepare"), false);
        request.remove(QStringLiteral("nodes"));
        request.remove(QStringLiteral("rules"));
    }
}

QVariantMap measureOptions(const QString& mode)
{
    return {{QStringLiteral("mode"), mode}, {QStringLiteral("tries"), kVTLContentTextFlowCaretProbeTries}};
}

qint64 positionOf(const QVariant& value)
{
    return value.isNull() || !value.isValid() ? VTLNotFound : qint64(value.toDouble());
}

// The positions a box that ends inside a word may move its break back to, at most.
constexpr qint64 kHyphenFitReach = 64;

// A box that ends inside a word shows a hyphen after its last character (the editor's
// VTLContentTextAddLastLineFakeHyphenToTextBoxElement): its break moves back on its last line
// until that hyphen fits beside the text, so that it never stands alone on a line of its own. The
// view still holds the box as just measured. Where no position of the line holds it, the break
// stays.
qint64 breakLeavingRoomForHyphen(const VTLContentTextBox& box, qint64 location, qint64 end)
{
    const auto splits = [&](qint64 position) { return VTLContentTextBoxLinebreakRequiresHyphen(box, quint64(location + position)); };
    if (!splits(end))
        return end;
    const qint64 from = std::max<qint64>(1, end - kHyphenFitReach);
    QVariantList splitting;
    for (qint64 position = from; position <= end; ++position)
        if (splits(position))
            splitting << position;
    const QVariantMap options{{QStringLiteral("end"), end},
                              {QStringLiteral("from"), from},
                              {QStringLiteral("splits"), splitting},
                              {QStringLiteral("hyphen"), kVTLWebkitContentFakeHyphenString}};
    const QVariant answer = VTLDOMRunOperation(g_page.root, "flowHyphenFit", {box.containerIdentifier(), options});
    const qint64 fitting = positionOf(answer);
    return fitting != VTLNotFound && fitting > 0 && fitting <= end ? fitting : end;
}

// Whether the box's memo holds for its text and rules now (as a measurement would reuse it).
bool memoHolds(const VTLContentTextFlowMemo& memo, const VTLContentTextBox& box, const QByteArray& styleKey, qint64 location, qint64 rest)
{
    return memo.styleKey == styleKey && (memo.toEnd ? memo.sliceLength == rest : memo.sliceLength <= rest)
           && VTLContentTextFlowSliceOf(box, location, memo.sliceLength) == memo.slice;
}

// The box's fit after the noted insertion, from the memo that held before it; nothing when the box
// or its text is not exactly what the note was taken for. The memo moves with the insertion: its
// break, the end of the line after it and all it depends on, by the inserted characters (the text
// from the break on is unchanged, so the line after it is the same line).
std::optional<VTLContentTextFlowFit> fitMovedByInsertionShownInPlace(const InsertionShownInPlace& noted,
                                                                     const std::optional<VTLContentTextFlowMemo>& memo,
                                                                     const VTLContentTextBox& box, const QString& text,
                                                                     const QByteArray& styleKey)
{
    const VTLContentTextFlowMemo& was = noted.memo;
    const qint64 location = box.textRange().location;
    if (!memo || memo->generation != was.generation || memo->styleKey != was.styleKey || memo->sliceLength != was.sliceLength
        || memo->slice != was.slice || was.styleKey != styleKey || location != noted.location
        || text.size() != noted.textLength + noted.inserted || noted.at < 0 || noted.at > was.slice.text.size())
        return std::nullopt;
    // The text now is the text measured with the insertion, through all the memo depends on.
    const QString& before = was.slice.text;
    const qint64 after = before.size() - noted.at;
    if (location + noted.at + noted.inserted + after > text.size()
        || QStringView(text).mid(location, noted.at) != QStringView(before).left(noted.at)
        || QStringView(text).mid(location + noted.at + noted.inserted, after) != QStringView(before).mid(noted.at))
        return std::nullopt;
    VTLContentTextFlowMemo moved = was;
    const bool breaks = was.fit.lastFitting < was.fit.lineCount - 1 && was.fit.breakIndex != VTLNotFound;
    if (breaks)
        moved.fit.breakIndex += noted.inserted;
    if (moved.fit.nextLineEnd != VTLNotFound)
        moved.fit.nextLineEnd += noted.inserted;
    moved.fit.pouredLength += noted.inserted;
    moved.fit.reused = false;
    moved.pouredEnd += noted.inserted;
    moved.textLength = text.size();
    moved.sliceLength += noted.inserted;
    moved.slice = VTLContentTextFlowSliceOf(box, location, moved.sliceLength);
    if (moved.slice.text.size() != moved.sliceLength)
        return std::nullopt;
    VTLContentTextFlowFit fit = moved.fit;
    fit.reused = true;  // nothing laid out
    g_lastPouring.clear();
    VTLContentTextFlowRemember(box.identifier(), std::move(moved));
    return fit;
}

} // namespace

void VTLContentTextFlowNoteInsertionShownInPlace(const VTLContentTextBox& box, qint64 at, qint64 inserted)
{
    g_insertionShownInPlace.reset();
    VTLEditingWebView* view = g_page.view.data();
    const VTLContentTextAsset* asset = box.contentTextAsset();
    const VTLRange range = box.textRange();
    if (!view || g_page.document.isNull() || g_viewBusy || !asset || inserted <= 0 || !box.containsText() || range.location < 0
        || at < 0 || at > range.length)
        return;
    const std::optional<VTLContentTextFlowMemo> memo = VTLContentTextFlowRecall(box.identifier());
    if (!memo)
        return;
    const qint64 length = asset->textLength(), rest = length - range.location;
    if (rest < range.length)
        return;
    // The box shows what its memo found: its break there, or all the rest.
    const bool breaks = memo->fit.lastFitting < memo->fit.lineCount - 1 && memo->fit.breakIndex != VTLNotFound;
    if (breaks ? memo->fit.breakIndex != range.length || memo->fit.lastFitting < 0 : range.length != rest)
        return;
    if (breaks && VTLContentTextBoxLinebreakRequiresHyphen(box, quint64(range.location + range.length)))
        return;
    const QByteArray styleKey = VTLContentTextFlowStyleKey(box, g_page.document, noContentFlowAttributes(), view->size());
    if (!memoHolds(*memo, box, styleKey, range.location, rest))
        return;
    g_insertionShownInPlace = InsertionShownInPlace{box.identifier(), range.location, at, inserted, length, *memo};
}

QVariant VTLContentTextFlowTextEditBetween(const QString& last, const QString& now)
{
    return textEditBetween(last, now);
}

bool VTLContentTextFlowViewIsBusy()
{
    return g_viewBusy;
}

QList<qint64> VTLContentTextFlowLastPouringSteps()
{
    return g_lastPouring;
}

VTLContentTextFlowFit VTLContentTextFlowMeasureBox(VTLEditingWebView& view, const VTLContentTextBox& box, const QString& text,
                                                   qint64 alike)
{
    VTLContentTextFlowFit fit;
    // Waiting for the view's page runs events, and with them other measurements (an export's
    // next page asks for its line ends): the view is held only once its page is there, so that
    // they wait for the page as well rather than find the view taken and measure nothing.
    if (!flowPageReady(view))
        return fit;
    const ViewHold hold;
    if (!hold.taken())
        return fit;
    const VTLRange range = box.textRange();
    const qint64 location = range.location, rest = text.size() - location;
    if (location == VTLNotFound || location < 0 || rest < 0)
        return fit;
    sizeViewToHoldBox(view, box.frame());
    const QByteArray styleKey = VTLContentTextFlowStyleKey(box, g_page.document, noContentFlowAttributes(), view.size());
    const std::optional<VTLContentTextFlowMemo> memo = VTLContentTextFlowRecall(box.identifier());
    if (g_insertionShownInPlace && g_insertionShownInPlace->box == box.identifier()) {
        const InsertionShownInPlace noted = *std::exchange(g_insertionShownInPlace, std::nullopt);
        if (const std::optional<VTLContentTextFlowFit> moved = fitMovedByInsertionShownInPlace(noted, memo, box, text, styleKey))
            return *moved;
    }
    if (memo && memo->styleKey == styleKey && (memo->toEnd ? memo->sliceLength == rest : memo->sliceLength <= rest) &&
        VTLContentTextFlowSliceOf(box, location, memo->sliceLength) == memo->slice) {
        fit = memo->fit;
        fit.reused = true;
        g_lastPouring.clear();
        return fit;
    }
    // The box overflowed last time: its break is known to lie near the last one (greedy breaking:
    // while the box overflows, the lines before the overflow are the same however much follows).
    const bool overflowed = memo && memo->fit.lastFitting >= 0 && memo->fit.lastFitting < memo->fit.lineCount - 1 &&
                            memo->fit.breakIndex != VTLNotFound;
    qint64 firstChunk = overflowed ? memo->fit.breakIndex + kVTLContentTextFlowFirstChunk : kVTLContentTextFlowFirstChunk;
    // The doubling chunks poured a box that holds 2,000 characters three times, 7,000 characters
    // in all: a box like the one before it is poured once, with enough to overflow the pouring's
    // limit (1.2 boxes) unless its text is far less dense.
    if (!overflowed && alike > 0)
        firstChunk = std::max(kVTLContentTextFlowFirstChunk, alike * 3 / 2);
    // Near there, the last pouring's end moved with the characters typed since: the pouring is
    // then the last one but for what was typed, and the view takes it as an edit of its text.
    if (overflowed) {
        constexpr qint64 kNear = 100;
        const qint64 keptEnd = memo->pouredEnd + (text.size() - memo->textLength) - location;
        if (std::abs(keptEnd - firstChunk) <= kNear)
            firstChunk = keptEnd;
    }
    QVariantMap options = measureOptions(QStringLiteral("fit"));
    // A box typed into before its break changes again at the next keystroke: the end of the line
    // after its break, which only lets a later pass reuse this measurement, is not probed for (a
    // caret probe per keystroke). Its memo then depends on all that was poured: a pass that reaches
    // it after an edit there (typing in the next box) lays it out once more.
    if (memo && memo->styleKey == styleKey && memo->fit.breakIndex != VTLNotFound) {
        const QString& was = memo->slice.text;
        const qint64 common = std::min<qint64>({was.size(), rest, memo->fit.breakIndex});
        qint64 same = 0;
        while (same < common && was[int(same)] == text[int(location + same)])
            ++same;
        if (same < common)
            options.insert(QStringLiteral("next"), false);
    }
    const QVariantMap answer = layOutAndMeasure(view, box, styleKey, text, options, &fit.pouredLength, firstChunk);
    if (answer.isEmpty())
        return fit;
    fit.measured = true;
    fit.lineCount = answer.value(QStringLiteral("lines")).toLongLong();
    fit.lastFitting = answer.value(QStringLiteral("last")).toLongLong();
    fit.breakIndex = positionOf(answer.value(QStringLiteral("end")));
    fit.nextLineEnd = positionOf(answer.value(QStringLiteral("next")));
    if (fit.lastFitting >= 0 && fit.breakIndex > 0 && fit.breakIndex != VTLNotFound && fit.breakIndex <= fit.pouredLength)
        fit.breakIndex = breakLeavingRoomForHyphen(box, location, fit.breakIndex);

    // What the fit depends on: the text through the line after the break, else all that was
    // poured; all the rest when the box took it or no break was found.
    VTLContentTextFlowMemo kept;
    kept.styleKey = styleKey;
    kept.fit = fit;
    kept.pouredEnd = location + fit.pouredLength;
    kept.textLength = text.size();
    const bool breaks = fit.lastFitting < fit.lineCount - 1 && (fit.lastFitting < 0 || fit.breakIndex != VTLNotFound);
    kept.sliceLength = fit.nextLineEnd != VTLNotFound && fit.nextLineEnd > std::max<qint64>(fit.breakIndex, 0) ? fit.nextLineEnd
                                                                                                              : fit.pouredLength;
    kept.toEnd = !breaks || kept.sliceLength >= rest;
    if (kept.toEnd)
        kept.sliceLength = rest;
    kept.slice = VTLContentTextFlowSliceOf(box, location, kept.sliceLength);
    VTLContentTextFlowRemember(box.identifier(), std::move(kept));
    return fit;
}

QList<qint64> VTLContentTextFlowLineEnds(VTLEditingWebView& view, const VTLContentTextBox& box, const QString& text)
{
    QList<qint64> ends;
    // The page first, then the view: see VTLContentTextFlowMeasureBox.
    if (!flowPageReady(view))
        return ends;
    const ViewHold hold;
    if (!hold.taken())
        return ends;
    QVariantMap options = measureOptions(QStringLiteral("breaks"));
    // The box's own frame bounds the probes, as the release output will have it.
    options.insert(QStringLiteral("fx"), box.frame().x() + rootOffsetForBox(box.frame()).x());
    options.insert(QStringLiteral("fw"), box.frame().width());
    qint64 poured = 0;
    sizeViewToHoldBox(view, box.frame());
    const QByteArray styleKey = VTLContentTextFlowStyleKey(box, g_page.document, noContentFlowAttributes(), view.size());
    const QVariantMap answer = layOutAndMeasure(view, box, styleKey, text, options, &poured);
    for (const QVariant& end : answer.value(QStringLiteral("ends")).toList())
        ends.append(positionOf(end));
    return ends;
}
