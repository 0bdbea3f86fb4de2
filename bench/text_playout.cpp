// Playout of a long formatted text as editor HTML: 100,000 characters with 5,000 runs (the
// corpus the text benchmarks share), played out by VTLContentTextFormatList::HTMLForText with a
// base font, against the same text and formats in a QTextDocument written with toHtml() in the
// same run. Both start from their model already built; each is timed over alternating rounds and
// the medians compared. Prints both times and the ratio; goal: ratio <= 1.0.
#include "common/VTLTextBenchCorpus.h"

#include "graphics/VTLFont.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>

namespace {

// The corpus as a QTextDocument: block alignment for paragraphs, character formats for the rest.
void fillDocument(QTextDocument& document, const VTLBench::TextCorpus& corpus)
{
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 16));
    // The text's paragraph line feeds become block separators (one character each, as ours).
    QString text = corpus.text;
    text.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
    document.setPlainText(text);
    QTextCursor cursor(&document);
    for (const VTLBench::TextRun& run : corpus.runs) {
        cursor.setPosition(run.start);
        cursor.setPosition(std::min(run.end, document.characterCount() - 1), QTextCursor::KeepAnchor);
        if (run.paragraph) {
            if (run.attributes.value(kVTLContentTextFormatAlignment) == kVTLContentTextFormatAlignmentJustify) {
                QTextBlockFormat block;
                block.setAlignment(Qt::AlignJustify);
                cursor.mergeBlockFormat(block);
            }
            continue;
        }
        QTextCharFormat format;
        const QVariantMap& a = run.attributes;
        if (a.contains(kVTLContentTextFormatFontWeight))
            format.setFontWeight(QFont::Bold);
        if (a.contains(kVTLContentTextFormatFontStyle))
            format.setFontItalic(true);
        if (a.contains(kVTLContentTextFormatColor))
            format.setForeground(a.value(kVTLContentTextFormatColor).value<QColor>());
        if (a.contains(kVTLContentTextFormatFontSize))
            format.setFontPointSize(a.value(kVTLContentTextFormatFontSize).toDouble());
        if (a.contains(kVTLContentTextFormatLinkURL)) {
            format.setAnchor(true);
            format.setAnchorHref(a.value(kVTLContentTextFormatLinkURL).toString());
        }
        cursor.mergeCharFormat(format);
    }
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const VTLBench::TextCorpus corpus = VTLBench::makeTextCorpus(100000, 5000);
    const VTLContentTextFormatListPtr list = VTLBench::makeFormatList(corpus);
    const VTLFont baseFont = VTLFont::fontWithName(QStringLiteral("DejaVuSans"), 16);
    QTextDocument document;
    fillDocument(document, corpus);

    // Rounds alternate between the two, so that a busy machine weighs on both alike.
    constexpr int kRounds = 9;
    qsizetype ourLength = 0, referenceLength = 0;
    std::vector<double> oursTimes, referenceTimes;
    for (int i = 0; i < kRounds; ++i) {
        oursTimes.push_back(VTLBench::timedMs([&] {
            ourLength = list->HTMLForText(corpus.text, VTLMakeRange(0, corpus.text.size()), baseFont, {}).size();
        }));
        referenceTimes.push_back(VTLBench::timedMs([&] { referenceLength = document.toHtml().size(); }));
    }
    const double ours = VTLBench::median(oursTimes);
    const double reference = VTLBench::median(referenceTimes);

    std::printf("text_playout: %d characters, %d runs\n", int(corpus.text.size()), int(corpus.runs.size()));
    std::printf("  editor HTML (HTMLForText):   %8.2f ms  (%lld characters)\n", ours, (long long)ourLength);
    std::printf("  QTextDocument::toHtml():     %8.2f ms  (%lld characters)\n", reference, (long long)referenceLength);
    std::printf("  ratio ours / reference:      %8.2f  (goal <= 1.0)\n", ours / reference);
    return 0;
}
