// Filling a text asset's HTML template whose content is 1, 2 and 4 MB (the largest the renderer
// accepts), as a thumbnail or Quick Look item does: three variables, one of them at the end after
// megabytes without "%%". The reference does equal work on one thread: the same three
// replacements with QString::replace. Prints the median of each size, the ratio to the reference
// and the growth from 1 to 4 MB; goals: 4 MB under 4 times the 1 MB time and under 100 ms.
#include "common/VTLBenchSupport.h"

#include "assets/VTLStringSubstitutionWriter.h"

#include <cstdio>
#include <vector>

namespace {

QString templateFillBenchTemplate(int megabytes)
{
    QString body;
    const QString paragraph = QStringLiteral("<p>It was the best of times, it was the worst of times, 100% sure.</p>\n");
    const int target = megabytes * 1024 * 1024;
    body.reserve(target + 256);
    body += QStringLiteral("<html><head><title>%%TEXTASSETNAME%%</title><link rel=\"stylesheet\" href=\"file://%%TEXTMAINCSS%%\"></head><body>");
    while (body.size() < target)
        body += paragraph;
    body += QStringLiteral("%%TEXTASSETCONTENT%%</body></html>");
    return body;
}

const QHash<QString, QString>& templateFillBenchValues()
{
    static const QHash<QString, QString> values = {{QStringLiteral("TEXTASSETNAME"), QStringLiteral("A story")},
                                                   {QStringLiteral("TEXTASSETCONTENT"), QStringLiteral("<p>Text</p>")},
                                                   {QStringLiteral("TEXTMAINCSS"), QStringLiteral("/usr/share/vantolo/CSS/vantolo.css")}};
    return values;
}

} // namespace

int main()
{
    constexpr int kRounds = 7;
    std::vector<double> oursBySize;
    for (const int megabytes : {1, 2, 4}) {
        const QString templateString = templateFillBenchTemplate(megabytes);
        std::vector<double> ours, reference;
        qsizetype oursLength = 0, referenceLength = 0;
        for (int round = 0; round < kRounds; ++round) {
            ours.push_back(VTLBench::timedMs([&] {
                VTLStringSubstitutionWriter writer(templateString, templateFillBenchValues());
                oursLength = writer.stringByApplyingSubstitutions().size();
            }));
            reference.push_back(VTLBench::timedMs([&] {
                QString filled = templateString;
                for (auto it = templateFillBenchValues().cbegin(); it != templateFillBenchValues().cend(); ++it)
                    filled.replace(QStringLiteral("%%") + it.key() + QStringLiteral("%%"), it.value());
                referenceLength = filled.size();
            }));
        }
        if (oursLength != referenceLength) {
            std::printf("template_fill: %d MB: lengths differ (%lld, reference %lld)\n", megabytes, (long long)oursLength,
                        (long long)referenceLength);
            return 1;
        }
        const double o = VTLBench::median(ours), r = VTLBench::median(reference);
        oursBySize.push_back(o);
        std::printf("template_fill: %d MB: %.2f ms, reference %.2f ms, ratio %.2f\n", megabytes, o, r, o / r);
    }
    const double growth = oursBySize.back() / oursBySize.front();
    std::printf("template_fill: 4 MB / 1 MB: %.2f (goal < 4); 4 MB %.2f ms (goal < 100 ms)\n", growth, oursBySize.back());
    return 0;
}
