// 10,000 edits of a 100,000-character text with 5,000 runs: single-character inserts (the shift of
// the format list) alternating with attribute applications over short ranges (insertFormat, then
// collapse, as the inspector does). A QTextDocument with the same text and formats takes the same
// edits at the same positions through QTextCursor in the same run. Prints both times and the
// ratio (ours / reference); goal <= 1.0.
#include "common/VTLTextBenchCorpus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // An unset, non-numeric, zero or negative VTL_BENCH_EDITS gives 10,000 edits.
    const int kEdits = qEnvironmentVariableIntValue("VTL_BENCH_EDITS") > 0 ? qEnvironmentVariableIntValue("VTL_BENCH_EDITS") : 10000;
    const VTLBench::TextCorpus corpus = VTLBench::makeTextCorpus();
    struct Edit
    {
        bool insert;
        int position;
    };
    std::vector<Edit> edits;
    // The edits are drawn before any clock runs, so both timed loops replay the same sequence and
    // neither pays for the random numbers.
    VTLBench::Random random(30);
    int length = corpus.text.size();
    for (int i = 0; i < kEdits; ++i) {
        // Even edits insert, odd ones apply a format. The upper bound leaves room for the five
        // positions an application adds: at a length of 100 the position is at most 90, and its
        // range ends at 95.
        edits.push_back({i % 2 == 0, int(random.between(1, length - 10))});
        // Later positions are drawn for the text as it will have grown by then.
        if (i % 2 == 0)
            ++length;
    }

    VTLContentTextFormatListPtr list = VTLBench::makeFormatList(corpus);
    // The first collapse of the newly built list stays out of the timing.
    list->collapsedList();
    QElapsedTimer timer;
    QElapsedTimer part;
    double insertsMs = 0;
    double applicationsMs = 0;
    timer.start();
    for (const Edit& edit : edits) {
        part.start();
        if (edit.insert) {
            // An insertion yields a new list that replaces the current one, while an application
            // below changes the current list in place.
            list = list->updatedListForInsertionOfRangeWithIndex(edit.position, 1);
            insertsMs += part.nsecsElapsed() / 1e6;
        } else {
            list->insertFormat(VTLContentTextFormat::createFast(
                quint64(edit.position), quint64(edit.position + 5),
                {{kVTLContentTextFormatFontStyle, kVTLContentTextFormatFontStyleItalic}}));
            list->collapsedList();
            applicationsMs += part.nsecsElapsed() / 1e6;
        }
    }
    const double ours = timer.nsecsElapsed() / 1e6;

    QTextDocument document;
    document.setPlainText(corpus.text.mid(1));
    {
        QTextCursor cursor(&document);
        for (const VTLBench::TextRun& run : corpus.runs) {
            if (run.paragraph)
                continue;
            // The last valid cursor position is characterCount() - 1, as the count includes the
            // final paragraph separator. Dropping the first character makes the document one
            // shorter than the corpus: for 100 characters it holds 99, and a run ending at 100 is
            // clamped to 99.
            cursor.setPosition(qMin(run.start, document.characterCount() - 1));
            cursor.setPosition(qMin(run.end, document.characterCount() - 1), QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setFontWeight(QFont::Bold);
            cursor.mergeCharFormat(format);
        }
    }
    // Restarting the timer leaves the document's construction out of the reference time.
    timer.start();
    for (const Edit& edit : edits) {
        QTextCursor cursor(&document);
        cursor.setPosition(qMin(edit.position, document.characterCount() - 1));
        if (edit.insert) {
            cursor.insertText(QStringLiteral("x"));
        } else {
            cursor.setPosition(qMin(edit.position + 5, document.characterCount() - 1), QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setFontItalic(true);
            // Merging sets italic only and keeps the bold given above.
            cursor.mergeCharFormat(format);
        }
    }
    const double reference = timer.nsecsElapsed() / 1e6;
    std::printf("format list: %.1f ms, QTextDocument: %.1f ms, ratio %.2f (goal <= 1.0), runs at the end: %d\n", ours,
                reference, ours / reference, list->numFormats());
    std::printf("of which inserts %.1f ms, applications %.1f ms\n", insertsMs, applicationsMs);
    return 0;
}
