// VTLContentTextFormatList: all formatting runs (VTLContentTextFormat) of one text, as the
// children of a tree model object. The runs stand in list order (start ascending, for equal starts
// the longer run first; VTLContentTextFormatArray.h); they may overlap, and a character's
// formatting is the combination of the runs covering it. The text always begins with a line feed
// and every paragraph is a run carrying "paragraph-wrapped" from its opening line feed on.
//
// Stored form: the tree's "children" (the runs' stored dictionaries), model version "1.0.1";
// lists stored before it get absolute line heights on reading (migrateStorageDictionary). Only
// runs are ever children: anything else offered as a child (a damaged file) is left out.
//
// Locking: each list has its own recursive lock, held for the whole of addFormatSorted,
// firstFormatsStartingAfterIndex, the range queries and the boundary sweep (whose callback may call
// back into the list). Equality, hash, the descriptions and copy do not hold it while they work:
// they take a snapshot of the runs (under the lock for that moment only, so two lists compared
// from two threads never wait for each other); a reader that needs a consistent view over several
// calls takes lockList() first. The list is never registered with the model manager.
#pragma once

#include "platform/VTLRange.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatRunStore.h"
#include "text/VTLTextFontAsset.h"

#include <QList>
#include <atomic>
#include <functional>
#include <mutex>

class VTLContentTextFormatList;
class VTLFont;
class VTLDOMElement;
class VTLDOMDocument;
using VTLContentTextFormatListPtr = std::shared_ptr<VTLContentTextFormatList>;

// Option keys of the HTML playout.
extern const QString kVTLContentTextFormatListPlayoutInlineStyleOnlyWithinBlockStyleAttribute;  // "inlineStyleOnlyWithinBlockStyle"
extern const QString kVTLContentTextFormatListPlayoutParagraphBaseStyleAttribute;  // "paragraphBaseStyleAttribute"
extern const QString kVTLContentTextFormatListPlayoutHTMLSpitterKey;               // "htmlSpitter"
extern const QString kVTLContentTextFormatListPlayoutSkippedAttributesKey;         // "skippedContentTextAttributes"

class VTLContentTextFormatList : public VTLTreeModelObject
{
public:
    using FormatArray = QList<VTLContentTextFormatPtr>;
    // The boundary sweep's callback: position, the runs starting there (nullptr: none) and the runs
    // ending there. Both arrays are reused between calls; copy them to keep them.
    using SweepCallback = std::function<void(quint64 position, const FormatArray* starting, const FormatArray& ending)>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentTextFormatList(const VTLKeyValueClass& cls = staticClass());

    // A new list holding `formats` in the order given.
    static VTLContentTextFormatListPtr create(const FormatArray& formats = {});
    // The list of a new text: one paragraph run over the whole text. A text that does not begin
    // with a line feed gets one in front (the text is changed); a null text becomes "\n". Null for
    // a null pointer.
    static VTLContentTextFormatListPtr defaultListForString(QString* text);
    // copyWithZone: copies of the runs (new identifiers), same order.
    VTLContentTextFormatListPtr copy() const;
    // The stored form as it is now, written later on any thread: the runs' values are taken now as
    // plain values (what the writer makes shares nothing changeable with this list). Null when the
    // list or a run holds what only its own writing knows (values kept from a file, a subclass),
    // or has no runs: the caller then writes the stored form at once. Main thread.
    std::function<QJsonObject()> storedFormWriter() const;

    QString currentExpectedModelVersion() const override { return QStringLiteral("1.0.1"); }
    std::optional<QJsonObject> migrateStorageDictionary(const QJsonObject& dictionary, const QString& fromVersion,
                                                        const QString& toVersion) override;
    bool shouldRegisterWithModelManager(const VTLModelManager&) const override { return false; }
    void setChildren(const std::optional<ChildList>& children) override;
    void insertChild(const VTLModelObjectPtr& child, int index) override;

    // Equal when the other list holds the same runs as a multiset (order ignored, counts kept).
    bool isEqual(const VTLContentTextFormatList& other) const;
    size_t hash() const;

    // Runs.
    FormatArray formats() const;
    // The runs that meet [from, to] (start <= to and end >= from), in list order: what a reader
    // of that range of a long text needs, the others not copied.
    FormatArray formatsMeeting(quint64 from, quint64 to) const;
    int numFormats() const;
    // Lists the runs as the children now, where the edits left them in the run store only (the
    // first reader would pay for it otherwise).
    void listRuns() const { prepareChildrenList(); }
    VTLContentTextFormatPtr formatAt(int index) const;
    void setFormats(const FormatArray& formats);  // under the lock
    // Positions of the first run equal to each given run (ascending, each once).
    QList<int> indexesOfFormats(const FormatArray& formats) const;
    FormatArray formatsAtIndexes(const QList<int>& indexes) const;  // out-of-range positions skipped
    void sortFormatsByStartIndex();
    // Inserts before the runs that compare equal, without merging; the position, or -1 for null.
    int addFormatSorted(const VTLContentTextFormatPtr& format);
    // The first run starting at or after `index` and every later run with the same start.
    FormatArray firstFormatsStartingAfterIndex(quint64 index) const;

    // Range queries.
    FormatArray formatsAffectingRange(const VTLRange& range) const;
    FormatArray textFormatsWithMatchingProperties(const QVariantMap& values, const QStringList& nonNilKeys,
                                                  const VTLRange& range, bool endingFormats = false) const;
    // Key -> null marker (values NO), or -> value / list of every value met (values YES, with the
    // keys met more than once under "keyWithMultipleValues").
    QVariantMap allFormatAttributeNamesActiveWithinRange(const VTLRange& range, bool includingSurrounding,
                                                         bool getValuesToo) const;
    // Sorts the list, then reports every position where runs start or end, in order.
    void iterateOverFormatsWithBlock(const SweepCallback& callback);

    void lockList() const { m_lock.lock(); }
    void unlockList() const { m_lock.unlock(); }
    std::recursive_mutex& listMutex() const { return m_lock; }

    QString fullHumanReadableDescription() const;
    QString fullHumanReadableDescriptionWithTextContent(const QString* text) const;

    // Font faces of runs (VTLContentTextFormatListFontFaces.cpp).
    // Re-checks every run's face against the installed faces and the assets: a new list when a run
    // changed, else this list itself.
    VTLContentTextFormatListPtr refreshFontFacesWithFontAssets(const VTLTextFontAssetList* fontAssets);
    VTLContentTextFormatListPtr refreshFontFaces() { return refreshFontFacesWithFontAssets(nullptr); }
    // Text whose face is set explicitly inside a missing-face run loses the missing mark (in place).
    void splitMissingFontFaceFormatsIfNeeded();
    // A new list in which styled runs whose face came from the box's font follow the box's font.
    VTLContentTextFormatListPtr formatListByAnnotatingSupplementalFontFacesForStyledFormats() const;

    // HTML playout (VTLContentTextFormatListPlayout.cpp): the text of `range` as properly nested,
    // escaped HTML through a spitter (the context's "htmlSpitter", else the editor's or, for iPad
    // release output, the release spitter made with `baseFont`). A null text gives "".
    QString HTMLForText(const QString& text, const VTLRange& range, const VTLFont& baseFont,
                        const QVariantMap& attributes) const;

    // Parsing of edited HTML (VTLContentTextFormatListParsing.cpp): the runs of every element
    // inside `container` in text-asset positions (`offset` + position in the container's text).
    static VTLContentTextFormatListPtr listForContainerElement(const VTLDOMElement& container,
                                                               const VTLDOMDocument& document, quint64 offset,
                                                               const VTLContentTextFormatPtr& overwritingFormat);

    // Editing (VTLContentTextFormatListEditing.cpp). Runs are shared between lists, so these
    // operations never change a run in place: a changed run is replaced by a changed copy.
    //
    // A new list with the runs shifted for `length` characters inserted at `index` (negative:
    // deleted before it); this list itself for VTLNotFound, a length of 0 or when nothing moved.
    // With `deletingParagraph`, the deletion removed the line feed between the paragraph runs that
    // end and start at `index`: they become one paragraph with the first one's identifier.
    VTLContentTextFormatListPtr updatedListForInsertionOfRangeWithIndex(qint64 index, qint64 length,
                                                                        bool deletingParagraph = false);
    // Applies the run over its range, overriding the keys it sets there (in place; null: nothing).
    void insertFormat(const VTLContentTextFormatPtr& format);
    // Removes the run's keys over its range (with `disregardValues` NO only where the values are
    // equal to the run's); in place, null does nothing.
    void stripFormat(const VTLContentTextFormatPtr& format, bool disregardValues = true);
    // A new, collapsed list: the receiver (already shifted for `lengthChange`) with `incoming`, the
    // runs parsed from the edited text, over [range.location, range end + lengthChange); with
    // `overwrite` the receiver's runs give way there. Paragraph identifiers come out unique.
    VTLContentTextFormatListPtr mergedListWithList(const VTLContentTextFormatList& incoming, const VTLRange& range,
                                                   qint64 lengthChange = 0, bool overwrite = false);
    // The same with the incoming runs as they are (nothing else may hold them yet).
    VTLContentTextFormatListPtr mergedListWithRuns(FormatArray incoming, const VTLRange& range, qint64 lengthChange = 0,
                                                   bool overwrite = false);
    // Collapses the list in place to a small equivalent set of runs; answers this list. A list
    // that was collapsed and since changed only through insertFormat and stripFormat regroups
    // only the overlap groups that touch the changed range.
    VTLContentTextFormatList* collapsedList();
    // The collapsed list of `runs` (any order; nothing else may hold them yet), made without a list
    // of the runs themselves first: the list that create(runs) and collapsedList() give, for a
    // text read in one go (any thread: the list belongs to no document). With `runsShared` others
    // may hold them (a merge's runs of the list before): a run the collapse changes is copied.
    static VTLContentTextFormatListPtr collapsedListOfRuns(VTLContentTextFormatRunArray runs, bool runsShared = false);

protected:
    void updateChildren() override;
    void prepareChildrenList() const override;

private:
    using Spans = QList<QPair<quint64, quint64>>;  // sorted, disjoint, inclusive ends
    // The editing works on the run store; the children are made from it when asked for.
    VTLContentTextFormatRunStore& runStore();
    void runStoreChanged();
    void collapseRuns(const Spans* changed);
    // The collapse over the store entries [from, to) (more when groups reach further).
    void collapseStoreRange(int from, int to, const Spans* changed);
    // Whether `runs` (in list order) can stand in place of the store entries [from, to): after
    // the entry before them, not after the entry following them.
    bool runsFitInStore(int from, int to, const VTLContentTextFormatRunStore::RunArray& runs) const;
    // Widens the store window [from, to) to where `runs` (in list order) fit.
    void widenToFit(int* from, int* to, const VTLContentTextFormatRunStore::RunArray& runs) const;
    // Puts `runs` in place of the store entries [from, to) (sorting them first when needed).
    void putRunsInStore(int from, int to, VTLContentTextFormatRunStore::RunArray runs);
    // Runs `edit` (changing an array of runs, answering whether it changed any) over the store
    // entries that the walk over [start, end) meets and those between them, plus where `format`
    // goes; answers whether anything changed.
    template <class Edit>
    bool editRunsMeeting(quint64 start, quint64 end, const VTLContentTextFormat* format, Edit edit);
    // A new empty list as create() makes it (identifier, model version, an empty children list),
    // without going through the stored keys' defaults: every keystroke makes one.
    static VTLContentTextFormatListPtr createForEdit();
    VTLContentTextFormatListPtr shiftedList(VTLContentTextFormatRunStore runs, quint64 spanStart,
                                            quint64 spanEnd, quint64 joinedStart, bool insertion) const;
    void noteEditedSpan(quint64 start, quint64 end);

    mutable std::recursive_mutex m_lock;
    // The runs in their light form; current unless the children were changed since (then it is
    // made again from them before the next edit).
    VTLContentTextFormatRunStore m_store;
    bool m_storeCurrent = false;
    // The store changed since the children were made from it.
    mutable std::atomic<bool> m_childrenBehind{false};
    // Set by a collapse; kept while only insertFormat and stripFormat change the runs (they note
    // the spans they changed), dropped by any other change of the children.
    bool m_collapsed = false;
    Spans m_editedSpans;  // where the runs changed since the collapse (edits far apart stay apart)
};

inline bool operator==(const VTLContentTextFormatList& a, const VTLContentTextFormatList& b) { return a.isEqual(b); }
