// 10,000 synchronous DOM calls through the web layer's engine runtime, each a complete round trip
// into the page: find an element by id, read an attribute (alternating). Prints the median cost
// of one call, and the cost of the same two steps as one batch. Goal: a median under 50 us.
//
// The script engine runs its first few ten thousand evaluations of a page far slower (even an
// empty script), so the calls are measured twice: on a fresh page ("cold") and after a warm-up.
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWebFrame>
#include <algorithm>
#include <cstdio>
#include <time.h>
#include <vector>

namespace {

// CPU time of this thread in microseconds: steadier than wall time on a busy machine.
double threadMicros()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    constexpr int kElements = 200;
    constexpr int kCalls = 10000;
    QString html = QStringLiteral("<html><body>");
    for (int i = 0; i < kElements; ++i)
        html += QStringLiteral("<div id='e%1' data-value='v%1'>%1</div>").arg(i);
    html += QStringLiteral("</body></html>");

    VTLWebView view(QRect(0, 0, 800, 600));
    bool loaded = false;
    QObject::connect(view.mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    view.loadVTLWebkitContent(VTLWebkitContent::create(html.toUtf8(), QStringLiteral("text/html"), QStringLiteral("utf-8"),
                                                       QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    const VTLDOMDocument document = view.domDocument();
    int mismatches = 0;
    QElapsedTimer timer;
    // One round of kCalls calls; answers the median wall and CPU time of one call.
    const auto measureCalls = [&](double* cpuMedian) {
        std::vector<double> perCall, perCallCpu;
        perCall.reserve(kCalls);
        perCallCpu.reserve(kCalls);
        VTLDOMElement element;
        for (int i = 0; i < kCalls; ++i) {
            const int n = (i / 2) % kElements;
            const double cpu = threadMicros();
            timer.start();
            if (i % 2 == 0) {
                element = document.elementById(QStringLiteral("e%1").arg(n));
            } else {
                const QString value = element.attribute(QStringLiteral("data-value"));
                mismatches += value != QStringLiteral("v%1").arg(n);
            }
            perCall.push_back(timer.nsecsElapsed() / 1000.0);
            perCallCpu.push_back(threadMicros() - cpu);
        }
        *cpuMedian = median(perCallCpu);
        return median(perCall);
    };
    double coldCpu = 0, warmCpu = 0;
    const double cold = measureCalls(&coldCpu);
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        measureCalls(&warmCpu);
    const double warm = measureCalls(&warmCpu);

    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    std::vector<double> batched;
    for (int i = 0; i < kCalls / 2; ++i) {
        timer.start();
        VTLWebScriptBatch batch;
        const QVariant found = batch.call(QVariant::fromValue<VTLDOMObject>(document), QStringLiteral("getElementById"),
                                          {QStringLiteral("e%1").arg(i % kElements)});
        batch.call(found, QStringLiteral("getAttribute"), {QStringLiteral("data-value")});
        const QVariantList results = runtime->run(batch);
        batched.push_back(timer.nsecsElapsed() / 1000.0);
        mismatches += results.value(1).toString() != QStringLiteral("v%1").arg(i % kElements);
    }

    // The engine's own floor: evaluating an empty script.
    std::vector<double> floor;
    for (int i = 0; i < 2000; ++i) {
        timer.start();
        view.mainFrame()->evaluateJavaScript(QStringLiteral("void 0"));
        floor.push_back(timer.nsecsElapsed() / 1000.0);
    }

    std::printf("web_dom_calls: %d synchronous DOM calls, median %.2f us per call (goal < 50 us), "
                "%.2f us of CPU time\n", kCalls, warm, warmCpu);
    std::printf("web_dom_calls: on a fresh page (engine not warmed up): median %.2f us per call, %.2f us of CPU time\n",
                cold, coldCpu);
    std::printf("web_dom_calls: find + read as one batch, median %.2f us per batch\n", median(batched));
    std::printf("web_dom_calls: engine floor (empty script evaluation), median %.2f us\n", median(floor));
    if (mismatches)
        std::printf("web_dom_calls: %d wrong answers\n", mismatches);
    return mismatches ? 1 : 0;
}
