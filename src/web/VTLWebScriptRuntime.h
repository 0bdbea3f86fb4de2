// The engine runtime: a small script injected into every document of a frame that keeps a
// registry of node handles and answers DOM, range, CSSOM and geometry questions synchronously.
//
// The engine's C++ element API does not reach text nodes, ranges, style-sheet rules or line
// boxes; those operations cross into the page as one call of the runtime each (element work runs
// on QWebElement, see VTLDOMObject). Values cross as
// JSON: strings, numbers, booleans, null, lists and maps; DOM nodes, ranges, style sheets, rules
// and style declarations cross as handles (VTLDOMObject). Several steps of one C++ function go
// into one evaluation with a VTLWebScriptBatch, later steps using earlier results (ref(i)).
//
// Handles belong to one document: when the frame's window is cleared (a new document), the
// generation changes and older handles resolve to null. A handle is released in the page when
// its last C++ copy goes away (sent along with the next call).
//
// Main thread only, like every web view.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

#include "web/VTLWebResourceScript.h"

class QWebElement;
class QWebFrame;
class VTLDOMObject;

// A reference to the result of an earlier step of the same batch.
struct VTLWebScriptRef
{
    int index = -1;
};
Q_DECLARE_METATYPE(VTLWebScriptRef)

// One step: `target.name(args)` (call), `target.name` (get), `target.name = args[0]` (set), or
// `R.name(args)` (op: an operation of the runtime script itself; no target).
struct VTLWebScriptStep
{
    enum Kind { Call, Get, Set, Op };
    Kind kind = Call;
    QVariant target;
    QString name;
    QVariantList args;
};

class VTLWebScriptBatch
{
public:
    // Each adder answers a reference to its result for use in later steps.
    QVariant call(const QVariant& target, const QString& method, const QVariantList& args = {});
    QVariant get(const QVariant& target, const QString& property);
    QVariant set(const QVariant& target, const QString& property, const QVariant& value);
    QVariant op(const QString& operation, const QVariantList& args = {});

    const QList<VTLWebScriptStep>& steps() const { return m_steps; }
    bool isEmpty() const { return m_steps.isEmpty(); }

private:
    QVariant add(VTLWebScriptStep step);
    QList<VTLWebScriptStep> m_steps;
};

struct VTLWebHandleRecord;

class VTLWebScriptRuntime : public QObject
{
    Q_OBJECT
public:
    // The runtime of `frame`, created (and injected into every later document) on first use.
    static VTLWebScriptRuntime* forFrame(QWebFrame* frame);

    QWebFrame* frame() const { return m_frame; }
    quint64 generation() const { return m_generation; }

    // `target.method(args)`; the result converted back (nodes become VTLDOMObject values).
    QVariant call(const QVariant& target, const QString& method, const QVariantList& args = {});
    QVariant get(const QVariant& target, const QString& property);
    bool set(const QVariant& target, const QString& property, const QVariant& value);
    // An operation of the runtime script (see resources/web/vtl-runtime.js).
    QVariant op(const QString& operation, const QVariantList& args = {});
    // The same for an operation that only reads the page (it may lay it out): not counted as a
    // change (VTLWebPageChangeCount) unless elements waiting to be made go with it, so what is kept
    // while the count stays the same (the selection's facts) still stands after it.
    QVariant readingOp(const QString& operation, const QVariantList& args = {});
    // Places the element with the id in the current document to cover `rect` (less its computed
    // padding and borders, made integral) through the engine's element API, without a call into
    // the page unless elements wait to be made; false when no element has the id. The frame
    // update of moving and resizing: while `live` (the updates of a drag) the padding and borders
    // read at the first update, and the sides written last, are kept for the element as long as
    // this layer changed nothing else in any page (VTLWebPageChangeCount), so that an update
    // costs no style resolution and writes only the sides that moved; the update that is not live
    // (the drag's end) reads everything afresh.
    bool setFrameById(const QString& identifier, const QRectF& rect, bool live = false);
    // The element with the id in the current document through the engine's element API (elements
    // waiting to be made are made first); null when none has it. No handle is made for it. The
    // element found last for the id is answered again while it still has the id in this document.
    QWebElement elementById(const QString& identifier);
    // A slot for what the DOM functions keep per frame between element updates; empty at first.
    std::shared_ptr<void>& domMarkupUpdates() { return m_domMarkupUpdates; }
    // Runs every step in one evaluation and answers every step's result in order; an empty list
    // when the evaluation failed (the failure is logged).
    QVariantList run(const VTLWebScriptBatch& batch);
    // The same, also answering the elements the batch's steps handed to the engine's C++ element
    // API, in order (the serialising steps hand over the element whose markup they take).
    QVariantList run(const VTLWebScriptBatch& batch, QList<QWebElement>& nativeElements);

    // The element of a handle in the engine's C++ element API (null for other nodes), and the
    // handles of such elements (null entries for elements of other frames). The elements
    // converted last (a few dozen) are kept with their handles for the generation, so that the
    // elements an edit works on convert without a call each time.
    QWebElement webElement(const VTLDOMObject& object);
    QList<VTLDOMObject> objectsForWebElements(const QList<QWebElement>& elements);

    // A handle of a new element of `document` (a handle of this runtime) with [[name, value], ...]
    // set in order, made in the page at the start of the next call (elements of a page cost no
    // call each). Null when the document is. The element resolves to null in the page when the
    // document has gone by then.
    VTLDOMObject makeElementLater(const VTLDOMObject& document, const QString& tagName, const QVariantList& attributes);
    // Sets (`value` not null) or removes the attribute `name` of such an element while it has not
    // been made yet: the change goes into its request, as if made on the element after it (no
    // call). False when `object` is no element waiting to be made.
    bool changePendingElementAttribute(const VTLDOMObject& object, const QString& name, const QString& value);
    // The attribute `name` of such an element as its request sets it (null when it sets none).
    // False when `object` is no element waiting to be made.
    bool pendingElementAttribute(const VTLDOMObject& object, const QString& name, QString* value) const;
    // Appends `child` to `parent`, both such elements, in the page once they are made, after the
    // appends asked for before (no call). False unless both are waiting to be made.
    bool appendPendingElement(const VTLDOMObject& parent, const VTLDOMObject& child);

    // Releases in the page the handles C++ has dropped since the last call, and those of the
    // elements kept for conversions (one call; none when there are none), so what only they held
    // can go now, not with the next call.
    void releaseDroppedHandles();

    // The document of the frame as a handle: asked of the page once per document.
    VTLDOMObject document();
    // Handle of a window-level object the runtime names ("document", "window").
    VTLDOMObject global(const QString& name);

    // Appends the request form (JSON text) of a value: handles as {"$h": id} (null when stale or
    // of another frame), batch references as {"$r": index}.
    void appendRequestValue(QString& out, const QVariant& value) const;
    // True once the runtime of the frame's current document has answered a call (later calls
    // reach it without evaluating a script).
    bool answersInCurrentDocument() const;
    // Number of live handles known on the C++ side (for tests and diagnostics).
    int liveHandleCount() const;
    // Number of windows whose runtimes hear the calls (the current one; the windows the frame has
    // left, with what their runtimes hold, go once the main loop has turned). For tests.
    int connectedWindowCount() const;

    // A script set up in each new window of the frame with the runtime, in the same evaluation
    // and before it (a view's script bridge): `prepare` adds its channel to the window and answers
    // its call, `done` gets the call's answer. One per frame, dropped with `owner`.
    void setCompanionScript(QObject* owner, std::function<VTLWebResourceFunctionCall()> prepare,
                            std::function<void(const QVariant&)> done);

    // The runtime's own script source (resources/web/vtl-runtime.js), read once.
    static QString scriptSource();

private:
    explicit VTLWebScriptRuntime(QWebFrame* frame);
    void inject();
    QVariant evaluate(const QList<VTLWebScriptStep>& steps, bool* ok, bool readsOnly = false);
    QVariant decode(const QVariant& json);
    void releaseLater(qint64 id, quint64 generation);

    friend struct VTLWebHandleRecord;
    QWebFrame* m_frame = nullptr;
    quint64 m_generation = 1;
    QHash<qint64, std::weak_ptr<VTLWebHandleRecord>> m_handles;
    QList<qint64> m_pendingReleases;
    // Elements to make before the next call, and their places in the list by handle id.
    struct PendingElement
    {
        qint64 id = 0;
        qint64 document = 0;
        QString tagName;
        QList<QPair<QString, QVariant>> attributes;  // set in order
    };
    QList<PendingElement> m_pendingElements;
    QHash<qint64, int> m_pendingElementIndex;
    // [parent id, child id] of appends among them, in order, done right after they are made.
    QList<QPair<qint64, qint64>> m_pendingAppends;
    const PendingElement* pendingElement(const VTLDOMObject& object, const QString& attributeName) const;
    // Ids C++ gives out (upper half of the generation's range; the page counts up from the bottom).
    qint64 m_nextOwnId = 0;
    QPointer<class VTLWebScriptRuntimeChannel> m_channel;
    // The signals the live window's runtime took.
    QPointer<class VTLWebScriptRuntimeSignals> m_signals;
    // What live frame updates keep per identifier (setFrameById).
    struct LiveFramePlacement;
    QHash<QString, std::shared_ptr<LiveFramePlacement>> m_livePlacements;
    std::shared_ptr<void> m_domMarkupUpdates;
    // Elements found by identifier (elementById), each used again while it is still in the
    // document under that identifier.
    struct ElementsById;
    std::shared_ptr<ElementsById> m_elementsById;
    QPointer<QObject> m_companionOwner;
    std::function<VTLWebResourceFunctionCall()> m_companionPrepare;
    std::function<void(const QVariant&)> m_companionDone;
    // The document's handle for the generation (document()), and the elements converted last,
    // most recent first; last, so that they go first.
    std::shared_ptr<VTLWebHandleRecord> m_document;
    QList<std::shared_ptr<VTLWebHandleRecord>> m_knownElements;
    void keepKnownElement(const std::shared_ptr<VTLWebHandleRecord>& record);
};
