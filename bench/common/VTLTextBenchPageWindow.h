// The project window the text editing benchmarks type and paste into: host view, overlay view and
// editing web view, driven by the page editor controller, showing one page with one of its text
// boxes edited in place.
#pragma once

#include "common/VTLBenchSupport.h"

#include "content/VTLPage.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "editor/VTLWebkitWYSIWYGEditingView.h"
#include "pageeditor/VTLEditingTextBoxSelectionHostLayer.h"
#include "pageeditor/VTLPageEditorController.h"
#include "text/VTLContentTextBox.h"
#include "web/VTLEditingWebView.h"

#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace VTLBench {

class TextBenchPageWindow
{
public:
    // Shows `page` and begins editing `box` on it; where the page does not load or has no host for
    // the box, says so on stderr (naming `bench`) and leaves `layer` null.
    TextBenchPageWindow(const std::shared_ptr<VTLPage>& page, const VTLContentTextBox::Ptr& box, const char* bench)
    {
        window.resize(1024, 1100);
        auto* host = new VTLWebkitWYSIWYGEditingView(QRect(0, 0, 1024, 1100), &window);
        controller = std::make_unique<VTLPageEditorController>();
        host->setWebkitViewController(controller.get());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "%s: the window was not exposed\n", bench);
        window.activateWindow();
        host->loadHTMLContentFromProvider(page.get());
        spinUntil([&] { return controller->webView() && controller->hasSelectableFrameForIdentifier(box->identifier()); });
        view = controller->webView();
        if (!view) {
            std::fprintf(stderr, "%s: the page did not load\n", bench);
            return;
        }
        layer = std::dynamic_pointer_cast<VTLEditingTextBoxSelectionHostLayer>(
            controller->highlightDomElementWithIdentifier(box->identifier(), controller->currentSelectionState()));
        if (!layer) {
            std::fprintf(stderr, "%s: no text box host\n", bench);
            return;
        }
        layer->beginTextEditing();
    }
    TextBenchPageWindow(const TextBenchPageWindow&) = delete;
    TextBenchPageWindow& operator=(const TextBenchPageWindow&) = delete;

    // The controller goes before the window.
    QWidget window;
    std::unique_ptr<VTLPageEditorController> controller;
    VTLEditingWebView* view = nullptr;
    std::shared_ptr<VTLEditingTextBoxSelectionHostLayer> layer;
};

} // namespace VTLBench
