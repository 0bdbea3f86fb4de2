// VTLContentTextFormatList::HTMLForText: one walk over the text from the start of the range to its
// end that opens and closes runs in properly nested order, escapes the text between them and asks
// a spitter for the markup of every opening and closing.
#include "text/VTLContentTextFormatList.h"

#include "text/VTLContentTextFormatArray.h"
#include "text/VTLContentTextFormatAttributes.h"
#include "text/VTLContentTextHTMLSpitter.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebkitContent.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace {

// A run as the walk sees it: its kind and range read once.
struct PlayoutEntry
{
    const VTLContentTextFormat* format;
    quint64 start;
    quint64 end;
    bool block;
};
using Run = const PlayoutEntry*;

constexpr int kDeploymentTargetIPad = 1;

// One call's working state.
class Playout
{
public:
    Playout(const QString& text, quint64 location, quint64 end, VTLContentTextHTMLSpitter& spitter, bool inlineOnlyInBlocks)
        : m_text(text), m_location(location), m_end(end), m_spitter(spitter), m_inlineOnlyInBlocks(inlineOnlyInBlocks)
    {
        m_box = VTLMakeRange(qint64(location), qint64(end - location));
        m_output.reserve(int(std::min<quint64>(end - location, quint64(text.size())) * 5));
    }

    void open(Run run, quint64 index)
    {
        const bool paragraphWasOpen = m_openParagraphs > 0;
        const bool paragraph = run->block;
        if (paragraph)
            ++m_openParagraphs;
        if (!paragraph && m_inlineOnlyInBlocks && !paragraphWasOpen) {
            m_deferred.append(run);
            return;
        }
        m_output += m_spitter.HTML5StartTagForEditorForFormat(*run->format, index, &m_pending, m_box);
        m_openStack.append(run);
        insertIntoOpenList(run);
        if (paragraph && !paragraphWasOpen && !m_deferred.isEmpty()) {
            const QList<Run> deferred = std::exchange(m_deferred, {});
            for (Run waiting : deferred)
                open(waiting, index);
        }
    }

    void close(Run run, quint64 index)
    {
        if (run->block)
            --m_openParagraphs;
        const QString markup = m_spitter.HTML5EndTagForEditorForFormat(*run->format, index, &m_pending, m_box);
        flushPending();
        m_output += markup;
        removeLastOccurrence(m_openStack, run);
        m_openList.removeOne(run);
    }

    int reopen(quint64 index)
    {
        if (m_reopen.isEmpty())
            return 0;
        const QList<Run> runs = std::exchange(m_reopen, {});
        for (Run run : runs)
            open(run, index);
        return runs.size();
    }

    // Writes the text [start, start + length) and closes every open run that ends within it. The
    // extra markup goes just before the first end markup at the segment end; `appended` says so.
    void write(quint64 start, quint64 length, const QString& extra = {}, bool* appended = nullptr)
    {
        quint64 position = start;
        const quint64 segmentEnd = start + length;
        bool extraPlaced = false;
        auto closeAt = [&](Run run, quint64 index) {
            if (index == segmentEnd && !extraPlaced && !extra.isEmpty()) {
                flushPending();
                m_output += extra;
                extraPlaced = true;
            }
            close(run, index);
        };
        for (;;) {
            if (!m_reopen.isEmpty() && position < segmentEnd)
                reopen(position);
            if (m_openList.isEmpty())
                break;
            Run first = m_openList.first();
            if (first->end > segmentEnd)
                break;
            const quint64 firstEnd = first->end;
            if (firstEnd < position) {
                // Ended before the text written so far (opened late, as a deferred run): only close.
                closeAt(first, firstEnd);
                continue;
            }
            if (reopen(position) > 0)
                continue;
            writeText(position, firstEnd);
            // Runs opened inside `first` close before it; those that go on open again after it.
            while (!m_openStack.isEmpty() && m_openStack.last() != first) {
                Run inner = m_openStack.last();
                closeAt(inner, firstEnd);
                if (inner->end > firstEnd)
                    m_reopen.prepend(inner);
            }
            closeAt(first, firstEnd);
            position = firstEnd;
        }
        if (position != segmentEnd) {
            reopen(position);
            writeText(position, segmentEnd);
        }
        if (appended)
            *appended = extraPlaced;
    }

    void flushPending()
    {
        if (!m_pending.isEmpty())
            m_output += std::exchange(m_pending, {});
    }

    QString* pending() { return &m_pending; }
    QString takePending() { return std::exchange(m_pending, {}); }
    void append(const QString& markup) { m_output += markup; }
    bool hasOpenRuns() const { return !m_openStack.isEmpty(); }
    Run topRun() const { return m_openStack.last(); }
    QString& output() { return m_output; }
    const VTLRange& box() const { return m_box; }

private:
    static void removeLastOccurrence(QList<Run>& list, Run run)
    {
        for (int i = list.size() - 1; i >= 0; --i) {
            if (list.at(i) == run) {
                list.removeAt(i);
                return;
            }
        }
    }

    void insertIntoOpenList(Run run)
    {
        // By end; among equal ends character runs first; after the equal ones.
        auto before = [](Run a, Run b) {
            if (a->end != b->end)
                return a->end < b->end;
            return !a->block && b->block;
        };
        const auto at = std::upper_bound(m_openList.begin(), m_openList.end(), run, before);
        m_openList.insert(at, run);
    }

    void writeText(quint64 from, quint64 to)
    {
        const quint64 length = quint64(m_text.size());
        from = std::min(from, length);
        to = std::min(to, length);
        if (to <= from)
            return;
        // Plain spaces ending a paragraph inside the box are not shown by the editing page, which
        // then can put no caret after them: the editor writes them as no-break spaces. (At the
        // box's end they are where the last line broke, and stay.)
        quint64 visible = to;
        if (m_spitter.writesParagraphEndingSpacesVisible() && to < m_end && (to == length || m_text.at(qsizetype(to)) == QLatin1Char('\n')))
            while (visible > from && m_text.at(qsizetype(visible - 1)) == QLatin1Char(' '))
                --visible;
        VTLContentTextHTMLAppendEscaped(m_output, QStringView(m_text).mid(qsizetype(from), qsizetype(visible - from)), false);
        if (visible < to)
            m_output += QString(qsizetype(to - visible), QChar(0x00A0));
    }

    const QString& m_text;
    quint64 m_location;
    quint64 m_end;
    VTLRange m_box;
    VTLContentTextHTMLSpitter& m_spitter;
    bool m_inlineOnlyInBlocks;
    QString m_output;
    QString m_pending;
    int m_openParagraphs = 0;
    QList<Run> m_openStack;  // top = last
    QList<Run> m_openList;
    QList<Run> m_reopen;
    QList<Run> m_deferred;
};

// Character runs before paragraphs; within one kind by end.
bool groupOrder(Run a, Run b)
{
    if (a->block != b->block)
        return !a->block;
    return a->end < b->end;
}

PlayoutEntry entryFor(const VTLContentTextFormat* format)
{
    return {format, format->startIdx(), format->endIdx(), format->formatIsBlockElement()};
}

} // namespace

QString VTLContentTextFormatList::HTMLForText(const QString& text, const VTLRange& range, const VTLFont& baseFont,
                                              const QVariantMap& attributes) const
{
    if (text.isNull() || range.location < 0 || range.length < 0)
        return QString(QLatin1String(""));
    const quint64 location = quint64(range.location);
    const quint64 end = location + std::min(quint64(range.length), quint64(VTLNotFound) - location);

    // 1. Options and the spitter.
    const bool inlineOnlyInBlocks = attributes.value(kVTLContentTextFormatListPlayoutInlineStyleOnlyWithinBlockStyleAttribute).toBool();
    const bool release = VTLWebkitContentDeploymentTarget(attributes) == kDeploymentTargetIPad
        && VTLWebkitContentDeploymentConfiguration(attributes) == kVTLWebkitContentDeploymentConfigurationRelease;
    VTLContentTextHTMLSpitterPtr spitter = attributes.value(kVTLContentTextFormatListPlayoutHTMLSpitterKey).value<VTLContentTextHTMLSpitterPtr>();
    if (!spitter)
        spitter = VTLContentTextHTMLSpitter::spitterForOutputDestination(release ? 1 : 0, baseFont);
    spitter->setUsesRelativeSizes(attributes.value(QLatin1String(kVTLWebkitContentPlayoutUsesRelativeSizes)).toBool());
    const QVariantMap paragraphBaseStyle = attributes.value(kVTLContentTextFormatListPlayoutParagraphBaseStyleAttribute).toMap();
    const QStringList skippedKeys = attributes.value(kVTLContentTextFormatListPlayoutSkippedAttributesKey).toStringList();

    // 2. A sorted copy of the runs that meet the range (a run ending before it or starting after
    // it takes no part); the lock is held only for that.
    FormatArray runs;
    {
        std::lock_guard guard(m_lock);
        runs = formatsMeeting(location, end);
        // A damaged run (start after end) covers nothing.
        runs.erase(std::remove_if(runs.begin(), runs.end(), [](const VTLContentTextFormatPtr& run) { return !run->isValid(); }),
                   runs.end());
        VTLContentTextFormatArraySort(runs);
    }
    FormatArray modified;  // copies made below live as long as the call
    std::vector<PlayoutEntry> entries;
    entries.reserve(size_t(runs.size()));
    for (const VTLContentTextFormatPtr& run : runs)
        entries.push_back(entryFor(run.get()));
    std::deque<PlayoutEntry> modifiedEntries;  // stable addresses

    Playout playout(text, location, end, *spitter, inlineOnlyInBlocks);

    // 7. Runs already open at the range start, paragraphs first, as they are stored.
    QList<Run> spanning;
    for (const PlayoutEntry& entry : entries) {
        if (entry.start >= location)
            break;
        if (location < entry.end)
            spanning.append(&entry);
    }
    std::stable_sort(spanning.begin(), spanning.end(), [](Run a, Run b) { return a->block && !b->block; });
    for (Run run : spanning)
        playout.open(run, location);

    // 8. The main loop.
    quint64 position = location;
    size_t cursor = 0;
    QList<Run> group;
    while (position < end) {
        while (cursor < entries.size() && entries[cursor].start < position)
            ++cursor;
        group.clear();
        if (cursor < entries.size()) {
            const quint64 start = entries[cursor].start;
            while (cursor < entries.size() && entries[cursor].start == start)
                group.append(&entries[cursor++]);
        }
        std::stable_sort(group.begin(), group.end(), groupOrder);
        if (group.isEmpty() || group.first()->start > end) {
            playout.write(position, end - position);
            position = end;
            break;
        }
        while (!group.isEmpty()) {
            const Run w = group.first();
            if (w->start == w->end) {
                QString markup = spitter->HTML5StartTagForEditorForFormat(*w->format, w->start, playout.pending(), playout.box());
                markup += playout.takePending();
                markup += spitter->HTML5EndTagForEditorForFormat(*w->format, w->end, playout.pending(), playout.box());
                markup += playout.takePending();
                bool appended = false;
                playout.write(position, w->start - position, markup, &appended);
                if (!appended)
                    playout.append(markup);
                position = w->start;
                group.removeFirst();
                if (group.isEmpty() && w->end < end) {
                    playout.write(w->end, 1);
                    position = w->end + 1;
                }
                continue;
            }
            playout.write(position, w->start - position);
            if (w->start >= end) {
                position = end;
                break;
            }
            for (auto it = group.crbegin(); it != group.crend(); ++it) {
                Run run = *it;
                VTLContentTextFormatPtr copy;
                if (run->block && !paragraphBaseStyle.isEmpty()) {
                    const QVariantMap& own = run->format->formatAttributes();
                    copy = run->format->copy();
                    copy->setFormatAttributes(VTLContentTextFormatAttributesByApplyingFormatAttributeDicts({&own, &paragraphBaseStyle}));
                }
                if (!skippedKeys.isEmpty()) {
                    QVariantMap values = (copy ? copy.get() : run->format)->formatAttributes();
                    const int before = values.size();
                    for (const QString& key : skippedKeys)
                        values.remove(key);
                    if (values.size() != before) {
                        if (!copy)
                            copy = run->format->copy();
                        copy->setFormatAttributes(values);
                    }
                }
                if (copy) {
                    modified.append(copy);
                    modifiedEntries.push_back(entryFor(copy.get()));
                    run = &modifiedEntries.back();
                }
                playout.open(run, position);
            }
            playout.reopen(w->start);
            playout.append(playout.takePending());
            playout.write(w->start, 1);
            position = w->start + 1;
            break;
        }
    }

    // 9. Close what is still open.
    while (playout.hasOpenRuns())
        playout.close(playout.topRun(), end);

    // 10.
    QString& output = playout.output();
    spitter->HTML5PostProcessOutputString(&output);
    return output;
}
