#include "text/VTLContentTextFlowLayout.h"

#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "model/VTLModelManager.h"
#include "platform/VTLDispatchQueue.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextChainFonts.h"
#include "text/VTLContentTextBoxDOM.h"
#include "text/VTLContentTextFlowMeasure.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatTextBox.h"

#include <QSet>

namespace {

using Box = VTLContentTextBox::Ptr;
using PagePtr = std::shared_ptr<VTLPage>;

// The re-entrancy guard of the flow: runs asked for during a pass wait for its end.
bool g_passRunning = false;
bool g_draining = false;
QList<std::function<void()>> g_pendingRuns;
// The boxes of the last pass whose last measurement was reused.
QStringList g_reusedBoxes;
// Queued runs after one outer pass: an observer that asks for a layout at every announcement
// would otherwise keep the flow going for ever.
constexpr int kMaximumQueuedRuns = 16;

class Pass
{
public:
    Pass() { g_passRunning = true; }
    ~Pass()
    {
        g_passRunning = false;
        if (g_draining)
            return;
        // Queued runs go in order; each may queue more, which run after it.
        g_draining = true;
        int ran = 0;
        while (!g_pendingRuns.isEmpty() && ran++ < kMaximumQueuedRuns)
            g_pendingRuns.takeFirst()();
        if (!g_pendingRuns.isEmpty()) {
            qWarning("text flow: %d layout requests made during layouts were dropped", int(g_pendingRuns.size()));
            g_pendingRuns.clear();
        }
        g_draining = false;
    }
};

QString pageIdentifierOf(const VTLContentTextBox& box)
{
    const VTLModelObjectPtr container = box.contentElementContainer();
    return container ? container->identifier() : QString();
}

QString textOf(const VTLModelObjectPtr& asset)
{
    const VTLContentTextAsset* text = VTLContentTextAssetFromObject(asset);
    return text ? text->textContent() : QString();
}

// The whole text of the box's asset (its range indexes into it).
QString assetTextOf(const VTLContentTextBox& box)
{
    const VTLContentTextAsset* asset = box.contentTextAsset();
    return asset ? asset->textContent() : QString();
}

std::shared_ptr<VTLConnectedTextBoxPath> ownPath(const VTLContentTextBox& box)
{
    const VTLModelObjectPathPtr path = box.modelObjectPath();
    return path && path->isValidPath() ? VTLConnectedTextBoxPath::pathWithModelObjectPath(*path) : nullptr;
}

// The live box to start from: a box outside a loaded element tree is found again by its path
// (holding its page's reference); else the box itself, holding none.
Box liveBox(VTLContentTextBox& box, PagePtr& page)
{
    page = nullptr;
    if (!box.parentObject()) {
        if (const auto path = ownPath(box)) {
            Box found;
            if (VTLContentTextBoxGetBoxAtPath(path, box.document(), found, page))
                return found;
            VTLContentTextBoxFreeConnectedBox(page);
        }
    }
    return std::dynamic_pointer_cast<VTLContentTextBox>(box.shared_from_this());
}

// The box gets back the range it held before the pass (`held`), silently, so that its observers
// hear of a change from there and not from the range the measurement used: an equal range then
// costs them no more than the report (its text may have changed, so they still hear of it).
void announceRange(VTLContentTextBox& box, const VTLRange& held, const VTLRange& range)
{
    box.setTextRange(held);
    box.setValue(kVTLContentTextBoxTextRange, QVariant::fromValue(range));
}

// The length of the box's text that fits, from `location` (its range already holds the rest).
qint64 fittingLength(VTLContentTextBox& box, const QString& text, qint64 alike, bool* reused)
{
    *reused = false;
    const qint64 location = box.textRange().location, rest = text.size() - location;
    VTLEditingWebView* view = VTLContentTextBoxSharedFlowWebView();
    if (!view)
        return rest;
    const VTLContentTextFlowFit fit = VTLContentTextFlowMeasureBox(*view, box, text, alike);
    *reused = fit.reused;
    // No lines read, or no break found: the box overflows rather than losing text.
    if (!fit.measured)
        return rest;
    if (fit.lastFitting < 0)
        return 0;
    if (fit.lastFitting == fit.lineCount - 1 || fit.breakIndex == VTLNotFound)
        return rest;
    return std::min(fit.breakIndex, rest);
}

// One pass, a box at a time: the walk back to where the budget lets it begin, then each box laid
// out in turn (step), then the page given back and the fonts tracked (end).
class Walk
{
public:
    Walk(VTLContentTextBox& start, const VTLModelObjectPtr& asset, bool entireChain, int backward, int forward)
        : m_entireChain(entireChain), m_forward(forward), m_startPage(pageIdentifierOf(start)),
          m_startIdentifier(start.identifier())
    {
        m_current = liveBox(start, m_page);
        if (!m_current)
            return;
        m_startBox = m_current;
        m_trackFonts = entireChain || backward >= 0 || forward >= 0;

        // Backwards to where the budget lets the pass begin.
        QSet<QString> seen{m_current->identifier()};
        if (entireChain || backward >= 0) {
            for (;;) {
                if (!entireChain && (backward <= 0 || m_current->textRange().location == VTLNotFound))
                    break;
                const auto previous = m_current->predecessorPath();
                if (!previous || seen.contains(previous->modelIdentifier()))
                    break;
                if (!VTLContentTextBoxGetPredecessorBoxAndFreeCurrentBox(m_current, m_page, true))
                    break;
                seen.insert(m_current->identifier());
                if (pageIdentifierOf(*m_current) != m_startPage)
                    --backward;
            }
        }
        // The range each box held before the pass set its own: observers hear of the change from it.
        m_held = m_current->textRange();
        if (entireChain)
            m_current->setTextRange({0, 0});
        // A chain head without text starts at the beginning.
        if (!entireChain && m_current->textRange().location == VTLNotFound && !m_current->predecessorPath())
            m_current->setTextRange({0, 0});
        m_text = textOf(asset);
        m_asset = asset;
        g_reusedBoxes.clear();
    }
    ~Walk() { end(); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    bool done() const { return !m_current || m_ended || m_walkedOut; }

    // Lays out the next box; false when the pass has no box left.
    bool step()
    {
        if (done())
            return false;
        const qint64 length = m_text.size();
        Box& current = m_current;
        m_seen.insert(current->identifier());
        const VTLRange range = current->textRange();
        if (range.location == VTLNotFound || range.location < 0 || range.location >= length) {
            announceRange(*current, m_held, {VTLNotFound, 0});
        } else {
            if (current->contentElementContainer())
                current->assignAssetNoChainPropagation(m_asset);
            current->setTextRange({range.location, length - range.location});
            bool reused = false;
            const QSizeF size = current->frame().size();
            const qint64 fits = fittingLength(*current, m_text, size == m_brokenSize ? m_brokenLength : -1, &reused);
            if (reused)
                g_reusedBoxes.append(current->identifier());
            // A box that broke tells the next one of its size what it may take.
            const bool broke = fits > 0 && fits < length - range.location;
            m_brokenSize = broke ? size : QSizeF();
            m_brokenLength = broke ? fits : -1;
            // The view is free again before anyone hears of the new range.
            announceRange(*current, m_held, {range.location, std::clamp<qint64>(fits, 0, length - range.location)});
        }
        const QString pageIdentifier = pageIdentifierOf(*current);
        if (!pageIdentifier.isEmpty())
            m_result[pageIdentifier].append(current->identifier());
        if (current->identifier() == m_startIdentifier)
            m_startPassed = true;
        if (m_startPassed && m_forward >= 0 && !m_entireChain) {
            if (!pageIdentifier.isEmpty() && pageIdentifier != m_startPage)
                --m_forward;
            if (m_forward <= 0)
                return !(m_walkedOut = true);
        }
        const VTLRange done = current->textRange();
        current->notifyElementDidChangeSignificantlyInWebView(nullptr);
        const auto next = current->successorPath();
        if (!next || m_seen.contains(next->modelIdentifier()))
            return !(m_walkedOut = true);
        if (!VTLContentTextBoxGetSuccessorBoxAndFreeCurrentBox(current, m_page, true))
            return !(m_walkedOut = true);
        m_held = current->textRange();
        current->setTextRange({done.location == VTLNotFound ? VTLNotFound : done.location + done.length, 0});
        return true;
    }

    VTLContentTextFlowResult end()
    {
        if (!m_current || m_ended)
            return m_result;
        m_ended = true;
        const Box last = m_current;
        VTLContentTextBoxFreeConnectedBox(m_page);
        if (m_trackFonts && !m_startBox->editingOperation())
            VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(last, nullptr);
        return m_result;
    }

private:
    const bool m_entireChain;
    int m_forward;
    const QString m_startPage, m_startIdentifier;
    PagePtr m_page;
    Box m_current, m_startBox;
    bool m_trackFonts = false, m_startPassed = false, m_walkedOut = false, m_ended = false;
    VTLRange m_held;
    // The size of the last box laid out and what it took, when it broke.
    QSizeF m_brokenSize;
    qint64 m_brokenLength = -1;
    QString m_text;
    VTLModelObjectPtr m_asset;
    QSet<QString> m_seen;
    VTLContentTextFlowResult m_result;
};

VTLContentTextFlowResult runPass(VTLContentTextBox& start, const VTLModelObjectPtr& asset, bool entireChain, int backward, int forward)
{
    Walk walk(start, asset, entireChain, backward, forward);
    while (walk.step()) {
    }
    return walk.end();
}

} // namespace

VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesViaWebView(VTLContentTextBox& box, const VTLModelObjectPtr& asset,
                                                                        bool entireChain, int backwardPages, int forwardPages)
{
    if (!VTLDispatchQueue::isMainThread() || g_passRunning) {
        // Another thread, or an observer inside a pass: the run goes after the current work.
        std::weak_ptr<VTLKeyValueObject> weak = box.shared_from_this();
        auto run = [weak, asset, entireChain, backwardPages, forwardPages] {
            if (const auto target = std::dynamic_pointer_cast<VTLContentTextBox>(weak.lock()))
                VTLContentTextBoxUpdateBoxTextRangesViaWebView(*target, asset, entireChain, backwardPages, forwardPages);
        };
        if (VTLDispatchQueue::isMainThread())
            g_pendingRuns.append(std::move(run));
        else
            VTLDispatchQueue::main().async(std::move(run));
        return {};
    }
    const Pass pass;
    return runPass(box, asset, entireChain, backwardPages, forwardPages);
}

QStringList VTLContentTextFlowReusedBoxesOfLastPass()
{
    return g_reusedBoxes;
}

VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesForEntireChain(VTLContentTextBox& box, const VTLModelObjectPtr& asset)
{
    return VTLContentTextBoxUpdateBoxTextRangesViaWebView(box, asset, true, -1, -1);
}

VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesFromBox(VTLContentTextBox& box, const VTLModelObjectPtr& asset)
{
    return VTLContentTextBoxUpdateBoxTextRangesViaWebView(box, asset, false, -1, -1);
}

VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesFromBoxWithIdentifier(const VTLModelDocumentContextPtr& document,
                                                                                   const QString& boxIdentifier,
                                                                                   const QString& pageIdentifier,
                                                                                   const VTLModelObjectPtr& asset)
{
    if (!document || !document->modelManager())
        return {};
    const auto page = std::dynamic_pointer_cast<VTLPage>(document->modelManager()->objectWithIdentifier(pageIdentifier));
    if (!page)
        return {};
    const VTLPage::ManagerPtr manager = page->acquireContentElementsManager();
    VTLContentTextFlowResult result;
    if (manager)
        if (const auto box = std::dynamic_pointer_cast<VTLContentTextBox>(manager->childForIdentifier(boxIdentifier)))
            result = VTLContentTextBoxUpdateBoxTextRangesFromBox(*box, asset);
    page->unrefContentElementsManager();
    return result;
}

VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesDuringEditingOfBox(VTLContentTextBox& box, const VTLModelObjectPtr& asset)
{
    return VTLContentTextBoxUpdateBoxTextRangesViaWebView(box, asset, false, 1, 1);
}

struct VTLContentTextFlowSteppedPass::State
{
    State(VTLContentTextBox& box, const VTLModelObjectPtr& asset) : walk(box, asset, false, 1, 1) {}
    Walk walk;
};

namespace {

// Runs `work` as a pass: runs asked for meanwhile wait for its end (inside a pass, for that one's).
template<class Work>
void asPass(Work&& work)
{
    if (g_passRunning) {
        work();
        return;
    }
    const Pass pass;
    work();
}

} // namespace

VTLContentTextFlowSteppedPass::VTLContentTextFlowSteppedPass(VTLContentTextBox& box, const VTLModelObjectPtr& asset)
{
    asPass([&] { m_state = std::make_unique<State>(box, asset); });
}

VTLContentTextFlowSteppedPass::~VTLContentTextFlowSteppedPass()
{
    finish();
}

bool VTLContentTextFlowSteppedPass::step()
{
    bool more = false;
    if (m_state && !m_state->walk.done())
        asPass([&] { more = m_state->walk.step() && !m_state->walk.done(); });
    return more;
}

void VTLContentTextFlowSteppedPass::finish()
{
    if (!m_state)
        return;
    asPass([&] {
        while (m_state->walk.step()) {
        }
        m_state->walk.end();
    });
}

bool VTLContentTextFlowSteppedPass::isDone() const
{
    return !m_state || m_state->walk.done();
}

VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesAfterEditingOfBox(VTLContentTextBox& box, const VTLModelObjectPtr& asset)
{
    return VTLContentTextBoxUpdateBoxTextRangesViaWebView(box, asset, false, 1, -1);
}

// ---- line breaks ----

QList<quint64> VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(const VTLContentTextBox& box, bool includingEnd)
{
    QList<quint64> positions;
    const VTLRange range = box.textRange();
    VTLEditingWebView* view = VTLDispatchQueue::isMainThread() ? VTLContentTextBoxSharedFlowWebView() : nullptr;
    if (!view || range.location == VTLNotFound || range.location < 0)
        return positions;
    const QString text = assetTextOf(box);
    for (const qint64 end : VTLContentTextFlowLineEnds(*view, box, text))
        if (end != VTLNotFound && end >= 0 && range.location + end <= text.size())
            positions.append(quint64(end));
    if (!includingEnd && !positions.isEmpty() && positions.last() == quint64(range.length))
        positions.removeLast();
    return positions;
}

QList<quint64> VTLContentTextBoxLineBreakPositionsInTextBox(const VTLContentTextBox& box)
{
    return VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(box, false);
}

bool VTLContentTextBoxLinebreakAfterCharacterRequiresHyphen(const VTLContentTextBox& box, quint64 absoluteIndex)
{
    const QString text = assetTextOf(box);
    if (absoluteIndex < 1 || absoluteIndex >= quint64(text.size()))
        return false;
    const auto wordCharacter = [](QChar c) { return c.isLetter() || c.isMark(); };
    return wordCharacter(text.at(absoluteIndex - 1)) && wordCharacter(text.at(absoluteIndex));
}

// ---- ranges ----

VTLRange VTLContentTextBoxAbsoluteTextRangeForRelativeTextRange(const VTLContentTextBox& box, const VTLRange& range)
{
    return {box.textRange().location + range.location, range.length};
}

VTLModelObjectPathPtr VTLContentTextBoxIdentifierForInsertionAtIndex(const VTLContentTextBox& box, quint64 absoluteIndex)
{
    PagePtr page;
    Box current = liveBox(const_cast<VTLContentTextBox&>(box), page);
    if (!current)
        return nullptr;
    const qint64 index = qint64(std::min<quint64>(absoluteIndex, quint64(VTLNotFound)));
    // Ranges that are not contiguous could send the walk back and forth; it never revisits a box.
    QSet<QString> seen;
    while (!seen.contains(current->identifier())) {
        seen.insert(current->identifier());
        const VTLRange range = current->textRange();
        const bool hasText = range.location != VTLNotFound;
        if (hasText && range.location <= index && index <= range.location + range.length)
            break;
        if (!hasText || index < range.location) {
            if (!VTLContentTextBoxGetPredecessorBoxAndFreeCurrentBox(current, page, true))
                break;
            continue;
        }
        if (!VTLContentTextBoxGetSuccessorBoxAndFreeCurrentBox(current, page, true))
            break;
        if (!current->containsText()) {
            VTLContentTextBoxGetPredecessorBoxAndFreeCurrentBox(current, page, true);
            break;
        }
    }
    const VTLModelObjectPathPtr path = current->modelObjectPath();
    VTLContentTextBoxFreeConnectedBox(page);
    return path;
}

QHash<QString, std::shared_ptr<VTLContentTextFormat>> VTLContentTextBoxBaseFormatsByBoxIdentifierForTextChainIncludingBox(
    const VTLContentTextBox& box)
{
    QHash<QString, std::shared_ptr<VTLContentTextFormat>> formats;
    box.iterateOverEntireTextBoxChainWithBlock([&](const Box& member, const PagePtr&, bool&) {
        formats.insert(member->identifier(), VTLContentTextFormatForTextBoxBaseAttributes(*member));
    });
    return formats;
}

// ---- registration ----

void VTLContentTextFlowRegister()
{
    VTLContentTextBoxSetChainReflowHandler([](VTLContentTextBox& box, bool entireChain) {
        const VTLModelObjectPtr asset = box.textAssetObject();
        if (entireChain)
            VTLContentTextBoxUpdateBoxTextRangesForEntireChain(box, asset);
        else
            VTLContentTextBoxUpdateBoxTextRangesAfterEditingOfBox(box, asset);
    });
    // While a value changes continuously (live resizing) the chain is laid out with the typing
    // budgets: one page back, one forward.
    VTLContentTextBoxSetLiveReflowHandler([](VTLContentTextBox& box) {
        VTLContentTextBoxUpdateBoxTextRangesDuringEditingOfBox(box, box.textAssetObject());
    });
    VTLContentTextBoxSetLineBreakPositionsProvider(VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd);
    VTLContentTextBoxSetLinebreakRequiresHyphenProvider(VTLContentTextBoxLinebreakAfterCharacterRequiresHyphen);
}
