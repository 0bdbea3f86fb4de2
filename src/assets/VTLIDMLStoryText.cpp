#include "assets/VTLIDMLStoryText.h"

#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"

#include <algorithm>
#include <cstring>

namespace {

bool storyIsNewline(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// White space without line breaks: tab and the space separators (below U+1680 only the space and
// the no-break space are, which spares the category look-up for nearly every character).
bool storyIsWhitespace(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x1680)
        return u == 0x20 || u == 0x09 || u == 0xA0;
    return c.category() == QChar::Separator_Space;
}

bool storyIsWhitespaceOrNewline(QChar c) { return storyIsWhitespace(c) || storyIsNewline(c); }

bool storyIsInvisible(QChar c)
{
    const ushort u = c.unicode();
    return u == 0x00AD || u == 0x2028 || u == 0x200B;
}

// One edit of a step, in the positions of the text before the step: `remove` characters at `at`
// replaced by `insert`. Edits of a step are sorted and do not overlap.
struct StoryEdit
{
    qint64 at;
    qint64 remove;
    QString insert;
};

// Applies a step's edits in one pass over the text, and moves every run boundary (and line break
// when asked): a boundary at or before an edit stays, one inside a removed span goes to its start,
// one after it moves by what the edit changed the length by.
void storyApplyEdits(VTLIDMLStoryState& state, const std::vector<StoryEdit>& edits, bool moveLineBreaks)
{
    if (edits.empty())
        return;
    std::vector<qint64> shiftAfter(edits.size());  // total change through edit i
    qint64 shift = 0;
    for (size_t i = 0; i < edits.size(); ++i) {
        shift += edits[i].insert.size() - edits[i].remove;
        shiftAfter[i] = shift;
    }
    // The new text is written once into a string of its final length (measured by the same walk,
    // so that it holds whatever the edits are).
    const auto walk = [&](auto&& put) {
        qint64 from = 0;
        for (const StoryEdit& e : edits) {
            put(state.text.constData() + from, e.at - from);
            put(e.insert.constData(), e.insert.size());
            from = e.at + e.remove;
        }
        put(state.text.constData() + from, state.text.size() - from);
    };
    qint64 total = 0;
    walk([&total](const QChar*, qint64 count) { total += std::max<qint64>(0, count); });
    // Edits in order and within the text that only remove (most steps) or only grow (capital
    // letters longer than their small ones) are made in place: removals close their gaps from the
    // first edit on, growth opens them from the last edit back, each character moved at most once.
    // Anything else, and a text shared with the reader's record, is written into a new string
    // with some room to grow.
    bool inOrder = true, shrinking = true, growing = true;
    qint64 reached = 0;
    for (const StoryEdit& e : edits) {
        inOrder = inOrder && e.remove >= 0 && e.at >= reached;
        shrinking = shrinking && e.insert.isEmpty();
        growing = growing && e.insert.size() >= e.remove;
        reached = e.at + e.remove;
    }
    inOrder = inOrder && reached <= state.text.size() && state.text.isDetached();
    const qint64 length = state.text.size();
    if (inOrder && shrinking) {
        QChar* base = state.text.data();
        QChar* out = base + edits.front().at;
        for (size_t i = 0; i < edits.size(); ++i) {
            const qint64 from = edits[i].at + edits[i].remove;
            const qint64 to = i + 1 < edits.size() ? edits[i + 1].at : length;
            if (to > from) {
                std::memmove(out, base + from, size_t(to - from) * sizeof(QChar));
                out += to - from;
            }
        }
        state.text.resize(int(total));
    } else if (inOrder && growing && total <= state.text.capacity()) {
        state.text.resize(int(total));
        QChar* base = state.text.data();
        qint64 in = length;
        qint64 out = total;
        for (size_t i = edits.size(); i-- > 0;) {
            const StoryEdit& e = edits[i];
            const qint64 from = e.at + e.remove;
            if (in > from) {
                out -= in - from;
                std::memmove(base + out, base + from, size_t(in - from) * sizeof(QChar));
            }
            out -= e.insert.size();
            std::copy_n(e.insert.constData(), e.insert.size(), base + out);
            in = e.at;
        }
    } else {
        QString text;
        text.reserve(int(total + total / 64 + 16));
        text.resize(int(total));
        QChar* out = text.data();
        walk([&out](const QChar* from, qint64 count) {
            if (count > 0)
                out = std::copy_n(from, count, out);
        });
        state.text = std::move(text);
    }

    auto move = [&](qint64 p) -> qint64 {
        // The last edit starting before p.
        auto it = std::lower_bound(edits.begin(), edits.end(), p, [](const StoryEdit& e, qint64 v) { return e.at < v; });
        if (it == edits.begin())
            return p;
        const size_t i = size_t(std::distance(edits.begin(), it)) - 1;
        const StoryEdit& e = edits[i];
        const qint64 before = i == 0 ? 0 : shiftAfter[i - 1];
        if (p < e.at + e.remove)
            return e.at + before;
        return p + shiftAfter[i];
    };
    for (VTLIDMLTextRun& run : state.runs) {
        run.start = move(run.start);
        run.end = move(run.end);
        run.start = std::min(run.start, run.end);
    }
    if (moveLineBreaks)
        for (qint64& p : state.lineBreaks)
            p = std::max<qint64>(0, move(p));
}


bool storyIsParagraph(const VTLIDMLTextRun& run) { return run.attributes.contains(kVTLContentTextFormatParagraphWrapped); }

void storySoftLineBreaks(VTLIDMLStoryState& state)
{
    std::vector<StoryEdit> edits;
    std::vector<qint64> recorded;
    for (int i = 0; i < state.text.size(); ++i)
        if (storyIsNewline(state.text.at(i))) {
            recorded.push_back(i - qint64(edits.size()));
            edits.push_back({i, 1, {}});
        }
    storyApplyEdits(state, edits, true);
    state.lineBreaks.insert(state.lineBreaks.end(), recorded.begin(), recorded.end());
    std::sort(state.lineBreaks.begin(), state.lineBreaks.end());
}

void storyStripLineSeparators(VTLIDMLStoryState& state)
{
    std::vector<StoryEdit> edits;
    const int n = int(state.text.size());
    QChar last;  // the last character of the text as it will be
    bool hasLast = false;
    for (int i = 0; i < n; ++i) {
        const QChar c = state.text.at(i);
        if (!storyIsNewline(c)) {
            last = c;
            hasLast = true;
            continue;
        }
        // The character right after the separator decides, as does the one before it.
        const bool before = hasLast && storyIsWhitespace(last);
        const bool after = i + 1 < n && storyIsWhitespace(state.text.at(i + 1));
        if (before || after) {
            edits.push_back({i, 1, {}});
        } else {
            state.text[i] = QLatin1Char(' ');
            last = QLatin1Char(' ');
            hasLast = true;
        }
    }
    storyApplyEdits(state, edits, true);
}

void storyParagraphs(VTLIDMLStoryState& state)
{
    std::sort(state.lineBreaks.begin(), state.lineBreaks.end());
    const qint64 length = state.text.size();
    std::vector<StoryEdit> edits;
    std::vector<qint64> recorded;
    for (qint64 p : state.lineBreaks) {
        if (p < 0 || p >= length)
            continue;
        recorded.push_back(p + qint64(recorded.size()));
        if (!edits.empty() && edits.back().at == p)
            edits.back().insert += QLatin1Char('\n');
        else
            edits.push_back({p, 0, QStringLiteral("\n")});
    }
    storyApplyEdits(state, edits, false);
    state.lineBreaks = recorded;
    const qint64 total = state.text.size();
    if (total > 0 && std::find(state.lineBreaks.begin(), state.lineBreaks.end(), total) == state.lineBreaks.end())
        state.lineBreaks.push_back(total);

    // Paragraph runs, each with the paragraph values that cover the most of it.
    const QStringList& paragraphKeys = VTLContentTextFormatAllParagraphFormatKeys();
    std::vector<size_t> order(state.runs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return state.runs[a].start < state.runs[b].start; });
    std::vector<size_t> active;
    // Each run's paragraph values (null where it has none), looked up once when it becomes active;
    // the maps are not changed until the paragraphs are made.
    const int keyCount = paragraphKeys.size();
    std::vector<const QVariant*> values(state.runs.size() * size_t(keyCount), nullptr);
    size_t next = 0;
    std::vector<VTLIDMLTextRun> paragraphs;
    paragraphs.reserve(state.lineBreaks.size());
    // One buffer serves every paragraph and key (a story has thousands of them).
    std::vector<std::pair<QVariant, qint64>> covers;
    qint64 previous = 0;
    for (qint64 d : state.lineBreaks) {
        if (d == 0)
            continue;
        VTLIDMLTextRun paragraph{previous, d, {}};
        paragraph.attributes.insert(kVTLContentTextFormatParagraphWrapped, VTLContentTextFormatFastParagraphIdentifier());
        if (d - previous <= 1)
            paragraph.attributes.insert(kVTLContentTextFormatParagraphEmpty, kVTLContentTextFormatYES);
        while (next < order.size() && state.runs[order[next]].start < d) {
            const size_t i = order[next++];
            const QVariantMap& attributes = state.runs[i].attributes;
            for (int k = 0; k < keyCount; ++k)
                if (const auto found = attributes.constFind(paragraphKeys.at(k)); found != attributes.constEnd())
                    values[i * size_t(keyCount) + size_t(k)] = &found.value();
            active.push_back(i);
        }
        active.erase(std::remove_if(active.begin(), active.end(), [&](size_t i) { return state.runs[i].end <= previous; }), active.end());
        for (int k = 0; k < keyCount; ++k) {
            QVariant best;
            qint64 bestCover = 0;
            covers.clear();
            for (size_t i : active) {
                const VTLIDMLTextRun& run = state.runs[i];
                const QVariant* value = values[i * size_t(keyCount) + size_t(k)];
                if (!value)
                    continue;
                const qint64 cover = std::min(run.end, d) - std::max(run.start, previous);
                if (cover <= 0)
                    continue;
                bool merged = false;
                for (auto& c : covers)
                    if (c.first == *value) {
                        c.second += cover;
                        merged = true;
                    }
                if (!merged)
                    covers.emplace_back(*value, cover);
            }
            for (const auto& c : covers)
                if (c.second > bestCover) {
                    bestCover = c.second;
                    best = c.first;
                }
            if (best.isValid())
                paragraph.attributes.insert(paragraphKeys.at(k), best);
        }
        paragraphs.push_back(std::move(paragraph));
        previous = d;
    }
    // Runs share their maps with the style they came from: each map is stripped once, and the
    // runs sharing it share the stripped one (a few recent maps are remembered).
    std::vector<std::pair<QVariantMap, QVariantMap>> stripped;
    size_t replaced = 0;
    for (VTLIDMLTextRun& run : state.runs) {
        const auto known = std::find_if(stripped.begin(), stripped.end(), [&](const auto& s) { return s.first.isSharedWith(run.attributes); });
        if (known != stripped.end()) {
            run.attributes = known->second;
            continue;
        }
        const QVariantMap original = run.attributes;
        for (const QString& key : paragraphKeys)
            if (run.attributes.contains(key))
                run.attributes.remove(key);
        if (stripped.size() < 16)
            stripped.emplace_back(original, run.attributes);
        else
            stripped[replaced++ % stripped.size()] = {original, run.attributes};
    }
    state.runs.insert(state.runs.end(), std::make_move_iterator(paragraphs.begin()), std::make_move_iterator(paragraphs.end()));
}

void storyCapitalization(VTLIDMLStoryState& state)
{
    const qint64 length = state.text.size();
    std::vector<bool> upper(size_t(length), false);
    bool any = false;
    for (VTLIDMLTextRun& run : state.runs) {
        const auto value = run.attributes.constFind(kVTLIDMLCapitalizationKey);
        if (value == run.attributes.constEnd())
            continue;
        const int kind = value.value().toInt();
        if ((kind == 2 || kind == 3) && run.end > run.start) {
            for (qint64 i = std::max<qint64>(0, run.start); i < std::min(run.end, length); ++i)
                upper[size_t(i)] = true;
            any = true;
        }
        run.attributes.remove(kVTLIDMLCapitalizationKey);
    }
    if (!any)
        return;
    std::vector<StoryEdit> edits;
    for (qint64 i = 0; i < length; ++i) {
        if (!upper[size_t(i)])
            continue;
        const QChar c = state.text.at(int(i));
        if (c.unicode() < 0x80) {
            state.text[int(i)] = c.toUpper();
            continue;
        }
        const bool pair = c.isHighSurrogate() && i + 1 < length && state.text.at(int(i) + 1).isLowSurrogate();
        const QString original = state.text.mid(int(i), pair ? 2 : 1);
        const QString upperCase = original.toUpper();
        if (upperCase.size() == original.size()) {
            for (int k = 0; k < upperCase.size(); ++k)
                state.text[int(i) + k] = upperCase.at(k);
        } else {
            // A character that upper-cases to more (ß to SS): the runs after it move by the extra.
            edits.push_back({i, original.size(), upperCase});
        }
        if (pair)
            ++i;
    }
    storyApplyEdits(state, edits, false);
}

void storyStripInvisibles(VTLIDMLStoryState& state)
{
    std::vector<StoryEdit> edits;
    const int n = int(state.text.size());
    for (int i = 0; i < n; ++i) {
        if (!storyIsInvisible(state.text.at(i)))
            continue;
        int j = i;
        while (j < n && storyIsInvisible(state.text.at(j)))
            ++j;
        edits.push_back({i, j - i, {}});
        i = j - 1;
    }
    storyApplyEdits(state, edits, false);
}

void storyTrimParagraphs(VTLIDMLStoryState& state)
{
    const qint64 length = state.text.size();
    std::vector<StoryEdit> edits;
    std::vector<std::pair<qint64, qint64>> spans;
    for (const VTLIDMLTextRun& run : state.runs)
        if (storyIsParagraph(run))
            spans.push_back({std::max<qint64>(0, run.start), std::min(run.end, length)});
    std::sort(spans.begin(), spans.end());
    qint64 covered = 0;  // paragraphs never overlap; a damaged list is not trimmed twice
    for (const auto& [s, e] : spans) {
        if (s < covered || e <= s)
            continue;
        covered = e;
        qint64 l = s;
        while (l < e && storyIsWhitespaceOrNewline(state.text.at(int(l))))
            ++l;
        const qint64 keep = state.text.at(int(s)) == QLatin1Char('\n') ? s + 1 : s;
        if (l > keep)
            edits.push_back({keep, l - keep, {}});
        if (e >= length)
            continue;
        qint64 t = e;
        while (t > l && storyIsWhitespaceOrNewline(state.text.at(int(t) - 1)))
            --t;
        if (t > l && t < e)
            edits.push_back({t, e - t, {}});
    }
    storyApplyEdits(state, edits, false);
}

void storyStandardizeWhitespace(VTLIDMLStoryState& state)
{
    std::vector<StoryEdit> edits;
    const int n = int(state.text.size());
    for (int i = 0; i < n; ++i) {
        if (!storyIsWhitespace(state.text.at(i)))
            continue;
        int j = i;
        while (j < n && storyIsWhitespace(state.text.at(j)))
            ++j;
        state.text[i] = QLatin1Char(' ');
        if (j - i > 1)
            edits.push_back({i + 1, j - i - 1, {}});
        i = j - 1;
    }
    storyApplyEdits(state, edits, false);
}

void storyEmptyParagraphs(VTLIDMLStoryState& state)
{
    const qint64 length = state.text.size();
    std::vector<size_t> pending;
    bool content = false;
    std::vector<StoryEdit> edits;
    auto spanOf = [&](size_t i) {
        const VTLIDMLTextRun& run = state.runs[i];
        return std::make_pair(std::max<qint64>(0, run.start), std::min(run.end, length));
    };
    auto remove = [&] {
        for (size_t i : pending) {
            const auto [s, e] = spanOf(i);
            for (const QString& key : VTLContentTextFormatAllBlockFormatKeys())
                state.runs[i].attributes.remove(key);
            if (e > s)
                edits.push_back({s, e - s, {}});
        }
        pending.clear();
    };
    std::vector<size_t> paragraphs;
    for (size_t i = 0; i < state.runs.size(); ++i)
        if (storyIsParagraph(state.runs[i]))
            paragraphs.push_back(i);
    std::stable_sort(paragraphs.begin(), paragraphs.end(), [&](size_t a, size_t b) { return state.runs[a].start < state.runs[b].start; });
    for (size_t i : paragraphs) {
        const auto [s, e] = spanOf(i);
        bool empty = true;
        for (qint64 k = s; k < e && empty; ++k)
            empty = storyIsWhitespaceOrNewline(state.text.at(int(k)));
        if (empty) {
            pending.push_back(i);
            continue;
        }
        if (!content) {
            remove();
        } else {
            for (size_t p : pending) {
                const auto [ps, pe] = spanOf(p);
                // Every paragraph holds at least its opening line feed by now.
                if (pe > ps) {
                    state.text[int(ps)] = QLatin1Char('\n');
                    if (pe - ps > 1)
                        edits.push_back({ps + 1, pe - ps - 1, {}});
                }
                state.runs[p].attributes.insert(kVTLContentTextFormatParagraphEmpty, kVTLContentTextFormatYES);
            }
            pending.clear();
        }
        content = true;
    }
    remove();
    std::sort(edits.begin(), edits.end(), [](const StoryEdit& a, const StoryEdit& b) { return a.at < b.at; });
    storyApplyEdits(state, edits, false);
}

void storySymbolFonts(VTLIDMLStoryState& state)
{
    const qint64 length = state.text.size();
    std::vector<bool> symbol(size_t(length), false);
    bool any = false;
    for (const VTLIDMLTextRun& run : state.runs)
        if (run.attributes.value(kVTLContentTextFormatFontFace).toString().toLower().startsWith(QLatin1String("wingdings"))) {
            for (qint64 i = std::max<qint64>(0, run.start); i < std::min(run.end, length); ++i)
                symbol[size_t(i)] = true;
            any = true;
        }
    if (!any)
        return;
    for (qint64 i = 0; i < length; ++i)
        if (symbol[size_t(i)]) {
            const ushort u = state.text.at(int(i)).unicode();
            if (u > 0x20)
                state.text[int(i)] = QChar(ushort(0xF000 | (u & 0xFF)));
        }
}

} // namespace

void VTLIDMLProcessStoryText(VTLIDMLStoryState& state, const std::vector<int>& paragraphPositions, bool softLineBreaks)
{
    const qint64 length = state.text.size();
    for (int p : paragraphPositions)
        state.lineBreaks.push_back(qBound<qint64>(0, p, length));
    for (qint64& p : state.lineBreaks)
        p = qBound<qint64>(0, p, length);
    if (softLineBreaks)
        storySoftLineBreaks(state);
    else
        storyStripLineSeparators(state);
    storyParagraphs(state);
    storyCapitalization(state);
    storyStripInvisibles(state);
    storyTrimParagraphs(state);
    storyStandardizeWhitespace(state);
    storyEmptyParagraphs(state);
    storySymbolFonts(state);
    const qint64 total = state.text.size();
    std::vector<VTLIDMLTextRun> runs;
    runs.reserve(state.runs.size());
    for (VTLIDMLTextRun& run : state.runs) {
        run.start = qBound<qint64>(0, run.start, total);
        run.end = qBound<qint64>(run.start, run.end, total);
        if (run.end > run.start && !run.attributes.isEmpty())
            runs.push_back(std::move(run));
    }
    std::stable_sort(runs.begin(), runs.end(), [](const VTLIDMLTextRun& a, const VTLIDMLTextRun& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    state.runs = std::move(runs);
}
