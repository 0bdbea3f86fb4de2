// Regrouping of overlapping runs: a pure function from a group of runs (in start order) to an
// equivalent set of new runs in which every attribute value is stated once per stretch of text it
// covers and runs with the same range are one run. The collapse of a list runs it once per overlap
// group, so its two scratch tables are made once and emptied (not freed) for every group:
// - the entry table: (key, value, the run's true fTempFontFaceUnrelatedToBox and
//   fTempFontInheritsBoxTraits flags) -> the ranges holding that value. Entries are the same when
//   key and value are equal (VTLContentTextFormatValuesEqual); the first stored keeps its flags.
// - the range table: (start, end) -> the one output run of that range. Ranges are keyed by the pair
//   itself, so indexes above 2^32 and ranges ending at 0 are represented.
// The two flags are not regrouped on their own: they travel with a font face and survive only on
// runs that get "fFontFace". Entries are applied in the order they were first met, so where two
// entries give one range one key, the value met later wins.
#pragma once

#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatRunArray.h"

#include <QList>
#include <memory>

class VTLContentTextFormatListScratchDictionary;  // the entry table
class VTLContentTextFormatListReduceDictionary;   // the range table

struct VTLContentTextFormatListScratchDictionaryDeleter
{
    void operator()(VTLContentTextFormatListScratchDictionary* table) const;
};
struct VTLContentTextFormatListReduceDictionaryDeleter
{
    void operator()(VTLContentTextFormatListReduceDictionary* table) const;
};
using VTLContentTextFormatListScratchDictionaryRef =
    std::unique_ptr<VTLContentTextFormatListScratchDictionary, VTLContentTextFormatListScratchDictionaryDeleter>;
using VTLContentTextFormatListReduceDictionaryRef =
    std::unique_ptr<VTLContentTextFormatListReduceDictionary, VTLContentTextFormatListReduceDictionaryDeleter>;

VTLContentTextFormatListScratchDictionaryRef VTLContentTextFormatListOptimizeCreateScratchDictionaryRef();
VTLContentTextFormatListReduceDictionaryRef VTLContentTextFormatListOptimizeCreateReduceDictionaryRef();

// The regrouped runs: a given run where one comes out with its range and attributes, else new
// runs (made fast); `formats` itself when the entry table is missing or the array is empty. Both
// tables are emptied first. A missing range table is made for the call.
VTLContentTextFormatRunArray VTLContentTextFormatListOptimizeFormatsWithReusableDictionaries(
    const VTLContentTextFormatRunArray& formats, VTLContentTextFormatListScratchDictionary* entries,
    VTLContentTextFormatListReduceDictionary* ranges);
VTLContentTextFormatRunArray VTLContentTextFormatListOptimizeFormats(const VTLContentTextFormatRunArray& formats);
QList<VTLContentTextFormatPtr> VTLContentTextFormatListOptimizeFormats(const QList<VTLContentTextFormatPtr>& formats);
// Whether the runs already are their regrouped form (the same runs as a multiset), without making
// any: a collapse asks this of every group it looks at, and most are.
bool VTLContentTextFormatListOptimizeFormatsAreRegrouped(const VTLContentTextFormatRunArray& formats,
                                                         VTLContentTextFormatListScratchDictionary* entries,
                                                         VTLContentTextFormatListReduceDictionary* ranges);

// Debug text of the entry table: "[key -> value]" and "(start, end) " per range, one entry a line.
QString VTLContentTextFormatListScratchDictionaryDescription(const VTLContentTextFormatListScratchDictionary& entries);
