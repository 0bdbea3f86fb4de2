// VTLContentTextStyleList: the styles of one text and the answer to "which style covers this
// position". The ranges of all styles are kept in one array ordered by location (a range carried
// twice stays twice; the lookup still answers one of them), rebuilt whenever a new array of styles
// is set; a mutex guards it (lookups may come from the styles panel's page).
#pragma once

#include "text/VTLContentTextStyle.h"

#include <mutex>

class VTLContentTextStyleList
{
public:
    VTLContentTextStyleList();

    VTLContentTextStyleArray textStyles() const;
    // A different array is stored and the map rebuilt; the same array changes nothing.
    void setTextStyles(const VTLContentTextStyleArray& styles);
    // The style whose range covers `position` (a range's end counts as inside it), with that range
    // in `hitRange`; null (and `hitRange` untouched) when none does.
    VTLContentTextStylePtr textStyleForTextPosition(quint64 position, VTLRange* hitRange = nullptr) const;

private:
    void updateRangesMapForStyles(const VTLContentTextStyleArray& styles);

    mutable std::mutex m_rangesMutex;
    QList<QPair<VTLRange, VTLContentTextStylePtr>> m_rangesMap;
    VTLContentTextStyleArray m_textStyles;
};
