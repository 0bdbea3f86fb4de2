// Positions, hidden boxes, parameter objects and the rules of which elements and paragraphs take
// part in the flow. Every walk goes over the sorted entries and the paragraph counts, so its cost
// follows the number of boxes and main texts, never the size of a stored number.
#include "flow/VTLFlowLayoutArticleConfiguration.h"

#include "content/VTLContentElement.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "foundation/VTLStringAdditions.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"

#include <QSet>
#include <algorithm>

// Keeps the boxes of a flow at numbered places and derives from them where the paragraphs of the
// main texts stand. A box owns its place in m_boxesByPosition; paragraphs own none and fill the
// places left free, in the order of m_mainTextAssets. The queries build on the sorted entries
// returned here and on paragraphCountsInOrder(), while adding, moving and deleting rewrite the
// place keys around the box concerned. Hidden flags and parameter objects sit in separate
// dictionaries under the box identifier, so a change of place leaves them alone.
std::vector<std::pair<quint64, QString>> VTLFlowLayoutArticleConfiguration::sortedBoxPositions() const
{
    if (!m_boxesByPosition)
        return {};
    // The sorted list is kept between calls and rebuilt when it was made from another dictionary
    // object; the test compares the address, not the contents.
    if (m_sortedPositionsOf != m_boxesByPosition.get()) {
        const QVariantMap map = m_boxesByPosition->dict();
        m_sortedPositions.clear();
        m_sortedPositions.reserve(size_t(map.size()));
        // The map is ordered by key text, not by number, hence the sort afterwards. A key that
        // gives no position is dropped here and takes part in no walk.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (const auto position = VTLFlowPositionFromKey(it.key()))
                m_sortedPositions.emplace_back(*position, it.value().toString());
        std::sort(m_sortedPositions.begin(), m_sortedPositions.end());
        m_sortedPositionsOf = m_boxesByPosition.get();
    }
    return m_sortedPositions;
}

quint64 VTLFlowLayoutArticleConfiguration::boxPositionForIdentifier(const QString& identifier) const
{
    if (identifier.isNull())
        return kVTLFlowPositionNotFound;
    for (const auto& [position, held] : sortedBoxPositions())
        if (held == identifier)
            return position;
    return kVTLFlowPositionNotFound;
}

// The order of m_mainTextAssets is the order in which paragraphs fill the free places. A text
// without a stored count still appears, with 0, and the cap bounds the sums the callers build.
std::vector<std::pair<QString, quint64>> VTLFlowLayoutArticleConfiguration::paragraphCountsInOrder() const
{
    std::vector<std::pair<QString, quint64>> counts;
    for (const QString& asset : m_mainTextAssets) {
        const QVariant count = m_paragraphCounts ? m_paragraphCounts->objectForKey(asset) : QVariant();
        counts.emplace_back(asset, std::min(count.toULongLong(), kMaximumParagraphCount));
    }
    return counts;
}

quint64 VTLFlowLayoutArticleConfiguration::totalParagraphCount() const
{
    quint64 sum = 0;
    for (const auto& entry : paragraphCountsInOrder())
        sum += entry.second;
    return sum;
}

namespace {

// The place of the n-th free place (counting from 0), given the sorted box positions.
quint64 placeOfFreeSlot(const std::vector<std::pair<quint64, QString>>& boxes, quint64 n)
{
    // Every box at or below the answer pushes it one further; boxes are sorted, so one pass does.
    quint64 place = n;
    // With boxes at 0 and 2 the free places are 1, 3, 4 and so on. For n = 1 the pass starts at 1,
    // the box at 0 pushes it to 2, the box at 2 pushes it to 3, and 3 is the answer.
    for (const auto& entry : boxes) {
        if (entry.first > place)
            break;
        ++place;
    }
    return place;
}

} // namespace

quint64 VTLFlowLayoutArticleConfiguration::placeLimit(const std::vector<std::pair<quint64, QString>>& entries) const
{
    // Beyond every box and paragraph a place is a place: no number larger than needed is taken,
    // so a target at the largest number neither wraps nor reaches far.
    const quint64 dense = quint64(entries.size()) + totalParagraphCount();
    return std::max(dense, entries.empty() ? 0 : entries.back().first + 1);
}

// The range runs from the text's first paragraph to its last, so boxes standing between them are
// inside it. With a box at 1 and texts of two and one paragraphs, the first text starts at 0 with
// length 3 and the second at 3 with length 1.
VTLRange VTLFlowLayoutArticleConfiguration::boxPositionRangeForMainTextAssetIdentifier(const QString& identifier) const
{
    if (identifier.isNull() || !m_mainTextAssets.contains(identifier))
        return VTLMakeRange(VTLNotFound, 0);
    const auto boxes = sortedBoxPositions();
    quint64 before = 0;
    for (const auto& [asset, count] : paragraphCountsInOrder()) {
        if (asset == identifier) {
            const quint64 first = placeOfFreeSlot(boxes, before);
            // A text without paragraphs gets an empty range at the place the next paragraph would
            // take. It must not reach the unsigned subtraction below, which could wrap.
            if (count == 0)
                return VTLMakeRange(int64_t(first), 0);
            const quint64 last = placeOfFreeSlot(boxes, before + count - 1);
            return VTLMakeRange(int64_t(first), int64_t(last + 1 - first));
        }
        before += count;
    }
    return VTLMakeRange(VTLNotFound, 0);
}

VTLRange VTLFlowLayoutArticleConfiguration::totalBoxPositionRange() const
{
    // The largest end of the main texts' ranges is that of the last paragraph, or the place of a
    // main text without paragraphs behind it: found once, not per main text.
    const auto boxes = sortedBoxPositions();
    const auto counts = paragraphCountsInOrder();
    quint64 total = 0;
    for (const auto& entry : counts)
        total += entry.second;
    quint64 end = total > 0 ? placeOfFreeSlot(boxes, total - 1) + 1 : 0;
    if (!counts.empty() && counts.back().second == 0)
        end = std::max(end, placeOfFreeSlot(boxes, total));
    if (!boxes.empty())
        end = std::max(end, boxes.back().first);
    return VTLMakeRange(0, int64_t(end));
}

// Merges boxes and paragraphs into one list of rising places, with consecutive paragraphs of a
// text joined into one item. Boxes at 1 and 9 and a text of three paragraphs give paragraph 0 at
// place 0, the box at 1, paragraphs 1 and 2 from place 2, and the box at 9.
std::vector<VTLFlowLayoutArticleConfiguration::FlowItem> VTLFlowLayoutArticleConfiguration::flowItems() const
{
    std::vector<FlowItem> items;
    const auto boxes = sortedBoxPositions();
    const auto counts = paragraphCountsInOrder();
    size_t box = 0, asset = 0;
    quint64 paragraph = 0, place = 0;
    // Steps over texts that are used up or have no paragraphs. When it returns true, counts[asset]
    // exists and has a paragraph left, which the code after the box branch relies on.
    auto nextParagraph = [&]() -> bool {
        while (asset < counts.size() && paragraph >= counts[asset].second) {
            ++asset;
            paragraph = 0;
        }
        return asset < counts.size();
    };
    // Places below the next box take paragraphs in one stretch; a box beyond the paragraphs
    // follows the last one whatever its number (the gap is no place of the flow).
    while (box < boxes.size() || nextParagraph()) {
        if (box < boxes.size() && (boxes[box].first <= place || !nextParagraph())) {
            const quint64 at = std::max(place, boxes[box].first);
            items.push_back({at, boxes[box].second, false, 0, 0});
            place = at + 1;
            ++box;
            continue;
        }
        // A box still ahead is above place here, so the stretch is at least 1 and the loop always
        // moves on.
        const quint64 room = box < boxes.size() ? boxes[box].first - place : counts[asset].second - paragraph;
        const quint64 stretch = std::min(room, counts[asset].second - paragraph);
        items.push_back({place, counts[asset].first, true, paragraph, stretch});
        paragraph += stretch;
        place += stretch;
    }
    return items;
}

// With boxes at 2, 3 and 5, adding at 3 gives 2, 3 (the new one), 4 and 6. An identifier that
// already has a place is left where it is.
void VTLFlowLayoutArticleConfiguration::updateBoxPositionsByAddingIdentifier(const QString& identifier, quint64 position)
{
    if (identifier.isNull() || boxPositionForIdentifier(identifier) != kVTLFlowPositionNotFound)
        return;
    const auto entries = sortedBoxPositions();
    position = std::min(position, placeLimit(entries));
    // From the highest down, everything at or above the place moves up by one.
    for (auto it = entries.crbegin(); it != entries.crend() && it->first >= position; ++it) {
        // The key above is free by now, because its holder, if there was one, has already moved
        // up. Going from low to high would overwrite it.
        m_boxesByPosition->removeObjectForKey(VTLFlowPositionKey(it->first));
        m_boxesByPosition->setObject(it->second, VTLFlowPositionKey(it->first + 1));
    }
    m_boxesByPosition->setObject(identifier, VTLFlowPositionKey(position));
}

// The target is counted in the order before the move. With A, B, C at 1, 2, 3, moving A to 3 puts
// it in front of C and gives B, A, C; moving C to 1 gives C, A, B. A box moving up therefore lands
// at position - 1, once those between have closed its old place.
void VTLFlowLayoutArticleConfiguration::updateBoxPositionsByMovingIdentifier(const QString& identifier, quint64 position)
{
    const quint64 old = boxPositionForIdentifier(identifier);
    if (old == kVTLFlowPositionNotFound || old == position)
        return;
    const auto entries = sortedBoxPositions();
    position = std::min(position, placeLimit(entries));
    if (old == position)
        return;
    std::vector<std::pair<quint64, QString>> moved;
    for (const auto& [k, held] : entries) {
        if (held == identifier)
            continue;
        quint64 place = k;
        if (old < position && k > old && k < position)
            place = k - 1;
        else if (old > position && k >= position && k < old)
            place = k + 1;
        moved.emplace_back(place, held);
    }
    moved.emplace_back(old < position ? position - 1 : position, identifier);
    // All old keys go before the first new one is written, so a moved box cannot overwrite one
    // that has yet to move.
    for (const auto& entry : entries)
        m_boxesByPosition->removeObjectForKey(VTLFlowPositionKey(entry.first));
    for (const auto& [place, held] : moved)
        m_boxesByPosition->setObject(held, VTLFlowPositionKey(place));
    // Set last, so that an observer of this key finds the finished order.
    setValue(kVTLFlowLayoutArticleConfigurationLastMovedIdentifierKey, identifier);
}

void VTLFlowLayoutArticleConfiguration::updateBoxPositionsByDeletingIdentifier(const QString& identifier)
{
    if (identifier.isNull())
        return;
    const auto entries = sortedBoxPositions();
    bool found = false;
    for (const auto& [position, held] : entries) {
        if (!found) {
            if (held == identifier) {
                m_boxesByPosition->removeObjectForKey(VTLFlowPositionKey(position));
                found = true;
            }
            continue;
        }
        // Going upwards, position - 1 is either a gap or was vacated just before. It cannot drop
        // below 0, as the deleted box stood at a lower place.
        m_boxesByPosition->removeObjectForKey(VTLFlowPositionKey(position));
        m_boxesByPosition->setObject(held, VTLFlowPositionKey(position - 1));
    }
}

void VTLFlowLayoutArticleConfiguration::swapBoxesAtPositions(quint64 a, quint64 b)
{
    const QString keyA = VTLFlowPositionKey(a), keyB = VTLFlowPositionKey(b);
    // Only two boxes are exchanged: with one side free the dictionary would place the box twice.
    if (a == b || !m_boxesByPosition->dict().contains(keyA) || !m_boxesByPosition->dict().contains(keyB))
        return;
    m_boxesByPosition->swapObjectForKey(keyA, keyB);
}

// A visible box has no entry: showing it removes the key instead of storing false, so the keys of
// m_hidden are the hidden boxes.
void VTLFlowLayoutArticleConfiguration::setBoxIsHidden(bool hidden, const QString& identifier)
{
    if (identifier.isNull())
        return;
    if (hidden)
        m_hidden->setObject(true, identifier);
    else
        m_hidden->removeObjectForKey(identifier);
}

bool VTLFlowLayoutArticleConfiguration::boxIsHiddenForIdentifier(const QString& identifier) const
{
    return !identifier.isNull() && m_hidden && m_hidden->objectForKey(identifier).toBool();
}

std::shared_ptr<VTLFlowLayoutBoxParameters> VTLFlowLayoutArticleConfiguration::parametersForBoxIdentifier(const QString& identifier) const
{
    if (identifier.isNull() || !m_parameters)
        return nullptr;
    auto parameters = VTLObjectFromVariant<VTLFlowLayoutBoxParameters>(m_parameters->objectForKey(identifier));
    if (parameters)
        parameters->setBoxIdentifier(identifier);
    return parameters;
}

// Ties the object to this configuration before storing it; through the holder, later changes to
// the object are reported back by its keyValueDidChange(). A null object removes the entry.
void VTLFlowLayoutArticleConfiguration::setBoxParameters(const std::shared_ptr<VTLFlowLayoutBoxParameters>& parameters,
                                                         const QString& identifier)
{
    if (identifier.isNull())
        return;
    if (!parameters) {
        m_parameters->removeObjectForKey(identifier);
        return;
    }
    parameters->setDocument(document());
    parameters->setBoxIdentifier(identifier);
    parameters->setStoredFormHolder(sharedModelObject());
    m_parameters->setObject(VTLVariantFromObject(parameters), identifier);
}

// A move rewrites many place keys, so it is followed through the last moved identifier, which is
// set once at its end.
VTLFlowLayoutArticleConfiguration::KeyValueObservers
VTLFlowLayoutArticleConfiguration::registerObjectAsKeyValueObserver(const VTLKeyValueObserver& observer)
{
    KeyValueObservers observers;
    if (!observer)
        return observers;
    observers.observations.push_back(observe(kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey + QStringLiteral(".changedKey"), observer));
    observers.observations.push_back(observe(kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey + QStringLiteral(".swappedKeys"), observer));
    observers.observations.push_back(observe(kVTLFlowLayoutArticleConfigurationLastMovedIdentifierKey, observer));
    return observers;
}

// Decides whether an element gets a place of its own among the paragraphs. A box showing a main
// text does not, as that text flows as paragraphs, and a chain of text boxes counts once, through
// the box without a predecessor.
bool VTLFlowLayoutArticleConfiguration::shouldTreatContentElementAsSupplementalBox(const VTLModelObjectPtr& element,
                                                                                  const QStringList& mainTextAssetIdentifiers)
{
    const auto content = std::dynamic_pointer_cast<VTLContentElement>(element);
    if (!content)
        return false;
    if (const VTLModelObjectPtr asset = content->anyAssignedAsset(); asset && mainTextAssetIdentifiers.contains(asset->identifier()))
        return false;
    if (const auto text = std::dynamic_pointer_cast<VTLContentTextBox>(element); text && text->predecessorPath())
        return false;
    static const QSet<QString> classes{QStringLiteral("VTLContentImageBox"), QStringLiteral("VTLContentSlideShowBox"),
                                       QStringLiteral("VTLContentTextBox"), QStringLiteral("VTLContentShapeBox"),
                                       QStringLiteral("VTLContentWidgetBox")};
    return classes.contains(element->className());
}

bool VTLFlowLayoutArticleConfiguration::shouldSkipParagraphInMainTextAsset(const VTLContentTextAsset* asset,
                                                                          const VTLContentTextFormat& paragraph)
{
    if (paragraph.formatIsEmptyBlockElement() || !asset)
        return true;
    const QString text = asset->textContent();
    // Both ends are brought into the text: with 10 characters, a paragraph from 8 to 15 is tested
    // as the two characters from 8.
    const int64_t start = std::min<int64_t>(int64_t(paragraph.startIdx()), text.size());
    const int64_t end = std::clamp<int64_t>(int64_t(paragraph.endIdx()), start, text.size());
    return VTLStringIsEmptyString(text.mid(int(start), int(end - start)).trimmed());
}

// Numbers the paragraph across the main texts, turns that into a place and looks for a box
// directly before it. With boxes at 0 and 2, paragraph 1 stands at 3, and the box at 2 makes the
// answer true.
bool VTLFlowLayoutArticleConfiguration::paragraphFollowsAfterSupplementalBox(const std::shared_ptr<VTLContentTextFormat>& paragraph) const
{
    if (!paragraph)
        return false;
    quint64 index = 0;
    bool found = false;
    for (const auto& [asset, count] : paragraphCountsInOrder()) {
        const ParagraphList list = m_paragraphFormats.value(asset);
        const qsizetype at = list.indexOf(paragraph);
        if (at >= 0) {
            index += quint64(at);
            found = true;
            break;
        }
        index += count;
    }
    if (!found)
        return false;
    const auto boxes = sortedBoxPositions();
    const quint64 place = placeOfFreeSlot(boxes, index);
    if (place == 0)
        return false;
    // The comparison looks at positions alone, so the string in the searched pair has no effect.
    // Place 0 was sorted out above, where place - 1 would wrap.
    return std::binary_search(boxes.begin(), boxes.end(), std::make_pair(place - 1, QString()),
                              [](const auto& a, const auto& b) { return a.first < b.first; });
}
