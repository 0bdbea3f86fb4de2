// The shared resources of the text boxes: the offscreen web view in which chains of text boxes
// are laid out, and the guard held while one box is measured in it.
#include "text/VTLContentTextBox.h"

#include "graphics/VTLFontEngineFaces.h"
#include "platform/VTLDispatchQueue.h"
#include "text/VTLContentTextBoxDebugger.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLWebkitContent.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>

namespace {

// Deployment target 2 (editor) with configuration 2 (text flow).
constexpr int kFlowDeploymentTarget = 2;
constexpr int kFlowDeploymentConfiguration = 2;
// Far above the skeleton's size.
constexpr qint64 kMaxSkeletonSize = 1 << 20;

std::atomic<VTLEditingWebView*> g_flowWebView{nullptr};
std::once_flag g_setUpOnce;

void makeSharedResources()
{
    // Lives until the process ends, like the application's other shared objects.
    auto* view = new VTLEditingWebView(QRect(0, 0, 800, 600));
    view->associateWithProject(nullptr);
    // Layout must go on while the view is never shown.
    view->configureForOffscreenJavascriptUsage();
    // Only measured, never painted (unless the text flow debugger shows it).
    view->setUpdatesEnabled(false);
    VTLContentTextBoxDebugger::sharedDebugger().setWebView(view);
    const QString skeleton =
        VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(kFlowDeploymentTarget, kFlowDeploymentConfiguration);
    // Text in a face drawn from its file is measured in that face only once the file has loaded:
    // the page holds text in each such face, so that they load with it (measuring waits for that).
    QFile file(skeleton);
    QByteArray html = !skeleton.isEmpty() && file.size() < kMaxSkeletonSize && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const QByteArray preload = VTLFontEngineFacePreloadHTML().toUtf8();
    const qsizetype bodyEnd = html.lastIndexOf("</body>");
    if (!preload.isEmpty() && bodyEnd >= 0) {
        html.insert(bodyEnd, preload);
        view->loadVTLWebkitContent(VTLWebkitContent::create(html, QStringLiteral("text/html"), QStringLiteral("utf-8"),
                                                            QUrl::fromLocalFile(QFileInfo(skeleton).absolutePath() + QLatin1Char('/'))));
    } else if (!skeleton.isEmpty()) {
        view->loadHTMLFromPath(skeleton);
    }
    g_flowWebView.store(view);
}

} // namespace

bool VTLContentTextBoxSetUpSharedResources()
{
    // A widget may only be made on the main thread; a reading thread never waits for it.
    if (!VTLDispatchQueue::isMainThread())
        return false;
    std::call_once(g_setUpOnce, makeSharedResources);
    return true;
}

VTLEditingWebView* VTLContentTextBoxSharedFlowWebView()
{
    VTLContentTextBoxSetUpSharedResources();
    return g_flowWebView.load();
}
