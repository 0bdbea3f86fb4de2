// The delegates of the editing web view (VTLEditingWebView).
//
// The engine has no editing or UI delegate of its own, so the view asks these interfaces in C++
// before an edit reaches the DOM: an edit that the top editing delegate refuses (or handles
// itself) never reaches the engine. All methods are optional: the defaults let every edit through,
// handle no command, and show no context menu. Everything runs on the main thread.
#pragma once

#include "foundation/VTLAssociatedDelegate.h"
#include "web/VTLDOMObject.h"

#include <QList>
#include <QVariantMap>
#include <Qt>

#include <functional>

class QAction;
class QDropEvent;
class VTLEditingWebView;
struct VTLDOMTextSnapshotNode;
struct VTLHTMLPasteParagraphs;
class VTLUndoManager;

// How inserted content arrives; the numbers are the ones the editing code keys its undo labels on.
enum VTLWebViewInsertAction : int {
    kVTLWebViewInsertActionTyped = 0,
    kVTLWebViewInsertActionPasted = 1,
    kVTLWebViewInsertActionDropped = 2,
};

// The editing delegate: installed by whoever edits text in the view for a while (pushed and
// popped on the view's stack). Ranges are copies; changing them changes nothing in the page.
class VTLWebEditingDelegate : public VTLDelegate
{
public:
    // Typed or committed text (action typed), before it replaces `range`.
    virtual bool webViewShouldInsertText(VTLEditingWebView* webView, const QString& text, const VTLDOMRange& range,
                                         VTLWebViewInsertAction action)
    {
        (void)webView, (void)text, (void)range, (void)action;
        return true;
    }
    // A pasted (document fragment of the clipboard) or dropped node, before it replaces `range`.
    virtual bool webViewShouldInsertNode(VTLEditingWebView* webView, const VTLDOMNode& node, const VTLDOMRange& range,
                                         VTLWebViewInsertAction action)
    {
        (void)webView, (void)node, (void)range, (void)action;
        return true;
    }
    // Pasted markup as the cleaning gave it (VTLHTMLPasteCleaning.h), before it replaces `range`:
    // true lets the view insert it. The default asks webViewShouldInsertNode with its fragment; a
    // delegate that inserts pastes itself may take the plain data instead (and refuse a paste too
    // large without building any nodes).
    virtual bool webViewShouldInsertCleanedParagraphs(VTLEditingWebView* webView, const VTLHTMLPasteParagraphs& paragraphs,
                                                      const VTLDOMRange& range, VTLWebViewInsertAction action);
    // Work of its own on a paste, run on the worker that cleans it once its paragraphs and their
    // snapshot are made (before they are handed back): it may set the snapshot root's fields and
    // leave its results in the paragraphs' `prepared`. Asked on the main thread when the paste
    // begins (`target`: a drop's point, null for the selection); no `whole`: nothing to do. It
    // must not touch the page or the model. `piece` (optional) is given each cleaned piece's
    // paragraphs on the thread that cleaned it, before `whole` (VTLHTMLPasteCleaning.h).
    struct PastePreparation
    {
        std::function<void(int piece, int pieces, const QList<VTLDOMTextSnapshotNode>& paragraphs)> piece;
        std::function<void(VTLDOMTextSnapshotNode& snapshot, VTLHTMLPasteParagraphs& paragraphs)> whole;
        explicit operator bool() const { return bool(whole); }
    };
    virtual PastePreparation webViewPastePreparation(VTLEditingWebView* webView, const VTLDOMRange& target)
    {
        (void)webView, (void)target;
        return {};
    }
    // Backspace, Delete and cut: `range` is what would be deleted.
    virtual bool webViewShouldDeleteDOMRange(VTLEditingWebView* webView, const VTLDOMRange& range)
    {
        (void)webView, (void)range;
        return true;
    }
    // Style actions (bold, italic, alignment ...): `style` maps CSS properties to values.
    virtual bool webViewShouldApplyStyle(VTLEditingWebView* webView, const QVariantMap& style, const VTLDOMRange& range)
    {
        (void)webView, (void)style, (void)range;
        return true;
    }
    // Editing commands by selector name ("insertNewline:", "deleteBackward:", "moveLeft:" ...);
    // true = handled, the engine does nothing more.
    virtual bool webViewDoCommandBySelector(VTLEditingWebView* webView, const QString& selector)
    {
        (void)webView, (void)selector;
        return false;
    }
    // A selection change that has happened in the engine; false puts `current` back (a null
    // `current` leaves no selection). `stillSelecting` while the mouse button is down.
    virtual bool webViewShouldChangeSelectedDOMRange(VTLEditingWebView* webView, const VTLDOMRange& current,
                                                     const VTLDOMRange& proposed, bool stillSelecting)
    {
        (void)webView, (void)current, (void)proposed, (void)stillSelecting;
        return true;
    }
    virtual void webViewDidChangeSelection(VTLEditingWebView* webView) { (void)webView; }
    // The editable content changed (after the fact).
    virtual void webViewDidChange(VTLEditingWebView* webView) { (void)webView; }
    // Edits the delegate spreads over turns of the event loop end now: the user's input (a key,
    // a click, a drop, an action) comes next and meets the page and the model as they end up.
    virtual void webViewFinishEditsUnderWay(VTLEditingWebView* webView) { (void)webView; }
    // Undo and Redo of the view go here; the engine's own undo stack is never used.
    virtual VTLUndoManager* undoManagerForWebView(VTLEditingWebView* webView)
    {
        (void)webView;
        return nullptr;
    }
};

// The UI delegate: answers the context menu of the page.
class VTLWebUIDelegate : public VTLDelegate
{
public:
    // The items to show for `element` (the element under the mouse); `defaultItems` are the
    // engine's standard items (valid during the call). An empty answer shows no menu.
    virtual QList<QAction*> webViewContextMenuItemsForElement(VTLEditingWebView* webView, const VTLDOMElement& element,
                                                              const QList<QAction*>& defaultItems)
    {
        (void)webView, (void)element, (void)defaultItems;
        return {};
    }
};

// The view's associated delegate (setVTLDelegate): every drag over the view goes to it first.
// `info` is the Qt drag event (nullptr for exits and ends without a drop). A delegate that
// answers no drag action (Qt::IgnoreAction) for a drag leaves it to the engine, which takes drops
// into editable text only.
class VTLEditingWebViewDelegate : public VTLDelegate
{
public:
    virtual Qt::DropAction editingWebViewDraggingDidEnter(VTLEditingWebView* webView, QDropEvent* info)
    {
        (void)webView, (void)info;
        return Qt::IgnoreAction;
    }
    virtual Qt::DropAction editingWebViewDraggingDidUpdate(VTLEditingWebView* webView, QDropEvent* info)
    {
        (void)webView, (void)info;
        return Qt::IgnoreAction;
    }
    virtual void editingWebViewDraggingDidExit(VTLEditingWebView* webView, QDropEvent* info) { (void)webView, (void)info; }
    virtual void editingWebViewDraggingDidEnd(VTLEditingWebView* webView, QDropEvent* info) { (void)webView, (void)info; }
    virtual void editingWebViewUpdateDraggingItemsForDrag(VTLEditingWebView* webView, QDropEvent* info)
    {
        (void)webView, (void)info;
    }
    virtual bool editingWebViewPrepareForDragOperation(VTLEditingWebView* webView, QDropEvent* info)
    {
        (void)webView, (void)info;
        return false;
    }
    virtual bool editingWebViewPerformDragOperation(VTLEditingWebView* webView, QDropEvent* info)
    {
        (void)webView, (void)info;
        return false;
    }
};
