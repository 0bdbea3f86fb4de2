// VTLContentTextFormatRunArray: the array of runs the list editing and the regrouping work on.
// A QList of shared pointers allocates every element and a QVector copies them (reference count
// traffic) on every insertion and removal; a std::vector moves them. The few QList-style members
// keep the editing code readable.
#pragma once

#include "text/VTLContentTextFormatAttributes.h"

#include <algorithm>
#include <vector>

class VTLContentTextFormatRunArray : public std::vector<VTLContentTextFormatPtr>
{
public:
    using std::vector<VTLContentTextFormatPtr>::vector;

    int size() const { return int(std::vector<VTLContentTextFormatPtr>::size()); }
    bool isEmpty() const { return empty(); }
    const VTLContentTextFormatPtr& at(int index) const { return (*this)[size_t(index)]; }
    const VTLContentTextFormatPtr& first() const { return front(); }
    const VTLContentTextFormatPtr& last() const { return back(); }
    void append(const VTLContentTextFormatPtr& run) { push_back(run); }
    void prepend(const VTLContentTextFormatPtr& run) { insert(begin(), run); }
    void insert(int index, const VTLContentTextFormatPtr& run) { std::vector<VTLContentTextFormatPtr>::insert(begin() + index, run); }
    using std::vector<VTLContentTextFormatPtr>::insert;
    void removeAt(int index) { erase(begin() + index); }
    int indexOf(const VTLContentTextFormatPtr& run, int from = 0) const
    {
        const auto it = std::find(begin() + std::min(std::max(from, 0), size()), end(), run);
        return it == end() ? -1 : int(it - begin());
    }
    bool contains(const VTLContentTextFormatPtr& run) const { return indexOf(run) >= 0; }
};
