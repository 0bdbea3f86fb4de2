/*
 * Keeps the formatting runs of one text as the children of a tree model object and answers where
 * runs lie, which attributes they carry and where they start and end. A run covers the characters
 * from its start index up to, not including, its end index. The runs exist in two forms: the
 * children list, which the queries read, and the run store, which editing works on. runStore()
 * rebuilds the store from the children when they have changed, and runStoreChanged() marks the
 * children as behind, so that prepareChildrenList() makes them again from the store when they are
 * next needed. Storing and reading have their own path: storedFormWriter() captures plain values
 * for writing later, and migrateStorageDictionary() converts older line heights.
 */
#include "text/VTLContentTextFormatList.h"

#include "foundation/VTLRandomization.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLVersioning.h"
#include "model/VTLModelChangeTracking.h"
#include "text/VTLContentTextFormatArray.h"
#include "text/VTLContentTextFormatKeys.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <cmath>
#include <map>

const QString kVTLContentTextFormatListPlayoutInlineStyleOnlyWithinBlockStyleAttribute =
    QStringLiteral("inlineStyleOnlyWithinBlockStyle");
const QString kVTLContentTextFormatListPlayoutParagraphBaseStyleAttribute = QStringLiteral("paragraphBaseStyleAttribute");
const QString kVTLContentTextFormatListPlayoutHTMLSpitterKey = QStringLiteral("htmlSpitter");
const QString kVTLContentTextFormatListPlayoutSkippedAttributesKey = QStringLiteral("skippedContentTextAttributes");

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using FormatArray = VTLContentTextFormatList::FormatArray;

// Every child is a run (setChildren and insertChild let nothing else in).
const VTLContentTextFormat& runAt(const VTLTreeModelObject::ChildList& children, int index)
{
    // static_cast checks nothing at run time, so this relies entirely on the filter in setChildren
    // and insertChild. The reference is good only while something still holds the child.
    return static_cast<const VTLContentTextFormat&>(*children.at(index));
}

// The result shares ownership with the child, so a run handed out by a query stays alive after the
// lock is released, even if the list drops it.
VTLContentTextFormatPtr runPtr(const VTLModelObjectPtr& child)
{
    return std::static_pointer_cast<VTLContentTextFormat>(child);
}

// Null counts as "not a run", so null children are dropped along with those of another class.
bool isRun(const VTLModelObjectPtr& child)
{
    return child && child->isKindOf(VTLContentTextFormat::staticClass());
}


} // namespace

const VTLKeyValueClass& VTLContentTextFormatList::staticClass()
{
    // Built once, on the first call. Its address serves as the identity of the class:
    // storedFormWriter compares addresses to tell this exact class from a subclass.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLContentTextFormatList"),
        &VTLTreeModelObject::staticClass(),
        [] { return std::make_shared<VTLContentTextFormatList>(); },
        {},
        {},
    });
    return cls;
}

VTLContentTextFormatList::VTLContentTextFormatList(const VTLKeyValueClass& cls) : VTLTreeModelObject(cls) {}

VTLContentTextFormatListPtr VTLContentTextFormatList::create(const FormatArray& formats)
{
    auto list = VTLModelObject::create<VTLContentTextFormatList>();
    if (!formats.isEmpty())
        list->setFormats(formats);
    return list;
}

VTLContentTextFormatListPtr VTLContentTextFormatList::createForEdit()
{
    // Its empty children are part of what init makes: no change either.
    VTLModelStoredFormReadScope reading;
    auto list = VTLContentTextFormatMakeFast<VTLContentTextFormatList>();
    list->refillChildrenList({});
    return list;
}

// Changes the caller's text so that text and run agree: the caller must go on with the changed
// string, since the run is measured on it.
VTLContentTextFormatListPtr VTLContentTextFormatList::defaultListForString(QString* text)
{
    if (!text)
        return nullptr;
    // Only a null string is replaced. An empty string that is not null skips this step and just
    // gets the line feed below.
    if (text->isNull())
        *text = VTLLocalizedString(QString(), QStringLiteral("AssetsLocalizable"));
    if (!text->startsWith(QLatin1Char('\n')))
        *text = QLatin1Char('\n') + *text;
    // The size is read after the line feed went in: "abc" has become "\nabc", so the run reaches
    // from 0 to 4. A fresh unique string identifies the paragraph.
    return create({VTLContentTextFormat::createFast(
        0, quint64(text->size()), {{kVTLContentTextFormatParagraphWrapped, VTLRandomizationGloballyUniqueString()}})});
}

VTLContentTextFormatListPtr VTLContentTextFormatList::copy() const
{
    FormatArray copies;
    for (const VTLContentTextFormatPtr& format : formats())
        copies.append(format->copy());
    return create(copies);
}

// Works in two steps: the values of the runs are gathered now, under the lock, and the returned
// function later builds runs and a list of its own from them. The empty function returned in the
// other cases must be tested for before calling.
std::function<QJsonObject()> VTLContentTextFormatList::storedFormWriter() const
{
    // Comparing the class by address lets through this class alone; isKindOf would also accept a
    // subclass, whose extra state the plain values below cannot carry.
    if (&keyValueClass() != &staticClass() || hasPreservedStoredValues() || hasTypedChildren())
        return {};
    struct RunValues
    {
        QString identifier;
        QString version;
        quint64 start;
        quint64 end;
        QVariantMap attributes;  // replaced whole by the run, never changed in place
    };
    std::vector<RunValues> values;
    {
        // Read in place: a copy of the list of runs cost as much as the reading (long texts hold
        // tens of thousands of runs).
        Lock lock(m_lock);
        const ChildList& runs = children();
        if (runs.isEmpty())
            return {};
        values.reserve(size_t(runs.size()));
        for (int i = 0; i < runs.size(); ++i) {
            const VTLContentTextFormat& run = runAt(runs, i);
            // One run that does not fit the plain form is enough to give up on the whole list, as
            // the writer can only rebuild runs of the base class.
            if (&run.keyValueClass() != &VTLContentTextFormat::staticClass() || run.hasPreservedStoredValues())
                return {};
            values.push_back({run.identifier(), run.modelVersion(), run.startIdx(), run.endIdx(), run.formatAttributes()});
        }
    }
    // The identifier and version are read here, when the function is made, not when it runs, so
    // they belong to the same state as the values.
    return [identifier = identifier(), version = modelVersion(), values = std::move(values)] {
        // Runs of this writer's own, written by the model's writer as the live ones would be.
        VTLModelStoredFormReadScope reading;
        FormatArray runs;
        runs.reserve(int(values.size()));
        for (const RunValues& value : values) {
            auto run = std::make_shared<VTLContentTextFormat>();
            // The rebuilt run stands in for the live one, so it must be written under the live
            // run's identifier and version, not under its own.
            run->setIdentifier(value.identifier);
            run->setModelVersion(value.version);
            run->setStartIdx(value.start);
            run->setEndIdx(value.end);
            run->setFormatAttributes(value.attributes);
            runs.append(run);
        }
        const VTLContentTextFormatListPtr list = create(runs);
        // As with the runs, the temporary list takes over the identity of the list it is written
        // for.
        list->setIdentifier(identifier);
        list->setModelVersion(version);
        return list->propertiesJSONDictionary();
    };
}

void VTLContentTextFormatList::setChildren(const std::optional<ChildList>& newChildren)
{
    Lock lock(m_lock);
    // If the flag stayed set, the next prepareChildrenList would overwrite the new children with
    // the runs of the store.
    m_childrenBehind = false;  // these children replace whatever the store held
    // The usual case, nothing but runs, passes the list on without building a second one. An
    // absent list (nullopt) also goes through unchanged and is not turned into an empty one.
    if (newChildren && !std::all_of(newChildren->begin(), newChildren->end(), isRun)) {
        ChildList runs;
        for (const VTLModelObjectPtr& child : *newChildren) {
            if (isRun(child))
                runs.append(child);
            else
                qWarning("VTLContentTextFormatList: an element that is not a formatting run was left out");
        }
        VTLTreeModelObject::setChildren(runs);
        return;
    }
    VTLTreeModelObject::setChildren(newChildren);
}

void VTLContentTextFormatList::insertChild(const VTLModelObjectPtr& child, int index)
{
    if (!isRun(child))
        return;
    Lock lock(m_lock);
    VTLTreeModelObject::insertChild(child, index);
}

// Answers the count from the store while the children are behind, so that asking for a number does
// not force the children to be built. The flag is tested again under the lock, because another
// thread may have built them in between.
int VTLContentTextFormatList::numFormats() const
{
    if (m_childrenBehind.load(std::memory_order_acquire)) {
        Lock lock(m_lock);
        if (m_childrenBehind)
            return m_store.size();
    }
    return numChildren();
}

// ---------------------------------------------------------------------------------------------
// The children and the run store

void VTLContentTextFormatList::prepareChildrenList() const
{
    // The cheap test without the lock serves the common case of children that are up to date; the
    // one under the lock keeps two threads from both refilling the list.
    if (!m_childrenBehind.load(std::memory_order_acquire))
        return;
    Lock lock(m_lock);
    if (!m_childrenBehind)
        return;
    // Cleared before the refill: the lock is recursive, so if refilling asks for the children
    // again on this thread, that call returns at once and does not start a second refill.
    m_childrenBehind = false;
    const FormatArray runs = m_store.allRuns();
    ChildList children;
    children.reserve(runs.size());
    for (const VTLContentTextFormatPtr& run : runs)
        children.append(run);
    refillChildrenList(children);
}

// Sorts before filling the store because children may have been set in any order, while the store
// is kept in list order. formats() gives a list of its own, so the children keep their order.
VTLContentTextFormatRunStore& VTLContentTextFormatList::runStore()
{
    if (!m_storeCurrent) {
        FormatArray runs = formats();
        VTLContentTextFormatArraySort(runs);
        m_store.assign(runs);
        m_storeCurrent = true;
    }
    return m_store;
}

// To be called after a change made through runStore(); without it the queries would go on reading
// children from before the edit.
void VTLContentTextFormatList::runStoreChanged()
{
    // A list with runs always has a children list, so the stored form writes "children".
    if (!hasChildrenList() && m_store.size() > 0)
        refillChildrenList({});
    m_childrenBehind = true;
    // Edits through the store report no key: the text asset holding the list sees them by its count.
    noteOwnStoredFormChange();
}

// ---------------------------------------------------------------------------------------------
// Stored form

std::optional<QJsonObject> VTLContentTextFormatList::migrateStorageDictionary(const QJsonObject& dictionary,
                                                                              const QString& fromVersion,
                                                                              const QString& toVersion)
{
    QJsonObject result = dictionary;
    // From 1.0.1 on line heights are absolute; before, they were factors of the font size in
    // effect, which carries over from run to run in stored order (16 until a run sets one).
    if (VTLVersioningCompareStandardizedVersions(fromVersion, QStringLiteral("1.0.1")) >= 0
        || !result.value(kVTLTreeModelObjectChildrenKey).isArray())
        return VTLTreeModelObject::migrateStorageDictionary(result, fromVersion, toVersion);
    QJsonArray runs = result.value(kVTLTreeModelObjectChildrenKey).toArray();
    // Example, in stored order: a run with line height 1.5 and no size gets 24 (1.5 * 16); one
    // with size 20 and line height 1.5 gets 30; a later one with line height 2 and no size gets
    // 40, since 20 still applies.
    double fontSize = 16;
    for (int i = 0; i < runs.size(); ++i) {
        // An entry that is not an object, or has no attributes object, stays as it is and leaves
        // the carried font size alone.
        if (!runs.at(i).isObject())
            continue;
        QJsonObject run = runs.at(i).toObject();
        const QJsonValue storedAttributes = run.value(kVTLContentTextFormatAttributesKey);
        if (!storedAttributes.isObject())
            continue;
        QJsonObject attributes = storedAttributes.toObject();
        // Read before the line height, so that a run setting both has its factor multiplied by its
        // own size.
        if (const QJsonValue size = attributes.value(kVTLContentTextFormatFontSize); size.isDouble())
            fontSize = size.toDouble();
        const QJsonValue lineHeight = attributes.value(kVTLContentTextFormatLineHeight);
        if (lineHeight.isDouble() && std::isfinite(lineHeight.toDouble() * fontSize))
            attributes.insert(kVTLContentTextFormatLineHeight, lineHeight.toDouble() * fontSize);
        else if (lineHeight.isUndefined() && fontSize != 16)
            attributes.insert(kVTLContentTextFormatLineHeight, fontSize);
        else
            continue;  // unchanged (also a line height that is not a number or would overflow)
        // The JSON values taken out above are copies, so each change has to be put back level by
        // level: attributes into the run, run into the array, and the array into the result after
        // the loop.
        run.insert(kVTLContentTextFormatAttributesKey, attributes);
        runs.replace(i, run);
    }
    result.insert(kVTLTreeModelObjectChildrenKey, runs);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Identity

bool VTLContentTextFormatList::isEqual(const VTLContentTextFormatList& other) const
{
    if (!other.isKindOf(keyValueClass()) || numFormats() != other.numFormats())
        return false;
    // Both are separate snapshots, so sorting them leaves the order of the children in either list
    // untouched.
    FormatArray mine = formats();
    FormatArray theirs = other.formats();
    VTLContentTextFormatArraySort(mine);
    VTLContentTextFormatArraySort(theirs);
    // Sorted by range, the runs of one range form a group on both sides; within a group each run
    // needs its own equal partner, so [A, A, B] and [A, B, B] differ.
    for (int i = 0; i < mine.size();) {
        int end = i + 1;
        while (end < mine.size() && VTLContentTextFormatListCompareFormats(*mine.at(i), *mine.at(end)) == 0)
            ++end;
        // Marks which runs of the other list already have a partner. With [A, A, B] against [A, B,
        // B] the first A takes slot 0, the second finds it used and the B slots unequal, so the
        // lists differ.
        QVector<bool> used(end - i, false);
        for (int m = i; m < end; ++m) {
            bool matched = false;
            for (int t = i; t < end && !matched; ++t) {
                if (!used[t - i] && mine.at(m)->isEqual(*theirs.at(t))) {
                    used[t - i] = true;
                    matched = true;
                }
            }
            if (!matched)
                return false;
        }
        i = end;
    }
    return true;
}

size_t VTLContentTextFormatList::hash() const
{
    // Order-independent, as equality is.
    size_t sum = 0;
    // Adding, rather than combining with XOR, makes duplicates count: two equal runs would cancel
    // each other out under XOR. Overflow simply wraps, and an empty list gives 0.
    for (const VTLContentTextFormatPtr& format : formats())
        sum += format->hash();
    return sum;
}

// ---------------------------------------------------------------------------------------------
// Runs

FormatArray VTLContentTextFormatList::formats() const
{
    // The snapshot fixes which runs there are and their order, not their contents: its entries
    // point to the same run objects as the children.
    Lock lock(m_lock);
    FormatArray result;
    result.reserve(numChildren());
    for (const VTLModelObjectPtr& child : children())
        result.append(runPtr(child));
    return result;
}

FormatArray VTLContentTextFormatList::formatsMeeting(quint64 from, quint64 to) const
{
    Lock lock(m_lock);
    FormatArray result;
    const ChildList& list = children();
    for (int i = 0; i < list.size(); ++i) {
        const VTLContentTextFormat& run = runAt(list, i);
        // Touching is enough here: for 5 to 8, a run from 3 to 5 is included because its end
        // equals `from`. The loop does not stop at the first start beyond `to`, since the children
        // need not be sorted.
        if (run.startIdx() <= to && run.endIdx() >= from)
            result.append(runPtr(list.at(i)));
    }
    return result;
}

VTLContentTextFormatPtr VTLContentTextFormatList::formatAt(int index) const
{
    Lock lock(m_lock);
    const ChildList& list = children();
    // An index outside the list, negative ones included, gives null.
    return index >= 0 && index < list.size() ? runPtr(list.at(index)) : nullptr;
}

// Null entries are dropped here without a message; left in, setChildren would log a warning for
// each of them. The lock is taken in setChildren.
void VTLContentTextFormatList::setFormats(const FormatArray& newFormats)
{
    ChildList list;
    list.reserve(newFormats.size());
    for (const VTLContentTextFormatPtr& format : newFormats) {
        if (format)
            list.append(format);
    }
    setChildren(list);
}

// Only the first equal run counts, and its position is listed once: for a list [A, B, A] and
// wanted [A, A] the answer is [0], not [0, 2]. Runs without an equal in the list add nothing.
QList<int> VTLContentTextFormatList::indexesOfFormats(const FormatArray& wanted) const
{
    Lock lock(m_lock);
    const ChildList& list = children();
    QList<int> indexes;
    for (const VTLContentTextFormatPtr& format : wanted) {
        if (!format)
            continue;
        for (int i = 0; i < list.size(); ++i) {
            if (runAt(list, i).isEqual(*format)) {
                if (!indexes.contains(i))
                    indexes.append(i);
                break;
            }
        }
    }
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// The result follows the order of the indexes given, not that of the list, and an index given
// twice yields its run twice.
FormatArray VTLContentTextFormatList::formatsAtIndexes(const QList<int>& indexes) const
{
    Lock lock(m_lock);
    const ChildList& list = children();
    FormatArray result;
    for (int index : indexes) {
        if (index >= 0 && index < list.size())
            result.append(runPtr(list.at(index)));
    }
    return result;
}

void VTLContentTextFormatList::sortFormatsByStartIndex()
{
    Lock lock(m_lock);
    sortChildrenUsingBlock([](const VTLModelObjectPtr& a, const VTLModelObjectPtr& b) {
        // Must be a strict "less than": answering true for runs that compare equal would break the
        // ordering rules that sorting relies on.
        return VTLContentTextFormatListCompareFormats(static_cast<const VTLContentTextFormat&>(*a),
                                                      static_cast<const VTLContentTextFormat&>(*b))
               < 0;
    });
}

// A binary search for the first run that does not sort before the new one, so the list must
// already be in list order; otherwise the position is arbitrary.
int VTLContentTextFormatList::addFormatSorted(const VTLContentTextFormatPtr& format)
{
    if (!format)
        return -1;
    Lock lock(m_lock);
    const ChildList& list = children();
    // Example: four runs, of which those at 1 and 2 compare equal to the new one. The middle 2 is
    // not less, so high becomes 2; the middle 1 makes high 1; the middle 0 is less, so low becomes
    // 1, and the run goes in before its equals.
    int low = 0;
    int high = list.size();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (VTLContentTextFormatListCompareFormats(runAt(list, middle), *format) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    insertChild(format, low);
    return low;
}

FormatArray VTLContentTextFormatList::firstFormatsStartingAfterIndex(quint64 index) const
{
    // Despite the name, a start equal to `index` counts. With starts 0, 4, 4, 7, both index 2 and
    // index 4 give the two runs at 4; index 8 gives an empty result.
    Lock lock(m_lock);
    const ChildList& list = children();
    FormatArray result;
    for (int i = 0; i < list.size(); ++i) {
        const quint64 start = runAt(list, i).startIdx();
        // In a sorted list the runs of one start stand together; an unsorted one is searched to its end.
        if (result.isEmpty() ? start >= index : start == result.first()->startIdx())
            result.append(runPtr(list.at(i)));
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Range queries

FormatArray VTLContentTextFormatList::formatsAffectingRange(const VTLRange& range) const
{
    Lock lock(m_lock);
    FormatArray result;
    for (const VTLModelObjectPtr& child : children()) {
        const auto& run = static_cast<const VTLContentTextFormat&>(*child);
        // Needs a real overlap: a run that merely touches the range is left out, unlike in
        // formatsMeeting.
        if (VTLContentTextFormatIntersectionLength(run.startIdx(), run.endIdx(), range) > 0)
            result.append(runPtr(child));
    }
    return result;
}

FormatArray VTLContentTextFormatList::textFormatsWithMatchingProperties(const QVariantMap& values,
                                                                        const QStringList& nonNilKeys,
                                                                        const VTLRange& range, bool endingFormats) const
{
    Lock lock(m_lock);
    // Clamped before the cast, as a negative location would otherwise turn into a huge unsigned
    // position.
    const quint64 location = quint64(qMax<int64_t>(0, range.location));
    const quint64 end = VTLContentTextFormatRangeEnd(range);
    FormatArray result;
    for (const VTLModelObjectPtr& child : children()) {
        const auto& run = static_cast<const VTLContentTextFormat&>(*child);
        // With `endingFormats` a run that ends exactly at the location also counts: for a range
        // from 5 to 8, a run from 2 to 5 is taken only in that mode. Otherwise the second test
        // finds the run around a bare position, where a range of length 0 has no overlap to
        // measure.
        const bool placed = endingFormats
                                ? run.endIdx() >= location && run.startIdx() < end
                                : VTLContentTextFormatIntersectionLength(run.startIdx(), run.endIdx(), range) > 0
                                      || (run.startIdx() <= location && location < run.endIdx());
        if (!placed)
            continue;
        const QVariantMap& attributes = run.formatAttributes();
        bool matches = true;
        // Both conditions must hold: every key in `values` is present with an equal value, and
        // every key in `nonNilKeys` has some value. With both empty, each run that lies in the
        // right place matches.
        for (auto it = values.constBegin(); it != values.constEnd() && matches; ++it) {
            const auto found = attributes.constFind(it.key());
            matches = found != attributes.constEnd() && VTLContentTextFormatValuesEqual(found.value(), it.value());
        }
        for (const QString& key : nonNilKeys) {
            if (!matches)
                break;
            // A missing key yields an invalid QVariant, so it is treated just like a key stored
            // with an invalid value.
            matches = attributes.value(key).isValid();
        }
        if (matches)
            result.append(runPtr(child));
    }
    return result;
}

QVariantMap VTLContentTextFormatList::allFormatAttributeNamesActiveWithinRange(const VTLRange& range,
                                                                               bool includingSurrounding,
                                                                               bool getValuesToo) const
{
    Lock lock(m_lock);
    const quint64 location = quint64(qMax<int64_t>(0, range.location));
    const quint64 end = VTLContentTextFormatRangeEnd(range);
    QVariantMap result;
    QStringList multiple;
    QHash<QString, QVariantList> valuesMet;
    QStringList order;
    for (const VTLModelObjectPtr& child : children()) {
        const auto& run = static_cast<const VTLContentTextFormat&>(*child);
        // For a range from 4 to 8: a run from 4 to 10 starts inside and one from 0 to 8 ends
        // inside, so both take part; one from 0 to 10 does so only with `includingSurrounding`;
        // one from 0 to 4 ends where the range begins and does not.
        const bool takesPart = (run.startIdx() >= location && run.startIdx() < end)
                               || (run.endIdx() > location && run.endIdx() <= end)
                               || (includingSurrounding && run.startIdx() < location && run.endIdx() > end);
        if (!takesPart)
            continue;
        const QVariantMap& attributes = run.formatAttributes();
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
            if (!getValuesToo) {
                // A variant holding nullptr is null but still valid, so a lookup can tell a key
                // that was met from one that was not.
                result.insert(it.key(), QVariant::fromValue(nullptr));
                continue;
            }
            QVariantList& met = valuesMet[it.key()];
            // Values are gathered without being compared: two runs with the same value give a list
            // of two equal entries, and the key counts as having multiple values.
            met.append(it.value());
            // Testing for exactly 2 lists the key once, however many values follow.
            if (met.size() == 2)
                multiple.append(it.key());
        }
    }
    if (getValuesToo) {
        // A key met once gives its bare value, one met more often the whole list. A value can
        // itself be a list, so the names under kVTLKeysWithMultipleValues are what tells the two
        // apart.
        for (auto it = valuesMet.constBegin(); it != valuesMet.constEnd(); ++it)
            result.insert(it.key(), it.value().size() == 1 ? it.value().first() : QVariant(it.value()));
        if (!multiple.isEmpty())
            result.insert(kVTLKeysWithMultipleValues, multiple);
    }
    return result;
}

// Sweeps the text once, keeping the runs that have started but not ended in `open`. For runs A 0
// to 10, B 0 to 4, C 4 to 10 and D 12 to 15 the calls are: 0 with A and B starting; 4 with C
// starting and B ending; 10 with A and C ending; 12 with D starting; 15 with D ending.
void VTLContentTextFormatList::iterateOverFormatsWithBlock(const SweepCallback& callback)
{
    if (!callback)
        return;
    Lock lock(m_lock);
    // The loop groups neighbours with the same start and expects starts to ascend; on an unsorted
    // list one position could be reported twice or out of order.
    sortFormatsByStartIndex();
    // A snapshot (shared, not copied) keeps the runs alive should the callback change the list.
    const ChildList list = children();
    std::multimap<quint64, VTLContentTextFormatPtr> open;  // by end, ascending
    FormatArray starting;
    FormatArray ending;
    const auto flushEnding = [&](quint64 at) {
        callback(at, nullptr, ending);
        ending.clear();
    };
    int i = 0;
    while (i < list.size()) {
        // Skipped before a position is taken from it, so that a place where only invalid runs
        // start is not reported.
        if (!runAt(list, i).isValid()) {
            ++i;
            continue;
        }
        const quint64 position = runAt(list, i).startIdx();
        starting.clear();
        for (; i < list.size() && runAt(list, i).startIdx() == position; ++i) {
            if (runAt(list, i).isValid())
                starting.append(runPtr(list.at(i)));
        }
        quint64 endingAt = 0;
        // Takes out the runs ending up to this position, lowest end first. Whenever the end
        // changes, those gathered so far are reported on their own, so a call never mixes two
        // ends.
        for (auto it = open.begin(); it != open.end() && it->first <= position; it = open.erase(it)) {
            if (!ending.isEmpty() && endingAt != it->first)
                flushEnding(endingAt);
            endingAt = it->first;
            ending.append(it->second);
        }
        // Ends before the new start get a call of their own; ends exactly at it stay in `ending`
        // and go out in the same call as the starting runs.
        if (!ending.isEmpty() && endingAt != position)
            flushEnding(endingAt);
        callback(position, &starting, ending);
        ending.clear();
        // Opened only after their start has been reported, so that a run's end cannot be reported
        // ahead of its start.
        for (const VTLContentTextFormatPtr& run : std::as_const(starting))
            open.emplace(run->endIdx(), run);
    }
    // Past the last start only ends are left; each distinct end gets one call, in ascending order.
    while (!open.empty()) {
        const quint64 at = open.begin()->first;
        for (auto it = open.begin(); it != open.end() && it->first == at; it = open.erase(it))
            ending.append(it->second);
        flushEnding(at);
    }
}

// ---------------------------------------------------------------------------------------------
// Descriptions

QString VTLContentTextFormatList::fullHumanReadableDescription() const
{
    return fullHumanReadableDescriptionWithTextContent(nullptr);
}

QString VTLContentTextFormatList::fullHumanReadableDescriptionWithTextContent(const QString* text) const
{
    QString description = QStringLiteral("<%1:{identifier = %2}> {\n").arg(className(), identifier());
    const FormatArray list = formats();
    for (const VTLContentTextFormatPtr& format : list) {
        const VTLContentTextFormat& run = *format;
        // The tab after each line feed indents the further lines of an entry below the list's
        // opening line.
        QString entry = run.fullHumanReadableDescription().replace(QLatin1Char('\n'), QStringLiteral("\n\t"));
        if (text) {
            const quint64 length = quint64(text->size());
            // Limiting the start first keeps `length - from` from wrapping below zero. For a text
            // of 5 characters, a run from 3 to 9 shows the 2 characters from 3 on, and one
            // starting at 7 shows an empty string.
            const quint64 from = qMin(run.startIdx(), length);
            const quint64 count = qMin(run.length(), length - from);
            description += QLatin1Char('\t') + entry + QLatin1Char('"') + text->mid(int(from), int(count))
                           + QStringLiteral("\",\n");
        } else {
            description += QLatin1Char('\t') + entry + QStringLiteral(",\n");
        }
    }
    // The last entry ends in a comma and a line feed; this takes out the comma and leaves the
    // closing brace on its own line. An empty list has no such comma, and the removal would eat
    // into the heading.
    if (!list.isEmpty())
        description.remove(description.size() - 2, 1);
    return description + QLatin1Char('}');
}
