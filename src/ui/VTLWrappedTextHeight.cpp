#include "ui/VTLWrappedTextHeight.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

qint64 vtlFixed(qreal value)
{
    return qint64(std::llround(value * 64));
}

// What the replay cannot follow: right-to-left text (positions run the other way) and tabs
// (their advance depends on where they stand).
bool vtlWrappedTextNeedsLayoutEachTime(const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\t'))
            return true;
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

int vtlLabelTextHeight(const QFont& font, const QString& text, int width)
{
    // As QLabel measures plain text that wraps.
    return QFontMetrics(font).boundingRect(0, 0, width, 2000, Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs, text)
        .height();
}

} // namespace

VTLWrappedTextHeight::VTLWrappedTextHeight(const QString& text, const QFont& font)
    : m_text(text)
    , m_font(font)
{
    if (text.isEmpty() || vtlWrappedTextNeedsLayoutEachTime(text)) {
        m_exact = true;
        return;
    }
    const QFontMetricsF metrics(font);
    m_leading = vtlFixed(metrics.leading());
    const qint64 spaceAdvance = vtlFixed(metrics.horizontalAdvance(QLatin1Char(' ')));
    // The ink right of a glyph's advance, looked up once per character of this text.
    QHash<QChar, qint64> overhangs;
    auto overhangOf = [&](QChar c) {
        auto found = overhangs.constFind(c);
        if (found == overhangs.constEnd()) {
            const qreal bearing = metrics.rightBearing(c);
            found = overhangs.insert(c, bearing < 0 ? vtlFixed(-bearing) : 0);
        }
        return found.value();
    };
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paragraphs = shown.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        // Laid out at width 0, every line-break opportunity of Qt's own ends a line: each line is
        // one word (with the white space after it), measured as shaped in its paragraph.
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        qint64 pendingSpace = 0;
        bool first = true;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(0);
            m_lineHeight = std::max(m_lineHeight, vtlFixed(line.ascent()) + vtlFixed(line.descent()));
            const int start = line.textStart();
            const int end = start + line.textLength();
            int inkEnd = end;
            while (inkEnd > start && paragraph.at(inkEnd - 1).isSpace())
                --inkEnd;
            // The white space's own advance (the line holds it clamped to the line's width); plain
            // spaces are not kerned, so a run of them is that many spaces.
            qint64 space = 0;
            if (inkEnd < end) {
                const QStringView run = QStringView(paragraph).mid(inkEnd, end - inkEnd);
                const bool plain = std::all_of(run.begin(), run.end(), [](QChar c) { return c == QLatin1Char(' '); });
                space = plain ? run.size() * spaceAdvance : vtlFixed(metrics.horizontalAdvance(run.toString()));
            }
            if (inkEnd == start) {
                // Only white space: it joins the space before the next word (at the start of a
                // paragraph it stands on the first line whatever the width).
                pendingSpace += space;
                continue;
            }
            Word word;
            word.startsParagraph = first;
            word.spaceBefore = pendingSpace;
            // A line that ends on the word counts its last glyph's overhang in its natural width;
            // the word's advance does not.
            word.overhang = overhangOf(paragraph.at(inkEnd - 1));
            word.width = vtlFixed(line.naturalTextWidth()) - (inkEnd == end ? word.overhang : 0);
            m_words.append(word);
            first = false;
            pendingSpace = space;
        }
        layout.endLayout();
        if (first) {
            Word empty;
            empty.startsParagraph = true;
            m_words.append(empty);
        }
    }
}

int VTLWrappedTextHeight::lineCountForWidth(int width) const
{
    const qint64 available = qint64(std::max(0, width)) * 64;
    int lines = 0;
    qint64 used = 0;
    for (const Word& word : m_words) {
        // White space wider than the whole line ends the line it stands on (alone, at the start
        // of a paragraph), and the word after it begins the next one.
        const bool spaceOverflows = word.spaceBefore > available;
        if (word.startsParagraph) {
            lines += spaceOverflows ? 2 : 1;
            used = (spaceOverflows ? 0 : word.spaceBefore) + word.width;
            continue;
        }
        // The layout breaks before a word that would reach past the width, once the line holds
        // something; a word longer than the width stays whole on a line of its own.
        if (spaceOverflows || used + word.spaceBefore + word.width + word.overhang > available) {
            ++lines;
            used = word.width;
        } else {
            used += word.spaceBefore + word.width;
        }
    }
    return lines;
}

int VTLWrappedTextHeight::heightForWidth(int width) const
{
    // A label without text has no height for a width (QLabel answers -1, as QWidget does).
    if (m_text.isEmpty())
        return -1;
    if (m_exact)
        return vtlLabelTextHeight(m_font, m_text, width);
    const int lines = lineCountForWidth(width);
    const qint64 height = lines * m_lineHeight + (lines - 1) * m_leading;
    return int((height + 63) / 64);
}
