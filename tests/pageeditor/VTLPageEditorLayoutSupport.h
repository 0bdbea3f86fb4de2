// The page editor in the layouts the window gives it, for tests that run as a table over them:
// flush in the window (the other tests' layout), and in the layout pane's scroll area (rulers,
// the centring clip view, an inspector's place beside it) with the page smaller than the column,
// scrolled, or after a window resize.
#pragma once

#include "VTLPageEditorTestSupport.h"

#include "content/VTLPage.h"
#include "editor/VTLRulerAnimatingScrollView.h"
#include "editor/VTLRulerView.h"
#include "ui/VTLClipViews.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <string>

namespace VTLPageEditorTest {

enum class PaneLayout { Flush, Centred, Scrolled, Resized };

inline std::string paneLayoutName(const ::testing::TestParamInfo<PaneLayout>& info)
{
    switch (info.param) {
    case PaneLayout::Flush: return "Flush";
    case PaneLayout::Centred: return "Centred";
    case PaneLayout::Scrolled: return "Scrolled";
    case PaneLayout::Resized: return "Resized";
    }
    return "Unknown";
}

// The views around the host: rulers always; the scroll area, its clip view and an inspector's
// place only in the pane layouts.
struct Pane
{
    VTLRulerAnimatingScrollView* scroll = nullptr;
    VTLShadowedClipView* clip = nullptr;
    VTLRulerView* horizontal = nullptr;
    VTLRulerView* vertical = nullptr;
    QWidget* inspector = nullptr;
};

// Builds the layout around a new editor's host view (before the page is shown).
inline Pane arrangePane(Editor& editor, PaneLayout layout)
{
    Pane pane;
    if (layout == PaneLayout::Flush) {
        pane.horizontal = new VTLRulerView(VTLRulerView::Horizontal, &editor.window);
        pane.horizontal->setGeometry(0, 0, 1024, 28);
        pane.vertical = new VTLRulerView(VTLRulerView::Vertical, &editor.window);
        pane.vertical->setGeometry(0, 0, 28, 768);
        for (VTLRulerView* ruler : {pane.horizontal, pane.vertical}) {
            ruler->setClientView(editor.host);
            ruler->show();
            ruler->raise();
        }
        return pane;
    }
    // As the content pane builds it (VTLContentViewController).
    auto* row = new QHBoxLayout(&editor.window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    pane.scroll = new VTLRulerAnimatingScrollView();
    pane.clip = new VTLShadowedClipView();
    pane.scroll->setContentView(pane.clip);
    pane.scroll->setDocumentView(editor.host);
    pane.horizontal = new VTLRulerView(VTLRulerView::Horizontal);
    pane.vertical = new VTLRulerView(VTLRulerView::Vertical);
    for (VTLRulerView* ruler : {pane.horizontal, pane.vertical})
        ruler->setClientView(editor.host);
    pane.scroll->setHorizontalRulerView(pane.horizontal);
    pane.scroll->setVerticalRulerView(pane.vertical);
    editor.host->setRulerViewDelegate(editor.controller.get());
    pane.scroll->setAnimatesRulers(false);
    pane.scroll->setRulersVisible(true);
    pane.inspector = new QWidget();
    pane.inspector->setFixedWidth(260);
    row->addWidget(pane.scroll, 1);
    row->addWidget(pane.inspector);
    editor.window.resize(layout == PaneLayout::Scrolled ? QSize(1000, 650) : QSize(1500, 1000));
    return pane;
}

// Shows the page and brings the layout into its state: sized as the pane sizes a loaded page,
// scrolled, or the window resized.
inline bool showInPane(Editor& editor, Pane& pane, PaneLayout layout)
{
    if (!editor.show())
        return false;
    if (pane.scroll) {
        const QSize size(editor.page->value(kVTLPageWidthKey).toInt(), editor.page->value(kVTLPageHeightKey).toInt());
        editor.controller->webView()->setGeometry(QRect(QPoint(0, 0), size));
        editor.host->resize(size);
        pane.clip->scrollToPoint(QPointF(0, 0));
        if (layout == PaneLayout::Scrolled) {
            pane.scroll->horizontalScrollBar()->setValue(100);
            pane.scroll->verticalScrollBar()->setValue(100);
        }
    }
    if (layout == PaneLayout::Resized)
        editor.window.resize(1400, 900);
    endEventLoopIteration();
    return true;
}

// A page point in the window (where a user's mouse reaches it) and in the overlay view.
inline QPoint atPage(Editor& editor, const QPointF& page) { return editor.host->mapTo(&editor.window, page.toPoint()); }
inline QPointF inOverlay(Editor& editor, const QPointF& page)
{
    // The overlay is the host's sibling: through the screen.
    return QPointF(editor.overlay()->mapFromGlobal(editor.host->mapToGlobal(QPoint(0, 0)))) + page;
}

} // namespace VTLPageEditorTest
