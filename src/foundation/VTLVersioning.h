// Numeric comparison of version strings and the shared name comparator.
#pragma once

#include <QString>
#include <functional>

// <0, 0 or >0: two null strings are equal, a null string comes first; otherwise the dotted
// numbers compare as numbers ("1.0.9" before "1.0.10", "1.0" before "1.0.1").
int VTLVersioningCompareStandardizedVersions(const QString& a, const QString& b);

// Compares names the way the file browser sorts them: case- and width-insensitive, digits as
// numbers, in the current locale, ties broken so that the order is total. One shared instance.
const std::function<int(const QString&, const QString&)>& VTLComparatorHelpersFinderLikeNameComparator();
