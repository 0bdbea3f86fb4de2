// Element reads and writes through the web layer against the engine's C++ element API doing
// exactly the same, in the same process and run: 1,000 reads (an attribute and a computed style
// of each of 1,000 elements) and 1,000 writes (an attribute and an inline style property), on a
// fresh page in a fresh process and again warm. Prints each time and the ratio (goal <= 1.2).
// Geometry (the bounding client rectangle: the element API's geometry where that is exact, as
// for these whole boxes, checked against the computed border box; else the runtime) is timed
// beside the element API's geometry alone. Last, one
// runtime call (a range read) on a fresh page: goal a median under 20 us; beside it the same read
// as a script evaluated in a bare QWebView holding the same page, and the document and element
// look-ups an edit makes again and again (answered without a call once known).
#include "web/VTLDOMText.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kElements = 1000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void load(VTLWebView& view, const QString& html)
{
    bool loaded = false;
    QObject::connect(view.mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    view.loadVTLWebkitContent(VTLWebkitContent::create(html.toUtf8(), QStringLiteral("text/html"), QStringLiteral("utf-8"),
                                                       QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void loadBare(QWebView& view, const QString& html)
{
    bool loaded = false;
    QObject::connect(view.page()->mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    view.setHtml(html, QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/')));
    while (!loaded)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString page()
{
    QString html = QStringLiteral("<html><body>");
    for (int i = 0; i < kElements; ++i)
        html += QStringLiteral("<div id='e%1' data-value='v%1' style='width:%2px;height:10px'>%1</div>").arg(i).arg(10 + i % 50);
    return html + QStringLiteral("</body></html>");
}

struct Pass
{
    double layer = 0;
    double reference = 0;
    double ratio() const { return reference > 0 ? layer / reference : 0; }
};

// One pass of reads or writes over all elements, the web layer and the element API alternating
// in blocks of 100 so that load on the machine falls on both alike.
Pass measure(const QList<VTLDOMElement>& elements, const QList<QWebElement>& reference, bool writes, int round, int* wrong)
{
    QElapsedTimer timer;
    Pass pass;
    // Style and layout left dirty by earlier writes are brought up to date outside the timing, so
    // that neither side pays for the other's writes.
    const auto flush = [&] { reference.first().styleProperty(QStringLiteral("width"), QWebElement::ComputedStyle); };
    const auto layerBlock = [&](int block) {
        flush();
        timer.start();
        for (int i = block; i < block + 100; ++i) {
            const VTLDOMElement& e = elements.at(i);
            if (writes) {
                e.setAttribute(QStringLiteral("data-value"), QStringLiteral("w%1").arg(round));
                e.setStyleProperty(QStringLiteral("height"), QStringLiteral("%1px").arg(10 + round % 3));
            } else {
                *wrong += e.attribute(QStringLiteral("data-value")).isEmpty();
                *wrong += e.computedStyleProperty(QStringLiteral("width")).isEmpty();
            }
        }
        pass.layer += timer.nsecsElapsed() / 1000.0;
    };
    const auto referenceBlock = [&](int block) {
        flush();
        timer.start();
        for (int i = block; i < block + 100; ++i) {
            QWebElement e = reference.at(i);
            if (writes) {
                e.setAttribute(QStringLiteral("data-value"), QStringLiteral("w%1").arg(round));
                e.setStyleProperty(QStringLiteral("height"), QStringLiteral("%1px").arg(10 + round % 3));
            } else {
                *wrong += e.attribute(QStringLiteral("data-value")).isEmpty();
                *wrong += e.styleProperty(QStringLiteral("width"), QWebElement::ComputedStyle).isEmpty();
            }
        }
        pass.reference += timer.nsecsElapsed() / 1000.0;
    };
    // Each side goes first in every other block, so first-touch costs fall on both alike.
    for (int block = 0; block < kElements; block += 100) {
        if ((block / 100) % 2 == 0) {
            layerBlock(block);
            referenceBlock(block);
        } else {
            referenceBlock(block);
            layerBlock(block);
        }
    }
    return pass;
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int wrong = 0;

    VTLWebView view(QRect(0, 0, 800, 600));
    load(view, page());
    const QList<VTLDOMElement> elements = view.domDocument().querySelectorAll(QStringLiteral("div"));
    const QList<QWebElement> reference = view.mainFrame()->findAllElements(QStringLiteral("div")).toList();
    if (elements.size() != kElements || reference.size() != kElements) {
        std::printf("web_dom_calls: page did not load (%d elements)\n", int(elements.size()));
        return 1;
    }

    const Pass freshReads = measure(elements, reference, false, 0, &wrong);
    const Pass freshWrites = measure(elements, reference, true, 0, &wrong);
    std::vector<double> readRatios, writeRatios;
    Pass warmReads, warmWrites;
    for (int round = 1; round <= 9; ++round) {
        warmReads = measure(elements, reference, false, round, &wrong);
        warmWrites = measure(elements, reference, true, round, &wrong);
        readRatios.push_back(warmReads.ratio());
        writeRatios.push_back(warmWrites.ratio());
    }
    std::printf("web_dom_calls: 1,000 reads (attribute + computed style), fresh page: web layer %.0f us, element API %.0f us, ratio %.2f (goal <= 1.2)\n",
                freshReads.layer, freshReads.reference, freshReads.ratio());
    std::printf("web_dom_calls: 1,000 writes (attribute + inline style), fresh page: web layer %.0f us, element API %.0f us, ratio %.2f\n",
                freshWrites.layer, freshWrites.reference, freshWrites.ratio());
    std::printf("web_dom_calls: warm, median of 9 rounds: reads ratio %.2f (last %.0f / %.0f us), writes ratio %.2f (last %.0f / %.0f us)\n",
                median(readRatios), warmReads.layer, warmReads.reference, median(writeRatios), warmWrites.layer,
                warmWrites.reference);

    // Geometry: the bounding client rectangle and the element API's geometry.
    QElapsedTimer timer;
    timer.start();
    for (const VTLDOMElement& e : elements)
        wrong += e.boundingClientRect().width() <= 0;
    const double layerGeometry = timer.nsecsElapsed() / 1000.0;
    timer.start();
    for (const QWebElement& e : reference)
        wrong += e.geometry().width() <= 0;
    const double referenceGeometry = timer.nsecsElapsed() / 1000.0;
    std::printf("web_dom_calls: 1,000 geometry reads: bounding client rectangles %.0f us, element API geometry %.0f us, ratio %.2f\n",
                layerGeometry, referenceGeometry, referenceGeometry > 0 ? layerGeometry / referenceGeometry : 0.0);

    // One runtime call on a fresh page: a range over the text of an element, read back as text.
    VTLWebView fresh(QRect(0, 0, 800, 600));
    load(fresh, page());
    const VTLDOMElement container = fresh.domDocument().elementById(QStringLiteral("e5"));
    const VTLDOMRange range = VTLDOMRangeForNSRangeOfTextWithinContainer(container, 0, 1);
    std::vector<double> rangeCalls;
    for (int i = 0; i < 1000; ++i) {
        timer.start();
        wrong += range.toString() != QStringLiteral("5");
        rangeCalls.push_back(timer.nsecsElapsed() / 1000.0);
    }
    // The reference: the same range read by an evaluated script in a bare view of the same page.
    QWebView bare;
    bare.resize(800, 600);
    loadBare(bare, page());
    bare.page()->mainFrame()->evaluateJavaScript(QStringLiteral(
        "var benchRange = document.createRange(); benchRange.setStart(document.getElementById('e5').firstChild, 0);"
        " benchRange.setEnd(document.getElementById('e5').firstChild, 1);"));
    const QString read = QStringLiteral("benchRange.toString()");
    std::vector<double> referenceCalls;
    for (int i = 0; i < 1000; ++i) {
        timer.start();
        wrong += bare.page()->mainFrame()->evaluateJavaScript(read).toString() != QStringLiteral("5");
        referenceCalls.push_back(timer.nsecsElapsed() / 1000.0);
    }
    std::printf("web_dom_calls: one runtime call (range read) on a fresh page: median %.2f us (goal < 20 us); "
                "evaluated in a bare QWebView %.2f us, ratio %.2f\n",
                median(rangeCalls), median(referenceCalls),
                median(referenceCalls) > 0 ? median(rangeCalls) / median(referenceCalls) : 0.0);

    // What an edit asks again and again: the document and an element by its identifier (as
    // handles), against the element API's look-up alone.
    std::vector<double> lookups, referenceLookups;
    for (int i = 0; i < 1000; ++i) {
        timer.start();
        wrong += fresh.domDocument().elementById(QStringLiteral("e%1").arg(i % 8)).isNull();
        lookups.push_back(timer.nsecsElapsed() / 1000.0);
        timer.start();
        wrong += fresh.mainFrame()->findFirstElement(QStringLiteral("#e%1").arg(i % 8)).isNull();
        referenceLookups.push_back(timer.nsecsElapsed() / 1000.0);
    }
    std::printf("web_dom_calls: document + element by identifier, the same 8 again and again: median %.2f us, "
                "element API look-up %.2f us, ratio %.2f\n",
                median(lookups), median(referenceLookups),
                median(referenceLookups) > 0 ? median(lookups) / median(referenceLookups) : 0.0);
    if (wrong)
        std::printf("web_dom_calls: %d wrong answers\n", wrong);
    return wrong ? 1 : 0;
}
