// The formatted text the text benchmarks share: a long text of paragraphs with character runs
// (bold, italic, colour, size, links) at repeatable random places. Runs are plain records, so a
// benchmark can build both our format list and a reference document from the same corpus.
#pragma once

#include "VTLBenchSupport.h"

#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace VTLBench {

struct TextRun
{
    int start = 0;
    int end = 0;  // exclusive
    bool paragraph = false;
    QVariantMap attributes;
};

struct TextCorpus
{
    QString text;  // begins with a line feed; every paragraph starts at one
    std::vector<TextRun> runs;  // paragraphs first, then character runs, each group by start
};

// `characters` characters in paragraphs of about 200, and `runs` runs in all (paragraph runs
// included); the same seed gives the same corpus.
inline TextCorpus makeTextCorpus(int characters = 100000, int runs = 5000, uint64_t seed = 7)
{
    Random random(seed);
    TextCorpus corpus;
    corpus.text.reserve(characters);
    static const char* words[] = {"magazine", "page", "issue", "story", "the", "of", "and", "layout",
                                  "editor", "photo", "caption", "reader", "tablet", "column", "a"};
    std::vector<int> paragraphStarts;
    while (corpus.text.size() < characters) {
        if (corpus.text.isEmpty() || (corpus.text.size() - paragraphStarts.back() > 150 && random.between(0, 9) == 0)) {
            paragraphStarts.push_back(corpus.text.size());
            corpus.text.append(QLatin1Char('\n'));
            continue;
        }
        corpus.text.append(QLatin1String(words[random.between(0, 14)]));
        corpus.text.append(QLatin1Char(' '));
    }
    corpus.text.truncate(characters);

    for (size_t i = 0; i < paragraphStarts.size() && int(corpus.runs.size()) < runs; ++i) {
        const int end = i + 1 < paragraphStarts.size() ? paragraphStarts[i + 1] : characters;
        TextRun run{paragraphStarts[i], end, true,
                    {{kVTLContentTextFormatParagraphWrapped, QStringLiteral("p-%1").arg(i)}}};
        if (i % 3 == 0)
            run.attributes.insert(kVTLContentTextFormatAlignment, kVTLContentTextFormatAlignmentJustify);
        corpus.runs.push_back(run);
    }
    const int characterRuns = runs - int(corpus.runs.size());
    std::vector<TextRun> spans;
    for (int i = 0; i < characterRuns; ++i) {
        const int start = int(random.between(1, characters - 2));
        const int end = std::min(characters, start + int(random.between(1, 40)));
        QVariantMap attributes;
        switch (random.between(0, 4)) {
        case 0: attributes.insert(kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold); break;
        case 1: attributes.insert(kVTLContentTextFormatFontStyle, kVTLContentTextFormatFontStyleItalic); break;
        case 2: attributes.insert(kVTLContentTextFormatColor, QColor::fromRgb(int(random.between(0, 0xffffff)))); break;
        case 3: attributes.insert(kVTLContentTextFormatFontSize, double(random.between(10, 36))); break;
        default: attributes.insert(kVTLContentTextFormatLinkURL, QStringLiteral("https://example.org/%1").arg(i)); break;
        }
        spans.push_back({start, end, false, attributes});
    }
    std::sort(spans.begin(), spans.end(), [](const TextRun& a, const TextRun& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    corpus.runs.insert(corpus.runs.end(), spans.begin(), spans.end());
    return corpus;
}

// The corpus as our format list, in list order.
inline VTLContentTextFormatListPtr makeFormatList(const TextCorpus& corpus)
{
    VTLContentTextFormatList::FormatArray formats;
    formats.reserve(int(corpus.runs.size()));
    for (const TextRun& run : corpus.runs)
        formats.append(VTLContentTextFormat::createFast(quint64(run.start), quint64(run.end), run.attributes));
    VTLContentTextFormatListPtr list = VTLContentTextFormatList::create();
    for (const VTLContentTextFormatPtr& format : formats)
        list->addFormatSorted(format);
    return list;
}

}  // namespace VTLBench
