/*
 * Turns the nested lists that runtime operations answer into plain C++ trees, so that reading an
 * element's subtree takes one call into the page. VTLDOMTextSnapshotOfElement runs the operation
 * and passes its list to VTLDOMTextSnapshotFromList, where a SnapshotReader consumes the entries
 * front to back. VTLDOMReadEditedContainer runs a larger operation that answers either such a list
 * or only the changed texts, which editedContainerPatched writes into a copy of the snapshot the
 * caller holds. Failure shows only as isNull left true, so callers test that before reading other
 * fields.
 */
#include "web/VTLDOMTextSnapshot.h"

#include "web/VTLWebScriptRuntime.h"

// Sums recursively: an element holding the text "ab" and a child element with "cde" gives 2 + 3 =
// 5. A node of kind Other adds 0, as the reader gives it no children.
quint64 VTLDOMTextSnapshotNode::enclosedTextLength() const
{
    if (kind == Text)
        return quint64(text.size());
    quint64 length = 0;
    for (const VTLDOMTextSnapshotNode& child : children)
        length += child.enclosedTextLength();
    return length;
}

namespace {
void appendTextContent(const VTLDOMTextSnapshotNode& node, QString& content)
{
    if (node.kind == VTLDOMTextSnapshotNode::Text) {
        content += node.text;
        return;
    }
    for (const VTLDOMTextSnapshotNode& child : node.children)
        appendTextContent(child, content);
}
} // namespace

QString VTLDOMTextSnapshotNode::textContent() const
{
    if (kind == Text)
        return text;
    // One string filled in place (a string per node made a long paste's text slow to read).
    QString content;
    // Costs a second walk over the tree, but the appends below then need not grow the string again
    // and again.
    content.reserve(int(enclosedTextLength()));
    appendTextContent(*this, content);
    return content;
}

namespace {

// Reads the page's flat pre-order list back into a tree, checking every entry.
class SnapshotReader
{
public:
    SnapshotReader(const QVariantList& entries, int maxDepth) : m_entries(entries), m_maxDepth(maxDepth) {}

    bool read(VTLDOMTextSnapshotNode& root)
    {
        // A false answer can leave the root partly filled, so the caller must drop it.
        if (!readNode(root, 0) || root.kind != VTLDOMTextSnapshotNode::Element)
            return false;
        // Entries left over mean the child counts were wrong: if the root claims one child and two
        // text entries follow, the position stops at 2 of 3 and the list is refused.
        return m_position == m_entries.size();
    }

private:
    // Values that are not strings are dropped, and a value that is no map gives an empty hash, so
    // neither makes the list fail.
    static QHash<QString, QString> stringHash(const QVariant& value)
    {
        QHash<QString, QString> hash;
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            if (it.value().userType() == QMetaType::QString)
                hash.insert(it.key(), it.value().toString());
        return hash;
    }

    // Takes the next entry and moves past it. Success guarantees at least one item, which the
    // callers need for reading the kind with at(0).
    bool entry(QVariantList& out)
    {
        if (m_position >= m_entries.size() || m_entries.at(m_position).userType() != QMetaType::QVariantList)
            return false;
        out = m_entries.at(m_position++).toList();
        return !out.isEmpty();
    }

    // Child count of an element entry, checked against what is left of the list.
    bool childCount(const QVariantList& e, qint64& count) const
    {
        bool ok = false;
        count = e.value(3).toLongLong(&ok);
        // The element's own entry is already consumed here, and each child needs at least one of
        // those remaining. With 5 entries and 2 consumed, a count above 3 is refused, which also
        // bounds the reserve made from it.
        return ok && count >= 0 && count <= m_entries.size() - m_position;
    }

    // An element entry holds kind, tag, HTML flag, child count, attributes, style and font, with
    // its children's entries following directly. Missing trailing items leave their fields empty,
    // but a missing child count refuses the whole list.
    bool readNode(VTLDOMTextSnapshotNode& node, int depth)
    {
        QVariantList e;
        if (!entry(e))
            return false;
        const int kind = e.at(0).toInt();
        if (kind == 3) {
            node.kind = VTLDOMTextSnapshotNode::Text;
            node.text = e.value(1).toString();
            return true;
        }
        // Takes exactly one entry; a child count is not looked for, so anything following is read
        // as a sibling.
        if (kind != 1) {
            node.kind = VTLDOMTextSnapshotNode::Other;
            return true;
        }
        node.kind = VTLDOMTextSnapshotNode::Element;
        node.tagName = e.value(1).toString().toLower();
        node.isHTML = e.value(2).toInt() == 1;
        node.attributes = stringHash(e.value(4));
        node.style = stringHash(e.value(5));
        const QVariantList font = e.value(6).toList();
        if (font.size() == 3) {
            node.computedFontFamily = font.at(0).toString();
            node.computedFontWeight = font.at(1).toString();
            node.computedFontStyle = font.at(2).toString();
        }
        qint64 count = 0;
        if (!childCount(e, count))
            return false;
        // The root has depth 0. With a maximum of 1, a child element of the root still keeps its
        // tag and attributes, but everything below it becomes one text.
        if (depth >= m_maxDepth)
            return flattenChildren(node, count);
        node.children.reserve(int(count));
        for (qint64 i = 0; i < count; ++i) {
            // Appended first and filled in place, which avoids copying a finished subtree. The
            // recursion grows only the child's own list, so the reference to it stays valid.
            node.children.append(VTLDOMTextSnapshotNode());
            if (!readNode(node.children.last(), depth + 1))
                return false;
        }
        return true;
    }

    // Too deep to walk: the element keeps its text as one text child.
    bool flattenChildren(VTLDOMTextSnapshotNode& node, qint64 pending)
    {
        VTLDOMTextSnapshotNode text;
        text.kind = VTLDOMTextSnapshotNode::Text;
        // Counts the entries still owed instead of recursing, so nesting costs no stack. One
        // pending element with two text children goes 1, 0, 2, 1, 0.
        while (pending > 0) {
            QVariantList e;
            if (!entry(e))
                return false;
            --pending;
            const int kind = e.at(0).toInt();
            if (kind == 3) {
                text.text += e.value(1).toString();
            } else if (kind == 1) {
                qint64 count = 0;
                if (!childCount(e, count))
                    return false;
                pending += count;
            }
        }
        if (!text.text.isEmpty())
            node.children.append(text);
        return true;
    }

    // Held by reference: the list must outlive the reader.
    const QVariantList& m_entries;
    int m_maxDepth;
    // Index of the next unread entry, shared by all levels of the recursion.
    int m_position = 0;
};

} // namespace

VTLDOMTextSnapshot VTLDOMTextSnapshotOfElement(const VTLDOMElement& element, const QStringList& attributes,
                                               const QStringList& styleProperties, bool computedFonts, int maxDepth)
{
    VTLDOMTextSnapshot snapshot;
    VTLWebScriptRuntime* runtime = element.runtime();
    if (element.isNull() || !runtime)
        return snapshot;
    // One runtime operation, on the engine's getters the runtime took before any page script ran.
    VTLWebScriptBatch batch;
    batch.op(QStringLiteral("textSnapshot"), {QVariant::fromValue<VTLDOMObject>(element), attributes, styleProperties, computedFonts});
    const QVariantList results = runtime->run(batch);
    if (results.size() != 1 || results.at(0).userType() != QMetaType::QVariantList)
        return snapshot;
    return VTLDOMTextSnapshotFromList(results.at(0).toList(), maxDepth);
}

VTLDOMTextSnapshot VTLDOMTextSnapshotFromList(const QVariantList& entries, int maxDepth)
{
    VTLDOMTextSnapshot snapshot;
    SnapshotReader reader(entries, maxDepth);
    if (!reader.read(snapshot.root))
        return {};
    snapshot.isNull = false;
    return snapshot;
}

namespace {

// [characters, child-index path] of the runtime's text positions.
VTLDOMTextPosition editedContainerPosition(const QVariant& value)
{
    const QVariantList pair = value.toList();
    // A malformed pair becomes index 0 with an empty path, not an error; [3, [0, 1]] becomes index
    // 3 with path 0.1.
    if (pair.size() != 2)
        return {};
    QList<quint64> path;
    for (const QVariant& index : pair.at(1).toList())
        path << index.toULongLong();
    return VTLDOMTextPosition(pair.at(0).toULongLong(), path);
}

// `held` with the page's changed texts (['d', root entry, [[child index path, text], ...]]): the
// root's entry (its computed font may follow the style sheets) and each text node at its path.
// False, leaving `out` unspecified, for anything that does not fit the held tree.
bool editedContainerPatched(const VTLDOMTextSnapshot& held, const QVariantList& delta, VTLDOMTextSnapshot& out)
{
    if (held.isNull || delta.size() != 3 || delta.at(1).userType() != QMetaType::QVariantList)
        return false;
    // The root's entry read alone: as an element without children.
    QVariantList entry = delta.at(1).toList();
    if (entry.size() < 4)
        return false;
    // The root's children are not in this one-entry list, so its real child count would make the
    // reader refuse it.
    entry[3] = 0;
    QVariantList entries;
    entries.append(QVariant(entry));
    const VTLDOMTextSnapshot root = VTLDOMTextSnapshotFromList(entries);
    // Only the computed font may differ. A changed tag, attribute or style of the root means the
    // held tree no longer fits.
    if (root.isNull || root.root.tagName != held.root.tagName || root.root.attributes != held.root.attributes
        || root.root.style != held.root.style)
        return false;
    out = held;
    out.root.computedFontFamily = root.root.computedFontFamily;
    out.root.computedFontWeight = root.root.computedFontWeight;
    out.root.computedFontStyle = root.root.computedFontStyle;
    for (const QVariant& edit : delta.at(2).toList()) {
        const QVariantList pair = edit.toList();
        if (pair.size() != 2 || pair.at(1).userType() != QMetaType::QString)
            return false;
        // Each path starts at the root: [1, 0] is the first child of the root's second child. An
        // empty path stays on the root, which is no text node, and is refused.
        VTLDOMTextSnapshotNode* node = &out.root;
        for (const QVariant& step : pair.at(0).toList()) {
            bool ok = false;
            const qint64 index = step.toLongLong(&ok);
            if (!ok || node->kind != VTLDOMTextSnapshotNode::Element || index < 0 || index >= node->children.size())
                return false;
            // Non-const access detaches the shared list, so the write below changes the copy and
            // not the held snapshot.
            node = &node->children[int(index)];
        }
        if (node->kind != VTLDOMTextSnapshotNode::Text)
            return false;
        node->text = pair.at(1).toString();
    }
    return true;
}

} // namespace

VTLDOMEditedContainerRead VTLDOMReadEditedContainer(const VTLDOMElement& container, const VTLDOMRange& selection,
                                                    const VTLDOMEditedContainerReadOptions& options, int maxDepth)
{
    VTLDOMEditedContainerRead read;
    VTLWebScriptRuntime* runtime = container.runtime();
    if (container.isNull() || !runtime)
        return read;
    const QVariantMap settings{{QStringLiteral("typing"), options.measureOverflow},
                               {QStringLiteral("keepScroll"), options.keepScrollWhenOverflowing},
                               {QStringLiteral("mark"), options.hyphenMarkAttribute},
                               {QStringLiteral("hyphen"), options.hyphenAttribute},
                               {QStringLiteral("attrs"), options.attributes},
                               {QStringLiteral("props"), options.styleProperties},
                               {QStringLiteral("computed"), options.computedFontOfRootOnly ? QVariant(QStringLiteral("root")) : QVariant(true)},
                               {QStringLiteral("facts"), options.selectionFacts.isEmpty() ? QVariant() : QVariant(options.selectionFacts)},
                               {QStringLiteral("whole"), options.measureShownWhole},
                               {QStringLiteral("factsIfTouched"), options.selectionFactsOnlyIfTouched},
                               {QStringLiteral("held"), options.heldSnapshot ? options.heldSnapshotVersion : qint64(-1)},
                               {QStringLiteral("depth"), maxDepth}};
    VTLWebScriptBatch batch;
    batch.op(QStringLiteral("editReadback"), {QVariant::fromValue<VTLDOMObject>(container),
                                              selection.isNull() ? QVariant() : QVariant::fromValue<VTLDOMObject>(selection), settings});
    const QVariantList results = runtime->run(batch);
    const QVariantList answer = results.size() == 1 ? results.at(0).toList() : QVariantList();
    // The eight answers are text range, overflow, scrolled back, snapshot, selection facts, shown
    // whole, version and untouched.
    if (answer.size() != 8 || answer.at(3).userType() != QMetaType::QVariantList)
        return read;
    const QVariantList snapshot = answer.at(3).toList();
    // A whole snapshot begins with an entry, which is a list; a set of changes begins with the
    // string "d".
    if (snapshot.value(0).userType() == QMetaType::QString) {
        // A patch that fails midway can leave read.snapshot filled and not null, so only
        // read.isNull tells whether the result counts.
        if (snapshot.at(0).toString() != QLatin1String("d") || !options.heldSnapshot
            || !editedContainerPatched(*options.heldSnapshot, snapshot, read.snapshot))
            return read;
    } else {
        read.snapshot = VTLDOMTextSnapshotFromList(snapshot, maxDepth);
    }
    if (read.snapshot.isNull)
        return read;
    bool versioned = false;
    read.snapshotVersion = answer.at(6).toLongLong(&versioned);
    if (!versioned)
        read.snapshotVersion = -1;
    const QVariantList range = answer.at(0).toList();
    read.hasTextRange = range.size() == 2;
    if (read.hasTextRange)
        read.textRange = VTLDOMTextRange(editedContainerPosition(range.at(0)), editedContainerPosition(range.at(1)));
    read.overflows = answer.at(1).toBool();
    read.scrolledBack = answer.at(2).toBool();
    if (!options.selectionFacts.isEmpty())
        read.selectionFacts = answer.at(4);
    read.shownWhole = options.measureShownWhole && answer.at(5).toBool();
    read.untouched = answer.at(7).toBool();
    // Set last, so that each earlier return reports failure.
    read.isNull = false;
    return read;
}
