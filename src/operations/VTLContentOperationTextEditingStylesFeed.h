// The styles feed while text is edited in place: the text styles panel shows the character styles
// of the edited box and marks those under the selection. Once at start the box's base attributes,
// then every 0.5 s the styles derived from the box's format list, and the selection (in the chain's
// text indexes) whenever it changes.
//
// Threads: the timer fires on the main thread, which takes a snapshot (the format list's runs as
// plain values, the text, the box's base attributes); the worker makes its own list of the runs
// (a long text has thousands: making them on the main thread held it up) and derives the styles
// from it on the global serial queue
// and handed to the styles target on the main thread, only while the feed still runs, only when no
// newer update superseded them and only when the target still follows the box's document. Nothing
// reaches the target after stop() but the one "no selection" it sends. Main thread, except the
// derivation, which reads nothing but its snapshot.
#pragma once

#include "platform/VTLRange.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextStyle.h"

#include <QVariantMap>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class VTLDispatchTimer;
class VTLModelDocumentContext;

// The styles manager as the feed sees it; the styles panel's side registers it. Main thread.
class VTLTextEditingStylesTarget
{
public:
    virtual ~VTLTextEditingStylesTarget() = default;
    // The document whose styles the panel shows.
    virtual std::shared_ptr<VTLModelDocumentContext> currentDocument() const = 0;
    virtual void setDynamicStylesBaseFormatAttributes(const QVariantMap& attributes) = 0;
    virtual void setParsedCharacterStyles(const VTLContentTextStyleArray& styles) = 0;
    // (VTLNotFound, 0) for no selection.
    virtual void updateForSelectedTextRange(const VTLRange& range) = 0;
};
void VTLTextEditingSetStylesTarget(VTLTextEditingStylesTarget* target);
VTLTextEditingStylesTarget* VTLTextEditingStylesTargetGet();

class VTLTextEditingStylesFeed : public std::enable_shared_from_this<VTLTextEditingStylesFeed>
{
    struct Passkey {};

public:
    // One run as plain values: nothing in it is shared with the live list but the attribute
    // dictionary, which runs replace whole and never change in place.
    struct RunValues
    {
        quint64 start = 0;
        quint64 end = 0;
        QVariantMap attributes;
    };
    // What the main thread hands to the derivation.
    struct Snapshot
    {
        std::weak_ptr<VTLModelDocumentContext> document;
        QVariantMap boxAttributes;  // the box's character attributes
        QVector<RunValues> runs;  // the format list's, in list order
        QString text;
    };
    // The runs of `list` in list order (none for null). Main thread.
    static QVector<RunValues> runValuesOfList(const VTLContentTextFormatListPtr& list);
    // Main thread; nullopt when there is nothing to feed (no box, no asset).
    using SnapshotProvider = std::function<std::optional<Snapshot>()>;
    // The selection in the chain's text indexes, (VTLNotFound, 0) for none. Main thread.
    using SelectionProvider = std::function<VTLRange()>;

    static std::shared_ptr<VTLTextEditingStylesFeed> create(SnapshotProvider snapshot, SelectionProvider selection);
    VTLTextEditingStylesFeed(Passkey, SnapshotProvider snapshot, SelectionProvider selection);
    ~VTLTextEditingStylesFeed();

    static constexpr double kInterval = 0.5;

    // Base attributes, one update now, no selection, then the timer. Nothing while running.
    void start();
    // The timer stops, pending results are dropped, the target gets no selection once.
    void stop();
    bool isRunning() const { return m_running; }
    // One update: snapshot now, styles later.
    void update();
    void reportSelection(const VTLRange& absoluteRange);

    // How many derivations reached the target (tests).
    int appliedCount() const { return m_applied; }

private:
    bool targetFollows(const std::shared_ptr<VTLModelDocumentContext>& document) const;

    SnapshotProvider m_snapshot;
    SelectionProvider m_selection;
    std::shared_ptr<VTLDispatchTimer> m_timer;
    bool m_running = false;
    quint64 m_generation = 0;
    int m_applied = 0;
};
