// Latin filler text for placeholder text assets. The words follow one fixed list of 1,000 entries
// from a start index, so a stored index always gives the same words; only the sentence lengths are
// drawn at random. The list is filled once and read-only afterwards: any thread may use it.
#pragma once

#include <QString>
#include <QStringList>

class VTLLoremIpsum
{
public:
    static constexpr int kWordCount = 1000;

    // The one shared generator, made on first use.
    static const VTLLoremIpsum& sharedIpsum();
    VTLLoremIpsum();

    const QStringList& words() const { return m_words; }
    QString randomWord() const;
    QString randomTextWithLength(qint64 length) const;
    // Text of `length` - 1 or `length` characters whose words start at `*startIndex` (random when
    // none is given or it is negative); the index used is written back through `startIndex`.
    QString randomTextWithLength(qint64 length, qint64* startIndex) const;
    // n + 1 random words joined by blanks; the empty string for 0.
    QString words(qint64 n) const;
    // n sentences of 11 to 20 words, each capitalised and ended by "."; the empty string for 0.
    QString sentences(qint64 n) const;

private:
    QStringList m_words;
};
