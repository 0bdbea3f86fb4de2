// The height a word-wrapping plain-text label gives a text at any width, answered in a few
// additions per word: the text is laid out once by Qt's own text layout at width 0, so every
// line-break opportunity it knows ends a line and each word is measured as shaped in its
// paragraph; then each width replays the layout's greedy line breaking over those words. The
// errors list measures thousands of rows this way on every width change. Texts whose breaking
// this replay cannot follow (right-to-left runs, tabs) are measured by the label's own font
// metrics at each width.
#pragma once

#include <QFont>
#include <QString>
#include <QVector>

class VTLWrappedTextHeight
{
public:
    VTLWrappedTextHeight() = default;
    VTLWrappedTextHeight(const QString& text, const QFont& font);

    // What QLabel::heightForWidth answers for a plain-text, word-wrapping label showing the text
    // in the font at that width.
    int heightForWidth(int width) const;
    int lineCountForWidth(int width) const;

private:
    struct Word
    {
        qint64 spaceBefore = 0;  // 1/64 points, as Qt's layout counts
        qint64 width = 0;
        qint64 overhang = 0;     // the last glyph's ink right of its advance
        bool startsParagraph = false;
    };

    QString m_text;
    QFont m_font;
    QVector<Word> m_words;
    qint64 m_lineHeight = 0;  // 1/64 points
    qint64 m_leading = 0;
    bool m_exact = false;     // measured by the font metrics at each width
};
