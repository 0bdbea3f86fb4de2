// Pasted and dropped content while text is edited in place. The view hands over only cleaned
// fragments (VTLHTMLPasteCleaning.h); the editing units (VTLContentOperationTextEditingPaste.h)
// make them into the editor's paragraphs and splice them in, so the engine never pastes the
// clipboard or a drop as it is. Cleaned paragraphs pasted at a caret go into the model directly:
// the page never holds more of them than the box shows.
#include "operations/VTLContentOperationTextEditing.h"

#include "operations/VTLContentOperationTextEditingOperationHost.h"
#include "operations/VTLContentOperationTextEditingPaste.h"

#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatListParsing.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMTextSnapshot.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLPasteCleaning.h"

#include "platform/VTLDispatchQueue.h"

#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <numeric>

bool VTLContentOperationTextEditing::shouldInsertPastedText(VTLEditingWebView* webView, const QString& text,
                                                            const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    (void)webView, (void)action;
    VTLTextEditingOperationHost host(*this);
    return VTLTextEditingInsertPastedText(host, text, range);
}

bool VTLContentOperationTextEditing::shouldInsertPastedNode(VTLEditingWebView* webView, const VTLDOMNode& node,
                                                            const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    if (!webView || node.isNull())
        return false;
    VTLTextEditingOperationHost host(*this);
    return VTLTextEditingShouldInsertNode(host, node, range, action);
}

bool VTLContentOperationTextEditing::webViewShouldInsertCleanedParagraphs(VTLEditingWebView* webView,
                                                                         const VTLHTMLPasteParagraphs& paragraphs,
                                                                         const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    (void)webView;
    finishPasteUnderWay();
    if (state() != Begun)
        return false;
    takeInSpacesLeftOutOfPlacedSelection();
    VTLTextEditingOperationHost host(*this);
    return VTLTextEditingInsertCleanedParagraphs(host, paragraphs, range, action);
}

void VTLContentOperationTextEditing::performPasteOfNode(const VTLDOMNode& node)
{
    VTLTextEditingOperationHost host(*this);
    VTLTextEditingPerformPasteOfNode(host, node);
}

namespace {

// Whether [start, end) of `text` holds nothing but white space (a no-break space counts as text).
bool pastingIsBlank(const QString& text, qint64 start, qint64 end)
{
    for (qint64 i = std::max<qint64>(start, 0); i < std::min<qint64>(end, text.size()); ++i)
        if (!text.at(int(i)).isSpace() || text.at(int(i)) == QChar(0x00A0))
            return false;
    return true;
}

// A paragraph run over [start, end) of `text` with `attributes`, its empty mark as the text says.
VTLContentTextFormatPtr pastingParagraphRun(qint64 start, qint64 end, QVariantMap attributes, const QString& text)
{
    if (pastingIsBlank(text, start, end))
        attributes.insert(kVTLContentTextFormatParagraphEmpty, kVTLContentTextFormatYES);
    else
        attributes.remove(kVTLContentTextFormatParagraphEmpty);
    return VTLContentTextFormat::createFast(quint64(start), quint64(end), attributes);
}

// Moves the runs by `by` characters.
void pastingMoveRuns(const VTLContentTextFormatList::FormatArray& runs, qint64 by)
{
    for (const VTLContentTextFormatPtr& run : runs) {
        run->setStartIdx(quint64(qint64(run->startIdx()) + by));
        run->setEndIdx(quint64(qint64(run->endIdx()) + by));
    }
}

// The text with pasted paragraphs spliced in at a caret, and its runs merged.
struct PastingSplice
{
    QString text;
    VTLContentTextFormatListPtr merged;
    explicit operator bool() const { return bool(merged); }
};

// `pasted` (whose first line feed goes: it continues the paragraph at the caret) and its runs
// (from position at - 1) spliced into `text` and `current` at the caret `at`. Nothing when the
// caret lies before the text's first line feed (the page's way serves it). Any thread.
PastingSplice pastingSplice(const QString& text, const VTLContentTextFormatListPtr& current, qint64 at, const QString& pasted,
                            const VTLContentTextFormatList::FormatArray& pastedRuns)
{
    const qint64 ps = at > 0 ? text.lastIndexOf(QLatin1Char('\n'), int(at - 1)) : -1;
    if (ps < 0 || at > text.size() || pasted.size() < 1 || !current)
        return {};
    const qint64 nextLineFeed = text.indexOf(QLatin1Char('\n'), int(at));
    const qint64 pe = nextLineFeed < 0 ? text.size() : nextLineFeed;
    const qint64 D = pasted.size() - 1;
    QString newText;
    newText.reserve(int(text.size() + D));
    newText.append(text.constData(), int(at));
    newText.append(pasted.constData() + 1, int(D));
    newText.append(text.constData() + at, int(text.size() - at));

    // The paragraph at the caret [ps, pe) becomes [ps, pe + D): its head, the pasted paragraphs and
    // its tail, which ends the last pasted paragraph. Its runs are given whole over that range.
    const VTLContentTextFormatListPtr shifted = D > 0 ? current->updatedListForInsertionOfRangeWithIndex(at, D) : current;
    const VTLContentTextFormatListPtr base = shifted ? shifted : current;
    VTLContentTextFormatList::FormatArray incoming;
    QVariantMap caretParagraph;
    for (const VTLContentTextFormatPtr& run : base->formats()) {
        const qint64 start = qint64(run->startIdx()), end = qint64(run->endIdx());
        if (run->formatIsBlockElement()) {
            if (start == ps)
                caretParagraph = run->formatAttributes();
            continue;
        }
        if (start < at && end > ps)
            incoming.append(VTLContentTextFormat::createFast(quint64(std::max(start, ps)), quint64(std::min(end, at)), run->formatAttributes()));
        if (start < pe + D && end > at + D)
            incoming.append(VTLContentTextFormat::createFast(quint64(std::max(start, at + D)), quint64(std::min(end, pe + D)),
                                                             run->formatAttributes()));
    }
    qint64 firstEnd = pe + D;  // where the caret's paragraph ends now
    VTLContentTextFormatPtr lastPasted;
    for (const VTLContentTextFormatPtr& run : pastedRuns) {
        if (!run->formatIsBlockElement()) {
            // A run taking the first paragraph's line feed starts after it (that line feed goes).
            if (qint64(run->startIdx()) >= at)
                incoming.append(run);
            else if (qint64(run->endIdx()) > at)
                incoming.append(VTLContentTextFormat::createFast(quint64(at), run->endIdx(), run->formatAttributes()));
        } else if (qint64(run->startIdx()) == at - 1) {
            firstEnd = qint64(run->endIdx()) == at - 1 + pasted.size() ? pe + D : qint64(run->endIdx());
        } else if (!lastPasted || run->startIdx() > lastPasted->startIdx()) {
            if (lastPasted)
                incoming.append(lastPasted);
            lastPasted = run;
        } else {
            incoming.append(run);
        }
    }
    incoming.append(pastingParagraphRun(ps, firstEnd, caretParagraph, newText));
    if (lastPasted)
        incoming.append(pastingParagraphRun(qint64(lastPasted->startIdx()), pe + D, lastPasted->formatAttributes(), newText));
    return {std::move(newText), base->mergedListWithRuns(std::move(incoming), VTLRange{ps, pe - ps}, D, true)};
}

} // namespace

// The pasted paragraphs' runs read on the cleaning worker, from position 0 of the pasted text,
// and the container font they were read against. Where the worker knew the text at the caret, it
// also spliced them in: the splice holds while the box shows the same asset, caret and text.
struct VTLHTMLPastePrepared
{
    QString fontFamily, fontWeight, fontStyle;
    VTLContentTextFormatList::FormatArray runs;
    std::weak_ptr<VTLModelObject> asset;
    QString text;
    VTLContentTextFormatListPtr list;
    qint64 at = -1;
    PastingSplice spliced;
    bool taken = false;
    // Each cleaned piece's runs (from position 0 of the piece) and text, read on its thread; a
    // "font" shorthand asks for the page (such a paste is read on the main thread).
    struct Piece
    {
        bool read = false;
        VTLContentTextFormatList::FormatArray runs;
        QString text;
    };
    std::mutex piecesLock;
    std::vector<Piece> pieces;
    std::atomic<bool> askedForPage = false;

    // The container the paragraphs are read in: the caret container's font.
    VTLDOMTextSnapshotNode container() const
    {
        VTLDOMTextSnapshotNode node;
        node.kind = VTLDOMTextSnapshotNode::Element;
        node.isHTML = true;
        node.tagName = QStringLiteral("div");
        node.computedFontFamily = fontFamily;
        node.computedFontWeight = fontWeight;
        node.computedFontStyle = fontStyle;
        return node;
    }
    std::function<VTLDOMDocument()> pageAsked()
    {
        return [this] {
            askedForPage = true;
            return VTLDOMDocument();
        };
    }
    void readPiece(int piece, int count, const QList<VTLDOMTextSnapshotNode>& paragraphs)
    {
        VTLDOMTextSnapshotNode part = container();
        part.children = paragraphs;
        Piece read{true, VTLContentTextFormatRunsForContainerSnapshot(part, pageAsked(), 0, nullptr), part.textContent()};
        const std::lock_guard lock(piecesLock);
        if (pieces.size() < size_t(count))
            pieces.resize(size_t(count));
        pieces[size_t(piece)] = std::move(read);
    }
    // The pieces' runs from position `offset` and their text, when every piece was read.
    bool takePieces(quint64 offset, VTLContentTextFormatList::FormatArray* runs, QString* text)
    {
        const std::lock_guard lock(piecesLock);
        if (pieces.empty() || std::any_of(pieces.cbegin(), pieces.cend(), [](const Piece& piece) { return !piece.read; }))
            return false;
        int count = 0;
        qsizetype length = 0;
        for (const Piece& piece : pieces) {
            count += int(piece.runs.size());
            length += piece.text.size();
        }
        runs->reserve(count);
        text->reserve(int(length));
        for (Piece& piece : pieces) {
            pastingMoveRuns(piece.runs, qint64(offset) + text->size());
            runs->append(piece.runs);
            text->append(piece.text);
        }
        pieces.clear();
        return true;
    }

    bool readAgainst(const VTLDOMTextSnapshotNode& font) const
    {
        return !taken && fontFamily == font.computedFontFamily && fontWeight == font.computedFontWeight
            && fontStyle == font.computedFontStyle;
    }
    bool splicedAgainst(const VTLModelObjectPtr& now, const VTLContentTextFormatListPtr& nowList, qint64 caret,
                        const QString& nowText) const
    {
        return spliced && caret == at && nowList == list && now && asset.lock() == now && nowText == text;
    }
    VTLContentTextFormatList::FormatArray take()
    {
        taken = true;
        return std::move(runs);
    }
    PastingSplice takeSplice()
    {
        taken = true;
        return std::move(spliced);
    }
};

namespace {
bool g_pasteTurnsHeld = false;

// The runs of a container of paragraphs from position `offset`, read as
// VTLContentTextFormatRunsForContainerSnapshot reads them, and the container's text. Every run lies
// inside one paragraph and a paragraph's runs depend on nothing but the paragraph and the
// container's font, so long pastes are read in slices of paragraphs on several workers, each slice
// from the position its first paragraph has in the whole.
VTLContentTextFormatList::FormatArray pastingRunsOfParagraphs(const VTLDOMTextSnapshotNode& container,
                                                             const std::function<VTLDOMDocument()>& document, quint64 offset,
                                                             QString* text)
{
    constexpr int kParagraphsPerSlice = 150;
    const int paragraphs = int(container.children.size());
    const int slices = std::clamp(paragraphs / kParagraphsPerSlice, 1, std::clamp(QThread::idealThreadCount(), 1, 8));
    if (slices <= 1) {
        *text = container.textContent();
        return VTLContentTextFormatRunsForContainerSnapshot(container, document, offset, nullptr);
    }
    std::vector<VTLContentTextFormatList::FormatArray> runs(static_cast<size_t>(slices));
    std::vector<QString> texts(static_cast<size_t>(slices));
    const auto readSlice = [&](int slice, quint64 at) {
        VTLDOMTextSnapshotNode part = container;
        const int first = paragraphs * slice / slices, end = paragraphs * (slice + 1) / slices;
        part.children = container.children.mid(first, end - first);
        runs[size_t(slice)] = VTLContentTextFormatRunsForContainerSnapshot(part, document, at, nullptr);
        texts[size_t(slice)] = part.textContent();
    };
    const VTLDispatchGroup group;
    quint64 at = offset;
    for (int slice = 0, next = 0; slice < slices; ++slice) {
        if (slice > 0)
            group.async(VTLDispatchQueue::global(), [&readSlice, slice, at] { readSlice(slice, at); });
        for (const int end = paragraphs * (slice + 1) / slices; next < end; ++next)
            at += container.children.at(next).enclosedTextLength();
    }
    readSlice(0, offset);
    group.wait();
    VTLContentTextFormatList::FormatArray all;
    all.reserve(std::accumulate(runs.begin(), runs.end(), 0, [](int n, const auto& part) { return n + int(part.size()); }));
    for (const auto& part : runs)
        all.append(part);
    text->clear();
    text->reserve(int(at - offset));
    for (const QString& part : texts)
        text->append(part);
    return all;
}
} // namespace

// A paste at the caret whose chain is still flowing (VTLContentOperationTextEditing.h).
struct VTLTextEditingPasteUnderWay
{
    std::shared_ptr<VTLContentTextBox> box;
    VTLDOMElement container;
    qint64 caret = 0;  // after the pasted text
    bool submitStep = false;  // the step closes once the paste is in
    bool inTurn = false;
    // The merged list's runs are listed as model objects in a turn of their own (every reader of
    // the list asks for them; a long paste's are tens of milliseconds on a cold heap).
    VTLContentTextFormatListPtr unlisted;
    std::unique_ptr<VTLContentTextFlowSteppedPass> pass;
    std::unique_ptr<QTimer> turn;
};

std::shared_ptr<VTLContentTextBox> VTLContentOperationTextEditing::pasteCaretBox(const VTLDOMRange& selection,
                                                                                VTLDOMElement* container) const
{
    const auto containers = affectedTextNodes();
    for (auto it = containers.cbegin(); it != containers.cend(); ++it)
        if (it.value().contains(selection.startContainer())) {
            *container = it.value();
            return textBoxForTextNode(*container);
        }
    return nullptr;
}

VTLDOMTextSnapshotNode VTLContentOperationTextEditing::pasteContainerFont(const VTLDOMElement& container)
{
    return VTLDOMTextSnapshotOfElement(container, {}, {}, true, 0).root;
}

qint64 VTLContentOperationTextEditing::pasteCaretIndex(const VTLContentTextBox& box, const VTLDOMRange& selection,
                                                       const VTLDOMElement& container)
{
    const qint64 L0 = box.containsText() ? box.textRange().location : 0;
    const qint64 N0 = box.containsText() ? box.textRange().length : 0;
    return L0 + std::clamp<qint64>(qint64(VTLDOMTextRangeForDOMRangeWithinContainer(selection, container).location()), 0, N0);
}

VTLWebEditingDelegate::PastePreparation VTLContentOperationTextEditing::webViewPastePreparation(VTLEditingWebView* webView,
                                                                                             const VTLDOMRange& target)
{
    // Only a paste at the caret goes into the model directly; its runs are read on the worker
    // against the container's font as it is now (compared again when the paste goes in), and
    // spliced into the text as it is now (taken when nothing changed meanwhile).
    const VTLDOMRange selection = selectedDOMRange();
    VTLDOMElement container;
    std::shared_ptr<VTLContentTextBox> box;
    if (!webView || !target.isNull() || state() != Begun || !selection || !selection.collapsed()
        || !(box = pasteCaretBox(selection, &container)))
        return {};
    const VTLDOMTextSnapshotNode font = pasteContainerFont(container);
    auto prepared = std::make_shared<VTLHTMLPastePrepared>();
    prepared->fontFamily = font.computedFontFamily;
    prepared->fontWeight = font.computedFontWeight;
    prepared->fontStyle = font.computedFontStyle;
    if (const VTLContentTextAsset* asset = box->contentTextAsset()) {
        prepared->asset = box->textAssetObject();
        prepared->text = asset->textContent();
        prepared->list = asset->textFormatList();
        prepared->at = pasteCaretIndex(*box, selection, container);
    }
    PastePreparation preparation;
    preparation.piece = [prepared](int piece, int pieces, const QList<VTLDOMTextSnapshotNode>& paragraphs) {
        prepared->readPiece(piece, pieces, paragraphs);
    };
    preparation.whole = [prepared](VTLDOMTextSnapshotNode& snapshot, VTLHTMLPasteParagraphs& paragraphs) {
        snapshot.computedFontFamily = prepared->fontFamily;
        snapshot.computedFontWeight = prepared->fontWeight;
        snapshot.computedFontStyle = prepared->fontStyle;
        // Where the worker can splice, the runs are read at the caret already; the cleaned pieces
        // read theirs while they were cleaned (a paste cleaned whole is read in slices here).
        const bool splicing = prepared->list && prepared->at > 0;
        const quint64 offset = splicing ? quint64(prepared->at - 1) : 0;
        QString pasted;
        VTLContentTextFormatList::FormatArray runs;
        if (!prepared->takePieces(offset, &runs, &pasted))
            runs = pastingRunsOfParagraphs(snapshot, prepared->pageAsked(), offset, &pasted);
        if (prepared->askedForPage)
            return;
        if (splicing) {
            prepared->spliced = pastingSplice(prepared->text, prepared->list, prepared->at, pasted, runs);
            if (!prepared->spliced)
                pastingMoveRuns(runs, -(prepared->at - 1));
        }
        if (!prepared->spliced)
            prepared->runs = std::move(runs);
        paragraphs.prepared = prepared;
    };
    return preparation;
}

bool VTLContentOperationTextEditing::pasteParagraphsIntoModel(const VTLHTMLPasteParagraphs& paragraphs)
{
    VTLEditingWebView* view = operationWebView();
    const VTLDOMRange selection = selectedDOMRange();
    if (!view || state() != Begun || m_inDidChange || !selection || !selection.collapsed() || paragraphs.paragraphs.isEmpty())
        return false;
    VTLDOMElement container;
    const std::shared_ptr<VTLContentTextBox> box = pasteCaretBox(selection, &container);
    VTLContentTextAsset* asset = box ? box->contentTextAsset() : nullptr;
    const VTLContentTextFormatListPtr current = asset ? asset->textFormatList() : nullptr;
    if (!box || !current)
        return false;
    const QString text = asset->textContent();
    const qint64 L0 = box->containsText() ? box->textRange().location : 0;
    const qint64 N0 = box->containsText() ? box->textRange().length : 0;
    const qint64 at = pasteCaretIndex(*box, selection, container);
    // The paste continues the paragraph at the caret: a caret before the text's first line feed
    // has none (the page's way serves it).
    if (at <= 0 || at > text.size() || text.lastIndexOf(QLatin1Char('\n'), int(at - 1)) < 0)
        return false;

    // The pasted text and its runs, read as the parser reads the editor's paragraphs; the first
    // paragraph's line feed goes (it continues the paragraph at the caret).
    // Fonts resolve against the container's, as when the parser reads the container itself: runs
    // the worker read against the same font are taken as they are (spliced in already when the
    // box's text is still the one the worker had), moved to the caret.
    const VTLDOMTextSnapshotNode containerFont = pasteContainerFont(container);
    VTLContentTextFormatList::FormatArray pastedRuns;
    QString pasted;
    PastingSplice spliced;
    bool read = false;
    const std::shared_ptr<VTLHTMLPastePrepared>& prepared = paragraphs.prepared;
    if (prepared && paragraphs.snapshot && prepared->readAgainst(containerFont)) {
        if (prepared->splicedAgainst(box->textAssetObject(), current, at, text))
            spliced = prepared->takeSplice();
        else if (!prepared->spliced) {
            pastedRuns = prepared->take();
            pastingMoveRuns(pastedRuns, at - 1);
            pasted = paragraphs.snapshot->textContent();
            read = true;
        }
    }
    if (!spliced && !read) {
        VTLDOMTextSnapshotNode snapshot = paragraphs.snapshot ? *paragraphs.snapshot : VTLHTMLPasteSnapshotOfParagraphs(paragraphs);
        snapshot.computedFontFamily = containerFont.computedFontFamily;
        snapshot.computedFontWeight = containerFont.computedFontWeight;
        snapshot.computedFontStyle = containerFont.computedFontStyle;
        pasted = snapshot.textContent();
        const auto document = [view] { return view->domDocument(); };
        pastedRuns = VTLContentTextFormatRunsForContainerSnapshot(snapshot, document, quint64(at - 1), nullptr);
    }
    if (!spliced)
        spliced = pastingSplice(text, current, at, pasted, pastedRuns);
    if (!spliced.merged)
        return false;
    const qint64 D = spliced.text.size() - text.size();
    const QString& newText = spliced.text;
    const VTLContentTextFormatListPtr& merged = spliced.merged;
    const auto keep = shared_from_this();
    m_inDidChange = true;
    if (!isObservingAppInteractionEnd())
        updateCoalescedUndoTaskForTextBox(box.get());
    const VTLModelObjectPtr withText = asset->assetByUpdatingValue(newText, QStringLiteral("textContent"));
    VTLContentTextAsset* textAsset = VTLContentTextAssetFromObject(withText);
    const VTLModelObjectPtr updated =
        (textAsset && merged) ? textAsset->assetByUpdatingValue(VTLVariantFromObject(merged), kVTLAssetTextFormatListKey) : withText;
    box->willUpdateLinkKeys();
    if (updated && updated != box->textAssetObject())
        box->assignAsset(updated);
    box->didUpdateLinkKeys();
    box->setTextRange(VTLRange{L0, N0 + D});
    m_lastEditedBox = box;
    container.parentElement().setProperty(QStringLiteral("scrollTop"), 0);
    m_inDidChange = false;

    // The chain flows again a box per turn, then the box is refilled: the page shows the text as
    // it was until then, and the user's next input waits for the end (finishPasteUnderWay).
    auto underWay = std::make_shared<VTLTextEditingPasteUnderWay>();
    underWay->box = box;
    underWay->container = container;
    underWay->caret = at + D;
    underWay->submitStep = m_shouldSubmitUndoImmediatelyAfterWebViewDidChange;
    underWay->unlisted = merged;
    underWay->pass = std::make_unique<VTLContentTextFlowSteppedPass>(*box, box->textAssetObject());
    m_pasteUnderWay = underWay;
    scheduleNextTurnOfPasteUnderWay();
    return true;
}

void VTLContentOperationTextEditing::holdPasteTurnsForTesting(bool held)
{
    g_pasteTurnsHeld = held;
}

void VTLContentOperationTextEditing::scheduleNextTurnOfPasteUnderWay()
{
    const std::shared_ptr<VTLTextEditingPasteUnderWay> underWay = m_pasteUnderWay;
    if (!underWay || g_pasteTurnsHeld)
        return;
    // A timer of the loop's own, not a posted call: posted calls that post the next run in a row
    // without the loop handling input or paints in between.
    if (!underWay->turn) {
        underWay->turn = std::make_unique<QTimer>();
        underWay->turn->setSingleShot(true);
        underWay->turn->setInterval(0);
        std::weak_ptr<VTLTextEditingPasteUnderWay> weak = underWay;
        std::weak_ptr<VTLContentOperationTextEditing> self =
            std::dynamic_pointer_cast<VTLContentOperationTextEditing>(shared_from_this());
        QObject::connect(underWay->turn.get(), &QTimer::timeout, [weak, self] {
            const auto operation = self.lock();
            if (operation && !weak.expired() && operation->m_pasteUnderWay == weak.lock())
                operation->continuePasteUnderWay(false);
        });
    }
    underWay->turn->start();
}

void VTLContentOperationTextEditing::finishPasteUnderWay()
{
    if (m_pasteUnderWay)
        continuePasteUnderWay(true);
}

void VTLContentOperationTextEditing::continuePasteUnderWay(bool toTheEnd)
{
    const std::shared_ptr<VTLTextEditingPasteUnderWay> underWay = m_pasteUnderWay;
    // Asked again by someone who hears of a box laid out by this very turn: the turn goes on.
    if (!underWay || underWay->inTurn)
        return;
    underWay->inTurn = true;
    const auto keep = shared_from_this();
    if (state() != Begun) {
        m_pasteUnderWay.reset();
        return;
    }
    if (const VTLContentTextFormatListPtr list = std::exchange(underWay->unlisted, nullptr); list && !toTheEnd) {
        list->listRuns();
        underWay->inTurn = false;
        if (m_pasteUnderWay == underWay)
            scheduleNextTurnOfPasteUnderWay();
        return;
    }
    // A box per turn, and the refill in a turn of its own.
    if (!toTheEnd && !underWay->pass->isDone()) {
        underWay->pass->step();
        underWay->inTurn = false;
        if (m_pasteUnderWay == underWay)
            scheduleNextTurnOfPasteUnderWay();
        return;
    }
    underWay->pass->finish();
    m_pasteUnderWay.reset();
    VTLContentTextBox& box = *underWay->box;
    const VTLDOMElement& container = underWay->container;
    m_inDidChange = true;
    ++m_editingStep;
    // The page still shows the box as it was before the paste.
    refillBoxAfterReflow(box, true);
    // The caret after the pasted text; where another box shows it, the caret stays where the paste
    // began (as after a paste the page took).
    VTLDOMTextRange caret = VTLDOMTextRange::textRangeWithNSRange(quint64(underWay->caret), 0);
    if (m_hasCoalescedTypingTextRange) {
        const VTLModelObjectPathPtr holder = VTLContentTextBoxIdentifierForInsertionAtIndex(box, caret.location());
        const VTLModelObjectPathPtr own = box.modelObjectPath();
        if (holder && own && holder->identifierPath() != own->identifierPath())
            caret = m_coalescedTypingTextRange;
    }
    setUserSelectionFromTextBox(box, caret, container);
    if (state() == Begun) {
        VTLDOMStripEmptyNodes(container);
        refreshSelectedTextRangeAndParagraphs();
    }
    m_inDidChange = false;
    if (underWay->submitStep && !isObservingAppInteractionEnd() && state() == Begun)
        checkAndPushCoalescedUndoTaskImmediately();
    m_changeInSelection = false;
    m_checkForChangeInSelection = false;
}
