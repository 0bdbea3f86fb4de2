// A page of 100 boxes (gradient background, outline as border, rotation) rendered through its
// content provider into an offscreen editing web view, then one box's frame set 1,000 times,
// each change reaching the DOM through the view's model relay (one main-loop turn per change).
//
// Reference, in the same process and run: a bare QWebPage (no runtime, bridge or content policy)
// doing the same DOM work with one evaluateJavaScript per step, from reading the editor skeleton
// on: one evaluation setting the content root's background and size, per box one evaluation that
// builds its element and rule (the box's identifier and the declarations our boxes write, so the
// page it serialises is ours but for the engine's spelling of the rules), then the page
// serialised and loaded again into the same page (1024 x 768, as our view); per
// update one evaluation that finds the element, reads its computed padding and border and sets its
// four frame properties, then one main-loop turn (in which the engine lays the page out, as it
// does after ours). Prints both phases' medians (wall time) and the ratios ours / reference.
// Goal: both ratios below 1.0, and a frame update well inside a 60 Hz frame (16.7 ms).
//
// Ours builds the page in a document without a window (made by the emitter's kept hidden view,
// whose own document and runtime are set up once) and loads the result into the view, whose
// document gets the runtime and the bridge; the reference loads two documents into one page, bare.
//
// Undo registration is off while updating: a drag records one step at its end, not per change.
#include "common/VTLBenchNewProject.h"
#include "common/VTLBenchSupport.h"

#include "content/VTLContentBox.h"
#include "content/VTLContentElement.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kBoxes = 100;
constexpr int kUpdates = 1000;
const int kRenderRounds = qEnvironmentVariableIsSet("VTL_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("VTL_BENCH_ROUNDS") : 9;

QRectF frameOfBox(int i)
{
    return QRectF(10 + (i % 10) * 100, 10 + (i / 10) * 75, 80, 60);
}

QRectF frameOfUpdate(int step)
{
    return QRectF(20 + step % 500, 30 + step % 300, 100 + step % 50, 80 + step % 40);
}

void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString skeleton()
{
    QFile file(VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(1, 1));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// ---- reference: a bare page, one evaluation per step ----

// CPU time of the process (all its threads): on a shared machine steadier than the wall time.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The reference builds what our page emits: the same identifiers, the box rules' declarations as
// the boxes write them, and the content root's background and size.
double referenceRender(QWebPage& page, const QUrl& base, const QStringList& identifiers)
{
    // Timed from reading the skeleton, as the emitter reads and loads it for every rendering.
    QElapsedTimer timer;
    timer.start();
    const QString html0 = skeleton();
    bool loaded = false;
    auto connection = QObject::connect(page.mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    page.mainFrame()->setHtml(html0, base);
    waitFor([&] { return loaded; });
    page.mainFrame()->evaluateJavaScript(QStringLiteral(
        "(function(){var s=document.getElementById('vantolo-content-root').style;"
        "s.backgroundColor='rgb(255, 255, 255)';s.width='1024px';s.height='768px';})()"));
    for (int i = 0; i < kBoxes; ++i) {
        const QRectF f = frameOfBox(i);
        page.mainFrame()->evaluateJavaScript(QStringLiteral(
            "(function(){var root=document.getElementById('vantolo-content-root');"
            "var e=document.createElement('div');e.id='%6';e.setAttribute('data-vantolo-type','box');root.appendChild(e);"
            "var s=document.getElementById('vantolo-main-style').sheet;"
            "s.insertRule('div#%6{position:absolute;left:%2px;top:%3px;width:%4px;height:%5px;z-index: %1;"
            "overflow: hidden;background-image: -webkit-linear-gradient(top, #ff0000, #0000ff);"
            "outline-style: solid;outline-color: #000000;outline-width: 2.000000px;"
            "-webkit-transform: rotate3d(0,0,1,15.00000deg);}',s.cssRules.length);})()")
                                                 .arg(i)
                                                 .arg(f.x())
                                                 .arg(f.y())
                                                 .arg(f.width())
                                                 .arg(f.height())
                                                 .arg(identifiers.value(i)));
    }
    // Serialised (rules written back as the style element's text) and loaded again.
    page.mainFrame()->evaluateJavaScript(QStringLiteral(
        "(function(){var s=document.getElementById('vantolo-main-style');var t=[];"
        "for(var i=0;i<s.sheet.cssRules.length;i++)t.push(s.sheet.cssRules[i].cssText);s.textContent=t.join('\\n');})()"));
    const QString html = page.mainFrame()->toHtml();
    loaded = false;
    page.mainFrame()->setHtml(html, base);
    waitFor([&] { return loaded; });
    const double ms = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    return ms;
}

// Each update is followed by one main-loop turn, as ours is: the engine lays the page out then
// (its layout timer), which a user waits for in both. `scriptOnly` gets the evaluation's part.
std::vector<double> referenceUpdates(QWebPage& page, const QString& identifier, std::vector<double>& scriptOnly)
{
    std::vector<double> times;
    QElapsedTimer timer;
    for (int step = 0; step < kUpdates; ++step) {
        const QRectF f = frameOfUpdate(step);
        timer.start();
        page.mainFrame()->evaluateJavaScript(QStringLiteral(
            "(function(){var e=document.getElementById('%5');var c=getComputedStyle(e);"
            "var h=parseFloat(c.paddingLeft)+parseFloat(c.paddingRight)+parseFloat(c.borderLeftWidth)+parseFloat(c.borderRightWidth);"
            "var v=parseFloat(c.paddingTop)+parseFloat(c.paddingBottom)+parseFloat(c.borderTopWidth)+parseFloat(c.borderBottomWidth);"
            "e.style.left='%1px';e.style.top='%2px';e.style.width=(%3-h)+'px';e.style.height=(%4-v)+'px';})()")
                                                 .arg(f.x())
                                                 .arg(f.y())
                                                 .arg(f.width())
                                                 .arg(f.height())
                                                 .arg(identifier));
        scriptOnly.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VTLContentRegisterClasses();
    QTemporaryDir dir;
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    VTLDocumentController controller;
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    const auto page = VTLBench::firstPageOfNewProject(project);
    if (!page) {
        std::fprintf(stderr, "no page\n");
        return 1;
    }

    // The page's boxes, kept loaded for the whole run.
    const auto manager = page->acquireContentElementsManager();
    VTLChangeStream::disableUndoRegistrationGlobally();
    std::shared_ptr<VTLContentBox> target;
    QStringList identifiers;
    for (int i = 0; i < kBoxes; ++i) {
        auto box = VTLModelObject::create<VTLContentBox>();
        box->setFrame(frameOfBox(i));
        box->setValue(kVTLInspectorBoxBackgroundTypeKey, quint64(kVTLContentBoxBackgroundGradient));
        box->setValue(kVTLInspectorBoxBackgroundColor1Key, QColor(255, 0, 0));
        box->setValue(kVTLInspectorBoxBackgroundColor2Key, QColor(0, 0, 255));
        box->setValue(kVTLInspectorBoxStrokeTypeKey, quint64(kVTLContentBoxStrokeSolid));
        box->setValue(kVTLInspectorBoxStrokeWidthKey, 2.0);
        box->setValue(kVTLInspectorMetricsRotationAngleKey, 15.0);
        page->addContentElement(box);
        identifiers << box->identifier();
        if (i == 42)
            target = box;
    }
    VTLChangeStream::enableUndoRegistrationGlobally();

    const QVariantMap attributes{{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 1},
                                 {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), 1},
                                 {QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}};
    const QUrl base = VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(attributes);

    // Phase 1: rendering, ours and the reference alternating.
    std::vector<double> ours, reference, emission, emptyEmission, oursCpu, referenceCpu;
    const auto emptyPage = std::dynamic_pointer_cast<VTLPage>(page->parentObject()->children().at(1));
    VTLEditingWebView view(QRect(0, 0, 1024, 768));
    view.associateWithProject(project);
    QWebPage bare;
    bare.setViewportSize(QSize(1024, 768));
    for (int round = 0; round < kRenderRounds; ++round) {
        bool loaded = false;
        auto connection = QObject::connect(view.page()->mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
        QElapsedTimer timer;
        timer.start();
        double cpu = cpuMs();
        view.loadVTLWebkitContentFromProvider(page.get(), attributes);
        waitFor([&] { return loaded; });
        ours.push_back(timer.nsecsElapsed() / 1e6);
        oursCpu.push_back(cpuMs() - cpu);
        QObject::disconnect(connection);
        cpu = cpuMs();
        reference.push_back(referenceRender(bare, base, identifiers));
        referenceCpu.push_back(cpuMs() - cpu);
        // The page's part alone: its HTML through the emitter, not loaded.
        bool ready = false;
        timer.start();
        page->vtlWebkitContentWithAttributes(attributes, [&](const std::optional<VTLWebkitContent>&) { ready = true; });
        waitFor([&] { return ready; });
        emission.push_back(timer.nsecsElapsed() / 1e6);
        // An empty page: what the emission costs without any box.
        ready = false;
        timer.start();
        emptyPage->vtlWebkitContentWithAttributes(attributes, [&](const std::optional<VTLWebkitContent>&) { ready = true; });
        waitFor([&] { return ready; });
        emptyEmission.push_back(timer.nsecsElapsed() / 1e6);
    }
    const int shownBoxes = view.page()->mainFrame()->findAllElements(QStringLiteral("[data-vantolo-type]")).count();

    // Phase 2: frame updates through the relay, one main-loop turn each.
    VTLChangeStream::disableUndoRegistrationGlobally();
    std::vector<double> updates, modelParts;
    QElapsedTimer timer;
    for (int step = 0; step < kUpdates; ++step) {
        timer.start();
        target->setValue(kVTLInspectorMetricsFrameKey, frameOfUpdate(step));
        modelParts.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        updates.push_back(timer.nsecsElapsed() / 1e6);
    }
    VTLChangeStream::enableUndoRegistrationGlobally();
    const QWebElement moved = view.page()->mainFrame()->findFirstElement(QStringLiteral("#") + target->identifier());
    const QString left = moved.styleProperty(QStringLiteral("left"), QWebElement::ComputedStyle);
    std::vector<double> referenceScript;
    const std::vector<double> referenceUpdate = referenceUpdates(bare, target->identifier(), referenceScript);

    const double renderOurs = VTLBench::median(ours), renderReference = VTLBench::median(reference);
    const double updateOurs = VTLBench::median(updates), updateReference = VTLBench::median(referenceUpdate);
    // The machine is shared: the load shows how far to trust the run.
    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    if (loadAverage.open(QIODevice::ReadOnly))
        std::printf("load average: %s", loadAverage.readLine().constData());
    std::printf("boxes shown: %d of %d; last update's left: %s (expected %gpx)\n", shownBoxes, kBoxes, qPrintable(left),
                frameOfUpdate(kUpdates - 1).x());
    std::printf("render (%d rounds): ours %.2f ms (of which the page's HTML %.2f ms, %.2f ms of it without boxes), "
                "reference %.2f ms, ratio %.2f\n",
                kRenderRounds, renderOurs, VTLBench::median(emission), VTLBench::median(emptyEmission), renderReference,
                renderOurs / renderReference);
    std::printf("render CPU time (median): ours %.2f ms, reference %.2f ms, ratio %.2f\n", VTLBench::median(oursCpu),
                VTLBench::median(referenceCpu), VTLBench::median(oursCpu) / VTLBench::median(referenceCpu));
    // The best rounds: on a busy machine they show the work itself best.
    std::printf("render best: ours %.2f ms (page's HTML %.2f ms, %.2f ms without boxes), reference %.2f ms, ratio %.2f\n",
                *std::min_element(ours.begin(), ours.end()), *std::min_element(emission.begin(), emission.end()),
                *std::min_element(emptyEmission.begin(), emptyEmission.end()),
                *std::min_element(reference.begin(), reference.end()),
                *std::min_element(ours.begin(), ours.end()) / *std::min_element(reference.begin(), reference.end()));
    std::printf("frame update (%d): ours %.3f ms (of which the model's change and notification %.3f ms), reference %.3f ms "
                "(of which the evaluation %.3f ms), ratio %.2f (60 Hz frame: 16.7 ms)\n",
                kUpdates, updateOurs, VTLBench::median(modelParts), updateReference, VTLBench::median(referenceScript),
                updateOurs / updateReference);
    page->unrefContentElementsManager();
    (void)manager;
    project->close();
    VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
    return 0;
}
