// Typing into a text box being edited in place, in the mode the editor runs in: typing is
// coalesced into steps that close 0.75 s after the last key (the debug preference that sends every
// key into the model at once stays off). A chain of boxes, one a page of a new project, is filled
// with generated text; the page of its middle box is shown in a project window (host view, overlay
// view and editing web view, driven by the page editor controller) and that box is edited.
// 200 keystrokes go to the window as real key events (QTest), one every 20 ms with a pause of a
// second after every 50 (the pending typing step closes in the pauses, with its full pass). Each
// key is timed from the moment it is due to the end of the first paint of the window that repaints
// the editing web view after it: what the user waits for to see the character. Run for a 3-page
// and a 100-page chain.
//
// Reference, in the same process and run: the same keystrokes, at the same pace, into a bare
// QWebView in its own window holding the same box HTML in a contenteditable element, timed the same
// way (its window's paint after the key). Prints the median and the 95th percentile of both and the
// ratio of the medians. Goals: our 95th percentile under 16.7 ms on both chains, median ratio <= 3.
//
// VTL_TEXT_TYPING_TRACE=1 also prints, for each of our keys over 16.7 ms (=all: for every key), what
// the main thread did in it: its processor time and context switches (a key the thread spent
// waiting for a processor shows a small processor time), the page calls, and the events handled,
// longest first.
#include "common/VTLTextBenchChain.h"
#include "common/VTLTextBenchPageWindow.h"

#include "operations/VTLContentOperationTextEditing.h"
#include "platform/VTLUserDefaults.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLCSSElementFrames_p.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWebFrame>
#include <QWebView>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace {

constexpr int kKeystrokes = 200;
constexpr int kKeyIntervalMs = 20;
constexpr int kPauseEvery = 50;
constexpr int kPauseMs = 1000;
constexpr int kPaintTimeoutMs = 3000;

double typingPercentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// The reference page's caret goes to a character index of the editable element's text.
const char* kPlaceCaret = R"(
(function (index) {
    var el = document.getElementById('e');
    var walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT, null, false);
    for (var t = walk.nextNode(); t; t = walk.nextNode()) {
        if (index <= t.length) {
            var r = document.createRange();
            r.setStart(t, index);
            r.collapse(true);
            var s = window.getSelection();
            s.removeAllRanges();
            s.addRange(r);
            return true;
        }
        index -= t.length;
    }
    return false;
})
)";

// The end of each paint of a window that repainted `painted`: the window's update request (the
// backing store paints every dirty widget and flushes) is handled here, then timed.
class TypingPaintWatcher : public QObject
{
public:
    TypingPaintWatcher(QWidget& window, QWidget* painted, const QElapsedTimer& clock)
        : m_window(window), m_painted(painted), m_clock(clock)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TypingPaintWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }

    qint64 lastPaintEnd = -1;  // nanoseconds on the clock

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && object == m_painted)
            m_paintedNow = true;
        if (event->type() != QEvent::UpdateRequest || object != &m_window || m_inside)
            return false;
        m_inside = true;
        m_paintedNow = false;
        static_cast<QObject&>(m_window).event(event);  // the widget paints now, timed here
        m_inside = false;
        if (m_paintedNow)
            lastPaintEnd = m_clock.nsecsElapsed();
        return true;
    }

private:
    QWidget& m_window;
    QWidget* m_painted;
    const QElapsedTimer& m_clock;
    bool m_inside = false;
    bool m_paintedNow = false;
};

// What the main thread does within one key (VTL_TEXT_TYPING_TRACE): the events it handles, each
// with the time to the next one handled (nested events count in their parent's time too).
class TypingKeyTrace : public QObject
{
public:
    explicit TypingKeyTrace(const QElapsedTimer& clock) : m_clock(clock) { QCoreApplication::instance()->installEventFilter(this); }
    ~TypingKeyTrace() override { QCoreApplication::instance()->removeEventFilter(this); }

    static bool enabled() { return std::getenv("VTL_TEXT_TYPING_TRACE") != nullptr; }
    static bool everyKey() { return qEnvironmentVariable("VTL_TEXT_TYPING_TRACE") == QLatin1String("all"); }

    void begin()
    {
        m_events.clear();
        m_startCpu = threadCpuNs();
        getrusage(RUSAGE_THREAD, &m_startUsage);
        m_startCalls = VTLWebPageCallCount();
    }
    // One line of what the key did, `endNs` being the end of its paint.
    QString end(qint64 sentNs, qint64 keyHandledNs, qint64 endNs)
    {
        rusage usage;
        getrusage(RUSAGE_THREAD, &usage);
        const double cpu = double(threadCpuNs() - m_startCpu) / 1e6;
        QMap<QString, double> spent;
        for (size_t i = 0; i < m_events.size(); ++i) {
            const qint64 next = i + 1 < m_events.size() ? m_events[i + 1].first : endNs;
            spent[m_events[i].second] += double(next - m_events[i].first) / 1e6;
        }
        QList<QPair<double, QString>> sorted;
        for (auto it = spent.cbegin(); it != spent.cend(); ++it)
            sorted.append({it.value(), it.key()});
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QString line = QStringLiteral("key handled %1 ms, cpu %2 ms, switches %3 forced / %4 waits, page calls %5; events:")
                           .arg(double(keyHandledNs - sentNs) / 1e6, 0, 'f', 1)
                           .arg(cpu, 0, 'f', 1)
                           .arg(usage.ru_nivcsw - m_startUsage.ru_nivcsw)
                           .arg(usage.ru_nvcsw - m_startUsage.ru_nvcsw)
                           .arg(VTLWebPageCallCount() - m_startCalls);
        for (int i = 0; i < std::min<int>(5, sorted.size()); ++i)
            line += QStringLiteral(" %1 %2;").arg(sorted[i].second).arg(sorted[i].first, 0, 'f', 1);
        return line;
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        m_events.emplace_back(m_clock.nsecsElapsed(), QStringLiteral("%1@%2").arg(int(event->type())).arg(QLatin1String(object->metaObject()->className())));
        return false;
    }

private:
    static qint64 threadCpuNs()
    {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    const QElapsedTimer& m_clock;
    std::vector<std::pair<qint64, QString>> m_events;
    qint64 m_startCpu = 0;
    rusage m_startUsage{};
    quint64 m_startCalls = 0;
};

// Handles events until the clock reaches `due` (nanoseconds).
void typingWaitUntil(const QElapsedTimer& clock, qint64 due)
{
    for (qint64 left = due - clock.nsecsElapsed(); left > 0; left = due - clock.nsecsElapsed()) {
        QEventLoop wait;
        QTimer::singleShot(int(std::max<qint64>(left / 1000000, 0)), &wait, &QEventLoop::quit);
        wait.exec();
    }
}

// Types the keystrokes into `window` at the bench's pace; each one's time from its due moment to the
// end of the paint that shows it (milliseconds; the paint timeout when none came).
std::vector<double> typingTimedKeystrokes(QWidget& window, QWidget* painted, int* missedPaints, bool tracing)
{
    QElapsedTimer clock;
    clock.start();
    TypingPaintWatcher watcher(window, painted, clock);
    std::unique_ptr<TypingKeyTrace> trace(tracing ? new TypingKeyTrace(clock) : nullptr);
    std::vector<double> times;
    qint64 due = clock.nsecsElapsed();
    for (int i = 0; i < kKeystrokes; ++i) {
        due += qint64(i > 0 && i % kPauseEvery == 0 ? kPauseMs : kKeyIntervalMs) * 1000000;
        typingWaitUntil(clock, due);
        // A key due while the event loop was busy waits for it: that wait is the user's too.
        const qint64 keyAt = std::min(due, clock.nsecsElapsed());
        const qint64 sentAt = clock.nsecsElapsed();
        if (trace)
            trace->begin();
        QTest::keyClick(window.windowHandle(), char('a' + i % 26));
        const qint64 keyHandled = clock.nsecsElapsed();
        VTLBench::spinUntil([&] { return watcher.lastPaintEnd > keyAt; }, kPaintTimeoutMs);
        if (watcher.lastPaintEnd <= keyAt)
            ++*missedPaints;
        const qint64 shownAt = watcher.lastPaintEnd > keyAt ? watcher.lastPaintEnd : clock.nsecsElapsed();
        times.push_back(double(shownAt - keyAt) / 1e6);
        if (trace && (times.back() > 16.7 || TypingKeyTrace::everyKey()))
            std::printf("      key %3d: %6.1f ms, sent %.1f ms after due (monotonic clock %.4f s); %s\n", i, times.back(),
                        double(sentAt - due) / 1e6, double(clock.msecsSinceReference()) / 1e3 + double(sentAt) / 1e9,
                        qPrintable(trace->end(sentAt, keyHandled, shownAt)));
    }
    return times;
}

QString typingExpectedText()
{
    QString typed;
    for (int i = 0; i < kKeystrokes; ++i)
        typed += QLatin1Char(char('a' + i % 26));
    return typed;
}

struct TypingResult
{
    std::vector<double> ours, reference;
    int oursMissedPaints = 0, referenceMissedPaints = 0;
    bool modelExact = false, referenceExact = false;
    double pageCallsPerKey = 0;
    int characters = 0;
};

TypingResult typingRunChain(VTLBench::TextBenchApplication& application, int pages)
{
    TypingResult result;
    // About 2,000 words fill three boxes.
    const QString text = VTLBench::generatedWords(2000 * pages / 3, 60);
    result.characters = int(text.size());
    VTLBench::TextBenchChain chain(application, text, 0, VTLBench::TextBenchPages::Held, pages);
    const VTLTextTest::TextAsset& asset = chain.asset;
    const int middleIndex = pages / 2;
    const VTLContentTextBox::Ptr middle = chain.boxes[middleIndex];

    VTLBench::TextBenchPageWindow editor(chain.pages[middleIndex], middle, "text_typing");
    if (!editor.layer)
        return result;
    QWidget& window = editor.window;
    VTLEditingWebView* view = editor.view;
    const auto& layer = editor.layer;
    const auto operation = layer->textEditOperation();
    const qint64 typedAt = middle->textRange().location + middle->textRange().length / 2;
    operation->selectDOMTextRange(QVariant::fromValue(VTLDOMTextRange::textRangeWithNSRange(quint64(typedAt), 0)));
    VTLBench::spinUntil([] { return false; }, 200);
    const QString middleHTML = VTLDOMElementForIdentifier(view->domDocument(), middle->containerIdentifier()).innerHTML();

    const quint64 callsBefore = VTLWebPageCallCount();
    result.ours = typingTimedKeystrokes(window, view, &result.oursMissedPaints, TypingKeyTrace::enabled());
    result.pageCallsPerKey = double(VTLWebPageCallCount() - callsBefore) / kKeystrokes;
    layer->endTextEditing();
    result.modelExact = asset->textLength() == qint64(text.size()) + kKeystrokes
                        && asset->textContent().mid(int(typedAt), kKeystrokes) == typingExpectedText();

    // Reference: a bare QWebView with the same HTML, editable.
    QWidget referenceWindow;
    referenceWindow.resize(1024, 1100);
    auto* bare = new QWebView(&referenceWindow);
    bare->resize(1024, 1100);
    bool loaded = false;
    QObject::connect(bare->page()->mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    bare->setHtml(QStringLiteral("<html><body style='margin:0'><div id='e' contenteditable='true' "
                                 "style='position:absolute;left:40px;top:40px;width:700px;height:1000px;overflow:hidden;"
                                 "font-family:\"DejaVu Sans\";font-size:16px;line-height:24px;white-space:pre-wrap'>%1</div></body></html>")
                      .arg(middleHTML));
    referenceWindow.show();
    if (!QTest::qWaitForWindowExposed(&referenceWindow))
        std::fprintf(stderr, "text_typing: the reference window was not exposed\n");
    referenceWindow.activateWindow();
    VTLBench::spinUntil([&] { return loaded; });
    bare->setFocus();
    bare->page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('e').focus();"));
    bare->page()->mainFrame()->evaluateJavaScript(QString::fromLatin1(kPlaceCaret) + QStringLiteral("(%1)").arg(middleHTML.size() / 4));
    VTLBench::spinUntil([] { return false; }, 200);
    const QString lengthScript = QStringLiteral("document.getElementById('e').textContent.length");
    const int referenceBefore = bare->page()->mainFrame()->evaluateJavaScript(lengthScript).toInt();
    result.reference = typingTimedKeystrokes(referenceWindow, bare, &result.referenceMissedPaints, false);
    result.referenceExact = bare->page()->mainFrame()->evaluateJavaScript(lengthScript).toInt() == referenceBefore + kKeystrokes;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    VTLBench::TextBenchApplication application(argc, argv);
    // The mode users type in: coalesced (a debug run that left the preference set must not count).
    VTLUserDefaults::standardUserDefaults().removeObjectForKey(kVTLTextEditingDisableTypingCoalescingPreferenceKey);

    std::printf("text_typing: %d keystrokes (one every %d ms, a %d ms pause after every %d) into the middle box of a chain, "
                "typing coalesced as by default; key due -> end of the paint showing it\n",
                kKeystrokes, kKeyIntervalMs, kPauseMs, kPauseEvery);
    for (const int pages : {3, 100}) {
        const TypingResult r = typingRunChain(application, pages);
        if (r.ours.empty())
            return 1;
        const double oursMedian = VTLBench::median(r.ours);
        const double referenceMedian = VTLBench::median(r.reference);
        std::printf("  %d-page chain (%d characters):\n", pages, r.characters);
        std::printf("    ours:          median %7.2f ms, p95 %7.2f ms, max %7.2f ms (goal p95 < 16.7 ms)%s%s\n", oursMedian,
                    typingPercentile(r.ours, 0.95), typingPercentile(r.ours, 1.0),
                    r.oursMissedPaints ? "  SOME KEYSTROKES WERE NOT PAINTED" : "",
                    r.modelExact ? "" : "  THE MODEL DOES NOT HOLD WHAT WAS TYPED");
        std::printf("    bare QWebView: median %7.2f ms, p95 %7.2f ms, max %7.2f ms%s%s\n", referenceMedian,
                    typingPercentile(r.reference, 0.95), typingPercentile(r.reference, 1.0),
                    r.referenceMissedPaints ? "  SOME KEYSTROKES WERE NOT PAINTED" : "",
                    r.referenceExact ? "" : "  SOME KEYSTROKES MISSED THE DOM");
        std::printf("    ratio of medians ours / reference: %5.2f (goal <= 3); page calls per keystroke (ours): %.1f\n",
                    referenceMedian > 0 ? oursMedian / referenceMedian : 0.0, r.pageCallsPerKey);
        std::fflush(stdout);
    }
    return 0;
}
