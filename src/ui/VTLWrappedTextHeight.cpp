#include "ui/VTLWrappedTextHeight.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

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
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paragraphs = shown.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid()) {
            m_exact = true;
            return;
        }
        m_lineHeight = std::max(m_lineHeight, vtlFixed(line.ascent()) + vtlFixed(line.descent()));
        // Words end at the line-break opportunities; the white space before a word is kept apart
        // because a line that breaks before the word does not carry it.
        // Qt's layout also ends a word where white space that may break follows it.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, paragraph);
        std::vector<int> breaks;
        while (finder.toNextBoundary() != -1)
            breaks.push_back(finder.position());
        for (int i = 1; i < paragraph.size(); ++i) {
            const QChar before = paragraph.at(i - 1);
            if (before.isSpace() && before.decompositionTag() != QChar::NoBreak && !paragraph.at(i).isSpace())
                breaks.push_back(i);
        }
        std::sort(breaks.begin(), breaks.end());
        breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
        int start = 0;
        qint64 pendingSpace = 0;
        bool first = true;
        for (const int end : breaks) {
            if (end <= start)
                continue;
            int inkEnd = end;
            while (inkEnd > start && paragraph.at(inkEnd - 1).isSpace())
                --inkEnd;
            Word word;
            word.startsParagraph = first;
            word.spaceBefore = pendingSpace;
            word.width = vtlFixed(line.cursorToX(inkEnd)) - vtlFixed(line.cursorToX(start));
            if (inkEnd > start) {
                const qreal bearing = metrics.rightBearing(paragraph.at(inkEnd - 1));
                word.overhang = bearing < 0 ? vtlFixed(-bearing) : 0;
            }
            pendingSpace = vtlFixed(line.cursorToX(end)) - vtlFixed(line.cursorToX(inkEnd));
            if (inkEnd == start) {
                // Only white space: it joins the space before the next word (at the start of a
                // paragraph it stands on the first line whatever the width).
                pendingSpace += word.spaceBefore;
                start = end;
                continue;
            }
            m_words.append(word);
            first = false;
            start = end;
        }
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
