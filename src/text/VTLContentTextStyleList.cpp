/*
 * Answers which style covers a text position by binary search over a flat array of range and style
 * pairs. Setting new styles stores them first and then flattens their ranges into that array,
 * sorted by location, the order the search depends on. One mutex covers both members, and the
 * pairs are built outside it and moved in at the end.
 */
#include "text/VTLContentTextStyleList.h"

#include <algorithm>

VTLContentTextStyleList::VTLContentTextStyleList() = default;

VTLContentTextStyleArray VTLContentTextStyleList::textStyles() const
{
    std::lock_guard lock(m_rangesMutex);
    return m_textStyles;
}

void VTLContentTextStyleList::setTextStyles(const VTLContentTextStyleArray& styles)
{
    {
        // The inner block frees the mutex before updateRangesMapForStyles locks it again;
        // std::mutex is not recursive, so holding it across that call would deadlock.
        std::lock_guard lock(m_rangesMutex);
        if (styles == m_textStyles)
            return;
        m_textStyles = styles;
    }
    updateRangesMapForStyles(styles);
}

void VTLContentTextStyleList::updateRangesMapForStyles(const VTLContentTextStyleArray& styles)
{
    QList<QPair<VTLRange, VTLContentTextStylePtr>> map;
    for (const VTLContentTextStylePtr& style : styles) {
        if (!style)
            continue;
        for (const VTLRange& range : style->rangeList())
            map.append({range, style});
    }
    std::stable_sort(map.begin(), map.end(),
                     [](const auto& a, const auto& b) { return a.first.location < b.first.location; });
    std::lock_guard lock(m_rangesMutex);
    m_rangesMap = std::move(map);
}

VTLContentTextStylePtr VTLContentTextStyleList::textStyleForTextPosition(quint64 position, VTLRange* hitRange) const
{
    std::lock_guard lock(m_rangesMutex);
    if (m_rangesMap.isEmpty())
        return nullptr;
    // Clamped first, since a larger unsigned position would turn negative in the cast.
    const qint64 at = qint64(qMin<quint64>(position, quint64(INT64_MAX)));
    if (at < m_rangesMap.first().first.location || at > m_rangesMap.last().first.end())
        return nullptr;
    qint64 low = 0;
    qint64 high = m_rangesMap.size() - 1;
    while (low <= high) {
        const qint64 probe = (low + high) / 2;
        const VTLRange& range = m_rangesMap.at(int(probe)).first;
        if (range.end() < at) {
            low = probe + 1;
        } else if (range.location > at) {
            high = probe - 1;
        } else {
            // With ranges 0 to 5 and 5 to 9, position 5 lies in both; the first probe is (0 + 1) /
            // 2 = 0, so the earlier one answers.
            if (hitRange)
                *hitRange = range;
            return m_rangesMap.at(int(probe)).second;
        }
    }
    return nullptr;
}
